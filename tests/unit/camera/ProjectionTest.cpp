// The projections' rays: where the rules put known pixels, and the rectilinear one against the
// camera's own unprojection.
#include "camera/Projection.h"

#include "camera/CameraUnit.h"
#include "camera/View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using view::Projection;

constexpr double kDegree = std::numbers::pi / 180.0;

// The angle between a ray and the centre ray, in degrees.
double FromCentre(const std::array<double, 3>& ray) {
    return std::acos(-ray[2] / std::hypot(ray[0], ray[1], ray[2])) / kDegree;
}

} // namespace

TEST(Projection, KnownPixelsLieAtTheAnglesTheRulesGive) {
    struct Row {
        Projection projection;
        double fov, x, y; // degrees; the pixel's place in half heights
        double degrees;   // its ray's angle from the centre ray
    };
    const Row rows[] = {
        // The middle of the top edge lies at half the field of view in every projection.
        {Projection::Rectilinear, 60, 0, 1, 30},
        {Projection::Stereographic, 300, 0, 1, 150},
        {Projection::Fisheye, 360, 0, 1, 180},
        {Projection::Pannini, 150, 0, 1, 75},
        // Between the centre and the edge each projection spaces its angles its own way.
        {Projection::Rectilinear, 90, 0.5, 0, std::atan(0.5) / kDegree},
        {Projection::Stereographic, 180, 0.5, 0, 2 * std::atan(0.5) / kDegree},
        {Projection::Stereographic, 280, 0, -0.5,
         2 * std::atan(0.5 * std::tan(70 * kDegree)) / kDegree},
        {Projection::Fisheye, 300, 0.3, 0.4, 75},
        // Pannini along the horizon: x = 2 tan(phi / 2).
        {Projection::Pannini, 90, 2, 0, 90},
        {Projection::Pannini, 120, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(view::ProjectionName(row.projection)) + " " +
                     std::to_string(row.fov) + " at " + std::to_string(row.x) + ", " +
                     std::to_string(row.y));
        const auto ray = view::RayDirection(row.projection, row.fov * kDegree, row.x, row.y);
        ASSERT_TRUE(ray);
        EXPECT_NEAR(std::hypot((*ray)[0], (*ray)[1], (*ray)[2]), 1, 1e-12);
        EXPECT_NEAR(FromCentre(*ray), row.degrees, 1e-9);
        // On the screen the ray goes the pixel's way: no turn about the centre.
        if (row.x != 0 || row.y != 0) {
            EXPECT_NEAR(std::atan2((*ray)[1], (*ray)[0]), std::atan2(row.y, row.x), 1e-12);
        }
    }
}

TEST(Projection, TheFisheyeShowsNothingBeyondTheBackOfTheSphere) {
    EXPECT_TRUE(view::RayDirection(Projection::Fisheye, 360 * kDegree, 1, 0));
    EXPECT_FALSE(view::RayDirection(Projection::Fisheye, 360 * kDegree, 1.001, 0));
    EXPECT_FALSE(view::RayDirection(Projection::Fisheye, 300 * kDegree, 1.5, 1));
}

TEST(Projection, PanniniKeepsVerticalLinesVertical) {
    // A column of the screen is one half-plane through the vertical axis: one azimuth.
    for (const double x : {-3.0, -0.7, 0.4, 2.5}) {
        const auto top = view::RayDirection(Projection::Pannini, 120 * kDegree, x, 0.9);
        const auto bottom = view::RayDirection(Projection::Pannini, 120 * kDegree, x, -0.6);
        ASSERT_TRUE(top && bottom);
        EXPECT_NEAR(std::atan2((*top)[0], -(*top)[2]), std::atan2((*bottom)[0], -(*bottom)[2]),
                    1e-12);
    }
}

TEST(Projection, TheRectilinearRayIsTheCamerasOwn) {
    // Unprojected through invMatr as the renderer does, every pixel centre's ray is the rule's
    // turned by the camera (whose own space has y down the screen, as clip space does), at every
    // zoom step, on a wide window, in several poses.
    const TVector2u size{320, 180};
    for (int zoom = view::kMinZoom; zoom <= view::kMaxZoom; ++zoom) {
        for (const auto& [heading, tilt] :
             {std::pair{0.0f, 0.0f}, {37.0f, -20.0f}, {200.0f, 90.0f}}) {
            TCamera camera(view::kStartPose.pos, heading, tilt);
            view::UpdatePerspective(camera, size, static_cast<float>(zoom));
            const TMatr4 turn = view::CameraToWorld(camera);
            for (const auto& [i, j] : {std::pair{0u, 0u}, {319u, 0u}, {160u, 90u}, {17u, 171u}}) {
                const double px = 2 * (i + 0.5) / size[0] - 1;
                const double py = 2 * (j + 0.5) / size[1] - 1;
                double world[2][4] = {};
                for (int end = 0; end < 2; ++end) {
                    const double clip[4] = {px, py, end == 0 ? -1.0 : 1.0, 1};
                    for (int r = 0; r < 4; ++r) {
                        for (int c = 0; c < 4; ++c) {
                            world[end][r] += camera.invMatr[r][c] * clip[c];
                        }
                    }
                }
                std::array<double, 3> d{};
                for (int k = 0; k < 3; ++k) {
                    d[k] = world[1][k] / world[1][3] - world[0][k] / world[0][3];
                }
                const double length = std::hypot(d[0], d[1], d[2]);
                const auto ray = view::RayDirection(Projection::Rectilinear,
                                                    view::FieldOfView(static_cast<float>(zoom)),
                                                    px * size[0] / size[1], -py);
                ASSERT_TRUE(ray);
                const double own[3] = {(*ray)[0], -(*ray)[1], (*ray)[2]};
                for (int k = 0; k < 3; ++k) {
                    const double turned =
                        turn[k][0] * own[0] + turn[k][1] * own[1] + turn[k][2] * own[2];
                    EXPECT_NEAR(d[k] / length, turned, 1e-5)
                        << "zoom " << zoom << " heading " << heading << " pixel " << i << "," << j;
                }
            }
        }
    }
}

TEST(Projection, NamesGoBothWays) {
    for (const Projection projection : view::kProjections) {
        EXPECT_EQ(view::ProjectionNamed(view::ProjectionName(projection)), projection);
    }
    EXPECT_FALSE(view::ProjectionNamed("Stereographic"));
    EXPECT_FALSE(view::ProjectionNamed(""));
}
