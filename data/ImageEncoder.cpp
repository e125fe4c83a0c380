#include "data/ImageEncoder.h"

#include "data/ImageEncoderDeflate.h"

#include "platform/AtomicFile.h"
#include "platform/Parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <emmintrin.h>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <turbojpeg.h>
#include <zlib.h>

namespace {

// Rows [first, first + rows) of the bitmap as a baseline JFIF file, 4:2:0.
std::vector<std::uint8_t> CompressRows(const Bitmap& bitmap, std::uint32_t first,
                                       std::uint32_t rows, int quality, int format) {
    tjhandle tj = tjInitCompress();
    if (tj == nullptr) {
        throw std::runtime_error("EncodeJpeg: cannot start the JPEG encoder");
    }
    const auto w = static_cast<int>(bitmap.width);
    const auto h = static_cast<int>(rows);
    // Room for the largest JPEG the picture can make, more than its pixels take, left unfilled:
    // only the pages the encoder writes are ever resident.
    unsigned long size = tjBufSize(w, h, TJSAMP_420);
    const std::unique_ptr<unsigned char[]> room(new unsigned char[size]);
    unsigned char* buffer = room.get();
    // Without TJFLAG_PROGRESSIVE the encoder writes a baseline JFIF file.
    const int rc = tjCompress2(tj, bitmap.Row(first), w, static_cast<int>(bitmap.stride), h, format,
                               &buffer, &size, TJSAMP_420, quality, TJFLAG_NOREALLOC);
    const std::string error = rc != 0 ? tjGetErrorStr2(tj) : "";
    tjDestroy(tj);
    if (rc != 0) {
        throw std::runtime_error("EncodeJpeg: " + error);
    }
    return std::vector<std::uint8_t>(buffer, buffer + size);
}

// The places in a JPEG of its frame header's marker and its scan header's, and where the scan's
// entropy-coded data begins; all zero when its segments do not lead to a scan.
struct JpegLayout {
    std::size_t frame = 0, scan = 0, data = 0;
};

JpegLayout LayoutOf(const std::vector<std::uint8_t>& jpeg) {
    JpegLayout layout;
    for (std::size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == 0xFF;) {
        const std::size_t length = std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
        if (jpeg[i + 1] == 0xC0) {
            layout.frame = i;
        }
        if (jpeg[i + 1] == 0xDA) {
            layout.scan = i;
            layout.data = i + 2 + length;
            return layout;
        }
        i += 2 + length;
    }
    return {};
}

} // namespace

std::vector<std::uint8_t> EncodeJpeg(const Bitmap& bitmap, int quality) {
    int format = 0;
    if (bitmap.bitsPerPixel == 24) {
        format = TJPF_BGR;
    } else if (bitmap.bitsPerPixel == 32) {
        format = TJPF_BGRX;
    } else {
        throw std::invalid_argument("EncodeJpeg: " + std::to_string(bitmap.bitsPerPixel) +
                                    " bits per pixel");
    }
    // Bands of 64 rows, four rows of 16 x 16 blocks, encoded on every core, each its own JPEG
    // whose coefficients and entropy-coded data are those of the same rows in one JPEG of the
    // whole: the prediction of each block's mean starts anew at a band as at a restart marker.
    // So the bands' data follow one another with a restart marker between two, in the first
    // band's file with a restart interval of one band's blocks and the whole height. The count
    // does not depend on the machine, so neither do the bytes written.
    constexpr std::uint32_t kBandRows = 64;
    const std::uint64_t interval = kBandRows / 16 * ((std::uint64_t{bitmap.width} + 15) / 16);
    if (bitmap.height <= kBandRows || interval > 0xFFFF) {
        return CompressRows(bitmap, 0, bitmap.height, quality, format);
    }
    const std::uint32_t count = (bitmap.height + kBandRows - 1) / kBandRows;
    std::vector<std::vector<std::uint8_t>> bands(count);
    std::vector<std::string> errors(count);
    platform::ParallelFor(count, [&](std::size_t i) {
        const auto first = static_cast<std::uint32_t>(i) * kBandRows;
        try {
            bands[i] = CompressRows(bitmap, first, std::min(kBandRows, bitmap.height - first),
                                    quality, format);
        } catch (const std::exception& e) {
            errors[i] = e.what();
        }
    });
    for (const std::string& error : errors) {
        if (!error.empty()) {
            throw std::runtime_error(error);
        }
    }
    const JpegLayout first = LayoutOf(bands[0]);
    std::size_t total = first.data + 6 + 2;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::vector<std::uint8_t>& band = bands[i];
        const JpegLayout layout = LayoutOf(band);
        // Every band's headers are the first's but for its height; each ends its data with EOI.
        const bool alike =
            layout.data == first.data && layout.frame == first.frame && first.frame != 0 &&
            std::equal(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(first.frame + 5),
                       bands[0].begin()) &&
            std::equal(band.begin() + static_cast<std::ptrdiff_t>(first.frame + 7),
                       band.begin() + static_cast<std::ptrdiff_t>(first.data),
                       bands[0].begin() + static_cast<std::ptrdiff_t>(first.frame + 7)) &&
            band.size() >= first.data + 2 && band[band.size() - 2] == 0xFF && band.back() == 0xD9;
        if (!alike) {
            return CompressRows(bitmap, 0, bitmap.height, quality, format); // never expected
        }
        total += band.size() - first.data - 2 + 2;
    }
    std::vector<std::uint8_t> jpeg;
    jpeg.reserve(total);
    jpeg.insert(jpeg.end(), bands[0].begin(),
                bands[0].begin() + static_cast<std::ptrdiff_t>(first.scan));
    jpeg[first.frame + 5] = static_cast<std::uint8_t>(bitmap.height >> 8);
    jpeg[first.frame + 6] = static_cast<std::uint8_t>(bitmap.height);
    jpeg.insert(jpeg.end(), {0xFF, 0xDD, 0x00, 0x04, static_cast<std::uint8_t>(interval >> 8),
                             static_cast<std::uint8_t>(interval)});
    jpeg.insert(jpeg.end(), bands[0].begin() + static_cast<std::ptrdiff_t>(first.scan),
                bands[0].begin() + static_cast<std::ptrdiff_t>(first.data));
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0) {
            jpeg.insert(jpeg.end(), {0xFF, static_cast<std::uint8_t>(0xD0 + (i - 1) % 8)});
        }
        const std::vector<std::uint8_t>& band = bands[i];
        jpeg.insert(jpeg.end(), band.begin() + static_cast<std::ptrdiff_t>(first.data),
                    band.end() - 2);
        std::vector<std::uint8_t>().swap(bands[i]);
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

