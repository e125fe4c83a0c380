// Pictures that claim more than they hold: a few kilobytes whose headers declare sizes that no
// memory could decode, for the tests that make sure nothing believes them before it must.
#pragma once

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
// not interlaced.
inline Bytes PngStart(std::uint32_t width, std::uint32_t height, std::uint8_t colourType) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutWord(header, width);
    PutWord(header, height);
    header.insert(header.end(), {8, colourType, 0, 0, 0});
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

} // namespace hostile
