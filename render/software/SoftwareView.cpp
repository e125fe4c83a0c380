#include "render/software/SoftwareView.h"

#include "data/CubeAddressing.h"
#include "data/CubicFilter.h"
#include "platform/MipChain.h"
#include "platform/Parallel.h"
#include "render/software/SoftwareViewAvx2.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace software {

namespace {

struct Vec3 {
    float x, y, z;
};

Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(float k, Vec3 a) {
    return {k * a.x, k * a.y, k * a.z};
}
float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// log2(x) for x > 0 to within 0.005: the exponent plus a parabola through the mantissa. The
// level of detail needs no more: only its fraction weighs two levels.
float FastLog2(float x) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const float exponent = static_cast<float>(static_cast<int>(bits >> 23) - 127);
    const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u); // 1 <= m < 2
    return exponent + (-0.34484843f * m + 2.02466578f) * m - 0.67487759f;
}

// A texel's four bytes as four floats, worked on at once.
using Colour = __m128;

Colour Load(const std::uint8_t* texel) {
    std::int32_t bits;
    std::memcpy(&bits, texel, sizeof bits);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(bits);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// Rounded to the nearest byte; the fourth byte is 255, as every texel's.
void Store(Colour c, std::uint8_t* out) {
    const __m128i words = _mm_cvtps_epi32(c); // to nearest
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), words);
    const std::int32_t bits = _mm_cvtsi128_si32(bytes) | static_cast<std::int32_t>(0xFF000000u);
    std::memcpy(out, &bits, sizeof bits);
}

class Sampler {
  public:
    // dx and dy: the change of the lookup direction from one pixel to the next along a row and
    // down a column, the same for every pixel of the view.
    Sampler(const CubeMipmaps& cube, Vec3 dx, Vec3 dy, bool scalarOnly)
        : Sampler(cube, scalarOnly) {
        for (int face = 0; face < 6; ++face) {
            steps2[static_cast<std::size_t>(face)] = Step2(face, dx, dy);
        }
    }

    // For a view whose lookup directions change from pixel to pixel in their own way: each
    // Sample then names its own changes. scalarOnly: never the eight-lane road, even where the
    // processor has it (the tests hold the two roads side by side).
    Sampler(const CubeMipmaps& cube, bool scalarOnly)
        : cube(cube), halfEdge(0.5f * static_cast<float>(cube.LevelEdge(0))),
          eightAtOnce(!scalarOnly && __builtin_cpu_supports("avx2") &&
                      (cube.Level(1, 0) - cube.Level(0, 0)) / 4 * 6 <=
                          std::numeric_limits<std::int32_t>::max()) {
        auto along = [](int face, float s, float t) {
            const TVector3 centre = CubeDirection(face, 0.5f, 0.5f);
            const TVector3 point = CubeDirection(face, s, t);
            return Vec3{point[0] - centre[0], point[1] - centre[1], point[2] - centre[2]};
        };
        for (std::size_t face = 0; face < 6; ++face) {
            // The directions in which sc and tc grow on the face (from its centre to the middle
            // of its right and bottom edges, where the major component is 1).
            grows[face] = {along(static_cast<int>(face), 1.0f, 0.5f),
                           along(static_cast<int>(face), 0.5f, 1.0f)};
        }
        if (eightAtOnce) {
            lanes.texels = cube.Level(0, 0);
            lanes.faceTexels = static_cast<std::int32_t>((cube.Level(1, 0) - cube.Level(0, 0)) / 4);
            for (std::uint32_t level = 0; level <= lastLevel; ++level) {
                lanes.levelAt[level] =
                    static_cast<std::int32_t>((cube.Level(0, level) - cube.Level(0, 0)) / 4);
                lanes.levelEdge[level] = static_cast<std::int32_t>(cube.LevelEdge(level));
            }
            lanes.lastLevel = lastLevel;
            lanes.halfEdge = halfEdge;
            for (std::size_t face = 0; face < 6; ++face) {
                for (std::size_t axis = 0; axis < 2; ++axis) {
                    const Vec3 g = grows[face][axis];
                    lanes.grows[3 * axis][face] = g.x;
                    lanes.grows[3 * axis + 1][face] = g.y;
                    lanes.grows[3 * axis + 2][face] = g.z;
                }
            }
        }
    }

    // Sample of pixels x to x + 7 of a row whose pixel x has the direction row + x dx, eight at
    // once where the processor allows (eightAtOnce), each left to Sample where its filter reaches
    // past a face's edge: the same bytes either way.
    void SampleAlongRow(Vec3 row, Vec3 dx, std::uint32_t x, std::uint8_t* out) const {
        std::uint32_t left = 0xFF;
        if (eightAtOnce) {
            left = eight::SampleAlongRow(lanes, &row.x, &dx.x, x, steps2.data(), out);
        }
        for (; left != 0; left &= left - 1) {
            const auto i = static_cast<std::uint32_t>(std::countr_zero(left));
            Sample(row + static_cast<float>(x + i) * dx, out + 4 * i);
        }
    }

