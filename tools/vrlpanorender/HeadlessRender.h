// One view of a panorama rendered offscreen and written as a PNG: the work of vrlpano-render,
// kept apart from its main() so other tools can offer the same command.
#pragma once

#include "camera/MathUnit.h"
#include "data/Bitmap.h"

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
    float heading = 0;                             // degrees, as the camera takes it
    float tilt = 0;                                // degrees, -90 to 90
    float zoom = 0; // wheel steps of the viewer, -10 (wide) to 6 (narrow)
    TVector2u size{640, 480};
};

// Reads [file.vrlpano] out.png [--heading H] [--tilt T] [--zoom Z] [--size WxH] (the arguments
// after the program's name). Returns the options, or a one-line message naming what is wrong.
std::variant<RenderOptions, std::string> ParseRenderArguments(std::span<const std::string> args);

// The viewer's vertical field of view at a zoom step: pi/3 - zoom/10 radians.
float FieldOfView(float zoom);

// The camera's clip-to-world matrix for the view the options ask for (near 0.01, far 10).
TMatr4 ViewMatrix(const RenderOptions& options);

// Renders the view offscreen through the viewer's renderer and camera.
// A panorama or device that cannot be had ends the process as it ends the viewer. nullopt when
// the frame cannot be read back or no panorama is available.
std::optional<Bitmap> RenderView(const RenderOptions& options);

// Writes the frame as PNG through a temporary file renamed over `file`: never a partial file.
// Returns an empty string, or a one-line message.
std::string WritePng(const Bitmap& frame, const std::filesystem::path& file);

// A way to render the view: the frame, or nullopt when it cannot be read back or no panorama is
// available (RunRender's report tells which).
using ViewRenderer = std::function<std::optional<Bitmap>(const RenderOptions&)>;

// The whole command: parse, render, write. Messages go to stderr as one line each, after
// `program` (also the program named in the usage line). Returns the exit code.
int RunRender(std::span<const std::string> args, const std::string& program = "vrlpano-render",
              const ViewRenderer& render = RenderView);

} // namespace headless
