// Inside data/: a photo's sphere written as an equirectangular picture straight from the photo's
// pixels, with no cube faces between them.
#pragma once

#include "data/Bitmap.h"
#include "data/EquirectExport.h"
#include "data/EquirectSource.h"
#include "data/PhotoSphere.h"

#include <cstddef>
#include <span>

// `area` of the full panorama (longitude across, heading 0 at its centre column, the sky at the
// top, as the viewer shows the photo) from the photo `source`, 24 bits per pixel, rows spread over
// every core. Each pixel's centre is a direction, turned by the photo's levelling to the place of
// the photo it shows (equirect::Placement, where the photo's faces find it too), and the pixel's
// footprint, its step across and down, is turned with it: there the Catmull-Rom filter is widened
// along each of the photo's axes to the photo pixels the footprint spans (at least one), so that
// a picture larger than the photo keeps the detail the photo holds and a smaller one is not
// aliased. A filter that would reach more than kMostPhotoTaps pixels each way (towards the
// photo's poles, where its pixels crowd) takes that many, spread evenly over its reach. Black
// where the photo shows nothing, as on its faces.
Bitmap PhotoEquirect(const EquirectSource& source, const EquirectArea& area);

// The reduction of `offered` a photo is decoded at for `area` (SphereEquirectArea of `sphere`):
// the smallest that keeps twice the picture's detail (PhotoWidthScale). The decoders' own
// reductions (a JPEG's in its blocks, the box means of the others) alias and soften what a
// widened Catmull-Rom filter keeps: it makes the last halving at least.
DecodeScale PhotoEquirectScale(const PhotoSphere& sphere, const EquirectArea& area,
                               std::span<const DecodeScale> offered);

// The most photo pixels a pixel's filter takes across and down.
inline constexpr std::size_t kMostPhotoTaps = 64;
