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

HorizonPose TurnHorizon(const HorizonPose& pose, std::int32_t sx, std::int32_t sy) {
    return {std::clamp(pose.pitch - sy / 2.0, -kLargestPosePitch, kLargestPosePitch),
            std::clamp(pose.roll + sx / 2.0, -kLargestPoseRoll, kLargestPoseRoll)};
}

} // namespace view
