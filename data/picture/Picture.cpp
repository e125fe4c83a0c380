#include "data/picture/Picture.h"

#include "data/PanoContainer.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

// What each format is called. The decoders' name is nullptr for a format nothing here reads.
struct FormatRow {
    PictureFormat format;
    const char* name; // the decoders'
    const char* kind; // in a message
    // 360-degree photographs come in this format, which a list of them names so; nullptr for
    // the others.
    const char* photo;
};
constexpr FormatRow kFormats[] = {
    {PictureFormat::Jpeg, "jpeg", "a JPEG picture", "JPEG"},
    {PictureFormat::Png, "png", "a PNG picture", "PNG"},
    {PictureFormat::Gif, "gif", "a GIF picture", nullptr},
    {PictureFormat::Bmp, "bmp", "a BMP picture", nullptr},
    {PictureFormat::Tiff, "tiff", "a TIFF picture", "TIFF"},
    {PictureFormat::Ico, "ico", "an ICO picture", nullptr},
    {PictureFormat::Webp, "webp", "a WebP picture", "WebP"},
    {PictureFormat::OpenExr, nullptr, "an OpenEXR picture", nullptr},
    {PictureFormat::RadianceHdr, nullptr, "a Radiance HDR picture", nullptr},
    {PictureFormat::Avif, nullptr, "an AVIF picture", nullptr},
    {PictureFormat::Heif, nullptr, "a HEIF picture", nullptr},
    {PictureFormat::JpegXl, nullptr, "a JPEG XL picture", nullptr},
    {PictureFormat::QuickTime, nullptr, "an MP4/QuickTime video", nullptr},
    {PictureFormat::Matroska, nullptr, "a Matroska/WebM video", nullptr},
};

const FormatRow* RowOf(PictureFormat format) {
    for (const FormatRow& row : kFormats) {
        if (row.format == format) {
            return &row;
        }
    }
    return nullptr;
}

// A format's signature: `magic` at `offset`, and `also` at `alsoOffset` when given. The first
// row that matches tells the format, so a brand of ISO media comes before their catch-all. A weak
// one (two letters, or a box's name after four bytes of size) is one that words can spell too
// ("BMX bikes", "I'm free"): it does not count where the bytes read as text.
struct Signature {
    PictureFormat format;
    std::size_t offset;
    std::string_view magic;
    std::size_t alsoOffset = 0;
    std::string_view also = {};
    bool weak = false;
};
constexpr Signature kSignatures[] = {
    {PictureFormat::Jpeg, 0, "\xFF\xD8\xFF"sv},
    {PictureFormat::Png, 0, "\x89PNG\r\n\x1a\n"sv},
    {PictureFormat::Gif, 0, "GIF87a"sv},
    {PictureFormat::Gif, 0, "GIF89a"sv},
    {PictureFormat::Bmp, 0, "BM"sv, 0, {}, true},
    {PictureFormat::Tiff, 0, "II*\0"sv},
    {PictureFormat::Tiff, 0, "MM\0*"sv},
    {PictureFormat::Ico, 0, "\0\0\1\0"sv},
    {PictureFormat::Webp, 0, "RIFF"sv, 8, "WEBP"sv},
    {PictureFormat::OpenExr, 0, "\x76\x2F\x31\x01"sv},
    {PictureFormat::RadianceHdr, 0, "#?RADIANCE"sv},
    {PictureFormat::RadianceHdr, 0, "#?RGBE"sv},
    {PictureFormat::JpegXl, 0, "\xFF\x0A"sv}, // a bare codestream
    {PictureFormat::JpegXl, 0, "\0\0\0\x0CJXL \r\n\x87\n"sv},
    {PictureFormat::Matroska, 0, "\x1A\x45\xDF\xA3"sv},
    // ISO media: a box's size, then the file type box's name and its major brand.
    {PictureFormat::Avif, 4, "ftypavif"sv, 0, {}, true},
    {PictureFormat::Avif, 4, "ftypavis"sv, 0, {}, true},
    {PictureFormat::Heif, 4, "ftypheic"sv, 0, {}, true},
    {PictureFormat::Heif, 4, "ftypheix"sv, 0, {}, true},
    {PictureFormat::Heif, 4, "ftypheim"sv, 0, {}, true},
    {PictureFormat::Heif, 4, "ftypheis"sv, 0, {}, true},
    {PictureFormat::Heif, 4, "ftyphevc"sv, 0, {}, true},
    {PictureFormat::Heif, 4, "ftyphevx"sv, 0, {}, true},
    {PictureFormat::Heif, 4, "ftypmif1"sv, 0, {}, true},
    {PictureFormat::Heif, 4, "ftypmsf1"sv, 0, {}, true},
    {PictureFormat::QuickTime, 4, "ftyp"sv, 0, {}, true}, // isom, mp41, mp42, qt, M4V, 3gp4, ...
    // Old QuickTime files begin with another atom.
    {PictureFormat::QuickTime, 4, "moov"sv, 0, {}, true},
    {PictureFormat::QuickTime, 4, "mdat"sv, 0, {}, true},
    {PictureFormat::QuickTime, 4, "wide"sv, 0, {}, true},
    {PictureFormat::QuickTime, 4, "free"sv, 0, {}, true},
};

