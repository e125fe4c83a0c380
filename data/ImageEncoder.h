// Face bitmaps to JPEG, for the sample generator, the tools and the tests.
#pragma once

#include "data/Bitmap.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A baseline JFIF JPEG with 4:2:0 chrominance, from a 24- or 32-bit bitmap (blue, green, red).
// quality 1..100. Throws std::invalid_argument for another pixel format and std::runtime_error
// when the encoder fails.
std::vector<std::uint8_t> EncodeJpeg(const Bitmap& bitmap, int quality);

// A PNG (8-bit RGB, no interlacing) from a 24- or 32-bit bitmap (blue, green, red). Made for
// speed: each row predicted from the one above, the lowest compression level, the rows deflated
// in bands on every core (one stream, as a single-threaded encoder would also have written it
// with flushes between the bands). Throws std::invalid_argument for another pixel format or an
// empty bitmap, std::runtime_error when compression fails.
std::vector<std::uint8_t> EncodePng(const Bitmap& bitmap);

// Writes the bitmap as PNG through a temporary file renamed over `file`: never a partial file.
// Returns an empty string, or a one-line message.
std::string WritePng(const Bitmap& frame, const std::filesystem::path& file);
