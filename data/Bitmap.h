// Pixels in memory, rows top first: a decoded picture (a container's face, a photo's pixels), a
// face made from a photo, a view rendered; what the decoders give, the renderer uploads and the
// encoders take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Bytes that resize() leaves as they come from the allocator instead of zeroing them: a decoder's
// picture is only resident once the decoder writes it, so a picture that fails early costs
// address space, not memory. vector(n, value) still fills.
template <typename T> struct UnzeroedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UnzeroedAllocator<U>; };
    UnzeroedAllocator() = default;
    template <typename U> UnzeroedAllocator(const UnzeroedAllocator<U>&) {}
    template <typename U> void construct(U* p) { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using PixelBytes = std::vector<std::uint8_t, UnzeroedAllocator<std::uint8_t>>;

// Rows top first. bitsPerPixel 24: bytes blue, green, red; 32: blue, green, red, fourth byte.
// Other values (8, for instance) are carried but never copied into a texture.
struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bitsPerPixel = 24;
    std::size_t stride = 0; // bytes from one row to the next
    // Zeroed when made by the constructor below; resize() leaves new bytes unwritten.
    PixelBytes pixels;

    Bitmap() = default;
    Bitmap(std::uint32_t w, std::uint32_t h, std::uint32_t bpp = 24)
        : width(w), height(h), bitsPerPixel(bpp), stride(std::size_t{w} * (bpp / 8)),
          pixels(stride * h, 0) {}

    std::uint8_t* Row(std::uint32_t y) { return pixels.data() + stride * y; }
    const std::uint8_t* Row(std::uint32_t y) const { return pixels.data() + stride * y; }
};

// Blue, green, red of each pixel of a row of 3- or 4-byte pixels into 32-bit texels whose fourth
// byte is 255.
template <std::size_t BytesPerPixel>
void CopyRowToBgrx(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w) {
    static_assert(BytesPerPixel == 3 || BytesPerPixel == 4);
    for (std::uint32_t x = 0; x < w; ++x, src += BytesPerPixel, dst += 4) {
        dst[0] = src[0]; // blue
        dst[1] = src[1]; // green
        dst[2] = src[2]; // red
        dst[3] = 0xFF;
    }
}

// A 24-bit bitmap's rows as 32-bit texels, `pitch` bytes apart.
inline void CopyToBgrx(const Bitmap& bmp, std::uint8_t* rows, std::size_t pitch) {
    for (std::uint32_t y = 0; y < bmp.height; ++y) {
        CopyRowToBgrx<3>(bmp.Row(y), rows + pitch * y, bmp.width);
    }
}
