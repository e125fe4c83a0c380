#include "camera/Horizon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace view {

std::array<double, 9> HorizonTurn(double pitchDegrees, double rollDegrees) {
    const double p = pitchDegrees * std::numbers::pi / 180;
    const double r = rollDegrees * std::numbers::pi / 180;
    const double cp = std::cos(p), sp = std::sin(p), cr = std::cos(r), sr = std::sin(r);
    // In right, ahead, up coordinates (up = -z): pitch undone maps ahead to cp ahead - sp up and
    // up to sp ahead + cp up; roll undone maps right to cr right + sr up and up to -sr right +
    // cr up.
    const double rows[3][3] = {
        {cr, sr * sp, -sr * cp}, // right
        {0, cp, sp},             // ahead
        {sr, -cr * sp, cr * cp}, // up
    };
    // Back to x, y, z: the up row and the up column change sign.
    std::array<double, 9> turn{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            turn[static_cast<std::size_t>(3 * i + j)] =
                ((i == 2) != (j == 2) ? -1 : 1) * rows[i][j];
        }
    }
    return turn;
}

TMatr4 Levelled(const TMatr4& m, const HorizonPose& pose) {
    if (pose == HorizonPose{}) {
        return m;
    }
    const std::array<double, 9> turn = HorizonTurn(pose.pitch, pose.roll);
    TMatr4 levelled = m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) {
                sum += turn[static_cast<std::size_t>(3 * i + k)] * m[k][j];
            }
            levelled[i][j] = static_cast<float>(sum);
        }
    }
    return levelled;
}

WrittenPose CombinedPose(const HorizonPose& photo, const HorizonPose& live) {
    const std::array<double, 9> a = HorizonTurn(photo.pitch, photo.roll);
    const std::array<double, 9> b = HorizonTurn(live.pitch, live.roll);
    double m[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m[i][j] = 0;
            for (int k = 0; k < 3; ++k) {
                m[i][j] +=
                    a[static_cast<std::size_t>(3 * i + k)] * b[static_cast<std::size_t>(3 * k + j)];
            }
        }
    }
    // A turn of the view's heading keeps the world's up (-z) where it is: the pose is the one
    // that takes up where both take it, HorizonTurn(p, r) up = (-sin r cos p, sin p, -cos r cos p).
    const double upX = -m[0][2], upY = -m[1][2], upZ = -m[2][2];
    constexpr double kDegree = std::numbers::pi / 180;
    WrittenPose written;
    written.pose.pitch = std::asin(std::clamp(upY, -1.0, 1.0)) / kDegree;
    written.pose.roll = std::atan2(-upX, -upZ) / kDegree;
    // What is left is a turn about the vertical: HorizonTurn(p, r) transposed times m, whose
    // upper left block is the heading's turn [cos -sin; sin cos].
    const std::array<double, 9> h = HorizonTurn(written.pose.pitch, written.pose.roll);
    double left[2][2];
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            left[i][j] = 0;
            for (int k = 0; k < 3; ++k) {
                left[i][j] += h[static_cast<std::size_t>(3 * k + i)] * m[k][j];
            }
        }
    }
    written.heading = std::atan2(left[1][0], left[0][0]) / kDegree;
    return written;
}

HorizonPose TurnHorizon(const HorizonPose& pose, std::int32_t sx, std::int32_t sy) {
    return {std::clamp(pose.pitch - sy / 2.0, -kLargestPosePitch, kLargestPosePitch),
            std::clamp(pose.roll + sx / 2.0, -kLargestPoseRoll, kLargestPoseRoll)};
}

} // namespace view
