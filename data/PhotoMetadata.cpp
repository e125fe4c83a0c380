#include "data/PhotoMetadata.h"

#include "data/picture/Picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <exiv2/exiv2.hpp>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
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

// A picture's metadata read from the caller's bytes, without copying them (until it is written).
std::unique_ptr<Exiv2::Image> OpenInMemory(std::span<const std::uint8_t> picture) {
    std::unique_ptr<Exiv2::Image> image(
        Exiv2::ImageFactory::open(picture.data(), static_cast<long>(picture.size())).release());
    image->readMetadata();
    return image;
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

// An angle's range as a note words it: "0 to 360 degrees".
std::string RangeText(const GPanoRange& r) {
    char text[64];
    std::snprintf(text, sizeof text, r.open ? "above %g and below %g degrees" : "%g to %g degrees",
                  r.low, r.high);
    return text;
}

// exiv2's messages may run over several lines; a reason is one.
std::string OneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return std::string(Trimmed(text));
}

// A value as a note quotes it: on one line, a long one cut short.
std::string Quoted(const std::string& text) {
    constexpr std::size_t kLongest = 32;
    const std::string line = OneLine(text);
    return "\"" + (line.size() > kLongest ? line.substr(0, kLongest) + "..." : line) + "\"";
}

// The value of a field as XMP writes it, when the field takes it.
std::optional<double> Taken(const GPanoNumberField& f, std::string_view text) {
    const std::optional<double> v = Number(text);
    return v ? GPanoValue(f, *v) : std::nullopt;
}

