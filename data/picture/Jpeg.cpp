#include "data/picture/Jpeg.h"

#include <new>
#include <turbojpeg.h>

namespace {

// TurboJPEG handles are not to be shared between threads; each decoding thread keeps its own.
struct Decompressor {
    tjhandle h = tjInitDecompress();
    ~Decompressor() {
        if (h != nullptr) {
            tjDestroy(h);
        }
    }
    // A header read that fails leaves the handle inside the header it gave up on, and the next
    // read on it would then "succeed" with no size at all: a failed read gets a fresh handle.
    void Renew() {
        if (h != nullptr) {
            tjDestroy(h);
        }
        h = tjInitDecompress();
    }
};

Decompressor& ThreadHandle() {
    thread_local Decompressor handle;
    return handle;
}

tjhandle ThreadDecompressor() {
    return ThreadHandle().h;
}

bool IsCmyk(int colorspace) {
    return colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
}

// A JPEG's colour is CMYK (or YCCK) when its header counts four components.
bool IsCmyk(const PictureHeader& header) {
    return header.components == 4;
}

std::string JpegFailure(tjhandle tj) {
    return std::string("cannot be decoded (") + tjGetErrorStr2(tj) + ")";
}

// What a JPEG decode into rows gave: `error` when it failed, else `damage` when the decoder
// warned (the first of its warnings) while it still wrote every row.
struct JpegRows {
    std::string error;
    std::string damage;
};

// A finished tjDecompress2: a failure, or the rows with the decoder's warning, if any.
JpegRows JpegOutcome(tjhandle tj, int status) {
    if (status == 0) {
        return {};
    }
    if (tjGetErrorCode(tj) != TJERR_WARNING) {
        return {JpegFailure(tj), {}};
    }
    return {{}, std::string("damaged (") + tjGetErrorStr2(tj) + ")"};
}

// The one way a JPEG is decoded: at `scale`, into rows of `pixelFormat` (TJPF_BGR, or TJPF_BGRX
// with the fourth byte 255), `pitch` bytes apart. Warnings (a picture cut short, stray bytes)
// still deliver every row, as other viewers show such pictures, and are its damage. Throws
// std::bad_alloc.
JpegRows DecodeJpegRows(tjhandle tj, std::span<const std::uint8_t> p, const PictureHeader& h,
                        DecodeScale scale, int pixelFormat, std::uint8_t* rows, std::size_t pitch) {
    if (tj == nullptr) {
        return {"cannot start the JPEG decoder", {}};
    }
    // TurboJPEG reduces while decoding (fewer coefficients per block) to the size asked for.
    const tjscalingfactor factor{scale.num, scale.denom};
    const int w = TJSCALED(static_cast<int>(h.width), factor);
    const int ht = TJSCALED(static_cast<int>(h.height), factor);
    if (!IsCmyk(h)) {
        return JpegOutcome(tj, tjDecompress2(tj, p.data(), p.size(), rows, w,
                                             static_cast<int>(pitch), ht, pixelFormat, 0));
    }
    // TurboJPEG gives CMYK only as CMYK. JPEG writers store it inverted (the Adobe convention), so
    // each colour is the stored ink value scaled by the stored black.
    std::vector<std::uint8_t> cmyk(std::size_t(w) * ht * 4);
    JpegRows read = JpegOutcome(
        tj, tjDecompress2(tj, p.data(), p.size(), cmyk.data(), w, w * 4, ht, TJPF_CMYK, 0));
    if (!read.error.empty()) {
        return read;
    }
    const int bytesPerPixel = tjPixelSize[pixelFormat];
    for (int y = 0; y < ht; ++y) {
        const std::uint8_t* in = cmyk.data() + std::size_t(y) * w * 4;
        std::uint8_t* out = rows + pitch * y;
        for (int x = 0; x < w; ++x, in += 4, out += bytesPerPixel) {
            const unsigned k = in[3];
            out[0] = static_cast<std::uint8_t>((in[2] * k + 127) / 255);
            out[1] = static_cast<std::uint8_t>((in[1] * k + 127) / 255);
            out[2] = static_cast<std::uint8_t>((in[0] * k + 127) / 255);
            if (bytesPerPixel == 4) {
                out[3] = 0xFF;
            }
        }
    }
    return read;
}

} // namespace

std::vector<DecodeScale> JpegScales() {
    int count = 0;
    const tjscalingfactor* all = tjGetScalingFactors(&count);
    std::vector<DecodeScale> scales;
    for (int i = 0; i < count; ++i) {
        if (all[i].num <= all[i].denom) {
            scales.push_back({all[i].num, all[i].denom});
        }
    }
    return scales;
}

