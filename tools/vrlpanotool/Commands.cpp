#include "tools/vrlpanotool/Commands.h"

#include "camera/Projection.h"
#include "camera/View.h"
#include "data/Equirect.h"
#include "data/EquirectExport.h"
#include "data/FaceRules.h"
#include "data/ImageDecoder.h"
#include "data/ImageEncoder.h"
#include "data/PanoContainer.h"
#include "data/PhotoEquirect.h"
#include "data/PhotoSphere.h"
#include "data/PhotoViewFile.h"
#include "data/PreparedFaces.h"
#include "data/ResourceHandlingUnit.h"
#include "platform/AtomicFile.h"
#include "platform/LittleEndian.h"
#include "platform/ModuleResources.h"
#include "platform/Parallel.h"
#include "platform/ScratchFile.h"
#include "render/software/SoftwareView.h"
#include "tools/vrlpanorender/HeadlessRender.h"
#include "tools/vrlpanotool/Batch.h"
#include "tools/vrlpanotool/Bundle.h"
#include "tools/vrlpanotool/Container.h"
#include "tools/vrlpanotool/CubeLayout.h"
#include "tools/vrlpanotool/Thumbnail.h"
#include "tools/vrlpanotool/ToolError.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#ifndef VRLPANO_VERSION
#define VRLPANO_VERSION "unknown"
#endif

namespace vrltool {

namespace {

namespace fs = std::filesystem;

constexpr int kDefaultQuality = 90;

// ---- arguments ---------------------------------------------------------------------------------

struct Command {
    const char* name;
    const char* synopsis;
    const char* batch; // the form with several inputs into a directory, or nullptr
    const char* details;
    int (*run)(std::span<const std::string> args);
    bool strict = false; // converts pictures, and takes --strict (kStrictDetails)
};

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values; // option -> value; "-o" is stored as "--output"
                                               // and a flag with an empty value
};

[[noreturn]] void Usage(const std::string& command, const std::string& message) {
    throw ToolError(kExitUsage,
                    command + ": " + message + " (see vrlpano-tool " + command + " --help)");
}

// Options that take a value and flags; anything else starting with "-" is a mistake. "--" ends
// options.
Arguments Parse(const std::string& command, std::span<const std::string> args,
                std::set<std::string> valueOptions, std::set<std::string> flags = {}) {
    Arguments a;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (!options || arg.size() < 2 || arg[0] != '-') {
            a.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options = false;
            continue;
        }
        if (arg == "-o") {
            arg = "--output";
        }
        if (flags.count(arg) != 0) {
            a.values[arg] = "";
            continue;
        }
        if (valueOptions.count(arg) == 0) {
            Usage(command, "unknown option " + args[i]);
        }
        if (i + 1 >= args.size()) {
            Usage(command, args[i] + " needs a value");
        }
        a.values[arg] = args[++i];
    }
    return a;
}

int ParseInt(const std::string& command, const std::string& option, const std::string& text,
             int low, int high) {
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < low ||
        value > high) {
        Usage(command, option + " must be a whole number from " + std::to_string(low) + " to " +
                           std::to_string(high) + ", not '" + text + "'");
    }
    return value;
}

int Quality(const std::string& command, const Arguments& a) {
    const auto q = a.values.find("--quality");
    return q == a.values.end() ? kDefaultQuality
                               : ParseInt(command, "--quality", q->second, 1, 100);
}

// An output that is one of the inputs would be written over what it is made from.
void NotAnInput(const std::string& command, const fs::path& out,
                std::span<const std::string> inputs) {
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (fs::equivalent(input, out, ec)) {
            Usage(command, out.string() + " is an input: name another output");
        }
    }
}

// The output -o names, never one of the inputs.
fs::path Output(const std::string& command, const Arguments& a) {
    const auto o = a.values.find("--output");
    if (o == a.values.end() || o->second.empty()) {
        Usage(command, "no output named (-o FILE)");
    }
    NotAnInput(command, o->second, a.positional);
    return o->second;
}

// A picture to write, in a format its name tells.
fs::path ImageOutput(const std::string& command, const fs::path& out) {
    if (!ImageFormatOf(out)) {
        Usage(command, UnsupportedImageText(out));
    }
    return out;
}

// Writes a container whose picture i is picture(i), the six made on every core. Of the pictures
// that cannot be made the first in container order is reported: failure(i), then the reason.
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

// ---- batches ----------------------------------------------------------------------------------

// The flags of a command with a form for several inputs: --overwrite only several inputs into a
// directory take, --strict every command that converts pictures takes.
const std::set<std::string> kBatchFlags = {"--overwrite", "--strict"};

// --strict: an input its decoders find damaged is refused, and nothing written.
bool Strict(const Arguments& a) {
    return a.values.count("--strict") != 0;
}

// A damaged input's warning (DamageWarning) for a command with one input: one line on stderr.
void Warn(const std::string& warning) {
    if (!warning.empty()) {
        std::fprintf(stderr, "vrlpano-tool: warning: %s\n", warning.c_str());
    }
}

// The warnings of six pictures given as files, in their order, or with `strict` the refusal of
// the first damaged one.
std::vector<std::string> FaceWarnings(std::span<const FacePicture> faces, bool strict) {
    std::vector<std::string> warnings;
    for (const FacePicture& face : faces) {
        if (std::string w = DamageWarning(face.file.string(), face.damage, strict); !w.empty()) {
            warnings.push_back(std::move(w));
        }
    }
    return warnings;
}

// Whether the inputs go into a directory: there are several, or -o names a directory.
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

// The extension of a batch's pictures: --format's, else `fallback`.
std::string PictureExtension(const std::string& command, const Arguments& a,
                             const std::string& fallback) {
    const auto f = a.values.find("--format");
    if (f == a.values.end()) {
        return fallback;
    }
    if (f->second != "png" && f->second != "jpg") {
        Usage(command, "--format must be png or jpg, not '" + f->second + "'");
    }
    return "." + f->second;
}

int Batch(const std::string& command, const Arguments& a, std::span<const std::string> inputs,
          const std::string& extension, const BatchRoad& road) {
    if (inputs.empty()) {
        Usage(command, "no input named");
    }
    return RunBatch(command, BatchFiles(command, inputs, Output(command, a), extension),
                    a.values.count("--overwrite") != 0, road);
}

