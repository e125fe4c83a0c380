#include "data/picture/Png.h"

#include "data/BoxMeans.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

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

} // namespace

// Read here rather than by the PNG library, which reads every chunk up to the pixels first: text
// chunks among them, whose lengths a file can make claim gigabytes.
ProbeResult ProbePng(std::span<const std::uint8_t> p) {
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
    PictureHeader& h = r.header;
    h.format = PictureFormat::Png;
    h.width = width;
    h.height = height;
    // Grey and palette pictures have one component, grey with alpha is shown as colour with it.
    h.components = colourType == 0 || colourType == 3 ? 1 : colourType == 2 ? 3 : 4;
    const bool interlaced = p[28] != 0; // IHDR's interlace method
    if (!interlaced) {
        h.scales = WholeFactorScales();
    }
    return r;
}

// A PNG read row by row and reduced by `factor` on either side as the rows come: a pixel of the
// result is the mean of a factor x factor box of the picture's (fewer at the right and bottom
// edges). The picture is never held whole, only one of its rows and the sums of a row of boxes.
std::optional<DecodeResult> DecodePng(std::span<const std::uint8_t> p, const PictureHeader& header,
                                      std::uint32_t maxEdge, DecodeScale scale) {
    if (scale.num != 1) {
        return std::nullopt;
    }
    const std::uint32_t w = header.width, h = header.height;
    if (std::string e = DecodeEdgeError(w, h, maxEdge); !e.empty()) {
        return DecodeResult{nullptr, e};
    }
    if (header.scales.size() == 1) {
        return std::nullopt; // interlaced: no reduction offered, Qt's reader decodes it whole
    }
    const auto factor = static_cast<std::uint32_t>(scale.denom);
    PngDecode d;
    d.bytes = p;
    std::unique_ptr<Bitmap> bmp =
        NewDecodedBitmap((w + factor - 1) / factor, (h + factor - 1) / factor);
    std::vector<std::uint8_t> row(std::size_t{w} * 3);
    BoxMeanRows boxes(w, h, factor, *bmp);
    PngReader r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, PngError, PngWarning);
    if (r.png == nullptr || (r.info = png_create_info_struct(r.png)) == nullptr) {
        return DecodeResult{nullptr, NoMemoryError(w, h)};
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
