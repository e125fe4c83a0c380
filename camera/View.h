// The viewer's view: the pose the camera starts in, the zoom steps, and the projection each step
// gives. The window and every headless render take them from here, with the same single-precision
// arithmetic, so a view rendered without a window is the window's view to the last bit.
#pragma once

#include "camera/CameraUnit.h"
#include "camera/MathUnit.h"

namespace view {

// Zoom steps: kStartZoom when the viewer starts, one step per wheel event, from kMinZoom (the
// widest view, about 117 degrees vertically) to kMaxZoom (the narrowest, about 25.6 degrees).
inline constexpr int kStartZoom = 0;
inline constexpr int kMinZoom = -10;
inline constexpr int kMaxZoom = 6;

// Near and far plane distances of the projection.
inline constexpr float kNear = 0.01f;
inline constexpr float kFar = 10.0f;

// A camera pose: the eye's position and where it looks.
struct Pose {
    TVector3 pos;
    float heading; // degrees, as TCamera takes it
    float tilt;    // degrees, as TCamera takes it
};

// The pose the viewer starts in: at the centre of the cube, looking along world +y, level.
inline constexpr Pose kStartPose{{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f};

// One zoom step from `zoom`: in (a narrower view) or out, never beyond kMinZoom .. kMaxZoom.
int StepZoom(int zoom, bool in);

// The vertical field of view at a zoom step, in radians: pi/3 - zoom/10, each term and the
// difference in single precision. A fractional step lies between its neighbours.
float FieldOfView(float zoom);

// FieldOfView in degrees.
double FieldOfViewDegrees(float zoom);

// The horizontal field of view in degrees of a rectilinear view `verticalRadians` high on a
// viewport `aspect` times as wide as it is high.
double HorizontalFieldOfView(double verticalRadians, double aspect);

// The vertical field of view in degrees of a rectilinear view `horizontalDegrees` wide on a
// viewport `aspect` times as wide as it is high: HorizontalFieldOfView the other way.
double VerticalFieldOfViewDegrees(double horizontalDegrees, double aspect);

// The zoom step whose horizontal field of view, in a viewport `aspect` times as wide as it is
// high, is nearest `horizontalFovDegrees` (the view a photo asks to open at).
int NearestZoomStep(double horizontalFovDegrees, double aspect);

// The perspective update: the camera's projection for a viewport of `size` pixels at `zoom`
// (SetPerspective with FieldOfView(zoom), kNear and kFar), then ComputeMatrices.
void UpdatePerspective(TCamera& camera, TVector2u size, float zoom);
// The same for a vertical field of view `fovy` in radians, below 180 degrees.
void UpdatePerspectiveFov(TCamera& camera, TVector2u size, float fovy);

} // namespace view
