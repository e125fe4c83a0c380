// The view the window shows and every headless render draws: the camera and its zoom step, the
// projection with its half-second switch, a photo's horizon and whether a turn levels it; what a
// turn, a wheel step, Home and a tick of the frame loop do to it; and the frame a renderer draws
// of it. No window: the window sends its events here, a headless render sets it up once, and
// both draw CurrentFrame.
#pragma once

#include "camera/CameraUnit.h"
#include "camera/Horizon.h"
#include "camera/MathUnit.h"
#include "camera/Projection.h"
#include "camera/ProjectionSwitch.h"
#include "camera/View.h"

#include <cstdint>
#include <optional>

namespace view {

class ViewState {
  public:
    // The start pose at the start zoom step, rectilinear, level, with no viewport yet.
    ViewState();

    // The viewport in pixels, which the camera's projection follows. One with no area (a
    // minimised window) keeps the last projection until it has a size again.
    void Resize(TVector2u size);

    // A panorama's start view: the start position turned to `heading` and `tilt` (the little
    // planet keeps looking down), at the zoom step whose horizontal field of view is nearest
    // `horizontalFov` degrees on the viewport as it is; without one, or without a viewport, the
    // start step.
    void ShowStart(float heading, float tilt, std::optional<double> horizontalFov);
    // Home, before its ShowStart: the rectilinear projection at once, every field of view back at
    // its start, no switch under way.
    void Home();

    // A drag of (dx, dy) pixels or the arrows' turn: the camera's, or the horizon's while
    // levelling. True when it changed something.
    bool Turn(std::int32_t dx, std::int32_t dy);
    // One wheel step, in or out. A switch under way ends where it was going first; the
    // rectilinear projection steps its zoom, the others their own field of view.
    void Wheel(bool in);
    // One tick of the frame loop: a switch under way moves its lens, field of view and tilt a
    // step. True when it moved (a frame is due); after its last step Switching is false.
    bool Tick();

    // The switches of the "Вид" menu and the keys P and L, from the framing shown.
    void Choose(Projection projection);
    void Cycle();
    void ToggleLittlePlanet();

    // A headless render's view: a projection other than the rectilinear one shown at once at
    // `fov` degrees; the rectilinear view at the vertical field `fovy` (radians) instead of a zoom
    // step's, until the next wheel step or start view.
    void ShowProjection(Projection projection, double fov);
    void SetFieldOfView(float fovy);

    // "Выровнять горизонт": while it is on, a turn levels the horizon instead of the camera.
    void SetLevelling(bool on) { levelling = on; }
    void SetHorizon(const HorizonPose& pose) { horizon = pose; }

    const TCamera& Camera() const { return camera; }
    int Zoom() const { return zoom; }
    const ProjectionSwitch& Projections() const { return projections; }
    const HorizonPose& Horizon() const { return horizon; }
    bool Levelling() const { return levelling; }
    // True while a switch's frames are drawn, from its first tick to its last.
    bool Switching() const { return switchFrame.has_value(); }
    // The framing shown: the projection, its field of view (the zoom step's for the rectilinear
    // one), the tilt.
    Framing CurrentFraming() const;
    // The vertical field of view of the frame drawn, in degrees: the switch's while one runs.
    double FrameFov() const;

    // The frame to draw, levelled by the horizon: through the lens of a switch under way or of
    // the projection shown, else (the rectilinear projection) through the camera's matrix.
    Frame CurrentFrame() const;
    // The horizontal field of view in degrees of a frame drawn through the camera's matrix, on
    // the viewport as it is (GPano's field of view is a rectilinear viewer's); nullopt through a
    // lens.
    std::optional<double> RectilinearHorizontalFov() const;

  private:
    bool DrawnThroughLens() const;
    // The rectilinear view's vertical field in radians.
    float Fovy() const;
    // The camera's projection for the viewport at that field, when the viewport has an area.
    void UpdatePerspective();

    TCamera camera;
    int zoom = kStartZoom;
    std::optional<float> fovy; // SetFieldOfView's, instead of the zoom step's
    TVector2u viewport{};
    ProjectionSwitch projections;
    std::optional<SwitchFrame> switchFrame; // the frame of a switch under way
    HorizonPose horizon;                    // the correction of the photo shown
    bool levelling = false;
};

} // namespace view
