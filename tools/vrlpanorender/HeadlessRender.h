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
    "[--projection rectilinear|stereographic|fisheye|pannini] [--fov DEGREES] [--size WxH] "
    "[--pose-pitch P] [--pose-roll R] [--quality Q] [--strict]";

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
