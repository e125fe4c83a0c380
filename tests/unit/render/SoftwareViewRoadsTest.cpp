// The CPU view's quicker roads held against the plain ones, byte for byte: eight pixels at a time
// in AVX2 registers against one at a time (views and the cube unrolled), and a cube holding only
// the faces FacesSeen names against one holding all six. On a cube of noise every texel differs
// from its neighbours, so a texel taken from another place, level or face shows.
#include "data/Bitmap.h"
#include "render/HeadlessView.h"
#include "render/software/SoftwareView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr std::uint32_t kEdge = 100; // levels of 100, 50, 25, 12, 6, 3 and 1: odd sides too

// The faces of noise with their mip levels, but those not in `kept`, painted magenta at every
// level: no pixel drawn from the cube should ever show them.
std::unique_ptr<software::CubeMipmaps> NoiseCube(const std::array<bool, 6>& kept = {
                                                     true, true, true, true, true, true}) {
    auto cube = std::make_unique<software::CubeMipmaps>(kEdge);
    std::mt19937 random(7);
    for (int face = 0; face < 6; ++face) {
        std::uint8_t* texel = cube->Level(face, 0);
        for (std::uint32_t i = 0; i < kEdge * kEdge; ++i, texel += 4) {
            const std::uint32_t noise = random();
            texel[0] = static_cast<std::uint8_t>(noise);
            texel[1] = static_cast<std::uint8_t>(noise >> 8);
            texel[2] = static_cast<std::uint8_t>(noise >> 16);
            texel[3] = 255;
        }
        cube->MakeLowerLevels(face);
        if (kept[static_cast<std::size_t>(face)]) {
            continue;
        }
        for (std::uint32_t level = 0; level < cube->LevelCount(); ++level) {
            const std::uint32_t e = cube->LevelEdge(level);
            std::uint8_t* p = cube->Level(face, level);
            for (std::uint32_t i = 0; i < e * e; ++i, p += 4) {
                p[0] = 255, p[1] = 0, p[2] = 255, p[3] = 255;
            }
        }
    }
    return cube;
}

struct View {
    const char* name;
    headless::ViewOptions options;
};

headless::ViewOptions Options(float heading, float tilt, view::Projection projection, float fov,
                              std::uint32_t w, std::uint32_t h) {
    headless::ViewOptions o;
    o.heading = heading;
    o.tilt = tilt;
    o.projection = projection;
    o.fov = fov;
    o.size = {w, h};
    return o;
}

using view::Projection;

// Magnified (level 0 and the seams between faces), minified (deep levels, where every sample
// reaches past its face's edge), sizes that are no multiple of eight, and every lens.
const View kViews[] = {
    {"straight ahead", Options(0, 0, Projection::Rectilinear, 60, 203, 117)},
    {"an edge between two side faces, magnified",
     Options(45, 0, Projection::Rectilinear, 30, 181, 99)},
    {"near an edge, not over it", Options(40, 0, Projection::Rectilinear, 26, 160, 120)},
    {"a corner of three faces, magnified",
     Options(45, 35.26f, Projection::Rectilinear, 30, 160, 90)},
    {"straight up, turned", Options(30, 90, Projection::Rectilinear, 80, 120, 161)},
    {"straight down", Options(0, -90, Projection::Rectilinear, 117, 97, 64)},
    {"minified to the deepest levels", Options(20, 10, Projection::Rectilinear, 117, 9, 7)},
    {"minified, near a corner", Options(44, 30, Projection::Rectilinear, 40, 23, 13)},
    {"one pixel", Options(10, 5, Projection::Rectilinear, 60, 1, 1)},
    // One side of these falls short of the face's edge at 45 degrees by about a texel of the
    // levels read, where the bilinear filter takes the neighbour's texels or does not.
    {"short of an edge, 1", Options(28.2f, 0, Projection::Rectilinear, 26, 16, 12)},
    {"short of an edge, 2", Options(28.4f, 0, Projection::Rectilinear, 26, 16, 12)},
    {"short of an edge, 3", Options(28.6f, 0, Projection::Rectilinear, 26, 16, 12)},
    {"short of an edge, 4", Options(28.7f, 0, Projection::Rectilinear, 26, 16, 12)},
    {"short of an edge, 5", Options(28.8f, 0, Projection::Rectilinear, 26, 16, 12)},
    {"short of an edge, 6", Options(28.85f, 0, Projection::Rectilinear, 26, 16, 12)},
    {"stereographic, wide", Options(0, 0, Projection::Stereographic, 200, 192, 108)},
    {"stereographic, little planet", Options(0, -90, Projection::Stereographic, 280, 101, 77)},
    {"fisheye with nothing beyond 180 degrees", Options(15, 20, Projection::Fisheye, 300, 150, 91)},
    {"fisheye, minified", Options(0, 0, Projection::Fisheye, 180, 17, 11)},
    {"Pannini", Options(70, -10, Projection::Pannini, 150, 187, 100)},
};

