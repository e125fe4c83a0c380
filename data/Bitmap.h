// A decoded face picture as the renderer consumes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Rows top first. bitsPerPixel 24: bytes blue, green, red; 32: blue, green, red, fourth byte.
// Other values (8, for instance) are carried but never copied into a texture.
struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bitsPerPixel = 24;
    std::size_t stride = 0; // bytes from one row to the next
    std::vector<std::uint8_t> pixels;

    Bitmap() = default;
    Bitmap(std::uint32_t w, std::uint32_t h, std::uint32_t bpp = 24)
        : width(w), height(h), bitsPerPixel(bpp), stride(std::size_t{w} * (bpp / 8)),
          pixels(stride * h) {}

    std::uint8_t* Row(std::uint32_t y) { return pixels.data() + stride * y; }
    const std::uint8_t* Row(std::uint32_t y) const { return pixels.data() + stride * y; }
};
