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

double FieldOfViewDegrees(float zoom) {
    return FieldOfView(zoom) * 180 / std::numbers::pi;
}

double HorizontalFieldOfView(double verticalRadians, double aspect) {
    return 2 * std::atan(std::tan(verticalRadians / 2.0) * aspect) * 180 / std::numbers::pi;
}

double VerticalFieldOfViewDegrees(double horizontalDegrees, double aspect) {
    const double half = horizontalDegrees * std::numbers::pi / 360;
    return 2 * std::atan(std::tan(half) / aspect) * 180 / std::numbers::pi;
}

int NearestZoomStep(double horizontalFovDegrees, double aspect) {
    int best = kStartZoom;
    double bestMiss = INFINITY;
    for (int zoom = kMinZoom; zoom <= kMaxZoom; ++zoom) {
        const double miss =
            std::fabs(HorizontalFieldOfView(FieldOfView(static_cast<float>(zoom)), aspect) -
                      horizontalFovDegrees);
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
