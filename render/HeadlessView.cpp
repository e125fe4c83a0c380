#include "render/HeadlessView.h"

#include "camera/CameraUnit.h"
#include "camera/View.h"
#include "render/LogicUnit.h"

#include <algorithm>
#include <string>

namespace headless {

TCamera ViewCamera(const ViewOptions& options, const std::optional<PhotoView>& start) {
    TCamera camera(view::kStartPose.pos,
                   options.heading.value_or(start ? start->heading : view::kStartPose.heading),
                   options.tilt.value_or(start ? start->tilt : view::kStartPose.tilt));
    if (options.projection != view::Projection::Rectilinear) {
        view::UpdatePerspective(camera, options.size, static_cast<float>(view::kStartZoom));
        return camera;
    }
    std::optional<float> fov = options.fov;
    // The photo's own field of view exactly, as --fov would give it (the window takes the zoom
    // step nearest to it), within the range the window's steps span.
    if (!fov && !options.zoom && start && start->horizontalFov && options.size[1] > 0) {
        const view::FovRange range = view::FieldOfViewRange(view::Projection::Rectilinear);
        fov = static_cast<float>(std::clamp(
            view::VerticalFieldOfViewDegrees(
                *start->horizontalFov, static_cast<double>(options.size[0]) / options.size[1]),
            range.narrowest, range.widest));
    }
    if (fov) {
        view::UpdatePerspectiveFov(camera, options.size,
                                   static_cast<float>(view::FromDegrees(*fov)));
    } else {
        view::UpdatePerspective(camera, options.size,
                                options.zoom.value_or(static_cast<float>(view::kStartZoom)));
    }
    return camera;
}

view::LensView ViewLens(const ViewOptions& options, const std::optional<PhotoView>& start) {
    const TCamera camera = ViewCamera(options, start);
    view::LensView lens = view::ThroughLens(
        camera.heading, camera.tilt, view::LensOf(options.projection),
        options.fov.value_or(view::StartFieldOfView(options.projection)), options.size);
    lens.cameraToWorld = view::Levelled(lens.cameraToWorld, options.horizon);
    return lens;
}

TMatr4 ViewMatrix(const ViewOptions& options, const std::optional<PhotoView>& start) {
    return view::Levelled(ViewCamera(options, start).invMatr, options.horizon);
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
    if (options.projection != view::Projection::Rectilinear) {
        logic.Draw(ViewLens(options, logic.StartView()));
    } else {
        logic.Draw(ViewMatrix(options, logic.StartView()));
    }
    return logic.ReadFrame();
}

} // namespace headless
