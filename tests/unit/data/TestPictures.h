// Small pictures and containers made on the spot for the data tests and their carried fixture.
#pragma once

#include "data/Bitmap.h"
#include "data/ImageEncoder.h"
#include "data/PanoContainer.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace testpics {

using Bytes = std::vector<std::uint8_t>;

struct Bgr {
    std::uint8_t b, g, r;
};

// One colour per container position, far apart so that a JPEG round trip cannot mix them up.
inline constexpr std::array<Bgr, 6> kPictureColour{{
    {40, 40, 200},  // picture 0: red
    {40, 200, 40},  // picture 1: green
    {200, 40, 40},  // picture 2: blue
    {40, 200, 200}, // picture 3: yellow
    {200, 200, 40}, // picture 4: cyan
    {200, 40, 200}, // picture 5: magenta
}};

inline Bitmap Flat(Bgr c, std::uint32_t w, std::uint32_t h) {
    Bitmap bmp(w, h, 24);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = bmp.Row(y) + 3 * x;
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    }
    return bmp;
}

inline Bytes FlatJpeg(int picture, std::uint32_t w = 16, std::uint32_t h = 16) {
    return EncodeJpeg(Flat(kPictureColour[static_cast<std::size_t>(picture)], w, h), 95);
}

// The program's container of these pictures; a header that lies is made by writing the count and
// the sizes given (one per picture) over the true ones.
inline Bytes Container(const std::vector<Bytes>& pictures, std::optional<std::int32_t> count = {},
                       const std::vector<std::int32_t>& sizes = {}) {
    Bytes out = BuildContainer(pictures);
    Bytes header;
    platform::PutLe(header, static_cast<std::uint32_t>(
                                count.value_or(static_cast<std::int32_t>(pictures.size()))));
    for (std::int32_t s : sizes) {
        platform::PutLe(header, static_cast<std::uint32_t>(s));
    }
    std::copy(header.begin(), header.end(), out.begin());
    return out;
}

inline std::vector<Bytes> SixFlatJpegs() {
    std::vector<Bytes> pictures;
    for (int i = 0; i < 6; ++i) {
        pictures.push_back(FlatJpeg(i));
    }
    return pictures;
}

} // namespace testpics