// to-equirect's photo, its picture `width` wide when given: the file, its pixels decoded at the
// reduction the picture is drawn from, and the picture with its encoding (3 bytes a pixel each: a
// PNG may take as much as its pixels). A JPEG kept as it was compressed takes less.
std::uint64_t PhotoEquirectPeak(std::span<const std::uint8_t> bytes,
                                std::optional<std::uint32_t> width) {
    const SphereDecision d = ProbePhoto(bytes);
    if (!d.sphere) {
        return kBatchMemoryBudget; // alone: the conversion tells why it is refused
    }
    const EquirectArea area = SphereEquirectArea(&*d.sphere, 0, width);
    const DecodeScale scale = PhotoEquirectScale(*d.sphere, area, DecodeScales(bytes));
    return bytes.size() + 4 * DecodedPhotoPixels(*d.sphere, scale) +
           2 * 3 * std::uint64_t{area.width} * area.height;
}

// A panorama drawn from its decoded faces: the file, the faces with their mip levels, what they
// are decoded from (a photo's pixels make faces no larger), and for to-equirect the picture it
// draws from them, `width` wide when given (a photo's is drawn from its pixels instead).
std::uint64_t DecodedCubePeak(const fs::path& file, bool equirect,
                              std::optional<std::uint32_t> width = std::nullopt) {
    const LoadedContainer c = LoadContainer(file);
    if (equirect && IsPhotoFormat(SignatureFormat(c.bytes))) {
        return PhotoEquirectPeak(c.bytes, width);
    }
    const std::unique_ptr<PreparedFaces> faces = CheckedFaces(c.bytes, file.string());
    std::uint64_t picture = 0;
    if (equirect) {
        const EquirectArea area = SphereEquirectArea(faces->Sphere(), faces->Edge(), width);
        picture = 4 * std::uint64_t{area.width} * area.height;
    }
    return c.bytes.size() + 2 * CubeTextureBytes(faces->Edge()) + picture;
}

// ---- pack --------------------------------------------------------------------------------------

