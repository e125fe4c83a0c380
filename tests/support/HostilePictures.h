// Pictures that claim more than they hold: a few kilobytes whose headers declare sizes that no
// memory could decode, for the tests that make sure nothing believes them before it must.
#pragma once

#include "data/Bitmap.h"
#include "data/ImageEncoder.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace hostile {

using Bytes = std::vector<std::uint8_t>;

inline void PutWord(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A chunk with its CRC; `declared` replaces the length the chunk really has.
inline void PutChunk(Bytes& png, const char* type, const Bytes& data,
                     std::optional<std::uint32_t> declared = std::nullopt) {
    PutWord(png, declared.value_or(static_cast<std::uint32_t>(data.size())));
    const std::size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutWord(png, static_cast<std::uint32_t>(crc32_z(0, png.data() + typeAt, png.size() - typeAt)));
}

// A PNG's signature and header: 8 bits a channel of `colourType` (0 grey, 2 colour), deflated,
// interlaced (Adam7) or not.
inline Bytes PngStart(std::uint32_t width, std::uint32_t height, std::uint8_t colourType,
                      bool interlaced = false) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutWord(header, width);
    PutWord(header, height);
    header.insert(header.end(), {8, colourType, 0, 0, static_cast<std::uint8_t>(interlaced)});
    PutChunk(png, "IHDR", header);
    return png;
}

// An 8-bit colour PNG whose header declares width x height. Its pixels are the first row only,
// deflated (a flat colour packs a whole picture almost as small). With `textLength`, an iTXt
// chunk before the pixels declares that many bytes and holds 16.
inline Bytes DeclaredPng(std::uint32_t width, std::uint32_t height,
                         std::optional<std::uint32_t> textLength = std::nullopt) {
    Bytes png = PngStart(width, height, 2);
    if (textLength) {
        const char text[] = "Comment\0\0\0\0\0hostile";
        PutChunk(png, "iTXt", Bytes(text, text + 16), textLength);
    }
    const Bytes row(1 + std::size_t{width} * 3, 0);
    uLongf packedSize = compressBound(static_cast<uLong>(row.size()));
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, row.data(), static_cast<uLong>(row.size()), 9);
    packed.resize(packedSize);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    return png;
}