    // The lookup directions of `n` rays (x, y, z runs of `n` each, in the camera's own space, y
    // turned over) by the camera's turn (row by row), y turned over again, into out's runs: each
    // component the sum from 0 of its products in order, four rays at once where the processor
    // allows, to the same floats.
    void Turn(const double (&turn)[3][3], const double* rays, std::uint32_t n,
              float* const (&out)[3]) const {
        std::uint32_t x = 0;
        if (eightAtOnce) {
            x = eight::Turn(&turn[0][0], rays, n, out[0], out[1], out[2]);
        }
        for (; x < n; ++x) {
            const double own[3] = {rays[x], rays[n + x], rays[2 * std::size_t{n} + x]};
            double world[3] = {};
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    world[i] += turn[i][j] * own[j];
                }
            }
            out[0][x] = static_cast<float>(world[0]);
            out[1][x] = static_cast<float>(-world[1]);
            out[2][x] = static_cast<float>(world[2]);
        }
    }

    // Sample of eight pixels with their own changes, the same way; lanes not in `shown` are
    // black.
    void SampleEight(eight::Lanes d, eight::Lanes dx, eight::Lanes dy, std::uint32_t shown,
                     std::uint8_t* out) const {
        std::uint32_t left = 0xFF;
        if (eightAtOnce) {
            left = eight::SampleEightOwn(lanes, d, dx, dy, out) | (~shown & 0xFF);
        }
        for (; left != 0; left &= left - 1) {
            const auto i = static_cast<std::size_t>(std::countr_zero(left));
            if ((shown >> i & 1) != 0) {
                Sample({d.x[i], d.y[i], d.z[i]}, {dx.x[i], dx.y[i], dx.z[i]},
                       {dy.x[i], dy.y[i], dy.z[i]}, out + 4 * i);
            } else {
                constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255};
                std::memcpy(out + 4 * i, kBlack, sizeof kBlack);
            }
        }
    }

    // Texel (x, y) of a level of `face`, where x and y may lie one beyond an edge: then it is the
    // texel of the neighbouring face found in that direction, as seamless filtering takes it.
    const std::uint8_t* Texel(int face, std::uint32_t level, int x, int y) const {
        const auto e = static_cast<int>(cube.LevelEdge(level));
        if (x < 0 || y < 0 || x >= e || y >= e) {
            const float size = static_cast<float>(e);
            const CubePoint p =
                CubeLookup(CubeDirection(face, (static_cast<float>(x) + 0.5f) / size,
                                         (static_cast<float>(y) + 0.5f) / size));
            face = p.face;
            x = std::clamp(static_cast<int>(p.s * size), 0, e - 1);
            y = std::clamp(static_cast<int>(p.t * size), 0, e - 1);
        }
        return cube.Level(face, level) + (static_cast<std::size_t>(y) * e + x) * 4;
    }

    // The bilinear filter at (s, t) of a level of `face`.
    Colour Bilinear(int face, std::uint32_t level, float s, float t) const {
        const std::uint32_t e = cube.LevelEdge(level);
        // u and v are at least -0.5: one added, the cast rounds down.
        const float u = s * static_cast<float>(e) + 0.5f, v = t * static_cast<float>(e) + 0.5f;
        const int x = static_cast<int>(u) - 1, y = static_cast<int>(v) - 1;
        const float wx = u - static_cast<float>(x + 1), wy = v - static_cast<float>(y + 1);
        const std::uint8_t *p00, *p10, *p01, *p11;
        if (x >= 0 && y >= 0 && x + 1 < static_cast<int>(e) && y + 1 < static_cast<int>(e)) {
            p00 = cube.Level(face, level) +
                  (std::size_t{e} * static_cast<std::size_t>(y) + static_cast<std::size_t>(x)) * 4;
            p10 = p00 + 4;
            p01 = p00 + std::size_t{e} * 4;
            p11 = p01 + 4;
        } else {
            p00 = Texel(face, level, x, y);
            p10 = Texel(face, level, x + 1, y);
            p01 = Texel(face, level, x, y + 1);
            p11 = Texel(face, level, x + 1, y + 1);
        }
        const Colour top = Load(p00) + (Load(p10) - Load(p00)) * wx;
        const Colour bottom = Load(p01) + (Load(p11) - Load(p01)) * wx;
        return top + (bottom - top) * wy;
    }

    // The Catmull-Rom filter at (s, t) of level 0 of `face`: the cubic through the four texels
    // either side along each axis. Where a picture's pixel is no larger than a texel, the
    // bilinear filter would blur it; this keeps the detail the texels hold.
    Colour Bicubic(int face, float s, float t) const {
        const auto edge = static_cast<int>(cube.LevelEdge(0));
        const float u = s * static_cast<float>(edge) + 0.5f;
        const float v = t * static_cast<float>(edge) + 0.5f;
        // u and v are at least 0.5: the casts round down.
        const int x = static_cast<int>(u) - 1, y = static_cast<int>(v) - 1;
        const std::array<float, 4> wx = CatmullRom(u - static_cast<float>(x + 1));
        const std::array<float, 4> wy = CatmullRom(v - static_cast<float>(y + 1));
        const bool inside = x >= 1 && y >= 1 && x + 2 < edge && y + 2 < edge;
        Colour sum = _mm_setzero_ps();
        for (int j = 0; j < 4; ++j) {
            Colour texels[4];
            if (inside) {
                // The row's four texels in one load.
                const std::uint8_t* first =
                    cube.Level(face, 0) +
                    (static_cast<std::size_t>(y - 1 + j) * static_cast<std::size_t>(edge) +
                     static_cast<std::size_t>(x - 1)) *
                        4;
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
                const __m128i zero = _mm_setzero_si128();
                const __m128i low = _mm_unpacklo_epi8(bytes, zero);
                const __m128i high = _mm_unpackhi_epi8(bytes, zero);
                texels[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero));
                texels[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero));
                texels[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero));
                texels[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero));
            } else {
                for (int i = 0; i < 4; ++i) {
                    texels[i] = Load(Texel(face, 0, x - 1 + i, y - 1 + j));
                }
            }
            const Colour row =
                texels[0] * wx[0] + texels[1] * wx[1] + texels[2] * wx[2] + texels[3] * wx[3];
            sum += row * wy[static_cast<std::size_t>(j)];
        }
        return sum;
    }

    // The texel colour for direction d, linear between the two mip levels around its level of
    // detail (the level 0 filter alone when magnified). The level of detail comes from the
    // largest of a pixel's texel steps along s and t, along a row and down a column, with the
    // major axis held constant over the pixel. The largest step instead of the length of the
    // step is an approximation OpenGL allows; the constant major axis is one
    // it does not name. The viewer's software driver makes both, and with them the two renderers
    // choose the same levels (with the exact derivative they part at a view's edges).
    void Sample(Vec3 d, std::uint8_t* out) const {
        const CubePoint p = CubeLookup({d.x, d.y, d.z});
        SampleAt(p, d, steps2[static_cast<std::size_t>(p.face)], out);
    }

    // Sample with the changes dx and dy of this pixel's own.
    void Sample(Vec3 d, Vec3 dx, Vec3 dy, std::uint8_t* out) const {
        const CubePoint p = CubeLookup({d.x, d.y, d.z});
        SampleAt(p, d, Step2(p.face, dx, dy), out);
    }

    // A pixel's footprint (d plus up to half of dx and of dy either way) filtered. Under two
    // texels of level 0 along s and t: the Catmull-Rom filter widened along each to the texels
    // the footprint spans there (at least one), so that a footprint of a texel or less keeps what
    // the texels hold and one of a texel and a half is not blurred as a box of two bilinear
    // samples blurs it. Wider: the mean of bilinear samples spread over the footprint, one per
    // texel it spans along each of dx and dy (rounded), on the finest level on which it spans
    // fewer than four, a box filter as free of aliasing as the trilinear blend and sharper.
    void SampleFootprint(Vec3 d, Vec3 dx, Vec3 dy, std::uint8_t* out) const {
        const CubePoint p = CubeLookup({d.x, d.y, d.z});
        const auto& [s, t] = grows[static_cast<std::size_t>(p.face)];
        const float inv = halfEdge / std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
        const float alongS = std::max(std::fabs(Dot(s, dx)), std::fabs(Dot(s, dy))) * inv;
        const float alongT = std::max(std::fabs(Dot(t, dx)), std::fabs(Dot(t, dy))) * inv;
        const float cs = std::clamp(p.s, 0.0f, 1.0f), ct = std::clamp(p.t, 0.0f, 1.0f);
        if (std::max(alongS, alongT) < 2.0f) {
            const float reachS = std::max(1.0f, alongS);
            const float reachT = std::max(1.0f, alongT);
            if (reachS == 1.0f && reachT == 1.0f) {
                Store(Bicubic(p.face, cs, ct), out);
            } else {
                Store(StretchedCubic(p.face, cs, ct, reachS, reachT), out);
            }
            return;
        }
        const float alongX = std::max(std::fabs(Dot(s, dx)), std::fabs(Dot(t, dx))) * inv;
        const float alongY = std::max(std::fabs(Dot(s, dy)), std::fabs(Dot(t, dy))) * inv;
        std::uint32_t level = 0;
        while (level < lastLevel && std::max(alongX, alongY) >= static_cast<float>(4u << level)) {
            ++level;
        }
        const float scale = 1.0f / static_cast<float>(1u << level);
        const int nx = std::clamp(static_cast<int>(std::lround(alongX * scale)), 1, 4);
        const int ny = std::clamp(static_cast<int>(std::lround(alongY * scale)), 1, 4);
        Colour sum = _mm_setzero_ps();
        for (int j = 0; j < ny; ++j) {
            const Vec3 row = d + ((static_cast<float>(j) + 0.5f) / ny - 0.5f) * dy;
            for (int i = 0; i < nx; ++i) {
                const Vec3 q = row + ((static_cast<float>(i) + 0.5f) / nx - 0.5f) * dx;
                const CubePoint at = CubeLookup({q.x, q.y, q.z});
                sum += Bilinear(at.face, level, std::clamp(at.s, 0.0f, 1.0f),
                                std::clamp(at.t, 0.0f, 1.0f));
            }
        }
        Store(sum * (1.0f / static_cast<float>(nx * ny)), out);
    }

    // SampleFootprint of eight pixels, those the eight lanes take (the widened kernel on their
    // faces, where the processor allows) at once, the others one at a time: the same bytes.
    void SampleFootprints(eight::Lanes d, eight::Lanes dx, eight::Lanes dy,
                          std::uint8_t* out) const {
        std::uint32_t left = 0xFF;
        if (eightAtOnce) {
            left = eight::FootprintEight(lanes, d, dx, dy, out);
        }
        for (; left != 0; left &= left - 1) {
            const auto i = static_cast<std::size_t>(std::countr_zero(left));
            SampleFootprint({d.x[i], d.y[i], d.z[i]}, {dx.x[i], dx.y[i], dx.z[i]},
                            {dy.x[i], dy.y[i], dy.z[i]}, out + 4 * i);
        }
    }

    // The Catmull-Rom kernel widened `reachS` times along s and `reachT` times along t (each
    // below four), at (s, t) of level 0 of `face`, its weights summed to one. Texels beyond the
    // face's edges are those of its neighbours.
    Colour StretchedCubic(int face, float s, float t, float reachS, float reachT) const {
        const auto edge = static_cast<float>(cube.LevelEdge(0));
        // Texel centres at whole numbers.
        const float u = s * edge - 0.5f, v = t * edge - 0.5f;
        const auto across = WidenedCubic<16>(u, reachS), down = WidenedCubic<16>(v, reachT);
        Colour sum = _mm_setzero_ps();
        const auto e = static_cast<int>(cube.LevelEdge(0));
        if (across.first >= 0 && down.first >= 0 &&
            across.first + (across.count - 1) * across.step < e &&
            down.first + (down.count - 1) * down.step < e) {
            // Every texel on the face: read in place, the same sums, four rows' at once (each
            // row's sum in its own order, the rows then summed in theirs), so that no sum waits
            // for the one before it.
            const std::size_t rowBytes = std::size_t{cube.LevelEdge(0)} * 4;
            const std::uint8_t* first = cube.Level(face, 0) +
                                        static_cast<std::size_t>(down.first) * rowBytes +
                                        static_cast<std::size_t>(across.first) * 4;
            const std::size_t stepX = 4 * static_cast<std::size_t>(across.step);
            const std::size_t stepY = static_cast<std::size_t>(down.step) * rowBytes;
            Colour rows[16];
            int j = 0;
            for (; j + 4 <= down.count; j += 4) {
                const std::uint8_t* texel = first + static_cast<std::size_t>(j) * stepY;
                Colour r0 = _mm_setzero_ps(), r1 = r0, r2 = r0, r3 = r0;
                for (int i = 0; i < across.count; ++i, texel += stepX) {
                    const float w = across.weights[static_cast<std::size_t>(i)];
                    r0 += Load(texel) * w;
                    r1 += Load(texel + stepY) * w;
                    r2 += Load(texel + 2 * stepY) * w;
                    r3 += Load(texel + 3 * stepY) * w;
                }
                rows[j] = r0, rows[j + 1] = r1, rows[j + 2] = r2, rows[j + 3] = r3;
            }
            for (; j < down.count; ++j) {
                const std::uint8_t* texel = first + static_cast<std::size_t>(j) * stepY;
                Colour row = _mm_setzero_ps();
                for (int i = 0; i < across.count; ++i, texel += stepX) {
                    row += Load(texel) * across.weights[static_cast<std::size_t>(i)];
                }
                rows[j] = row;
            }
            for (j = 0; j < down.count; ++j) {
                sum += rows[j] * down.weights[static_cast<std::size_t>(j)];
            }
            return sum;
        }
        for (int j = 0; j < down.count; ++j) {
            Colour row = _mm_setzero_ps();
            for (int i = 0; i < across.count; ++i) {
                row += Load(Texel(face, 0, across.first + i * across.step,
                                  down.first + j * down.step)) *
                       across.weights[static_cast<std::size_t>(i)];
            }
            sum += row * down.weights[static_cast<std::size_t>(j)];
        }
        return sum;
    }

  private:
    // The square of the largest change of s or t on `face`, in level 0 texels, for the changes
    // dx and dy of the lookup direction, before the division by the major component.
    float Step2(int face, Vec3 dx, Vec3 dy) const {
        const auto& [s, t] = grows[static_cast<std::size_t>(face)];
        const float step = std::max({std::fabs(Dot(s, dx)), std::fabs(Dot(t, dx)),
                                     std::fabs(Dot(s, dy)), std::fabs(Dot(t, dy))});
        return step * halfEdge * step * halfEdge;
    }

    void SampleAt(const CubePoint& p, Vec3 d, float step2, std::uint8_t* out) const {
        const int face = p.face;
        const float inv = 1.0f / std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
        const float s = std::clamp(p.s, 0.0f, 1.0f);
        const float t = std::clamp(p.t, 0.0f, 1.0f);
        const float rho2 = step2 * inv * inv;
        const float lod = rho2 > 0.0f ? 0.5f * FastLog2(rho2) : 0.0f;
        Colour colour;
        if (lod <= 0.0f) {
            colour = Bilinear(face, 0, s, t);
        } else {
            const auto upper = std::min(static_cast<std::uint32_t>(lod), lastLevel);
            colour = Bilinear(face, upper, s, t);
            const float weight = lod - static_cast<float>(static_cast<std::uint32_t>(lod));
            if (upper < lastLevel && weight > 0.0f) {
                colour += (Bilinear(face, upper + 1, s, t) - colour) * weight;
            }
        }
        Store(colour, out);
    }

    const CubeMipmaps& cube;
    const float halfEdge;
    std::array<std::array<Vec3, 2>, 6> grows{}; // per face, where s and t grow
    // Per face, for a view of one change per pixel: Step2 of that change (padded to eight).
    std::array<float, 8> steps2{};
    const std::uint32_t lastLevel = cube.LevelCount() - 1;
    // The eight-lane road may run: the processor has AVX2 and every texel's place fits 32 bits.
    const bool eightAtOnce;
    eight::Cube lanes{};
};

