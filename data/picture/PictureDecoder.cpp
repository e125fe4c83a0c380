#include "data/picture/PictureDecoder.h"

#include "data/picture/Jpeg.h"
#include "data/picture/Png.h"
#include "data/picture/Qt.h"
#include "data/picture/Tiff.h"
#include "data/picture/Webp.h"

#include "platform/Parallel.h"

#include <new>
#include <optional>

namespace {

// A format's own decoder. `decode` gives nullopt for a picture it leaves to Qt's reader, whole
// (an interlaced PNG, an animated WebP, a TIFF of floating-point samples). `decodeInto` writes
// the caller's rows itself, where the format needs no bitmap on the way (nullptr: through one);
// `limit` refuses what the decoder cannot afford beyond an edge (nullptr: nothing).
struct FormatDecoder {
    PictureFormat format;
    ProbeResult (*probe)(std::span<const std::uint8_t> picture);
    std::optional<DecodeResult> (*decode)(std::span<const std::uint8_t> picture,
                                          const PictureHeader& header, std::uint32_t maxEdge,
                                          DecodeScale scale);
    DecodeIntoResult (*decodeInto)(std::span<const std::uint8_t> picture,
                                   const PictureHeader& header, std::uint32_t maxEdge,
                                   std::uint32_t edge, std::uint8_t* rows, std::size_t pitch);
    PictureRefusal (*limit)(const PictureHeader& header, std::uint64_t fileBytes);
};

// Every other format, GIF, BMP and ICO among them, goes to Qt's reader, which refuses those no
// reader here takes as such.
constexpr FormatDecoder kDecoders[] = {
    {PictureFormat::Jpeg, ProbeJpeg, DecodeJpeg, DecodeJpegInto, JpegLimitError},
    {PictureFormat::Png, ProbePng, DecodePng, nullptr, nullptr},
    {PictureFormat::Webp, ProbeWebp, DecodeWebp, nullptr, nullptr},
    {PictureFormat::Tiff, ProbeTiff, DecodeTiff, nullptr, nullptr},
};

const FormatDecoder* DecoderOf(PictureFormat format) {
    for (const FormatDecoder& d : kDecoders) {
        if (d.format == format) {
            return &d;
        }
    }
    return nullptr;
}

} // namespace

ProbeResult ProbePicture(std::span<const std::uint8_t> picture) {
    const PictureFormat format = SignatureFormat(picture);
    const FormatDecoder* decoder = DecoderOf(format);
    return decoder != nullptr ? decoder->probe(picture) : ProbeWithQt(picture, format);
}

PictureRefusal DecodeLimitError(const PictureHeader& header, std::uint64_t fileBytes) {
    if (const FormatDecoder* decoder = DecoderOf(header.format);
        decoder != nullptr && decoder->limit != nullptr) {
        if (PictureRefusal r = decoder->limit(header, fileBytes); r.refused()) {
            return r;
        }
    }
    const std::uint64_t w = header.width, h = header.height;
    if (w * h <= kLargestWholeDecodePixels || header.scales.size() > 1) {
        return {};
    }
    return {WholeDecodeRefusal(header.format, w, h), PictureFault::TooLarge};
}

DecodeResult DecodePicture(std::span<const std::uint8_t> picture, const PictureHeader& header,
                           std::uint32_t maxEdge, DecodeScale scale) {
    try {
        if (const FormatDecoder* decoder = DecoderOf(header.format)) {
            if (std::optional<DecodeResult> r = decoder->decode(picture, header, maxEdge, scale)) {
                return std::move(*r);
            }
        }
        return DecodeWithQt(picture, header.format, maxEdge);
    } catch (const std::bad_alloc&) {
        return {nullptr, "not enough memory"};
    }
}

DecodeIntoResult DecodePictureInto(std::span<const std::uint8_t> picture,
                                   const PictureHeader& header, std::uint32_t maxEdge,
                                   std::uint32_t edge, std::uint8_t* rows, std::size_t pitch) {
    if (const FormatDecoder* decoder = DecoderOf(header.format);
        decoder != nullptr && decoder->decodeInto != nullptr) {
        return decoder->decodeInto(picture, header, maxEdge, edge, rows, pitch);
    }
    // The other decoders give their pixels only as a whole picture: through a 24-bit bitmap.
    DecodeIntoResult r;
    const DecodeResult decoded = DecodePicture(picture, header, maxEdge);
    if (!decoded.ok()) {
        r.error = decoded.error;
        return r;
    }
    const Bitmap& bmp = *decoded.bitmap;
    r.width = bmp.width;
    r.height = bmp.height;
    if (r.width != edge || r.height != edge) {
        return r;
    }
    CopyToBgrx(bmp, rows, pitch);
    r.written = true;
    r.damage = decoded.damage;
    return r;
}

std::vector<DecodeResult> DecodePictures(std::span<const std::span<const std::uint8_t>> pictures,
                                         std::span<const PictureHeader> headers,
                                         std::uint32_t maxEdge) {
    std::vector<DecodeResult> results(pictures.size());
    platform::ParallelFor(pictures.size(), [&](std::size_t i) {
        results[i] = DecodePicture(pictures[i], headers[i], maxEdge);
    });
    return results;
}
