#include "data/Equirect.h"

#include "data/EquirectResampler.h"
#include "platform/Parallel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using equirect::Resampler;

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
                          bmp.pixels.data(), bmp.stride);
    });
    return faces;
}

Bitmap EquirectFace(const EquirectSource& source, int face, std::uint32_t edge) {
    Bitmap bmp(edge, edge, 24);
    const Resampler resampler(source, edge);
    platform::ParallelFor((edge - 1) / Resampler::kCell + 1, [&](std::size_t job) {
        resampler.Rows<3>(face, static_cast<std::uint32_t>(job) * Resampler::kCell, edge,
                          bmp.pixels.data(), bmp.stride);
    });
    return bmp;
}

void EquirectFaceInto(const EquirectSource& source, int face, std::uint32_t edge,
                      std::uint8_t* rows, std::size_t pitch) {
    const Resampler resampler(source, edge);
    platform::ParallelFor((edge - 1) / Resampler::kCell + 1, [&](std::size_t job) {
        resampler.Rows<4>(face, static_cast<std::uint32_t>(job) * Resampler::kCell, edge, rows,
                          pitch);
    });
}
