#include "tools/vrlpanotool/Thumbnail.h"

#include "data/CubeAddressing.h"
#include "platform/Parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

namespace vrltool {

namespace {

constexpr double kPi = std::numbers::pi;

// Bilinear within one face; at its edges the texels clamp (a preview need not blend across).
void AddSample(const Bitmap& face, float s, float t, double sum[3]) {
    const double n = face.width;
    const double u = std::clamp(s * n - 0.5, 0.0, n - 1), v = std::clamp(t * n - 0.5, 0.0, n - 1);
    const auto x0 = static_cast<std::uint32_t>(u), y0 = static_cast<std::uint32_t>(v);
    const std::uint32_t x1 = std::min(x0 + 1, face.width - 1),
                        y1 = std::min(y0 + 1, face.width - 1);
    const double au = u - x0, av = v - y0;
    const std::uint8_t* r0 = face.Row(y0);
    const std::uint8_t* r1 = face.Row(y1);
    for (int c = 0; c < 3; ++c) {
        sum[c] += (1 - au) * (1 - av) * r0[3 * x0 + c] + au * (1 - av) * r0[3 * x1 + c] +
                  (1 - au) * av * r1[3 * x0 + c] + au * av * r1[3 * x1 + c];
    }
}

} // namespace

std::variant<Bitmap, std::string> MakeThumbnail(PreparedFaces& faces, std::uint32_t size) {
    // Across the strip one face spans a quarter of the width; twice that keeps the preview sharp
    // where the faces are seen at a slant.
    const std::uint32_t wanted = std::max<std::uint32_t>(16, size / 2);
    std::array<DecodeResult, kCubeFaceCount> decoded;
    platform::ParallelFor(decoded.size(), [&](std::size_t i) {
        const int face = faces.DecodeOrder()[i];
        decoded[static_cast<std::size_t>(face)] = faces.DecodeFaceBitmap(face, wanted);
    });
    for (const int face : faces.DecodeOrder()) {
        if (const DecodeResult& d = decoded[static_cast<std::size_t>(face)]; !d.ok()) {
            return d.error;
        }
    }

    const std::uint32_t w = size, h = std::max<std::uint32_t>(1, size / 2);
    Bitmap out(w, h, 24);
    platform::ParallelFor(h, [&](std::size_t y) {
        std::uint8_t* row = out.Row(static_cast<std::uint32_t>(y));
        for (std::uint32_t x = 0; x < w; ++x) {
            double sum[3] = {0, 0, 0};
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 2; ++i) {
                    const double lon = ((x + 0.25 + 0.5 * i) / w - 0.5) * 2 * kPi;
                    const double lat = (0.5 - (y + 0.25 + 0.5 * j) / h) * kPi;
                    // Heading 0 looks along +y, the window's right there is +x, the sky is -z.
                    const TVector3 world{static_cast<float>(std::cos(lat) * std::sin(lon)),
                                         static_cast<float>(std::cos(lat) * std::cos(lon)),
                                         static_cast<float>(-std::sin(lat))};
                    const CubePoint p = CubeLookup(WorldToCube(world));
                    const Bitmap& face = *decoded[static_cast<std::size_t>(p.face)].bitmap;
                    AddSample(face, p.s, p.t, sum);
                }
            }
            for (int c = 0; c < 3; ++c) {
                row[3 * x + c] =
                    static_cast<std::uint8_t>(std::clamp(sum[c] / 4 + 0.5, 0.0, 255.0));
            }
        }
    });
    return out;
}

} // namespace vrltool
