// The renderer on a real offscreen OpenGL context, its frames compared with the CPU reference of
// PanoramaFixture.h. Faces are small (16 texels), so in the views compared here a pixel covers
// less than a texel and level 0 is what the trilinear filter reads; pixels near a face edge are
// left out (seamless filtering blends faces there). Tolerance: 2 of 255 per channel for the
// rounding of 8-bit results and the driver's filter weights (llvmpipe stays within 0.5); a
// mirrored, rotated or swapped face, a lost transpose or a lost y flip is off by a hundred.
#include "render/LogicUnit.h"

#include "camera/CameraUnit.h"
#include "data/ImageEncoder.h"
#include "tests/gl/PanoramaFixture.h"
#include "tests/support/PhotoFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace rendertest;
using testsupport::ScratchDir;

constexpr double kTolerance = 2.0;
constexpr double kPi = std::numbers::pi;

TMatr4 CameraInverse(float heading, float tilt, float fovy, TVector2u size) {
    TCamera camera({0, 0, 0}, heading, tilt);
    camera.SetPerspective(size, fovy, 0.01f, 10.0f);
    camera.ComputeMatrices();
    return camera.invMatr;
}

Bitmap DrawAndRead(TLogic& logic, const TMatr4& m) {
    logic.Draw(m);
    std::optional<Bitmap> frame = logic.ReadFrame();
    EXPECT_TRUE(frame.has_value());
    return frame ? *frame : Bitmap();
}

class LogicGl : public ::testing::Test {
  protected:
    ScratchDir dir;
};

} // namespace

TEST_F(LogicGl, FramesMatchTheCubeReferenceOnBothContexts) {
    const TestPanorama pano(16, 20);
    pano.WriteContainer("pano.vrlpano");

    // Only element [0][3] and a perspective term: the uploaded transpose puts 0.5 in the
    // program's row 3, column 0. Taken the other way round the whole frame would be +Z's centre.
    TMatr4 transposeMatters = TMatr4::Identity();
    transposeMatters[0][3] = 0.5f;
    transposeMatters[3][2] = 0.5f;

    struct View {
        const char* name;
        TVector2u size;
        std::optional<TMatr4> matrix; // else the camera's
        float heading, tilt, fovy;
    };
    const std::vector<View> views = {
        {"ahead", {96, 72}, {}, 0, 0, float(kPi / 3)},
        {"heading 90", {96, 72}, {}, 90, 0, float(kPi / 3)},
        {"heading 200, tilt 35, zoomed in", {96, 72}, {}, 200, 35, float(kPi / 3 - 0.6)},
        {"heading 330, tilt -60, zoomed out", {96, 72}, {}, 330, -60, float(kPi / 3 + 1.0)},
        {"straight up", {96, 72}, {}, 45, 90, float(kPi / 3)},
        {"straight down, tall frame", {50, 90}, {}, 120, -90, float(kPi / 3 + 0.5)},
        {"element [0][3]", {96, 72}, transposeMatters, 0, 0, 0},
    };
    for (const gfx::DeviceType type :
         {gfx::DeviceType::Preferred, gfx::DeviceType::MostPermissive}) {
        const bool permissive = type == gfx::DeviceType::MostPermissive;
        SCOPED_TRACE(permissive ? "most permissive context (GLSL 1.20)" : "3.3 core context");
        if (permissive) {
            gfx::InjectFault("CreateDevice", gfx::E_FAIL, 0, 1);
        }
        TLogic logic(gfx::OffscreenTarget{96, 72}, {1920, 1080}, "pano.vrlpano");
        gfx::ClearFaults();
        TVector2u size{96, 72};
        for (const View& view : views) {
            SCOPED_TRACE(view.name);
            if (view.size != size) {
                size = view.size;
                logic.Resize(size[0], size[1]);
            }
            const TMatr4 m = view.matrix ? *view.matrix
                                         : CameraInverse(view.heading, view.tilt, view.fovy, size);
            const Bitmap frame = DrawAndRead(logic, m);
            ASSERT_EQ(frame.width, size[0]);
            ASSERT_EQ(frame.height, size[1]);
            const Comparison c = Compare(frame, pano, m);
            EXPECT_GT(c.compared, int(size[0] * size[1] / 4));
            EXPECT_LE(c.maxError, kTolerance);
            if (view.matrix) {
                EXPECT_GT(Compare(frame, pano, Transpose(m)).maxError, 50.0);
            }
        }
        size = {96, 72};
        logic.Resize(96, 72);
    }
}

