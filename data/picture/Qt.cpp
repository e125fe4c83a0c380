#include "data/picture/Qt.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// The reader reads from the caller's bytes without copying them, with the one handler of the
// picture's format (none when the format is not taken).
struct QtSource {
    QByteArray bytes;
    QBuffer buffer;
    QImageReader reader;

    QtSource(std::span<const std::uint8_t> p, PictureFormat format)
        : bytes(QByteArray::fromRawData(reinterpret_cast<const char*>(p.data()),
                                        static_cast<qsizetype>(p.size()))),
          buffer(&bytes) {
        buffer.open(QIODevice::ReadOnly);
        const char* name = FormatName(format);
        reader.setDecideFormatFromContent(false);
        reader.setAutoDetectImageFormat(false);
        // An unknown format gets a name no handler has, so the reader refuses it as unknown.
        reader.setFormat(name != nullptr ? name : "-");
        reader.setDevice(&buffer);
        // Orientation tags and other metadata play no part: a face is taken as stored.
        reader.setAutoTransform(false);
    }
};

int Components(QImage::Format f) {
    switch (f) {
    case QImage::Format_Invalid:
        return 0;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_Alpha8:
        return 1;
    default:
        return QImage::toPixelFormat(f).alphaUsage() == QPixelFormat::UsesAlpha ? 4 : 3;
    }
}

std::string ReaderError(const QImageReader& reader, PictureFormat format) {
    if (reader.error() == QImageReader::UnsupportedFormatError) {
        const char* kind = FormatKind(format);
        return kind != nullptr ? std::string("cannot be decoded (") + kind +
                                     ", a format this program does not read)"
                               : "cannot be decoded (unknown picture format)";
    }
    return "cannot be decoded (" + reader.errorString().toStdString() + ")";
}

PictureFault ReaderFault(const QImageReader& reader) {
    return reader.error() == QImageReader::UnsupportedFormatError ? PictureFault::UnknownFormat
                                                                  : PictureFault::Damaged;
}

} // namespace

std::string WholeDecodeRefusal(PictureFormat format, std::uint64_t w, std::uint64_t h) {
    const char* name = FormatName(format);
    return SizeText(w, h) + " " + (name != nullptr ? name : "picture") +
           " is decoded whole and has more pixels than such a picture may have (" +
           std::to_string(kLargestWholeDecodePixels) + ")";
}

ProbeResult ProbeWithQt(std::span<const std::uint8_t> picture, PictureFormat format) {
    ProbeResult r;
    QtSource src(picture, format);
    if (!src.reader.canRead()) {
        r.error = ReaderError(src.reader, format);
        r.fault = ReaderFault(src.reader);
        return r;
    }
    const QSize size = src.reader.size();
    if (!size.isValid() || size.isEmpty()) {
        r.error = "cannot be decoded (its header gives no size)";
        return r;
    }
    r.header.format = format;
    r.header.width = static_cast<std::uint32_t>(size.width());
    r.header.height = static_cast<std::uint32_t>(size.height());
    r.header.components = Components(src.reader.imageFormat());
    return r;
}

DecodeResult DecodeWithQt(std::span<const std::uint8_t> p, PictureFormat format,
                          std::uint32_t maxEdge) {
    QtSource src(p, format);
    if (!src.reader.canRead()) {
        return {nullptr, ReaderError(src.reader, format)};
    }
    const QSize announced = src.reader.size();
    if (announced.isValid()) {
        const auto w = static_cast<std::uint64_t>(announced.width());
        const auto h = static_cast<std::uint64_t>(announced.height());
        if (std::string e = DecodeEdgeError(w, h, maxEdge); !e.empty()) {
            return {nullptr, e};
        }
        if (w * h > kLargestWholeDecodePixels) {
            return {nullptr, WholeDecodeRefusal(format, w, h)};
        }
    }
    // For formats that do not tell their size up front, the reader's own limit stops a
    // picture beyond what a whole decode may hold before it is allocated (in MiB, 8 bytes a
    // pixel for 16 bits a channel).
    const std::uint64_t limitMiB =
        (std::min(std::uint64_t{maxEdge} * maxEdge, kLargestWholeDecodePixels) * 8 >> 20) + 1;
    src.reader.setAllocationLimit(static_cast<int>(limitMiB));
    QImage image = src.reader.read();
    if (image.isNull()) {
        return {nullptr, ReaderError(src.reader, format)};
    }
    // Its size is only now known: the caller applies its rules to it.
    const auto w = static_cast<std::uint32_t>(image.width());
    const auto h = static_cast<std::uint32_t>(image.height());
    try {
        auto bmp = NewDecodedBitmap(w, h);
        if (image.hasAlphaChannel()) {
            // Alpha is dropped, the colour kept as stored, as a 32-bit face is uploaded.
            image = image.convertToFormat(QImage::Format_RGBA8888);
            if (image.isNull()) {
                return {nullptr, NoMemoryError(w, h)};
            }
            for (std::uint32_t y = 0; y < h; ++y) {
                const uchar* in = image.constScanLine(static_cast<int>(y));
                std::uint8_t* out = bmp->Row(y);
                for (std::uint32_t x = 0; x < w; ++x, in += 4, out += 3) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
            }
        } else {
            image = image.convertToFormat(QImage::Format_BGR888);
            if (image.isNull()) {
                return {nullptr, NoMemoryError(w, h)};
            }
            for (std::uint32_t y = 0; y < h; ++y) {
                std::memcpy(bmp->Row(y), image.constScanLine(static_cast<int>(y)), bmp->stride);
            }
        }
        return {std::move(bmp), {}};
    } catch (const std::bad_alloc&) {
        return {nullptr, NoMemoryError(w, h)};
    }
}
