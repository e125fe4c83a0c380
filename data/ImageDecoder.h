// Encoded pictures to face bitmaps: TurboJPEG for JPEG, Qt's image reader for every other format
// it knows. Nothing here reports fatally; callers decide what a failure means.
#pragma once

#include "data/Bitmap.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// What a picture's header says, read without decoding a pixel.
struct PictureInfo {
    std::string format;      // "jpeg", "png", "gif", ...
    std::uint32_t width = 0; // 0 with height 0: the format does not tell before decoding
    std::uint32_t height = 0;
    int components = 0; // 1 grey or palette, 3 colour, 4 colour with alpha or CMYK; 0 not told
};

struct ProbeResult {
    PictureInfo info;
    std::string error; // empty when the header was read
    bool ok() const { return error.empty(); }
};

ProbeResult ProbePicture(std::span<const std::uint8_t> picture);

struct DecodeResult {
    std::unique_ptr<Bitmap> bitmap; // 24 bits per pixel, blue, green, red, rows top first
    std::string error;              // empty on success; English, no trailing full stop
    bool ok() const { return bitmap != nullptr; }
};

// Any picture the readers take becomes blue, green, red: grey and palette pictures are expanded,
// CMYK is converted, alpha is dropped (the colour channels stay as stored). A picture whose
// header announces an edge above maxEdge, or no pixels at all, is refused before any pixel is
// decoded. Safe to call from several threads at once.
DecodeResult DecodePicture(std::span<const std::uint8_t> picture, std::uint32_t maxEdge);

// Decodes every picture, spread over the machine's cores; results in the order given. Returns
// when all are done.
std::vector<DecodeResult> DecodePictures(std::span<const std::span<const std::uint8_t>> pictures,
                                         std::uint32_t maxEdge);