// The GPano fields of a decoded packet; an error when a crop field is not a number. A crop value
// out of range is kept for the decision, which refuses the picture naming it.
std::string ReadPano(const Exiv2::XmpData& xmp, PhotoMetadata& m) {
    PanoMetadata& pano = m.pano;
    for (auto it = xmp.begin(); it != xmp.end(); ++it) {
        if (it->groupName() == "GPano") {
            pano.present = true;
            break;
        }
    }
    if (const auto it = xmp.findKey(Exiv2::XmpKey("Xmp.GPano.ProjectionType")); it != xmp.end()) {
        pano.projectionType = std::string(Trimmed(it->toString()));
    }
    if (const auto it = xmp.findKey(Exiv2::XmpKey("Xmp.GPano.UsePanoramaViewer"));
        it != xmp.end()) {
        const std::string_view value = Trimmed(it->toString());
        pano.usePanoramaViewer = value == "True" || value == "true";
    }
    for (const GPanoNumberField& f : kGPanoNumberFields) {
        const auto it = xmp.findKey(Exiv2::XmpKey(std::string("Xmp.GPano.") + f.name));
        if (it == xmp.end()) {
            continue;
        }
        const std::string text = it->toString();
        const std::optional<double> v = Number(text);
        if (f.kind == GPanoNumberField::Kind::Crop) {
            if (!v) {
                return "GPano " + std::string(f.name) + " " + Quoted(text) + " is not a number";
            }
            pano.*f.value = v;
        } else if (!v) {
            m.ignored.push_back("GPano " + std::string(f.name) + " " + Quoted(text) +
                                " is not a number");
        } else if (!(pano.*f.value = GPanoValue(f, *v))) {
            m.ignored.push_back("GPano " + std::string(f.name) + " " + Quoted(text) +
                                " out of range (" + RangeText(f.range) + ")");
        }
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

} // namespace

std::optional<double> GPanoValue(const GPanoNumberField& f, double v) {
    const GPanoRange& r = f.range;
    const bool inside = r.open ? v > r.low && v < r.high : v >= r.low && v <= r.high;
    if (!inside || (r.whole && v != std::floor(v))) {
        return std::nullopt;
    }
    return f.kind == GPanoNumberField::Kind::Heading && v == 360 ? 0.0 : v;
}

PhotoMetadata ReadPhotoMetadata(std::span<const std::uint8_t> picture) {
    PhotoMetadata m;
    const std::lock_guard<std::mutex> hold(Exiv2Lock());
    try {
        QuietExiv2();
        const std::unique_ptr<Exiv2::Image> image = OpenInMemory(picture);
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
        m.error = ReadPano(xmp, m);
    } catch (const std::exception& e) {
        m.error = "metadata cannot be read (" + OneLine(e.what()) + ")";
    } catch (...) {
        m.error = "metadata cannot be read";
    }
    return m;
}

namespace {

// Tags that describe how the source's own file lays out its pixels, or its size: wrong for
// the picture written.
constexpr const char* kStaleExif[] = {
    "Exif.Image.ImageWidth",
    "Exif.Image.ImageLength",
    "Exif.Image.BitsPerSample",
    "Exif.Image.Compression",
    "Exif.Image.PhotometricInterpretation",
    "Exif.Image.StripOffsets",
    "Exif.Image.SamplesPerPixel",
    "Exif.Image.RowsPerStrip",
    "Exif.Image.StripByteCounts",
    "Exif.Image.PlanarConfiguration",
    "Exif.Image.TileWidth",
    "Exif.Image.TileLength",
    "Exif.Image.TileOffsets",
    "Exif.Image.TileByteCounts",
    "Exif.Image.SubIFDs",
    "Exif.Photo.PixelXDimension",
    "Exif.Photo.PixelYDimension",
};
constexpr const char* kStaleXmp[] = {
    "Xmp.tiff.Orientation",     "Xmp.tiff.ImageWidth",      "Xmp.tiff.ImageLength",
    "Xmp.exif.PixelXDimension", "Xmp.exif.PixelYDimension",
};

// The precision a GPano number is written to: a millionth (of a degree, of a pixel).
constexpr double kWrittenSteps = 1e6;

// `v` as it reads back once written: to the millionth, never -0.
double Rounded(double v) {
    return std::round(v * kWrittenSteps) / kWrittenSteps + 0.0;
}

// A GPano number as XMP writes it: Rounded, in plain decimals without a trailing point or an
// exponent ("90", "12.5", "0.0001").
std::string XmpNumber(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", Rounded(v));
    std::string t = text;
    t.erase(t.find_last_not_of('0') + 1);
    if (t.back() == '.') {
        t.pop_back();
    }
    return t;
}

void CopyFrom(Exiv2::Image& target, std::span<const std::uint8_t> source) {
    const std::unique_ptr<Exiv2::Image> from = OpenInMemory(source);
    Exiv2::ExifData exif = from->exifData();
    Exiv2::ExifThumb(exif).erase();
    for (const char* key : kStaleExif) {
        if (const auto it = exif.findKey(Exiv2::ExifKey(key)); it != exif.end()) {
            exif.erase(it);
        }
    }
    if (const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")); it != exif.end()) {
        *it = static_cast<std::uint16_t>(1);
    }
    Exiv2::XmpData xmp = from->xmpData();
    for (const char* key : kStaleXmp) {
        if (const auto it = xmp.findKey(Exiv2::XmpKey(key)); it != xmp.end()) {
            xmp.erase(it);
        }
    }
    // The source's GPano fields told where its own pixels lay.
    for (auto it = xmp.begin(); it != xmp.end();) {
        it = it->groupName() == "GPano" ? xmp.erase(it) : std::next(it);
    }
    target.setExifData(exif);
    target.setIptcData(from->iptcData());
    target.setXmpData(xmp);
}

// What a JPEG's XMP segment holds of a packet: its length field counts itself and the
// namespace's 29 bytes as well.
constexpr std::size_t kLargestJpegXmpPacket = 0xFFFF - 31;

// exiv2 writes a JPEG's XMP packet with 2048 bytes of padding, room to edit it in place, and
// refuses a packet that then runs over the segment. Such a packet goes in with the least padding
// the toolkit writes (one byte), still a writable packet; one too large even so is refused here
// with its size, before anything is written.
void FitXmpIntoJpegSegment(Exiv2::Image& image) {
    constexpr auto flags = static_cast<std::uint16_t>(Exiv2::XmpParser::useCompactFormat |
                                                      Exiv2::XmpParser::omitAllFormatting);
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, image.xmpData(), flags) > 1 ||
        packet.size() <= kLargestJpegXmpPacket) {
        return; // exiv2 writes it, or reports why not
    }
    Exiv2::XmpParser::encode(packet, image.xmpData(), flags, 1);
    if (packet.size() > kLargestJpegXmpPacket) {
        throw std::runtime_error("metadata cannot be written (the XMP packet takes " +
                                 std::to_string(packet.size()) + " bytes, more than the " +
                                 std::to_string(kLargestJpegXmpPacket) +
                                 " a JPEG's XMP segment holds)");
    }
    image.setXmpPacket(packet);
    image.writeXmpFromPacket(true);
}

} // namespace