bool StartsWith(std::span<const std::uint8_t> p, std::size_t offset, std::string_view magic) {
    return p.size() >= offset + magic.size() &&
           std::memcmp(p.data() + offset, magic.data(), magic.size()) == 0;
}

// Whether the bytes begin with a container's image count: where ISO media keep a box's name, a
// container keeps its first picture's size, which may spell one.
bool CountsContainerImages(std::span<const std::uint8_t> p) {
    return p.size() >= 4 && platform::GetLe<std::uint32_t>(p, 0) == kContainerImageCount;
}

// Text as an editor shows it: printable ASCII, tabs, line and page breaks, and sequences of
// UTF-8's shape (the last may be cut off where the bytes end). A container's header, whose count
// is the byte 6 and three zeros, never is.
bool IsText(std::span<const std::uint8_t> p) {
    if (p.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < p.size();) {
        const std::uint8_t c = p[i];
        if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
            ++i;
            continue;
        }
        const std::size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                                   : c >= 0xE0 && c <= 0xEF ? 3
                                   : c >= 0xF0 && c <= 0xF4 ? 4
                                                            : 0;
        if (length == 0) {
            return false;
        }
        for (std::size_t k = 1; k < length && i + k < p.size(); ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

bool Matches(const Signature& s, std::span<const std::uint8_t> p) {
    return StartsWith(p, s.offset, s.magic) &&
           (s.also.empty() || StartsWith(p, s.alsoOffset, s.also)) &&
           (s.offset == 0 || !CountsContainerImages(p)) &&
           (!s.weak || !IsText(p.first(std::min(p.size(), kForeignHeadBytes))));
}

// Whether the bytes begin with one of `format`'s signatures: for a JPEG or a PNG, whose rows come
// first, what SignatureFormat tells of them too.
bool BeginsAs(PictureFormat format, std::span<const std::uint8_t> p) {
    return std::any_of(std::begin(kSignatures), std::end(kSignatures),
                       [&](const Signature& s) { return s.format == format && Matches(s, p); });
}

} // namespace

PictureFormat SignatureFormat(std::span<const std::uint8_t> p) {
    for (const Signature& s : kSignatures) {
        if (Matches(s, p)) {
            return s.format;
        }
    }
    return PictureFormat::Unknown;
}

const char* FormatName(PictureFormat format) {
    const FormatRow* row = RowOf(format);
    return row != nullptr ? row->name : nullptr;
}

const char* FormatKind(PictureFormat format) {
    const FormatRow* row = RowOf(format);
    return row != nullptr ? row->kind : nullptr;
}

bool IsPhotoFormat(PictureFormat format) {
    const FormatRow* row = RowOf(format);
    return row != nullptr && row->photo != nullptr;
}

std::string ForeignFileRefusal(PictureFormat format, std::span<const std::uint8_t> head) {
    std::string kind;
    if (const char* named = FormatKind(format)) {
        kind = named;
    } else if (IsText(head.first(std::min(head.size(), kForeignHeadBytes)))) {
        kind = "a text file";
    } else {
        return {};
    }
    // The photo formats as the table lists them: "JPEG, PNG, TIFF or WebP".
    std::vector<const char*> photos;
    for (const FormatRow& row : kFormats) {
        if (row.photo != nullptr) {
            photos.push_back(row.photo);
        }
    }
    std::string list;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == photos.size() ? " or " : ", ") + std::string(photos[i]);
    }
    return kind + ", neither a container nor a photo this program reads (photos are " + list + ")";
}

