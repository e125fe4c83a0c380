// A picture reduced by a whole factor as its rows come: each pixel of the result is the rounded
// mean of a factor x factor box of the picture's (fewer pixels in the boxes at the right and bottom
// edges). Only the sums of one row of boxes are held, never the picture. Every road that reduces
// by box means (the PNG and TIFF decoders, a face decoded whole) goes through it, so they give the
// very same pixels.
#pragma once

#include "data/Bitmap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

class BoxMeanRows {
  public:
    // For a picture of width x height reduced by `factor` (1 to 4096) into `out`, which must be
    // ceil(width / factor) x ceil(height / factor), 24 bits. Throws std::bad_alloc.
    BoxMeanRows(std::uint32_t width, std::uint32_t height, std::uint32_t factor, Bitmap& out);

    // Adds row y of the picture, the rows in order from the top; pixel(x) gives pixel x of the
    // row as blue, green, red. The last row of each row of boxes writes that row of `out`.
    template <class Pixel> void Add(std::uint32_t y, Pixel&& pixel) {
        // Locals, not members, in the loop: the sums it writes could otherwise alias them.
        const std::uint32_t w = width, f = factor, boxes = out.width;
        std::uint32_t* sum = sums.data();
        for (std::uint32_t box = 0; box < boxes; ++box, sum += 3) {
            const std::uint32_t end = std::min(w, (box + 1) * f);
            std::uint32_t b = sum[0], g = sum[1], r = sum[2];
            for (std::uint32_t x = box * f; x < end; ++x) {
                const std::array<std::uint8_t, 3> bgr = pixel(x);
                b += bgr[0];
                g += bgr[1];
                r += bgr[2];
            }
            sum[0] = b;
            sum[1] = g;
            sum[2] = r;
        }
        if ((y + 1) % f == 0 || y + 1 == height) {
            WriteRowOfBoxes(y);
        }
    }

  private:
    void WriteRowOfBoxes(std::uint32_t y);

    std::uint32_t width, height, factor;
    Bitmap& out;
    std::vector<std::uint32_t> sums; // blue, green, red of each box of the row being summed
};

// All of `picture` (24 bits) reduced by `factor`.
Bitmap BoxMeans(const Bitmap& picture, std::uint32_t factor);
