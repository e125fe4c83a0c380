#include "tools/vrlpanotool/commands/Command.h"

#include "data/EquirectExport.h"
#include "data/FaceRules.h"
#include "data/ImageEncoder.h"
#include "data/PanoContainer.h"
#include "data/PanoramaSource.h"
#include "data/PhotoEquirect.h"
#include "data/PhotoSphere.h"
#include "data/PreparedFaces.h"
#include "platform/Parallel.h"

#include <cstdio>
#include <exception>

namespace vrltool {

namespace fs = std::filesystem;

[[noreturn]] void Usage(const std::string& command, const std::string& message) {
    throw ToolError(kExitUsage,
                    command + ": " + message + " (see vrlpano-tool " + command + " --help)");
}

fs::path ImageOutput(const std::string& command, const fs::path& out) {
    if (!ImageFormatOf(out)) {
        Usage(command, UnsupportedImageText(out));
    }
    return out;
}

void WriteContainerOf(const fs::path& out, const std::function<Bytes(std::size_t)>& picture,
                      const std::function<std::string(std::size_t)>& failure) {
    std::vector<Bytes> pictures(kContainerImageCount);
    std::vector<std::string> errors(pictures.size());
    platform::ParallelFor(pictures.size(), [&](std::size_t i) {
        try {
            pictures[i] = picture(i);
        } catch (const std::exception& e) {
            errors[i] = failure(i) + " (" + e.what() + ")";
        }
    });
    for (const std::string& e : errors) {
        if (!e.empty()) {
            throw ToolError(kExitBadData, e);
        }
    }
    WriteOutput(out, BuildContainer(pictures));
}

void Warn(const std::string& warning) {
    if (!warning.empty()) {
        std::fprintf(stderr, "vrlpano-tool: warning: %s\n", warning.c_str());
    }
}

std::vector<std::string> FaceWarnings(std::span<const FacePicture> faces, bool strict) {
    std::vector<std::string> warnings;
    for (const FacePicture& face : faces) {
        if (std::string w = DamageWarning(face.file.string(), face.damage, strict); !w.empty()) {
            warnings.push_back(std::move(w));
        }
    }
    return warnings;
}

bool IntoDirectory(const Arguments& a, std::size_t inputs) {
    const auto o = a.values.find("--output");
    if (o == a.values.end()) {
        return false;
    }
    std::error_code ec;
    return inputs > 1 || o->second.ends_with('/') || fs::is_directory(o->second, ec);
}

void NoBatchOptions(const std::string& command, const Arguments& a) {
    for (const char* option : {"--format", "--overwrite"}) {
        if (a.values.count(option) != 0) {
            Usage(command, std::string(option) + " is for inputs into a directory (-o DIR)");
        }
    }
}

int Batch(const std::string& command, const Arguments& a, std::span<const std::string> inputs,
          const std::string& extension, const BatchRoad& road) {
    if (inputs.empty()) {
        Usage(command, "no input named");
    }
    return RunBatch(command, BatchFiles(command, inputs, Output(a), extension),
                    a.values.count("--overwrite") != 0, road);
}

namespace {

// to-equirect's photo, its picture `width` wide when given: the file, its pixels decoded at the
// reduction the picture is drawn from, and the picture with its encoding (3 bytes a pixel each: a
// PNG may take as much as its pixels). A JPEG kept as it was compressed takes less.
std::uint64_t PhotoEquirectPeak(const PanoramaSource& photo, std::optional<std::uint32_t> width) {
    if (!photo.sphere) {
        return kBatchMemoryBudget; // alone: the conversion tells why it is refused
    }
    const PhotoSphere& sphere = *photo.sphere;
    const EquirectArea area = SphereEquirectArea(&sphere, 0, width);
    const DecodeScale scale = PhotoEquirectScale(sphere, area, photo.picture.header.scales);
    return photo.bytes.size() + 4 * DecodedPhotoPixels(sphere, scale) +
           2 * 3 * std::uint64_t{area.width} * area.height;
}

} // namespace

std::uint64_t DecodedCubePeak(const PanoramaSource& source, const fs::path& file, bool equirect,
                              std::optional<std::uint32_t> width) {
    CheckSource(source, file);
    if (equirect && source.kind == PanoramaKind::Photo) {
        return PhotoEquirectPeak(source, width);
    }
    const std::unique_ptr<PreparedFaces> faces = CheckedFaces(source, file.string());
    std::uint64_t picture = 0;
    if (equirect) {
        const EquirectArea area = SphereEquirectArea(faces->Sphere(), faces->Edge(), width);
        picture = 4 * std::uint64_t{area.width} * area.height;
    }
    return source.bytes.size() + 2 * CubeTextureBytes(faces->Edge()) + picture;
}

void ThrowIfNotWritten(const fs::path& out, const std::optional<ImageWriteFailure>& failure) {
    if (failure) {
        throw ToolError(kExitCannotWrite,
                        out.string() + ": cannot be written (" + failure->message + ")");
    }
}

} // namespace vrltool