namespace {

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

void PutChunk(std::vector<std::uint8_t>& out, const char (&type)[5],
              std::span<const std::uint8_t> data) {
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const auto* t = reinterpret_cast<const std::uint8_t*>(type);
    out.insert(out.end(), t, t + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, t, 4);
    if (!data.empty()) { // zlib takes a null buffer as a request for the initial value
        crc = crc32_z(crc, data.data(), data.size());
    }
    PutBigEndian(out, static_cast<std::uint32_t>(crc));
}

// Rows [first, last) of the image, filtered and deflated as one piece of the stream: raw
// deflate, ended by a sync flush (the last piece by the final block), so that the pieces simply
// follow each other.
struct Piece {
    std::uint32_t first = 0, last = 0;
    // Where it is deflated, in its thread's block, not zero-filled: only what the compressor
    // writes is ever touched.
    std::uint8_t* deflated = nullptr;
    std::size_t capacity = 0;
    std::size_t size = 0;
    uLong adler = 1;
    std::size_t raw = 0;
    std::string error;
};

// Row y of the bitmap as the file's red, green, blue.
void RgbRow(const Bitmap& bmp, std::uint32_t y, std::uint8_t* out) {
    const std::size_t bytesPerPixel = bmp.bitsPerPixel / 8;
    const std::uint8_t* row = bmp.Row(y);
    for (std::uint32_t x = 0; x < bmp.width; ++x, row += bytesPerPixel, out += 3) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
    }
}

