// 360-degree photographs made in the test: pictures whose colour is a known function of the
// direction they show, stored in any of the photo formats, with panorama metadata and an EXIF
// orientation written the way photo tools write them (through exiv2). Suites that link this
// header link exiv2 and Qt Gui.
#pragma once

#include "data/Bitmap.h"

#include <QBuffer>
#include <QImage>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using PhotoBytes = std::vector<std::uint8_t>;

// Blue, green, red of a direction given as longitude (radians, + to the right of the photo's
// centre, -pi..pi) and latitude (radians, + above the horizon).
struct Colour {
    double b, g, r;
};
using Scene = std::function<Colour(double longitude, double latitude)>;

// A smooth scene that tells every direction apart: colour follows the three components of the
// direction, so an error in longitude, latitude, mirror or turn shows as a colour error.
inline Colour DirectionColours(double longitude, double latitude) {
    const double x = std::cos(latitude) * std::sin(longitude); // right
    const double y = std::cos(latitude) * std::cos(longitude); // ahead at the centre
    const double z = std::sin(latitude);                       // up
    return {127.5 + 110 * x, 127.5 + 110 * y, 127.5 + 110 * z};
}

// The part of an equirectangular sphere fullWidth x fullHeight that starts at (left, top) and
// has width x height pixels, upright: every pixel the scene's colour at its centre.
inline Bitmap EquirectPicture(const Scene& scene, std::uint32_t width, std::uint32_t height,
                              double fullWidth, double fullHeight, double left = 0,
                              double top = 0) {
    Bitmap bmp(width, height, 24);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const double u = (left + x + 0.5) / fullWidth, v = (top + y + 0.5) / fullHeight;
            const Colour c = scene((u - 0.5) * 2 * std::numbers::pi, (0.5 - v) * std::numbers::pi);
            std::uint8_t* p = bmp.Row(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(std::lround(c.b));
            p[1] = static_cast<std::uint8_t>(std::lround(c.g));
            p[2] = static_cast<std::uint8_t>(std::lround(c.r));
        }
    }
    return bmp;
}

// The scene as a camera photographs it pitched up by `pitchDegrees` after being rolled by
// `rollDegrees` about its line of sight, the horizon then turning anticlockwise in the picture
// (GPano's PosePitchDegrees and PoseRollDegrees): the picture's centre looks `pitch` above the
// horizon, and what lies on the picture's horizon to the right at `roll` above it lies on the
// world's horizon. Its longitude and latitude are the photo's own.
inline Scene PosedScene(Scene scene, double pitchDegrees, double rollDegrees) {
    return [=](double longitude, double latitude) {
        const double p = pitchDegrees * std::numbers::pi / 180;
        const double r = rollDegrees * std::numbers::pi / 180;
        // Right, ahead and up, the roll undone, then the pitch.
        const double x = std::cos(latitude) * std::sin(longitude);
        const double y = std::cos(latitude) * std::cos(longitude), z = std::sin(latitude);
        const double right = std::cos(r) * x + std::sin(r) * z,
                     up = -std::sin(r) * x + std::cos(r) * z;
        const double ahead = std::cos(p) * y - std::sin(p) * up;
        const double above = std::sin(p) * y + std::cos(p) * up;
        return scene(std::atan2(right, ahead), std::atan2(above, std::hypot(right, ahead)));
    };
}

// The stored pixels that EXIF orientation `orientation` turns into `upright` when shown: the
// picture a camera held sideways writes.
inline Bitmap StoredForOrientation(const Bitmap& upright, int orientation) {
    const bool quarter = orientation >= 5;
    const std::uint32_t w = quarter ? upright.height : upright.width;
    const std::uint32_t h = quarter ? upright.width : upright.height;
    Bitmap stored(w, h, 24);
    for (std::uint32_t sy = 0; sy < h; ++sy) {
        for (std::uint32_t sx = 0; sx < w; ++sx) {
            // Where stored pixel (sx, sy) is shown (the EXIF table of the eight orientations).
            std::uint32_t x = sx, y = sy;
            switch (orientation) {
            case 2:
                x = w - 1 - sx;
                break;
            case 3:
                x = w - 1 - sx;
                y = h - 1 - sy;
                break;
            case 4:
                y = h - 1 - sy;
                break;
            case 5:
                x = sy;
                y = sx;
                break;
            case 6:
                x = h - 1 - sy;
                y = sx;
                break;
            case 7:
                x = h - 1 - sy;
                y = w - 1 - sx;
                break;
            case 8:
                x = sy;
                y = w - 1 - sx;
                break;
            default:
                break;
            }
            const std::uint8_t* from = upright.Row(y) + 3 * x;
            std::uint8_t* to = stored.Row(sy) + 3 * sx;
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
    return stored;
}

// The bitmap as Qt's writer for `format` ("png", "tiff", "webp", "jpeg") stores it; lossless
// where the format allows.
inline PhotoBytes SavedAs(const Bitmap& bmp, const char* format) {
    const QImage image(bmp.pixels.data(), static_cast<int>(bmp.width), static_cast<int>(bmp.height),
                       static_cast<qsizetype>(bmp.stride), QImage::Format_BGR888);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, 100)) {
        throw std::runtime_error(std::string("Qt cannot write ") + format);
    }
    return PhotoBytes(data.begin(), data.end());
}

