// Replacing a file whole: what the new file takes from the one it replaces, names at the longest
// a folder takes, and the named temporary files of writers killed meanwhile.
#include "platform/AtomicFile.h"

#include "tests/support/FileMetadata.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::Listing;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

const Bytes kNew = {'n', 'e', 'w'};

mode_t Umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

mode_t ModeOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
}

// A writer in a child process that has written its bytes and waits, its temporary file beside
// the target, until it is killed or let go (then it ends without committing).
class HeldWriter {
  public:
    explicit HeldWriter(const fs::path& target) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(hold_), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold_[1]);
            {
                platform::AtomicFile out(target);
                out.Write(kNew);
                static_cast<void>(::write(ready[1], "r", 1));
                char byte = 0;
                static_cast<void>(::read(hold_[0], &byte, 1));
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold_[0]);
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the writer did not get as far as writing";
        ::close(ready[0]);
    }
    ~HeldWriter() {
        if (pid_ > 0) {
            ::close(hold_[1]);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    HeldWriter(const HeldWriter&) = delete;
    HeldWriter& operator=(const HeldWriter&) = delete;

    // Killed and reaped: its process id names no process any more.
    void Kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(hold_[1]);
        pid_ = -1;
    }

  private:
    int hold_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// The one name in `after` that is not in `before`.
std::string NewName(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    EXPECT_EQ(added.size(), 1u);
    return added.empty() ? "" : added[0];
}

} // namespace

// A file replacing another takes its permission bits and extended attributes, unless SetMode()
// gives it its own (an executable a tool writes); while it is written it is readable by its
// writer alone. A new file gets 0666 less the umask, as any new file.
TEST(AtomicFile, AReplacementTakesTheTargetsModeUnlessGivenOneAndIsPrivateWhileWritten) {
    struct Row {
        const char* name;
        bool existing; // the target is there before, mode 0640, with an attribute when it may
        std::optional<unsigned> setMode;
        mode_t mode; // after Commit()
    };
    const Row rows[] = {
        {"a new file", false, std::nullopt, 0666 & ~Umask()},
        {"a file replaced", true, std::nullopt, 0640},
        {"a file replaced by an executable", true, 0755u, 0755},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const fs::path target = dir.path() / "file.bin";
        const bool attributes = testsupport::TakesUserAttributes(dir.path());
        if (row.existing) {
            WriteBytes(target, {'o', 'l', 'd'});
            ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
            if (attributes) {
                ASSERT_EQ(::setxattr(target.c_str(), "user.xdg.comment", "kept", 4, 0), 0);
            }
        }
        const std::optional<std::map<std::string, std::string>> before =
            testsupport::Attributes(target);
        testsupport::NamedTemporaries named; // the file being written can be seen
        platform::AtomicFile out(target);
        out.Write(kNew);
        if (row.setMode) {
            out.SetMode(*row.setMode);
        }
        const std::vector<std::string> names = Listing(dir.path());
        ASSERT_EQ(names.size(), row.existing ? 2u : 1u);
        const mode_t writing = ModeOf(dir.path() / names[0]); // the hidden name sorts first
        EXPECT_EQ(writing & 077, row.existing ? 0u : 0666 & ~Umask() & 077);
        out.Commit();
        EXPECT_EQ(ReadBytes(target), kNew);
        EXPECT_EQ(ModeOf(target), row.mode);
        if (row.existing) {
            EXPECT_EQ(testsupport::Attributes(target), before);
        }
        EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"file.bin"});
    }
}

// A target whose name is as long as a folder takes (255 bytes, most of them two-byte letters)
// is written on either road: the temporary file's name is cut to fit, at a letter's start.
TEST(AtomicFile, TheLongestNameIsWrittenOnEitherRoad) {
    std::string name;
    while (name.size() + 2 + 4 <= 255) {
        name += "я";
    }
    name += "x.jpg";
    ASSERT_EQ(name.size(), 255u);
    for (const bool namedRoad : {false, true}) {
        SCOPED_TRACE(namedRoad ? "named temporary" : "unnamed temporary");
        TempDir dir;
        std::optional<testsupport::NamedTemporaries> named;
        if (namedRoad) {
            named.emplace();
        }
        const fs::path target = dir.path() / name;
        WriteBytes(target, {'o', 'l', 'd'});
        platform::WriteFileAtomically(target, kNew);
        EXPECT_EQ(ReadBytes(target), kNew);
        EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{name});
    }
}

// A writer killed while it writes through a named temporary file leaves it behind; the next
// writer in that folder removes it, and every other file of a dead writer's name there, but
// nothing that may still be in use or is not such a file of its own: a running writer's, one
// written on another system, another user's, one with another name too, a folder, a name that
// only looks alike.
TEST(AtomicFile, TheTemporaryFilesOfAWriterGoneAreRemovedOnTheNextWrite) {
    TempDir dir;
    const fs::path target = dir.path() / "photo.jpg";
    WriteBytes(target, {'o', 'l', 'd'});
    testsupport::NamedTemporaries named;

    const std::vector<std::string> none = Listing(dir.path());
    HeldWriter gone(target);
    const std::vector<std::string> one = Listing(dir.path());
    const std::string dead = NewName(none, one);
    HeldWriter running(target);
    const std::string live = NewName(one, Listing(dir.path()));
    gone.Kill();
    ASSERT_TRUE(fs::exists(dir.path() / dead)) << "a killed writer leaves its file";

    // .photo.jpg.vrlpano-tmp-PID-SYSTEM-RANDOM: other files of the dead writer's process by
    // their random part, and names alike.
    ASSERT_GT(dead.size(), 34u);
    const std::string random = dead.substr(0, dead.size() - 16);
    const std::string system = dead.substr(0, dead.size() - 33);
    const std::string random2 = random + "0123456789abcdef";
    const std::string elsewhere = system + "0000000000000000" + dead.substr(dead.size() - 17);
    const std::string longer = dead + "0";
    const std::string folder = random + "fedcba9876543210";
    const std::string theirs = random + "aaaaaaaaaaaaaaaa";
    const std::string linked = random + "bbbbbbbbbbbbbbbb";
    for (const std::string& name : {random2, elsewhere, longer, linked}) {
        WriteBytes(dir.path() / name, kNew);
    }
    fs::create_hard_link(dir.path() / linked, dir.path() / "kept.jpg");
    fs::create_directory(dir.path() / folder);
    std::vector<std::string> kept = {"photo.jpg", live,       elsewhere, longer,
                                     linked,      "kept.jpg", folder};
    if (const std::optional<testsupport::SystemUser> user = testsupport::OtherUser()) {
        WriteBytes(dir.path() / theirs, kNew);
        ASSERT_EQ(::chown((dir.path() / theirs).c_str(), user->uid, user->gid), 0);
        kept.push_back(theirs);
    }
    std::sort(kept.begin(), kept.end());

    platform::WriteFileAtomically(target, kNew);
    EXPECT_EQ(Listing(dir.path()), kept);
    EXPECT_EQ(ReadBytes(target), kNew);
}
