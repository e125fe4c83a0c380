#include "data/picture/Tiff.h"

#include "data/BoxMeans.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// ---- libtiff over the caller's bytes ----------------------------------------------------------

struct TiffSource {
    std::span<const std::uint8_t> bytes;
    std::uint64_t at = 0;
    std::string error; // the last error libtiff reported, empty if none
};

tmsize_t ReadTiffBytes(thandle_t handle, void* out, tmsize_t count) {
    auto* s = static_cast<TiffSource*>(handle);
    if (count < 0) {
        return -1;
    }
    const std::uint64_t left = s->at < s->bytes.size() ? s->bytes.size() - s->at : 0;
    const auto n = static_cast<std::size_t>(std::min(left, static_cast<std::uint64_t>(count)));
    if (n > 0) {
        std::memcpy(out, s->bytes.data() + s->at, n);
    }
    s->at += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteNoTiffBytes(thandle_t, void*, tmsize_t) {
    return -1;
}

// Any position may be sought (past the end, reads give nothing); toff_t wraps as libtiff counts.
toff_t SeekTiffBytes(thandle_t handle, toff_t offset, int whence) {
    auto* s = static_cast<TiffSource*>(handle);
    switch (whence) {
    case SEEK_SET:
        s->at = offset;
        break;
    case SEEK_CUR:
        s->at += offset;
        break;
    case SEEK_END:
        s->at = s->bytes.size() + offset;
        break;
    default:
        return static_cast<toff_t>(-1);
    }
    return s->at;
}

int CloseTiffBytes(thandle_t) {
    return 0;
}

toff_t TiffByteCount(thandle_t handle) {
    return static_cast<TiffSource*>(handle)->bytes.size();
}

int MapNoTiffBytes(thandle_t, void**, toff_t*) {
    return 0;
}

void UnmapNoTiffBytes(thandle_t, void*, toff_t) {}

// Kept for the report, never printed: "handled", so libtiff's global handlers stay silent too.
int KeepTiffError(TIFF*, void* source, const char*, const char* format, va_list args) {
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    std::string& error = static_cast<TiffSource*>(source)->error;
    error = message;
    while (!error.empty() && (error.back() == '.' || error.back() == '\n')) {
        error.pop_back();
    }
    return 1;
}

int IgnoreTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// libtiff's process-wide handlers print to stderr. Every handle opened here has its own; the
// process-wide ones serve Qt's reader alone (the TIFFs of floating-point samples left to it), whose
// error says all they would. Silenced before main() runs, so before any thread decodes.
const bool kLibtiffSilenced = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
}();

struct TiffHandle {
    TIFF* tif = nullptr;
    TiffHandle() = default;
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;
    ~TiffHandle() {
        if (tif != nullptr) {
            TIFFClose(tif);
        }
    }
};

// Opens the TIFF in `s` at its first directory: read only, never mapped, its messages kept in
// `s`, no single allocation above kLargestTiffBlockBytes whatever its directory claims.
void OpenTiff(TiffSource& s, TiffHandle& handle) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        s.error = "not enough memory";
        return;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kLargestTiffBlockBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepTiffError, &s);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreTiffWarning, nullptr);
    handle.tif =
        TIFFClientOpenExt("TIFF", "rm", &s, ReadTiffBytes, WriteNoTiffBytes, SeekTiffBytes,
                          CloseTiffBytes, TiffByteCount, MapNoTiffBytes, UnmapNoTiffBytes, options);
    TIFFOpenOptionsFree(options);
}

std::string TiffFailure(const TiffSource& s, const char* otherwise) {
    return "cannot be decoded (" + (s.error.empty() ? std::string(otherwise) : s.error) + ")";
}

// The first directory's size, or why it has none the decoders take.
std::string ReadTiffSize(TIFF* tif, std::uint32_t& width, std::uint32_t& height) {
    width = height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
        const std::string size = SizeText(width, height);
        width = height = 0;
        return "cannot be decoded (TIFF header of " + size + ")";
    }
    return {};
}

// Samples of floating point, which libtiff's RGBA reader does not convert and Qt's reader does.
bool FloatingPoint(TIFF* tif) {
    std::uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    return format == SAMPLEFORMAT_IEEEFP;
}

// ---- the picture, a band of rows at a time -----------------------------------------------------

// libtiff's RGBA reader multiplies the colour by an alpha it is told is not associated with it.
// Told that it is, the reader leaves the colour as stored, as every other road gives it.
void KeepColourAsStored(TIFF* tif) {
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 1 && count > 0 &&
        kinds[0] == EXTRASAMPLE_UNASSALPHA) {
        std::vector<std::uint16_t> associated(kinds, kinds + count);
        associated[0] = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, associated.data());
    }
}

struct RgbaImage {
    TIFFRGBAImage img{};
    bool begun = false;
    RgbaImage() = default;
    RgbaImage(const RgbaImage&) = delete;
    RgbaImage& operator=(const RgbaImage&) = delete;
    ~RgbaImage() {
        if (begun) {
            TIFFRGBAImageEnd(&img);
        }
    }
};

// The rows libtiff decodes at once (a strip's, or a row of tiles'), with the bytes that takes
// besides the band's raster: its buffer for one strip or tile, of every plane when they are
// stored apart.
struct TiffBlocks {
    std::uint32_t columns = 0, rows = 1;
    std::uint64_t bytes = 0;
    const char* name = "a strip";
};

