#include "data/picture/PictureDecoder.h"
#include "data/ImageEncoder.h"
#include "data/PanoramaSource.h"

#include "ForeignPictures.h"
#include "tests/support/DamagedPictures.h"
#include "tests/support/HostilePictures.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <turbojpeg.h>
#include <vector>

using testpics::Bytes;
using testpics::FlatTurboJpeg;
using testpics::Saved;

namespace {

struct Pixel {
    int x, y;
    testpics::Bgr bgr;
};

struct ConversionRow {
    const char* name;
    std::function<Bytes()> picture;
    std::uint32_t width, height;
    std::vector<Pixel> pixels;
    int tolerance;
};

// A TIFF of samples as given, uncompressed: `channels` samples of `bits` (8 or 16) a pixel, grey
// for one or two, colour for three or four, the second or fourth alpha not associated with the
// colour; in strips of rowsPerStrip rows, or tiles of tile x tile when rowsPerStrip is 0.
struct StoredTiff {
    std::uint32_t width, height;
    std::uint16_t channels, bits;
    std::uint32_t rowsPerStrip, tile;
    std::uint16_t orientation; // the tag's value; the pixels stay as stored whatever it says
    std::vector<std::uint16_t> samples; // rows top first

    std::uint16_t Sample(std::uint32_t x, std::uint32_t y, std::uint32_t c) const {
        return samples[(std::size_t{y} * width + x) * channels + c];
    }

    Bytes Encoded() const {
        Bytes data;
        std::vector<std::uint32_t> offsets, counts;
        const auto put = [&](std::uint32_t x, std::uint32_t y) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                const std::uint16_t v = x < width && y < height ? Sample(x, y, c) : 0;
                data.push_back(static_cast<std::uint8_t>(v));
                if (bits == 16) {
                    data.push_back(static_cast<std::uint8_t>(v >> 8));
                }
            }
        };
        const std::uint32_t blockWidth = rowsPerStrip != 0 ? width : tile;
        const std::uint32_t blockHeight = rowsPerStrip != 0 ? rowsPerStrip : tile;
        for (std::uint32_t top = 0; top < height; top += blockHeight) {
            for (std::uint32_t left = 0; left < width; left += blockWidth) {
                offsets.push_back(static_cast<std::uint32_t>(data.size()));
                const std::uint32_t bottom =
                    rowsPerStrip != 0 ? std::min(height, top + blockHeight) : top + blockHeight;
                for (std::uint32_t y = top; y < bottom; ++y) {
                    for (std::uint32_t x = left; x < left + blockWidth; ++x) {
                        put(x, y);
                    }
                }
                counts.push_back(static_cast<std::uint32_t>(data.size()) - offsets.back());
            }
        }
        using hostile::TiffField;
        std::vector<TiffField> fields = {{256, 4, {width}},
                                         {257, 4, {height}},
                                         {258, 3, std::vector<std::uint32_t>(channels, bits)},
                                         {259, 3, {1}},
                                         {262, 3, {channels >= 3 ? 2u : 1u}}};
        if (rowsPerStrip != 0) {
            fields.push_back({hostile::kTiffStripOffsets, 4, offsets});
        }
        fields.push_back({274, 3, {orientation}});
        fields.push_back({277, 3, {channels}});
        if (rowsPerStrip != 0) {
            fields.insert(fields.end(), {{278, 4, {rowsPerStrip}}, {279, 4, counts}});
        } else {
            fields.insert(fields.end(), {{322, 4, {tile}},
                                         {323, 4, {tile}},
                                         {hostile::kTiffTileOffsets, 4, offsets},
                                         {325, 4, counts}});
        }
        if (channels % 2 == 0) {
            fields.push_back({338, 3, {2}});
        }
        return hostile::TiffFile(fields, data);
    }

    // The pixels as a decoder gives them: 8 bits, blue, green, red, alpha dropped.
    Bitmap Bgr() const {
        Bitmap bmp(width, height);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                for (std::uint32_t c = 0; c < 3; ++c) {
                    const std::uint16_t v = Sample(x, y, channels >= 3 ? 2 - c : 0);
                    bmp.Row(y)[3 * x + c] =
                        static_cast<std::uint8_t>(bits == 16 ? (v * 255u + 32767) / 65535 : v);
                }
            }
        }
        return bmp;
    }
};

// The picture decoded as every caller decodes one: its header probed, then the decode of that
// header; a header that cannot be read is the error.
DecodeResult Decoded(const Bytes& picture, std::uint32_t maxEdge, DecodeScale scale = {}) {
    const ProbeResult probe = ProbePicture(picture);
    return probe.ok() ? DecodePicture(picture, probe.header, maxEdge, scale)
                      : DecodeResult{nullptr, probe.error};
}

