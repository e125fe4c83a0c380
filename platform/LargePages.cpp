// Large blocks of memory on large pages.
//
// In a virtual machine a page fault is dear, and memory first touched on 4 KiB pages pays one
// per page: the texture of a panorama with its mip levels, the back buffer, the frame read back,
// the container read and the decoder's own buffers are blocks of many megabytes each. Linked into
// the executable, these definitions answer every caller's malloc, calloc and posix_memalign: the
// memory comes from the C library, and only blocks of a large page or more are aligned to one and
// asked to live on 2 MiB pages (a hint the kernel may ignore; free() and realloc() take the blocks
// as usual). It is the program's one way of asking for large pages: the container read, the
// decoded faces, the texture levels written through the device layer and every block of the
// driver and the decoders come through here alike.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/mman.h>

// The C library's own allocator under its exported names: no lookup, so no allocation can
// happen before these can answer.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// Only the whole large pages inside a block are advised, so a block never takes more memory than
// it touches, rounded to large pages; the tail of the last stays on small pages.
constexpr std::size_t kAdviseFrom = kLargePage;

// Asks for large pages on the whole large pages inside [block, block + size).
void Advise(void* block, std::size_t size) {
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
    if (last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

void* Allocate(std::size_t alignment, std::size_t size) {
    if (size < kAdviseFrom) {
        return alignment <= alignof(std::max_align_t) ? __libc_malloc(size)
                                                      : __libc_memalign(alignment, size);
    }
    // Aligned to a large page, so that only the tail is left on small pages.
    void* block = __libc_memalign(alignment > kLargePage ? alignment : kLargePage, size);
    if (block != nullptr) {
        Advise(block, size);
    }
    return block;
}

} // namespace

extern "C" void* malloc(std::size_t size) {
    return Allocate(alignof(std::max_align_t), size);
}

// Fresh memory is zero already, and the C library knows which is fresh: it clears the rest, so
// the block is advised after it, in place.
extern "C" void* calloc(std::size_t count, std::size_t size) {
    void* block = __libc_calloc(count, size);
    if (block != nullptr && size != 0 && count >= kAdviseFrom / size) {
        Advise(block, count * size);
    }
    return block;
}

extern "C" int posix_memalign(void** memptr, std::size_t alignment, std::size_t size) {
    // As the C library checks: a power of two, a multiple of the size of a pointer.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0) {
        return EINVAL;
    }
    void* block = Allocate(alignment, size);
    if (block == nullptr) {
        return ENOMEM;
    }
    *memptr = block;
    return 0;
}