TEST_F(LogicGl, PixIsTakenAtPixelCentres) {
    // 4-texel faces in a 16 x 12 frame: a pixel covers about half a texel, so half a pixel
    // moves the colour by about 20.
    const TestPanorama pano(4, 20);
    pano.WriteContainer("coarse.vrlpano");
    TLogic logic(gfx::OffscreenTarget{16, 12}, {1920, 1080}, "coarse.vrlpano");
    const TMatr4 m = CameraInverse(10, 5, float(kPi / 3 + 1.0), {16, 12});
    const Bitmap frame = DrawAndRead(logic, m);
    const Comparison centres = Compare(frame, pano, m, true, 0.9);
    const Comparison corners = Compare(frame, pano, m, false, 0.9);
    EXPECT_GT(centres.compared, 8);
    EXPECT_LE(centres.maxError, kTolerance);
    EXPECT_GT(corners.maxError, 10.0);
    // The top-left pixel looks along pix = (-1, -1) but for the half pixel.
    const Rgb topLeft = ReferencePixel(pano, m, 0, 0, 16, 12);
    EXPECT_LE(MaxChannelError(FramePixel(frame, 0, 0), topLeft), kTolerance);
}

TEST_F(LogicGl, IdentityLooksAtTheCentreOfPlusZAndScalingChangesNothing) {
    const TestPanorama pano(16, 20);
    pano.WriteContainer("pano.vrlpano");
    TLogic logic(gfx::OffscreenTarget{40, 30}, {1920, 1080}, "pano.vrlpano");

    const Bitmap identity = DrawAndRead(logic, TMatr4::Identity());
    const Rgb plusZCentre = Bilinear(pano, Address(0, 0, 1));
    EXPECT_EQ(plusZCentre[2], 20 + 30 * 4);
    for (int j = 0; j < 30; ++j) {
        for (int i = 0; i < 40; ++i) {
            ASSERT_LE(MaxChannelError(FramePixel(identity, i, j), plusZCentre), kTolerance)
                << i << "," << j;
        }
    }

    const TMatr4 m = CameraInverse(250, 20, float(kPi / 3), {40, 30});
    const Bitmap plain = DrawAndRead(logic, m);
    for (const float factor : {3.7f, -0.25f}) {
        TMatr4 scaled = m;
        for (auto& row : scaled.m) {
            for (float& v : row) {
                v *= factor;
            }
        }
        const Bitmap frame = DrawAndRead(logic, scaled);
        double worst = 0;
        for (int j = 0; j < 30; ++j) {
            for (int i = 0; i < 40; ++i) {
                worst = std::max(worst,
                                 MaxChannelError(FramePixel(frame, i, j), FramePixel(plain, i, j)));
            }
        }
        EXPECT_LE(worst, 1.0) << "factor " << factor;
    }
}

TEST_F(LogicGl, ResizeDrawsTheSamePanoramaWithoutReadingTheContainerAgain) {
    const TestPanorama pano(16, 20);
    pano.WriteContainer("pano.vrlpano");
    TLogic logic(gfx::OffscreenTarget{64, 48}, {1920, 1080}, "pano.vrlpano");
    fs::remove("pano.vrlpano");
    logic.Resize(120, 80);
    const TMatr4 m = CameraInverse(75, -20, float(kPi / 3), {120, 80});
    const Bitmap frame = DrawAndRead(logic, m);
    ASSERT_EQ(frame.width, 120u);
    const Comparison c = Compare(frame, pano, m);
    EXPECT_GT(c.compared, 120 * 80 / 4);
    EXPECT_LE(c.maxError, kTolerance);
}

TEST_F(LogicGl, OpenNewPanoramaWithAnotherFaceSizeReplacesTheTexture) {
    const TestPanorama first(16, 20);
    const TestPanorama second(8, 50);
    first.WriteContainer("first.vrlpano");
    second.WriteContainer("second.vrlpano");
    TLogic logic(gfx::OffscreenTarget{64, 48}, {1920, 1080}, "first.vrlpano");
    logic.OpenNewPanorama("second.vrlpano");
    EXPECT_EQ(logic.OpenFileName(), "second.vrlpano");
    const TMatr4 m = CameraInverse(160, 10, float(kPi / 3), {64, 48});
    const Bitmap frame = DrawAndRead(logic, m);
    const Comparison c = Compare(frame, second, m);
    EXPECT_GT(c.compared, 64 * 48 / 4);
    EXPECT_LE(c.maxError, kTolerance);
}

