// vrlpano-render as a user runs it: a PNG of the view asked for, or one line on stderr, a
// non-zero exit and no output file.
#include "tests/gl/PanoramaFixture.h"
#include "tests/support/TestSupport.h"

#include "camera/CameraUnit.h"

#include <QImage>

#include <gtest/gtest.h>

#include <numbers>

namespace {

namespace fs = std::filesystem;
using namespace rendertest;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::ToolRun;
using testsupport::WriteFile;

ToolRun RunTool(const std::string& args) {
    return testsupport::RunProgram(VRLPANO_RENDER_EXE, args);
}

} // namespace

TEST(RenderTool, RendersTheViewAskedFor) {
    ScratchDir dir;
    const TestPanorama pano(16, 20);
    pano.WriteContainer("pano.vrlpano");
    const ToolRun run =
        RunTool("pano.vrlpano view.png --heading 140 --tilt -25 --zoom 3 --size 80x50");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const QImage image("view.png");
    ASSERT_EQ(image.width(), 80);
    ASSERT_EQ(image.height(), 50);

    // The same view through the camera: fovy = pi/3 - zoom/10, near 0.01, far 10.
    TCamera camera({0, 0, 0}, 140, -25);
    camera.SetPerspective({80, 50}, float(std::numbers::pi / 3 - 0.3), 0.01f, 10.0f);
    camera.ComputeMatrices();
    const Comparison c = Compare(image, pano, camera.invMatr);
    EXPECT_LE(c.maxError, 2.0) << "worst at " << c.worstI << "," << c.worstJ;
    EXPECT_GT(c.compared, 80 * 50 / 4);
}

TEST(RenderTool, RefusesBadArgumentsWithOneLineAndNoOutput) {
    const std::string kUsage =
        "usage: vrlpano-render [file.vrlpano] out.png|out.jpg [--heading H] [--tilt T] [--zoom Z] "
        "[--projection rectilinear|stereographic|fisheye|pannini] [--fov DEGREES] "
        "[--little-planet] [--size WxH] [--pose-pitch P] [--pose-roll R] [--quality Q] [--strict]";
    struct Row {
        std::string args;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"", kUsage},
        {"pano.vrlpano out.png extra.png", kUsage},
        {"missing.vrlpano out.png", "no such panorama file: missing.vrlpano"},
        {"pano.vrlpano out.bmp", "the output must be .png, .jpg or .jpeg, not 'out.bmp'"},
        {"pano.vrlpano out.jpg --quality 101",
         "--quality must be a whole number from 1 to 100, not '101'"},
        {"pano.vrlpano out.png --heading east", "--heading must be a number, not 'east'"},
        {"pano.vrlpano out.png --tilt 91", "--tilt must be between -90 and 90"},
        {"pano.vrlpano out.png --zoom -11", "--zoom must be between -10 and 6"},
        {"pano.vrlpano out.png --zoom inf", "--zoom must be a number, not 'inf'"},
        {"pano.vrlpano out.png --size 640", "--size must be WxH, each side 1 to 8192, not '640'"},
        {"pano.vrlpano out.png --size 0x480",
         "--size must be WxH, each side 1 to 8192, not '0x480'"},
        {"pano.vrlpano out.png --size 9000x10",
         "--size must be WxH, each side 1 to 8192, not '9000x10'"},
        {"pano.vrlpano out.png --size", "--size needs a value"},
        {"pano.vrlpano out.png --fov 3", "--fov must be between 26 and 117 for the rectilinear "
                                         "projection"},
        {"pano.vrlpano out.png --projection fisheye --fov 361",
         "--fov must be between 26 and 360 for the fisheye projection"},
        {"pano.vrlpano out.png --fov 301 --projection stereographic",
         "--fov must be between 26 and 300 for the stereographic projection"},
        {"pano.vrlpano out.png --projection pannini --fov nan",
         "--fov must be a number, not 'nan'"},
        {"pano.vrlpano out.png --projection planet",
         "--projection must be rectilinear, stereographic, fisheye or pannini, not 'planet'"},
        {"pano.vrlpano out.png --projection fisheye --zoom 2",
         "--zoom is the rectilinear view's; give --fov for the fisheye one"},
        {"pano.vrlpano out.png --zoom 2 --fov 50",
         "--zoom and --fov name the same thing: give one"},
        {"pano.vrlpano out.png --little-planet --projection pannini",
         "--little-planet's field of view of 280 degrees is wider than the pannini projection's "
         "150: give --fov"},
        {"pano.vrlpano out.png --little-planet --zoom 2",
         "--zoom is the rectilinear view's; give --fov for the stereographic one"},
        {"pano.vrlpano out.png --little-planet --fov 301",
         "--fov must be between 26 and 300 for the stereographic projection"},
        {"pano.vrlpano out.png --pose-pitch 90.5", "--pose-pitch must be between -90 and 90"},
        {"pano.vrlpano out.png --pose-roll -181", "--pose-roll must be between -180 and 180"},
        {"pano.vrlpano out.png --pose-roll level", "--pose-roll must be a number, not 'level'"},
        {"pano.vrlpano out.png --lens fisheye", "unknown option --lens"},
    };
    ScratchDir dir;
    TestPanorama(4, 20).WriteContainer("pano.vrlpano");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const ToolRun run = RunTool(row.args);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_EQ(run.err, "vrlpano-render: " + row.message + "\n");
        EXPECT_FALSE(fs::exists("out.png"));
        EXPECT_FALSE(fs::exists("out.jpg"));
        EXPECT_FALSE(fs::exists("out.bmp"));
    }
}

TEST(RenderTool, AFailedRunLeavesAnExistingOutputAsItWas) {
    ScratchDir dir;
    WriteFile("broken.vrlpano", std::string("\x06\0\0\0junk", 8));
    WriteFile("out.png", "an older picture");
    const ToolRun broken = RunTool("broken.vrlpano out.png");
    EXPECT_EQ(broken.exitCode, 3); // the viewer's fatal report: unreadable container
    EXPECT_EQ(ReadFile("out.png"), "an older picture");

    TestPanorama(4, 20).WriteContainer("pano.vrlpano");
    const ToolRun unwritable = RunTool("pano.vrlpano no-such-dir/out.png");
    EXPECT_EQ(unwritable.exitCode, 73);
    EXPECT_NE(unwritable.err.find("vrlpano-render: "), std::string::npos);
    EXPECT_EQ(std::count(unwritable.err.begin(), unwritable.err.end(), '\n'), 1);
    EXPECT_FALSE(fs::exists("no-such-dir"));
    EXPECT_EQ(testsupport::Listing("."),
              (std::vector<std::string>{"PanoramaErrorLog.txt", "broken.vrlpano", "out.png",
                                        "pano.vrlpano"}))
        << "no temporary file left behind";
}