// The first pixel where two pictures differ, or "" when they are the same to the byte.
std::string FirstDifference(const Bitmap& a, const Bitmap& b) {
    for (std::uint32_t y = 0; y < a.height; ++y) {
        for (std::uint32_t x = 0; x < a.width; ++x) {
            if (!std::equal(a.Row(y) + 4 * x, a.Row(y) + 4 * x + 4, b.Row(y) + 4 * x)) {
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return "";
}

} // namespace

TEST(SoftwareViewRoads, EightLanesDrawWhatOnePixelAtATimeDraws) {
    if (!__builtin_cpu_supports("avx2")) {
        GTEST_SKIP() << "no AVX2 here: one pixel at a time is the only road";
    }
    const std::unique_ptr<software::CubeMipmaps> cube = NoiseCube();
    for (const View& v : kViews) {
        SCOPED_TRACE(v.name);
        const view::Frame frame = headless::ViewFrame(v.options);
        const Bitmap eight = software::RenderCubeView(*cube, frame, v.options.size);
        const Bitmap one = software::RenderCubeView(*cube, frame, v.options.size, true);
        EXPECT_EQ(FirstDifference(eight, one), "");
    }
}

// The cube unrolled, eight pixels at a time against one: pictures narrower than the faces' detail
// (the box of bilinear samples), about as wide (the widened kernel the lanes take), wider (the
// plain Catmull-Rom kernel), and parts of pictures no multiple of eight wide.
TEST(SoftwareViewRoads, EightLanesUnrollWhatOnePixelAtATimeUnrolls) {
    if (!__builtin_cpu_supports("avx2")) {
        GTEST_SKIP() << "no AVX2 here: one pixel at a time is the only road";
    }
    const std::unique_ptr<software::CubeMipmaps> cube = NoiseCube();
    const EquirectArea areas[] = {
        {64, 32, 0, 0, 64, 32},     {256, 128, 0, 0, 256, 128}, {320, 160, 0, 0, 320, 160},
        {512, 256, 0, 0, 512, 256}, {300, 150, 17, 9, 203, 77},
    };
    for (const EquirectArea& area : areas) {
        SCOPED_TRACE(std::to_string(area.fullWidth) + " wide, " + std::to_string(area.width) +
                     " x " + std::to_string(area.height) + " of it");
        EXPECT_EQ(FirstDifference(software::RenderCubeEquirect(*cube, area),
                                  software::RenderCubeEquirect(*cube, area, true)),
                  "");
    }
}

// Each view drawn from a cube whose faces FacesSeen leaves out are painted over is the view drawn
// from the whole cube; the narrow views leave faces out (else the test would prove nothing).
TEST(SoftwareViewRoads, FacesLeftOutAreNeverRead) {
    const std::unique_ptr<software::CubeMipmaps> whole = NoiseCube();
    int leftOut = 0;
    for (const View& v : kViews) {
        SCOPED_TRACE(v.name);
        const view::Frame frame = headless::ViewFrame(v.options);
        const std::array<bool, 6> seen = software::FacesSeen(frame, v.options.size, kEdge);
        leftOut += static_cast<int>(std::count(seen.begin(), seen.end(), false));
        const std::unique_ptr<software::CubeMipmaps> part = NoiseCube(seen);
        for (const bool scalarOnly : {false, true}) {
            EXPECT_EQ(FirstDifference(
                          software::RenderCubeView(*part, frame, v.options.size, scalarOnly),
                          software::RenderCubeView(*whole, frame, v.options.size, scalarOnly)),
                      "");
        }
    }
    EXPECT_GE(leftOut, 20);
}