int Pack(std::span<const std::string> args) {
    const Arguments a = Parse("pack", args, {"--output", "--quality"}, {"--strict"});
    if (a.positional.size() != 6) {
        Usage("pack", "needs six pictures, " + std::to_string(a.positional.size()) + " given");
    }
    const int quality = Quality("pack", a);
    const fs::path out = Output("pack", a);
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

// ---- from-equirect -----------------------------------------------------------------------------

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

// The file, its pixels decoded (no more than it stores), one face and its JPEG at a byte a texel.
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

int FromEquirect(std::span<const std::string> args) {
    const std::string command = "from-equirect";
    const Arguments a = Parse(command, args, {"--output", "--quality", "--face"}, kBatchFlags);
    const int quality = Quality(command, a);
    std::optional<std::uint32_t> edge;
    if (const auto f = a.values.find("--face"); f != a.values.end()) {
        edge = static_cast<std::uint32_t>(
            ParseInt(command, "--face", f->second, 16, static_cast<int>(kLargestFaceEdge)));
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
    Warn(PhotoToContainer(a.positional[0], Output(command, a), quality, edge, Strict(a)));
    return 0;
}

// ---- to-equirect -------------------------------------------------------------------------------

// The refusal of a picture larger than to-equirect writes, before anything is drawn.
void RefuseLargeEquirect(const fs::path& file, const EquirectArea& area) {
    if (std::uint64_t{area.width} * area.height > kLargestEquirectPixels) {
        throw ToolError(kExitBadData, file.string() + ": a " + SizeText(area.width, area.height) +
                                          " picture has more pixels than to-equirect writes (" +
                                          std::to_string(kLargestEquirectPixels) +
                                          "): give a smaller --width");
    }
}

void ThrowIfNotWritten(const fs::path& out, const std::optional<ImageWriteFailure>& failure) {
    if (failure) {
        throw ToolError(kExitCannotWrite,
                        out.string() + ": cannot be written (" + failure->message + ")");
    }
}

// A photo's sphere drawn from its pixels (PhotoEquirect), decoded once at the reduction the
// picture needs; its own pixels where nothing turns them and the size is kept, a JPEG written as
// a JPEG then keeping its compressed data (decoded at its smallest reduction only to find damage).
// Returns the photo's warning when it is damaged (DamageWarning).
std::string WritePhotoEquirect(const fs::path& file, std::span<const std::uint8_t> bytes,
                               const fs::path& out, int quality, std::optional<std::uint32_t> width,
                               bool strict) {
    const SphereDecision d = ProbePhoto(bytes);
    if (!d.sphere) {
        throw ToolError(kExitBadData, file.string() + ": " + d.refusal);
    }
    const PhotoSphere& sphere = *d.sphere;
    const EquirectArea area = SphereEquirectArea(&sphere, 0, width);
    RefuseLargeEquirect(file, area);
    const bool kept = KeepsPhotoPixels(sphere, area);
    const bool compressed = kept && SignatureFormat(bytes) == PictureFormat::Jpeg &&
                            ImageFormatOf(out) == ImageFormat::Jpeg;
    const std::vector<DecodeScale> offered = DecodeScales(bytes);
    // A width of 0 asks for the smallest reduction.
    DecodeResult photo = DecodePhoto(bytes, sphere,
                                     compressed ? PhotoWidthScale(sphere, 0, offered)
                                                : PhotoEquirectScale(sphere, area, offered));
    if (!photo.ok()) {
        throw ToolError(kExitBadData, file.string() + ": photo: " + photo.error);
    }
    std::string warning = DamageWarning(file.string(), photo.damage, strict);
    const SphereMetadata metadata{EquirectPanoMetadata(area, &sphere), bytes};
    if (compressed) {
        photo.bitmap.reset();
        ThrowIfNotWritten(out, WriteEncodedImage(bytes, out, &metadata));
        return warning;
    }
    const bool whole = photo.bitmap->width == area.width && photo.bitmap->height == area.height;
    const Bitmap picture = kept && whole ? std::move(*photo.bitmap)
                                         : PhotoEquirect(PhotoSource(sphere, *photo.bitmap), area);
    photo.bitmap.reset();
    ThrowIfNotWritten(out, WriteImage(picture, out, quality, &metadata));
    return warning;
}

// Returns the panorama's warning when it is damaged (DamageWarning).
std::string WriteEquirect(const fs::path& file, const fs::path& out, int quality,
                          std::optional<std::uint32_t> width, bool strict) {
    const LoadedContainer c = LoadContainer(file);
    if (IsPhotoFormat(SignatureFormat(c.bytes))) {
        return WritePhotoEquirect(file, c.bytes, out, quality, width, strict);
    }
    const std::unique_ptr<PreparedFaces> faces = CheckedFaces(c.bytes, file.string());
    const EquirectArea area = SphereEquirectArea(nullptr, faces->Edge(), width);
    RefuseLargeEquirect(file, area);
    const std::unique_ptr<software::CubeMipmaps> cube = DecodedCube(*faces, file.string());
    std::string warning = DamageWarning(file.string(), faces->Damage(), strict);
    const Bitmap picture = software::RenderCubeEquirect(*cube, area);
    SphereMetadata metadata;
    metadata.pano = EquirectPanoMetadata(area, nullptr);
    ThrowIfNotWritten(out, WriteImage(picture, out, quality, &metadata));
    return warning;
}

int ToEquirect(std::span<const std::string> args) {
    const std::string command = "to-equirect";
    const Arguments a =
        Parse(command, args, {"--output", "--quality", "--width", "--format"}, kBatchFlags);
    const int quality = Quality(command, a);
    std::optional<std::uint32_t> width;
    if (const auto w = a.values.find("--width"); w != a.values.end()) {
        width = static_cast<std::uint32_t>(ParseInt(command, "--width", w->second,
                                                    static_cast<int>(kNarrowestEquirect),
                                                    static_cast<int>(kWidestEquirect)));
    }
    if (IntoDirectory(a, a.positional.size())) {
        return Batch(command, a, a.positional, PictureExtension(command, a, ".jpg"),
                     {[&](const fs::path& in) { return DecodedCubePeak(in, true, width); },
                      [&](const BatchFile& f) {
                          return WriteEquirect(f.input, f.output, quality, width, Strict(a));
                      }});
    }
    NoBatchOptions(command, a);
    if (a.positional.size() != 1) {
        Usage(command, "needs one container or photograph");
    }
    const fs::path out = ImageOutput(command, Output(command, a));
    Warn(WriteEquirect(a.positional[0], out, quality, width, Strict(a)));
    return 0;
}

// ---- set-view ----------------------------------------------------------------------------------

float ParseDegrees(const std::string& command, const Arguments& a, const std::string& option,
                   float low, float high) {
    float value = 0;
    const std::string& text = a.values.at(option);
    if (!headless::ParseFloat(text, value)) {
        Usage(command, option + " must be a number, not '" + text + "'");
    }
    if (value < low || value > high) {
        // Whole degrees inside the range in the message; the range itself is checked as it stands.
        Usage(command, option + " must be between " +
                           std::to_string(static_cast<int>(std::ceil(low))) + " and " +
                           std::to_string(static_cast<int>(std::floor(high))));
    }
    return value;
}

int SetView(std::span<const std::string> args) {
    const std::string command = "set-view";
    const Arguments a = Parse(command, args,
                              {"--heading", "--tilt", "--fov", "--size", "--pose-heading",
                               "--pose-pitch", "--pose-roll"});
    if (a.positional.size() != 1) {
        Usage(command, "needs one photo");
    }
    constexpr float kAny = 1e9f;
    const auto given = [&](const char* option, float low, float high) -> std::optional<double> {
        if (a.values.count(option) == 0) {
            return std::nullopt;
        }
        return ParseDegrees(command, a, option, low, high);
    };
    PhotoViewChange change;
    change.heading = given("--heading", -kAny, kAny);
    change.tilt = given("--tilt", -90, 90);
    change.poseHeading = given("--pose-heading", -kAny, kAny);
    change.posePitch = given("--pose-pitch", -90, 90);
    change.poseRoll = given("--pose-roll", -view::kLargestPoseRoll, view::kLargestPoseRoll);
    // --fov is render's: the vertical field of view of a frame of --size (render's 640 x 480 by
    // default); GPano's is horizontal. A photo that asks for none opens as render starts.
    constexpr double kRenderAspect = 640.0 / 480.0;
    change.startHorizontalFov = view::HorizontalFieldOfView(
        view::FieldOfView(static_cast<float>(view::kStartZoom)), kRenderAspect);
    const view::FovRange range = view::FieldOfViewRange(view::Projection::Rectilinear);
    if (const std::optional<double> fov =
            given("--fov", static_cast<float>(range.narrowest), static_cast<float>(range.widest))) {
        double aspect = kRenderAspect;
        if (const auto given = a.values.find("--size"); given != a.values.end()) {
            const std::optional<TVector2u> size = headless::ParseSize(given->second);
            if (!size) {
                Usage(command, headless::SizeRefusal(given->second));
            }
            aspect = static_cast<double>((*size)[0]) / (*size)[1];
        }
        change.horizontalFov = view::HorizontalFieldOfView(view::FromDegrees(*fov), aspect);
    } else if (a.values.count("--size") != 0) {
        Usage(command, "--size tells what --fov measures: give --fov with it");
    }
    if (!change.heading && !change.tilt && !change.horizontalFov && !change.poseHeading &&
        !change.posePitch && !change.poseRoll) {
        Usage(command, "nothing to write: give --heading, --tilt, --fov or a --pose- option");
    }
    const fs::path file = a.positional[0];
    platform::InputFile in(file);
    CheckInput(in, file);
    if (const auto failure = WritePhotoView(file, in, [&](const PhotoSphere&) { return change; })) {
        using Kind = PhotoViewFailure::Kind;
        const Kind k = failure->kind;
        const int exitCode = k == Kind::NotAPhoto || k == Kind::NotASphere || k == Kind::TooLarge
                                 ? kExitBadData
                             : k == Kind::CannotRead ? kExitNoInput
                                                     : kExitCannotWrite;
        throw ToolError(exitCode, file.string() + ": " + failure->message);
    }
    return 0;
}

// ---- from-cube ---------------------------------------------------------------------------------

// The six files in role order (front, right, back, left, up, down).
std::array<fs::path, 6> CubeFiles(const Arguments& a) {
    const std::string layout = a.values.count("--layout") ? a.values.at("--layout") : "names";
    std::vector<fs::path> files;
    if (a.positional.size() == 1) {
        const fs::path dir = a.positional[0];
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            throw ToolError(kExitNoInput, dir.string() + ": not a directory");
        }
        if (layout != "names") {
            Usage("from-cube",
                  "a directory is read by its file names; --layout " + layout + " needs six files");
        }
        for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
            if (e.is_regular_file(ec) && RoleFromFileName(e.path())) {
                files.push_back(e.path());
            }
        }
        std::sort(files.begin(), files.end());
    } else if (a.positional.size() == 6) {
        files.assign(a.positional.begin(), a.positional.end());
    } else {
        Usage("from-cube", "needs a directory or six pictures, " +
                               std::to_string(a.positional.size()) + " given");
    }

    std::array<fs::path, 6> byRole;
    if (layout == "frblud" || layout == "skybox") {
        const auto& order = layout == "frblud" ? kFrblOrder : kSkyboxOrder;
        for (std::size_t i = 0; i < 6; ++i) {
            byRole[static_cast<std::size_t>(order[i])] = files[i];
        }
        return byRole;
    }
    if (layout != "names") {
        Usage("from-cube", "--layout must be names, frblud or skybox, not '" + layout + "'");
    }
    // Six pictures the names cannot place may be in one of the layouts' orders.
    const std::string orders = a.positional.size() == 6
                                   ? "; give --layout frblud for front right back left up down, or "
                                     "--layout skybox for posx negx posy negy posz negz"
                                   : "";
    for (const fs::path& f : files) {
        const std::optional<CubeRole> role = RoleFromFileName(f);
        if (!role) {
            Usage("from-cube", f.string() +
                                   ": the name tells no face (front, right, back, left, "
                                   "up, down or posx ... negz)" +
                                   orders);
        }
        fs::path& slot = byRole[static_cast<std::size_t>(*role)];
        if (!slot.empty()) {
            throw ToolError(kExitBadData, f.string() + ": a second " + RoleName(*role) +
                                              " face besides " + slot.string() + orders);
        }
        slot = f;
    }
    for (std::size_t r = 0; r < 6; ++r) {
        if (byRole[r].empty()) {
            throw ToolError(kExitNoInput, (a.positional.size() == 1 ? a.positional[0] + ": " : "") +
                                              "no " + RoleName(static_cast<CubeRole>(r)) + " face");
        }
    }
    return byRole;
}

