// PNG pictures: the header read from the first chunk by hand, and the pixels read by libpng row
// by row, reduced by the means of their boxes as they come, never held whole. An interlaced PNG,
// whose rows come whole from its last pass only, is left to Qt's reader. For PictureDecoder.cpp,
// whose table leads here.
#pragma once

#include "data/picture/Picture.h"

#include <cstdint>
#include <optional>
#include <span>

// The size and components from the first chunk (IHDR), which the format puts right after the
// signature, and the reductions: WholeFactorScales(), or 1/1 alone for an interlaced PNG.
ProbeResult ProbePng(std::span<const std::uint8_t> picture);

// The picture of `header` reduced by `scale` (1/factor), a pixel of the result the mean of a
// factor x factor box of the picture's; nullopt for an interlaced PNG and for any other scale.
std::optional<DecodeResult> DecodePng(std::span<const std::uint8_t> picture,
                                      const PictureHeader& header, std::uint32_t maxEdge,
                                      DecodeScale scale);