// The lookup direction through pix (x, y) as the viewer's programs make it: invMatr maps the
// near (z = -1) and far (z = 1) points to the world, and the lookup takes their difference with
// y turned over.
std::array<double, 3> LookupDirection(const TMatr4& invMatr, double x, double y) {
    auto world = [&](double z, std::array<double, 3>& p) {
        const double v[4] = {x, y, z, 1.0};
        double out[4] = {};
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                out[i] += static_cast<double>(invMatr.m[i][j]) * v[j];
            }
        }
        p = {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
    };
    std::array<double, 3> nearPoint{}, farPoint{};
    world(-1.0, nearPoint);
    world(1.0, farPoint);
    return {farPoint[0] - nearPoint[0], -(farPoint[1] - nearPoint[1]), farPoint[2] - nearPoint[2]};
}

} // namespace

// The levels of the viewer's cube texture, as the device lays them out.
CubeMipmaps::CubeMipmaps(std::uint32_t edge) {
    for (std::uint32_t level = 0; level < FullChainLength(edge); ++level) {
        const std::uint32_t side = ::LevelEdge(edge, level);
        levels.push_back({side, faceBytes});
        faceBytes += std::size_t{side} * side * 4;
    }
    memory.reset(new std::uint8_t[faceBytes * 6]);
}

