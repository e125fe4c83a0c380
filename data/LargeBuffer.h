// Buffers of several megabytes (containers, faces) that are filled right after allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <vector>

// Sizes the vector to `size` bytes, asking for 2 MiB pages first. Touching fresh memory costs
// one page fault per 4 KiB page, which for a face is more than decoding it; on 2 MiB pages it
// costs a fraction. The advice is a hint: where the system gives no large pages nothing changes.
inline void ResizeLarge(std::vector<std::uint8_t>& buffer, std::size_t size) {
    if (size > buffer.capacity()) {
        buffer.reserve(size); // allocated, not yet touched
        constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
        const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
        const std::uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
        const std::uintptr_t last = (begin + size) & ~(kLarge - 1);
        if (last > first) {
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        }
    }
    buffer.resize(size);
}