TiffBlocks ReadTiffBlocks(TIFF* tif, std::uint32_t width, std::uint32_t height) {
    TiffBlocks b;
    b.columns = width;
    std::uint32_t rows = 0;
    if (TIFFIsTiled(tif) != 0) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &b.columns);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
        b.bytes = TIFFTileSize64(tif);
        b.name = "a tile";
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows); // all rows when not told
        rows = std::min(rows, height);
        b.bytes = TIFFStripSize64(tif);
    }
    std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (planar == PLANARCONFIG_SEPARATE) {
        b.bytes *= std::min<std::uint16_t>(samples, 4);
    }
    b.rows = std::max<std::uint32_t>(rows, 1);
    return b;
}

} // namespace

std::optional<DecodeResult> DecodeTiff(std::span<const std::uint8_t> p, const PictureHeader& header,
                                       std::uint32_t maxEdge, DecodeScale scale) {
    if (scale.num != 1) {
        return std::nullopt;
    }
    const auto factor = static_cast<std::uint32_t>(std::max(scale.denom, 1));
    TiffSource s;
    s.bytes = p;
    TiffHandle handle;
    OpenTiff(s, handle);
    if (handle.tif == nullptr) {
        return DecodeResult{nullptr, TiffFailure(s, "no TIFF header")};
    }
    TIFF* tif = handle.tif;
    const std::uint32_t w = header.width, h = header.height;
    if (std::string e = DecodeEdgeError(w, h, maxEdge); !e.empty()) {
        return DecodeResult{nullptr, e};
    }
    if (header.scales.size() == 1) {
        return std::nullopt; // floating point: Qt's reader decodes it whole
    }
    char message[1024] = {};
    if (TIFFRGBAImageOK(tif, message) == 0) {
        return DecodeResult{nullptr, std::string("cannot be decoded (") + message + ")"};
    }
    // Bands of whole strips or rows of tiles, so each is decoded once, and at least a row of
    // boxes high. A box may straddle two bands: its sums carry over.
    const TiffBlocks blocks = ReadTiffBlocks(tif, w, h);
    const std::uint64_t unit = std::min(blocks.rows, h);
    const std::uint64_t band = std::min<std::uint64_t>(h, (factor + unit - 1) / unit * unit);
    if (blocks.bytes > kLargestTiffBlockBytes || w * band * 4 > kLargestTiffBlockBytes) {
        return DecodeResult{nullptr, "cannot be decoded (" + std::string(blocks.name) + " of " +
                                         SizeText(blocks.columns, blocks.rows) +
                                         " would take more than 256 MiB at once)"};
    }
    KeepColourAsStored(tif);
    RgbaImage rgba;
    if (TIFFRGBAImageBegin(&rgba.img, tif, 1, message) == 0) {
        return DecodeResult{nullptr, std::string("cannot be decoded (") + message + ")"};
    }
    rgba.begun = true;
    // Rows as stored, as for every format: the photo's road turns a picture by its orientation.
    rgba.img.req_orientation = rgba.img.orientation;

    try {
        auto bmp = std::make_unique<Bitmap>((w + factor - 1) / factor, (h + factor - 1) / factor);
        std::vector<std::uint32_t> raster(static_cast<std::size_t>(w * band));
        BoxMeanRows boxes(w, h, factor, *bmp);
        for (std::uint32_t top = 0; top < h; top += static_cast<std::uint32_t>(band)) {
            const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(band, h - top));
            rgba.img.row_offset = static_cast<int>(top);
            if (TIFFRGBAImageGet(&rgba.img, raster.data(), w, rows) == 0) {
                return DecodeResult{nullptr, TiffFailure(s, "its pixels cannot be read")};
            }
            for (std::uint32_t y = 0; y < rows; ++y) {
                const std::uint32_t* abgr = raster.data() + std::size_t{w} * y;
                boxes.Add(top + y, [abgr](std::uint32_t x) {
                    return std::array<std::uint8_t, 3>{
                        static_cast<std::uint8_t>(TIFFGetB(abgr[x])),
                        static_cast<std::uint8_t>(TIFFGetG(abgr[x])),
                        static_cast<std::uint8_t>(TIFFGetR(abgr[x]))};
                });
            }
        }
        return DecodeResult{std::move(bmp), {}};
    } catch (const std::bad_alloc&) {
        return DecodeResult{nullptr, "not enough memory for " + SizeText(w, h)};
    }
}

ProbeResult ProbeTiff(std::span<const std::uint8_t> picture) {
    ProbeResult r;
    TiffSource s;
    s.bytes = picture;
    TiffHandle handle;
    OpenTiff(s, handle);
    if (handle.tif == nullptr) {
        r.error = TiffFailure(s, "no TIFF header");
        return r;
    }
    std::uint32_t w = 0, h = 0;
    if (r.error = ReadTiffSize(handle.tif, w, h); !r.error.empty()) {
        return r;
    }
    std::uint16_t samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(handle.tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (TIFFGetField(handle.tif, TIFFTAG_PHOTOMETRIC, &photometric) == 0) {
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    r.header.format = PictureFormat::Tiff;
    r.header.width = w;
    r.header.height = h;
    if (!FloatingPoint(handle.tif)) {
        r.header.scales = WholeFactorScales();
    }
    // As for a PNG: grey with alpha is shown as colour with it.
    switch (photometric) {
    case PHOTOMETRIC_PALETTE:
        r.header.components = 1;
        break;
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        r.header.components = samples > 1 ? 4 : 1;
        break;
    case PHOTOMETRIC_SEPARATED:
        r.header.components = 4;
        break;
    default:
        r.header.components = samples > 3 ? 4 : 3;
        break;
    }
    return r;
}