std::uint8_t* CubeMipmaps::Level(int face, std::uint32_t level) {
    return memory.get() + faceBytes * static_cast<std::size_t>(face) + levels[level].offset;
}

const std::uint8_t* CubeMipmaps::Level(int face, std::uint32_t level) const {
    return memory.get() + faceBytes * static_cast<std::size_t>(face) + levels[level].offset;
}

void CubeMipmaps::MakeLowerLevels(int face) {
    for (std::uint32_t level = 1; level < LevelCount(); ++level) {
        Downsample(Level(face, level - 1), LevelEdge(level - 1), Level(face, level),
                   LevelEdge(level));
    }
}

std::variant<std::unique_ptr<CubeMipmaps>, std::string>
DecodeCube(PreparedFaces& faces, const std::array<bool, kCubeFaceCount>& wanted) {
    auto cube = std::make_unique<CubeMipmaps>(faces.Edge());
    std::array<std::string, kCubeFaceCount> errors; // in decode order
    // The faces wanted first, the quicker decodes for a report after them, so that the threads
    // end about together; the reports are told in decode order all the same.
    std::array<std::size_t, kCubeFaceCount> jobs{};
    std::size_t count = 0;
    for (const bool wantedFirst : {true, false}) {
        for (std::size_t i = 0; i < errors.size(); ++i) {
            if (wanted[static_cast<std::size_t>(faces.DecodeOrder()[i])] == wantedFirst) {
                jobs[count++] = i;
            }
        }
    }
    platform::ParallelFor(errors.size(), [&](std::size_t job) {
        const std::size_t i = jobs[job];
        const int face = faces.DecodeOrder()[i];
        if (!wanted[static_cast<std::size_t>(face)]) {
            // A container's picture is decoded for its report alone, as small as the decoder
            // makes it; a photo is one picture, decoded for the faces wanted.
            if (faces.Sphere() == nullptr) {
                errors[i] = faces.DecodeFaceBitmap(face, 1).error;
            }
            return;
        }
        errors[i] = faces.DecodeFace(face, cube->Level(face, 0), std::size_t{faces.Edge()} * 4);
        if (errors[i].empty()) {
            cube->MakeLowerLevels(face);
        }
    });
    for (const std::string& error : errors) {
        if (!error.empty()) {
            return error;
        }
    }
    return cube;
}

