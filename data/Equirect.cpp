#include "data/Equirect.h"

#include "data/CubeAddressing.h"
#include "platform/Parallel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// atan on [0, 1] within 3e-7 radians (a near-minimax odd polynomial): a thousandth of a pixel
// on a 16384-wide photo.
inline float AtanUnit(float a) {
    const float s = a * a;
    return a * (0.999996112f +
                s * (-0.333173685f +
                     s * (0.19807818f +
                          s * (-0.132333489f +
                               s * (0.079623768f + s * (-0.0336042868f + s * 0.00681181122f))))));
}

// atan2 without branches, so that a row of them runs in vector registers.
inline float Atan2(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float hi = std::max(ax, ay), lo = std::min(ax, ay);
    float r = AtanUnit(lo / std::max(hi, 1e-30f));
    r = ay > ax ? kPi / 2 - r : r;
    r = x < 0 ? kPi - r : r;
    return std::copysign(r, y);
}

struct Vec {
    float x, y, z;
};

// The upright picture read through the stored one: pixel (x, y) of the picture as shown lies at
// origin + x * stepX + y * stepY of the stored bytes, for every EXIF orientation.
struct Upright {
    const std::uint8_t* origin;
    std::ptrdiff_t stepX, stepY;
    long width, height;
};

Upright UprightView(const Bitmap& b, int orientation) {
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

// World (x right, y ahead, -z up) to the photo's own frame: the camera's pitch undone about the
// right axis, then its roll about the line of sight.
struct Levelling {
    float m[9];

    Levelling(double pitchDegrees, double rollDegrees) {
        const double p = pitchDegrees * std::numbers::pi / 180;
        const double r = rollDegrees * std::numbers::pi / 180;
        const double cp = std::cos(p), sp = std::sin(p), cr = std::cos(r), sr = std::sin(r);
        // In right, ahead, up coordinates (up = -z): pitch undone maps ahead to cp ahead - sp up
        // and up to sp ahead + cp up; roll undone maps right to cr right + sr up and up to
        // -sr right + cr up.
        const double rows[3][3] = {
            {cr, sr * sp, -sr * cp}, // right
            {0, cp, sp},             // ahead
            {sr, -cr * sp, cr * cp}, // up
        };
        // Back to x, y, z: the up row and the up column change sign.
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const double sign = (i == 2) != (j == 2) ? -1 : 1;
                m[3 * i + j] = static_cast<float>(sign * rows[i][j]);
            }
        }
    }

    Vec operator()(const TVector3& v) const {
        return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
    }
};

class Resampler {
  public:
    Resampler(const EquirectSource& src, std::uint32_t edge)
        : pic(UprightView(*src.pixels, src.orientation)),
          fullW(static_cast<float>(src.placement.fullWidth)),
          fullH(static_cast<float>(src.placement.fullHeight)),
          left(static_cast<float>(src.placement.left)), top(static_cast<float>(src.placement.top)),
          wraps(pic.width >= src.placement.fullWidth - 0.01),
          coversHeight(src.placement.top <= 0 &&
                       src.placement.top + pic.height >= src.placement.fullHeight - 0.01),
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