DecodeIntoResult DecodedInto(const Bytes& picture, std::uint32_t maxEdge, std::uint32_t edge,
                             std::uint8_t* rows, std::size_t pitch) {
    const ProbeResult probe = ProbePicture(picture);
    return probe.ok() ? DecodePictureInto(picture, probe.header, maxEdge, edge, rows, pitch)
                      : DecodeIntoResult{0, 0, probe.error};
}

// The colour of a picture as stored, alpha dropped.
Bitmap BgrOf(const QImage& image) {
    Bitmap bmp(static_cast<std::uint32_t>(image.width()),
               static_cast<std::uint32_t>(image.height()));
    for (std::uint32_t y = 0; y < bmp.height; ++y) {
        for (std::uint32_t x = 0; x < bmp.width; ++x) {
            const QRgb p = image.pixel(static_cast<int>(x), static_cast<int>(y));
            bmp.Row(y)[3 * x] = static_cast<std::uint8_t>(qBlue(p));
            bmp.Row(y)[3 * x + 1] = static_cast<std::uint8_t>(qGreen(p));
            bmp.Row(y)[3 * x + 2] = static_cast<std::uint8_t>(qRed(p));
        }
    }
    return bmp;
}

} // namespace

// Every readable picture reaches the renderer as blue, green, red rows, top row first.
TEST(DecodePicture, EveryPixelFormatBecomesBlueGreenRedTopRowFirst) {
    const std::vector<ConversionRow> rows = {
        {"colour JPEG, light top half over dark bottom half",
         [] {
             Bitmap bmp = testpics::Flat({20, 20, 20}, 16, 16);
             for (std::uint32_t y = 0; y < 8; ++y) {
                 for (std::uint32_t x = 0; x < 48; ++x) {
                     bmp.Row(y)[x] = 235;
                 }
             }
             return EncodeJpeg(bmp, 95);
         },
         16,
         16,
         {{3, 1, {235, 235, 235}}, {12, 14, {20, 20, 20}}},
         6},
        {"grey JPEG",
         [] { return FlatTurboJpeg(TJPF_GRAY, TJSAMP_GRAY, {77}, 100); },
         16,
         16,
         {{5, 5, {77, 77, 77}}},
         2},
        {"CMYK JPEG (inverted, as JPEG writers store it)",
         [] {
             return FlatTurboJpeg(TJPF_CMYK, TJSAMP_444, {200, 100, 50, 255}, 100);
         },
         16,
         16,
         {{5, 5, {50, 100, 200}}},
         3},
        {"CMYK JPEG with black",
         [] {
             return FlatTurboJpeg(TJPF_CMYK, TJSAMP_444, {255, 255, 255, 128}, 100);
         },
         16,
         16,
         {{5, 5, {128, 128, 128}}},
         3},
        {"colour PNG, four corners",
         [] {
             QImage img(2, 2, QImage::Format_RGB32);
             img.setPixel(0, 0, qRgb(255, 0, 0));
             img.setPixel(1, 0, qRgb(0, 255, 0));
             img.setPixel(0, 1, qRgb(0, 0, 255));
             img.setPixel(1, 1, qRgb(10, 20, 30));
             return Saved(img, "PNG");
         },
         2,
         2,
         {{0, 0, {0, 0, 255}}, {1, 0, {0, 255, 0}}, {0, 1, {255, 0, 0}}, {1, 1, {30, 20, 10}}},
         0},
        {"grey PNG",
         [] {
             QImage img(3, 3, QImage::Format_Grayscale8);
             img.fill(200);
             return Saved(img, "PNG");
         },
         3,
         3,
         {{2, 2, {200, 200, 200}}},
         0},
        {"palette PNG",
         [] {
             QImage img(4, 4, QImage::Format_Indexed8);
             img.setColorTable({qRgb(10, 20, 30), qRgb(250, 128, 1)});
             img.fill(0);
             img.setPixel(3, 0, 1);
             return Saved(img, "PNG");
         },
         4,
         4,
         {{0, 0, {30, 20, 10}}, {3, 0, {1, 128, 250}}},
         0},
        {"PNG with alpha: colour kept, alpha dropped",
         [] {
             QImage img(2, 2, QImage::Format_ARGB32);
             img.fill(qRgba(200, 100, 50, 128));
             img.setPixel(1, 1, qRgba(9, 8, 7, 0));
             return Saved(img, "PNG");
         },
         2,
         2,
         {{0, 0, {50, 100, 200}}, {1, 1, {7, 8, 9}}},
         0},
        {"BMP, bottom-up on disk",
         [] {
             QImage img(1, 2, QImage::Format_RGB32);
             img.setPixel(0, 0, qRgb(1, 2, 3));
             img.setPixel(0, 1, qRgb(4, 5, 6));
             return Saved(img, "BMP");
         },
         1,
         2,
         {{0, 0, {3, 2, 1}}, {0, 1, {6, 5, 4}}},
         0},
    };
    for (const ConversionRow& row : rows) {
        SCOPED_TRACE(row.name);
        const DecodeResult r = Decoded(row.picture(), 16384);
        ASSERT_TRUE(r.ok()) << r.error;
        const Bitmap& b = *r.bitmap;
        EXPECT_EQ(b.bitsPerPixel, 24u);
        EXPECT_EQ(b.width, row.width);
        EXPECT_EQ(b.height, row.height);
        ASSERT_GE(b.stride, std::size_t{b.width} * 3);
        for (const Pixel& p : row.pixels) {
            const std::uint8_t* px = b.Row(static_cast<std::uint32_t>(p.y)) + 3 * p.x;
            EXPECT_NEAR(px[0], p.bgr.b, row.tolerance) << "blue at " << p.x << "," << p.y;
            EXPECT_NEAR(px[1], p.bgr.g, row.tolerance) << "green at " << p.x << "," << p.y;
            EXPECT_NEAR(px[2], p.bgr.r, row.tolerance) << "red at " << p.x << "," << p.y;
        }
        // Straight into 32-bit rows (a texture's): the same pixels, 255 in every fourth byte,
        // not a byte written past a row or into the padding between rows.
        const std::uint32_t edge = row.width;
        const std::size_t pitch = std::size_t{edge} * 4 + 8;
        std::vector<std::uint8_t> rows(pitch * edge, 0xAB);
        const DecodeIntoResult into = DecodedInto(row.picture(), 16384, edge, rows.data(), pitch);
        EXPECT_EQ(into.error, "");
        EXPECT_EQ(into.width, row.width);
        EXPECT_EQ(into.height, row.height);
        EXPECT_EQ(into.written, row.width == row.height);
        if (into.written) {
            for (std::uint32_t y = 0; y < edge; ++y) {
                for (std::uint32_t x = 0; x < edge; ++x) {
                    const std::uint8_t* t = rows.data() + pitch * y + 4 * x;
                    const std::uint8_t* px = b.Row(y) + 3 * x;
                    ASSERT_EQ((std::array{t[0], t[1], t[2], t[3]}),
                              (std::array<std::uint8_t, 4>{px[0], px[1], px[2], 255}))
                        << "texel " << x << "," << y;
                }
                for (std::size_t pad = std::size_t{edge} * 4; pad < pitch; ++pad) {
                    ASSERT_EQ(rows[pitch * y + pad], 0xAB) << "padding of row " << y;
                }
            }
        }
        // Another edge: reported by its size, nothing written.
        std::vector<std::uint8_t> untouched(std::size_t{edge + 1} * (edge + 1) * 4, 0xAB);
        const DecodeIntoResult other =
            DecodedInto(row.picture(), 16384, edge + 1, untouched.data(), (edge + 1) * 4);
        EXPECT_FALSE(other.written);
        EXPECT_EQ(other.width, row.width);
        EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(),
                                [](std::uint8_t v) { return v == 0xAB; }));
    }
}

