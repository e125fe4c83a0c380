#include "camera/CameraUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct RotateRow {
    float heading, tilt;
    int sx, sy;
    float wantHeading, wantTilt;
};

TEST(CameraRotate, HalfDegreePerUnitWrapOnceClampTilt) {
    const RotateRow rows[] = {
        {0, 0, 2, 0, 359, 0},          {359, 0, -4, 0, 1, 0},       {359, 0, -2, 0, 360, 0},
        {0, 0, 0, 0, 360, 0},          // 0 itself is wrapped to 360
        {360, 0, 0, 0, 360, 0},        // 360 is kept
        {10, 0, -1000, 0, 150, 0},     // 510, corrected once
        {-400, 0, 0, 0, -40, 0},       // corrected once, even when still out of range
        {100, 0, 1, -1, 99.5f, -0.5f}, // half a degree per unit, heading falls, tilt rises
        {180, 0, 0, 200, 180, 90},     {180, 0, 0, -200, 180, -90}, {180, 89, 0, 2, 180, 90},
        {180, 90, 0, 0, 180, 90},      {180, -90, 0, 0, 180, -90},  {180, 90, 0, 1, 180, 90},
    };
    for (const RotateRow& row : rows) {
        TCamera camera({0, 0, 0}, row.heading, row.tilt);
        camera.Rotate(row.sx, row.sy);
        EXPECT_EQ(camera.heading, row.wantHeading)
            << "heading " << row.heading << " Rotate(" << row.sx << ", " << row.sy << ")";
        EXPECT_EQ(camera.tilt, row.wantTilt)
            << "tilt " << row.tilt << " Rotate(" << row.sx << ", " << row.sy << ")";
    }
}

TEST(CameraCreate, StoresThePoseUnchangedUntilTheFirstTurn) {
    TCamera camera({1.5f, -2, 3}, 400, 120);
    EXPECT_EQ(camera.posX, 1.5f);
    EXPECT_EQ(camera.posY, -2.0f);
    EXPECT_EQ(camera.posZ, 3.0f);
    EXPECT_EQ(camera.heading, 400.0f);
    EXPECT_EQ(camera.tilt, 120.0f);
    camera.Rotate(0, 0);
    EXPECT_EQ(camera.heading, 40.0f);
    EXPECT_EQ(camera.tilt, 90.0f);
}

// Relative comparison; an expected zero must come out exactly zero.
void ExpectMatrixNear(const TMatr4& got, const double (&want)[4][4], double relative,
                      const char* what) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(got[i][j], want[i][j], relative * std::fabs(want[i][j]))
                << what << "[" << i << "][" << j << "]";
        }
    }
}

TEST(CameraSetPerspective, FrustumProjectionAndItsInverse) {
    TCamera camera({0, 0, 0}, 0, 0);
    camera.SetPerspective({640, 480}, kPi / 3, 0.01f, 10.0f);

    const double n = 0.01f, f = 10.0f, tanHalf = std::tan(std::numbers::pi / 6);
    const double sqrt3 = std::sqrt(3.0);
    const double wantProj[4][4] = {{sqrt3 * 3 / 4, 0, 0, 0},
                                   {0, sqrt3, 0, 0},
                                   {0, 0, -(f + n) / (f - n), -2 * f * n / (f - n)},
                                   {0, 0, -1, 0}};
    const double wantInv[4][4] = {{tanHalf * 4 / 3, 0, 0, 0},
                                  {0, tanHalf, 0, 0},
                                  {0, 0, 0, -1},
                                  {0, 0, (n - f) / (2 * n * f), (n + f) / (2 * n * f)}};
    ExpectMatrixNear(camera.GetProj(), wantProj, 1e-6, "proj");
    ExpectMatrixNear(camera.GetInvProjMatr(), wantInv, 1e-6, "invProjMatr");
    EXPECT_NEAR(camera.GetResolution(), 3.0 * 480 * 480 / 4, 172800 * 1e-6);
    EXPECT_EQ(camera.GetSize(), (TVector2u{640, 480}));

    const TMatr4 product = Multiply(camera.GetProj(), camera.GetInvProjMatr());
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(product[i][j], i == j ? 1.0f : 0.0f, 1e-5) << i << "," << j;
        }
    }
}

TEST(CameraSetPerspective, ViewportWithoutAreaKeepsThePreviousFrustum) {
    TCamera camera({0, 0, 0}, 0, 0);
    camera.SetPerspective({0, 0}, kPi / 3, 0.01f, 10.0f);
    EXPECT_EQ(camera.GetResolution(), 0.0f);
    EXPECT_EQ(camera.GetProj()[0][0], 0.0f);

    camera.SetPerspective({640, 480}, kPi / 3, 0.01f, 10.0f);
    const TMatr4 proj = camera.GetProj(), inv = camera.GetInvProjMatr();
    const float resolution = camera.GetResolution();
    for (const TVector2u size : {TVector2u{0, 480}, TVector2u{640, 0}}) {
        camera.SetPerspective(size, kPi / 2, 0.1f, 100.0f);
        EXPECT_EQ(camera.GetSize(), (TVector2u{640, 480}));
        EXPECT_EQ(camera.GetResolution(), resolution);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                EXPECT_EQ(camera.GetProj()[i][j], proj[i][j]);
                EXPECT_EQ(camera.GetInvProjMatr()[i][j], inv[i][j]);
            }
        }
    }
}

std::array<double, 4> Apply(const TMatr4& m, const std::array<double, 4>& v) {
    std::array<double, 4> out{};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) {
            out[i] += m[i][k] * v[k];
        }
    }
    return out;
}