    // Texel rows [y0, y0 + kCell) of a face (fewer at its bottom), `BytesPerPixel` bytes a
    // texel (3: blue, green, red; 4: and 255); row y goes to out(y).
    template <std::size_t BytesPerPixel, typename RowOut>
    void Rows(int face, std::uint32_t y0, std::uint32_t edge, const RowOut& out) const {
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
        for (std::uint32_t c = 0; c < cells; ++c) {
            const Point& p00 = top[c];
            const Point& p10 = top[c + 1];
            const Point& p01 = bottom[c];
            const Point& p11 = bottom[c + 1];
            const float uLow = std::min({p00.u, p10.u, p01.u, p11.u});
            const float uHigh = std::max({p00.u, p10.u, p01.u, p11.u});
            const bool exact = uHigh - uLow > fullW / 2 ||
                               std::min({p00.cosLat, p10.cosLat, p01.cosLat, p11.cosLat}) < 0.5f;
            const std::uint32_t x1 = std::min((c + 1) * kCell, edge);
            for (std::uint32_t y = y0; y < y1; ++y) {
                std::uint8_t* row = out(y);
                const float ty = static_cast<float>(y - y0) / kCell;
                const Point left = Mix(p00, p01, ty), right = Mix(p10, p11, ty);
                for (std::uint32_t x = c * kCell; x < x1; ++x) {
                    const Point p =
                        exact ? At(face, x, y)
                              : Mix(left, right, static_cast<float>(x - c * kCell) / kCell);
                    Texel<BytesPerPixel>(p, row + BytesPerPixel * x);
                }
            }
        }
    }

    static constexpr std::uint32_t kCell = 8;

  private:
    // A texel centre's place in the full sphere (pixels, pixel centres at whole numbers), how
    // far its texel reaches there, and the cosine of its latitude.
    struct Point {
        float u, v, spanU, spanV, cosLat;
    };

    static Point Mix(const Point& a, const Point& b, float t) {
        return {a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t, a.spanU + (b.spanU - a.spanU) * t,
                a.spanV + (b.spanV - a.spanV) * t, a.cosLat + (b.cosLat - a.cosLat) * t};
    }

    Point At(int face, std::uint32_t x, std::uint32_t y) const {
        const Vec o = basis[face][0], a = basis[face][1], b = basis[face][2];
        const float s = (static_cast<float>(x) + 0.5f) / n, t = (static_cast<float>(y) + 0.5f) / n;
        const float dx = o.x + a.x * s + b.x * t;
        const float dy = o.y + a.y * s + b.y * t;
        const float dz = o.z + a.z * s + b.z * t;
        const float rho = std::sqrt(dx * dx + dy * dy);
        const float length = std::sqrt(rho * rho + dz * dz);
        const float longitude = Atan2(dx, dy);  // + to the right of the centre
        const float latitude = Atan2(-dz, rho); // + above the horizon
        return {(longitude / (2 * kPi) + 0.5f) * fullW - 0.5f,
                (0.5f - latitude / kPi) * fullH - 0.5f,
                std::min(spanU / std::max(rho, 1e-6f), fullW), spanV / length, rho / length};
    }

    // One texel: the samples its reach takes, averaged.
    template <std::size_t BytesPerPixel> void Texel(const Point& p, std::uint8_t* out) const {
        const int su = std::clamp(static_cast<int>(p.spanU + 0.5f), 1, 16);
        const int sv = std::clamp(static_cast<int>(p.spanV + 0.5f), 1, 16);
        float sum[3] = {0, 0, 0};
        float k = 1.0f;
        if (su == 1 && sv == 1) {
            AddSample(p.u, p.v, sum); // most texels: the photo is no denser than the face
        } else {
            // Samples at the centres of su x sv equal parts of the texel's reach.
            const float du = p.spanU / static_cast<float>(su);
            const float dv = p.spanV / static_cast<float>(sv);
            const float u0 = p.u + 0.5f * (du - p.spanU);
            float v = p.v + 0.5f * (dv - p.spanV);
            for (int j = 0; j < sv; ++j, v += dv) {
                float u = u0;
                for (int i = 0; i < su; ++i, u += du) {
                    AddSample(u, v, sum);
                }
            }
            k = 1.0f / static_cast<float>(su * sv);
        }
        for (int c = 0; c < 3; ++c) {
            out[c] = static_cast<std::uint8_t>(std::clamp(sum[c] * k + 0.5f, 0.0f, 255.0f));
        }
        if constexpr (BytesPerPixel == 4) {
            out[3] = 255;
        }
    }