int FromCube(std::span<const std::string> args) {
    const Arguments a =
        Parse("from-cube", args, {"--output", "--quality", "--layout"}, {"--strict"});
    const int quality = Quality("from-cube", a);
    const fs::path out = Output("from-cube", a);
    const std::array<fs::path, 6> byRole = CubeFiles(a);
    const std::vector<FacePicture> faces = LoadFacePictures(byRole);
    const std::vector<std::string> warnings = FaceWarnings(faces, Strict(a));

    // Container picture i is cube face faceOrder[i]; each takes its role's picture, turned.
    const auto faceOf = [&](std::size_t i) -> const FacePicture& {
        return faces[static_cast<std::size_t>(SourceOfFace(faceOrder[i]).role)];
    };
    WriteContainerOf(
        out,
        [&](std::size_t i) {
            const FaceTurn turn = SourceOfFace(faceOrder[i]).turn;
            const FacePicture& face = faceOf(i);
            if (face.format == "jpeg") {
                if (turn == FaceTurn::None) {
                    return face.bytes;
                }
                if (std::optional<Bytes> turned = TurnJpeg(face.bytes, turn)) {
                    return std::move(*turned);
                }
            }
            return EncodeJpeg(TurnBitmap(*face.bitmap, turn), quality);
        },
        [&](std::size_t i) { return faceOf(i).file.string() + ": cannot be encoded"; });
    std::for_each(warnings.begin(), warnings.end(), Warn);
    return 0;
}

// ---- info --------------------------------------------------------------------------------------

const char* kFaceNames[6] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};

std::string Components(int components) {
    switch (components) {
    case 1:
        return ", grey or palette";
    case 3:
        return ", colour";
    case 4:
        return ", colour with alpha or CMYK";
    default:
        return "";
    }
}

// What a photo's header and metadata say and where the viewer places it; a refusal is left to
// the verdict.
void PrintPhoto(std::span<const std::uint8_t> photo) {
    const ProbeResult probe = ProbePicture(photo);
    if (probe.ok()) {
        std::printf("photo: %s %u x %u\n", probe.info.format.c_str(), probe.info.width,
                    probe.info.height);
    }
    const SphereDecision d = ProbePhoto(photo);
    if (!d.sphere) {
        return;
    }
    const PhotoSphere& s = *d.sphere;
    const SpherePlacement& at = s.placement;
    if (s.orientation != 1) {
        std::printf("EXIF orientation: %d, shown %u x %u\n", s.orientation, s.width, s.height);
    }
    std::printf("projection: equirectangular (%s)\n",
                s.panoMetadata ? "panorama metadata" : "2:1, no panorama metadata");
    if (s.cropped) {
        std::printf("crop: %u x %u at %.6g, %.6g of a full panorama of %.6g x %.6g\n", s.width,
                    s.height, at.left, at.top, at.fullWidth, at.fullHeight);
    } else {
        std::printf("crop: none, the whole sphere\n");
    }
    if (at.pitch != 0 || at.roll != 0) {
        std::printf("levelled: pitch %.6g, roll %.6g degrees\n", at.pitch, at.roll);
    }
    // No "-0": a heading worked out as minus a compass one may come out so.
    std::printf("initial view: heading %.6g, tilt %.6g", s.view.heading + 0.0f, s.view.tilt + 0.0f);
    if (s.view.horizontalFov) {
        std::printf(", horizontal field of view %.6g degrees", *s.view.horizontalFov);
    }
    std::printf("\n");
    for (const std::string& field : s.ignoredMetadata) {
        std::printf("ignored: %s\n", field.c_str());
    }
}

