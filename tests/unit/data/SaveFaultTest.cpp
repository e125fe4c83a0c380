// Saving under faults: the process killed at random points of a save, the target's folder taken
// away while a save is under way. A save replaces the target whole or not at all, and leaves no
// file of its own behind.
#include "data/ResourceHandlingUnit.h"

#include "TestPictures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/fanotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testpics::Bytes;

namespace {

using testsupport::Listing;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

// A real container (the fixture's six pictures) followed by `payload` bytes from `seed`, which
// the copy carries along as it carries any bytes after the last image.
Bytes LargeContainer(std::size_t payload, std::uint32_t seed) {
    Bytes bytes = testpics::Container(testpics::SixFlatJpegs());
    std::mt19937 random(seed);
    const std::size_t header = bytes.size();
    bytes.resize(header + payload);
    for (std::size_t i = header; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// Stops every read of one file until `action` has run, once, on a thread of its own: a save
// that reads that file as its source is held at a known point. Needs the right to watch files
// (root); Available() tells.
class ReadGate {
  public:
    ReadGate(const fs::path& file, std::function<void()> action) : action_(std::move(action)) {
        fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (fd_ < 0) {
            return;
        }
        if (::fanotify_mark(fd_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, file.c_str()) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        watcher_ = std::thread([this] { Watch(); });
    }
    ~ReadGate() {
        stop_ = true;
        if (watcher_.joinable()) {
            watcher_.join();
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool Available() const { return fd_ >= 0; }
    bool Triggered() const { return triggered_; }

  private:
    void Watch() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                continue;
            }
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (!triggered_.exchange(true)) {
                    action_();
                }
                fanotify_response response{event->fd, FAN_ALLOW};
                static_cast<void>(::write(fd_, &response, sizeof response));
                if (event->fd >= 0) {
                    ::close(event->fd);
                }
            }
        }
    }

    int fd_ = -1;
    std::function<void()> action_;
    std::atomic<bool> triggered_{false};
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

} // namespace

// The folder of the target goes while the source is being copied: the save throws, naming the
// target, and no file of the save is left anywhere, neither where the folder was nor where it
// went.
TEST(SaveData, TheTargetFolderTakenAwayDuringTheSaveThrowsAndLeavesNothing) {
    struct Row {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& elsewhere)> takeAway;
    };
    const std::vector<Row> rows = {
        {"removed", [](const fs::path& folder, const fs::path&) { fs::remove_all(folder); }},
        {"moved away",
         [](const fs::path& folder, const fs::path& elsewhere) { fs::rename(folder, elsewhere); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const fs::path source = dir.path() / "src.vrlpano";
        const fs::path folder = dir.path() / "target";
        const fs::path elsewhere = dir.path() / "moved";
        const Bytes content = LargeContainer(1 << 20, 1);
        WriteBytes(source, content);
        fs::create_directory(folder);
        TResources r(source.string());

        std::string message;
        {
            ReadGate gate(source, [&] { row.takeAway(folder, elsewhere); });
            if (!gate.Available()) {
                GTEST_SKIP() << "watching file reads needs root (fanotify)";
            }
            try {
                r.SaveData(source.string(), (folder / "out.vrlpano").string());
            } catch (const std::runtime_error& e) {
                message = e.what();
            }
            EXPECT_TRUE(gate.Triggered());
        }
        EXPECT_NE(message.find("out.vrlpano"), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(folder / "out.vrlpano"));
        EXPECT_EQ(Listing(dir.path()),
                  (fs::exists(elsewhere) ? std::vector<std::string>{"moved", "src.vrlpano"}
                                         : std::vector<std::string>{"src.vrlpano"}));
        if (fs::exists(elsewhere)) {
            EXPECT_EQ(Listing(elsewhere), std::vector<std::string>{});
        }
        EXPECT_EQ(ReadBytes(source), content);
    }
}

// A save killed while it copies (held at its first read of the source, then killed) leaves the
// target as it was and no file of its own behind.
TEST(SaveData, ASaveKilledWhileCopyingLeavesNoFileBehind) {
    TempDir dir;
    const fs::path source = dir.path() / "src.vrlpano";
    const fs::path target = dir.path() / "pano.vrlpano";
    const Bytes old = LargeContainer(1000, 1);
    WriteBytes(source, LargeContainer(1 << 20, 2));
    WriteBytes(target, old);
    TResources saver(source.string());

    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        char byte = 0;
        if (::read(go[0], &byte, 1) == 1) {
            saver.SaveData(source.string(), target.string());
        }
        ::_exit(0);
    }
    ::close(go[0]);
    {
        ReadGate gate(source, [child] { ::kill(child, SIGKILL); });
        if (!gate.Available()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            GTEST_SKIP() << "watching file reads needs root (fanotify)";
        }
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_TRUE(gate.Triggered());
    }
    ::close(go[1]);
    EXPECT_EQ(ReadBytes(target), old);
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"pano.vrlpano", "src.vrlpano"}));
}

// A child saves two large containers over one target, in turn, again and again; the parent kills
// it at a random point (a fixed seed picks the points, spread over about three saves). After every
// kill the target holds one of the two containers whole.
TEST(SaveData, AKilledSaveLeavesTheOldOrTheNewContainerWhole) {
    constexpr int kTrials = 200;
    TempDir dir;
    const fs::path target = dir.path() / "pano.vrlpano";
    const std::array<fs::path, 2> sources{dir.path() / "a.vrlpano", dir.path() / "b.vrlpano"};
    const std::array<Bytes, 2> contents{LargeContainer(4 << 20, 1), LargeContainer(4 << 20, 2)};
    ASSERT_NE(contents[0].back(), contents[1].back());
    for (int i = 0; i < 2; ++i) {
        WriteBytes(sources[static_cast<std::size_t>(i)], contents[static_cast<std::size_t>(i)]);
    }
    WriteBytes(target, contents[0]);

    // How long one save takes here, to spread the kills over the first few saves of a child.
    TResources saver(sources[0].string());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        saver.SaveData(sources[static_cast<std::size_t>(i % 2)].string(), target.string());
    }
    const auto oneSave = (std::chrono::steady_clock::now() - start) / 3;
    saver.SaveData(sources[0].string(), target.string());

    std::mt19937 random(20240601);
    std::uniform_int_distribution<std::int64_t> pick(
        0, std::chrono::duration_cast<std::chrono::microseconds>(3 * oneSave).count());
    std::array<int, 2> held{0, 0};
    int strays = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        // The child starts with the container the target does not hold, so every save changes it.
        const std::size_t first = ReadBytes(target) == contents[0] ? 1 : 0;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            static_cast<void>(::write(ready[1], "r", 1));
            for (std::size_t n = first;; ++n) {
                try {
                    saver.SaveData(sources[n % 2].string(), target.string());
                } catch (...) {
                    ::_exit(1);
                }
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // The random kill point itself, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::microseconds(pick(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself, status " << status;

        const std::optional<Bytes> now = ReadBytes(target);
        ASSERT_TRUE(now == contents[0] || now == contents[1])
            << "trial " << trial << ": the target holds "
            << (now ? std::to_string(now->size()) + " bytes of neither container" : "nothing");
        ++held[now == contents[0] ? 0 : 1];
        for (const std::string& name : Listing(dir.path())) {
            if (name.starts_with(".")) {
                ++strays;
                fs::remove(dir.path() / name);
            }
        }
    }
    std::printf("%d kills: target held container a %d times, b %d times; %d leftover temporary "
                "files removed; one save took %lld us\n",
                kTrials, held[0], held[1], strays,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(oneSave).count()));
}
