#include "data/ImageDecoder.h"

#include "data/BoxMeans.h"
#include "data/TiffDecoder.h"

#include "platform/Parallel.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <turbojpeg.h>

namespace {

// TurboJPEG handles are not to be shared between threads; each decoding thread keeps its own.
tjhandle ThreadDecompressor() {
    struct Handle {
        tjhandle h = tjInitDecompress();
        ~Handle() {
            if (h != nullptr) {
                tjDestroy(h);
            }
        }
    };
    thread_local Handle handle;
    return handle.h;
}

std::unique_ptr<Bitmap> NewFace(std::uint32_t w, std::uint32_t h) {
    auto bmp = std::make_unique<Bitmap>();
    bmp->width = w;
    bmp->height = h;
    bmp->bitsPerPixel = 24;
    bmp->stride = std::size_t{w} * 3;
    bmp->pixels.resize(bmp->stride * h); // every decoder writes every row
    return bmp;
}

std::string NoMemory(std::uint64_t w, std::uint64_t h) {
    return "not enough memory for " + SizeText(w, h);
}

// ---- JPEG ---------------------------------------------------------------------------------

struct JpegHeader {
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    std::string error;
};

JpegHeader ReadJpegHeader(tjhandle tj, std::span<const std::uint8_t> p) {
    JpegHeader h;
    if (tj == nullptr) {
        h.error = "cannot start the JPEG decoder";
    } else if (tjDecompressHeader3(tj, p.data(), p.size(), &h.width, &h.height, &h.subsamp,
                                   &h.colorspace) != 0) {
        h.error = std::string("cannot be decoded (") + tjGetErrorStr2(tj) + ")";
    }
    return h;
}

bool IsCmyk(int colorspace) {
    return colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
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
JpegRows DecodeJpegRows(tjhandle tj, std::span<const std::uint8_t> p, const JpegHeader& h,
                        DecodeScale scale, int pixelFormat, std::uint8_t* rows, std::size_t pitch) {
    // TurboJPEG reduces while decoding (fewer coefficients per block) to the size asked for.
    const tjscalingfactor factor{scale.num, scale.denom};
    const int w = TJSCALED(h.width, factor), ht = TJSCALED(h.height, factor);
    if (!IsCmyk(h.colorspace)) {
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

DecodeResult DecodeJpeg(std::span<const std::uint8_t> p, std::uint32_t maxEdge, DecodeScale scale) {
    tjhandle tj = ThreadDecompressor();
    const JpegHeader h = ReadJpegHeader(tj, p);
    if (!h.error.empty()) {
        return {nullptr, h.error};
    }
    if (std::string e = DecodeEdgeError(static_cast<std::uint32_t>(h.width),
                                        static_cast<std::uint32_t>(h.height), maxEdge);
        !e.empty()) {
        return {nullptr, e};
    }
    if (PictureRefusal r = DecodeLimitError(p, static_cast<std::uint64_t>(h.width),
                                            static_cast<std::uint64_t>(h.height), p.size());
        r.refused()) {
        return {nullptr, std::move(r.error)};
    }
    const tjscalingfactor factor{scale.num, scale.denom};
    const auto w = static_cast<std::uint32_t>(TJSCALED(h.width, factor));
    const auto ht = static_cast<std::uint32_t>(TJSCALED(h.height, factor));
    try {
        auto bmp = NewFace(w, ht);
        JpegRows read = DecodeJpegRows(tj, p, h, scale, TJPF_BGR, bmp->pixels.data(), bmp->stride);
        if (!read.error.empty()) {
            return {nullptr, std::move(read.error)};
        }
        return {std::move(bmp), {}, std::move(read.damage)};
    } catch (const std::bad_alloc&) {
        return {nullptr, NoMemory(w, ht)};
    }
}

// ---- every other format, through Qt --------------------------------------------------------

// ---- PNG's header ---------------------------------------------------------------------------

// A PNG's size and colour type, from its first chunk (IHDR), which the format puts right after
// the signature. Read here rather than by the PNG library, which reads every chunk up to the
// pixels first: text chunks among them, whose lengths a file can make claim gigabytes.
ProbeResult ReadPngHeader(std::span<const std::uint8_t> p) {
    const auto word = [&](std::size_t at) {
        return std::uint32_t{p[at]} << 24 | std::uint32_t{p[at + 1]} << 16 |
               std::uint32_t{p[at + 2]} << 8 | std::uint32_t{p[at + 3]};
    };
    ProbeResult r;
    if (p.size() < 33 || word(8) != 13 || std::memcmp(p.data() + 12, "IHDR", 4) != 0) {
        r.error = "cannot be decoded (no PNG header)";
        return r;
    }
    const std::uint32_t width = word(16), height = word(20);
    const int colourType = p[25];
    // The format's own bounds: sides of 1 to 2^31 - 1, and the five colour types.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX ||
        (colourType != 0 && colourType != 2 && colourType != 3 && colourType != 4 &&
         colourType != 6)) {
        r.error = "cannot be decoded (PNG header of " + SizeText(width, height) + ", colour type " +
                  std::to_string(colourType) + ")";
        return r;
    }
    r.info.format = "png";
    r.info.width = width;
    r.info.height = height;
    // Grey and palette pictures have one component, grey with alpha is shown as colour with it.
    r.info.components = colourType == 0 || colourType == 3 ? 1 : colourType == 2 ? 3 : 4;
    return r;
}

// ---- PNG, reduced while it is decoded ------------------------------------------------------

bool IsInterlacedPng(std::span<const std::uint8_t> p) {
    return p.size() > 28 && p[28] != 0; // IHDR's interlace method
}

struct PngDecode {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    char message[256] = {};
    char warning[256] = {}; // libpng's first warning: a fault it reads past (a chunk's checksum)
};

void ReadPngBytes(png_structp png, png_bytep out, std::size_t count) {
    auto* d = static_cast<PngDecode*>(png_get_io_ptr(png));
    if (d->bytes.size() - d->at < count) {
        png_error(png, "the picture is cut short");
    }
    std::memcpy(out, d->bytes.data() + d->at, count);
    d->at += count;
}

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    auto* d = static_cast<PngDecode*>(png_get_error_ptr(png));
    std::snprintf(d->message, sizeof d->message, "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp png, png_const_charp message) {
    auto* d = static_cast<PngDecode*>(png_get_error_ptr(png));
    if (d->warning[0] == '\0') {
        std::snprintf(d->warning, sizeof d->warning, "%s", message);
    }
}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

struct PngRows {
    std::uint32_t height;
    std::vector<std::uint8_t>& row;
    BoxMeanRows& boxes;
};

// Reads the picture's rows into its boxes of means.
[[gnu::noinline]] void ReadPngRows(png_structp png, png_infop info, const PngRows& rows) {
    png_set_read_fn(png, png_get_error_ptr(png), ReadPngBytes);
    // Text, colour profiles and other metadata play no part in the pixels: skipped unread,
    // however long a file says they are.
    static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0eXIf\0sPLT";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 6);
    png_read_info(png, info);
    // Blue, green, red, 8 bits: palettes and grey expanded, alpha dropped with the colour kept as
    // stored, as a whole decode gives them.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    png_set_bgr(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != rows.row.size()) {
        png_error(png, "unexpected row size");
    }
    const std::uint8_t* in = rows.row.data();
    for (std::uint32_t y = 0; y < rows.height; ++y) {
        png_read_row(png, rows.row.data(), nullptr);
        rows.boxes.Add(y, [in](std::uint32_t x) {
            const std::uint8_t* p = in + std::size_t{x} * 3;
            return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
        });
    }
}

// libpng reports a fault by longjmp to here: nothing of this frame changes after setjmp.
bool ReadPngRowsCaught(png_structp png, png_infop info, const PngRows& rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    ReadPngRows(png, info, rows);
    return true;
}

// The chunks after the pixels, up to the end of the file, read as ReadPngRowsCaught reads.
bool ReadPngEndCaught(png_structp png) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_end(png, nullptr);
    return true;
}

// A PNG read row by row and reduced by `factor` on either side as the rows come: a pixel of the
// result is the mean of a factor x factor box of the picture's (fewer at the right and bottom
// edges). The picture is never held whole, only one of its rows and the sums of a row of boxes.
// An interlaced PNG, whose rows come whole from its last pass only, is not taken (nullopt).
std::optional<DecodeResult> DecodePngReduced(std::span<const std::uint8_t> p, std::uint32_t maxEdge,
                                             std::uint32_t factor) {
    const ProbeResult header = ReadPngHeader(p);
    if (!header.ok()) {
        return DecodeResult{nullptr, header.error};
    }
    if (std::string e = DecodeEdgeError(header.info.width, header.info.height, maxEdge);
        !e.empty()) {
        return DecodeResult{nullptr, e};
    }
    if (IsInterlacedPng(p)) {
        return std::nullopt;
    }
    const std::uint32_t w = header.info.width, h = header.info.height;
    PngDecode d;
    d.bytes = p;
    std::unique_ptr<Bitmap> bmp = NewFace((w + factor - 1) / factor, (h + factor - 1) / factor);
    std::vector<std::uint8_t> row(std::size_t{w} * 3);
    BoxMeanRows boxes(w, h, factor, *bmp);
    PngReader r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, PngError, PngWarning);
    if (r.png == nullptr || (r.info = png_create_info_struct(r.png)) == nullptr) {
        return DecodeResult{nullptr, NoMemory(w, h)};
    }
    if (!ReadPngRowsCaught(r.png, r.info, {h, row, boxes})) {
        return DecodeResult{nullptr, std::string("cannot be decoded (") + d.message + ")"};
    }
    // Every row is in: what goes wrong after them (a file cut short before its end chunk)
    // damages the file, not the picture, as a warning on the way does.
    const bool ended = ReadPngEndCaught(r.png);
    std::string damage;
    if (d.warning[0] != '\0') {
        damage = std::string("damaged (") + d.warning + ")";
    } else if (!ended) {
        damage = std::string("damaged (after its pixels: ") + d.message + ")";
    }
    return DecodeResult{std::move(bmp), {}, std::move(damage)};
}

