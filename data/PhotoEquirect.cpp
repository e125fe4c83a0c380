#include "data/PhotoEquirect.h"

#include "data/CubicFilter.h"
#include "data/EquirectPlacement.h"
#include "platform/Parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using equirect::Vec;

Vec operator*(float k, Vec a) {
    return {k * a.x, k * a.y, k * a.z};
}
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

class PhotoSampler {
  public:
    explicit PhotoSampler(const EquirectSource& source)
        : place(source), lastWide(reinterpret_cast<std::uintptr_t>(source.pixels->pixels.data()) +
                                  source.pixels->pixels.size() - 4),
          perU(static_cast<float>(source.placement.fullWidth / (2 * std::numbers::pi))),
          perV(static_cast<float>(source.placement.fullHeight / std::numbers::pi)) {}

    // The colour at p, a direction of unit length in the photo's frame, of a pixel whose
    // footprint spans a across and b down; p lies at (u, v) of the photo's sphere, rho from its
    // vertical axis (Placement::OnSphere).
    void Sample(Vec p, Vec a, Vec b, float u, float v, float rho, std::uint8_t* out) const {
        float x = 0, y = 0;
        if (!place.Find(u, v, x, y)) {
            out[0] = out[1] = out[2] = 0;
            return;
        }
        // The photo pixels a step q spans in longitude and in latitude (q square to p).
        const float inv = 1.0f / std::max(rho, 1e-6f);
        const auto across = [&](Vec q) { return std::fabs(p.y * q.x - p.x * q.y) * inv * inv; };
        const auto down = [&](Vec q) {
            return std::fabs(p.z * (p.x * q.x + p.y * q.y) * inv - rho * q.z);
        };
        const float reachU = perU * std::max(across(a), across(b));
        const float reachV = perV * std::max(down(a), down(b));
        if (reachU <= 1.0f && reachV <= 1.0f) {
            Cubic(x, y, out);
        } else {
            // No wider than the sphere, at the poles too.
            Widened(x, y, std::clamp(reachU, 1.0f, place.fullW),
                    std::clamp(reachV, 1.0f, place.fullH), out);
        }
    }

    const equirect::Placement place;

  private:
    // The Catmull-Rom filter at (x, y) of the picture: the four pixels around it each way.
    void Cubic(float x, float y, std::uint8_t* out) const {
        const equirect::Upright& pic = place.pic;
        const long ix = equirect::Floor(x), iy = equirect::Floor(y);
        const std::array<float, 4> wx = CatmullRom(x - static_cast<float>(ix));
        const std::array<float, 4> wy = CatmullRom(y - static_cast<float>(iy));
        std::ptrdiff_t columns[4], rows[4];
        for (long i = 0; i < 4; ++i) {
            columns[i] = place.Column(ix - 1 + i) * pic.stepX;
            rows[i] = place.Row(iy - 1 + i) * pic.stepY;
        }
        // Every pixel read as four bytes but for the picture's last stored one.
        const bool wide = Wide(pic.origin + Highest(columns) + Highest(rows));
        __m128 sum = _mm_setzero_ps();
        for (std::size_t j = 0; j < 4; ++j) {
            const std::uint8_t* row = pic.origin + rows[j];
            __m128 line = _mm_setzero_ps();
            for (std::size_t i = 0; i < 4; ++i) {
                line =
                    _mm_add_ps(line, _mm_mul_ps(Pixel(row + columns[i], wide), _mm_set1_ps(wx[i])));
            }
            sum = _mm_add_ps(sum, _mm_mul_ps(line, _mm_set1_ps(wy[j])));
        }
        equirect::Store<3>(sum, out);
    }

    // The Catmull-Rom filter widened reachU times across and reachV times down at (x, y).
    void Widened(float x, float y, float reachU, float reachV, std::uint8_t* out) const {
        const equirect::Upright& pic = place.pic;
        const auto across = WidenedCubic<kMostPhotoTaps>(x, reachU);
        const auto down = WidenedCubic<kMostPhotoTaps>(y, reachV);
        std::ptrdiff_t columns[kMostPhotoTaps];
        for (int i = 0; i < across.count; ++i) {
            columns[i] = place.Column(across.first + i * across.step) * pic.stepX;
        }
        __m128 sum = _mm_setzero_ps();
        for (int j = 0; j < down.count; ++j) {
            const std::uint8_t* row =
                pic.origin + place.Row(down.first + j * down.step) * pic.stepY;
            __m128 line = _mm_setzero_ps();
            for (int i = 0; i < across.count; ++i) {
                const std::uint8_t* pixel = row + columns[i];
                line = _mm_add_ps(
                    line, _mm_mul_ps(Pixel(pixel, Wide(pixel)),
                                     _mm_set1_ps(across.weights[static_cast<std::size_t>(i)])));
            }
            sum = _mm_add_ps(
                sum, _mm_mul_ps(line, _mm_set1_ps(down.weights[static_cast<std::size_t>(j)])));
        }
        equirect::Store<3>(sum, out);
    }

