// An equirectangular photograph (2:1, longitude across, latitude down) resampled into six cube
// faces the way the viewer shows them: the photo's centre at heading 0 and tilt 0, its top at the
// top of the window, its right on the right.
#pragma once

#include "data/Bitmap.h"

#include <array>
#include <cstdint>

// width / pi, the edge at which a face holds about as many texels across as the photo has pixels
// over the same angle at the equator, rounded to a multiple of 16 (whole JPEG blocks) and kept
// within 16 .. maxEdge.
std::uint32_t DefaultFaceEdge(std::uint32_t photoWidth, std::uint32_t maxEdge);

// The six faces of edge `edge`, indexed by cube face (+X, -X, +Y, -Y, +Z, -Z). Each texel
// averages bilinear samples of the photo over the texel's footprint (more samples where the
// photo is stretched, towards its top and bottom), rows spread over every core.
std::array<Bitmap, 6> EquirectToCube(const Bitmap& photo, std::uint32_t edge);