int Info(std::span<const std::string> args) {
    const Arguments a = Parse("info", args, {});
    if (a.positional.size() != 1) {
        Usage("info", "needs one container file");
    }
    const fs::path file = a.positional[0];
    // The listing shows whatever the header tells; the verdict is the reader's own.
    const FileBytes read = ReadContainerFile(file);
    if (read.error != 0 || read.notAFile) {
        LoadContainer(file); // says why it cannot be read
    }
    std::error_code ec;
    const auto fileSize = fs::file_size(file, ec);
    std::printf("file: %s (%llu bytes)\n", file.string().c_str(),
                ec ? 0ULL : static_cast<unsigned long long>(fileSize));
    const Bytes& b = read.bytes;
    if (IsPhotoFormat(SignatureFormat(b))) {
        PrintPhoto(b);
        std::fflush(stdout);
        const std::unique_ptr<PreparedFaces> faces = CheckedFaces(b, file.string());
        std::printf("accepted: six faces of %u x %u\n", faces->Edge(), faces->Edge());
        return 0;
    }
    RefuseOtherPictures(file, b); // no image count to list
    const ContainerView header = ParseContainer(b).view;
    if (!header.count) {
        std::printf("image count: none (the file is %zu bytes long)\n", b.size());
    } else {
        std::printf("image count: %d\n", *header.count);
    }
    std::uint64_t offset = kContainerHeaderSize;
    for (std::size_t i = 0; i < header.sizes.size(); ++i) {
        const std::int32_t size = header.sizes[i];
        std::printf("picture %zu -> face %d (%s): %d bytes at %llu", i, faceOrder[i],
                    kFaceNames[faceOrder[i]], size, static_cast<unsigned long long>(offset));
        if (i == header.images.size()) { // the first image the parse could not take
            if (size <= 0) {
                std::printf(", not a valid size\n");
            } else {
                std::printf(
                    ", cut short (%llu bytes there)\n",
                    static_cast<unsigned long long>(b.size() > offset ? b.size() - offset : 0));
            }
            break;
        }
        const ProbeResult probe = ProbePicture(header.images[i]);
        if (probe.ok()) {
            std::printf(", %s", probe.info.format.c_str());
            if (probe.info.width != 0 || probe.info.height != 0) {
                std::printf(" %u x %u", probe.info.width, probe.info.height);
            }
            std::printf("%s\n", Components(probe.info.components).c_str());
        } else {
            std::printf(", %s\n", probe.error.c_str());
        }
        offset += static_cast<std::uint64_t>(size);
    }
    if (!header.sizes.empty() && !ec && fileSize > offset && offset == b.size()) {
        std::printf("ignored: %llu bytes after the last picture\n",
                    static_cast<unsigned long long>(fileSize - offset));
    }
    std::fflush(stdout);
    // The verdict: the viewer's checks of the headers. No pixel is decoded, so a picture of any
    // declared size costs no more than its header; damaged picture data is found by render.
    const LoadedContainer c = LoadContainer(file);
    const std::unique_ptr<PreparedFaces> faces = CheckedFaces(c.bytes, file.string());
    std::printf("accepted: six faces of %u x %u", faces->StoredEdge(), faces->StoredEdge());
    if (faces->Edge() != faces->StoredEdge()) {
        std::printf(", shown at %u x %u (the texture's budget)", faces->Edge(), faces->Edge());
    }
    std::printf("\n");
    return 0;
}

// ---- extract -----------------------------------------------------------------------------------

std::string Extension(std::span<const std::uint8_t> picture) {
    const ProbeResult probe = ProbePicture(picture);
    if (!probe.ok() || probe.info.format.empty()) {
        return "bin";
    }
    if (probe.info.format == "jpeg") {
        return "jpg";
    }
    if (probe.info.format == "tiff") {
        return "tif";
    }
    return probe.info.format;
}

int Extract(std::span<const std::string> args) {
    const Arguments a = Parse("extract", args, {}, {"--overwrite"});
    if (a.positional.size() != 2) {
        Usage("extract", "needs a container file and a directory");
    }
    const LoadedContainer c = LoadContainer(a.positional[0]);
    if (c.view.images.empty()) {
        throw ToolError(kExitBadData,
                        a.positional[0] +
                            ": a photo, not a container: it holds no faces to extract");
    }
    const fs::path dir = a.positional[1];
    std::vector<fs::path> outputs;
    for (std::size_t i = 0; i < c.view.images.size(); ++i) {
        outputs.push_back(dir /
                          ("picture" + std::to_string(i) + "." + Extension(c.view.images[i])));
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
        WriteOutput(outputs[i], c.view.images[i]);
    }
    return 0;
}

// ---- bundle ------------------------------------------------------------------------------------

int Bundle(std::span<const std::string> args) {
    const Arguments a = Parse("bundle", args, {"--output", "--viewer"}, {"--strict"});
    if (a.positional.size() != 1) {
        Usage("bundle", "needs one container file");
    }
    const fs::path out = Output("bundle", a);
    const auto viewer = a.values.find("--viewer");
    const fs::path program = viewer != a.values.end() ? fs::path(viewer->second) : FindViewer();
    // A viewer that would refuse the panorama at start is no viewer: check it fully first.
    const LoadedContainer c = LoadContainer(a.positional[0]);
    const std::unique_ptr<PreparedFaces> faces = CheckedFaces(c.bytes, a.positional[0]);
    DecodedCube(*faces, a.positional[0]);
    const std::string warning = DamageWarning(a.positional[0], faces->Damage(), Strict(a));
    BundleViewer(program, c.bytes, out);
    Warn(warning);
    return 0;
}

// ---- render ------------------------------------------------------------------------------------

// The view worked out on the CPU: no driver to start, so it is ready in a fraction of the time
// the viewer's renderer needs, and it needs no graphics at all. A container that cannot be read
// gets the tools' one-line message.
std::optional<Bitmap> RenderOnCpu(const headless::RenderOptions& options, std::string* damage) {
    LoadedContainer file;
    std::span<const std::uint8_t> panorama;
    std::string name = "the carried panorama";
    if (options.panorama) {
        file = LoadContainer(*options.panorama);
        panorama = file.bytes;
        name = options.panorama->string();
    } else if (const auto carried =
                   platform::FindResource(kCarriedPanoramaType, kCarriedPanoramaName)) {
        panorama = *carried;
    } else {
        return std::nullopt;
    }
    const std::unique_ptr<PreparedFaces> faces = CheckedFaces(panorama, name);
    std::optional<PhotoView> start;
    if (const PhotoSphere* sphere = faces->Sphere()) {
        start = sphere->view;
    }
    const view::Frame frame = headless::ViewFrame(options, start);
    const std::unique_ptr<software::CubeMipmaps> cube =
        DecodedCube(*faces, name, software::FacesSeen(frame, options.size, faces->Edge()));
    if (damage != nullptr) {
        *damage = faces->Damage();
    }
    return software::RenderCubeView(*cube, frame, options.size);
}

