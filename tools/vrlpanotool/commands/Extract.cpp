// extract: a container's six pictures written as stored.
#include "tools/vrlpanotool/commands/Command.h"

#include "data/PanoramaSource.h"
#include "data/picture/PictureDecoder.h"

namespace vrltool {

namespace {

namespace fs = std::filesystem;

std::string Extension(std::span<const std::uint8_t> picture) {
    const ProbeResult probe = ProbePicture(picture);
    if (!probe.ok()) {
        return "bin";
    }
    switch (probe.header.format) {
    case PictureFormat::Jpeg:
        return "jpg";
    case PictureFormat::Tiff:
        return "tif";
    default:
        return FormatName(probe.header.format);
    }
}

int Extract(const Arguments& a) {
    if (a.positional.size() != 2) {
        Usage("extract", "needs a container file and a directory");
    }
    const PanoramaSource c = LoadPanorama(a.positional[0]);
    if (c.kind == PanoramaKind::Photo) {
        throw ToolError(kExitBadData,
                        a.positional[0] +
                            ": a photo, not a container: it holds no faces to extract");
    }
    const fs::path dir = a.positional[1];
    std::vector<fs::path> outputs;
    for (std::size_t i = 0; i < c.container.images.size(); ++i) {
        outputs.push_back(dir /
                          ("picture" + std::to_string(i) + "." + Extension(c.container.images[i])));
    }
    // Every name is looked at before the first is written: a refusal writes nothing.
    if (a.values.count("--overwrite") == 0) {
        for (const fs::path& out : outputs) {
            std::error_code ec;
            if (fs::exists(fs::symlink_status(out, ec))) {
                throw ToolError(kExitCannotWrite,
                                out.string() + ": already exists (--overwrite replaces it)");
            }
        }
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        throw ToolError(kExitCannotWrite, dir.string() + ": cannot be made (" + ec.message() + ")");
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        WriteOutput(outputs[i], c.container.images[i]);
    }
    return 0;
}

void Declare(CLI::App& command) {
    toolcommon::AddOverwrite(command);
}

} // namespace

const Command kExtract = {
    "extract",
    "extract FILE.vrlpano DIR [--overwrite]",
    nullptr,
    "Writes the six pictures as stored, in container order, to DIR/picture0.EXT ..\n"
    "picture5.EXT, the extension after each picture's format (bin when not recognised).\n"
    "A file of one of these names already in DIR is kept and nothing is written (exit\n"
    "status 73, the file named) unless --overwrite is given.\n"
    "`vrlpano-tool pack DIR/picture*` puts them together again.",
    Declare,
    Extract};

} // namespace vrltool