namespace {

// The lookup directions of a view through a camera's clip-to-world matrix, affine in pix: pixel
// 0's centre and the change from one pixel to the next along a row and down a column.
struct MatrixRays {
    Vec3 origin, dx, dy;
};

MatrixRays MatrixRaysOf(const TMatr4& invMatr, TVector2u size) {
    const auto d00 = LookupDirection(invMatr, -1, -1);
    const auto d10 = LookupDirection(invMatr, 1, -1);
    const auto d01 = LookupDirection(invMatr, -1, 1);
    MatrixRays r{};
    float* const parts[3][3] = {{&r.dx.x, &r.dy.x, &r.origin.x},
                                {&r.dx.y, &r.dy.y, &r.origin.y},
                                {&r.dx.z, &r.dy.z, &r.origin.z}};
    for (std::size_t c = 0; c < 3; ++c) {
        const double perX = (d10[c] - d00[c]) / size[0], perY = (d01[c] - d00[c]) / size[1];
        *parts[c][0] = static_cast<float>(perX);
        *parts[c][1] = static_cast<float>(perY);
        *parts[c][2] = static_cast<float>(d00[c] + 0.5 * perX + 0.5 * perY); // pixel 0's centre
    }
    return r;
}

// Whether some point of the rectangle [x0, x1] x [y0, y1] (pixel centres) meets every half-plane
// a x + b y + c >= 0 (each {a, b, c}): the rectangle clipped by each in turn is not empty.
bool Meets(double x0, double x1, double y0, double y1,
           const std::vector<std::array<double, 3>>& halfPlanes) {
    std::vector<std::array<double, 2>> polygon = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto& [a, b, c] : halfPlanes) {
        std::vector<std::array<double, 2>> kept;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const auto& p = polygon[i];
            const auto& q = polygon[(i + 1) % polygon.size()];
            const double fp = a * p[0] + b * p[1] + c, fq = a * q[0] + b * q[1] + c;
            if (fp >= 0) {
                kept.push_back(p);
            }
            if ((fp >= 0) != (fq >= 0)) {
                const double k = fp / (fp - fq);
                kept.push_back({p[0] + k * (q[0] - p[0]), p[1] + k * (q[1] - p[1])});
            }
        }
        polygon = std::move(kept);
        if (polygon.empty()) {
            return false;
        }
    }
    return true;
}

} // namespace

