#include "platform/MipChain.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

std::uint32_t LevelEdge(std::uint32_t edge, std::uint32_t level) {
    return std::max<std::uint32_t>(1u, edge >> level);
}

std::uint32_t FullChainLength(std::uint32_t edge) {
    std::uint32_t n = 1;
    while ((edge >> n) != 0) {
        ++n;
    }
    return n;
}

void Downsample(const std::uint8_t* src, std::uint32_t side, std::uint8_t* dst,
                std::uint32_t half) {
    const std::size_t srcRow = std::size_t{side} * 4;
    if (side == 2 * half) {
        for (std::uint32_t y = 0; y < half; ++y) {
            const std::uint8_t* a = src + srcRow * (2 * y);
            const std::uint8_t* b = a + srcRow;
            std::uint8_t* out = dst + std::size_t{half} * 4 * y;
            for (std::uint32_t x = 0; x < half; ++x, a += 8, b += 8, out += 4) {
                for (int c = 0; c < 4; ++c) {
                    out[c] =
                        static_cast<std::uint8_t>((a[c] + a[c + 4] + b[c] + b[c + 4] + 2) >> 2);
                }
            }
        }
        return;
    }
    const float scale = static_cast<float>(side) / static_cast<float>(half);
    auto tap = [&](std::uint32_t i, std::uint32_t& i0, std::uint32_t& i1, float& f) {
        const float p = std::max(0.0f, (static_cast<float>(i) + 0.5f) * scale - 0.5f);
        i0 = std::min(static_cast<std::uint32_t>(p), side - 1);
        i1 = std::min(i0 + 1, side - 1);
        f = p - static_cast<float>(i0);
    };
    for (std::uint32_t y = 0; y < half; ++y) {
        std::uint32_t y0 = 0, y1 = 0;
        float fy = 0;
        tap(y, y0, y1, fy);
        for (std::uint32_t x = 0; x < half; ++x) {
            std::uint32_t x0 = 0, x1 = 0;
            float fx = 0;
            tap(x, x0, x1, fx);
            for (int c = 0; c < 4; ++c) {
                auto at = [&](std::uint32_t xx, std::uint32_t yy) {
                    return static_cast<float>(src[srcRow * yy + std::size_t{xx} * 4 + c]);
                };
                const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
                const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
                dst[(std::size_t{half} * y + x) * 4 + c] =
                    static_cast<std::uint8_t>(std::lround(top + (bottom - top) * fy));
            }
        }
    }
}