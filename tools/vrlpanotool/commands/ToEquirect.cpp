// to-equirect: a container or photo written as an equirectangular picture.
#include "tools/vrlpanotool/commands/Command.h"

#include "data/EquirectExport.h"
#include "data/ImageEncoder.h"
#include "data/PreparedFaces.h"
#include "render/software/SoftwareView.h"

namespace vrltool {

namespace {

namespace fs = std::filesystem;

// Returns the panorama's warning when it is damaged (DamageWarning).
std::string WriteEquirect(const fs::path& file, const fs::path& out, int quality,
                          std::optional<std::uint32_t> width, bool strict) {
    const LoadedContainer c = LoadContainer(file);
    const std::unique_ptr<PreparedFaces> faces = CheckedFaces(c.bytes, file.string());
    const EquirectArea area = SphereEquirectArea(faces->Sphere(), faces->Edge(), width);
    if (std::uint64_t{area.width} * area.height > kLargestEquirectPixels) {
        throw ToolError(kExitBadData, file.string() + ": a " + SizeText(area.width, area.height) +
                                          " picture has more pixels than to-equirect writes (" +
                                          std::to_string(kLargestEquirectPixels) +
                                          "): give a smaller --width");
    }
    const std::unique_ptr<software::CubeMipmaps> cube = DecodedCube(*faces, file.string());
    std::string warning = DamageWarning(file.string(), faces->Damage(), strict);
    const Bitmap picture = software::RenderCubeEquirect(*cube, area);
    SphereMetadata metadata;
    if (const PhotoSphere* sphere = faces->Sphere()) {
        metadata.source = c.bytes;
        metadata.pano = EquirectPanoMetadata(area, sphere);
    } else {
        metadata.pano = EquirectPanoMetadata(area, nullptr);
    }
    if (const auto failure = WriteImage(picture, out, quality, &metadata)) {
        throw ToolError(kExitCannotWrite,
                        out.string() + ": cannot be written (" + failure->message + ")");
    }
    return warning;
}

int ToEquirect(const Arguments& a) {
    const std::string command = "to-equirect";
    const int quality = Quality(a);
    std::optional<std::uint32_t> width;
    if (const auto w = a.values.find("--width"); w != a.values.end()) {
        width = static_cast<std::uint32_t>(ParseInt("--width", w->second,
                                                    static_cast<int>(kNarrowestEquirect),
                                                    static_cast<int>(kWidestEquirect)));
    }
    if (IntoDirectory(a, a.positional.size())) {
        return Batch(command, a, a.positional, PictureExtension(a, ".jpg"),
                     {[&](const fs::path& in) { return DecodedCubePeak(in, true, width); },
                      [&](const BatchFile& f) {
                          return WriteEquirect(f.input, f.output, quality, width, Strict(a));
                      }});
    }
    NoBatchOptions(command, a);
    if (a.positional.size() != 1) {
        Usage(command, "needs one container or photograph");
    }
    const fs::path out = ImageOutput(command, Output(a));
    Warn(WriteEquirect(a.positional[0], out, quality, width, Strict(a)));
    return 0;
}

void Declare(CLI::App& command) {
    toolcommon::AddOutput(command);
    toolcommon::AddQuality(command);
    toolcommon::AddValueOption(command, "--width");
    toolcommon::AddFormat(command);
    toolcommon::AddOverwrite(command);
    toolcommon::AddStrict(command);
}

} // namespace

const Command kToEquirect = {
    "to-equirect",
    "to-equirect FILE.vrlpano|PHOTO -o OUT.jpg|OUT.png [--width W] [--quality Q] [--strict]",
    "to-equirect INPUT... -o DIR [--format jpg|png] [--overwrite] [--width W] [--quality Q] "
    "[--strict]",
    "Writes the sphere as an equirectangular picture, as the viewer shows it: heading 0 in the\n"
    "middle column, the sky at the top. A container is written whole, W x W/2 (default: pi x\n"
    "its face edge, to a multiple of 16); a photo after its EXIF orientation and levelling,\n"
    "cut to the area it covers (a GPano crop stays that crop of its full panorama; a levelled\n"
    "crop is written whole), W wide (16..16384; default: the photo's own width, at most\n"
    "16384). A whole sphere is W x W/2 with an odd W rounded down to even (--width 1001\n"
    "writes 1000 x 500); a crop is written exactly W wide. A picture of more than 16384 x\n"
    "8192 pixels, a tall crop's, is refused. Narrower\n"
    "pictures are filtered from the faces' mip levels, wider ones sampled by Catmull-Rom. PNG\n"
    "or JPEG by the output's extension, JPEG quality Q (1..100, default 90). The picture\n"
    "carries the GPano set other 360-degree programs read (projection, full size and crop of\n"
    "the pixels written, start view, pose) and a photo's other metadata (date, camera, place),\n"
    "its orientation now 1.",
    Declare,
    ToEquirect,
    true};

} // namespace vrltool
