// Encoded pictures to bitmaps: TurboJPEG for JPEG, libpng for PNG, libwebp for WebP, libtiff for
// TIFF, Qt's image reader for every other format it knows. A decoder knows headers, its own limits
// of memory and the reductions it makes; the rules a face or a photo keeps are their callers',
// applied to the sizes ProbePicture tells before anything is decoded. Nothing here reports
// fatally; callers decide what a failure means.
#pragma once

#include "data/Picture.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Reads a picture's header: its format, size and components, or why they cannot be told (a
// header without a size is an error too). Allocates nothing the size of the picture.
ProbeResult ProbePicture(std::span<const std::uint8_t> picture);

// The reductions the JPEG decoder makes while decoding (1/1 included; no enlargements).
std::vector<DecodeScale> JpegScales();

// A PNG, a WebP or a TIFF is reduced while decoding by whole factors up to this one.
inline constexpr int kLargestReductionFactor = 32;

// The reductions DecodePicture makes of this picture while decoding it: JpegScales() for a JPEG,
// 1/1 to 1/kLargestReductionFactor for a PNG that is not interlaced, for a WebP and for a TIFF of
// whole-number samples, 1/1 alone for the rest (a TIFF of floating-point samples among them).
std::vector<DecodeScale> DecodeScales(std::span<const std::uint8_t> picture);

// A picture that no decoder here reduces while decoding it (DecodeScales offers it 1/1 alone) is
// decoded whole by Qt's readers, which hold it at up to 8 bytes a pixel before it is converted and
// copied: it may have at most this many pixels (8192 x 8192).
inline constexpr std::uint64_t kLargestWholeDecodePixels = std::uint64_t{8192} * 8192;

// A progressive JPEG keeps every coefficient of the picture while it is decoded, at any
// reduction (2 to 6 bytes a pixel): it may have at most this many pixels (16384 x 8192).
inline constexpr std::uint64_t kLargestProgressiveJpegPixels = std::uint64_t{16384} * 8192;

// None when a picture of w x h in this picture's format may be decoded; else why not, with its
// size and the limit: kLargestWholeDecodePixels, or kLargestProgressiveJpegPixels (TooLarge).
// Any size is fine for a picture reduced while decoding, but a Huffman-coded JPEG must hold at
// least a bit for each 8 x 8 block of its brightness: one that declares a picture its bytes
// cannot hold is refused (Damaged) rather than decoded into grey. `fileBytes` counts the whole
// file, of which `picture` may be a JPEG's head alone (WalkJpegHead).
PictureRefusal DecodeLimitError(std::span<const std::uint8_t> picture, std::uint64_t w,
                                std::uint64_t h, std::uint64_t fileBytes);

// Any picture the readers take becomes blue, green, red: grey and palette pictures are expanded,
// CMYK is converted, alpha is dropped (the colour channels stay as stored). A picture whose
// header announces an edge above maxEdge, or no pixels at all, is refused before any pixel is
// decoded (DecodeEdgeError); one whose header tells no size is decoded within maxEdge x maxEdge
// pixels' memory and its size left to the caller to judge. Safe to call from several threads at
// once. A JPEG, a PNG that is not interlaced, a
// still WebP or a TIFF of whole-number samples is decoded by its own library, reduced by `scale`,
// one of DecodeScales() (maxEdge bounds the stored edges; a PNG or a TIFF is reduced by the mean
// of each box, a WebP by its decoder's rescaler, none held whole but a lossless WebP, which
// libwebp holds whole at 4 bytes a pixel; a TIFF one of whose strips or
// tiles would take more than 256 MiB at once is refused); other formats are decoded whole by Qt,
// within kLargestWholeDecodePixels. Pixels come as stored: orientation tags play no part. A
// JPEG whose data is cut short or corrupt, or a PNG with a bad chunk or cut short after its
// pixels, is decoded as far as its decoder goes, and says so (DecodeResult::damage).
DecodeResult DecodePicture(std::span<const std::uint8_t> picture, std::uint32_t maxEdge,
                           DecodeScale scale = {});

struct DecodeIntoResult {
    std::uint32_t width = 0; // the picture's size, also when it was not written
    std::uint32_t height = 0;
    std::string error; // as DecodePicture reports it; empty when the picture was read
    bool written = false;
    std::string damage = {}; // as DecodePicture reports it, for a picture written
};

// As DecodePicture, but straight into the caller's memory: a picture of exactly edge x edge
// becomes `edge` rows of 32-bit pixels (blue, green, red, then 255), `pitch` bytes apart. A
// picture of another size is reported by its size and not written; JPEGs of another size are
// not even decoded. Spares the 24-bit copy a face would otherwise pass through on its way into a
// texture. Safe to call from several threads at once.
DecodeIntoResult DecodePictureInto(std::span<const std::uint8_t> picture, std::uint32_t maxEdge,
                                   std::uint32_t edge, std::uint8_t* rows, std::size_t pitch);

// Decodes every picture, spread over the machine's cores; results in the order given. Returns
// when all are done.
std::vector<DecodeResult> DecodePictures(std::span<const std::span<const std::uint8_t>> pictures,
                                         std::uint32_t maxEdge);
