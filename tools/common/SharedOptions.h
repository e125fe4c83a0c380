// The options the commands of vrlpano-tool and vrlpano-render share, declared once and read with
// one wording: the picture written (-o, --quality, --format), --strict, a batch's --overwrite,
// and the view render draws. A value that is wrong throws ArgumentError naming the option.
#pragma once

#include "camera/MathUnit.h"
#include "render/HeadlessView.h"
#include "tools/common/CommandLine.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace toolcommon {

inline constexpr int kDefaultQuality = 90;

// The option that names the little planet, the one view option without a value: the
// stereographic projection looking straight down at the viewer's field of view for it, each of
// the three unless given.
inline constexpr const char* kLittlePlanetOption = "--little-planet";

void AddOutput(CLI::App& command);    // -o FILE|DIR, --output
void AddQuality(CLI::App& command);   // --quality Q, a JPEG's
void AddFormat(CLI::App& command);    // --format png|jpg, a batch's pictures
void AddOverwrite(CLI::App& command); // --overwrite, a batch's outputs already there
// --strict: an input its decoders find damaged is refused, and nothing written for it.
void AddStrict(CLI::App& command);
// The view: --heading, --tilt, --zoom, --projection, --fov, --little-planet, --size, --pose-pitch
// and --pose-roll.
void AddViewOptions(CLI::App& command);

// A whole number from low to high, the whole of `text`, given for `option` (as the message names
// it: "--face", "the size").
int ParseInt(const std::string& option, const std::string& text, int low, int high);

// A finite decimal number, the whole of `text`.
bool ParseFloat(const std::string& text, float& value);

// A finite decimal number given for `option`; with a range, within it, and the message names the
// whole numbers inside it.
float ParseNumber(const std::string& option, const std::string& text);
float ParseNumber(const std::string& option, const std::string& text, float low, float high);

// A frame's size as --size gives it, "WxH" with each side 1 to 8192; nullopt for anything else,
// which SizeRefusal words.
std::optional<TVector2u> ParseSize(const std::string& text);
std::string SizeRefusal(const std::string& text);

// --quality, or kDefaultQuality.
int Quality(const Arguments& a);

// --strict.
bool Strict(const Arguments& a);

// An output that is one of the inputs would be written over what it is made from.
void NotAnInput(const std::filesystem::path& out, std::span<const std::string> inputs);

// The output -o names, never one of the positionals.
std::filesystem::path Output(const Arguments& a);

// The extension of a batch's pictures: --format's, else `fallback`.
std::string PictureExtension(const Arguments& a, const std::string& fallback);

// The view, and the picture it is written to.
struct RenderOptions : headless::ViewOptions {
    std::filesystem::path output;  // a .png, .jpg or .jpeg file
    int quality = kDefaultQuality; // a JPEG's, 1..100
    // --strict: a panorama its decoders find damaged is refused, nothing written; without it the
    // view is drawn as far as the panorama decodes, with a warning.
    bool strict = false;
};

// The view options, --quality and --strict given (the positionals, -o, --format and --overwrite
// are left to the command): an unknown option refused first, then each value checked in the order
// given, a last option without its value, and what the options ask together.
RenderOptions ReadRenderOptions(const Arguments& a);

} // namespace toolcommon
