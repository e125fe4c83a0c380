#include "data/EquirectResampler.h"

#include "camera/Horizon.h"
#include "data/CubeAddressing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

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
    const F ax = Abs(x), ay = Abs(y);
    const F hi = Max(ax, ay), lo = Min(ax, ay);
    F r = AtanUnit(lo / Max(hi, 1e-30f));
    r = ay > ax ? kPi / 2 - r : r;
    r = x < 0.0f ? kPi - r : r;
    return CopySign(r, y);
}

equirect::Upright UprightView(const Bitmap& b, int orientation) {
    const std::ptrdiff_t px = 3, row = static_cast<std::ptrdiff_t>(b.stride);
    const std::ptrdiff_t lastX = (static_cast<std::ptrdiff_t>(b.width) - 1) * px;
    const std::ptrdiff_t lastY = (static_cast<std::ptrdiff_t>(b.height) - 1) * row;
    const std::uint8_t* p = b.pixels.data();
    const long w = b.width, h = b.height;
    switch (orientation) {
    case 2: // mirrored left to right
        return {p + lastX, -px, row, w, h};
    case 3: // turned half round
        return {p + lastX + lastY, -px, -row, w, h};
    case 4: // mirrored top to bottom
        return {p + lastY, px, -row, w, h};
    case 5: // stored rows are the shown columns, first row on the left
        return {p, row, px, h, w};
    case 6: // stored rows are the shown columns, first row on the right
        return {p + lastY, -row, px, h, w};
    case 7: // stored rows are the shown columns, first row on the right, bottom up
        return {p + lastX + lastY, -row, -px, h, w};
    case 8: // stored rows are the shown columns, first row on the left, bottom up
        return {p + lastX, row, -px, h, w};
    default:
        return {p, px, row, w, h};
    }
}

// floor(), without the library call the baseline instruction set needs for it.
inline long Floor(float v) {
    const auto i = static_cast<long>(v);
    return v < static_cast<float>(i) ? i - 1 : i;
}

// World to the photo's own frame (view::HorizonTurn), in single precision.
struct Levelling {
    float m[9];

    Levelling(double pitchDegrees, double rollDegrees) {
        const std::array<double, 9> turn = view::HorizonTurn(pitchDegrees, rollDegrees);
        for (std::size_t i = 0; i < turn.size(); ++i) {
            m[i] = static_cast<float>(turn[i]);
        }
    }

    equirect::Vec operator()(const TVector3& v) const {
        return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
    }
};

} // namespace

namespace equirect {

// What the texel centres and reaches of a cell span.
struct Resampler::Bounds {
    float uLow, uHigh, vLow, vHigh, spanU, spanV, cosLatLow;

    explicit Bounds(const Point& p)
        : uLow(p.u), uHigh(p.u), vLow(p.v), vHigh(p.v), spanU(p.spanU), spanV(p.spanV),
          cosLatLow(p.cosLat) {}