    Upright pic;
    float fullW, fullH, left, top;
    bool wraps;        // the picture goes all round: it wraps from its right edge to its left
    bool coversHeight; // the picture reaches both poles: rows are clamped, never left black
    float n;
    float spanU, spanV;
    Vec basis[6][3]; // per face: the levelled direction of its corner (0, 0) and of one face
                     // width to the right and down

    // Bilinear at (u, v) of the full sphere. Across a wrapping picture's side edges the picture
    // continues on the other side; at its other edges the edge pixels continue up to half a
    // pixel beyond them; beyond that the sphere is black and adds nothing.
    void AddSample(float u, float v, float sum[3]) const {
        float x = u - left, y = v - top;
        const float w = static_cast<float>(pic.width), h = static_cast<float>(pic.height);
        // A sample lies less than a sphere's width beyond either side of the picture.
        if (wraps) {
            x += x < 0 ? w : x >= w ? -w : 0.0f;
        } else {
            x += x < -0.5f ? fullW : x >= fullW - 0.5f ? -fullW : 0.0f;
            if (x > w - 0.5f) {
                return;
            }
        }
        if (!coversHeight && (y < -0.5f || y > h - 0.5f)) {
            return;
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
        const float w00 = (1 - ax) * (1 - ay), w10 = ax * (1 - ay), w01 = (1 - ax) * ay,
                    w11 = ax * ay;
        for (int c = 0; c < 3; ++c) {
            sum[c] += w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c];
        }
    }
};

} // namespace

std::uint32_t DefaultFaceEdge(std::uint32_t photoWidth, std::uint32_t maxEdge) {
    const double edge = std::round(photoWidth / std::numbers::pi / 16.0) * 16.0;
    const double largest = std::max<std::uint32_t>(16, maxEdge / 16 * 16);
    return static_cast<std::uint32_t>(std::clamp(edge, 16.0, largest));
}

EquirectSource WholeSphere(const Bitmap& photo) {
    EquirectSource s;
    s.pixels = &photo;
    s.placement.fullWidth = photo.width;
    s.placement.fullHeight = photo.height;
    return s;
}

std::array<Bitmap, 6> EquirectToCube(const EquirectSource& source, std::uint32_t edge) {
    std::array<Bitmap, 6> faces;
    for (Bitmap& f : faces) {
        f = Bitmap(edge, edge, 24);
    }
    const Resampler resampler(source, edge);
    const std::uint32_t cellRows = (edge - 1) / Resampler::kCell + 1;
    platform::ParallelFor(std::size_t{6} * cellRows, [&](std::size_t job) {
        const int face = static_cast<int>(job / cellRows);
        Bitmap& bmp = faces[static_cast<std::size_t>(face)];
        resampler.Rows<3>(face, static_cast<std::uint32_t>(job % cellRows) * Resampler::kCell, edge,
                          [&](std::uint32_t y) { return bmp.Row(y); });
    });
    return faces;
}

Bitmap EquirectFace(const EquirectSource& source, int face, std::uint32_t edge) {
    Bitmap bmp(edge, edge, 24);
    const Resampler resampler(source, edge);
    platform::ParallelFor((edge - 1) / Resampler::kCell + 1, [&](std::size_t job) {
        resampler.Rows<3>(face, static_cast<std::uint32_t>(job) * Resampler::kCell, edge,
                          [&](std::uint32_t y) { return bmp.Row(y); });
    });
    return bmp;
}

void EquirectFaceInto(const EquirectSource& source, int face, std::uint32_t edge,
                      std::uint8_t* rows, std::size_t pitch) {
    const Resampler resampler(source, edge);
    platform::ParallelFor((edge - 1) / Resampler::kCell + 1, [&](std::size_t job) {
        resampler.Rows<4>(face, static_cast<std::uint32_t>(job) * Resampler::kCell, edge,
                          [&](std::uint32_t y) { return rows + y * pitch; });
    });
}
