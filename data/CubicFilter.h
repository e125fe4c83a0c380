// The Catmull-Rom filter pictures are resampled with where they keep their detail: a cube's texels
// unrolled (render/software) and a photo written as an equirectangular picture (PhotoEquirect).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

// The Catmull-Rom weights of the four samples around a point `f` (0 <= f < 1) of the way from the
// second to the third.
inline std::array<float, 4> CatmullRom(float f) {
    const float f2 = f * f, f3 = f2 * f;
    return {0.5f * (-f + 2 * f2 - f3), 0.5f * (2 - 5 * f2 + 3 * f3), 0.5f * (f + 4 * f2 - 3 * f3),
            0.5f * (f3 - f2)};
}

// The samples the Catmull-Rom kernel widened `reach` times (at least 1) takes around `at` (sample
// centres at whole numbers), their weights summed to one: `count` of them, `step` apart from
// `first` on. Every sample the kernel reaches; where those are more than Most, Most of them spread
// evenly over its reach.
template <std::size_t Most> struct CubicTaps {
    int first = 0, step = 1, count = 0;
    std::array<float, Most> weights; // the first `count` of them
};

template <std::size_t Most> CubicTaps<Most> WidenedCubic(float at, float reach) {
    CubicTaps<Most> k;
    k.first = static_cast<int>(std::floor(at - 2.0f * reach)) + 1;
    const int last = static_cast<int>(std::ceil(at + 2.0f * reach)) - 1;
    const int span = last - k.first + 1;
    constexpr int most = static_cast<int>(Most);
    k.step = (span + most - 1) / most;
    k.count = (span - 1) / k.step + 1;
    k.first += (span - 1 - (k.count - 1) * k.step) / 2; // as many left out on either side
    float sum = 0.0f;
    for (int i = 0; i < k.count; ++i) {
        const float x = std::fabs(static_cast<float>(k.first + i * k.step) - at) / reach;
        const float w = x < 1.0f   ? (1.5f * x - 2.5f) * x * x + 1.0f
                        : x < 2.0f ? ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f
                                   : 0.0f;
        k.weights[static_cast<std::size_t>(i)] = w;
        sum += w;
    }
    for (int i = 0; i < k.count; ++i) {
        k.weights[static_cast<std::size_t>(i)] /= sum;
    }
    return k;
}
