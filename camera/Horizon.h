// A photo's horizon levelled while it is shown: the correction turns every ray of the view before
// it meets the cube, so it moves with the mouse without making the faces again.
//
// The numbers are those of the panorama metadata (GPano PosePitchDegrees, PoseRollDegrees) and
// mean what they mean when a photo's faces are made (data/EquirectSource.h SpherePlacement): the
// pitch of the photo's centre above the horizon and the anticlockwise turn of the horizon in the
// photo, the camera pitched about its right axis and then rolled about its line of sight. Faces
// made with a pose and faces made without one, shown through the same pose, give the same view.
#pragma once

#include "camera/MathUnit.h"

#include <array>
#include <cstdint>

namespace view {

// Degrees; the photo's own axes (its centre is heading 0).
struct HorizonPose {
    double pitch = 0; // -90 .. 90
    double roll = 0;  // -180 .. 180

    bool operator==(const HorizonPose&) const = default;
};

inline constexpr double kLargestPosePitch = 90;
inline constexpr double kLargestPoseRoll = 180;

// World (x right, y ahead, -z up) to the photo's own frame, row after row: the pitch undone
// about the right axis, then the roll about the line of sight. The one turn both a photo's faces
// (data/EquirectResampler) and the live correction are made with.
std::array<double, 9> HorizonTurn(double pitchDegrees, double rollDegrees);

// `m` (a clip-to-world or camera-to-world matrix, column vectors) with the world turned under it,
// so that each ray it gives reaches the cube where faces levelled by `pose` would have it. No
// correction gives `m` itself, to the last bit.
TMatr4 Levelled(const TMatr4& m, const HorizonPose& pose);

// What a live correction comes to once it is written into the photo: the pose whose faces show
// what the photo's own pose `photo` and the correction `live` on top of it show together, and
// the turn of the view's heading (degrees, as the camera takes it) that goes with it, since two
// such turns may hold a turn about the vertical that a pitch and a roll cannot.
struct WrittenPose {
    HorizonPose pose;
    double heading = 0;
};
WrittenPose CombinedPose(const HorizonPose& photo, const HorizonPose& live);

// The pose a drag of (sx, sy) pixels gives, half a degree per pixel as the view's own drag: the
// photo follows the hand, right turning it clockwise (roll) and down lowering it (pitch), seen
// facing its centre. The pitch is held within +-90 degrees, the roll within +-180.
HorizonPose TurnHorizon(const HorizonPose& pose, std::int32_t sx, std::int32_t sy);

} // namespace view
