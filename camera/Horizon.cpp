#include "camera/Horizon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace view {

TMatr4 Levelled(const TMatr4& m, const HorizonPose& pose) {
    if (pose == HorizonPose{}) {
        return m;
    }
    const double p = pose.pitch * std::numbers::pi / 180;
    const double r = pose.roll * std::numbers::pi / 180;
    const double cp = std::cos(p), sp = std::sin(p), cr = std::cos(r), sr = std::sin(r);
    // World to the photo's frame in right, ahead, up coordinates (up = -z): the pitch undone
    // about the right axis, then the roll about the line of sight.
    const double rows[3][3] = {
        {cr, sr * sp, -sr * cp}, // right
        {0, cp, sp},             // ahead
        {sr, -cr * sp, cr * cp}, // up
    };
    double turn[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Back to x, y, z: the up row and the up column change sign.
            turn[i][j] = ((i == 2) != (j == 2) ? -1 : 1) * rows[i][j];
        }
    }
    TMatr4 levelled = m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) {
                sum += turn[i][k] * m[k][j];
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