// The "Paeth" filter of a row of `n` bytes, 3 a pixel: each byte less the one of its left, upper
// and upper left neighbours nearest to their gradient (a zero row above the first). Of the five
// filters it leaves a photograph's rows the most alike, which the run-length coder
// (ImageEncoderDeflate) needs. Each byte is apart from the others: sixteen at a time in SSE2
// registers.
void PaethRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t n,
              std::uint8_t* out) {
    auto one = [&](std::size_t i) {
        const int a = i >= 3 ? row[i - 3] : 0, b = above[i], c = i >= 3 ? above[i - 3] : 0;
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        out[i] = static_cast<std::uint8_t>(row[i] - predicted);
    };
    std::size_t i = 0;
    for (; i < 3 && i < n; ++i) {
        one(i);
    }
    const __m128i zero = _mm_setzero_si128();
    auto predict = [&](__m128i a, __m128i b, __m128i c) { // eight bytes widened to 16 bits
        auto abs = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
        const __m128i pa = abs(_mm_sub_epi16(b, c)), pb = abs(_mm_sub_epi16(a, c));
        const __m128i pc = abs(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
        // a where pa <= pb and pa <= pc, else b where pb <= pc, else c.
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i notB = _mm_cmpgt_epi16(pb, pc);
        const __m128i bOrC = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
        return _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
    };
    for (; i + 16 <= n; i += 16) {
        auto load = [](const std::uint8_t* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        };
        const __m128i a = load(row + i - 3), b = load(above + i), c = load(above + i - 3);
        const __m128i low = predict(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                    _mm_unpacklo_epi8(c, zero));
        const __m128i high = predict(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                     _mm_unpackhi_epi8(c, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_sub_epi8(load(row + i), _mm_packus_epi16(low, high)));
    }
    for (; i < n; ++i) {
        one(i);
    }
}

void DeflateRows(const Bitmap& bmp, Piece& piece, bool final) {
    const std::size_t rgbBytes = std::size_t{bmp.width} * 3;
    const std::size_t rowBytes = 1 + rgbBytes;
    // Each thread's block of input and its tokens, kept for every piece it deflates.
    thread_local std::vector<std::uint8_t> block;
    thread_local std::vector<std::uint16_t> tokens;
    block.resize(RunDeflater::kBlockBytes);
    RunDeflater deflater(piece.deflated, piece.capacity, tokens);
    // One row at a time through small buffers: the filtered band never exists whole. The rows in
    // the file's order, this one and the one above (zeros above the first).
    std::vector<std::uint8_t> rgb(2 * rgbBytes, 0), filtered(rowBytes);
    std::uint8_t* above = rgb.data();
    std::uint8_t* row = above + rgbBytes;
    if (piece.first > 0) {
        RgbRow(bmp, piece.first - 1, above);
    }
    bool ok = true;
    std::size_t filled = 0;
    for (std::uint32_t y = piece.first; y < piece.last && ok; ++y) {
        RgbRow(bmp, y, row);
        filtered[0] = 4; // Paeth
        PaethRow(row, above, rgbBytes, filtered.data() + 1);
        std::swap(row, above);
        piece.adler = adler32_z(piece.adler, filtered.data(), rowBytes);
        for (std::size_t at = 0; at < rowBytes && ok;) {
            const std::size_t n = std::min(rowBytes - at, block.size() - filled);
            std::copy_n(filtered.data() + at, n, block.data() + filled);
            filled += n;
            at += n;
            if (filled == block.size()) {
                ok = deflater.Block(block.data(), filled,
                                    final && y + 1 == piece.last && at == rowBytes);
                filled = 0;
            }
        }
    }
    if (ok && filled > 0) {
        ok = deflater.Block(block.data(), filled, final);
    }
    if (ok && !final) {
        ok = deflater.Flush();
    }
    piece.size = deflater.Finish();
    if (!ok) {
        piece.error = "compression failed";
    }
}

} // namespace

std::vector<std::uint8_t> EncodePng(const Bitmap& bitmap) {
    if (bitmap.bitsPerPixel != 24 && bitmap.bitsPerPixel != 32) {
        throw std::invalid_argument("EncodePng: " + std::to_string(bitmap.bitsPerPixel) +
                                    " bits per pixel");
    }
    if (bitmap.width == 0 || bitmap.height == 0) {
        throw std::invalid_argument("EncodePng: an empty bitmap");
    }
    // A piece each 64 rows, at most 64: several a core on a few cores, so that a core done with
    // plain sky takes on more of the detailed ground to the end, and none smaller, since each
    // piece restarts the compressor's dictionary. The count does not depend on the machine, so
    // neither do the bytes written.
    const std::uint32_t count = std::clamp(bitmap.height / 64, 1u, 64u);
    std::vector<Piece> pieces(count);
    const std::size_t rowBytes = 1 + std::size_t{bitmap.width} * 3;
    std::size_t room = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        Piece& piece = pieces[i];
        piece.first = static_cast<std::uint32_t>(std::uint64_t{bitmap.height} * i / count);
        piece.last = static_cast<std::uint32_t>(std::uint64_t{bitmap.height} * (i + 1) / count);
        piece.raw = rowBytes * (piece.last - piece.first);
        piece.capacity = DeflatedRoom(piece.raw);
        room += piece.capacity;
    }
    // Blocks for each thread, each piece deflated right after the one the thread deflated before:
    // only as much memory is touched as the pieces take, not each piece's room. A thread's first
    // block has room for its share of the pieces, a piece that does not fit a block of its own.
    // The threads pull pieces as they finish one.
    const std::size_t threads = std::min<std::size_t>(platform::UsableCores(), count);
    std::vector<std::vector<std::unique_ptr<std::uint8_t[]>>> blocks(threads);
    std::atomic<std::uint32_t> next{0};
    platform::ParallelFor(threads, [&](std::size_t t) {
        std::uint8_t* at = nullptr;
        std::size_t left = 0;
        for (std::uint32_t i = next++; i < count; i = next++) {
            Piece& piece = pieces[i];
            if (piece.capacity > left) {
                left = std::max(piece.capacity, room / threads);
                blocks[t].emplace_back(new std::uint8_t[left]);
                at = blocks[t].back().get();
            }
            piece.deflated = at;
            DeflateRows(bitmap, piece, i + 1 == count);
            at += piece.size;
            left -= piece.size;
        }
    });
    std::size_t total = 8 + (12 + 13) + 12 + 2 + 4;
    for (const Piece& piece : pieces) {
        if (!piece.error.empty()) {
            throw std::runtime_error("EncodePng: " + piece.error);
        }
        total += 12 + piece.size;
    }
    std::vector<std::uint8_t> png;
    png.reserve(total);
    png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBigEndian(header, bitmap.width);
    PutBigEndian(header, bitmap.height);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, adaptive, progressive
    PutChunk(png, "IHDR", header);
    // The zlib stream is spread over one image data chunk per piece: its two-byte header (no
    // preset dictionary, fastest level) in the first, its checksum in the last.
    uLong adler = 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Piece& piece = pieces[i];
        adler = i == 0 ? piece.adler
                       : adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.raw));
        const std::size_t length = (i == 0 ? 2 : 0) + piece.size + (i + 1 == count ? 4 : 0);
        PutBigEndian(png, static_cast<std::uint32_t>(length));
        const std::size_t typeAt = png.size();
        png.insert(png.end(), {'I', 'D', 'A', 'T'});
        if (i == 0) {
            png.insert(png.end(), {0x78, 0x01});
        }
        png.insert(png.end(), piece.deflated, piece.deflated + piece.size);
        if (i + 1 == count) {
            PutBigEndian(png, static_cast<std::uint32_t>(adler));
        }
        PutBigEndian(
            png, static_cast<std::uint32_t>(crc32_z(0, png.data() + typeAt, png.size() - typeAt)));
    }
    PutChunk(png, "IEND", {});
    return png;
}