// Metadata to write into a picture: GPano fields by name (without prefix) and value as text,
// or a whole XMP packet taken verbatim (broken on purpose, for instance), and an EXIF
// orientation (0: none).
struct PhotoMetadataFixture {
    std::vector<std::pair<std::string, std::string>> gpano;
    std::string packet;
    int orientation = 0;
};

// The bytes of a picture opened in memory, once its metadata is written.
inline PhotoBytes Written(Exiv2::Image& image) {
    image.writeMetadata();
    Exiv2::BasicIo& io = image.io();
    io.open();
    const Exiv2::DataBuf all = io.read(static_cast<long>(io.size()));
    io.close();
    return PhotoBytes(all.pData_, all.pData_ + all.size_);
}

// The picture with the metadata written into it by exiv2.
inline PhotoBytes WithMetadata(const PhotoBytes& picture, const PhotoMetadataFixture& m) {
    Exiv2::XmpParser::initialize();
    const std::unique_ptr<Exiv2::Image> image(
        Exiv2::ImageFactory::open(picture.data(), static_cast<long>(picture.size())).release());
    image->readMetadata();
    for (const auto& [name, value] : m.gpano) {
        image->xmpData()["Xmp.GPano." + name] = value;
    }
    if (!m.packet.empty()) {
        // Set in place: setXmpPacket parses the packet and refuses a broken one.
        image->xmpPacket() = m.packet;
        image->writeXmpFromPacket(true);
    }
    if (m.orientation != 0) {
        image->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(m.orientation);
    }
    return Written(*image);
}

// The picture with tags set by exiv2, each "Exif..." or "Xmp..." key to its value as exiv2
// reads it from text (a camera's make, a date, a place).
inline PhotoBytes WithTags(const PhotoBytes& picture,
                           const std::vector<std::pair<std::string, std::string>>& tags) {
    const std::unique_ptr<Exiv2::Image> image(
        Exiv2::ImageFactory::open(picture.data(), static_cast<long>(picture.size())).release());
    image->readMetadata();
    for (const auto& [key, value] : tags) {
        if (key.rfind("Xmp.", 0) == 0) {
            image->xmpData()[key] = value;
        } else {
            image->exifData()[key] = value;
        }
    }
    return Written(*image);
}

// Every XMP and EXIF tag of a picture opened by exiv2, by key.
inline std::map<std::string, std::string> MetadataTags(std::unique_ptr<Exiv2::Image> image) {
    image->readMetadata();
    std::map<std::string, std::string> tags;
    for (const Exiv2::Xmpdatum& d : image->xmpData()) {
        tags[d.key()] = d.toString();
    }
    for (const Exiv2::Exifdatum& d : image->exifData()) {
        tags[d.key()] = d.toString();
    }
    return tags;
}

// Every XMP and EXIF tag of a file as exiv2 reads it, by key.
inline std::map<std::string, std::string> MetadataTags(const std::string& file) {
    return MetadataTags(std::unique_ptr<Exiv2::Image>(Exiv2::ImageFactory::open(file).release()));
}

// The same of a picture in memory.
inline std::map<std::string, std::string> MetadataTags(const PhotoBytes& picture) {
    return MetadataTags(std::unique_ptr<Exiv2::Image>(
        Exiv2::ImageFactory::open(picture.data(), static_cast<long>(picture.size())).release()));
}

// The GPano fields of a file as exiv2 reads them, by name without the prefix, values as written.
inline std::map<std::string, std::string> GPanoTags(const std::string& file) {
    std::map<std::string, std::string> gpano;
    for (const auto& [key, value] : MetadataTags(file)) {
        if (key.rfind("Xmp.GPano.", 0) == 0) {
            gpano[key.substr(10)] = value;
        }
    }
    return gpano;
}

// Whether a number is written in plain decimals: an optional minus, whole digits without a
// leading zero, and a fraction, if any, that ends in a digit other than zero ("90", "-12.5",
// "0.0001"; not "360.", "1e-07", "07" or "0.50").
inline bool PlainDecimal(const std::string& text) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = text.starts_with('-') ? 1 : 0;
    const std::size_t whole = i;
    while (i < text.size() && digit(text[i])) {
        ++i;
    }
    if (i == whole || (text[whole] == '0' && i - whole > 1)) {
        return false;
    }
    if (i == text.size()) {
        return true;
    }
    if (text[i] != '.' || i + 1 == text.size() || text.back() == '0') {
        return false;
    }
    for (++i; i < text.size(); ++i) {
        if (!digit(text[i])) {
            return false;
        }
    }
    return true;
}

// The same as exiftool reads them (Debian's libimage-exiftool-perl); nullopt when the machine has
// no exiftool, and the caller skips what it would check.
inline std::optional<std::map<std::string, std::string>>
ExiftoolGPanoTags(const std::string& file) {
    if (std::system("command -v exiftool >/dev/null 2>&1") != 0) {
        return std::nullopt;
    }
    const std::string command = "LC_ALL=C exiftool -S -XMP-GPano:all '" + file + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> out(popen(command.c_str(), "r"), pclose);
    if (!out) {
        throw std::runtime_error("exiftool cannot be run");
    }
    std::map<std::string, std::string> gpano;
    char line[1024];
    while (std::fgets(line, sizeof line, out.get()) != nullptr) {
        const std::string text(line, std::strcspn(line, "\n"));
        if (const auto colon = text.find(": "); colon != std::string::npos) {
            gpano[text.substr(0, colon)] = text.substr(colon + 2);
        }
    }
    return gpano;
}

} // namespace testsupport
