#include "render/HeadlessView.h"

#include "camera/CameraUnit.h"
#include "camera/View.h"
#include "render/LogicUnit.h"

#include <string>

namespace headless {

namespace {

// The viewer's camera at its start position, turned to the options' pose, with the window's
// perspective update (for the other projections, one that keeps its matrices finite: they use its
// turn alone).
TCamera ViewCamera(const ViewOptions& options, const std::optional<PhotoView>& start) {
    TCamera camera(view::kStartPose.pos,
                   options.heading.value_or(start ? start->heading : view::kStartPose.heading),
                   options.tilt.value_or(start ? start->tilt : view::kStartPose.tilt));
    if (options.projection != view::Projection::Rectilinear) {
        view::UpdatePerspective(camera, options.size, static_cast<float>(view::kStartZoom));
    } else if (options.fov) {
        view::UpdatePerspectiveFov(camera, options.size,
                                   static_cast<float>(view::FromDegrees(*options.fov)));
    } else {
        float zoom = view::kStartZoom;
        if (start && start->horizontalFov && options.size[1] > 0) {
            zoom = static_cast<float>(view::NearestZoomStep(
                *start->horizontalFov, static_cast<double>(options.size[0]) / options.size[1]));
        }
        view::UpdatePerspective(camera, options.size, options.zoom.value_or(zoom));
    }
    return camera;
}

} // namespace

view::Frame ViewFrame(const ViewOptions& options, const std::optional<PhotoView>& start) {
    const TCamera camera = ViewCamera(options, start);
    if (options.projection == view::Projection::Rectilinear) {
        return view::Levelled(camera.invMatr, options.horizon);
    }
    view::LensView lens = view::ThroughLens(
        camera.heading, camera.tilt, view::LensOf(options.projection),
        options.fov.value_or(view::StartFieldOfView(options.projection)), options.size);
    lens.cameraToWorld = view::Levelled(lens.cameraToWorld, options.horizon);
    return lens;
}

std::optional<Bitmap> RenderView(const ViewOptions& options, std::string* damage) {
    // An absolute path can never be taken for the setup-mode word.
    std::optional<std::string> argument;
    if (options.panorama) {
        argument = std::filesystem::absolute(*options.panorama).string();
    }
    TLogic logic(gfx::OffscreenTarget{options.size[0], options.size[1]}, options.size, argument,
                 Decoding::Ahead);
    if (!logic.HasPanorama()) {
        return std::nullopt;
    }
    if (damage != nullptr) {
        *damage = logic.Damage();
    }
    logic.Draw(ViewFrame(options, logic.StartView()));
    return logic.ReadFrame();
}

} // namespace headless