TEST_F(LogicGl, WithoutAPanoramaDrawDoesNothingNotEvenAClear) {
    // This executable carries no panorama, and no file is named.
    TLogic logic(gfx::OffscreenTarget{32, 24}, {1920, 1080}, std::nullopt);
    EXPECT_FALSE(logic.HasPanorama());
    EXPECT_EQ(logic.OpenFileName(), "");
    logic.Draw(CameraInverse(0, 0, float(kPi / 3), {32, 24}));
    const std::optional<Bitmap> frame = logic.ReadFrame();
    ASSERT_TRUE(frame.has_value());
    for (std::uint8_t byte : frame->pixels) {
        ASSERT_EQ(byte, 0); // a fresh back buffer is black; a clear would have made it white
    }
}

// A large photo opens on its preview; its own faces then come one a tick (the first tick starts
// them, each later one finishes at most one face) and take the preview's place: the frame is then
// the one a read ahead of the same photo shows, texel for texel. Opening another source midway
// waits for the face under way and shows that source alone.
TEST_F(LogicGl, ALargePhotoSharpensAFaceATickAndMayBeLeftMidway) {
    ASSERT_TRUE(testsupport::WriteBytes(
        "large.jpg", EncodeJpeg(testsupport::EquirectPicture(testsupport::DirectionColours, 4096,
                                                             2048, 4096, 2048),
                                90)));
    const TestPanorama pano(16, 20);
    pano.WriteContainer("pano.vrlpano");
    const TVector2u size{64, 48};
    // Towards the centre of each of the six faces.
    std::vector<TMatr4> views;
    for (const auto& [heading, tilt] :
         {std::pair{0, 0}, {90, 0}, {180, 0}, {270, 0}, {0, 90}, {0, -90}}) {
        views.push_back(CameraInverse(float(heading), float(tilt), float(kPi / 3), size));
    }
    const auto frames = [&](TLogic& logic) {
        std::vector<PixelBytes> shown;
        for (const TMatr4& m : views) {
            shown.push_back(DrawAndRead(logic, m).pixels);
        }
        return shown;
    };
    // Ticks until SharpenPanorama returns true; `stopAfter` ticks at most.
    const auto sharpen = [](TLogic& logic, int stopAfter) {
        int ticks = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ticks < stopAfter && std::chrono::steady_clock::now() < deadline) {
            ++ticks;
            if (logic.SharpenPanorama()) {
                return ticks;
            }
            EXPECT_TRUE(logic.ShowsPreview());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -ticks;
    };

    TLogic ahead(gfx::OffscreenTarget{size[0], size[1]}, {1920, 1080}, "large.jpg",
                 Decoding::Ahead);
    EXPECT_FALSE(ahead.ShowsPreview());
    const std::vector<PixelBytes> own = frames(ahead);

    TLogic logic(gfx::OffscreenTarget{size[0], size[1]}, {1920, 1080}, "large.jpg");
    ASSERT_TRUE(logic.ShowsPreview());
    const std::vector<PixelBytes> preview = frames(logic);
    EXPECT_GE(sharpen(logic, 1 << 30), 7);
    EXPECT_FALSE(logic.ShowsPreview());
    EXPECT_FALSE(logic.SharpenPanorama());
    const std::vector<PixelBytes> sharp = frames(logic);
    for (std::size_t v = 0; v < views.size(); ++v) {
        EXPECT_TRUE(sharp[v] == own[v]) << "view " << v;
        EXPECT_FALSE(preview[v] == own[v]) << "view " << v;
    }

    TLogic left(gfx::OffscreenTarget{size[0], size[1]}, {1920, 1080}, "large.jpg");
    EXPECT_EQ(sharpen(left, 3), -3);
    left.OpenNewPanorama("pano.vrlpano");
    EXPECT_FALSE(left.ShowsPreview());
    EXPECT_FALSE(left.SharpenPanorama());
    const Comparison c = Compare(DrawAndRead(left, views[0]), pano, views[0]);
    EXPECT_GT(c.compared, int(size[0] * size[1] / 4));
    EXPECT_LE(c.maxError, kTolerance);
}
