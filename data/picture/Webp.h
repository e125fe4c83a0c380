// WebP pictures: the header as Qt's reader tells it, and a still picture decoded by libwebp
// straight to its size reduced (its own rescaler, which averages the pixels each one covers). An
// animation is left to Qt's reader. For PictureDecoder.cpp, whose table leads here.
#pragma once

#include "data/picture/Picture.h"

#include <cstdint>
#include <optional>
#include <span>

// The size and components Qt's reader tells, and WholeFactorScales() (an animation among them:
// only its decode tells it apart).
ProbeResult ProbeWebp(std::span<const std::uint8_t> picture);

// A still picture reduced by `scale` (1/factor): a lossy one is never held whole (a lossless one
// is, by libwebp, at 4 bytes a pixel). nullopt for an animation and for any other scale.
std::optional<DecodeResult> DecodeWebp(std::span<const std::uint8_t> picture,
                                       const PictureHeader& header, std::uint32_t maxEdge,
                                       DecodeScale scale);