TEST(ProbePicture, ReadsFormatSizeAndComponentsFromTheHeader) {
    struct Row {
        const char* name;
        Bytes picture;
        PictureHeader header; // format Unknown: refused, with why
    };
    QImage grey(7, 5, QImage::Format_Grayscale8);
    grey.fill(1);
    QImage withAlpha(6, 4, QImage::Format_ARGB32);
    withAlpha.fill(qRgba(1, 2, 3, 4));
    const Bytes greyTiff = Saved(grey, "TIFF");
    const auto cut = [](const Bytes& b, std::size_t size) {
        return Bytes(b.begin(), b.begin() + size);
    };
    // The directory follows the pixels in a TIFF as its writers lay it out: its offset is in the
    // header's last four bytes.
    const std::size_t directoryAt = std::size_t{greyTiff[4]} | std::size_t{greyTiff[5]} << 8 |
                                    std::size_t{greyTiff[6]} << 16 | std::size_t{greyTiff[7]} << 24;
    const Bytes noHeight = hostile::TiffFile({{256, 4, {8}},
                                              {258, 3, {8}},
                                              {259, 3, {1}},
                                              {262, 3, {1}},
                                              {hostile::kTiffStripOffsets, 4, {0}},
                                              {277, 3, {1}},
                                              {278, 4, {1}},
                                              {279, 4, {8}}},
                                             Bytes(8, 0));
    const std::vector<Row> rows = {
        {"colour JPEG", testpics::FlatJpeg(0, 24, 8), {PictureFormat::Jpeg, 24, 8, 3}},
        {"CMYK JPEG",
         FlatTurboJpeg(TJPF_CMYK, TJSAMP_444, {1, 2, 3, 4}, 100),
         {PictureFormat::Jpeg, 16, 16, 4}},
        {"grey PNG", Saved(grey, "PNG"), {PictureFormat::Png, 7, 5, 1}},
        {"grey TIFF", greyTiff, {PictureFormat::Tiff, 7, 5, 1}},
        {"TIFF with alpha", Saved(withAlpha, "TIFF"), {PictureFormat::Tiff, 6, 4, 4}},
        {"TIFF declaring 60000 x 30000 in one strip",
         hostile::DeclaredTiff(60000, 30000),
         {PictureFormat::Tiff, 60000, 30000, 1}},
        {"TIFF cut in its header", cut(greyTiff, 6), {}},
        {"TIFF cut in its directory", cut(greyTiff, directoryAt + 20), {}},
        {"TIFF without a height", noHeight, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ProbeResult r = ProbePicture(row.picture);
        if (row.header.format == PictureFormat::Unknown) {
            EXPECT_EQ(r.error.rfind("cannot be decoded (", 0), 0u) << r.error;
            EXPECT_GT(r.error.size(), std::string("cannot be decoded ()").size()) << r.error;
        } else {
            ASSERT_TRUE(r.ok()) << r.error;
        }
        EXPECT_EQ(r.header.format, row.header.format);
        EXPECT_EQ(r.header.width, row.header.width);
        EXPECT_EQ(r.header.height, row.header.height);
        EXPECT_EQ(r.header.components, row.header.components);
    }
}

// The sample generator and the tools rely on a plain baseline JFIF file with 4:2:0 chrominance.
TEST(EncodeJpeg, WritesBaselineJfifWithSubsampledChrominance) {
    const Bytes jpeg = EncodeJpeg(testpics::Flat({1, 2, 3}, 32, 16), 90);
    ASSERT_GE(jpeg.size(), 20u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 11), std::string("JFIF\0", 5));
    // Walk the segments to the frame header.
    std::size_t i = 2;
    while (i + 4 < jpeg.size() && jpeg[i + 1] != 0xC0 && jpeg[i + 1] != 0xC2) {
        i += 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
    }
    ASSERT_LT(i + 18, jpeg.size());
    EXPECT_EQ(jpeg[i + 1], 0xC0) << "not baseline";
    EXPECT_EQ(jpeg[i + 9], 3) << "components";
    EXPECT_EQ(jpeg[i + 11], 0x22) << "luminance sampling";
    EXPECT_EQ(jpeg[i + 14], 0x11) << "first chrominance sampling";
    EXPECT_THROW(EncodeJpeg(Bitmap(4, 4, 8), 90), std::invalid_argument);
}