// render with -o: several panoramas, each rendered into a directory (-o, --format and --overwrite
// are the batch's, every other option the view's as the form with one input reads it), or one
// into the picture -o names.
int RenderIntoOutput(std::span<const std::string> args) {
    const std::string command = "render";
    Arguments batch;
    std::vector<std::string> view;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--overwrite") {
            batch.values[arg] = "";
            continue;
        }
        // The view's options without a value.
        if (arg == "--strict" || arg == headless::kLittlePlanetOption) {
            view.push_back(arg);
            continue;
        }
        if (arg != "-o" && !arg.starts_with("--")) {
            batch.positional.push_back(arg);
            continue;
        }
        if (i + 1 >= args.size()) {
            Usage(command, arg + " needs a value");
        }
        if (arg == "-o" || arg == "--output" || arg == "--format") {
            batch.values[arg == "--format" ? arg : "--output"] = args[++i];
        } else {
            view.push_back(arg);
            view.push_back(args[++i]);
        }
    }
    if (!IntoDirectory(batch, batch.positional.size())) {
        // One panorama (or the carried one) into the picture -o names.
        NoBatchOptions(command, batch);
        std::vector<std::string> one = view;
        one.insert(one.end(), batch.positional.begin(), batch.positional.end());
        one.push_back(Output(command, batch).string());
        return headless::RunRender(one, "vrlpano-tool render", RenderOnCpu);
    }
    const std::string extension = PictureExtension(command, batch, ".png");
    view.push_back("frame" + extension);
    const auto parsed = headless::ParseRenderArguments(view);
    if (const auto* message = std::get_if<std::string>(&parsed)) {
        Usage(command, *message);
    }
    const headless::RenderOptions& options = std::get<headless::RenderOptions>(parsed);
    const std::uint64_t frameBytes = 4 * std::uint64_t{options.size[0]} * options.size[1];
    return Batch(command, batch, batch.positional, extension,
                 {[&](const fs::path& in) { return DecodedCubePeak(in, false) + frameBytes; },
                  [&](const BatchFile& f) {
                      headless::RenderOptions one = options;
                      one.panorama = f.input;
                      one.output = f.output;
                      std::string damage;
                      const std::optional<Bitmap> frame = RenderOnCpu(one, &damage);
                      std::string warning = DamageWarning(f.input.string(), damage, one.strict);
                      if (const auto failure = WriteImage(*frame, one.output, one.quality)) {
                          throw ToolError(kExitCannotWrite, one.output.string() +
                                                                ": cannot be written (" +
                                                                failure->message + ")");
                      }
                      return warning;
                  }});
}

int Render(std::span<const std::string> args) {
    if (std::find_if(args.begin(), args.end(), [](const std::string& arg) {
            return arg == "-o" || arg == "--output";
        }) != args.end()) {
        return RenderIntoOutput(args);
    }
    return headless::RunRender(args, "vrlpano-tool render", RenderOnCpu);
}

// ---- thumbnail ---------------------------------------------------------------------------------

// Returns the panorama's warning when it is damaged (DamageWarning).
std::string WriteThumbnail(const fs::path& file, const fs::path& out, int size, int quality,
                           bool strict) {
    const LoadedContainer c = LoadContainer(file);
    const std::unique_ptr<PreparedFaces> faces = CheckedFaces(c.bytes, file.string());
    std::variant<Bitmap, std::string> preview =
        MakeThumbnail(*faces, static_cast<std::uint32_t>(size));
    if (const auto* error = std::get_if<std::string>(&preview)) {
        throw ToolError(kExitBadData, file.string() + ": " + *error);
    }
    std::string warning = DamageWarning(file.string(), faces->Damage(), strict);
    if (const auto failure = WriteImage(std::get<Bitmap>(preview), out, quality)) {
        throw ToolError(kExitCannotWrite,
                        out.string() + ": cannot be written (" + failure->message + ")");
    }
    return warning;
}

int Thumbnail(std::span<const std::string> args) {
    const std::string command = "thumbnail";
    const Arguments a = Parse(command, args, {"--quality", "--output", "--format"}, kBatchFlags);
    const int quality = Quality(command, a);
    const bool named = a.values.count("--output") != 0; // -o: a directory, or the picture
    if (named) {
        // The size is last, as in the form with one input.
        if (a.positional.empty()) {
            Usage(command, "needs containers or photos and a size");
        }
        const std::span<const std::string> inputs(a.positional.data(), a.positional.size() - 1);
        if (IntoDirectory(a, inputs.size())) {
            const int size = ParseInt(command, "the size", a.positional.back(), 1, 4096);
            return Batch(command, a, inputs, PictureExtension(command, a, ".png"),
                         {[](const fs::path& in) { return DecodedCubePeak(in, false); },
                          [&](const BatchFile& f) {
                              return WriteThumbnail(f.input, f.output, size, quality, Strict(a));
                          }});
        }
    }
    NoBatchOptions(command, a);
    // The input, the picture and the size, as the form with one input names them.
    std::vector<std::string> one = a.positional;
    if (named) {
        one.insert(one.end() - 1, Output(command, a).string());
    }
    if (one.size() != 3) {
        Usage(command, named ? "needs a container file, -o an output picture and a size"
                             : "needs a container file, an output picture and a size");
    }
    const int size = ParseInt(command, "the size", one[2], 1, 4096);
    const fs::path out = ImageOutput(command, one[1]);
    NotAnInput(command, out, std::span(one).first(1));
    Warn(WriteThumbnail(one[0], out, size, quality, Strict(a)));
    return 0;
}

// ---- the table ---------------------------------------------------------------------------------

