#include "data/EquirectResampler.h"

#include "data/CubeAddressing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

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
    : Placement(src),
      eightAtOnce(!scalarOnly && __builtin_cpu_supports("avx2") &&
                  src.pixels->pixels.size() <= std::numeric_limits<std::int32_t>::max()),
      n(static_cast<float>(edge)),
      // A texel spans 2/edge of a face at unit distance; seen from the centre that is
      // 2/edge/|d| radians, 1/cos(latitude) times as many in longitude.
      spanU(static_cast<float>(src.placement.fullWidth / (std::numbers::pi * edge))),
      spanV(static_cast<float>(2 * src.placement.fullHeight / (std::numbers::pi * edge))) {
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
    const SpherePoint<F> p = OnSphere(dx, dy, dz);
    return {p.u, p.v, Min(spanU / Max(p.rho, 1e-6f), fullW), spanV / p.length, p.rho / p.length};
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
    const __m128 upper = Lerp(PixelOf<Wide>(p00), PixelOf<Wide>(p10), ax);
    const __m128 lower = Lerp(PixelOf<Wide>(p01), PixelOf<Wide>(p11), ax);
    return Lerp(upper, lower, ay);
}

__m128 Resampler::Lerp(__m128 a, __m128 b, float t) {
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(t)));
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

// Bilinear at (u, v) of the full sphere, where Placement::Find puts it.
__m128 Resampler::EdgeSample(float u, float v) const {
    float x = 0, y = 0;
    if (!Find(u, v, x, y)) {
        return _mm_setzero_ps();
    }
    const long x0 = Floor(x), y0 = Floor(y);
    const float ax = x - static_cast<float>(x0), ay = y - static_cast<float>(y0);
    const std::uint8_t* row0 = pic.origin + Row(y0) * pic.stepY;
    const std::uint8_t* row1 = pic.origin + Row(y0 + 1) * pic.stepY;
    const std::ptrdiff_t c0 = Column(x0) * pic.stepX, c1 = Column(x0 + 1) * pic.stepX;
    return Bilinear<false>(row0 + c0, row0 + c1, row1 + c0, row1 + c1, ax, ay);
}

template void Resampler::Rows<3>(int, std::uint32_t, std::uint32_t, std::uint8_t*,
                                 std::size_t) const;
template void Resampler::Rows<4>(int, std::uint32_t, std::uint32_t, std::uint8_t*,
                                 std::size_t) const;

} // namespace equirect