// The fast PNG writer: whatever the size and pixel format, a standard reader (Qt's, through
// libpng, which checks every chunk's CRC and the stream's Adler-32) gets back every pixel. Tall
// pictures are deflated in several pieces on several threads.
TEST(EncodePng, EveryPixelComesBackThroughAStandardReader) {
    std::mt19937 random(11);
    for (const auto& [w, h, bpp] : std::vector<std::array<std::uint32_t, 3>>{
             {1, 1, 24}, {5, 3, 24}, {3, 5, 32}, {300, 200, 24}, {257, 1031, 32}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", " + std::to_string(bpp));
        Bitmap bmp(w, h, bpp);
        for (std::uint8_t& b : bmp.pixels) {
            // Noise in the lower bits over a gradient: neither incompressible nor trivial.
            b = static_cast<std::uint8_t>((&b - bmp.pixels.data()) / 97 + (random() & 15));
        }
        const Bytes png = EncodePng(bmp);
        const QImage image = QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG");
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.width(), static_cast<int>(w));
        ASSERT_EQ(image.height(), static_cast<int>(h));
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint8_t* p = bmp.Row(y) + x * (bpp / 8);
                ASSERT_EQ(image.pixel(static_cast<int>(x), static_cast<int>(y)),
                          qRgb(p[2], p[1], p[0]))
                    << "pixel " << x << "," << y;
            }
        }
    }
    EXPECT_THROW(EncodePng(Bitmap(4, 4, 8)), std::invalid_argument);
    EXPECT_THROW(EncodePng(Bitmap(0, 4, 24)), std::invalid_argument);
}

