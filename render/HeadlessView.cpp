#include "render/HeadlessView.h"

#include "camera/View.h"
#include "camera/ViewState.h"
#include "render/LogicUnit.h"

#include <algorithm>
#include <string>

namespace headless {

view::Frame ViewFrame(const ViewOptions& options, const std::optional<PhotoView>& start) {
    view::ViewState state;
    state.Resize(options.size);
    state.ShowStart(options.heading.value_or(start ? start->heading : view::kStartPose.heading),
                    options.tilt.value_or(start ? start->tilt : view::kStartPose.tilt),
                    start ? start->horizontalFov : std::nullopt);
    if (options.projection != view::Projection::Rectilinear) {
        state.ShowProjection(options.projection,
                             options.fov.value_or(view::StartFieldOfView(options.projection)));
    } else if (options.fov) {
        state.SetFieldOfView(static_cast<float>(view::FromDegrees(*options.fov)));
    } else if (options.zoom) {
        state.SetFieldOfView(view::FieldOfView(*options.zoom));
    } else if (start && start->horizontalFov && options.size[1] > 0) {
        // The photo's own field of view exactly, as --fov would give it (the window takes the
        // zoom step nearest to it), within the range the window's steps span.
        const view::FovRange range = view::FieldOfViewRange(view::Projection::Rectilinear);
        const double fov = std::clamp(
            view::VerticalFieldOfViewDegrees(
                *start->horizontalFov, static_cast<double>(options.size[0]) / options.size[1]),
            range.narrowest, range.widest);
        state.SetFieldOfView(static_cast<float>(view::FromDegrees(static_cast<float>(fov))));
    }
    state.SetHorizon(options.horizon);
    return state.CurrentFrame();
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
