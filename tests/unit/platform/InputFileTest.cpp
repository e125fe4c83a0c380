#include "platform/InputFile.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using testsupport::Bytes;

constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

Bytes Numbered(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) {
        b[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return b;
}

TEST(InputFile, ReadsUpToTheLengthNamedAndNeverAllocatesBeyondTheFile) {
    struct Row {
        const char* what;
        std::size_t fileSize;
        std::vector<std::uint64_t> lengths; // successive Read calls on one open file
        std::size_t expected;               // bytes held after the last call
    } rows[] = {
        {"the whole file", 1000, {kAll}, 1000},
        {"a prefix", 1000, {28}, 28},
        {"a header, then the length it names", 1000, {28, 600}, 600},
        {"a length beyond the file", 1000, {28, 1u << 30}, 1000},
        {"a length below what is held reads nothing", 1000, {600, 28}, 600},
        {"an empty file", 0, {kAll}, 0},
        {"a length of zero", 1000, {0}, 0},
    };
    testsupport::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes content = Numbered(row.fileSize);
        const auto file = dir.path() / "file";
        ASSERT_TRUE(testsupport::WriteBytes(file, content));
        platform::InputFile in(file);
        ASSERT_EQ(in.OpenError(), 0);
        EXPECT_TRUE(in.IsRegular());
        EXPECT_EQ(in.Size(), row.fileSize);
        Bytes bytes;
        for (std::uint64_t length : row.lengths) {
            ASSERT_EQ(in.Read(bytes, length), 0);
        }
        EXPECT_EQ(bytes, Bytes(content.begin(), content.begin() + row.expected));
        EXPECT_LE(bytes.capacity(), row.fileSize);
    }
}

TEST(InputFile, ChunksAndOffsetsGiveTheFileBack) {
    testsupport::TempDir dir;
    const Bytes content = Numbered(10000);
    ASSERT_TRUE(testsupport::WriteBytes(dir.path() / "file", content));
    platform::InputFile in(dir.path() / "file");

    Bytes chunk(3000), joined;
    for (std::size_t got = 1; got != 0;) {
        ASSERT_EQ(in.ReadChunk(chunk, got), 0);
        EXPECT_TRUE(got == chunk.size() || joined.size() + got == content.size());
        joined.insert(joined.end(), chunk.begin(),
                      chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    EXPECT_EQ(joined, content);

    Bytes out(100);
    ASSERT_TRUE(in.ReadAt(9900, out));
    EXPECT_EQ(out, Bytes(content.end() - 100, content.end()));
    EXPECT_FALSE(in.ReadAt(9901, out)) << "one byte short of the end";
    EXPECT_FALSE(in.ReadAt(20000, out));
}

TEST(InputFile, ReportsTheErrnoOfTheStepThatFailed) {
    testsupport::TempDir dir;
    platform::InputFile missing(dir.path() / "missing");
    EXPECT_EQ(missing.OpenError(), ENOENT);
    EXPECT_FALSE(missing.IsRegular());
    Bytes bytes;
    EXPECT_EQ(platform::ReadWholeFile(dir.path() / "missing", bytes), ENOENT);
}

// A name that is no regular file is never opened: a FIFO without a writer holds nothing up,
// /dev/zero gives no endless bytes, and every read of such a name fails at once.
TEST(InputFile, ANameThatIsNoRegularFileIsNeverOpened) {
    testsupport::TempDir dir;
    const std::filesystem::path fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Seen {
        int openError, readError, chunkError;
        bool regular;
        std::size_t read, chunk;
    };
    for (const std::filesystem::path& name :
         {dir.path(), fifo, std::filesystem::path("/dev/zero")}) {
        SCOPED_TRACE(name);
        // On a thread of its own, left behind should the open wait: the test fails instead of
        // holding the suite up.
        auto seen = std::make_shared<std::promise<Seen>>();
        std::future<Seen> result = seen->get_future();
        std::thread([name, seen] {
            platform::InputFile in(name);
            Bytes bytes;
            const int readError = in.Read(bytes);
            Bytes chunk(16);
            std::size_t got = 0;
            const int chunkError = in.ReadChunk(chunk, got);
            seen->set_value(
                {in.OpenError(), readError, chunkError, in.IsRegular(), bytes.size(), got});
        }).detach();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const Seen s = result.get();
        EXPECT_EQ(s.openError, 0);
        EXPECT_FALSE(s.regular);
        EXPECT_EQ(s.readError, EBADF);
        EXPECT_EQ(s.chunkError, EBADF);
        EXPECT_EQ(s.read, 0u);
        EXPECT_EQ(s.chunk, 0u);
        Bytes whole;
        EXPECT_EQ(platform::ReadWholeFile(name, whole), EBADF);
    }
}

} // namespace