std::array<bool, 6> FacesSeen(const view::Frame& frame, TVector2u size, std::uint32_t edge) {
    std::array<bool, 6> seen{true, true, true, true, true, true};
    const TMatr4* invMatr = std::get_if<TMatr4>(&frame);
    if (invMatr == nullptr || size[0] == 0 || size[1] == 0) {
        return seen;
    }
    const MatrixRays r = MatrixRaysOf(*invMatr, size);
    const std::array<double, 3> o{r.origin.x, r.origin.y, r.origin.z};
    const std::array<double, 3> dx{r.dx.x, r.dx.y, r.dx.z}, dy{r.dy.x, r.dy.y, r.dy.z};
    // Every direction lies in one plane, at `distance` from the centre: none is shorter, and the
    // largest component of none is below distance / sqrt(3).
    const std::array<double, 3> normal{dx[1] * dy[2] - dx[2] * dy[1], dx[2] * dy[0] - dx[0] * dy[2],
                                       dx[0] * dy[1] - dx[1] * dy[0]};
    const double normalLength = std::hypot(normal[0], normal[1], normal[2]);
    const double distance =
        std::fabs(o[0] * normal[0] + o[1] * normal[1] + o[2] * normal[2]) / normalLength;
    if (!(distance > 1e-6 * std::hypot(o[0], o[1], o[2]))) {
        return seen;
    }
    // The finest level no pixel reads below: a pixel's level of detail comes from its largest
    // step along s or t (each at most the step of its direction, the directions of s and t being
    // of unit length) over the major component, with room for the rounding and FastLog2.
    const double step = std::max(std::hypot(dx[0], dx[1], dx[2]), std::hypot(dy[0], dy[1], dy[2]));
    const double rho = step * 0.5 * edge / (0.99 * distance / std::sqrt(3.0));
    const double lod = std::log2(rho) + 0.01;
    const std::uint32_t chain = FullChainLength(edge);
    std::uint32_t deepest = 0;
    if (lod > 0) {
        deepest = static_cast<std::uint32_t>(std::min<double>(std::floor(lod) + 1, chain - 1));
    }
    // A bilinear sample within half a texel of its face's edge reads a texel of the neighbour
    // there; on the deepest level that is within 1/edge of the edge (face coordinates from -1 to
    // 1), so the faces that matter are those a direction meets with each of its other two
    // components within (1 - margin) of its own.
    const double margin = std::min(1.0, 1.0 / static_cast<double>(LevelEdge(edge, deepest)) + 1e-4);
    const double keep = 1.0 - margin;
    for (int face = 0; face < 6; ++face) {
        const int axis = face / 2;
        const double sign = face % 2 == 0 ? 1.0 : -1.0;
        // sign d[axis] +- keep d[other] >= 0, each linear in the pixel's place (x, y).
        std::vector<std::array<double, 3>> halfPlanes;
        for (int other = 0; other < 3; ++other) {
            if (other == axis) {
                continue;
            }
            for (const double side : {1.0, -1.0}) {
                auto part = [&](const std::array<double, 3>& v) {
                    return sign * v[static_cast<std::size_t>(axis)] +
                           side * keep * v[static_cast<std::size_t>(other)];
                };
                halfPlanes.push_back({part(dx), part(dy), part(o)});
            }
        }
        if (keep <= 0) {
            halfPlanes = {{sign * dx[static_cast<std::size_t>(axis)],
                           sign * dy[static_cast<std::size_t>(axis)],
                           sign * o[static_cast<std::size_t>(axis)]}};
        }
        seen[static_cast<std::size_t>(face)] = Meets(0.0, static_cast<double>(size[0] - 1), 0.0,
                                                     static_cast<double>(size[1] - 1), halfPlanes);
    }
    return seen;
}

