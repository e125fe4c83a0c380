// What decoding a photo's pixels costs a fuzz run, which has 1 s and 512 MB (scripts/fuzz.sh), far
// less than the viewer may spend on one photo: the targets decode the photos that stay well
// within that and decide on the others without decoding them.
#pragma once

#include "data/PhotoSphere.h"
#include "data/picture/PictureDecoder.h"

#include <cstdint>
#include <span>
#include <webp/decode.h>

// A picture decoded whole (by Qt's readers: TIFF, an interlaced PNG, an animated WebP, or any
// picture its faces need whole) is held at up to 8 bytes a pixel and copied twice on its way to
// the faces.
inline constexpr std::uint64_t kLargestWholeDecodeArea = std::uint64_t{1} << 20;

// A picture its own decoder reduces while decoding it (its header offers it less than 1/1: a
// JPEG by at most 1/8 a side, a PNG that is not interlaced or a still WebP by up to 1/32) keeps
// few pixels for faces of 64 or 256 texels, but still passes every pixel its data holds through
// the decoder (a JPEG decoder every 8 x 8 block it declares, filling in the missing ones), and
// libjpeg-turbo holds a progressive JPEG's coefficients whole, libwebp a lossless WebP's pixels
// (some 3 and 4 bytes a pixel). Up to a 4096 x 2048 sphere, eight times the area above, the
// slowest such input measured under the sanitizers (a grey PNG whose 11 KB inflate to every row)
// takes 0.15 s with faces of 64 and 0.35 s with faces of 256, and the largest (a progressive JPEG
// of 661 bytes) peaks at about 100 MB.
inline constexpr std::uint64_t kLargestReducedDecodeArea = std::uint64_t{4096} * 2048;

// Whether a target decodes the sphere's pixels for faces of `edge`.
inline bool CheapToDecode(std::span<const std::uint8_t> bytes, const PictureHeader& header,
                          const PhotoSphere& s, std::uint32_t edge) {
    const DecodeScale scale = PhotoDecodeScale(s, edge, header.scales);
    WebPBitstreamFeatures webp;
    const bool animated = header.format == PictureFormat::Webp &&
                          WebPGetFeatures(bytes.data(), bytes.size(), &webp) == VP8_STATUS_OK &&
                          webp.has_animation != 0;
    const bool reduced = scale.num < scale.denom && !animated;
    return std::uint64_t{s.width} * s.height <=
           (reduced ? kLargestReducedDecodeArea : kLargestWholeDecodeArea);
}
