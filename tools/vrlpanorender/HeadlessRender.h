// The vrlpano-render command: its arguments read, the view rendered (render/HeadlessView), the
// picture written; kept apart from its main() so other tools can offer the same command.
#pragma once

#include "data/Bitmap.h"
#include "render/HeadlessView.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace headless {

inline constexpr const char* kRenderUsage =
    "usage: vrlpano-render [file.vrlpano] out.png|out.jpg [--heading H] [--tilt T] [--zoom Z] "
    "[--projection rectilinear|stereographic|fisheye|pannini] [--fov DEGREES] [--little-planet] "
    "[--size WxH] [--pose-pitch P] [--pose-roll R] [--quality Q] [--strict]";

// What --help tells after the usage line.
inline constexpr const char* kRenderHelp =
    "Draws one view of the panorama, the container or photo named or else the one the program\n"
    "carries, through the viewer's own OpenGL renderer with no display, and writes it as a PNG\n"
    "or a JPEG by the output's extension (.png, .jpg, .jpeg; JPEG quality Q, 1..100, default\n"
    "90). Heading and tilt are in degrees, zoom in the viewer's wheel steps (-10..6), --fov the\n"
    "vertical field of view in degrees (26 to 117 rectilinear, 300 stereographic, 360 fisheye,\n"
    "150 pannini at the widest); what is not given is where the window starts. The little\n"
    "planet is --little-planet, which is --projection stereographic --tilt 90 --fov 280, each\n"
    "of the three unless given. --pose-pitch and --pose-roll level the horizon (degrees,\n"
    "-90..90 and -180..180). --version prints the version.";

// The option that names the little planet, the one view option without a value: the
// stereographic projection looking straight down at the viewer's field of view for it, each of
// the three unless given.
inline constexpr const char* kLittlePlanetOption = "--little-planet";

// Exit codes of the command besides those of the viewer's fatal reports (1, 2, 3).
inline constexpr int kExitUsage = 64;       // bad arguments
inline constexpr int kExitNoInput = 66;     // the panorama named is no regular file
inline constexpr int kExitBadData = 65;     // --strict, and the panorama is damaged
inline constexpr int kExitCannotWrite = 73; // the picture could not be written

// The view, and the file it is written to.
struct RenderOptions : ViewOptions {
    std::filesystem::path output; // a .png, .jpg or .jpeg file
    int quality = 90;             // a JPEG's, 1..100
    // --strict: a panorama its decoders find damaged is refused, nothing written; without it the
    // view is drawn as far as the panorama decodes, with a warning.
    bool strict = false;
};

// A finite decimal number, the whole of `text`, as the options take one.
bool ParseFloat(const std::string& text, float& value);

// A frame's size as --size gives it, "WxH" with each side 1 to 8192; nullopt for anything else,
// which SizeRefusal words.
std::optional<TVector2u> ParseSize(const std::string& text);
std::string SizeRefusal(const std::string& text);

// Reads the arguments after the program's name, as kRenderUsage names them. Returns the options, or
// a one-line message naming what is wrong.
std::variant<RenderOptions, std::string> ParseRenderArguments(std::span<const std::string> args);

// A way to render the view: the frame, or nullopt when it cannot be read back or no panorama is
// available (RunRender's report tells which); what the panorama's decoders found damaged into
// the string given, as RenderView puts it.
using ViewRenderer =
    std::function<std::optional<Bitmap>(const RenderOptions&, std::string* damage)>;

// The whole command: parse, refuse a panorama named that is no regular file, render, write.
// Messages go to stderr as one line each, after `program` (also the program named in the usage
// line): a damaged panorama's is a warning, or with --strict its refusal. Returns the exit code.
int RunRender(std::span<const std::string> args, const std::string& program = "vrlpano-render",
              const ViewRenderer& render = RenderView);

} // namespace headless