const Command kCommands[] = {
    {"pack", "pack FACE0 FACE1 FACE2 FACE3 FACE4 FACE5 -o OUT.vrlpano [--quality Q] [--strict]",
     nullptr,
     "Puts six pictures, in container order, into a container. JPEG pictures go in byte for\n"
     "byte; other pictures are encoded as JPEG (quality Q, 1..100, default 90). Picture i\n"
     "becomes cube face 0, 1, 3, 2, 4, 5 (+X, -X, -Y, +Y, +Z, -Z). Every picture must decode\n"
     "as the viewer decodes it, be square and as large as the first; nothing is written\n"
     "otherwise.",
     Pack, true},
    {"from-equirect", "from-equirect PHOTO -o OUT.vrlpano [--face N] [--quality Q] [--strict]",
     "from-equirect PHOTO... -o DIR [--overwrite] [--face N] [--quality Q] [--strict]",
     "Resamples one equirectangular photograph into the six faces of a container, as the\n"
     "viewer shows the photo: a 2:1 picture is the whole sphere, a GPano crop is placed inside\n"
     "its full panorama (black elsewhere), the EXIF orientation is applied and the pose's pitch\n"
     "and roll level the horizon; the photo's centre is heading 0. Faces are N x N (16..16384;\n"
     "default: the full panorama's width / pi to a multiple of 16, within 1 GiB of mip-mapped\n"
     "texture), JPEG quality Q (default 90).",
     FromEquirect, true},
    {"to-equirect",
     "to-equirect FILE.vrlpano|PHOTO -o OUT.jpg|OUT.png [--width W] [--quality Q] [--strict]",
     "to-equirect INPUT... -o DIR [--format jpg|png] [--overwrite] [--width W] [--quality Q] "
     "[--strict]",
     "Writes the sphere as an equirectangular picture, as the viewer shows it: heading 0 in the\n"
     "middle column, the sky at the top. A container is written whole, W x W/2 (default: pi x\n"
     "its face edge, to a multiple of 16), from its faces (narrower pictures filtered from their\n"
     "mip levels, wider ones sampled by Catmull-Rom); a photo from its own pixels (Catmull-Rom,\n"
     "widened where the picture is smaller) after its EXIF orientation and levelling, cut to\n"
     "the area it covers (a GPano crop stays that crop of its full panorama; a levelled crop is\n"
     "written whole), W wide (16..16384; default: the photo's own width, at most 16384). A\n"
     "whole sphere is W x W/2 with an odd W rounded down to even (--width 1001 writes 1000 x\n"
     "500); a crop is written exactly W wide. A picture of more than 16384 x 8192 pixels, a\n"
     "tall crop's, is refused. An upright, level photo at its own width is its own pixels, a\n"
     "JPEG kept as it was compressed. PNG or JPEG by the output's extension, JPEG quality Q\n"
     "(1..100, default 90). The picture carries the GPano set other 360-degree programs read\n"
     "(projection, full size and crop of the pixels written, start view, pose) and a photo's\n"
     "other metadata (date, camera, place), its orientation now 1.",
     ToEquirect, true},
    {"set-view",
     "set-view PHOTO [--heading H] [--tilt T] [--fov F [--size WxH]] [--pose-heading D] "
     "[--pose-pitch P] [--pose-roll R]",
     nullptr,
     "Writes where the viewer and other 360-degree programs open the photo, and its pose, into\n"
     "its GPano metadata: --heading, --tilt and --fov (with --size) as render takes them, so a\n"
     "view found with render is the view written (F the vertical field of view of a W x H\n"
     "frame, 640x480 by default, written as the horizontal one GPano holds); the pose in\n"
     "GPano's compass degrees (heading clockwise, pitch up, roll). What is not given is kept.\n"
     "Only the metadata changes: the compressed pixels and every other tag stay, and the file\n"
     "is replaced whole through a temporary file beside it. A container, a picture that is\n"
     "not a sphere and a read-only file are refused, and so is a PNG, TIFF or WebP photo of\n"
     "more than 512 MiB, rewritten in memory (a JPEG's compressed data is copied unread).",
     SetView},
    {"from-cube",
     "from-cube (DIR | SIX PICTURES) -o OUT.vrlpano [--layout L] [--quality Q] [--strict]", nullptr,
     "Makes a container from a six-file cube map whose faces are seen from inside the cube:\n"
     "front, right, back, left, up (its bottom edge meets front) and down (its top edge meets\n"
     "front). --layout names (default) tells each face by its file name: front/f, right/r,\n"
     "back/b, left/l, up/u/top, down/d/bottom, or the skybox names posx/px (right), negx/nx\n"
     "(left), posy/py (up), negy/ny (down), posz/pz (front), negz/nz (back), case ignored,\n"
     "trailing digits allowed; a directory is searched for such names. --layout frblud takes six\n"
     "pictures in the order front right back left up down, --layout skybox in the order posx\n"
     "negx posy negy posz negz (+y up, front = posz). Each face is turned or mirrored into the\n"
     "container's conventions; JPEG faces losslessly where their size allows, others are\n"
     "encoded as JPEG of quality Q (default 90).",
     FromCube, true},
    {"info", "info FILE.vrlpano|PHOTO", nullptr,
     "Lists the image count, each picture's size, format and dimensions, and whether the\n"
     "viewer accepts the container; for a 360-degree photo its size, projection, crop,\n"
     "levelling, initial view and the face edge the viewer makes. Reads headers and metadata\n"
     "only: no pixel is decoded, so damaged picture data is found by render, not here. Exit\n"
     "status 0 when the viewer accepts it, 65 when it does not (the reason on stderr), 66 when\n"
     "the file cannot be read.",
     Info},
    {"extract", "extract FILE.vrlpano DIR [--overwrite]", nullptr,
     "Writes the six pictures as stored, in container order, to DIR/picture0.EXT ..\n"
     "picture5.EXT, the extension after each picture's format (bin when not recognised).\n"
     "A file of one of these names already in DIR is kept and nothing is written (exit\n"
     "status 73, the file named) unless --overwrite is given.\n"
     "`vrlpano-tool pack DIR/picture*` puts them together again.",
     Extract},
    {"bundle", "bundle FILE.vrlpano -o VIEWER [--viewer PATH] [--strict]", nullptr,
     "Makes a self-contained viewer: a copy of the viewer program (PATH, or vrlpano beside\n"
     "this program or on PATH) that carries the panorama and shows it when started without a\n"
     "file. No compiler is needed: the panorama is appended to the copy's file. The output is\n"
     "executable (mode 0755).",
     Bundle, true},
    {"render",
     "render [FILE.vrlpano|PHOTO] OUT.png|OUT.jpg [--heading H] [--tilt T] [--zoom Z|--fov F] "
     "[--projection P] [--little-planet] [--size WxH] [--pose-pitch P] [--pose-roll R] "
     "[--quality Q] [--strict]",
     "render INPUT... -o DIR [--format png|jpg] [--overwrite] [--strict] [VIEW OPTIONS]",
     "Renders one view as the viewer shows it (trilinear, seamless), worked out on the CPU:\n"
     "heading and tilt in degrees (from a photo's centre), zoom in wheel steps (-10..6), size\n"
     "in pixels (default 640x480); what is not given is where the window starts. The\n"
     "projection is rectilinear (the default), stereographic, fisheye or pannini; --fov is the\n"
     "vertical field of view in degrees (26 to 117, 300, 360 and 150 at the widest), --zoom the\n"
     "rectilinear one's. The little planet is --little-planet, which is --projection\n"
     "stereographic --tilt 90 --fov 280, each of the three unless given. --pose-pitch and\n"
     "--pose-roll level the horizon as the viewer's levelling does (degrees, -90..90 and\n"
     "-180..180), on top of a photo's own pose. No display or graphics driver is needed;\n"
     "vrlpano-render draws the same view through the viewer's own OpenGL renderer. The\n"
     "output is PNG or JPEG by its extension (.png, .jpg, .jpeg; JPEG quality Q, 1..100,\n"
     "default 90).",
     Render, true},
    {"thumbnail", "thumbnail FILE.vrlpano|PHOTO OUT.png|OUT.jpg SIZE [--quality Q] [--strict]",
     "thumbnail INPUT... -o DIR SIZE [--format png|jpg] [--overwrite] [--quality Q] [--strict]",
     "Writes a SIZE x SIZE/2 preview (the whole panorama unrolled, heading 0 in the middle),\n"
     "as a file manager's thumbnailer asks for; PNG or JPEG by the output's extension (.png,\n"
     ".jpg, .jpeg; JPEG quality Q, 1..100, default 90).",
     Thumbnail, true},
};