    void Add(const Point& p) {
        uLow = std::min(uLow, p.u);
        uHigh = std::max(uHigh, p.u);
        vLow = std::min(vLow, p.v);
        vHigh = std::max(vHigh, p.v);
        spanU = std::max(spanU, p.spanU);
        spanV = std::max(spanV, p.spanV);
        cosLatLow = std::min(cosLatLow, p.cosLat);
    }
};

Resampler::Resampler(const EquirectSource& src, std::uint32_t edge, bool scalarOnly)
    : pic(UprightView(*src.pixels, src.orientation)),
      fullW(static_cast<float>(src.placement.fullWidth)),
      fullH(static_cast<float>(src.placement.fullHeight)),
      left(static_cast<float>(src.placement.left)), top(static_cast<float>(src.placement.top)),
      wraps(pic.width >= src.placement.fullWidth - 0.01),
      coversHeight(src.placement.top <= 0 &&
                   src.placement.top + pic.height >= src.placement.fullHeight - 0.01),
      eightAtOnce(!scalarOnly && __builtin_cpu_supports("avx2") &&
                  src.pixels->pixels.size() <= std::numeric_limits<std::int32_t>::max()),
      n(static_cast<float>(edge)),
      // A texel spans 2/edge of a face at unit distance; seen from the centre that is
      // 2/edge/|d| radians, 1/cos(latitude) times as many in longitude.
      spanU(static_cast<float>(src.placement.fullWidth / (std::numbers::pi * edge))),
      spanV(static_cast<float>(2 * src.placement.fullHeight / (std::numbers::pi * edge))) {
    const Levelling level(src.placement.pitch, src.placement.roll);
    for (int face = 0; face < 6; ++face) {
        const Vec o = level(CubeToWorld(CubeDirection(face, 0, 0)));
        const Vec right = level(CubeToWorld(CubeDirection(face, 1, 0)));
        const Vec down = level(CubeToWorld(CubeDirection(face, 0, 1)));
        basis[face][0] = o;
        basis[face][1] = {right.x - o.x, right.y - o.y, right.z - o.z};
        basis[face][2] = {down.x - o.x, down.y - o.y, down.z - o.z};
    }
}

template <std::size_t BytesPerPixel>
void Resampler::Rows(int face, std::uint32_t y0, std::uint32_t edge, std::uint8_t* rows,
                     std::size_t pitch) const {
    // Where the texel centres land is worked out exactly at the corners of cells of
    // kCell x kCell texels and interpolated inside them: across a cell the mapping bends by
    // less than a hundredth of a pixel. Cells the longitude seam runs through, and cells near
    // a pole (where longitude turns fast), are worked out texel by texel.
    const std::uint32_t cells = (edge - 1) / kCell + 1;
    thread_local std::vector<Point> top, bottom;
    top.resize(cells + 1);
    bottom.resize(cells + 1);
    for (std::uint32_t c = 0; c <= cells; ++c) {
        top[c] = At(face, c * kCell, y0);
        bottom[c] = At(face, c * kCell, y0 + kCell);
    }
    const std::uint32_t y1 = std::min(y0 + kCell, edge);
    Point cell[kCell * kCell];
    for (std::uint32_t c = 0; c < cells; ++c) {
        const std::uint32_t x0 = c * kCell, x1 = std::min(x0 + kCell, edge);
        Bounds b(top[c]);
        b.Add(top[c + 1]);
        b.Add(bottom[c]);
        b.Add(bottom[c + 1]);
        if (b.uHigh - b.uLow > fullW / 2 || b.cosLatLow < 0.5f) {
            Bounds exact(At(face, x0, y0));
            for (std::uint32_t y = y0; y < y1; ++y) {
                Point* row = cell + (y - y0) * kCell;
                for (std::uint32_t x = x0; x < x1; x += 4, row += 4) {
                    const auto f = static_cast<float>(x);
                    const PointOf<Floats> q =
                        At(face, Floats{f, f + 1, f + 2, f + 3}, static_cast<float>(y));
                    for (std::uint32_t i = 0; i < 4 && x + i < x1; ++i) {
                        row[i] = {q.u[i], q.v[i], q.spanU[i], q.spanV[i], q.cosLat[i]};
                        exact.Add(row[i]);
                    }
                }
            }
            Cell<BytesPerPixel>(cell, exact, x0, x1, y0, y1, rows, pitch);
        } else {
            // The texel centres and reaches inside the cell are mixes of its corners', so
            // the corners bound them.
            const Point &p00 = top[c], &p10 = top[c + 1], &p01 = bottom[c], &p11 = bottom[c + 1];
            if (x1 - x0 == kCell && eightAtOnce && Inside(b)) {
                const bool single = OneSample(b);
                for (std::uint32_t y = y0; y < y1; ++y) {
                    const float ty = static_cast<float>(y - y0) / kCell;
                    const Point left = Mix(p00, p01, ty), right = Mix(p10, p11, ty);
                    std::uint8_t* texel = rows + y * pitch + BytesPerPixel * x0;
                    if (single) {
                        EightBetween<BytesPerPixel, true>(left, right, texel);
                    } else {
                        EightBetween<BytesPerPixel, false>(left, right, texel);
                    }
                }
                continue;
            }
            for (std::uint32_t y = y0; y < y1; ++y) {
                const float ty = static_cast<float>(y - y0) / kCell;
                const Point left = Mix(p00, p01, ty), right = Mix(p10, p11, ty);
                for (std::uint32_t x = x0; x < x1; ++x) {
                    cell[(y - y0) * kCell + x - x0] =
                        Mix(left, right, static_cast<float>(x - x0) / kCell);
                }
            }
            Cell<BytesPerPixel>(cell, b, x0, x1, y0, y1, rows, pitch);
        }
    }
}

Resampler::Point Resampler::Mix(const Point& a, const Point& b, float t) {
    return {a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t, a.spanU + (b.spanU - a.spanU) * t,
            a.spanV + (b.spanV - a.spanV) * t, a.cosLat + (b.cosLat - a.cosLat) * t};
}

Resampler::Point Resampler::At(int face, std::uint32_t x, std::uint32_t y) const {
    return At(face, static_cast<float>(x), static_cast<float>(y));
}

// Texel (x, y) of a face (x: one column, or four side by side).
template <typename F> Resampler::PointOf<F> Resampler::At(int face, F x, float y) const {
    const Vec o = basis[face][0], a = basis[face][1], b = basis[face][2];
    const F s = (x + 0.5f) / n;
    const float t = (y + 0.5f) / n;
    const F dx = o.x + a.x * s + b.x * t;
    const F dy = o.y + a.y * s + b.y * t;
    const F dz = o.z + a.z * s + b.z * t;
    const F rho = Sqrt(dx * dx + dy * dy);
    const F length = Sqrt(rho * rho + dz * dz);
    const F longitude = Atan2(dx, dy);  // + to the right of the centre
    const F latitude = Atan2(-dz, rho); // + above the horizon
    return {(longitude / (2 * kPi) + 0.5f) * fullW - 0.5f, (0.5f - latitude / kPi) * fullH - 0.5f,
            Min(spanU / Max(rho, 1e-6f), fullW), spanV / length, rho / length};
}

// The texels [x0, x1) x [y0, y1) whose places are cell[(y - y0) * kCell + x - x0]. When
// every sample of every one of them lies two pixels or more inside the picture, where no
// sample wraps, is clamped or falls off it, their samples are fetched without those rules.
template <std::size_t BytesPerPixel>
void Resampler::Cell(const Point* cell, const Bounds& b, std::uint32_t x0, std::uint32_t x1,
                     std::uint32_t y0, std::uint32_t y1, std::uint8_t* rows,
                     std::size_t pitch) const {
    if (Outside(b)) {
        for (std::uint32_t y = y0; y < y1; ++y) {
            std::uint8_t* texel = rows + y * pitch + BytesPerPixel * x0;
            for (std::uint32_t x = x0; x < x1; ++x, texel += BytesPerPixel) {
                Store<BytesPerPixel>(_mm_setzero_ps(), texel);
            }
        }
        return;
    }
    const bool inside = Inside(b), single = OneSample(b);
    for (std::uint32_t y = y0; y < y1; ++y) {
        std::uint8_t* texel = rows + y * pitch + BytesPerPixel * x0;
        const Point* p = cell + (y - y0) * kCell;
        if (inside && x1 - x0 == kCell && eightAtOnce) {
            if (single) {
                EightInside<BytesPerPixel, true>(p, texel);
            } else {
                EightInside<BytesPerPixel, false>(p, texel);
            }
        } else if (inside && single) {
            for (std::uint32_t x = x0; x < x1; ++x, ++p, texel += BytesPerPixel) {
                Store<BytesPerPixel>(Fetch<true>(p->u, p->v), texel);
            }
        } else if (inside) {
            for (std::uint32_t x = x0; x < x1; ++x, ++p, texel += BytesPerPixel) {
                Texel<BytesPerPixel, true>(*p, texel);
            }
        } else {
            for (std::uint32_t x = x0; x < x1; ++x, ++p, texel += BytesPerPixel) {
                Texel<BytesPerPixel, false>(*p, texel);
            }
        }
    }
}

// Whether every sample of every texel within `b` lies two pixels or more inside the picture.
bool Resampler::Inside(const Bounds& b) const {
    const float reachU = 0.5f * b.spanU + 2, reachV = 0.5f * b.spanV + 2;
    return b.uLow - left >= reachU &&
           b.uHigh - left + reachU <= static_cast<float>(pic.width - 1) && b.vLow - top >= reachV &&
           b.vHigh - top + reachV <= static_cast<float>(pic.height - 1);
}

// Whether no sample of any texel within `b` can reach the picture, as EdgeSample places them:
// those texels are black. Spares the samples of a sphere far larger than its picture.
bool Resampler::Outside(const Bounds& b) const {
    const float reachU = 0.5f * b.spanU + 2, reachV = 0.5f * b.spanV + 2;
    const float w = static_cast<float>(pic.width), h = static_cast<float>(pic.height);
    if (!coversHeight && (b.vHigh + reachV - top < -0.5f || b.vLow - reachV - top > h - 0.5f)) {
        return true;
    }
    if (wraps) {
        return false;
    }
    // The reach in the picture's columns, moved by whole turns to start within the sphere's
    // first turn from the picture's left edge; outside if it ends before the next one.
    float x0 = b.uLow - reachU - left, x1 = b.uHigh + reachU - left;
    const float turns = std::floor((x0 + 0.5f) / fullW);
    x0 -= turns * fullW;
    x1 -= turns * fullW;
    return x0 > w - 0.5f && x1 < fullW - 0.5f;
}

// Whether every texel within `b` takes one sample.
bool Resampler::OneSample(const Bounds& b) {
    return b.spanU < 1.5f && b.spanV < 1.5f;
}

// Blue, green and red at (u, v) of the full sphere: EdgeSample, or straight from the pixels
// where none of its edge rules applies (Inside).
template <bool Inside> __m128 Resampler::Fetch(float u, float v) const {
    if constexpr (Inside) {
        const float x = u - left, y = v - top;
        const auto ix = static_cast<long>(x), iy = static_cast<long>(y);
        const std::uint8_t* p00 = pic.origin + ix * pic.stepX + iy * pic.stepY;
        const std::uint8_t* p01 = p00 + pic.stepY;
        return Bilinear<true>(p00, p00 + pic.stepX, p01, p01 + pic.stepX,
                              x - static_cast<float>(ix), y - static_cast<float>(iy));
    } else {
        return EdgeSample(u, v);
    }
}

// Blue, green, red (and a fourth byte) of pixel p00 mixed `ax` of the way towards p10 and
// p01 towards p11, and those two `ay` of the way from the first to the second.
template <bool Wide>
__m128 Resampler::Bilinear(const std::uint8_t* p00, const std::uint8_t* p10,
                           const std::uint8_t* p01, const std::uint8_t* p11, float ax, float ay) {
    const __m128 upper = Lerp(Pixel<Wide>(p00), Pixel<Wide>(p10), ax);
    const __m128 lower = Lerp(Pixel<Wide>(p01), Pixel<Wide>(p11), ax);
    return Lerp(upper, lower, ay);
}

// A pixel's three bytes as floats. Wide: read as four bytes, the fourth the next stored
// pixel's, for pixels that are not the picture's last stored one.
template <bool Wide> __m128 Resampler::Pixel(const std::uint8_t* p) {
    std::int32_t bytes = 0;
    std::memcpy(&bytes, p, Wide ? 4 : 3);
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero));
}

