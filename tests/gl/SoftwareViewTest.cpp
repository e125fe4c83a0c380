// The tools' CPU rendering of a view against the viewer's own renderer (OpenGL, llvmpipe), on a
// panorama with detail down to the texel, in views that stress each part: the face addressing,
// seamless filtering over edges and corners when magnified, and the mip levels when minified.
#include "tests/gl/CpuCube.h"
#include "tests/gl/PanoramaFixture.h"
#include "tests/support/TestSupport.h"

#include "render/HeadlessView.h"
#include "render/software/SoftwareView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

namespace {

using namespace rendertest;
using testsupport::ScratchDir;

// Faces of 4-texel checks (the lower levels blend them into flat greys, so a wrong level of
// detail shows), red rising to the right and a blue of each face's own.
TestPanorama CheckedPanorama(std::uint32_t edge) {
    TestPanorama pano(edge, 20);
    for (int k = 0; k < 6; ++k) {
        for (std::uint32_t y = 0; y < edge; ++y) {
            for (std::uint32_t x = 0; x < edge; ++x) {
                std::uint8_t* p = pano.faces[k].Row(y) + 3 * x;
                p[1] = ((x / 4 + y / 4) % 2 != 0) ? 220 : 30;
            }
        }
    }
    return pano;
}

struct Difference {
    double psnr = 0;
    int largest = 0; // over every channel of every pixel
};

Difference Compare(const Bitmap& a, const Bitmap& b) {
    double sum = 0;
    int largest = 0;
    for (std::uint32_t y = 0; y < a.height; ++y) {
        for (std::uint32_t x = 0; x < a.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int d = a.Row(y)[4 * x + c] - b.Row(y)[4 * x + c];
                sum += double(d) * d;
                largest = std::max(largest, std::abs(d));
            }
        }
    }
    const double mse = std::max(sum / (3.0 * a.width * a.height), 1e-9);
    return {10 * std::log10(255.0 * 255.0 / mse), largest};
}

} // namespace

TEST(SoftwareView, DrawsWhatTheViewersRendererDraws) {
    ScratchDir dir;
    const TestPanorama pano = CheckedPanorama(128);
    pano.WriteContainer("pano.vrlpano");

    // Where level 0 is read the two agree to the rounding of the filter weights; at corners the
    // three faces' texels are taken a little differently. Deep in the mip chain the drivers' own
    // approximations differ more: 31 dB here, where a view without mip levels scores 22.
    const struct Row {
        const char* name;
        float heading, tilt, zoom;
        std::uint32_t w, h;
        double minPsnr;
        int maxLargest;
    } rows[] = {
        {"straight ahead", 0, 0, 0, 160, 120, 60, 2},
        {"an edge between two side faces, magnified", 45, 0, 6, 200, 150, 60, 4},
        {"a corner of three faces, magnified", 45, 35.26f, 6, 200, 150, 55, 24},
        {"straight up", 0, 90, 0, 160, 120, 60, 2},
        {"straight down, turned", 120, -90, 2, 120, 160, 60, 4},
        {"wide and small: deep mip levels", 30, -20, -10, 96, 64, 28, 64},
        {"a view of several faces", 200, 25, -4, 320, 240, 55, 32},
    };
    const std::unique_ptr<software::CubeMipmaps> cpuCube = CpuCube("pano.vrlpano");
    ASSERT_TRUE(cpuCube);
    const software::CubeMipmaps& cube = *cpuCube;

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        headless::ViewOptions options;
        options.panorama = "pano.vrlpano";
        options.heading = row.heading;
        options.tilt = row.tilt;
        options.zoom = row.zoom;
        options.size = {row.w, row.h};
        const std::optional<Bitmap> viewer = headless::RenderView(options);
        ASSERT_TRUE(viewer);
        const Bitmap cpu =
            software::RenderCubeView(cube, headless::ViewFrame(options), options.size);
        ASSERT_EQ(cpu.width, row.w);
        ASSERT_EQ(cpu.height, row.h);
        const Difference d = Compare(cpu, *viewer);
        EXPECT_GE(d.psnr, row.minPsnr);
        EXPECT_LE(d.largest, row.maxLargest);
    }
}
