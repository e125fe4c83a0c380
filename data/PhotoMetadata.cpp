#include "data/PhotoMetadata.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <exiv2/exiv2.hpp>
#include <memory>
#include <mutex>
#include <string_view>

namespace {

// exiv2 keeps process-wide state (the XMP toolkit, its namespace registry, the log level) that
// is not safe to share between threads; every use goes through this lock. A read parses the
// metadata segments alone, so nobody waits long.
std::mutex& Exiv2Lock() {
    static std::mutex lock;
    return lock;
}

// Once per process, under the lock: exiv2 prints its warnings to stderr on its own unless told
// not to, and a broken packet is reported by us as a value instead.
void QuietExiv2() {
    static const bool done = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(nullptr);
        Exiv2::XmpParser::initialize();
        return true;
    }();
    (void)done;
}

std::string_view Trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// A finite decimal number, as XMP writes reals and integers ("8192", "-12.5", "+3").
std::optional<double> Number(std::string_view text) {
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// The GPano fields of a decoded packet; an error when one of them is not a number.
std::string ReadPano(const Exiv2::XmpData& xmp, PanoMetadata& pano) {
    for (auto it = xmp.begin(); it != xmp.end(); ++it) {
        if (it->groupName() == "GPano") {
            pano.present = true;
            break;
        }
    }
    if (const auto it = xmp.findKey(Exiv2::XmpKey("Xmp.GPano.ProjectionType")); it != xmp.end()) {
        pano.projectionType = std::string(Trimmed(it->toString()));
    }
    for (const GPanoNumberField& f : kGPanoNumberFields) {
        const auto it = xmp.findKey(Exiv2::XmpKey(std::string("Xmp.GPano.") + f.name));
        if (it == xmp.end()) {
            continue;
        }
        const std::string text = it->toString();
        const std::optional<double> v = Number(text);
        if (!v) {
            return "GPano " + std::string(f.name) + " \"" + text + "\" is not a number";
        }
        pano.*f.value = v;
    }
    return {};
}

int ReadOrientation(const Exiv2::ExifData& exif) {
    // Only the standard tag: maker notes have rotation tags of their own with other meanings.
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end() || it->count() == 0) {
        return 1;
    }
    const long v = it->toLong();
    return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
}

bool Blank(const std::string& s) {
    return Trimmed(s).empty();
}

// exiv2's messages may run over several lines; a reason is one.
std::string OneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return std::string(Trimmed(text));
}

} // namespace

PhotoMetadata ReadPhotoMetadata(std::span<const std::uint8_t> picture) {
    PhotoMetadata m;
    const std::lock_guard<std::mutex> hold(Exiv2Lock());
    try {
        QuietExiv2();
        // Reads from the caller's bytes without copying them.
        const std::unique_ptr<Exiv2::Image> image(
            Exiv2::ImageFactory::open(picture.data(), static_cast<long>(picture.size())).release());
        image->readMetadata();
        m.orientation = ReadOrientation(image->exifData());
        const Exiv2::XmpData& xmp = image->xmpData();
        // exiv2 drops a packet it cannot parse and goes on with no XMP at all; parsed again,
        // such a packet tells itself apart from one that holds no properties.
        if (xmp.empty() && !Blank(image->xmpPacket())) {
            Exiv2::XmpData again;
            if (Exiv2::XmpParser::decode(again, image->xmpPacket()) != 0) {
                m.error = "broken XMP packet (not well-formed)";
                return m;
            }
        }
        m.error = ReadPano(xmp, m.pano);
    } catch (const std::exception& e) {
        m.error = "metadata cannot be read (" + OneLine(e.what()) + ")";
    } catch (...) {
        m.error = "metadata cannot be read";
    }
    return m;
}
