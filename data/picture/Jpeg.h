// JPEG pictures read by TurboJPEG straight from the caller's bytes: the header (with the frame's
// kind from its markers), and the pixels at any of the decoder's reductions (fewer coefficients a
// block), into a bitmap or straight into the caller's rows. For PictureDecoder.cpp, whose table
// leads here.
#pragma once

#include "data/picture/Picture.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// A progressive JPEG keeps every coefficient of the picture while it is decoded, at any
// reduction (2 to 6 bytes a pixel): it may have at most this many pixels (16384 x 8192).
inline constexpr std::uint64_t kLargestProgressiveJpegPixels = std::uint64_t{16384} * 8192;

// The reductions the JPEG decoder makes while decoding (1/1 included; no enlargements).
std::vector<DecodeScale> JpegScales();

// The header: size, components (grey 1, CMYK 4, else 3), JpegScales(), whether it is progressive
// and, for a Huffman-coded one, the bit a block its data must hold at least.
ProbeResult ProbeJpeg(std::span<const std::uint8_t> picture);

// None when the decoder may decode this JPEG, of a file of `fileBytes` in all: a progressive one
// has at most kLargestProgressiveJpegPixels (TooLarge), and a Huffman-coded one must hold at least
// a bit for each 8 x 8 block of its brightness, so that one declaring a picture its bytes cannot
// hold is refused (Damaged) rather than decoded into grey.
PictureRefusal JpegLimitError(const PictureHeader& header, std::uint64_t fileBytes);

// The picture of `header` reduced by `scale`, one of its scales, once its edges keep within
// maxEdge (DecodeEdgeError) and JpegLimitError finds nothing.
std::optional<DecodeResult> DecodeJpeg(std::span<const std::uint8_t> picture,
                                       const PictureHeader& header, std::uint32_t maxEdge,
                                       DecodeScale scale);

// The picture of `header` at full size as `edge` rows of 32-bit pixels `pitch` bytes apart, when
// it is exactly edge x edge (its size reported otherwise, and nothing decoded).
DecodeIntoResult DecodeJpegInto(std::span<const std::uint8_t> picture, const PictureHeader& header,
                                std::uint32_t maxEdge, std::uint32_t edge, std::uint8_t* rows,
                                std::size_t pitch);