std::array<double, 3> Unproject(const TMatr4& invMatr, double x, double y, double z) {
    const auto p = Apply(invMatr, {x, y, z, 1});
    return {p[0] / p[3], p[1] / p[3], p[2] / p[3]};
}

struct RayRow {
    float heading, tilt;
    double x, y;    // normalised device coordinates
    double want[3]; // expected ray direction, not normalised
};

// Viewport 200 x 100 with a 90 degree vertical field: the image plane at distance 1 spans
// x in [-2, 2] and y in [-1, 1], so the expected rays can be written down by hand.
TEST(CameraComputeMatrices, UnprojectedRaysPointWhereThePoseLooks) {
    const RayRow rows[] = {
        {0, 0, 0, 0, {0, 1, 0}},
        {0, 0, 1, 0, {2, 1, 0}},
        {0, 0, 0, 1, {0, 1, 1}},
        {0, 0, -1, -1, {-2, 1, -1}},
        {90, 0, 0, 0, {-1, 0, 0}},
        {90, 0, 1, 0, {-1, 2, 0}},
        {180, 0, 1, 0, {-2, -1, 0}},
        {0, 90, 0, 0, {0, 0, 1}},
        {0, 90, 0, 1, {0, -1, 1}},
        {0, -90, 0, 0, {0, 0, -1}},
        {0, -90, 0, 1, {0, 1, -1}},
        {270, 45, 0, 0, {1, 0, 1}},
        {90, 45, 1, 0, {-1, 2 * std::sqrt(2.0), 1}},
    };
    const float n = 0.5f;
    for (const TVector3 pos : {TVector3{0, 0, 0}, TVector3{5, -3, 2}}) {
        for (const RayRow& row : rows) {
            TCamera camera(pos, row.heading, row.tilt);
            camera.SetPerspective({200, 100}, kPi / 2, n, 50.0f);
            camera.ComputeMatrices();

            const auto nearPoint = Unproject(camera.invMatr, row.x, row.y, -1);
            const auto farPoint = Unproject(camera.invMatr, row.x, row.y, 1);
            double ray[3], want[3], rayLength = 0, wantLength = 0;
            for (int i = 0; i < 3; ++i) {
                ray[i] = farPoint[i] - nearPoint[i];
                rayLength += ray[i] * ray[i];
                wantLength += row.want[i] * row.want[i];
            }
            for (int i = 0; i < 3; ++i) {
                ray[i] /= std::sqrt(rayLength);
                want[i] = row.want[i] / std::sqrt(wantLength);
                EXPECT_NEAR(ray[i], want[i], 1e-5)
                    << "heading " << row.heading << " tilt " << row.tilt << " ndc (" << row.x
                    << ", " << row.y << ") pos (" << pos[0] << ", " << pos[1] << ", " << pos[2]
                    << ") component " << i;
            }
            if (row.x == 0 && row.y == 0) {
                // The centre of the near plane lies n ahead of the eye.
                for (int i = 0; i < 3; ++i) {
                    EXPECT_NEAR(nearPoint[i], pos[i] + n * want[i], 1e-5) << "near point " << i;
                }
            }
        }
    }
}

TEST(CameraComputeMatrices, MatrTimesInvMatrIsIdentityForAnyPose) {
    for (const float heading : {0.0f, 37.5f, 90.0f, 200.0f, 359.9f, 400.0f}) {
        for (const float tilt : {-90.0f, -30.0f, 0.0f, 45.0f, 90.0f}) {
            for (const TVector3 pos : {TVector3{0, 0, 0}, TVector3{3, -2, 1.5f}}) {
                TCamera camera(pos, heading, tilt);
                camera.SetPerspective({640, 480}, kPi / 3, 0.01f, 10.0f);
                camera.ComputeMatrices();
                const TMatr4 product = Multiply(camera.matr, camera.invMatr);
                for (int i = 0; i < 4; ++i) {
                    for (int j = 0; j < 4; ++j) {
                        EXPECT_NEAR(product[i][j], i == j ? 1.0f : 0.0f, 1e-3)
                            << "heading " << heading << " tilt " << tilt << " pos x " << pos[0]
                            << " [" << i << "][" << j << "]";
                    }
                }
            }
        }
    }
}

struct MoveRow {
    float heading, tilt, move, strife, up, factor;
    float want[3]; // displacement of the eye
};

TEST(CameraMoveStrife, MovesAlongTheHorizontalViewStrifesLeftRisesUp) {
    const MoveRow rows[] = {
        {0, 0, 1, 0, 0, 2, {0, 2, 0}},
        {0, 0, 0, 1, 0, 1, {-1, 0, 0}},
        {0, 0, 0, 0, 1, 1, {0, 0, 1}},
        {90, 0, 1, 0, 0, 1, {-1, 0, 0}},
        {90, 0, 0, 1, 0, 1, {0, -1, 0}},
        {0, 60, 1, 0, 0, 1, {0, 1, 0}}, // tilt plays no part
        {180, 0, 1, 1, 2, 0.5f, {0.5f, -0.5f, 1}},
    };
    for (const MoveRow& row : rows) {
        TCamera camera({1, 2, 3}, row.heading, row.tilt);
        camera.MoveStrife(row.move, row.strife, row.up, row.factor);
        EXPECT_NEAR(camera.posX, 1 + row.want[0], 1e-6) << "heading " << row.heading;
        EXPECT_NEAR(camera.posY, 2 + row.want[1], 1e-6) << "heading " << row.heading;
        EXPECT_NEAR(camera.posZ, 3 + row.want[2], 1e-6) << "heading " << row.heading;
        EXPECT_EQ(camera.heading, row.heading);
        EXPECT_EQ(camera.tilt, row.tilt);
    }
}

} // namespace
