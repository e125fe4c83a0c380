// One view of a panorama drawn offscreen, with no window: the frame a view asks for and the
// picture the viewer's renderer draws of it. vrlpano-render, the tools and the tests share it, so
// a view rendered anywhere is the view the window shows.
#pragma once

#include "camera/Horizon.h"
#include "camera/MathUnit.h"
#include "camera/Projection.h"
#include "data/Bitmap.h"
#include "data/PhotoSphere.h"

#include <filesystem>
#include <optional>
#include <string>

namespace headless {

struct ViewOptions {
    std::optional<std::filesystem::path> panorama; // nullopt: the panorama the program carries
    // Not given: where the window starts (a photo's own view, else the start pose and zoom).
    std::optional<float> heading; // degrees, as the camera takes it
    std::optional<float> tilt;    // degrees, -90 to 90
    std::optional<float> zoom;    // zoom steps of the viewer, view::kMinZoom to view::kMaxZoom
    view::Projection projection = view::Projection::Rectilinear;
    // Degrees, vertical through the centre, within the projection's range; not given: for the
    // rectilinear view the photo's own (exactly, not its nearest zoom step) or the zoom step's,
    // the projection's start field for the others.
    std::optional<float> fov;
    TVector2u size{640, 480};
    // The photo's horizon levelled as the window's levelling mode does it, on top of whatever its
    // faces were made with.
    view::HorizonPose horizon;
};

// The frame the options ask for, made as the window makes its own (view::ViewState): the start
// view, then the options' projection, field of view and horizon. What the options leave out
// comes from `start`, the view the photo shown asks for, as the window takes it, but for its field
// of view: the window opens at the zoom step nearest it, a headless view at the photo's own.
view::Frame ViewFrame(const ViewOptions& options, const std::optional<PhotoView>& start = {});

// Renders the view offscreen through the viewer's renderer and camera. A panorama or device that
// cannot be had ends the process as it ends the viewer. nullopt when the frame cannot be read
// back or no panorama is available. `damage`, when given, receives what the decoders found
// damaged in the panorama (TLogic::Damage), drawn as far as it decodes.
std::optional<Bitmap> RenderView(const ViewOptions& options, std::string* damage = nullptr);

} // namespace headless
