#include "data/Picture.h"

#include <cstring>
#include <string_view>

namespace {

bool StartsWith(std::span<const std::uint8_t> p, std::size_t offset, std::string_view magic) {
    return p.size() >= offset + magic.size() &&
           std::memcmp(p.data() + offset, magic.data(), magic.size()) == 0;
}

} // namespace

PictureFormat SignatureFormat(std::span<const std::uint8_t> p) {
    using namespace std::string_view_literals;
    if (StartsWith(p, 0, "\xFF\xD8\xFF"sv)) {
        return PictureFormat::Jpeg;
    }
    if (StartsWith(p, 0, "\x89PNG\r\n\x1a\n"sv)) {
        return PictureFormat::Png;
    }
    if (StartsWith(p, 0, "GIF87a"sv) || StartsWith(p, 0, "GIF89a"sv)) {
        return PictureFormat::Gif;
    }
    if (StartsWith(p, 0, "BM"sv)) {
        return PictureFormat::Bmp;
    }
    if (StartsWith(p, 0, "II*\0"sv) || StartsWith(p, 0, "MM\0*"sv)) {
        return PictureFormat::Tiff;
    }
    if (StartsWith(p, 0, "\0\0\1\0"sv)) {
        return PictureFormat::Ico;
    }
    if (StartsWith(p, 0, "RIFF"sv) && StartsWith(p, 8, "WEBP"sv)) {
        return PictureFormat::Webp;
    }
    return PictureFormat::Unknown;
}

const char* FormatName(PictureFormat format) {
    switch (format) {
    case PictureFormat::Jpeg:
        return "jpeg";
    case PictureFormat::Png:
        return "png";
    case PictureFormat::Gif:
        return "gif";
    case PictureFormat::Bmp:
        return "bmp";
    case PictureFormat::Tiff:
        return "tiff";
    case PictureFormat::Ico:
        return "ico";
    case PictureFormat::Webp:
        return "webp";
    case PictureFormat::Unknown:
        break;
    }
    return nullptr;
}

bool IsPhotoFormat(PictureFormat format) {
    return format == PictureFormat::Jpeg || format == PictureFormat::Png ||
           format == PictureFormat::Tiff || format == PictureFormat::Webp;
}

JpegHead WalkJpegHead(std::span<const std::uint8_t> p) {
    JpegHead head;
    if (SignatureFormat(p) != PictureFormat::Jpeg) {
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

bool PictureEndsWhole(PictureFormat format, std::span<const std::uint8_t> tail) {
    using namespace std::string_view_literals;
    const auto endsWith = [tail](std::string_view end) {
        return tail.size() >= end.size() && StartsWith(tail, tail.size() - end.size(), end);
    };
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
