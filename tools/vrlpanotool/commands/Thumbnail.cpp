// thumbnail: a file manager's preview of a panorama.
#include "tools/vrlpanotool/commands/Command.h"

#include "data/ImageEncoder.h"
#include "data/PanoramaSource.h"
#include "data/PreparedFaces.h"
#include "tools/vrlpanotool/Thumbnail.h"

#include <variant>

namespace vrltool {

namespace {

namespace fs = std::filesystem;

// Returns the panorama's warning when it is damaged (DamageWarning).
std::string WriteThumbnail(const PanoramaSource& source, const fs::path& file, const fs::path& out,
                           int size, int quality, bool strict) {
    CheckSource(source, file);
    const std::unique_ptr<PreparedFaces> faces = CheckedFaces(source, file.string());
    std::variant<Bitmap, std::string> preview =
        MakeThumbnail(*faces, static_cast<std::uint32_t>(size));
    if (const auto* error = std::get_if<std::string>(&preview)) {
        throw ToolError(kExitBadData, file.string() + ": " + *error);
    }
    std::string warning = DamageWarning(file.string(), faces->Damage(), strict);
    ThrowIfNotWritten(out, WriteImage(std::get<Bitmap>(preview), out, quality));
    return warning;
}

int Thumbnail(const Arguments& a) {
    const std::string command = "thumbnail";
    const int quality = Quality(a);
    const bool named = a.values.count("--output") != 0; // -o: a directory, or the picture
    if (named) {
        // The size is last, as in the form with one input.
        if (a.positional.empty()) {
            Usage(command, "needs containers or photos and a size");
        }
        const std::span<const std::string> inputs(a.positional.data(), a.positional.size() - 1);
        if (IntoDirectory(a, inputs.size())) {
            const int size = ParseInt("the size", a.positional.back(), 1, 4096);
            return Batch(command, a, inputs, PictureExtension(a, ".png"),
                         {[](const PanoramaSource& in, const fs::path& file) {
                              return DecodedCubePeak(in, file, false);
                          },
                          [&](const BatchFile& f, PanoramaSource in) {
                              return WriteThumbnail(in, f.input, f.output, size, quality,
                                                    Strict(a));
                          }});
        }
    }
    NoBatchOptions(command, a);
    // The input, the picture and the size, as the form with one input names them.
    std::vector<std::string> one = a.positional;
    if (named) {
        one.insert(one.end() - 1, Output(a).string());
    }
    if (one.size() != 3) {
        Usage(command, named ? "needs a container file, -o an output picture and a size"
                             : "needs a container file, an output picture and a size");
    }
    const int size = ParseInt("the size", one[2], 1, 4096);
    const fs::path out = ImageOutput(command, one[1]);
    NotAnInput(out, std::span(one).first(1));
    Warn(WriteThumbnail(ReadPanoramaSource(one[0]), one[0], out, size, quality, Strict(a)));
    return 0;
}

void Declare(CLI::App& command) {
    toolcommon::AddQuality(command);
    toolcommon::AddOutput(command);
    toolcommon::AddFormat(command);
    toolcommon::AddOverwrite(command);
    toolcommon::AddStrict(command);
}

} // namespace

const Command kThumbnail = {
    "thumbnail",
    "thumbnail FILE.vrlpano|PHOTO OUT.png|OUT.jpg SIZE [--quality Q] [--strict]",
    "thumbnail INPUT... -o DIR SIZE [--format png|jpg] [--overwrite] [--quality Q] [--strict]",
    "Writes a SIZE x SIZE/2 preview (the whole panorama unrolled, heading 0 in the middle),\n"
    "as a file manager's thumbnailer asks for; PNG or JPEG by the output's extension (.png,\n"
    ".jpg, .jpeg; JPEG quality Q, 1..100, default 90).",
    Declare,
    Thumbnail,
    true};

} // namespace vrltool
