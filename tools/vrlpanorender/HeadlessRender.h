// The vrlpano-render command: its arguments read, the view rendered (render/HeadlessView), the
// picture written; kept apart from its main() so other tools can offer the same command.
#pragma once

#include "data/Bitmap.h"
#include "render/HeadlessView.h"
#include "tools/common/SharedOptions.h"

#include <functional>
#include <optional>
#include <span>
#include <string>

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
    "-90..90 and -180..180). A panorama whose picture data is damaged is drawn as far as it\n"
    "decodes, with a warning line on stderr; with --strict it is refused (status 65) and\n"
    "nothing is written. --version prints the version.";

// The view, and the file it is written to.
using toolcommon::RenderOptions;

// A way to render the view: the frame, or nullopt when it cannot be read back or no panorama is
// available (RunRender's report tells which); what the panorama's decoders found damaged into
// the string given, as RenderView puts it.
using ViewRenderer =
    std::function<std::optional<Bitmap>(const RenderOptions&, std::string* damage)>;

// The whole command, its words split (kRenderUsage's options in `a`, the panorama and the output
// in `positional`): read them, refuse a panorama named that is no regular file, render, write.
// Messages go to stderr as one line each, after `program` (also the program named in the usage
// line): a damaged panorama's is a warning, or with --strict its refusal. Returns the exit code.
int RunRender(const toolcommon::Arguments& a, std::span<const std::string> positional,
              const std::string& program, const ViewRenderer& render);

} // namespace headless
