// The PNG writer's own deflate coder (data/ImageEncoderDeflate): whatever the bytes, zlib's
// inflate gets them back, within the room the writer gives; and pictures that take each of its
// roads (long runs, stored blocks, rows wider than a block) come back whole through a standard
// reader.
#include "data/ImageEncoder.h"
#include "data/ImageEncoderDeflate.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// `pieces` streams of RunDeflater, one after another as the PNG writer joins them (a flush after
// every one but the last), each given in blocks as the writer gives them.
Bytes Deflated(const std::vector<Bytes>& pieces) {
    Bytes out;
    std::vector<std::uint16_t> tokens;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const Bytes& raw = pieces[p];
        const bool final = p + 1 == pieces.size();
        Bytes room(DeflatedRoom(raw.size()));
        RunDeflater deflater(room.data(), room.size(), tokens);
        for (std::size_t at = 0; at < raw.size(); at += RunDeflater::kBlockBytes) {
            const std::size_t n = std::min(RunDeflater::kBlockBytes, raw.size() - at);
            EXPECT_TRUE(deflater.Block(raw.data() + at, n, final && at + n == raw.size()));
        }
        if (!final) {
            EXPECT_TRUE(deflater.Flush());
        }
        const std::size_t size = deflater.Finish();
        EXPECT_LE(size, room.size());
        out.insert(out.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(size));
    }
    return out;
}

// The raw deflate stream through zlib's inflate; empty when zlib finds it bad or unended.
Bytes Inflated(const Bytes& deflated, std::size_t size) {
    z_stream z{};
    inflateInit2(&z, -15);
    Bytes out(size + 1);
    z.next_in = const_cast<std::uint8_t*>(deflated.data());
    z.avail_in = static_cast<uInt>(deflated.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END && z.avail_in == 0 ? out : Bytes{};
}

Bytes Made(std::size_t n, const std::function<std::uint8_t(std::size_t)>& byte) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = byte(i);
    }
    return b;
}

// Byte k (of 0 to 19) as often as the (k + 3)-th Fibonacci number (2, 3, 5, 8, ...), 46365 bytes
// in one block, never a byte twice in a row (no runs to change the counts): a Huffman code of
// these and the block's end is 20 bits deep, past deflate's 15.
Bytes Fibonacci() {
    std::vector<std::uint64_t> left;
    for (std::uint64_t f0 = 2, f1 = 3; left.size() < 20; f0 = std::exchange(f1, f0 + f1)) {
        left.push_back(f0);
    }
    Bytes b;
    for (std::size_t last = left.size();;) {
        std::size_t pick = left.size();
        for (std::size_t k = 0; k < left.size(); ++k) {
            if (k != last && left[k] != 0 && (pick == left.size() || left[k] > left[pick])) {
                pick = k;
            }
        }
        if (pick == left.size()) {
            return b;
        }
        --left[pick];
        b.push_back(static_cast<std::uint8_t>(pick * 7 + 1));
        last = pick;
    }
}

} // namespace

TEST(RunDeflater, ZlibInflatesWhatItWrites) {
    std::mt19937 random(9);
    const struct Row {
        const char* name;
        std::vector<Bytes> pieces;
    } rows[] = {
        {"one byte", {{42}}},
        {"a run from the first byte", {Bytes(5, 7)}},
        {"long runs over several blocks", {Made(200000, [](auto i) { return i / 1000 % 3; })}},
        {"noise, stored", {Made(150000, [&](auto) { return random(); })}},
        {"a block of exactly 64 KiB",
         {Made(RunDeflater::kBlockBytes, [](auto i) { return i * i % 251; })}},
        {"frequencies deeper than 15 bits", {Fibonacci()}},
        {"three pieces joined by flushes",
         {Made(70000, [](auto i) { return i % 7 == 0 ? 9 : 0; }), Bytes(3, 1),
          Made(1000, [&](auto) { return random() % 4; })}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes whole;
        for (const Bytes& piece : row.pieces) {
            whole.insert(whole.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(Inflated(Deflated(row.pieces), whole.size()), whole);
    }
}

TEST(EncodePng, PicturesOfEveryRoadComeBackThroughAStandardReader) {
    std::mt19937 random(13);
    const struct Row {
        const char* name;
        std::uint32_t w, h;
        std::function<std::uint8_t(std::uint32_t x, std::uint32_t y, int c)> channel;
    } rows[] = {
        {"flat: runs of the longest length", 700, 130, [](auto, auto, int c) { return 40 * c; }},
        {"noise: stored blocks", 333, 200, [&](auto, auto, int) { return random(); }},
        {"rows wider than a block", 25000, 3, [](auto x, auto y, int c) { return x / 9 + y + c; }},
        {"one pixel", 1, 1, [](auto, auto, int c) { return 90 + c; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bitmap bmp(row.w, row.h, 24);
        for (std::uint32_t y = 0; y < row.h; ++y) {
            for (std::uint32_t x = 0; x < row.w; ++x) {
                for (int c = 0; c < 3; ++c) {
                    bmp.Row(y)[3 * x + static_cast<std::uint32_t>(c)] = row.channel(x, y, c);
                }
            }
        }
        const Bytes png = EncodePng(bmp);
        const QImage image = QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG");
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.width(), static_cast<int>(row.w));
        for (std::uint32_t y = 0; y < row.h; ++y) {
            for (std::uint32_t x = 0; x < row.w; ++x) {
                const std::uint8_t* p = bmp.Row(y) + 3 * x;
                ASSERT_EQ(image.pixel(static_cast<int>(x), static_cast<int>(y)),
                          qRgb(p[2], p[1], p[0]))
                    << "pixel " << x << "," << y;
            }
        }
    }
}