// ---- WebP, reduced while it is decoded ------------------------------------------------------

// A still WebP decoded straight to its size reduced by `factor` on either side (libwebp's own
// rescaler, which averages the pixels each one covers): a lossy picture is never held whole (a
// lossless one is, by libwebp, at 4 bytes a pixel). An animation is not taken (nullopt).
std::optional<DecodeResult> DecodeWebpReduced(std::span<const std::uint8_t> p,
                                              std::uint32_t maxEdge, std::uint32_t factor) {
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) {
        return DecodeResult{nullptr, "cannot start the WebP decoder"};
    }
    if (WebPGetFeatures(p.data(), p.size(), &config.input) != VP8_STATUS_OK) {
        return DecodeResult{nullptr, "cannot be decoded (no WebP header)"};
    }
    const auto w = static_cast<std::uint32_t>(config.input.width);
    const auto h = static_cast<std::uint32_t>(config.input.height);
    if (std::string e = DecodeEdgeError(w, h, maxEdge); !e.empty()) {
        return DecodeResult{nullptr, e};
    }
    if (config.input.has_animation != 0) {
        return std::nullopt;
    }
    std::unique_ptr<Bitmap> bmp = NewFace((w + factor - 1) / factor, (h + factor - 1) / factor);
    config.options.use_scaling = factor > 1 ? 1 : 0;
    config.options.scaled_width = static_cast<int>(bmp->width);
    config.options.scaled_height = static_cast<int>(bmp->height);
    // Alpha is dropped with the colour kept as stored, as a whole decode gives it.
    config.output.colorspace = MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bmp->pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(bmp->stride);
    config.output.u.RGBA.size = bmp->pixels.size();
    const VP8StatusCode status = WebPDecode(p.data(), p.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        return DecodeResult{nullptr, "cannot be decoded (WebP status " +
                                         std::to_string(static_cast<int>(status)) + ")"};
    }
    return DecodeResult{std::move(bmp), {}};
}

