#include "data/Equirect.h"

#include "data/CubeAddressing.h"
#include "platform/Parallel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// Where a world direction lands in the photo, in pixel units with pixel centres at whole numbers.
// World: heading 0 looks along +y, the window's right there is +x, the sky is -z.
struct PhotoPoint {
    double u, v;
};

// Single precision is plenty (a ten-thousandth of a pixel on a 32768-wide photo) and several
// times faster; this runs a few times per texel.
PhotoPoint ToPhoto(const TVector3& world, double width, double height) {
    const float x = world[0], y = world[1], z = world[2];
    const float longitude = std::atan2(x, y);                        // + to the right of the centre
    const float latitude = std::atan2(-z, std::sqrt(x * x + y * y)); // + above the horizon
    return {(longitude / (2.0 * kPi) + 0.5) * width - 0.5, (0.5 - latitude / kPi) * height - 0.5};
}

struct Colour {
    double b = 0, g = 0, r = 0;
};

// Bilinear; across the left and right edges the photo wraps round, at top and bottom it clamps.
void AddSample(const Bitmap& photo, double u, double v, Colour& sum) {
    const auto w = static_cast<long>(photo.width);
    const auto h = static_cast<long>(photo.height);
    const double fu = std::floor(u), fv = std::floor(v);
    const double au = u - fu, av = v - fv;
    long x0 = static_cast<long>(fu) % w;
    if (x0 < 0) {
        x0 += w;
    }
    const long x1 = x0 + 1 == w ? 0 : x0 + 1;
    const long y0 = std::clamp(static_cast<long>(fv), 0L, h - 1);
    const long y1 = std::clamp(static_cast<long>(fv) + 1, 0L, h - 1);
    const std::uint8_t* r0 = photo.Row(static_cast<std::uint32_t>(y0));
    const std::uint8_t* r1 = photo.Row(static_cast<std::uint32_t>(y1));
    const double w00 = (1 - au) * (1 - av), w10 = au * (1 - av), w01 = (1 - au) * av, w11 = au * av;
    const std::size_t bpp = photo.bitsPerPixel / 8;
    const std::uint8_t* p00 = r0 + bpp * static_cast<std::size_t>(x0);
    const std::uint8_t* p10 = r0 + bpp * static_cast<std::size_t>(x1);
    const std::uint8_t* p01 = r1 + bpp * static_cast<std::size_t>(x0);
    const std::uint8_t* p11 = r1 + bpp * static_cast<std::size_t>(x1);
    sum.b += w00 * p00[0] + w10 * p10[0] + w01 * p01[0] + w11 * p11[0];
    sum.g += w00 * p00[1] + w10 * p10[1] + w01 * p01[1] + w11 * p11[1];
    sum.r += w00 * p00[2] + w10 * p10[2] + w01 * p01[2] + w11 * p11[2];
}

std::uint8_t ToByte(double v) {
    return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
}

} // namespace

std::uint32_t DefaultFaceEdge(std::uint32_t photoWidth, std::uint32_t maxEdge) {
    const double edge = std::round(photoWidth / kPi / 16.0) * 16.0;
    const double largest = std::max<std::uint32_t>(16, maxEdge / 16 * 16);
    return static_cast<std::uint32_t>(std::clamp(edge, 16.0, largest));
}

std::array<Bitmap, 6> EquirectToCube(const Bitmap& photo, std::uint32_t edge) {
    std::array<Bitmap, 6> faces;
    for (Bitmap& f : faces) {
        f = Bitmap(edge, edge, 24);
    }
    const double pw = photo.width, ph = photo.height, n = edge;
    platform::ParallelFor(std::size_t{6} * edge, [&](std::size_t job) {
        const int face = static_cast<int>(job / edge);
        const auto y = static_cast<std::uint32_t>(job % edge);
        auto world = [&](double s, double t) {
            return CubeToWorld(CubeDirection(face, static_cast<float>(s), static_cast<float>(t)));
        };
        // One texel's step to the right and down, in world units (the same all over a face).
        const TVector3 origin = world(0, 0), right = world(1 / n, 0), down = world(0, 1 / n);
        const double stepS[3] = {right[0] - origin[0], right[1] - origin[1], right[2] - origin[2]};
        const double stepT[3] = {down[0] - origin[0], down[1] - origin[1], down[2] - origin[2]};
        std::uint8_t* row = faces[static_cast<std::size_t>(face)].Row(y);
        for (std::uint32_t x = 0; x < edge; ++x) {
            const TVector3 d = world((x + 0.5) / n, (y + 0.5) / n);
            // How far the texel reaches in the photo, from the derivatives of longitude and
            // latitude along the two steps; it decides how many samples the texel averages.
            // Towards the poles a texel spans many photo pixels across (up to all of them).
            const double px = d[0], py = d[1], pz = d[2];
            const double rho2 = px * px + py * py, rho = std::sqrt(rho2);
            const double r2 = rho2 + pz * pz;
            // At the pole itself (the middle texel of an odd-sized top or bottom face) longitude
            // has no derivative: the texel takes the most samples.
            double spanU = 16, spanV = 2;
            if (rho2 > 1e-12) {
                spanU = spanV = 0;
                for (const double* step : {stepS, stepT}) {
                    const double dRho = (px * step[0] + py * step[1]) / rho;
                    spanU += std::fabs((py * step[0] - px * step[1]) / rho2);
                    spanV += std::fabs((-step[2] * rho + pz * dRho) / r2);
                }
                spanU *= pw / (2 * kPi);
                spanV *= ph / kPi;
            }
            const int su = static_cast<int>(std::ceil(std::clamp(spanU, 1.0, 16.0)));
            const int sv = static_cast<int>(std::ceil(std::clamp(spanV, 1.0, 16.0)));
            Colour sum;
            if (su == 1 && sv == 1) {
                const PhotoPoint p = ToPhoto(d, pw, ph);
                AddSample(photo, p.u, p.v, sum);
            } else {
                for (int j = 0; j < sv; ++j) {
                    for (int i = 0; i < su; ++i) {
                        const PhotoPoint p = ToPhoto(
                            world((x + (i + 0.5) / su) / n, (y + (j + 0.5) / sv) / n), pw, ph);
                        AddSample(photo, p.u, p.v, sum);
                    }
                }
            }
            const double k = 1.0 / (su * sv);
            row[3 * x + 0] = ToByte(sum.b * k);
            row[3 * x + 1] = ToByte(sum.g * k);
            row[3 * x + 2] = ToByte(sum.r * k);
        }
    });
    return faces;
}
