// Pictures damaged as files get damaged on their way: cut short by a copy that stopped, a bit
// flipped in a chunk; made from a bitmap the test encodes, beside the same pictures intact, with
// what the decoders say of each. Suites that link this header link TurboJPEG, exiv2 and Qt Gui.
#pragma once

#include "data/Bitmap.h"
#include "data/ImageEncoder.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/PhotoFixtures.h"

#include <turbojpeg.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace damaged {

using Bytes = std::vector<std::uint8_t>;

// A progressive JPEG (4:2:0), each scan refining the whole picture: cut short, it comes out
// blurred rather than grey. A handle of its own: TurboJPEG keeps a progressive scan script in a
// handle for the pictures it compresses next.
inline Bytes ProgressiveJpeg(const Bitmap& bmp) {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(tj, bmp.pixels.data(), static_cast<int>(bmp.width),
                                   static_cast<int>(bmp.stride), static_cast<int>(bmp.height),
                                   TJPF_BGR, &out, &size, TJSAMP_420, 90, TJFLAG_PROGRESSIVE);
    Bytes bytes;
    if (status == 0) {
        bytes.assign(out, out + size);
    }
    tjFree(out);
    tjDestroy(tj);
    if (bytes.empty()) {
        throw std::runtime_error("TurboJPEG cannot write a progressive JPEG");
    }
    return bytes;
}

// The first half of the bytes.
inline Bytes CutInHalf(const Bytes& bytes) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
}

// The PNG with a text chunk after its header whose checksum does not match (a bit flipped in it).
inline Bytes WithBadTextChunk(const Bytes& png) {
    constexpr std::size_t kAfterHeader = 8 + 4 + 4 + 13 + 4; // signature, IHDR
    const std::string text("Comment\0flipped", 15);
    Bytes out;
    out.reserve(png.size() + 12 + text.size());
    out.assign(png.begin(), png.begin() + kAfterHeader);
    hostile::PutChunk(out, "tEXt", Bytes(text.begin(), text.end()));
    out.back() ^= 1;
    out.insert(out.end(), png.begin() + kAfterHeader, png.end());
    return out;
}

// The PNG without its end chunk: every pixel there, the file cut short after them.
inline Bytes WithoutEnd(const Bytes& png) {
    return Bytes(png.begin(), png.end() - 12);
}

// A kind of picture, damaged or intact, and what its decoder says of it.
struct PictureKind {
    const char* name;
    const char* extension; // ".jpg", ".png", ".webp", ".tif"
    Bytes (*encode)(const Bitmap&);
    const char* damage; // DecodeResult::damage; empty for an intact picture
    // A photo of this kind gets to its decoder: its metadata can still be read (exiv2 refuses a
    // PNG without its end).
    bool photo;
};

inline constexpr const char* kJpegCutShort = "damaged (Premature end of JPEG file)";

inline const std::vector<PictureKind> kDamagedKinds = {
    {"baseline JPEG cut in half", ".jpg",
     [](const Bitmap& b) { return CutInHalf(EncodeJpeg(b, 90)); }, kJpegCutShort, true},
    {"progressive JPEG cut in half", ".jpg",
     [](const Bitmap& b) { return CutInHalf(ProgressiveJpeg(b)); }, kJpegCutShort, true},
    {"PNG with a flipped bit in a text chunk", ".png",
     [](const Bitmap& b) { return WithBadTextChunk(EncodePng(b)); }, "damaged (tEXt: CRC error)",
     true},
    {"PNG cut short after its pixels", ".png",
     [](const Bitmap& b) { return WithoutEnd(EncodePng(b)); },
     "damaged (after its pixels: the picture is cut short)", false},
};

// The same pictures intact, and those of the other photo formats: no damage to tell.
inline const std::vector<PictureKind> kIntactKinds = {
    {"baseline JPEG", ".jpg", [](const Bitmap& b) { return EncodeJpeg(b, 90); }, "", true},
    {"progressive JPEG", ".jpg", ProgressiveJpeg, "", true},
    {"PNG", ".png", EncodePng, "", true},
    {"WebP", ".webp", [](const Bitmap& b) { return testsupport::SavedAs(b, "webp"); }, "", true},
    {"TIFF", ".tif", [](const Bitmap& b) { return testsupport::SavedAs(b, "tiff"); }, "", true},
};

} // namespace damaged