// What every command with a form for several inputs does with them.
constexpr const char* kBatchDetails =
    "With several inputs, or -o naming a directory, each input is written into DIR under its\n"
    "own name with the output's extension: .vrlpano, or the picture format --format names\n"
    "(to-equirect's default jpg, render's and thumbnail's png). An output already there is\n"
    "kept unless --overwrite is given, so a batch run again resumes; one that is not whole\n"
    "(empty or cut short) is written again. Several inputs are converted at a time, at most\n"
    "one a core and as many as the memory their headers call for allows within 2.5 GiB\n"
    "together. On a terminal a progress bar on stderr tells the files done, the current one,\n"
    "the rate and the time left; each failure is one line naming the file and why, and a\n"
    "summary line (converted, of them the damaged, skipped, redone, failed) ends the batch.\n"
    "The exit status is the first failed input's, 0 when none failed.";

// What every command that converts pictures does with a damaged one.
constexpr const char* kStrictDetails =
    "An input whose picture data its decoder finds damaged (cut short, corrupt) is taken as\n"
    "far as it decodes, the part missing grey or blurred, with a warning line on stderr naming\n"
    "the file and the damage. With --strict such an input is refused (status 65) and nothing\n"
    "is written for it.";

// The list of commands; with `batches` (the help asked for), what their batches do as well, once
// for every command with a form for several inputs.
void PrintUsage(std::FILE* to, bool batches) {
    std::fprintf(to, "usage: vrlpano-tool COMMAND ARGUMENTS...\n\ncommands:\n");
    std::vector<std::string> batchCommands;
    for (const Command& c : kCommands) {
        std::fprintf(to, "  %s\n", c.synopsis);
        if (c.batch) {
            std::fprintf(to, "  %s\n", c.batch);
            batchCommands.push_back(c.name);
        }
    }
    if (batches) {
        std::string names;
        for (std::size_t i = 0; i < batchCommands.size(); ++i) {
            names += (i == 0                          ? ""
                      : i + 1 == batchCommands.size() ? " and "
                                                      : ", ") +
                     batchCommands[i];
        }
        std::fprintf(to, "\nbatches (the second form of %s):\n%s\n", names.c_str(), kBatchDetails);
    }
    std::fprintf(to, "\n`vrlpano-tool COMMAND --help` tells more about one command.\n");
}

} // namespace

int RunTool(std::span<const std::string> args) {
    if (args.empty()) {
        PrintUsage(stderr, false);
        return kExitUsage;
    }
    const std::string& name = args[0];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout, true);
        return 0;
    }
    if (name == "--version") {
        std::printf("vrlpano-tool %s\n", VRLPANO_VERSION);
        return 0;
    }
    for (const Command& c : kCommands) {
        if (name != c.name) {
            continue;
        }
        const std::span<const std::string> rest = args.subspan(1);
        if (std::find_if(rest.begin(), rest.end(), [](const std::string& a) {
                return a == "--help" || a == "-h";
            }) != rest.end()) {
            std::printf("usage: vrlpano-tool %s\n", c.synopsis);
            if (c.batch) {
                std::printf("       vrlpano-tool %s\n", c.batch);
            }
            std::printf("\n%s\n", c.details);
            if (c.strict) {
                std::printf("\n%s\n", kStrictDetails);
            }
            if (c.batch) {
                std::printf("\nWith several inputs, or -o naming a directory, it runs as a batch: "
                            "see vrlpano-tool --help.\n");
            }
            return 0;
        }
        try {
            return c.run(rest);
        } catch (const ToolError& e) {
            std::fprintf(stderr, "vrlpano-tool: %s\n", e.what());
            return e.ExitCode();
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "vrlpano-tool: %s: not enough memory\n", c.name);
            return kExitFailure;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vrlpano-tool: %s: %s\n", c.name, e.what());
            return kExitFailure;
        }
    }
    std::fprintf(stderr, "vrlpano-tool: unknown command '%s' (see vrlpano-tool --help)\n",
                 name.c_str());
    return kExitUsage;
}

} // namespace vrltool
