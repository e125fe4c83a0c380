// pack: six pictures, in container order, into a container.
#include "tools/vrlpanotool/commands/Command.h"

#include <algorithm>

namespace vrltool {

namespace {

namespace fs = std::filesystem;

int Pack(const Arguments& a) {
    if (a.positional.size() != 6) {
        Usage("pack", "needs six pictures, " + std::to_string(a.positional.size()) + " given");
    }
    const int quality = Quality(a);
    const fs::path out = Output(a);
    const std::vector<fs::path> files(a.positional.begin(), a.positional.end());
    // Six checked faces in container order; JPEGs go in as they are.
    const std::vector<FacePicture> faces = LoadFacePictures(files);
    const std::vector<std::string> warnings = FaceWarnings(faces, Strict(a));
    WriteContainerOf(
        out, [&](std::size_t i) { return ContainerPicture(faces[i], quality); },
        [&](std::size_t i) { return faces[i].file.string() + ": cannot be encoded"; });
    std::for_each(warnings.begin(), warnings.end(), Warn);
    return 0;
}

void Declare(CLI::App& command) {
    toolcommon::AddOutput(command);
    toolcommon::AddQuality(command);
    toolcommon::AddStrict(command);
}

} // namespace

const Command kPack = {
    "pack",
    "pack FACE0 FACE1 FACE2 FACE3 FACE4 FACE5 -o OUT.vrlpano [--quality Q] [--strict]",
    nullptr,
    "Puts six pictures, in container order, into a container. JPEG pictures go in byte for\n"
    "byte; other pictures are encoded as JPEG (quality Q, 1..100, default 90). Picture i\n"
    "becomes cube face 0, 1, 3, 2, 4, 5 (+X, -X, -Y, +Y, +Z, -Z). Every picture must decode\n"
    "as the viewer decodes it, be square and as large as the first; nothing is written\n"
    "otherwise.",
    Declare,
    Pack,
    true};

} // namespace vrltool
