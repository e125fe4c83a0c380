// from-equirect: an equirectangular photograph resampled into a container.
#include "tools/vrlpanotool/commands/Command.h"

#include "data/Equirect.h"
#include "data/FaceRules.h"
#include "data/ImageDecoder.h"
#include "data/ImageEncoder.h"
#include "data/PanoContainer.h"
#include "data/PhotoSphere.h"
#include "platform/AtomicFile.h"
#include "platform/ScratchFile.h"

#include <algorithm>
#include <system_error>

namespace vrltool {

namespace {

namespace fs = std::filesystem;

// Returns the photo's warning when it is damaged (DamageWarning).
std::string PhotoToContainer(const fs::path& photoFile, const fs::path& out, int quality,
                             std::optional<std::uint32_t> edge, bool strict) {
    // The viewer's rules: what is a sphere, where its crop lies, its orientation and levelling,
    // the face edge and the decoding scale.
    Bytes bytes = ReadWholeFile(photoFile);
    RefuseOtherPictures(photoFile, bytes);
    const SphereDecision d = ProbePhoto(bytes);
    if (!d.sphere) {
        throw ToolError(kExitBadData, photoFile.string() + ": " + d.refusal);
    }
    const std::uint32_t faceEdge = edge.value_or(PhotoFaceEdge(*d.sphere, kLargestFaceEdge));
    DecodeResult photo = DecodePhoto(bytes, *d.sphere, faceEdge);
    if (!photo.ok()) {
        throw ToolError(kExitBadData, photoFile.string() + ": " + photo.error);
    }
    std::string warning = DamageWarning(photoFile.string(), photo.damage, strict);
    Bytes().swap(bytes);
    // A face at a time, resampled (on every core), encoded, set aside on disk and let go: besides
    // the photo's pixels only one face's texels (768 MiB at the largest edge) and its JPEG are
    // ever held, however large the six JPEGs come out (1.7 GiB from a photo of noise at the
    // largest edge and quality 100, converted here within 1.8 GiB in all).
    const EquirectSource source = PhotoSource(*d.sphere, *photo.bitmap);
    try {
        platform::ScratchFile pictures(out.parent_path());
        std::vector<std::uint64_t> sizes;
        for (const int face : faceOrder) {
            Bytes jpeg;
            try {
                jpeg = EncodeJpeg(EquirectFace(source, face, faceEdge), quality);
            } catch (const std::exception& e) {
                throw ToolError(kExitBadData,
                                out.string() + ": a face cannot be encoded (" + e.what() + ")");
            }
            pictures.Append(jpeg);
            sizes.push_back(jpeg.size());
        }
        photo.bitmap.reset();
        platform::AtomicFile file(out);
        file.Write(ContainerHeader(sizes));
        pictures.ReadBack([&](std::span<const std::uint8_t> chunk) { file.Write(chunk); });
        file.Commit();
    } catch (const std::system_error& e) {
        throw ToolError(kExitCannotWrite, out.string() + ": cannot be written (" + e.what() + ")");
    }
    return warning;
}

// The file, its pixels decoded (no more than it stores), one face (3 bytes a texel) and its JPEG,
// allowed 2 bytes a texel (a photo of noise at quality 100 comes to about one).
std::uint64_t PhotoToContainerPeak(const fs::path& photoFile, std::optional<std::uint32_t> edge) {
    const Bytes bytes = ReadWholeFile(photoFile);
    const SphereDecision d = ProbePhoto(bytes);
    if (!d.sphere) {
        return kBatchMemoryBudget; // alone: the conversion tells why it is refused
    }
    const std::uint64_t faceEdge = edge.value_or(PhotoFaceEdge(*d.sphere, kLargestFaceEdge));
    const std::uint64_t pixels =
        std::min(std::uint64_t{d.sphere->width} * d.sphere->height, kLargestDecodedPhotoPixels);
    return bytes.size() + 4 * pixels + (3 + 2) * faceEdge * faceEdge;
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
                     {[&](const fs::path& in) { return PhotoToContainerPeak(in, edge); },
                      [&](const BatchFile& f) {
                          return PhotoToContainer(f.input, f.output, quality, edge, Strict(a));
                      }});
    }
    NoBatchOptions(command, a);
    if (a.positional.size() != 1) {
        Usage(command, "needs one photograph");
    }
    Warn(PhotoToContainer(a.positional[0], Output(a), quality, edge, Strict(a)));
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
