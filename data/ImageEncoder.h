// Bitmaps to JPEG and PNG, for the sample generator, the tools, the window and the tests.
#pragma once

#include "data/Bitmap.h"
#include "data/PhotoMetadata.h"
#include "data/picture/Picture.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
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

// The picture formats a file may be written in, told by its name's extension.
enum class ImageFormat { Png, Jpeg };

// .png is PNG, .jpg and .jpeg are JPEG, in any case; nullopt for any other name.
std::optional<ImageFormat> ImageFormatOf(const std::filesystem::path& file);

// "PNG" or "JPEG".
const char* ImageFormatName(ImageFormat format);

// The picture format a file written in this format is.
PictureFormat WrittenPictureFormat(ImageFormat format);

// The one line a tool prints for an output it cannot write in any format:
// "the output must be .png, .jpg or .jpeg, not 'out.bmp'".
std::string UnsupportedImageText(const std::filesystem::path& file);

// Why WriteImage wrote nothing.
struct ImageWriteFailure {
    std::string message;   // one line, in English, as the command-line tools print it
    std::error_code error; // the system's, when the file could not be written; empty when the
                           // frame could not be encoded or the name tells no format
};

// Writes the bitmap in the format its name tells through a temporary file renamed over `file`:
// never a partial file. A picture of a sphere carries `sphere`'s metadata (WithSphereMetadata).
// nullopt once the file is written.
std::optional<ImageWriteFailure> WriteImage(const Bitmap& frame, const std::filesystem::path& file,
                                            int quality, const SphereMetadata* sphere = nullptr);

// A picture already encoded in the format the name tells (a JPEG kept as it was compressed)
// written as WriteImage writes the ones it encodes, with `sphere`'s metadata.
std::optional<ImageWriteFailure> WriteEncodedImage(std::span<const std::uint8_t> picture,
                                                   const std::filesystem::path& file,
                                                   const SphereMetadata* sphere = nullptr);