// Through a camera's clip-to-world matrix.
static Bitmap ViewThroughMatrix(const CubeMipmaps& cube, const TMatr4& invMatr, TVector2u size,
                                bool scalarOnly) {
    const std::uint32_t w = size[0], h = size[1];
    Bitmap frame(w, h, 32);
    const auto [origin, dx, dy] = MatrixRaysOf(invMatr, size);
    const Sampler sampler(cube, dx, dy, scalarOnly);
    constexpr std::uint32_t kBand = 16;
    platform::ParallelFor((h + kBand - 1) / kBand, [&](std::size_t band) {
        const auto first = static_cast<std::uint32_t>(band * kBand);
        for (std::uint32_t y = first; y < std::min(first + kBand, h); ++y) {
            const Vec3 row = origin + static_cast<float>(y) * dy;
            std::uint8_t* out = frame.Row(y);
            std::uint32_t x = 0;
            for (; x + 8 <= w; x += 8, out += 32) {
                sampler.SampleAlongRow(row, dx, x, out);
            }
            for (; x < w; ++x, out += 4) {
                sampler.Sample(row + static_cast<float>(x) * dx, out);
            }
        }
    });
    return frame;
}

// Through a lens.
static Bitmap ViewThroughLens(const CubeMipmaps& cube, const view::LensView& view, TVector2u size,
                              bool scalarOnly) {
    const std::uint32_t w = size[0], h = size[1];
    Bitmap frame(w, h, 32);
    // The lookup direction of pixel (x, y), y from the top; nullopt where the projection shows
    // nothing. The camera's own space has y down the screen, as clip space does; its turn takes
    // the ray to the world, and the lookup turns y over, as the viewer's programs do.
    const view::LensRays rays(view.lens, view.fov);
    // Place across of each column (and of one beyond an odd width, whose ray gives the last
    // block's change along its row), and the turn in the precision it is applied in.
    const std::uint32_t columns = w + w % 2;
    std::vector<double> across(columns);
    for (std::uint32_t x = 0; x < columns; ++x) {
        across[x] = (2 * (static_cast<double>(x) + 0.5) / w - 1) * view.aspect;
    }
    double turn[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            turn[i][j] = static_cast<double>(view.cameraToWorld.m[i][j]);
        }
    }
    const Sampler sampler(cube, scalarOnly);
    // The level of detail of each 2 x 2 block of pixels comes from its top-left pixel's
    // neighbours, as a graphics device takes its derivatives (for a block on the last row or
    // column, of the row or column beyond it).
    platform::ParallelFor((h + 1) / 2, [&](std::size_t block) {
        const auto top = static_cast<std::uint32_t>(2 * block);
        const std::uint32_t rows = std::min(top + 2, h) - top;
        // The two rows' directions, each pixel's changes (its block's: the same for both rows)
        // and whether each pixel is shown, as runs of x, y and z for the lanes to load; each
        // thread's, every value written before it is read.
        thread_local std::vector<float> runs;
        thread_local std::vector<std::uint8_t> shown;
        runs.resize(12 * std::size_t{columns});
        shown.resize(2 * std::size_t{columns});
        auto run = [&](std::size_t i) { return &runs[i * columns]; };
        float* const dirs[2][3] = {{run(0), run(1), run(2)}, {run(3), run(4), run(5)}};
        const eight::Lanes dx{run(6), run(7), run(8)}, dy{run(9), run(10), run(11)};
        // Each ray in the camera's own space, y turned over (straight ahead where the lens
        // shows nothing), then turned to the world.
        thread_local std::vector<double> own;
        own.resize(3 * std::size_t{columns});
        for (std::uint32_t row = 0; row < 2; ++row) {
            const double py = 1 - 2 * (static_cast<double>(top + row) + 0.5) / h;
            for (std::uint32_t x = 0; x < columns; ++x) {
                const auto ray = rays(across[x], py);
                const std::array<double, 3> v =
                    ray ? std::array<double, 3>{(*ray)[0], -(*ray)[1], (*ray)[2]}
                        : std::array<double, 3>{0, 0, -1};
                own[x] = v[0], own[columns + x] = v[1], own[2 * std::size_t{columns} + x] = v[2];
                shown[row * std::size_t{columns} + x] = ray ? 1 : 0;
            }
            sampler.Turn(turn, own.data(), columns, dirs[row]);
        }
        auto at = [&](std::uint32_t row, std::uint32_t x) {
            return Vec3{dirs[row][0][x], dirs[row][1][x], dirs[row][2][x]};
        };
        for (std::uint32_t bx = 0; bx < w; bx += 2) {
            const bool corner = shown[bx] != 0;
            const Vec3 ddx = corner && shown[bx + 1] != 0 ? at(0, bx + 1) - at(0, bx) : Vec3{};
            const Vec3 ddy = corner && shown[columns + bx] != 0 ? at(1, bx) - at(0, bx) : Vec3{};
            for (std::uint32_t x = bx; x < bx + 2; ++x) {
                run(6)[x] = ddx.x, run(7)[x] = ddx.y, run(8)[x] = ddx.z;
                run(9)[x] = ddy.x, run(10)[x] = ddy.y, run(11)[x] = ddy.z;
            }
        }
        for (std::uint32_t row = 0; row < rows; ++row) {
            std::uint8_t* out = frame.Row(top + row);
            const std::uint8_t* rowShown = &shown[row * std::size_t{columns}];
            std::uint32_t x = 0;
            for (; x + 8 <= w; x += 8) {
                std::uint32_t bits = 0;
                for (std::uint32_t i = 0; i < 8; ++i) {
                    bits |= std::uint32_t{rowShown[x + i]} << i;
                }
                sampler.SampleEight({dirs[row][0] + x, dirs[row][1] + x, dirs[row][2] + x},
                                    {dx.x + x, dx.y + x, dx.z + x}, {dy.x + x, dy.y + x, dy.z + x},
                                    bits, out + 4 * x);
            }
            for (; x < w; ++x) {
                std::uint8_t* pixel = out + std::size_t{x} * 4;
                if (rowShown[x] != 0) {
                    sampler.Sample(at(row, x), {dx.x[x], dx.y[x], dx.z[x]},
                                   {dy.x[x], dy.y[x], dy.z[x]}, pixel);
                } else {
                    constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255};
                    std::memcpy(pixel, kBlack, sizeof kBlack);
                }
            }
        }
    });
    return frame;
}

