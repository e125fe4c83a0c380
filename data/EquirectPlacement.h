// Inside data/: where a photo's pixels lie on the sphere, worked out one way for both roads out of
// a photo, its cube faces (EquirectResampler) and its equirectangular picture (PhotoEquirect). A
// direction of the world is turned into the photo's own frame by its levelling; its longitude and
// latitude there are a place in the full sphere's pixels, in which the picture lies at its crop,
// stored turned or mirrored as its EXIF orientation says. What lies beyond the picture's edges is
// settled here too.
#pragma once

#include "camera/MathUnit.h"
#include "data/EquirectSource.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>

#include <immintrin.h>

namespace equirect {

struct Vec {
    float x, y, z;
};

// Four floats side by side. The arithmetic below is written once for F = float and F = Floats
// (operators and ?: work on vector types lane by lane); these are what differs. Each lane of the
// vector form gives the float form's result to the bit.
using Floats = float __attribute__((vector_size(16)));
template <typename F, typename G> F Min(F a, G b) {
    return b < a ? b : a;
}
template <typename F, typename G> F Max(F a, G b) {
    return a < b ? b : a;
}
inline float Sqrt(float v) {
    return std::sqrt(v);
}
inline Floats Sqrt(Floats v) {
    return _mm_sqrt_ps(v);
}
inline float Abs(float v) {
    return std::fabs(v);
}
inline Floats Abs(Floats v) {
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}
inline float CopySign(float magnitude, float sign) {
    return std::copysign(magnitude, sign);
}
inline Floats CopySign(Floats magnitude, Floats sign) {
    const __m128 bit = _mm_set1_ps(-0.0f);
    return _mm_or_ps(_mm_andnot_ps(bit, magnitude), _mm_and_ps(bit, sign));
}

// atan on [0, 1] within 3e-7 radians (a near-minimax odd polynomial): a thousandth of a pixel
// on a 16384-wide photo.
template <typename F> F AtanUnit(F a) {
    const F s = a * a;
    return a * (0.999996112f +
                s * (-0.333173685f +
                     s * (0.19807818f +
                          s * (-0.132333489f +
                               s * (0.079623768f + s * (-0.0336042868f + s * 0.00681181122f))))));
}

// atan2 without branches.
template <typename F> F Atan2(F y, F x) {
    constexpr float kPi = std::numbers::pi_v<float>;
    const F ax = Abs(x), ay = Abs(y);
    const F hi = Max(ax, ay), lo = Min(ax, ay);
    F r = AtanUnit(lo / Max(hi, 1e-30f));
    r = ay > ax ? kPi / 2 - r : r;
    r = x < 0.0f ? kPi - r : r;
    return CopySign(r, y);
}

// floor(), without the library call the baseline instruction set needs for it.
inline long Floor(float v) {
    const auto i = static_cast<long>(v);
    return v < static_cast<float>(i) ? i - 1 : i;
}

// A pixel's three bytes (blue, green, red) as floats. Wide: read as four bytes, the fourth the
// next stored pixel's, for pixels that are not the picture's last stored one.
template <bool Wide> __m128 PixelOf(const std::uint8_t* p) {
    std::int32_t bytes = 0;
    std::memcpy(&bytes, p, Wide ? 4 : 3);
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero));
}

// Blue, green, red rounded into a pixel, each within 0 .. 255 (and 255 for four bytes).
template <std::size_t BytesPerPixel> void Store(__m128 bgr, std::uint8_t* out) {
    const __m128i i = _mm_cvttps_epi32(_mm_add_ps(bgr, _mm_set1_ps(0.5f)));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
    const auto v = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    if constexpr (BytesPerPixel == 4) {
        const std::uint32_t opaque = v | 0xFF000000u;
        std::memcpy(out, &opaque, 4);
    } else {
        const auto blueGreen = static_cast<std::uint16_t>(v);
        std::memcpy(out, &blueGreen, 2);
        out[2] = static_cast<std::uint8_t>(v >> 16);
    }
}

// The upright picture read through the stored one: pixel (x, y) of the picture as shown lies at
// origin + x * stepX + y * stepY of the stored bytes, for every EXIF orientation.
struct Upright {
    const std::uint8_t* origin;
    std::ptrdiff_t stepX, stepY;
    long width, height;
};

// World (x right, y ahead, -z up) to the photo's own frame (view::HorizonTurn), in single
// precision.
struct Levelling {
    float m[9];

    Levelling(double pitchDegrees, double rollDegrees);

    Vec operator()(Vec v) const {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                m[6] * v.x + m[7] * v.y + m[8] * v.z};
    }
    Vec operator()(const TVector3& v) const { return (*this)(Vec{v[0], v[1], v[2]}); }
};

// A direction in the photo's frame as a place in its full sphere: u across and v down in the
// photo's pixels (pixel centres at whole numbers), the direction's distance from the vertical
// axis and its length.
template <typename F> struct SpherePoint { F u, v, rho, length; };

// The photo's pixels on the sphere.
struct Placement {
    explicit Placement(const EquirectSource& src);

    // The levelled direction (x, y, z), of any length (one, or four side by side).
    template <typename F> SpherePoint<F> OnSphere(F x, F y, F z) const {
        constexpr float kPi = std::numbers::pi_v<float>;
        const F rho = Sqrt(x * x + y * y);
        const F length = Sqrt(rho * rho + z * z);
        const F longitude = Atan2(x, y);   // + to the right of the centre
        const F latitude = Atan2(-z, rho); // + above the horizon
        return {(longitude / (2 * kPi) + 0.5f) * fullW - 0.5f,
                (0.5f - latitude / kPi) * fullH - 0.5f, rho, length};
    }

    // Where a sample at (u, v) of the full sphere, less than a sphere's width beyond either side
    // of the picture, lies in the picture: (x, y) from its top-left pixel's centre, true. Across
    // a wrapping picture's side edges the picture continues on the other side; at its other
    // edges the edge pixels continue up to half a pixel beyond them; beyond that the sphere is
    // black: false.
    bool Find(float u, float v, float& x, float& y) const {
        x = u - left;
        y = v - top;
        const float w = static_cast<float>(pic.width), h = static_cast<float>(pic.height);
        if (wraps) {
            x += x < 0 ? w : x >= w ? -w : 0.0f;
        } else {
            x += x < -0.5f ? fullW : x >= fullW - 0.5f ? -fullW : 0.0f;
            if (x > w - 0.5f) {
                return false;
            }
        }
        return coversHeight || (y >= -0.5f && y <= h - 0.5f);
    }

    // The picture's column i (or row j) for pixels beyond its edges, as Find continues them: round
    // a wrapping picture, else the edge pixel's.
    long Column(long i) const {
        if (!wraps) {
            return i < 0 ? 0 : i >= pic.width ? pic.width - 1 : i;
        }
        const long c = i % pic.width;
        return c < 0 ? c + pic.width : c;
    }
    long Row(long j) const { return j < 0 ? 0 : j >= pic.height ? pic.height - 1 : j; }

    Upright pic;
    float fullW, fullH, left, top;
    bool wraps;        // the picture goes all round: it wraps from its right edge to its left
    bool coversHeight; // the picture reaches both poles: rows are clamped, never left black
    Levelling level;
};

} // namespace equirect
