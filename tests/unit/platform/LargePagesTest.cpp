// The allocator of platform/LargePages.cpp, linked into this test as into the programs.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

// The VmFlags of the mapping that holds `address`, from /proc/self/smaps.
std::string MappingFlags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return {};
}

enum class Call { Malloc, Calloc, Memalign };

TEST(LargePages, LargeBlocksStartOnALargePageAndAreAdvised) {
    struct Row {
        const char* what;
        Call call;
        std::size_t size;
        std::size_t alignment; // asked of posix_memalign; at least this is required
        bool large;            // small blocks come as the C library gives them
    } rows[] = {
        {"malloc, 5 MiB", Call::Malloc, 5 << 20, 16, true},
        {"calloc, 5 MiB", Call::Calloc, 5 << 20, 16, true},
        {"posix_memalign, 64, 5 MiB", Call::Memalign, 5 << 20, 64, true},
        {"posix_memalign, 8 MiB alignment", Call::Memalign, 9 << 20, 8 << 20, true},
        {"malloc, 1 MiB", Call::Malloc, 1 << 20, 16, false},
        {"posix_memalign, 4096, 100 bytes", Call::Memalign, 100, 4096, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        void* block = nullptr;
        switch (row.call) {
        case Call::Malloc:
            block = std::malloc(row.size);
            break;
        case Call::Calloc:
            block = std::calloc(row.size / 4, 4);
            break;
        case Call::Memalign:
            ASSERT_EQ(::posix_memalign(&block, row.alignment, row.size), 0);
            break;
        }
        ASSERT_NE(block, nullptr);
        const auto address = reinterpret_cast<std::uintptr_t>(block);
        EXPECT_EQ(address % row.alignment, 0u);
        auto* bytes = static_cast<unsigned char*>(block);
        if (row.call == Call::Calloc) {
            bool zero = true;
            for (std::size_t i = 0; i < row.size; i += 4093) {
                zero = zero && bytes[i] == 0;
            }
            EXPECT_TRUE(zero && bytes[row.size - 1] == 0);
        }
        bytes[0] = 1; // every byte of the block is usable
        bytes[row.size - 1] = 1;
        if (row.large) {
            // The first whole large page inside the block carries the advice ("hg").
            const std::uintptr_t page = (address + kLargePage - 1) & ~(kLargePage - 1);
            EXPECT_NE(MappingFlags(reinterpret_cast<void*>(page)).find(" hg"), std::string::npos)
                << MappingFlags(reinterpret_cast<void*>(page));
            if (row.call != Call::Calloc) {
                EXPECT_EQ(address % kLargePage, 0u) << "a large block starts on a large page";
            }
        }
        std::free(block);
    }
}

TEST(LargePages, PosixMemalignRefusesWhatTheCLibraryRefuses) {
    void* block = nullptr;
    for (std::size_t alignment :
         {std::size_t{0}, std::size_t{3}, sizeof(void*) / 2, std::size_t{24}}) {
        EXPECT_EQ(::posix_memalign(&block, alignment, 64), EINVAL) << alignment;
    }
    EXPECT_EQ(::posix_memalign(&block, 64, ~std::size_t{0} >> 1), ENOMEM);
}

} // namespace
