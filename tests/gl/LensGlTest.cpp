// Views through each lens, drawn by the renderer on a real offscreen OpenGL context and by the CPU
// view, against a reference the test works out from the projections' rules: the ray through each
// pixel centre, turned by the camera, into the cube's addressing table and its bilinear filter
// (PanoramaFixture.h). Faces of 16 texels, pixels that cover less than a texel, pixels near face
// edges left out, as in the rectilinear frames' test; the same tolerance of 2 of 255 per channel.
// The same frames must fail against the rules gone wrong: the screen's y turned over, the
// stereographic scale taken as v/2, the rays worked out per vertex and interpolated.
#include "render/LogicUnit.h"

#include "camera/CameraUnit.h"
#include "camera/Projection.h"
#include "camera/View.h"
#include "render/software/SoftwareView.h"
#include "tests/gl/CpuCube.h"
#include "tests/gl/PanoramaFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <numbers>
#include <variant>

namespace {

using namespace rendertest;
using testsupport::ScratchDir;
using view::Projection;

constexpr double kTolerance = 2.0;
constexpr double kDegree = std::numbers::pi / 180;

enum class Fault { None, FlippedY, HalfScale, PerVertex };

// The ray in camera space (x right, y up, looking along -z) at the pixel's place (X, Y) in half
// heights, written from the rules; nullopt beyond the fisheye's back.
std::optional<std::array<double, 3>> RuleRay(Projection projection, double v, double x, double y,
                                             Fault fault) {
    if (fault == Fault::FlippedY) {
        y = -y;
    }
    if (projection == Projection::Pannini) {
        const double px = x * std::tan(v / 2), py = y * std::tan(v / 2);
        const double phi = 2 * std::atan(px / 2);
        const double lambda = std::atan(py * (1 + std::cos(phi)) / 2);
        return std::array<double, 3>{std::cos(lambda) * std::sin(phi), std::sin(lambda),
                                     -std::cos(lambda) * std::cos(phi)};
    }
    const double rho = std::hypot(x, y);
    double theta = 0;
    if (projection == Projection::Rectilinear) {
        theta = std::atan(rho * std::tan(v / 2));
    } else if (projection == Projection::Stereographic) {
        theta = 2 * std::atan(rho * std::tan(fault == Fault::HalfScale ? v / 2 : v / 4));
    } else {
        theta = rho * v / 2;
        if (theta > std::numbers::pi) {
            return std::nullopt;
        }
    }
    if (rho == 0) {
        return std::array<double, 3>{0, 0, -1};
    }
    return std::array<double, 3>{std::sin(theta) * x / rho, std::sin(theta) * y / rho,
                                 -std::cos(theta)};
}

struct LensCase {
    const char* name;
    Projection projection;
    float heading, tilt;
    double fovDegrees;
    TVector2u size;
};

// The reference's rays for a view: pix (y down) to the place in half heights, the rule, the
// camera's turn (its own space has y down the screen), the cube coordinate (x, -y, z).
RayOf ReferenceRays(const LensCase& c, const TMatr4& turn, Fault fault) {
    const double aspect = static_cast<double>(c.size[0]) / c.size[1];
    const double v = c.fovDegrees * kDegree;
    auto world = [=](double px, double py) -> std::optional<std::array<double, 3>> {
        const auto ray = RuleRay(c.projection, v, px * aspect, -py, fault);
        if (!ray) {
            return std::nullopt;
        }
        const double own[3] = {(*ray)[0], -(*ray)[1], (*ray)[2]};
        std::array<double, 3> w{};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                w[static_cast<std::size_t>(i)] += turn.m[i][j] * own[j];
            }
        }
        const double length = std::hypot(w[0], w[1], w[2]);
        return std::array<double, 3>{w[0] / length, -w[1] / length, w[2] / length};
    };
    if (fault != Fault::PerVertex) {
        return world;
    }
    // The screen triangle's corners at pix (-1, -1), (3, -1), (-1, 3), their rays interpolated.
    return [=](double px, double py) -> std::optional<std::array<double, 3>> {
        const auto a = world(-1, -1), b = world(3, -1), d = world(-1, 3);
        if (!a || !b || !d) {
            return std::nullopt;
        }
        const double u = (px + 1) / 4, t = (py + 1) / 4;
        std::array<double, 3> r{};
        for (std::size_t i = 0; i < 3; ++i) {
            r[i] = (*a)[i] + ((*b)[i] - (*a)[i]) * u + ((*d)[i] - (*a)[i]) * t;
        }
        const double length = std::hypot(r[0], r[1], r[2]);
        return std::array<double, 3>{r[0] / length, r[1] / length, r[2] / length};
    };
}

} // namespace

