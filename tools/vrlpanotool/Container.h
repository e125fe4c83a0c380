// Reading and writing the files vrlpano-tool works on: pictures, containers, outputs.
#pragma once

#include "data/Bitmap.h"
#include "data/PanoContainer.h"
#include "data/PanoramaSource.h"
#include "data/PreparedFaces.h"
#include "data/picture/Picture.h"
#include "platform/InputFile.h"
#include "render/software/SoftwareView.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vrltool {

using Bytes = std::vector<std::uint8_t>;

// An input opened for reading: throws ToolError (kExitNoInput) naming the file when it could not
// be opened or is not a file.
void CheckInput(const platform::InputFile& in, const std::filesystem::path& file);

// The whole file. Throws ToolError (kExitNoInput) naming the file.
Bytes ReadWholeFile(const std::filesystem::path& file);

// Replaces `file` in one step (never a partial file). mode 0 leaves the new file's permissions to
// the umask. Throws ToolError (kExitCannotWrite) naming the file.
void WriteOutput(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                 unsigned mode = 0);
// The same for a file made of several parts back to back.
void WriteOutput(const std::filesystem::path& file,
                 std::initializer_list<std::span<const std::uint8_t>> parts, unsigned mode = 0);

// One of six pictures given as files, read and decoded as the viewer decodes container pictures.
struct FacePicture {
    std::filesystem::path file;
    Bytes bytes;
    PictureHeader header;           // as its probe told it
    std::unique_ptr<Bitmap> bitmap; // blue, green, red
    std::string damage;             // what its decoder found damaged (DecodeResult::damage)
};

// Reads and decodes the files (in parallel) and checks that they can be the six faces of one
// container: each decodes, is square, and is as large as the first. Throws ToolError naming the
// first file at fault and the fault.
std::vector<FacePicture> LoadFacePictures(std::span<const std::filesystem::path> files);

// The picture's bytes when it is a JPEG (the container takes it as it is), else the decoded
// bitmap encoded as a baseline JPEG of this quality.
Bytes ContainerPicture(const FacePicture& picture, int quality);

// Throws ToolError: kExitNoInput when the file could not be read, kExitBadData when it is of
// another kind (a picture no 360-degree photo comes in, a video, text: ForeignFileRefusal's
// words) or the viewer would refuse a container's header. A photo passes: PrepareFaces decides
// on it.
void CheckSource(const PanoramaSource& source, const std::filesystem::path& file);

// A panorama file as the viewer reads it (ReadPanoramaSource, SourceRead::Whole), checked
// (CheckSource).
PanoramaSource LoadPanorama(const std::filesystem::path& file);

// The panorama's faces checked from the picture headers as the viewer checks them. Throws
// ToolError (kExitBadData) naming the panorama (`name`) and the fault.
std::unique_ptr<PreparedFaces> CheckedFaces(const PanoramaSource& panorama,
                                            const std::string& name);

// The faces decoded as the viewer's CPU view decodes them (those not `wanted` for their reports
// alone: software::DecodeCube). Throws ToolError (kExitBadData) naming the panorama and the first
// picture that cannot be decoded.
std::unique_ptr<software::CubeMipmaps>
DecodedCube(PreparedFaces& faces, const std::string& name,
            const std::array<bool, kCubeFaceCount>& wanted = {true, true, true, true, true, true});

// An input its decoders found damaged (`damage` as they word it, "damaged (...)"; empty for an
// input decoded whole), decided on before anything is written: with `strict` it is refused
// (ToolError, kExitBadData, naming the file and the damage); else the warning line to give
// ("FILE: damaged (...)"), empty for an intact input.
std::string DamageWarning(const std::string& name, const std::string& damage, bool strict);

} // namespace vrltool
