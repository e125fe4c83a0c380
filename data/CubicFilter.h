// The Catmull-Rom filter pictures are resampled with where they keep their detail: a cube's texels
// unrolled (render/software) and a photo written as an equirectangular picture (PhotoEquirect).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <emmintrin.h>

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

// floor(v) and ceil(v) as whole numbers, for v within int's range, without a library call.
inline int FloorToInt(float v) {
    const int i = static_cast<int>(v);
    return i - (static_cast<float>(i) > v ? 1 : 0);
}
inline int CeilToInt(float v) {
    const int i = static_cast<int>(v);
    return i + (static_cast<float>(i) < v ? 1 : 0);
}

template <std::size_t Most> CubicTaps<Most> WidenedCubic(float at, float reach) {
    CubicTaps<Most> k;
    k.first = FloorToInt(at - 2.0f * reach) + 1;
    const int last = CeilToInt(at + 2.0f * reach) - 1;
    const int span = last - k.first + 1;
    constexpr int most = static_cast<int>(Most);
    if (span <= most) { // every sample: no division
        k.count = span;
    } else {
        k.step = (span + most - 1) / most;
        k.count = (span - 1) / k.step + 1;
        k.first += (span - 1 - (k.count - 1) * k.step) / 2; // as many left out on either side
    }
    // The weights four at a time in SSE2 registers, each lane the arithmetic of one:
    // x = |sample - at| / reach, (1.5 x - 2.5) x^2 + 1 below 1, ((-0.5 x + 2.5) x - 4) x + 2
    // below 2, else 0; then summed in order and each divided by the sum.
    static_assert(Most % 4 == 0);
    const __m128 at4 = _mm_set1_ps(at), reach4 = _mm_set1_ps(reach);
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128i step4 = _mm_set1_epi32(4 * k.step);
    __m128i sample =
        _mm_setr_epi32(k.first, k.first + k.step, k.first + 2 * k.step, k.first + 3 * k.step);
    for (int i = 0; i < k.count; i += 4, sample = _mm_add_epi32(sample, step4)) {
        const __m128 x = _mm_div_ps(
            _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(_mm_cvtepi32_ps(sample), at4)), reach4);
        const __m128 inner = _mm_add_ps(
            _mm_mul_ps(
                _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(1.5f), x), _mm_set1_ps(2.5f)), x), x),
            one);
        const __m128 outer = _mm_add_ps(
            _mm_mul_ps(
                _mm_sub_ps(
                    _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(-0.5f), x), _mm_set1_ps(2.5f)), x),
                    _mm_set1_ps(4.0f)),
                x),
            two);
        const __m128 belowOne = _mm_cmplt_ps(x, one), belowTwo = _mm_cmplt_ps(x, two);
        const __m128 w = _mm_or_ps(_mm_and_ps(belowOne, inner),
                                   _mm_andnot_ps(belowOne, _mm_and_ps(belowTwo, outer)));
        _mm_storeu_ps(&k.weights[static_cast<std::size_t>(i)], w);
    }
    float sum = 0.0f;
    for (int i = 0; i < k.count; ++i) {
        sum += k.weights[static_cast<std::size_t>(i)];
    }
    const __m128 sum4 = _mm_set1_ps(sum);
    for (int i = 0; i < k.count; i += 4) {
        float* w = &k.weights[static_cast<std::size_t>(i)];
        _mm_storeu_ps(w, _mm_div_ps(_mm_loadu_ps(w), sum4));
    }
    return k;
}
