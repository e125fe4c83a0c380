// TIFF pictures read by libtiff straight from the caller's bytes: the header alone, or the pixels
// a band of rows at a time, reduced as they come. Only the first directory counts; libtiff never
// prints, maps or writes. A TIFF of floating-point samples, which libtiff's RGBA reader does not
// convert, is left to Qt's reader, which decodes it whole. For PictureDecoder.cpp, whose table
// leads here.
#pragma once

#include "data/picture/Picture.h"

#include <cstdint>
#include <optional>
#include <span>

// The most a TIFF decode asks for at once: libtiff's own buffers (a strip or a tile, as stored
// or decoded) and the band of rows those strips or tiles make: 256 MiB.
inline constexpr std::uint64_t kLargestTiffBlockBytes = std::uint64_t{256} << 20;

// The first directory's size and components, or why they cannot be told (a directory without a
// size is an error too), and the reductions: WholeFactorScales(), or 1/1 alone for samples of
// floating point. Reads the directory, not a pixel.
ProbeResult ProbeTiff(std::span<const std::uint8_t> picture);

// The first directory's picture decoded a band of rows at a time and reduced by `scale`
// (1/factor) on either side as the bands come: a pixel of the result is the rounded mean of a
// factor x factor box of the picture's (fewer at the right and bottom edges), 24 bits, blue,
// green, red, rows top first, as stored (the orientation tag plays no part), alpha dropped with
// the colour kept as stored. A picture with an edge above maxEdge (DecodeEdgeError), or whose one
// strip or tile would take more than kLargestTiffBlockBytes, is refused before a pixel is
// decoded, as is one libtiff's RGBA reader cannot convert. nullopt for floating-point samples and
// for any other scale.
std::optional<DecodeResult> DecodeTiff(std::span<const std::uint8_t> picture,
                                       const PictureHeader& header, std::uint32_t maxEdge,
                                       DecodeScale scale);
