#include "data/BoxMeans.h"

#include <algorithm>

BoxMeanRows::BoxMeanRows(std::uint32_t width, std::uint32_t height, std::uint32_t factor,
                         Bitmap& out)
    : width(width), height(height), factor(factor), out(out), sums(std::size_t{out.width} * 3) {}

void BoxMeanRows::WriteRowOfBoxes(std::uint32_t y) {
    const std::uint32_t high = y % factor + 1;
    std::uint8_t* row = out.Row(y / factor);
    for (std::uint32_t box = 0; box < out.width; ++box) {
        const std::uint32_t n = (std::min(width, (box + 1) * factor) - box * factor) * high;
        for (std::size_t c = 0; c < 3; ++c) {
            std::uint32_t& sum = sums[std::size_t{box} * 3 + c];
            *row++ = static_cast<std::uint8_t>((sum + n / 2) / n);
            sum = 0;
        }
    }
}

Bitmap BoxMeans(const Bitmap& picture, std::uint32_t factor) {
    Bitmap out((picture.width + factor - 1) / factor, (picture.height + factor - 1) / factor);
    BoxMeanRows boxes(picture.width, picture.height, factor, out);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = picture.Row(y);
        boxes.Add(y, [in](std::uint32_t x) {
            const std::uint8_t* p = in + std::size_t{x} * 3;
            return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
        });
    }
    return out;
}