    static std::ptrdiff_t Highest(const std::ptrdiff_t (&offsets)[4]) {
        return std::max({offsets[0], offsets[1], offsets[2], offsets[3]});
    }

    bool Wide(const std::uint8_t* p) const {
        return reinterpret_cast<std::uintptr_t>(p) <= lastWide;
    }

    static __m128 Pixel(const std::uint8_t* p, bool wide) {
        return wide ? equirect::PixelOf<true>(p) : equirect::PixelOf<false>(p);
    }

    std::uintptr_t lastWide; // the last pixel that may be read as four bytes
    float perU, perV;        // photo pixels a radian of longitude and of latitude
};

} // namespace

DecodeScale PhotoEquirectScale(const PhotoSphere& sphere, const EquirectArea& area,
                               std::span<const DecodeScale> offered) {
    return PhotoWidthScale(sphere, 2.0 * area.fullWidth, offered);
}

Bitmap PhotoEquirect(const EquirectSource& source, const EquirectArea& area) {
    Bitmap picture(area.width, area.height, 24);
    const PhotoSampler sampler(source);
    const equirect::Levelling& level = sampler.place.level;
    const double perX = 2 * std::numbers::pi / area.fullWidth;
    const double perY = std::numbers::pi / area.fullHeight;
    // The world direction of a pixel is (cos lat sin lon, cos lat cos lon, -sin lat): heading 0
    // looks along +y, the right is +x, the sky -z. Turned into the photo's frame, per column:
    // (sin lon, cos lon, 0) and its change with the longitude; and the nadir.
    std::vector<Vec> ahead(area.width), turn(area.width);
    for (std::uint32_t x = 0; x < area.width; ++x) {
        const double lon = (area.left + static_cast<double>(x) + 0.5) * perX - std::numbers::pi;
        const auto s = static_cast<float>(std::sin(lon)), c = static_cast<float>(std::cos(lon));
        ahead[x] = level(Vec{s, c, 0});
        turn[x] = level(Vec{c, -s, 0});
    }
    const Vec nadir = level(Vec{0, 0, 1});
    platform::ParallelFor(area.height, [&](std::size_t y) {
        const double lat = std::numbers::pi / 2 - (area.top + static_cast<double>(y) + 0.5) * perY;
        const auto cosLat = static_cast<float>(std::cos(lat));
        const auto sinLat = static_cast<float>(std::sin(lat));
        const auto stepX = static_cast<float>(perX), stepY = static_cast<float>(perY);
        std::uint8_t* out = picture.Row(static_cast<std::uint32_t>(y));
        // Four pixels' places at once.
        for (std::uint32_t x0 = 0; x0 < area.width; x0 += 4) {
            Vec p[4], a[4], b[4];
            equirect::Floats px{}, py{}, pz{};
            for (std::uint32_t i = 0; i < 4; ++i) {
                // The direction and its changes over one pixel across and one down; past the
                // row's end, its last pixel again.
                const std::uint32_t x = std::min(x0 + i, area.width - 1);
                p[i] = cosLat * ahead[x] - sinLat * nadir;
                a[i] = (cosLat * stepX) * turn[x];
                b[i] = stepY * (sinLat * ahead[x] + cosLat * nadir);
                px[i] = p[i].x;
                py[i] = p[i].y;
                pz[i] = p[i].z;
            }
            const equirect::SpherePoint<equirect::Floats> at = sampler.place.OnSphere(px, py, pz);
            for (std::uint32_t i = 0; i < 4 && x0 + i < area.width; ++i, out += 3) {
                sampler.Sample(p[i], a[i], b[i], at.u[i], at.v[i], at.rho[i], out);
            }
        }
    });
    return picture;
}