__m128 Resampler::Lerp(__m128 a, __m128 b, float t) {
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(t)));
}

// Blue, green, red rounded into a texel (and 255 for four bytes).
template <std::size_t BytesPerPixel> void Resampler::Store(__m128 bgr, std::uint8_t* texel) {
    const __m128i i = _mm_cvttps_epi32(_mm_add_ps(bgr, _mm_set1_ps(0.5f)));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
    const auto v = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    if constexpr (BytesPerPixel == 4) {
        const std::uint32_t opaque = v | 0xFF000000u;
        std::memcpy(texel, &opaque, 4);
    } else {
        const auto blueGreen = static_cast<std::uint16_t>(v);
        std::memcpy(texel, &blueGreen, 2);
        texel[2] = static_cast<std::uint8_t>(v >> 16);
    }
}

// One texel: the samples its reach takes, averaged.
template <std::size_t BytesPerPixel, bool Inside>
void Resampler::Texel(const Point& p, std::uint8_t* out) const {
    const int su = std::clamp(static_cast<int>(p.spanU + 0.5f), 1, 16);
    const int sv = std::clamp(static_cast<int>(p.spanV + 0.5f), 1, 16);
    if (su == 1 && sv == 1) {
        // most texels: the photo is no denser than the face
        Store<BytesPerPixel>(Fetch<Inside>(p.u, p.v), out);
    } else {
        // Samples at the centres of su x sv equal parts of the texel's reach.
        const float du = p.spanU / static_cast<float>(su);
        const float dv = p.spanV / static_cast<float>(sv);
        const float u0 = p.u + 0.5f * (du - p.spanU);
        float v = p.v + 0.5f * (dv - p.spanV);
        __m128 sum = _mm_setzero_ps();
        for (int j = 0; j < sv; ++j, v += dv) {
            float u = u0;
            for (int i = 0; i < su; ++i, u += du) {
                sum = _mm_add_ps(sum, Fetch<Inside>(u, v));
            }
        }
        Store<BytesPerPixel>(_mm_mul_ps(sum, _mm_set1_ps(1.0f / static_cast<float>(su * sv))), out);
    }
}