// Besides JPEG, the formats of the platform decoder the viewer was first written for (PNG, BMP,
// GIF, TIFF, icons) and WebP are taken, told by their signatures; a picture of any other format
// never reaches an image plugin, whatever plugins are installed.
TEST(DecodePicture, TakesItsListOfFormatsAndNoOther) {
    QImage colour(3, 3, QImage::Format_RGB32);
    colour.fill(qRgb(200, 100, 50));
    // A 1 x 1 GIF whose one pixel is white.
    const Bytes gif = {'G', 'I',  'F',  '8',  '9', 'a', 1, 0,    1,    0, 0x80, 0,
                       0,   0xFF, 0xFF, 0xFF, 0,   0,   0, 0x2C, 0,    0, 0,    0,
                       1,   0,    1,    0,    0,   2,   2, 0x44, 0x01, 0, 0x3B};
    struct Row {
        const char* name;
        Bytes picture;
        std::string error; // empty: decoded
    };
    const std::vector<Row> rows = {
        {"GIF", gif, ""},
        {"TIFF", Saved(colour, "TIFF"), ""},
        // Left to Qt's reader: libtiff's RGBA reader takes whole numbers only.
        {"TIFF of floating-point samples",
         Saved(colour.convertToFormat(QImage::Format_RGBX32FPx4), "TIFF"), ""},
        {"WebP", Saved(colour, "WEBP"), ""},
        {"icon", Saved(colour, "ICO"), ""},
        {"portable pixmap", Saved(colour, "PPM"), "cannot be decoded (unknown picture format)"},
        {"X pixmap", Saved(colour, "XPM"), "cannot be decoded (unknown picture format)"},
        {"Apple icon", Saved(colour, "ICNS"), "cannot be decoded (unknown picture format)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.picture.empty());
        const DecodeResult r = Decoded(row.picture, 16384);
        EXPECT_EQ(r.error, row.error);
        EXPECT_EQ(ProbePicture(row.picture).error, row.error);
        if (row.error.empty() && r.ok()) {
            EXPECT_EQ(r.bitmap->bitsPerPixel, 24u);
            EXPECT_GE(r.bitmap->width, 1u);
        }
    }
}

// A JPEG whose header cannot be read is refused alike every time it is read on a thread, and a
// good one read after it is read whole: a failed read leaves nothing behind for the next.
TEST(ProbePicture, AJpegHeaderThatCannotBeReadIsRefusedAlikeEveryTime) {
    const Bytes whole = testpics::FlatJpeg(0, 64, 32);
    const Bytes cut(whole.begin(),
                    whole.begin() + static_cast<std::ptrdiff_t>(WalkJpegHead(whole).scan));
    const std::string error = ProbePicture(cut).error;
    EXPECT_EQ(error, "cannot be decoded (Invalid JPEG file structure: missing SOS marker)");
    for (int again = 0; again < 3; ++again) {
        SCOPED_TRACE(again);
        const ProbeResult r = ProbePicture(cut);
        EXPECT_EQ(r.error, error);
        EXPECT_EQ(r.header.width, 0u);
    }
    const ProbeResult good = ProbePicture(whole);
    ASSERT_TRUE(good.ok()) << good.error;
    EXPECT_EQ(good.header.width, 64u);
    EXPECT_EQ(good.header.height, 32u);
}

// A PNG's size comes from its first chunk alone: what follows (a text chunk that claims a
// gigabyte) is never read, and a header that gives no size is an error.
TEST(ProbePicture, APngSizeIsReadFromItsHeaderAlone) {
    struct Row {
        const char* name;
        Bytes picture;
        std::uint32_t width, height; // 0: refused
        std::string error;
    };
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes badColour = hostile::DeclaredPng(64, 32);
    badColour[25] = 5;
    const std::vector<Row> rows = {
        {"declaring 65536 x 32768", hostile::DeclaredPng(65536, 32768), 65536, 32768, ""},
        {"a text chunk claiming 1.5 GB", hostile::DeclaredPng(64, 32, 1'500'000'000u), 64, 32, ""},
        {"no width", hostile::DeclaredPng(0, 32), 0, 0,
         "cannot be decoded (PNG header of 0 x 32, colour type 2)"},
        {"a colour type PNG has not", badColour, 0, 0,
         "cannot be decoded (PNG header of 64 x 32, colour type 5)"},
        {"the signature alone", signature, 0, 0, "cannot be decoded (no PNG header)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ProbeResult r = ProbePicture(row.picture);
        EXPECT_EQ(r.error, row.error);
        EXPECT_EQ(r.header.width, row.width);
        EXPECT_EQ(r.header.height, row.height);
        if (row.error.empty()) {
            EXPECT_EQ(r.header.format, PictureFormat::Png);
            EXPECT_EQ(r.header.components, 3);
        }
    }
}

// A PNG or a TIFF reduced while it is decoded gives the mean of each box of the picture a whole
// decode gives (a TIFF: of the pixels as written), in every pixel format and layout, the boxes at
// the right and bottom edges cut short; a WebP comes as near as its decoder's rescaler takes it.
TEST(DecodePicture, APngWebpOrTiffIsReducedToTheMeansOfItsBoxes) {
    std::mt19937 random(7);
    QImage colour(37, 23, QImage::Format_ARGB32);
    for (int y = 0; y < colour.height(); ++y) {
        for (int x = 0; x < colour.width(); ++x) {
            colour.setPixel(
                x, y,
                qRgba(static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                      static_cast<int>(random() % 256), static_cast<int>(random() % 256)));
        }
    }
    // WebP's rescaler spreads the picture evenly over the pixels asked for: boxes only where the
    // factors divide the sides, and near their means on a smooth picture, as a photograph is.
    QImage smooth(64, 32, QImage::Format_RGB32);
    for (int y = 0; y < smooth.height(); ++y) {
        for (int x = 0; x < smooth.width(); ++x) {
            smooth.setPixel(x, y, qRgb(x * 4, y * 8, (x + y) * 2));
        }
    }
    const auto lossless = [](const QImage& image) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, "WEBP", 100));
        return Bytes(data.begin(), data.end());
    };
    // Strips of 5 rows and tiles of 16: boxes straddle strips and rows of tiles, tiles overhang
    // the picture.
    const auto tiff = [&](std::uint16_t channels, std::uint32_t rowsPerStrip, std::uint32_t tile,
                          std::uint16_t orientation) {
        StoredTiff t{37, 23, channels, 8, rowsPerStrip, tile, orientation, {}};
        for (std::uint32_t y = 0; y < t.height; ++y) {
            for (std::uint32_t x = 0; x < t.width; ++x) {
                const QRgb p = colour.pixel(static_cast<int>(x), static_cast<int>(y));
                const std::array<int, 4> rgba{qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
                for (std::uint16_t c = 0; c < channels; ++c) {
                    t.samples.push_back(static_cast<std::uint16_t>(rgba[c]));
                }
            }
        }
        return t;
    };
    StoredTiff grey16{37, 23, 1, 16, 5, 0, 1, {}};
    for (std::uint32_t i = 0; i < grey16.width * grey16.height; ++i) {
        grey16.samples.push_back(static_cast<std::uint16_t>(random()));
    }
    struct Row {
        const char* name;
        Bytes picture;
        int tolerance; // levels
        // The pixels as written, when the whole decode is to be checked against them too.
        std::optional<Bitmap> stored = std::nullopt;
    };
    const StoredTiff strips = tiff(3, 5, 0, 1), tiles = tiff(4, 0, 16, 4);
    const std::vector<Row> rows = {
        {"PNG, colour", Saved(colour.convertToFormat(QImage::Format_RGB32), "PNG"), 0},
        {"PNG, colour with alpha", Saved(colour, "PNG"), 0},
        {"PNG, grey", Saved(colour.convertToFormat(QImage::Format_Grayscale8), "PNG"), 0},
        {"PNG, palette", Saved(colour.convertToFormat(QImage::Format_Indexed8), "PNG"), 0},
        // 16 bits come to 8 by another rounding in a whole decode.
        {"PNG, 16 bits a channel", Saved(colour.convertToFormat(QImage::Format_RGBA64), "PNG"), 1},
        {"WebP, lossless", lossless(smooth), 3},
        {"TIFF by Qt's writer, colour with alpha, one strip", Saved(colour, "TIFF"), 0,
         BgrOf(colour)},
        {"TIFF, colour in strips of 5 rows", strips.Encoded(), 0, strips.Bgr()},
        {"TIFF, colour with alpha in tiles of 16 x 16, tagged bottom row first", tiles.Encoded(), 0,
         tiles.Bgr()},
        // libtiff takes the high byte of a grey sample of 16 bits.
        {"TIFF, 16 bits grey in strips of 5 rows", grey16.Encoded(), 1, grey16.Bgr()},
    };
    for (const Row& row : rows) {
        const DecodeResult decoded = Decoded(row.picture, 16384);
        ASSERT_TRUE(decoded.ok()) << row.name << ": " << decoded.error;
        const Bitmap& whole = row.stored ? *row.stored : *decoded.bitmap;
        for (const int factor : {1, 2, 4, 8, 32}) {
            SCOPED_TRACE(std::string(row.name) + ", 1/" + std::to_string(factor));
            const DecodeResult reduced = Decoded(row.picture, 16384, {1, factor});
            ASSERT_TRUE(reduced.ok()) << reduced.error;
            const auto f = static_cast<std::uint32_t>(factor);
            const std::uint32_t w = whole.width, h = whole.height;
            ASSERT_EQ(reduced.bitmap->width, (w + f - 1) / f);
            ASSERT_EQ(reduced.bitmap->height, (h + f - 1) / f);
            int worst = 0;
            for (std::uint32_t by = 0; by < reduced.bitmap->height; ++by) {
                for (std::uint32_t bx = 0; bx < reduced.bitmap->width; ++bx) {
                    for (std::uint32_t c = 0; c < 3; ++c) {
                        std::uint32_t sum = 0, n = 0;
                        for (std::uint32_t y = by * f; y < std::min(h, (by + 1) * f); ++y) {
                            for (std::uint32_t x = bx * f; x < std::min(w, (bx + 1) * f); ++x) {
                                sum += whole.Row(y)[3 * x + c];
                                ++n;
                            }
                        }
                        const int mean = static_cast<int>((sum + n / 2) / n);
                        worst =
                            std::max(worst, std::abs(reduced.bitmap->Row(by)[3 * bx + c] - mean));
                    }
                }
            }
            EXPECT_LE(worst, row.tolerance);
        }
    }
    // The reductions offered: many for a PNG, a WebP or a TIFF, none for a picture decoded whole.
    const auto scales = [](const Bytes& picture) { return ProbePicture(picture).header.scales; };
    for (const char* format : {"PNG", "WEBP", "TIFF"}) {
        EXPECT_EQ(scales(Saved(colour, format)).size(),
                  static_cast<std::size_t>(kLargestReductionFactor))
            << format;
    }
    EXPECT_EQ(scales(Saved(colour.convertToFormat(QImage::Format_RGBX32FPx4), "TIFF")).size(), 1u);
    EXPECT_EQ(scales(Saved(colour, "BMP")).size(), 1u);
}

// A TIFF is refused before a pixel is decoded when an edge is beyond the decode's limit or when
// one of its strips or tiles would take more memory at once than a decode may ask: a few kilobytes
// that declare gigabytes cost nothing, at any reduction.
TEST(DecodePicture, ATiffIsRefusedBeforeDecodingWhatItCannotAfford) {
    struct Row {
        const char* name;
        Bytes picture;
        std::uint32_t maxEdge;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"60000 x 30000 beyond edges of 16384", hostile::DeclaredTiff(60000, 30000), 16384,
         "60000 x 30000 has an edge above 16384, the largest this decode takes"},
        {"60000 x 30000 in one strip", hostile::DeclaredTiff(60000, 30000), 65536,
         "cannot be decoded (a strip of 60000 x 30000 would take more than 256 MiB at once)"},
        {"40000 x 40000 in tiles of 32768", hostile::DeclaredTiff(40000, 40000, 32768), 65536,
         "cannot be decoded (a tile of 32768 x 32768 would take more than 256 MiB at once)"},
    };
    for (const Row& row : rows) {
        for (const int factor : {1, kLargestReductionFactor}) {
            SCOPED_TRACE(std::string(row.name) + ", 1/" + std::to_string(factor));
            const DecodeResult r = Decoded(row.picture, row.maxEdge, {1, factor});
            EXPECT_FALSE(r.ok());
            EXPECT_EQ(r.error, row.error);
        }
    }
}

// A file is a photo by its signature alone; everything else is taken for a container.
TEST(SignatureFormat, PicturesBySignatureOnlyPhotoFormatsArePhotos) {
    struct Row {
        std::vector<std::uint8_t> head;
        const char* format; // nullptr: Unknown
        bool photo;
    };
    const std::vector<Row> rows = {
        {{0xFF, 0xD8, 0xFF, 0xE0}, "jpeg", true},
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "png", true},
        {{'I', 'I', '*', 0}, "tiff", true},
        {{'M', 'M', 0, '*'}, "tiff", true},
        {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'}, "webp", true},
        {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E'}, nullptr, false},
        {{'G', 'I', 'F', '8', '9', 'a'}, "gif", false},
        {{'B', 'M', 0, 0}, "bmp", false},
        {{6, 0, 0, 0, 16, 0, 0, 0}, nullptr, false}, // a container's image count
        {{0, 0, 1, 0}, "ico", false}, // an icon, or a container counting 65536 images
        {{0xFF, 0xD8}, nullptr, false},
        {{}, nullptr, false},
    };
    for (const Row& row : rows) {
        const PictureFormat format = SignatureFormat(row.head);
        const char* name = FormatName(format);
        EXPECT_EQ(name == nullptr ? std::string("none") : name,
                  row.format == nullptr ? std::string("none") : row.format);
        EXPECT_EQ(IsPhotoFormat(format), row.photo) << (name ? name : "none");
    }
}

// A picture whose data is damaged but not beyond decoding (a JPEG cut in half, a PNG with a
// flipped bit in a chunk or cut short after its pixels) is decoded, on every road a face or a
// photo takes (whole, reduced, straight into a texture's rows), and says what is damaged; the
// same pictures intact, and the other photo formats, say nothing.
TEST(DecodePicture, ADamagedPictureDecodesAndSaysWhatIsDamaged) {
    constexpr std::uint32_t kEdge = 64;
    Bitmap picture(kEdge, kEdge, 24);
    for (std::uint32_t y = 0; y < kEdge; ++y) {
        for (std::uint32_t x = 0; x < kEdge; ++x) {
            std::uint8_t* p = picture.Row(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(4 * x);
            p[1] = static_cast<std::uint8_t>(4 * y);
            p[2] = static_cast<std::uint8_t>(x * y);
        }
    }
    std::vector<damaged::PictureKind> kinds = damaged::kDamagedKinds;
    kinds.insert(kinds.end(), damaged::kIntactKinds.begin(), damaged::kIntactKinds.end());
    for (const damaged::PictureKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Bytes bytes = kind.encode(picture);
        for (const DecodeScale scale : {DecodeScale{1, 1}, DecodeScale{1, 2}}) {
            const DecodeResult r = Decoded(bytes, 16384, scale);
            ASSERT_TRUE(r.ok()) << r.error;
            EXPECT_EQ(r.bitmap->width, kEdge * scale.num / scale.denom);
            EXPECT_EQ(r.damage, kind.damage) << scale.denom;
        }
        std::vector<std::uint8_t> rows(std::size_t{kEdge} * kEdge * 4);
        const DecodeIntoResult into = DecodedInto(bytes, 16384, kEdge, rows.data(), kEdge * 4);
        ASSERT_TRUE(into.written) << into.error;
        EXPECT_EQ(into.damage, kind.damage);
    }
}

// A file that is no photo is told by its first bytes, before any of them is read as a
// container's image count: each signature of a picture nothing reads as a photo or of a video
// names its kind; text is told within the bytes every reader has (kForeignHeadBytes); anything
// else, a container above all, is left to the container's header.
TEST(ForeignFileRefusal, NamesTheKindTheFirstBytesTell) {
    struct Row {
        std::string head;
        const char* kind; // nullptr: no refusal
    };
    using namespace std::string_literals;
    // An ISO media file's first box: its size, then its name and, for a file type box, its brand.
    const auto box = [](const std::string& name) { return "\0\0\0\x18"s + name; };
    const std::string text28 = "The sky over the lake, 2024."; // 28 bytes
    const std::vector<Row> rows = {
        {"\x76\x2F\x31\x01\x02\0\0\0"s, "an OpenEXR picture"},
        {"#?RADIANCE\n"s, "a Radiance HDR picture"},
        {"#?RGBE\n"s, "a Radiance HDR picture"},
        {box("ftypavif"), "an AVIF picture"},
        {box("ftypavis"), "an AVIF picture"},
        {box("ftypheic"), "a HEIF picture"},
        {box("ftypheix"), "a HEIF picture"},
        {box("ftypheim"), "a HEIF picture"},
        {box("ftypheis"), "a HEIF picture"},
        {box("ftyphevc"), "a HEIF picture"},
        {box("ftyphevx"), "a HEIF picture"},
        {box("ftypmif1"), "a HEIF picture"},
        {box("ftypmsf1"), "a HEIF picture"},
        {"\xFF\x0A\xFA\x7F"s, "a JPEG XL picture"},
        {"\0\0\0\x0CJXL \r\n\x87\n"s, "a JPEG XL picture"},
        {box("ftypisom"), "an MP4/QuickTime video"},
        {box("ftypmp41"), "an MP4/QuickTime video"},
        {box("ftypmp42"), "an MP4/QuickTime video"},
        {box("ftypqt  "), "an MP4/QuickTime video"},
        {box("ftypM4V "), "an MP4/QuickTime video"},
        {box("ftyp3gp4"), "an MP4/QuickTime video"},
        {box("moov"), "an MP4/QuickTime video"},
        {box("mdat"), "an MP4/QuickTime video"},
        {box("wide"), "an MP4/QuickTime video"},
        {box("free"), "an MP4/QuickTime video"},
        {"\x1A\x45\xDF\xA3\x9F"s, "a Matroska/WebM video"},
        {"BM\0\0"s, "a BMP picture"},
        {"GIF87a"s, "a GIF picture"},
        {"\0\0\1\0\1\0"s, "an ICO picture"},
        // A container whose first picture's size spells a box's name is still a container.
        {"\x06\0\0\0"s + "ftypisom", nullptr},
        {"\x06\0\0\0moov"s, nullptr},
        {"RIFF\x10\0\0\0WAVE"s, nullptr},
        // Text within the first 28 bytes, whatever follows; UTF-8 cut off where they end.
        {"hello\n"s, "a text file"},
        // Words that spell a weak signature are text all the same.
        {"BMX bikes, the lake path\n"s, "a text file"},
        {"I'm free to go at noon\n"s, "a text file"},
        {"Somemoov or other\n"s, "a text file"},
        {text28 + "\0\x01\x02"s, "a text file"},
        {"\xEF\xBB\xBF"s + "Озеро, вид с берега\r\n", "a text file"},
        {"Abcdefghijklmnopqrstuvwxyz!\xD0\x9E"s, "a text file"},
        {"Abcdefghijklmnopqrstuvwxyz\xD0"s, "a text file"},
        {"caf\xE9 au lait\n"s, nullptr}, // Latin-1: no UTF-8
        {"text with\0a zero"s, nullptr},
        {"\x1B[31mred\n"s, nullptr},
        {"\xFF\xD8\xFF\xE0"s, nullptr}, // a photo
        {"\x11\x11\x11\x11"s, nullptr},
        {""s, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.head));
        const std::vector<std::uint8_t> head(row.head.begin(), row.head.end());
        // As the panorama source tells a file: a photo by its signature, a file of another kind
        // refused so, anything else left to the container's header.
        const PanoramaSource source = PanoramaSourceOf(head);
        EXPECT_EQ(source.kind == PanoramaKind::Foreign ? source.error->message : std::string(),
                  row.kind == nullptr ? std::string()
                                      : std::string(row.kind) +
                                            ", neither a container nor a photo this program reads "
                                            "(photos are JPEG, PNG, TIFF or WebP)");
    }
}