ProbeResult ProbeJpeg(std::span<const std::uint8_t> picture) {
    ProbeResult r;
    tjhandle tj = ThreadDecompressor();
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tj == nullptr) {
        r.error = "cannot start the JPEG decoder";
        return r;
    }
    if (tjDecompressHeader3(tj, picture.data(), picture.size(), &width, &height, &subsamp,
                            &colorspace) != 0) {
        r.error = JpegFailure(tj);
        ThreadHandle().Renew();
        return r;
    }
    PictureHeader& h = r.header;
    h.format = PictureFormat::Jpeg;
    h.width = static_cast<std::uint32_t>(width);
    h.height = static_cast<std::uint32_t>(height);
    h.components = colorspace == TJCS_GRAY ? 1 : IsCmyk(colorspace) ? 4 : 3;
    h.scales = JpegScales();
    const int frame = WalkJpegHead(picture).frameMarker;
    h.progressive = (frame & 0x03) == 0x02; // SOF2, SOF6, SOF10, SOF14
    // An arithmetic-coded picture (SOF9 and up) may take less than a bit a block.
    if (frame < 0xC9) {
        const std::uint64_t blocks =
            ((std::uint64_t{h.width} + 7) / 8) * ((std::uint64_t{h.height} + 7) / 8);
        h.leastBytes = blocks / 8;
    }
    return r;
}

PictureRefusal JpegLimitError(const PictureHeader& header, std::uint64_t fileBytes) {
    const std::uint64_t w = header.width, h = header.height;
    if (header.progressive && w * h > kLargestProgressiveJpegPixels) {
        return {SizeText(w, h) +
                    " progressive jpeg is held whole while decoded and has more pixels than "
                    "such a picture may have (" +
                    std::to_string(kLargestProgressiveJpegPixels) + ")",
                PictureFault::TooLarge};
    }
    if (fileBytes < header.leastBytes) {
        return {SizeText(w, h) + " jpeg in " + std::to_string(fileBytes) +
                    " bytes: too few for its picture (at least a bit a block, " +
                    std::to_string(header.leastBytes) + " bytes)",
                PictureFault::Damaged};
    }
    return {};
}

std::optional<DecodeResult> DecodeJpeg(std::span<const std::uint8_t> p, const PictureHeader& h,
                                       std::uint32_t maxEdge, DecodeScale scale) {
    if (std::string e = DecodeEdgeError(h.width, h.height, maxEdge); !e.empty()) {
        return DecodeResult{nullptr, e};
    }
    if (PictureRefusal r = JpegLimitError(h, p.size()); r.refused()) {
        return DecodeResult{nullptr, std::move(r.error)};
    }
    const tjscalingfactor factor{scale.num, scale.denom};
    const auto w = static_cast<std::uint32_t>(TJSCALED(static_cast<int>(h.width), factor));
    const auto ht = static_cast<std::uint32_t>(TJSCALED(static_cast<int>(h.height), factor));
    try {
        auto bmp = NewDecodedBitmap(w, ht);
        JpegRows read = DecodeJpegRows(ThreadDecompressor(), p, h, scale, TJPF_BGR,
                                       bmp->pixels.data(), bmp->stride);
        if (!read.error.empty()) {
            return DecodeResult{nullptr, std::move(read.error)};
        }
        return DecodeResult{std::move(bmp), {}, std::move(read.damage)};
    } catch (const std::bad_alloc&) {
        return DecodeResult{nullptr, NoMemoryError(w, ht)};
    }
}

DecodeIntoResult DecodeJpegInto(std::span<const std::uint8_t> picture, const PictureHeader& h,
                                std::uint32_t maxEdge, std::uint32_t edge, std::uint8_t* rows,
                                std::size_t pitch) {
    DecodeIntoResult r;
    r.width = h.width;
    r.height = h.height;
    if (r.error = DecodeEdgeError(r.width, r.height, maxEdge); !r.error.empty()) {
        return r;
    }
    if (r.width != edge || r.height != edge) {
        return r;
    }
    try {
        JpegRows read =
            DecodeJpegRows(ThreadDecompressor(), picture, h, {}, TJPF_BGRX, rows, pitch);
        r.error = std::move(read.error);
        r.damage = std::move(read.damage);
    } catch (const std::bad_alloc&) {
        r.error = NoMemoryError(r.width, r.height);
    }
    r.written = r.error.empty();
    return r;
}
