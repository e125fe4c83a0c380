// EncodeJpeg encodes a picture taller than a band as bands of 64 rows on several threads, joined
// by restart markers: the file decodes to the pixels libjpeg-turbo's own JPEG of the whole
// picture decodes to, whatever the size, pixel format and number of bands.
#include "data/ImageEncoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <turbojpeg.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The picture's pixels as 24-bit BGR rows, through libjpeg-turbo's decoder.
Bytes Decoded(const Bytes& jpeg, std::uint32_t w, std::uint32_t h) {
    tjhandle tj = tjInitDecompress();
    Bytes pixels(std::size_t{w} * h * 3);
    const int rc = tjDecompress2(tj, jpeg.data(), jpeg.size(), pixels.data(), static_cast<int>(w),
                                 0, static_cast<int>(h), TJPF_BGR, 0);
    tjDestroy(tj);
    EXPECT_EQ(rc, 0);
    return pixels;
}

// libjpeg-turbo's JPEG of the whole picture in one piece, as EncodeJpeg asks for it.
Bytes WholeJpeg(const Bitmap& bmp, int quality) {
    tjhandle tj = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, bmp.pixels.data(), static_cast<int>(bmp.width),
                               static_cast<int>(bmp.stride), static_cast<int>(bmp.height),
                               bmp.bitsPerPixel == 24 ? TJPF_BGR : TJPF_BGRX, &buffer, &size,
                               TJSAMP_420, quality, 0);
    EXPECT_EQ(rc, 0);
    Bytes jpeg(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(tj);
    return jpeg;
}

} // namespace

TEST(EncodeJpeg, BandsDecodeAsOneJpegOfTheWhole) {
    std::mt19937 random(5);
    // Width, height, bits per pixel, and the restart markers between its bands.
    for (const auto& [w, h, bpp, markers] : std::vector<std::array<std::uint32_t, 4>>{
             {100, 64, 24, 0},    // one band
             {33, 65, 32, 1},     // a last band of one row
             {1920, 129, 24, 2},  // three bands
             {257, 1031, 32, 16}, // restart markers counted round 0 to 7 twice
             {17, 700, 24, 10}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", " + std::to_string(bpp));
        Bitmap bmp(w, h, bpp);
        for (std::uint8_t& b : bmp.pixels) {
            // Noise over a gradient, so that every block has detail of its own.
            b = static_cast<std::uint8_t>((&b - bmp.pixels.data()) / 301 + (random() & 63));
        }
        const Bytes banded = EncodeJpeg(bmp, 90);
        EXPECT_EQ(Decoded(banded, w, h), Decoded(WholeJpeg(bmp, 90), w, h));
        std::uint32_t found = 0;
        for (std::size_t i = 0; i + 1 < banded.size(); ++i) {
            if (banded[i] == 0xFF && banded[i + 1] == 0xD0 + found % 8) {
                ++found;
            }
        }
        EXPECT_EQ(found, markers);
    }
}
