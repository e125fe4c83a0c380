// One view of a panorama rendered offscreen and written as a PNG: the work of vrlpano-render,
// kept apart from its main() so other tools can offer the same command.
#pragma once

#include "camera/MathUnit.h"
#include "camera/View.h"
#include "data/Bitmap.h"
#include "data/PhotoSphere.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace headless {

inline constexpr const char* kRenderUsage =
    "usage: vrlpano-render [file.vrlpano] out.png [--heading H] [--tilt T] [--zoom Z] "
    "[--size WxH]";

// Exit codes of the command besides those of the viewer's fatal reports (1, 2, 3).
inline constexpr int kExitUsage = 64;       // bad arguments
inline constexpr int kExitCannotWrite = 73; // the PNG could not be written

struct RenderOptions {
    std::optional<std::filesystem::path> panorama; // nullopt: the panorama the program carries
    std::filesystem::path output;                  // a .png file
    // Not given: where the window starts (a photo's own view, else the start pose and zoom).
    std::optional<float> heading; // degrees, as the camera takes it
    std::optional<float> tilt;    // degrees, -90 to 90
    std::optional<float> zoom;    // zoom steps of the viewer, view::kMinZoom to view::kMaxZoom
    TVector2u size{640, 480};
};

// Reads [file.vrlpano] out.png [--heading H] [--tilt T] [--zoom Z] [--size WxH] (the arguments
// after the program's name). Returns the options, or a one-line message naming what is wrong.
std::variant<RenderOptions, std::string> ParseRenderArguments(std::span<const std::string> args);

// The camera's clip-to-world matrix for the view the options ask for: the viewer's camera at its
// start position, turned to the options' pose, with the window's perspective update. What the
// options leave out comes from `start`, the view the photo shown asks for, as the window takes it.
TMatr4 ViewMatrix(const RenderOptions& options, const std::optional<PhotoView>& start = {});

// Renders the view offscreen through the viewer's renderer and camera.
// A panorama or device that cannot be had ends the process as it ends the viewer. nullopt when
// the frame cannot be read back or no panorama is available.
std::optional<Bitmap> RenderView(const RenderOptions& options);

// A way to render the view: the frame, or nullopt when it cannot be read back or no panorama is
// available (RunRender's report tells which).
using ViewRenderer = std::function<std::optional<Bitmap>(const RenderOptions&)>;

// The whole command: parse, render, write. Messages go to stderr as one line each, after
// `program` (also the program named in the usage line). Returns the exit code.
int RunRender(std::span<const std::string> args, const std::string& program = "vrlpano-render",
              const ViewRenderer& render = RenderView);

} // namespace headless