// Bilinear at (u, v) of the full sphere. Across a wrapping picture's side edges the picture
// continues on the other side; at its other edges the edge pixels continue up to half a
// pixel beyond them; beyond that the sphere is black.
__m128 Resampler::EdgeSample(float u, float v) const {
    float x = u - left, y = v - top;
    const float w = static_cast<float>(pic.width), h = static_cast<float>(pic.height);
    // A sample lies less than a sphere's width beyond either side of the picture.
    if (wraps) {
        x += x < 0 ? w : x >= w ? -w : 0.0f;
    } else {
        x += x < -0.5f ? fullW : x >= fullW - 0.5f ? -fullW : 0.0f;
        if (x > w - 0.5f) {
            return _mm_setzero_ps();
        }
    }
    if (!coversHeight && (y < -0.5f || y > h - 0.5f)) {
        return _mm_setzero_ps();
    }
    long x0 = Floor(x), x1 = x0 + 1;
    const long fy = Floor(y);
    const float ax = x - static_cast<float>(x0), ay = y - static_cast<float>(fy);
    if (wraps) {
        x0 = std::min(x0, pic.width - 1);
        x1 = x1 >= pic.width ? 0 : x1;
    } else {
        x0 = std::clamp(x0, 0L, pic.width - 1);
        x1 = std::clamp(x1, 0L, pic.width - 1);
    }
    const long y0 = std::clamp(fy, 0L, pic.height - 1);
    const long y1 = std::clamp(fy + 1, 0L, pic.height - 1);
    const std::uint8_t* p00 = pic.origin + x0 * pic.stepX + y0 * pic.stepY;
    const std::uint8_t* p10 = pic.origin + x1 * pic.stepX + y0 * pic.stepY;
    const std::uint8_t* p01 = pic.origin + x0 * pic.stepX + y1 * pic.stepY;
    const std::uint8_t* p11 = pic.origin + x1 * pic.stepX + y1 * pic.stepY;
    return Bilinear<false>(p00, p10, p01, p11, ax, ay);
}

template void Resampler::Rows<3>(int, std::uint32_t, std::uint32_t, std::uint8_t*,
                                 std::size_t) const;
template void Resampler::Rows<4>(int, std::uint32_t, std::uint32_t, std::uint8_t*,
                                 std::size_t) const;

} // namespace equirect
