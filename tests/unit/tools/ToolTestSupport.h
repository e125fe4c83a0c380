// Running vrlpano-tool as a user does, in a scratch directory, the small pictures the tests
// feed it, and the views of a photograph computed straight from its pixels that the viewer's
// frames are held against.
#pragma once

#include "data/Bitmap.h"
#include "data/ImageEncoder.h"
#include "tests/support/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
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

// The real photograph of the shared test data; tests that read it skip when it is not there.
inline const fs::path kSharedPhoto =
    fs::path(VRLPANO_SHARED_TESTDATA) / "jordan-pond/equirect/examplepano.jpg";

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

// ---- views of a photograph -------------------------------------------------------------------
//
// Computed from the viewer's conventions, not from its code: heading h (degrees) looks along
// (-sin h, cos h, 0) with the window's right (cos h, sin h, 0); tilt T turns the view towards +z,
// so the window's top is sin T * forward-at-tilt-0 - cos T * z (at tilt 0 the sky, world -z, is
// at the top; tilt -90 looks straight up); pixel centres.

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kDeg = kPi / 180.0;

struct Vec {
    double x, y, z;
};

inline Vec Add(Vec a, Vec b, double k) {
    return {a.x + k * b.x, a.y + k * b.y, a.z + k * b.z};
}

// The world direction pixel (i, j) of a w x h view with vertical field of view fovy (radians)
// shows.
inline Vec ViewRay(double heading, double tilt, double fovy, int i, int j, int w, int h) {
    const double hr = heading * kDeg, tr = tilt * kDeg;
    const Vec level{-std::sin(hr), std::cos(hr), 0};
    const Vec z{0, 0, 1};
    const Vec forward = Add({std::cos(tr) * level.x, std::cos(tr) * level.y, 0}, z, std::sin(tr));
    const Vec up = Add({std::sin(tr) * level.x, std::sin(tr) * level.y, 0}, z, -std::cos(tr));
    const Vec right{std::cos(hr), std::sin(hr), 0};
    const double half = std::tan(fovy / 2);
    const double px = (2.0 * (i + 0.5) / w - 1.0) * half * w / h;
    const double py = (1.0 - 2.0 * (j + 0.5) / h) * half;
    return Add(Add(forward, right, px), up, py);
}

// Where an upright equirectangular picture lies on the sphere: the full sphere's size and the
// picture's top-left corner on it, in the picture's pixels. A whole sphere is {w, h, 0, 0}.
struct Placement {
    double fullWidth, fullHeight, left, top;
};

// Red, green, blue the picture shows in world direction d (the picture's centre column at
// heading 0, its top up): bilinear between pixel centres, its edge pixels reaching half a pixel
// beyond them; a picture as wide as the sphere wraps round from its right side to its left, one
// as tall as the sphere reaches the poles; the rest of the sphere is black.
inline std::array<double, 3> SphereColour(const QImage& picture, const Placement& at, Vec d) {
    const int w = picture.width(), h = picture.height();
    const double lon = std::atan2(d.x, d.y), lat = std::atan2(-d.z, std::hypot(d.x, d.y));
    double x = (lon / (2 * kPi) + 0.5) * at.fullWidth - 0.5 - at.left;
    const double y = (0.5 - lat / kPi) * at.fullHeight - 0.5 - at.top;
    x -= at.fullWidth * std::floor((x + 0.5) / at.fullWidth); // into [-0.5, fullWidth - 0.5)
    const bool wraps = w >= at.fullWidth, tall = h >= at.fullHeight;
    if ((!wraps && x > w - 0.5) || (!tall && (y < -0.5 || y > h - 0.5))) {
        return {0, 0, 0};
    }
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    std::array<double, 3> c{0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const int xk = x0 + (k & 1), yk = y0 + (k >> 1);
        const int px = wraps ? (xk % w + w) % w : std::clamp(xk, 0, w - 1);
        const double weight = ((k & 1) ? fx : 1 - fx) * ((k & 2) ? fy : 1 - fy);
        const Rgb p = PixelOf(picture, px, std::clamp(yk, 0, h - 1));
        c[0] += weight * p.r;
        c[1] += weight * p.g;
        c[2] += weight * p.b;
    }
    return c;
}

} // namespace tooltest
