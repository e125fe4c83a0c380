// A live horizon correction written into the photo: the pose and the heading turn that show what
// the photo's own pose and the correction show together.
#include "camera/Horizon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using Matrix = std::array<double, 9>;

Matrix Times(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                m[3 * i + j] += a[3 * i + k] * b[3 * k + j];
            }
        }
    }
    return m;
}

// A turn of the camera's heading by `degrees`, as the world sees it: about z.
Matrix HeadingTurn(double degrees) {
    const double h = degrees * std::numbers::pi / 180;
    return {std::cos(h), -std::sin(h), 0, std::sin(h), std::cos(h), 0, 0, 0, 1};
}

} // namespace

TEST(Horizon, AWrittenPoseShowsWhatThePhotosPoseAndTheCorrectionShowTogether) {
    const struct Row {
        view::HorizonPose photo, live;
    } rows[] = {
        {{0, 0}, {10, 20}},  {{0, 0}, {-35, -170}},  {{12, 0}, {0, 7}},
        {{5, -8}, {20, 30}}, {{-40, 60}, {25, -90}}, {{89, 0}, {0, 45}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.photo.pitch) + "," + std::to_string(row.photo.roll) +
                     " + " + std::to_string(row.live.pitch) + "," + std::to_string(row.live.roll));
        const view::WrittenPose written = view::CombinedPose(row.photo, row.live);
        const Matrix both = Times(view::HorizonTurn(row.photo.pitch, row.photo.roll),
                                  view::HorizonTurn(row.live.pitch, row.live.roll));
        const Matrix shown = Times(view::HorizonTurn(written.pose.pitch, written.pose.roll),
                                   HeadingTurn(written.heading));
        for (std::size_t i = 0; i < both.size(); ++i) {
            EXPECT_NEAR(shown[i], both[i], 1e-9) << "element " << i;
        }
        if (row.photo == view::HorizonPose{}) {
            // A photo without a pose takes the correction as it is.
            EXPECT_NEAR(written.pose.pitch, row.live.pitch, 1e-9);
            EXPECT_NEAR(written.pose.roll, row.live.roll, 1e-9);
            EXPECT_NEAR(written.heading, 0, 1e-9);
        }
    }
}
