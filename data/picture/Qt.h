// Qt's image reader, for what has no decoder of its own here: GIF, BMP and ICO pictures, the
// pictures the other decoders leave to it whole (an interlaced PNG, an animated WebP, a TIFF of
// floating-point samples), and a WebP's header. It is handed the one reader of the format the
// signature told, never left to guess: a format no reader here takes is refused as such. For
// PictureDecoder.cpp and the decoders that lean on it.
#pragma once

#include "data/picture/Picture.h"

#include <cstdint>
#include <span>
#include <string>

// A picture decoded whole by Qt's readers, which hold it at up to 8 bytes a pixel before it is
// converted and copied, may have at most this many pixels (8192 x 8192).
inline constexpr std::uint64_t kLargestWholeDecodePixels = std::uint64_t{8192} * 8192;

// The header as Qt's reader of `format` reads it: its size and components, or why they cannot be
// told (a header without a size is an error too; a format no reader here takes is an
// UnknownFormat fault). Its scales are 1/1 alone.
ProbeResult ProbeWithQt(std::span<const std::uint8_t> picture, PictureFormat format);

// The picture decoded whole by Qt's reader of `format`, within kLargestWholeDecodePixels and, for
// a reader that tells no size up front, within maxEdge x maxEdge pixels' memory; an announced
// edge above maxEdge is refused before a pixel is decoded (DecodeEdgeError).
DecodeResult DecodeWithQt(std::span<const std::uint8_t> picture, PictureFormat format,
                          std::uint32_t maxEdge);

// Why a picture of w x h in this format is too large to be decoded whole.
std::string WholeDecodeRefusal(PictureFormat format, std::uint64_t w, std::uint64_t h);
