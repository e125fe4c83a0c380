#include "tools/vrlpanotool/Container.h"

#include "data/FaceRules.h"
#include "data/ImageEncoder.h"
#include "data/picture/PictureDecoder.h"
#include "platform/AtomicFile.h"
#include "platform/InputFile.h"
#include "tools/vrlpanotool/ToolError.h"

#include <cstring>
#include <new>

namespace vrltool {

namespace {

std::string Name(const std::filesystem::path& file) {
    return file.string();
}

} // namespace

void CheckInput(const platform::InputFile& in, const std::filesystem::path& file) {
    if (in.OpenError() != 0) {
        throw ToolError(kExitNoInput,
                        Name(file) + ": cannot be opened (" + std::strerror(in.OpenError()) + ")");
    }
    if (!in.IsRegular()) {
        throw ToolError(kExitNoInput, Name(file) + ": not a file");
    }
}

Bytes ReadWholeFile(const std::filesystem::path& file) {
    platform::InputFile in(file);
    CheckInput(in, file);
    Bytes bytes;
    int error = 0;
    try {
        error = in.Read(bytes);
    } catch (const std::bad_alloc&) {
        throw ToolError(kExitNoInput, Name(file) + ": not enough memory to read it");
    }
    if (error != 0) {
        throw ToolError(kExitNoInput,
                        Name(file) + ": cannot be read (" + std::strerror(error) + ")");
    }
    return bytes;
}

void WriteOutput(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                 unsigned mode) {
    WriteOutput(file, {bytes}, mode);
}

void WriteOutput(const std::filesystem::path& file,
                 std::initializer_list<std::span<const std::uint8_t>> parts, unsigned mode) {
    try {
        platform::AtomicFile out(file);
        for (std::span<const std::uint8_t> part : parts) {
            out.Write(part);
        }
        if (mode != 0) {
            out.SetMode(mode);
        }
        out.Commit();
    } catch (const std::exception& e) {
        throw ToolError(kExitCannotWrite, Name(file) + ": cannot be written (" + e.what() + ")");
    }
}

std::vector<FacePicture> LoadFacePictures(std::span<const std::filesystem::path> files) {
    std::vector<FacePicture> faces(files.size());
    std::vector<std::span<const std::uint8_t>> spans;
    std::vector<PictureHeader> headers;
    for (std::size_t i = 0; i < files.size(); ++i) {
        faces[i].file = files[i];
        faces[i].bytes = ReadWholeFile(files[i]);
        // A single picture larger than the container may hold is refused here, as the reader
        // refuses the container.
        if (faces[i].bytes.size() > 0x7fffffffu) {
            throw ToolError(kExitBadData, Name(files[i]) + ": larger than a container picture "
                                                           "may be (2 GiB)");
        }
        const ProbeResult probe = ProbePicture(faces[i].bytes);
        if (!probe.ok()) {
            throw ToolError(kExitBadData, Name(files[i]) + ": " + probe.error);
        }
        // The face rules before a pixel is decoded, where the header tells the size.
        if (const PictureHeader& p = probe.header; p.width != 0 || p.height != 0) {
            if (std::string e = FaceEdgeError(p.width, p.height, kLargestFaceEdge); !e.empty()) {
                throw ToolError(kExitBadData, Name(files[i]) + ": " + e);
            }
        }
        faces[i].header = probe.header;
        spans.emplace_back(faces[i].bytes);
        headers.push_back(probe.header);
    }
    std::vector<DecodeResult> decoded = DecodePictures(spans, headers, kLargestFaceEdge);
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (!decoded[i].ok()) {
            throw ToolError(kExitBadData, Name(files[i]) + ": " + decoded[i].error);
        }
        faces[i].bitmap = std::move(decoded[i].bitmap);
        faces[i].damage = std::move(decoded[i].damage);
        const Bitmap& b = *faces[i].bitmap;
        std::string e = FaceEdgeError(b.width, b.height, kLargestFaceEdge);
        if (e.empty()) {
            e = FaceShapeError(i, b.width, b.height, faces[0].bitmap->width, Name(files[0]));
        }
        if (!e.empty()) {
            throw ToolError(kExitBadData, Name(files[i]) + ": " + e);
        }
    }
    return faces;
}

Bytes ContainerPicture(const FacePicture& picture, int quality) {
    if (picture.header.format == PictureFormat::Jpeg) {
        return picture.bytes;
    }
    return EncodeJpeg(*picture.bitmap, quality);
}

void CheckSource(const PanoramaSource& source, const std::filesystem::path& file) {
    if (source.ReadFailed()) {
        throw ToolError(kExitNoInput, Name(file) + ": " + source.error->message);
    }
    if (source.kind != PanoramaKind::Photo && source.error) {
        throw ToolError(kExitBadData, Name(file) + ": " + source.error->message);
    }
}

PanoramaSource LoadPanorama(const std::filesystem::path& file) {
    PanoramaSource source = ReadPanoramaSource(file);
    CheckSource(source, file);
    return source;
}

std::unique_ptr<PreparedFaces> CheckedFaces(const PanoramaSource& panorama,
                                            const std::string& name) {
    PrepareResult prepared = PrepareFaces(panorama, kLargestFaceEdge);
    if (!prepared.ok()) {
        throw ToolError(kExitBadData, name + ": " + prepared.error->message);
    }
    return std::move(prepared.faces);
}

std::unique_ptr<software::CubeMipmaps> DecodedCube(PreparedFaces& faces, const std::string& name,
                                                   const std::array<bool, kCubeFaceCount>& wanted) {
    auto cube = software::DecodeCube(faces, wanted);
    if (const auto* error = std::get_if<std::string>(&cube)) {
        throw ToolError(kExitBadData, name + ": " + *error);
    }
    return std::move(std::get<0>(cube));
}

std::string DamageWarning(const std::string& name, const std::string& damage, bool strict) {
    if (damage.empty()) {
        return {};
    }
    if (strict) {
        throw ToolError(kExitBadData, name + ": " + damage);
    }
    return name + ": " + damage;
}

} // namespace vrltool