std::vector<std::uint8_t> WithSphereMetadata(std::span<const std::uint8_t> picture,
                                             PictureFormat format, const SphereMetadata& metadata) {
    // A JPEG's metadata lies in its head: exiv2 is given that alone and copies the scan's header
    // through as it stands, and the compressed data after it follows as it is, never parsed.
    const bool jpeg = format == PictureFormat::Jpeg;
    const JpegHead head = jpeg ? WalkJpegHead(picture) : JpegHead{};
    const std::span<const std::uint8_t> given =
        head.state == JpegHead::State::Whole ? picture.first(head.length) : picture;
    const std::span<const std::uint8_t> rest = picture.subspan(given.size());
    const std::lock_guard<std::mutex> hold(Exiv2Lock());
    try {
        QuietExiv2();
        const std::unique_ptr<Exiv2::Image> image = OpenInMemory(given);
        if (!metadata.source.empty()) {
            CopyFrom(*image, metadata.source);
        }
        Exiv2::XmpData& xmp = image->xmpData();
        const PanoMetadata& pano = metadata.pano;
        if (pano.projectionType) {
            xmp["Xmp.GPano.ProjectionType"] = *pano.projectionType;
        }
        if (pano.usePanoramaViewer) {
            xmp["Xmp.GPano.UsePanoramaViewer"] = *pano.usePanoramaViewer ? "True" : "False";
        }
        for (const GPanoNumberField& f : kGPanoNumberFields) {
            const std::string key = std::string("Xmp.GPano.") + f.name;
            const std::optional<double>& given = pano.*f.value;
            // Taken as it reads back: a heading that rounds to 360 is written as 0.
            if (const std::optional<double> v =
                    given ? GPanoValue(f, Rounded(*given)) : std::nullopt) {
                xmp[key] = XmpNumber(*v);
            } else if (const auto it = xmp.findKey(Exiv2::XmpKey(key));
                       it != xmp.end() && (given || !Taken(f, it->toString()))) {
                xmp.erase(it);
            }
        }
        if (jpeg) {
            FitXmpIntoJpegSegment(*image);
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0) {
            throw std::runtime_error("the written picture cannot be read back");
        }
        const auto written = static_cast<std::size_t>(io.size());
        std::vector<std::uint8_t> out(written + rest.size());
        const long got = io.read(out.data(), static_cast<long>(written));
        io.close();
        const std::span<const std::uint8_t> scan =
            given.subspan(head.scan, head.length - head.scan); // empty but for a whole head
        if (static_cast<std::size_t>(got) != written || written < scan.size() ||
            !std::equal(scan.begin(), scan.end(), out.begin() + (written - scan.size()))) {
            throw std::runtime_error("the written picture cannot be read back");
        }
        std::copy(rest.begin(), rest.end(), out.begin() + static_cast<std::ptrdiff_t>(written));
        return out;
    } catch (const Exiv2::AnyError& e) {
        throw std::runtime_error("metadata cannot be written (" + OneLine(e.what()) + ")");
    }
}
