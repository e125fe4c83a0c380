// An equirectangular photograph (longitude across, latitude down) resampled into six cube faces
// the way the viewer shows them: the photo's centre at heading 0 and tilt 0, its top at the top
// of the window, its right on the right. The photo may cover only part of the sphere (a crop
// placed inside the full panorama; the rest of the sphere is black, nothing is stretched), may
// be stored turned or mirrored (EXIF orientation) and may have been taken with the camera
// tilted (its horizon is levelled).
#pragma once

#include "data/Bitmap.h"
#include "data/EquirectSource.h"

#include <array>
#include <cstddef>
#include <cstdint>

// width / pi, the edge at which a face holds about as many texels across as the photo has pixels
// over the same angle at the equator, rounded to a multiple of 16 (whole JPEG blocks) and kept
// within 16 .. maxEdge.
std::uint32_t DefaultFaceEdge(std::uint32_t photoWidth, std::uint32_t maxEdge);

// The whole photo as the whole sphere, upright and level.
EquirectSource WholeSphere(const Bitmap& photo);

// The six faces of edge `edge`, indexed by cube face (+X, -X, +Y, -Y, +Z, -Z), rows spread over
// every core. Each texel averages bilinear samples of the photo spread over the texel's extent
// in longitude and latitude, one sample per pixel it spans (rounded; at most 16 each way): more
// towards the poles, where the photo is stretched. Samples off the picture are black.
std::array<Bitmap, 6> EquirectToCube(const EquirectSource& source, std::uint32_t edge);

// Cube face `face` alone, as EquirectToCube makes it.
Bitmap EquirectFace(const EquirectSource& source, int face, std::uint32_t edge);

// Cube face `face` as `edge` rows of 32-bit texels (blue, green, red, 255), `pitch` bytes apart,
// straight into the caller's memory (a texture's), rows spread over every core.
void EquirectFaceInto(const EquirectSource& source, int face, std::uint32_t edge,
                      std::uint8_t* rows, std::size_t pitch);
