#include "camera/View.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace view {

int StepZoom(int zoom, bool in) {
    return in ? std::min(zoom + 1, kMaxZoom) : std::max(zoom - 1, kMinZoom);
}

float FieldOfView(float zoom) {
    return static_cast<float>(std::numbers::pi / 3.0) - zoom / 10.0f;
}

int NearestZoomStep(double horizontalFovDegrees, double aspect) {
    int best = kStartZoom;
    double bestMiss = INFINITY;
    for (int zoom = kMinZoom; zoom <= kMaxZoom; ++zoom) {
        const double half =
            std::atan(std::tan(FieldOfView(static_cast<float>(zoom)) / 2.0) * aspect);
        const double miss = std::fabs(2 * half * 180 / std::numbers::pi - horizontalFovDegrees);
        if (miss < bestMiss) {
            best = zoom;
            bestMiss = miss;
        }
    }
    return best;
}

void UpdatePerspective(TCamera& camera, TVector2u size, float zoom) {
    UpdatePerspectiveFov(camera, size, FieldOfView(zoom));
}

void UpdatePerspectiveFov(TCamera& camera, TVector2u size, float fovy) {
    camera.SetPerspective(size, fovy, kNear, kFar);
    camera.ComputeMatrices();
}

TMatr4 CameraToWorld(const TCamera& camera) {
    return Multiply(camera.invMatr, camera.GetProj());
}

LensView ThroughLens(float heading, float tilt, const Lens& lens, double fovDegrees,
                     TVector2u size) {
    // Only the turn is used: the same for every viewport.
    TCamera camera(kStartPose.pos, heading, tilt);
    UpdatePerspective(camera, {1, 1}, static_cast<float>(kStartZoom));
    return {lens, FromDegrees(fovDegrees), static_cast<double>(size[0]) / size[1],
            CameraToWorld(camera)};
}

} // namespace view