// The reader reads from the caller's bytes without copying them, with the one handler of the
// picture's format (none when the format is not taken).
struct QtSource {
    QByteArray bytes;
    QBuffer buffer;
    QImageReader reader;

    explicit QtSource(std::span<const std::uint8_t> p)
        : bytes(QByteArray::fromRawData(reinterpret_cast<const char*>(p.data()),
                                        static_cast<qsizetype>(p.size()))),
          buffer(&bytes) {
        buffer.open(QIODevice::ReadOnly);
        const char* format = FormatName(SignatureFormat(p));
        reader.setDecideFormatFromContent(false);
        reader.setAutoDetectImageFormat(false);
        // An unknown format gets a name no handler has, so the reader refuses it as unknown.
        reader.setFormat(format != nullptr ? format : "-");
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

std::string ReaderError(const QImageReader& reader, std::span<const std::uint8_t> p) {
    if (reader.error() == QImageReader::UnsupportedFormatError) {
        const char* kind = FormatKind(SignatureFormat(p));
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

std::string WholeDecodeRefusal(std::span<const std::uint8_t> p, std::uint64_t w, std::uint64_t h) {
    const char* format = FormatName(SignatureFormat(p));
    return SizeText(w, h) + " " + (format != nullptr ? format : "picture") +
           " is decoded whole and has more pixels than such a picture may have (" +
           std::to_string(kLargestWholeDecodePixels) + ")";
}

DecodeResult DecodeWithQt(std::span<const std::uint8_t> p, std::uint32_t maxEdge) {
    QtSource src(p);
    if (!src.reader.canRead()) {
        return {nullptr, ReaderError(src.reader, p)};
    }
    const QSize announced = src.reader.size();
    if (announced.isValid()) {
        const auto w = static_cast<std::uint64_t>(announced.width());
        const auto h = static_cast<std::uint64_t>(announced.height());
        if (std::string e = DecodeEdgeError(w, h, maxEdge); !e.empty()) {
            return {nullptr, e};
        }
        if (w * h > kLargestWholeDecodePixels) {
            return {nullptr, WholeDecodeRefusal(p, w, h)};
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
        return {nullptr, ReaderError(src.reader, p)};
    }
    // Its size is only now known: the caller applies its rules to it.
    const auto w = static_cast<std::uint32_t>(image.width());
    const auto h = static_cast<std::uint32_t>(image.height());
    try {
        auto bmp = NewFace(w, h);
        if (image.hasAlphaChannel()) {
            // Alpha is dropped, the colour kept as stored, as a 32-bit face is uploaded.
            image = image.convertToFormat(QImage::Format_RGBA8888);
            if (image.isNull()) {
                return {nullptr, NoMemory(w, h)};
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
                return {nullptr, NoMemory(w, h)};
            }
            for (std::uint32_t y = 0; y < h; ++y) {
                std::memcpy(bmp->Row(y), image.constScanLine(static_cast<int>(y)), bmp->stride);
            }
        }
        return {std::move(bmp), {}};
    } catch (const std::bad_alloc&) {
        return {nullptr, NoMemory(w, h)};
    }
}

} // namespace

ProbeResult ProbePicture(std::span<const std::uint8_t> picture) {
    ProbeResult r;
    const PictureFormat format = SignatureFormat(picture);
    if (format == PictureFormat::Jpeg) {
        const JpegHeader h = ReadJpegHeader(ThreadDecompressor(), picture);
        if (!h.error.empty()) {
            r.error = h.error;
            return r;
        }
        r.info.format = "jpeg";
        r.info.width = static_cast<std::uint32_t>(h.width);
        r.info.height = static_cast<std::uint32_t>(h.height);
        r.info.components = h.colorspace == TJCS_GRAY ? 1 : IsCmyk(h.colorspace) ? 4 : 3;
        return r;
    }
    if (format == PictureFormat::Png) {
        return ReadPngHeader(picture);
    }
    if (format == PictureFormat::Tiff) {
        return ReadTiffHeader(picture);
    }
    QtSource src(picture);
    if (!src.reader.canRead()) {
        r.error = ReaderError(src.reader, picture);
        r.fault = ReaderFault(src.reader);
        return r;
    }
    const QSize size = src.reader.size();
    if (!size.isValid() || size.isEmpty()) {
        r.error = "cannot be decoded (its header gives no size)";
        return r;
    }
    r.info.format = src.reader.format().toStdString();
    r.info.width = static_cast<std::uint32_t>(size.width());
    r.info.height = static_cast<std::uint32_t>(size.height());
    r.info.components = Components(src.reader.imageFormat());
    return r;
}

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

std::vector<DecodeScale> DecodeScales(std::span<const std::uint8_t> picture) {
    const PictureFormat format = SignatureFormat(picture);
    if (format == PictureFormat::Jpeg) {
        return JpegScales();
    }
    const bool png = format == PictureFormat::Png;
    const bool webp = format == PictureFormat::Webp;
    const bool tiff = format == PictureFormat::Tiff && TiffIsReduced(picture);
    if (!(png && !IsInterlacedPng(picture)) && !webp && !tiff) {
        return {DecodeScale{}};
    }
    std::vector<DecodeScale> scales;
    for (int denom = 1; denom <= kLargestReductionFactor; ++denom) {
        scales.push_back({1, denom});
    }
    return scales;
}

PictureRefusal DecodeLimitError(std::span<const std::uint8_t> picture, std::uint64_t w,
                                std::uint64_t h, std::uint64_t fileBytes) {
    if (SignatureFormat(picture) == PictureFormat::Jpeg) {
        const int frame = WalkJpegHead(picture).frameMarker;
        const bool progressive = (frame & 0x03) == 0x02; // SOF2, SOF6, SOF10, SOF14
        const bool arithmetic = frame >= 0xC9;           // may take less than a bit a block
        if (progressive && w * h > kLargestProgressiveJpegPixels) {
            return {SizeText(w, h) +
                        " progressive jpeg is held whole while decoded and has more pixels than "
                        "such a picture may have (" +
                        std::to_string(kLargestProgressiveJpegPixels) + ")",
                    PictureFault::TooLarge};
        }
        const std::uint64_t blocks = ((w + 7) / 8) * ((h + 7) / 8);
        if (!arithmetic && fileBytes < blocks / 8) {
            return {SizeText(w, h) + " jpeg in " + std::to_string(fileBytes) +
                        " bytes: too few for its picture (at least a bit a block, " +
                        std::to_string(blocks / 8) + " bytes)",
                    PictureFault::Damaged};
        }
    }
    if (w * h <= kLargestWholeDecodePixels || DecodeScales(picture).size() > 1) {
        return {};
    }
    return {WholeDecodeRefusal(picture, w, h), PictureFault::TooLarge};
}

DecodeResult DecodePicture(std::span<const std::uint8_t> picture, std::uint32_t maxEdge,
                           DecodeScale scale) {
    try {
        const PictureFormat format = SignatureFormat(picture);
        if (format == PictureFormat::Jpeg) {
            return DecodeJpeg(picture, maxEdge, scale);
        }
        if (scale.num == 1) {
            const auto factor = static_cast<std::uint32_t>(scale.denom);
            std::optional<DecodeResult> r;
            if (format == PictureFormat::Png) {
                r = DecodePngReduced(picture, maxEdge, factor);
            } else if (format == PictureFormat::Webp) {
                r = DecodeWebpReduced(picture, maxEdge, factor);
            } else if (format == PictureFormat::Tiff) {
                r = DecodeTiffReduced(picture, maxEdge, factor);
            }
            if (r) {
                return std::move(*r);
            }
        }
        return DecodeWithQt(picture, maxEdge);
    } catch (const std::bad_alloc&) {
        return {nullptr, "not enough memory"};
    }
}

DecodeIntoResult DecodePictureInto(std::span<const std::uint8_t> picture, std::uint32_t maxEdge,
                                   std::uint32_t edge, std::uint8_t* rows, std::size_t pitch) {
    DecodeIntoResult r;
    if (SignatureFormat(picture) == PictureFormat::Jpeg) {
        tjhandle tj = ThreadDecompressor();
        const JpegHeader h = ReadJpegHeader(tj, picture);
        if (!h.error.empty()) {
            r.error = h.error;
            return r;
        }
        r.width = static_cast<std::uint32_t>(h.width);
        r.height = static_cast<std::uint32_t>(h.height);
        if (r.error = DecodeEdgeError(r.width, r.height, maxEdge); !r.error.empty()) {
            return r;
        }
        if (r.width != edge || r.height != edge) {
            return r;
        }
        try {
            JpegRows read = DecodeJpegRows(tj, picture, h, {}, TJPF_BGRX, rows, pitch);
            r.error = std::move(read.error);
            r.damage = std::move(read.damage);
        } catch (const std::bad_alloc&) {
            r.error = NoMemory(r.width, r.height);
        }
        r.written = r.error.empty();
        return r;
    }
    // The platform readers give their pixels only as a whole picture: through a 24-bit bitmap.
    const DecodeResult decoded = DecodePicture(picture, maxEdge);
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
                                         std::uint32_t maxEdge) {
    std::vector<DecodeResult> results(pictures.size());
    platform::ParallelFor(pictures.size(),
                          [&](std::size_t i) { results[i] = DecodePicture(pictures[i], maxEdge); });
    return results;
}