TEST(LensViews, EveryLensDrawsWhatItsRuleSaysOnTheDeviceAndOnTheCpu) {
    ScratchDir dir;
    const TestPanorama pano(16, 20);
    pano.WriteContainer("pano.vrlpano");
    const std::unique_ptr<software::CubeMipmaps> cpuCube = CpuCube("pano.vrlpano");
    ASSERT_TRUE(cpuCube);
    const software::CubeMipmaps& cube = *cpuCube;

    const LensCase cases[] = {
        {"stereographic ahead", Projection::Stereographic, 0, 0, 120, {160, 120}},
        {"stereographic straight down at 300 degrees",
         Projection::Stereographic,
         30,
         90,
         300,
         {192, 144}},
        {"stereographic turned and tilted", Projection::Stereographic, 200, -35, 200, {160, 90}},
        {"fisheye at 360 degrees, black outside", Projection::Fisheye, 0, 0, 360, {192, 108}},
        {"fisheye tilted", Projection::Fisheye, 120, 40, 250, {160, 120}},
        {"pannini wide", Projection::Pannini, 0, 0, 150, {192, 108}},
        {"pannini turned, looking up", Projection::Pannini, 310, -50, 100, {160, 120}},
    };
    TLogic logic(gfx::OffscreenTarget{160, 120}, {1920, 1080}, "pano.vrlpano");
    TVector2u size{160, 120};
    for (const LensCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.size != size) {
            size = c.size;
            logic.Resize(size[0], size[1]);
        }
        TCamera camera(view::kStartPose.pos, c.heading, c.tilt);
        view::UpdatePerspective(camera, c.size, static_cast<float>(view::kStartZoom));
        const view::LensView lensView{view::LensOf(c.projection), c.fovDegrees * kDegree,
                                      static_cast<double>(c.size[0]) / c.size[1],
                                      view::CameraToWorld(camera)};
        logic.Draw(lensView);
        const std::optional<Bitmap> gpu = logic.ReadFrame();
        ASSERT_TRUE(gpu);
        const Bitmap cpu = software::RenderCubeView(cube, lensView, c.size);
        const RayOf rays = ReferenceRays(c, lensView.cameraToWorld, Fault::None);
        for (const auto& [renderer, frame] : {std::pair{"OpenGL", &*gpu}, {"CPU", &cpu}}) {
            SCOPED_TRACE(renderer);
            const Comparison right = Compare(*frame, pano, rays);
            EXPECT_GT(right.compared, static_cast<int>(c.size[0] * c.size[1] / 8));
            EXPECT_LE(right.maxError, kTolerance) << "at " << right.worstI << ", " << right.worstJ;
            for (const Fault fault : {Fault::FlippedY, Fault::HalfScale, Fault::PerVertex}) {
                if (fault == Fault::HalfScale && c.projection != Projection::Stereographic) {
                    continue;
                }
                const Comparison wrong =
                    Compare(*frame, pano, ReferenceRays(c, lensView.cameraToWorld, fault));
                EXPECT_GT(wrong.maxError, 50.0) << "fault " << static_cast<int>(fault);
            }
        }
    }
}
