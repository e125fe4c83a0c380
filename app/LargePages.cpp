// Texture memory on large pages.
//
// llvmpipe, the software OpenGL this program mostly meets, keeps a texture in memory it takes
// with posix_memalign and clears at once. A 1920 panorama with its mip levels is 118 MB: on 4 KiB
// pages that is 29,000 page faults, which in a virtual machine cost more than decoding all six
// faces. Linked into the executable, this definition answers the driver's calls: it takes the
// memory from the C library as before and only asks for 2 MiB pages on large blocks (a hint the
// kernel may ignore; the memory is released by free() as usual).
#include <cstddef>
#include <cstdint>
#include <dlfcn.h>
#include <sys/mman.h>

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// Only blocks of several large pages: smaller ones would round up to more memory than they use.
constexpr std::size_t kAdviseFrom = 4 * kLargePage;

using PosixMemalign = int (*)(void**, std::size_t, std::size_t);

} // namespace

extern "C" int posix_memalign(void** memptr, std::size_t alignment, std::size_t size) {
    static const auto next = reinterpret_cast<PosixMemalign>(dlsym(RTLD_NEXT, "posix_memalign"));
    const int result = next(memptr, alignment, size);
    if (result == 0 && size >= kAdviseFrom) {
        const auto begin = reinterpret_cast<std::uintptr_t>(*memptr);
        const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
        const std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
        if (last > first) {
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        }
    }
    return result;
}