Bitmap RenderCubeView(const CubeMipmaps& cube, const view::Frame& frame, TVector2u size,
                      bool scalarOnly) {
    if (const TMatr4* invMatr = std::get_if<TMatr4>(&frame)) {
        return ViewThroughMatrix(cube, *invMatr, size, scalarOnly);
    }
    return ViewThroughLens(cube, std::get<view::LensView>(frame), size, scalarOnly);
}

Bitmap RenderCubeEquirect(const CubeMipmaps& cube, const EquirectArea& area, bool scalarOnly) {
    Bitmap picture(area.width, area.height, 32);
    const double perX = 2 * std::numbers::pi / area.fullWidth;
    const double perY = std::numbers::pi / area.fullHeight;
    const Sampler sampler(cube, scalarOnly);
    // Each column's longitude, the same on every row.
    std::vector<double> cosLons(area.width), sinLons(area.width);
    for (std::uint32_t x = 0; x < area.width; ++x) {
        const double lon = (area.left + static_cast<double>(x) + 0.5) * perX - std::numbers::pi;
        cosLons[x] = std::cos(lon);
        sinLons[x] = std::sin(lon);
    }
    platform::ParallelFor(area.height, [&](std::size_t y) {
        const double lat = std::numbers::pi / 2 - (area.top + static_cast<double>(y) + 0.5) * perY;
        const double cosLat = std::cos(lat), sinLat = std::sin(lat);
        std::uint8_t* out = picture.Row(static_cast<std::uint32_t>(y));
        // The world direction (cos lat sin lon, cos lat cos lon, -sin lat): heading 0 looks
        // along +y, the right is +x, the sky -z; the cube is sampled with y turned over. Its
        // changes over one pixel across and one down are the pixel's footprint. Eight pixels
        // to a group, as runs of x, y and z.
        float runs[9][8];
        const eight::Lanes d{runs[0], runs[1], runs[2]}, dx{runs[3], runs[4], runs[5]},
            dy{runs[6], runs[7], runs[8]};
        for (std::uint32_t x0 = 0; x0 < area.width; x0 += 8) {
            const std::uint32_t n = std::min(8u, area.width - x0);
            for (std::uint32_t i = 0; i < n; ++i) {
                const double cosLon = cosLons[x0 + i], sinLon = sinLons[x0 + i];
                runs[0][i] = static_cast<float>(cosLat * sinLon);
                runs[1][i] = static_cast<float>(-cosLat * cosLon);
                runs[2][i] = static_cast<float>(-sinLat);
                runs[3][i] = static_cast<float>(cosLat * cosLon * perX);
                runs[4][i] = static_cast<float>(cosLat * sinLon * perX);
                runs[5][i] = 0.0f;
                runs[6][i] = static_cast<float>(sinLat * sinLon * perY);
                runs[7][i] = static_cast<float>(-sinLat * cosLon * perY);
                runs[8][i] = static_cast<float>(cosLat * perY);
            }
            if (n == 8) {
                sampler.SampleFootprints(d, dx, dy, out + 4 * std::size_t{x0});
                continue;
            }
            for (std::uint32_t i = 0; i < n; ++i) {
                sampler.SampleFootprint({d.x[i], d.y[i], d.z[i]}, {dx.x[i], dx.y[i], dx.z[i]},
                                        {dy.x[i], dy.y[i], dy.z[i]}, out + 4 * std::size_t{x0 + i});
            }
        }
    });
    return picture;
}

} // namespace software
