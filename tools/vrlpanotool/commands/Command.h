// One command of vrlpano-tool, each in a file of this folder: its help, its options and what runs
// it; and what several commands share around their work.
#pragma once

#include "data/ImageEncoder.h"
#include "tools/common/CommandLine.h"
#include "tools/common/SharedOptions.h"
#include "tools/vrlpanotool/Batch.h"
#include "tools/vrlpanotool/Container.h"
#include "tools/vrlpanotool/ToolError.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vrltool {

using toolcommon::Arguments;
using toolcommon::NotAnInput;
using toolcommon::Output;
using toolcommon::ParseInt;
using toolcommon::PictureExtension;
using toolcommon::Quality;
using toolcommon::Strict;

struct Command {
    const char* name;
    const char* synopsis;
    const char* batch; // the form with several inputs into a directory, or nullptr
    const char* details;
    // Declares the command's options (every command takes positionals).
    void (*declare)(CLI::App& command);
    int (*run)(const Arguments& a);
    bool strict = false; // converts pictures, and takes --strict (kStrictDetails)
    // Reads Arguments::unknown and valueless itself, and takes a positional starting with "-"
    // (render, whose roads tell them each in their own way); for every other command they are
    // refused before it runs.
    bool ownWords = false;
};

// The commands, in the order the help lists them.
extern const Command kPack, kFromEquirect, kToEquirect, kSetView, kFromCube, kInfo, kExtract,
    kBundle, kRender, kThumbnail;

// A mistake in the arguments of `command`: exit status 64, the message pointing to its help.
[[noreturn]] void Usage(const std::string& command, const std::string& message);

// A picture to write, in a format its name tells.
std::filesystem::path ImageOutput(const std::string& command, const std::filesystem::path& out);

// Writes a container whose picture i is picture(i), the six made on every core. Of the pictures
// that cannot be made the first in container order is reported: failure(i), then the reason.
void WriteContainerOf(const std::filesystem::path& out,
                      const std::function<Bytes(std::size_t)>& picture,
                      const std::function<std::string(std::size_t)>& failure);

// Throws ToolError (kExitCannotWrite) naming `out` and why, when a picture could not be written.
void ThrowIfNotWritten(const std::filesystem::path& out,
                       const std::optional<ImageWriteFailure>& failure);

// A damaged input's warning (DamageWarning) for a command with one input: one line on stderr.
void Warn(const std::string& warning);

// The warnings of six pictures given as files, in their order, or with `strict` the refusal of
// the first damaged one.
std::vector<std::string> FaceWarnings(std::span<const FacePicture> faces, bool strict);

// Whether the inputs go into a directory: there are several, or -o names a directory.
bool IntoDirectory(const Arguments& a, std::size_t inputs);

// --format and --overwrite are for inputs into a directory.
void NoBatchOptions(const std::string& command, const Arguments& a);

int Batch(const std::string& command, const Arguments& a, std::span<const std::string> inputs,
          const std::string& extension, const BatchRoad& road);

// A panorama read as `source` from `file`, drawn from its decoded faces: the file, the faces with
// their mip levels, what they are decoded from (a photo's pixels make faces no larger), and for
// to-equirect the picture it draws from them, `width` wide when given (a photo's is drawn from its
// pixels instead). Throws ToolError as CheckSource does.
std::uint64_t DecodedCubePeak(const PanoramaSource& source, const std::filesystem::path& file,
                              bool equirect, std::optional<std::uint32_t> width = std::nullopt);

} // namespace vrltool
