// from-equirect: an equirectangular photograph resampled into a container.
#include "tools/vrlpanotool/commands/Command.h"

#include "data/Equirect.h"
#include "data/FaceRules.h"
#include "data/PanoramaSource.h"
#include "data/PhotoContainer.h"
#include "data/PhotoSphere.h"
#include "data/picture/PictureDecoder.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace vrltool {

namespace {

namespace fs = std::filesystem;

// Returns the photo's warning when it is damaged (DamageWarning).
std::string PhotoToContainer(PanoramaSource photo, const fs::path& photoFile, const fs::path& out,
                             int quality, std::optional<std::uint32_t> edge, bool strict) {
    // The viewer's rules: what is a sphere, where its crop lies, its orientation and levelling,
    // the face edge and the decoding scale.
    if (photo.ReadFailed()) {
        const bool memory = photo.readError == ENOMEM && photo.readStep == "read";
        throw ToolError(kExitNoInput,
                        photoFile.string() + ": " +
                            (memory ? "not enough memory to read it" : photo.error->message));
    }
    if (photo.kind == PanoramaKind::Container) {
        // No picture at all: refused as the decoders refuse bytes of a format they do not know.
        throw ToolError(kExitBadData, photoFile.string() + ": " + ProbePicture(photo.bytes).error);
    }
    if (!photo.sphere) {
        throw ToolError(kExitBadData, photoFile.string() + ": " + photo.error->message);
    }
    PhotoContainerOptions options;
    options.edge = edge.value_or(PhotoFaceEdge(*photo.sphere, kLargestFaceEdge));
    options.quality = quality;
    options.writeDamaged = !strict;
    options.faceFailed = [&](const std::exception& e) {
        throw ToolError(kExitBadData,
                        out.string() + ": a face cannot be encoded (" + e.what() + ")");
    };
    PhotoContainerResult written;
    try {
        written = WritePhotoContainer(std::move(photo), out, options);
    } catch (const std::system_error& e) {
        throw ToolError(kExitCannotWrite, out.string() + ": cannot be written (" + e.what() + ")");
    }
    if (!written.error.empty()) {
        throw ToolError(kExitBadData, photoFile.string() + ": " + written.error);
    }
    return DamageWarning(photoFile.string(), written.damage, strict);
}

// The file, its pixels decoded (no more than it stores), one face (3 bytes a texel) and its JPEG,
// allowed 2 bytes a texel (a photo of noise at quality 100 comes to about one).
std::uint64_t PhotoToContainerPeak(const PanoramaSource& photo, std::optional<std::uint32_t> edge) {
    if (!photo.sphere) {
        return kBatchMemoryBudget; // alone: the conversion tells why it is refused
    }
    const PhotoSphere& sphere = *photo.sphere;
    const std::uint64_t faceEdge = edge.value_or(PhotoFaceEdge(sphere, kLargestFaceEdge));
    const std::uint64_t pixels =
        std::min(std::uint64_t{sphere.width} * sphere.height, kLargestDecodedPhotoPixels);
    return photo.bytes.size() + 4 * pixels + (3 + 2) * faceEdge * faceEdge;
}

int FromEquirect(const Arguments& a) {
    const std::string command = "from-equirect";
    const int quality = Quality(a);
    std::optional<std::uint32_t> edge;
    if (const auto f = a.values.find("--face"); f != a.values.end()) {
        edge = static_cast<std::uint32_t>(
            ParseInt("--face", f->second, 16, static_cast<int>(kLargestFaceEdge)));
    }
    if (IntoDirectory(a, a.positional.size())) {
        return Batch(command, a, a.positional, ".vrlpano",
                     {[&](const PanoramaSource& in, const fs::path&) {
                          return PhotoToContainerPeak(in, edge);
                      },
                      [&](const BatchFile& f, PanoramaSource in) {
                          return PhotoToContainer(std::move(in), f.input, f.output, quality, edge,
                                                  Strict(a));
                      }});
    }
    NoBatchOptions(command, a);
    if (a.positional.size() != 1) {
        Usage(command, "needs one photograph");
    }
    const fs::path out = Output(a);
    Warn(PhotoToContainer(ReadPanoramaSource(a.positional[0]), a.positional[0], out, quality, edge,
                          Strict(a)));
    return 0;
}

void Declare(CLI::App& command) {
    toolcommon::AddOutput(command);
    toolcommon::AddQuality(command);
    toolcommon::AddValueOption(command, "--face");
    toolcommon::AddOverwrite(command);
    toolcommon::AddStrict(command);
}

} // namespace

const Command kFromEquirect = {
    "from-equirect",
    "from-equirect PHOTO -o OUT.vrlpano [--face N] [--quality Q] [--strict]",
    "from-equirect PHOTO... -o DIR [--overwrite] [--face N] [--quality Q] [--strict]",
    "Resamples one equirectangular photograph into the six faces of a container, as the\n"
    "viewer shows the photo: a 2:1 picture is the whole sphere, a GPano crop is placed inside\n"
    "its full panorama (black elsewhere), the EXIF orientation is applied and the pose's pitch\n"
    "and roll level the horizon; the photo's centre is heading 0. Faces are N x N (16..16384;\n"
    "default: the full panorama's width / pi to a multiple of 16, within 1 GiB of mip-mapped\n"
    "texture), JPEG quality Q (default 90).",
    Declare,
    FromEquirect,
    true};

} // namespace vrltool
