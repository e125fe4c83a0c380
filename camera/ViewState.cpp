#include "camera/ViewState.h"

#include <numbers>

namespace view {

ViewState::ViewState() : camera(kStartPose.pos, kStartPose.heading, kStartPose.tilt) {}

void ViewState::Resize(TVector2u size) {
    viewport = size;
    UpdatePerspective();
}

void ViewState::UpdatePerspective() {
    // An empty viewport would give a degenerate frustum: the last good projection stays.
    if (viewport[0] == 0 || viewport[1] == 0) {
        return;
    }
    UpdatePerspectiveFov(camera, viewport, Fovy());
}

float ViewState::Fovy() const {
    return fovy.value_or(FieldOfView(static_cast<float>(zoom)));
}

void ViewState::ShowStart(float heading, float tilt, std::optional<double> horizontalFov) {
    camera.posX = kStartPose.pos[0];
    camera.posY = kStartPose.pos[1];
    camera.posZ = kStartPose.pos[2];
    camera.heading = heading;
    camera.tilt = tilt;
    // The little planet stays one: it keeps looking down at every panorama.
    if (projections.LittlePlanet()) {
        camera.tilt = kLittlePlanetTilt;
    }
    zoom = kStartZoom;
    fovy.reset();
    if (horizontalFov && viewport[0] > 0 && viewport[1] > 0) {
        zoom = NearestZoomStep(*horizontalFov, static_cast<double>(viewport[0]) / viewport[1]);
    }
    UpdatePerspective();
}

void ViewState::Home() {
    projections.Reset();
    switchFrame.reset();
}

bool ViewState::Turn(std::int32_t dx, std::int32_t dy) {
    if (levelling) {
        const HorizonPose before = horizon;
        horizon = TurnHorizon(horizon, dx, dy);
        return horizon != before;
    }
    const float heading = camera.heading;
    const float tilt = camera.tilt;
    camera.Rotate(dx, dy);
    camera.ComputeMatrices();
    return camera.heading != heading || camera.tilt != tilt;
}

void ViewState::Wheel(bool in) {
    if (const std::optional<Framing> end = projections.Finish()) {
        camera.tilt = end->tilt;
        camera.ComputeMatrices();
        switchFrame.reset();
    }
    if (projections.Zoom(in)) {
        return;
    }
    zoom = StepZoom(zoom, in);
    fovy.reset();
    UpdatePerspective();
}

bool ViewState::Tick() {
    switchFrame = projections.Tick();
    if (!switchFrame) {
        return false;
    }
    camera.tilt = switchFrame->tilt;
    camera.ComputeMatrices();
    if (!projections.Switching()) {
        switchFrame.reset();
    }
    return true;
}

void ViewState::Choose(Projection projection) {
    projections.Choose(projection, CurrentFraming());
}

void ViewState::Cycle() {
    projections.Cycle(CurrentFraming());
}

void ViewState::ToggleLittlePlanet() {
    projections.ToggleLittlePlanet(CurrentFraming());
}

void ViewState::ShowProjection(Projection projection, double fov) {
    projections.Show(projection, fov);
    switchFrame.reset();
}

void ViewState::SetFieldOfView(float field) {
    fovy = field;
    UpdatePerspective();
}

Framing ViewState::CurrentFraming() const {
    const Projection shown = projections.Shown();
    double fov = projections.Fov();
    if (shown == Projection::Rectilinear) {
        fov = fovy ? *fovy * 180 / std::numbers::pi : FieldOfViewDegrees(static_cast<float>(zoom));
    }
    return {shown, fov, camera.tilt};
}

double ViewState::FrameFov() const {
    return switchFrame ? switchFrame->fov : CurrentFraming().fov;
}

bool ViewState::DrawnThroughLens() const {
    return switchFrame || projections.Shown() != Projection::Rectilinear;
}

Frame ViewState::CurrentFrame() const {
    if (!DrawnThroughLens()) {
        return Levelled(camera.invMatr, horizon);
    }
    LensView lens = switchFrame
                        ? ThroughLens(camera.heading, camera.tilt, switchFrame->lens,
                                      switchFrame->fov, camera.GetSize())
                        : ThroughLens(camera.heading, camera.tilt, LensOf(projections.Shown()),
                                      projections.Fov(), camera.GetSize());
    lens.cameraToWorld = Levelled(lens.cameraToWorld, horizon);
    return lens;
}

std::optional<double> ViewState::RectilinearHorizontalFov() const {
    if (DrawnThroughLens()) {
        return std::nullopt;
    }
    return HorizontalFieldOfView(Fovy(), static_cast<double>(viewport[0]) / viewport[1]);
}

} // namespace view
