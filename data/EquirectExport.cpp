#include "data/EquirectExport.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

std::uint32_t Pixels(double v) {
    return static_cast<std::uint32_t>(std::max(0.0, std::round(v)));
}

EquirectArea WholeArea(std::uint32_t width) {
    width = std::clamp(width / 2 * 2, kNarrowestEquirect, kWidestEquirect);
    return {width, width / 2, 0, 0, width, width / 2};
}

} // namespace

std::uint32_t ContainerEquirectWidth(std::uint32_t faceEdge) {
    const double width = std::round(std::numbers::pi * faceEdge / 16.0) * 16.0;
    return std::clamp(static_cast<std::uint32_t>(width), kNarrowestEquirect, kWidestEquirect);
}

EquirectArea SphereEquirectArea(const PhotoSphere* sphere, std::uint32_t faceEdge,
                                std::optional<std::uint32_t> width) {
    if (sphere == nullptr) {
        return WholeArea(width.value_or(ContainerEquirectWidth(faceEdge)));
    }
    const SpherePlacement& at = sphere->placement;
    const bool levelled = at.pitch != 0 || at.roll != 0;
    if (!sphere->cropped || levelled) {
        // The full panorama's width in the photo's pixels.
        return WholeArea(width.value_or(Pixels(at.fullWidth)));
    }
    const std::uint32_t w =
        std::clamp(width.value_or(sphere->width), kNarrowestEquirect, kWidestEquirect);
    const double k = static_cast<double>(w) / sphere->width;
    EquirectArea area;
    area.width = w;
    area.fullWidth = std::max(w, Pixels(at.fullWidth * k));
    area.fullHeight = area.fullWidth / 2;
    area.height = std::clamp<std::uint32_t>(Pixels(sphere->height * k), 1, area.fullHeight);
    area.left = Pixels(at.left * k) % area.fullWidth;
    area.top = std::min(Pixels(at.top * k), area.fullHeight - area.height);
    return area;
}

bool KeepsPhotoPixels(const PhotoSphere& sphere, const EquirectArea& area) {
    return sphere.orientation == 1 && sphere.placement.pitch == 0 && sphere.placement.roll == 0 &&
           area.width == sphere.width && area.height == sphere.height;
}

PanoMetadata EquirectPanoMetadata(const EquirectArea& area, const PhotoSphere* sphere) {
    PanoMetadata pano;
    pano.projectionType = "equirectangular";
    pano.usePanoramaViewer = true;
    pano.fullPanoWidthPixels = area.fullWidth;
    pano.fullPanoHeightPixels = area.fullHeight;
    pano.croppedAreaImageWidthPixels = area.width;
    pano.croppedAreaImageHeightPixels = area.height;
    pano.croppedAreaLeftPixels = area.left;
    pano.croppedAreaTopPixels = area.top;
    const PhotoView view = sphere != nullptr ? sphere->view : PhotoView{};
    const double poseHeading = sphere != nullptr ? sphere->poseHeading.value_or(0) : 0;
    const CompassView compass = ToCompassView(view.heading, view.tilt, poseHeading);
    pano.initialViewHeadingDegrees = compass.heading;
    pano.initialViewPitchDegrees = compass.pitch;
    pano.initialHorizontalFOVDegrees = view.horizontalFov;
    if (sphere != nullptr) {
        pano.poseHeadingDegrees = sphere->poseHeading;
        pano.posePitchDegrees = 0.0;
        pano.poseRollDegrees = 0.0;
    }
    return pano;
}
