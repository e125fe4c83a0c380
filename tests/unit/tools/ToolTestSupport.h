// Running vrlpano-tool as a user does, in a scratch directory, and the small pictures the tests
// feed it.
#pragma once

#include "data/Bitmap.h"
#include "data/ImageEncoder.h"
#include "tests/support/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tooltest {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::ReadBytes;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::ScratchDir;
using testsupport::ToolRun;
using testsupport::WriteBytes;

inline ToolRun Tool(const std::string& args) {
    return RunProgram(VRLPANO_TOOL_EXE, args);
}

struct Rgb {
    int r, g, b;
};

// A bitmap of blue, green, red texels from a colour per texel.
template <typename F> Bitmap MakeBitmap(std::uint32_t w, std::uint32_t h, F colour) {
    Bitmap bmp(w, h, 24);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgb c = colour(x, y);
            std::uint8_t* p = bmp.Row(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(c.b);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.r);
        }
    }
    return bmp;
}

inline void WriteJpeg(const fs::path& file, const Bitmap& bmp, int quality = 95) {
    WriteBytes(file, EncodeJpeg(bmp, quality));
}

inline void WritePng(const fs::path& file, const Bitmap& bmp) {
    QImage image(static_cast<int>(bmp.width), static_cast<int>(bmp.height), QImage::Format_RGB888);
    for (std::uint32_t y = 0; y < bmp.height; ++y) {
        for (std::uint32_t x = 0; x < bmp.width; ++x) {
            const std::uint8_t* p = bmp.Row(y) + 3 * x;
            image.setPixel(static_cast<int>(x), static_cast<int>(y), qRgb(p[2], p[1], p[0]));
        }
    }
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
}

inline Rgb PixelOf(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p)};
}

// 24- or 32-bit, blue first.
inline Rgb PixelOf(const Bitmap& bmp, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = bmp.Row(y) + std::size_t{bmp.bitsPerPixel / 8} * x;
    return {p[2], p[1], p[0]};
}

inline int Distance(const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// ---- the labelled cube -----------------------------------------------------------------------
//
// Six faces as other programs write them (front, right, back, left, up, down, seen from inside),
// each cut into four quadrants of colours of their own: red tells the face, green the quadrant
// (top left, top right, bottom left, bottom right). A face put in the wrong place, turned or
// mirrored shows the wrong colour somewhere.

inline constexpr std::array<const char*, 6> kRoleNames{"front", "right", "back",
                                                       "left",  "up",    "down"};

inline Rgb QuadrantColour(int role, int quadrant) {
    return {30 + 45 * role, 30 + 70 * quadrant, 128};
}

inline Bitmap LabelledFace(int role, std::uint32_t edge) {
    return MakeBitmap(edge, edge, [&](std::uint32_t x, std::uint32_t y) {
        return QuadrantColour(role, (y >= edge / 2 ? 2 : 0) + (x >= edge / 2 ? 1 : 0));
    });
}

// The role and quadrant whose colour is nearest.
inline std::pair<int, int> NearestLabel(const Rgb& c) {
    std::pair<int, int> best{-1, -1};
    int bestDistance = 1 << 30;
    for (int r = 0; r < 6; ++r) {
        for (int q = 0; q < 4; ++q) {
            const int d = Distance(c, QuadrantColour(r, q));
            if (d < bestDistance) {
                bestDistance = d;
                best = {r, q};
            }
        }
    }
    return best;
}

} // namespace tooltest