std::optional<ImageFormat> ImageFormatOf(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (ext == ".png") {
        return ImageFormat::Png;
    }
    if (ext == ".jpg" || ext == ".jpeg") {
        return ImageFormat::Jpeg;
    }
    return std::nullopt;
}

const char* ImageFormatName(ImageFormat format) {
    return format == ImageFormat::Png ? "PNG" : "JPEG";
}

PictureFormat WrittenPictureFormat(ImageFormat format) {
    return format == ImageFormat::Png ? PictureFormat::Png : PictureFormat::Jpeg;
}

std::string UnsupportedImageText(const std::filesystem::path& file) {
    return "the output must be .png, .jpg or .jpeg, not '" + file.string() + "'";
}

std::optional<ImageWriteFailure> WriteImage(const Bitmap& frame, const std::filesystem::path& file,
                                            int quality, const SphereMetadata* sphere) {
    const std::optional<ImageFormat> format = ImageFormatOf(file);
    if (!format) {
        return ImageWriteFailure{UnsupportedImageText(file), {}};
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes = *format == ImageFormat::Png ? EncodePng(frame) : EncodeJpeg(frame, quality);
    } catch (const std::exception&) {
        return ImageWriteFailure{
            std::string("cannot encode the frame as ") + ImageFormatName(*format), {}};
    }
    return WriteEncodedImage(bytes, file, sphere);
}

std::optional<ImageWriteFailure> WriteEncodedImage(std::span<const std::uint8_t> picture,
                                                   const std::filesystem::path& file,
                                                   const SphereMetadata* sphere) {
    std::vector<std::uint8_t> withMetadata;
    if (sphere != nullptr) {
        const std::optional<ImageFormat> format = ImageFormatOf(file);
        if (!format) {
            return ImageWriteFailure{UnsupportedImageText(file), {}};
        }
        try {
            withMetadata = WithSphereMetadata(picture, WrittenPictureFormat(*format), *sphere);
        } catch (const std::exception& e) {
            return ImageWriteFailure{e.what(), {}};
        }
        picture = withMetadata;
    }
    try {
        platform::WriteFileAtomically(file, picture);
    } catch (const std::system_error& e) {
        return ImageWriteFailure{e.what(), e.code()};
    } catch (const std::exception& e) {
        return ImageWriteFailure{e.what(), {}};
    }
    return std::nullopt;
}
