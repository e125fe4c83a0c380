// Encoded pictures to bitmaps, through one table from a picture's format to its decoder:
// TurboJPEG for JPEG (Jpeg.h), libpng for PNG (Png.h), libwebp for WebP (Webp.h), libtiff for
// TIFF (Tiff.h), and Qt's image reader (Qt.h) for GIF, BMP and ICO and for what those decoders
// leave to it whole. A picture's signature is read once, by ProbePicture, whose header every
// decode and every limit then takes. A decoder knows headers, its own limits of memory and the
// reductions it makes; the rules a face or a photo keeps are their callers', applied to the sizes
// ProbePicture tells before anything is decoded. Nothing here reports fatally; callers decide
// what a failure means.
#pragma once

#include "data/picture/Picture.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Reads a picture's header: its format (told by its signature), size, components, the
// reductions its decoder makes and what else its limits need, or why they cannot be told (a
// header without a size is an error too). Allocates nothing the size of the picture.
ProbeResult ProbePicture(std::span<const std::uint8_t> picture);

// None when a picture of this header may be decoded, in a file of `fileBytes` in all (of which
// the picture probed may be a JPEG's head alone, WalkJpegHead); else why not, with its size and
// the limit. A picture decoded whole (its header offers 1/1 alone) may have at most
// kLargestWholeDecodePixels (Qt.h); a progressive JPEG at most kLargestProgressiveJpegPixels, and
// a Huffman-coded one whose bytes cannot hold the picture it declares is refused (Damaged) rather
// than decoded into grey (JpegLimitError, Jpeg.h). Any size is fine for a picture reduced while
// decoding.
PictureRefusal DecodeLimitError(const PictureHeader& header, std::uint64_t fileBytes);

// The picture `header` tells of (ProbePicture's of these very bytes) becomes blue, green, red:
// grey and palette pictures are expanded, CMYK is converted, alpha is dropped (the colour
// channels stay as stored). A picture whose header announces an edge above maxEdge is refused
// before any pixel is decoded (DecodeEdgeError). Safe to call from several threads at once. A
// JPEG, a PNG that is not interlaced, a still WebP or a TIFF of whole-number samples is decoded by
// its own decoder, reduced by `scale`, one of header.scales (a PNG or a TIFF by the mean of each
// box, a WebP by its decoder's rescaler, none held whole but a lossless WebP, which libwebp holds
// whole at 4 bytes a pixel; a TIFF one of whose strips or tiles would take more than 256 MiB at
// once is refused); anything else is decoded whole by Qt's reader, within
// kLargestWholeDecodePixels (a reader that tells no size up front within maxEdge x maxEdge
// pixels' memory, its size left to the caller to judge). Pixels come as stored: orientation tags
// play no part. A JPEG whose data is cut short or corrupt, or a PNG with a bad chunk or cut short
// after its pixels, is decoded as far as its decoder goes, and says so (DecodeResult::damage).
DecodeResult DecodePicture(std::span<const std::uint8_t> picture, const PictureHeader& header,
                           std::uint32_t maxEdge, DecodeScale scale = {});

// As DecodePicture, but straight into the caller's memory: a picture of exactly edge x edge
// becomes `edge` rows of 32-bit pixels (blue, green, red, then 255), `pitch` bytes apart. A
// picture of another size is reported by its size and not written; JPEGs of another size are
// not even decoded. Spares the 24-bit copy a face would otherwise pass through on its way into a
// texture. Safe to call from several threads at once.
DecodeIntoResult DecodePictureInto(std::span<const std::uint8_t> picture,
                                   const PictureHeader& header, std::uint32_t maxEdge,
                                   std::uint32_t edge, std::uint8_t* rows, std::size_t pitch);

// Decodes every picture, each of its header (in the same order), spread over the machine's cores;
// results in the order given. Returns when all are done.
std::vector<DecodeResult> DecodePictures(std::span<const std::span<const std::uint8_t>> pictures,
                                         std::span<const PictureHeader> headers,
                                         std::uint32_t maxEdge);
