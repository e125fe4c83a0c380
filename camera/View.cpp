#include "camera/View.h"

#include <algorithm>
#include <numbers>

namespace view {

int StepZoom(int zoom, bool in) {
    return in ? std::min(zoom + 1, kMaxZoom) : std::max(zoom - 1, kMinZoom);
}

float FieldOfView(float zoom) {
    return static_cast<float>(std::numbers::pi / 3.0) - zoom / 10.0f;
}

void UpdatePerspective(TCamera& camera, TVector2u size, float zoom) {
    camera.SetPerspective(size, FieldOfView(zoom), kNear, kFar);
    camera.ComputeMatrices();
}

} // namespace view