JpegHead WalkJpegHead(std::span<const std::uint8_t> p) {
    JpegHead head;
    if (!BeginsAs(PictureFormat::Jpeg, p)) {
        return head;
    }
    std::size_t i = 2;
    for (;;) {
        if (i + 2 > p.size()) {
            head.state = JpegHead::State::Short;
            return head;
        }
        if (p[i] != 0xFF) {
            return head; // Broken
        }
        const std::uint8_t marker = p[i + 1];
        if (marker == 0xFF) { // fill
            ++i;
            continue;
        }
        if (marker == 0xD9) { // the end of the image before any scan
            return head;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length follows
            i += 2;
            continue;
        }
        if (i + 4 > p.size()) {
            head.state = JpegHead::State::Short;
            return head;
        }
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && head.frameMarker == 0) {
            head.frameMarker = marker;
        }
        const std::size_t end = i + 2 + (std::size_t{p[i + 2]} << 8 | p[i + 3]);
        if (marker == 0xDA) {
            head.state = end <= p.size() ? JpegHead::State::Whole : JpegHead::State::Short;
            head.scan = i;
            head.length = end;
            return head;
        }
        i = end;
    }
}

bool PictureIsWhole(PictureFormat format, std::span<const std::uint8_t> head,
                    std::span<const std::uint8_t> tail) {
    const auto endsWith = [tail](std::string_view end) {
        return tail.size() >= end.size() && StartsWith(tail, tail.size() - end.size(), end);
    };
    if (!BeginsAs(format, head)) {
        return false;
    }
    switch (format) {
    case PictureFormat::Jpeg:
        return endsWith("\xFF\xD9"sv);
    case PictureFormat::Png: // length 0, "IEND", its CRC
        return endsWith("\0\0\0\0IEND\xAE\x42\x60\x82"sv);
    default:
        return false;
    }
}

std::string SizeText(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string EmptyPictureError(std::uint64_t w, std::uint64_t h) {
    return w == 0 || h == 0 ? "empty picture (" + SizeText(w, h) + ")" : std::string();
}

std::vector<DecodeScale> WholeFactorScales() {
    std::vector<DecodeScale> scales;
    for (int denom = 1; denom <= kLargestReductionFactor; ++denom) {
        scales.push_back({1, denom});
    }
    return scales;
}

std::string DecodeEdgeError(std::uint64_t w, std::uint64_t h, std::uint32_t maxEdge) {
    if (std::string e = EmptyPictureError(w, h); !e.empty()) {
        return e;
    }
    if (w > maxEdge || h > maxEdge) {
        return SizeText(w, h) + " has an edge above " + std::to_string(maxEdge) +
               ", the largest this decode takes";
    }
    return {};
}

std::unique_ptr<Bitmap> NewDecodedBitmap(std::uint32_t w, std::uint32_t h) {
    auto bmp = std::make_unique<Bitmap>();
    bmp->width = w;
    bmp->height = h;
    bmp->bitsPerPixel = 24;
    bmp->stride = std::size_t{w} * 3;
    bmp->pixels.resize(bmp->stride * h); // every decoder writes every row
    return bmp;
}

std::string NoMemoryError(std::uint64_t w, std::uint64_t h) {
    return "not enough memory for " + SizeText(w, h);
}