// A whole PNG of width x height pixels of one grey, deflated a row at a time: more pixels than a
// whole decode can afford, in a few hundred kilobytes.
inline Bytes FlatPng(std::uint32_t width, std::uint32_t height, std::uint8_t grey = 128) {
    Bytes png = PngStart(width, height, 0);
    Bytes row(1 + std::size_t{width}, grey);
    row[0] = 0; // no filter
    Bytes packed;
    z_stream z{};
    deflateInit(&z, 1);
    Bytes out(1 << 16);
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = last ? nullptr : row.data();
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            packed.insert(packed.end(), out.data(), z.next_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    return png;
}

// An interlaced grey PNG declaring width x height, its pixels a few bytes of nothing.
inline Bytes DeclaredInterlacedPng(std::uint32_t width, std::uint32_t height) {
    Bytes png = PngStart(width, height, 0, true);
    PutChunk(png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    PutChunk(png, "IEND", {});
    return png;
}

// The JPEG with its frame header changed to declare w x h (and marked progressive with
// `progressive`); its scan data stays that of the small picture it was, far too little for the
// size declared.
inline Bytes JpegDeclaring(Bytes jpeg, std::uint16_t w, std::uint16_t h, bool progressive = false) {
    for (std::size_t i = 2; i + 9 < jpeg.size() && jpeg[i] == 0xFF;
         i += 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3])) {
        if (jpeg[i + 1] >= 0xC0 && jpeg[i + 1] <= 0xC2) { // baseline, extended or progressive
            jpeg[i + 1] = progressive ? 0xC2 : jpeg[i + 1];
            jpeg[i + 5] = static_cast<std::uint8_t>(h >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(h);
            jpeg[i + 7] = static_cast<std::uint8_t>(w >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(w);
            break;
        }
    }
    return jpeg;
}

// A 16 x 16 grey JPEG whose frame header declares width x height, as JpegDeclaring makes it.
inline Bytes DeclaredJpeg(std::uint16_t width, std::uint16_t height, bool progressive = false) {
    return JpegDeclaring(EncodeJpeg(Bitmap(16, 16), 90), width, height, progressive);
}

// A lossless WebP declaring width x height (each 1 to 16384) whose image data is a few bytes.
inline Bytes DeclaredWebp(std::uint32_t width, std::uint32_t height) {
    Bytes data = {0x2F}; // the lossless signature, then 14 bits each of width - 1 and height - 1
    const std::uint32_t bits = (width - 1) | (height - 1) << 14;
    for (int i = 0; i < 4; ++i) {
        data.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    data.insert(data.end(), 11, 0x5A);
    const auto le = [](Bytes& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    Bytes webp = {'R', 'I', 'F', 'F'};
    le(webp, static_cast<std::uint32_t>(4 + 8 + data.size()));
    webp.insert(webp.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
    le(webp, static_cast<std::uint32_t>(data.size()));
    webp.insert(webp.end(), data.begin(), data.end());
    return webp;
}

// ---- TIFF -------------------------------------------------------------------------------------

// A field of a TIFF directory: its tag, its type (3 for 16-bit values, 4 for 32-bit ones) and
// its values.
struct TiffField {
    std::uint16_t tag;
    std::uint16_t type;
    std::vector<std::uint32_t> values;
};

inline constexpr std::uint16_t kTiffStripOffsets = 273, kTiffTileOffsets = 324;

// A little-endian TIFF of one directory: its header, `data`, then the directory of `fields`
// (given in increasing tag order) and the values that do not fit in it. The offsets of the
// strips or tiles are given from the start of `data`.
inline Bytes TiffFile(const std::vector<TiffField>& fields, const Bytes& data) {
    const auto put = [](Bytes& out, std::uint32_t value, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    const std::size_t directoryAt = 8 + data.size() + data.size() % 2;
    Bytes tiff = {'I', 'I', 42, 0};
    put(tiff, static_cast<std::uint32_t>(directoryAt), 4);
    tiff.insert(tiff.end(), data.begin(), data.end());
    tiff.resize(directoryAt);
    Bytes outside; // the values too long for their field, after the directory
    const std::size_t outsideAt = directoryAt + 2 + 12 * fields.size() + 4;
    put(tiff, static_cast<std::uint32_t>(fields.size()), 2);
    for (const TiffField& f : fields) {
        const bool offsets = f.tag == kTiffStripOffsets || f.tag == kTiffTileOffsets;
        Bytes values;
        for (const std::uint32_t v : f.values) {
            put(values, offsets ? v + 8 : v, f.type == 3 ? 2 : 4);
        }
        put(tiff, f.tag, 2);
        put(tiff, f.type, 2);
        put(tiff, static_cast<std::uint32_t>(f.values.size()), 4);
        if (values.size() <= 4) {
            values.resize(4, 0);
            tiff.insert(tiff.end(), values.begin(), values.end());
        } else {
            put(tiff, static_cast<std::uint32_t>(outsideAt + outside.size()), 4);
            outside.insert(outside.end(), values.begin(), values.end());
        }
    }
    put(tiff, 0, 4); // no further directory
    tiff.insert(tiff.end(), outside.begin(), outside.end());
    return tiff;
}

// An 8-bit grey TIFF whose directory declares width x height in one deflated strip, or in tiles
// of tile x tile, that holds a row of `width` pixels only, the same bytes for every tile.
inline Bytes DeclaredTiff(std::uint32_t width, std::uint32_t height, std::uint32_t tile = 0) {
    const Bytes row(width, 0);
    uLongf packedSize = compressBound(static_cast<uLong>(row.size()));
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, row.data(), static_cast<uLong>(row.size()), 9);
    packed.resize(packedSize);
    const auto size = static_cast<std::uint32_t>(packed.size());
    std::vector<TiffField> fields = {
        {256, 4, {width}}, {257, 4, {height}}, {258, 3, {8}}, {259, 3, {8}}, {262, 3, {1}}};
    if (tile == 0) {
        fields.insert(
            fields.end(),
            {{kTiffStripOffsets, 4, {0}}, {277, 3, {1}}, {278, 4, {height}}, {279, 4, {size}}});
    } else {
        const std::size_t tiles =
            std::size_t{(width + tile - 1) / tile} * ((height + tile - 1) / tile);
        fields.insert(fields.end(), {{277, 3, {1}},
                                     {322, 4, {tile}},
                                     {323, 4, {tile}},
                                     {kTiffTileOffsets, 4, std::vector<std::uint32_t>(tiles, 0)},
                                     {325, 4, std::vector<std::uint32_t>(tiles, size)}});
    }
    return TiffFile(fields, packed);
}

} // namespace hostile
