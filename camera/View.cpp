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

} // namespace view
