// to-equirect: a container or photo written as an equirectangular picture.
#include "tools/vrlpanotool/commands/Command.h"

#include "data/EquirectExport.h"
#include "data/ImageEncoder.h"
#include "data/PanoramaSource.h"
#include "data/PhotoEquirect.h"
#include "data/PhotoSphere.h"
#include "data/PreparedFaces.h"
#include "render/software/SoftwareView.h"

namespace vrltool {

namespace {

namespace fs = std::filesystem;

// The refusal of a picture larger than to-equirect writes, before anything is drawn.
void RefuseLargeEquirect(const fs::path& file, const EquirectArea& area) {
    if (std::uint64_t{area.width} * area.height > kLargestEquirectPixels) {
        throw ToolError(kExitBadData, file.string() + ": a " + SizeText(area.width, area.height) +
                                          " picture has more pixels than to-equirect writes (" +
                                          std::to_string(kLargestEquirectPixels) +
                                          "): give a smaller --width");
    }
}

// Whether a photo's JPEG is written out as it was compressed: one that ends whole, nothing after
// its end (a motion photo's trailer is left behind), that every reader reads: a baseline,
// extended or progressive Huffman-coded frame (SOF0 to SOF2) in YCbCr or grey, not arithmetic
// coding nor CMYK or YCCK. Any other is encoded again.
bool KeepsCompressedJpeg(const PanoramaSource& photo) {
    const std::span<const std::uint8_t> bytes = photo.bytes;
    if (photo.format != PictureFormat::Jpeg ||
        !PictureIsWhole(PictureFormat::Jpeg, bytes,
                        bytes.last(std::min(bytes.size(), kPictureEndBytes)))) {
        return false;
    }
    const int frame = WalkJpegHead(bytes).frameMarker;
    const int components = photo.picture.header.components;
    return frame >= 0xC0 && frame <= 0xC2 && (components == 1 || components == 3);
}

// A photo's sphere drawn from its pixels (PhotoEquirect), decoded once at the reduction the
// picture needs; its own pixels where nothing turns them and the size is kept, a JPEG written as
// a JPEG then keeping its compressed data where KeepsCompressedJpeg allows and it is undamaged
// (decoded at its smallest reduction only to find damage; again at its size when damaged).
// Returns the photo's warning when it is damaged (DamageWarning).
std::string WritePhotoEquirect(const PanoramaSource& source, const fs::path& file,
                               const fs::path& out, int quality, std::optional<std::uint32_t> width,
                               bool strict) {
    if (!source.sphere) {
        throw ToolError(kExitBadData, file.string() + ": " + source.error->message);
    }
    const PhotoSphere& sphere = *source.sphere;
    const std::span<const std::uint8_t> bytes = source.bytes;
    const PictureHeader& header = source.picture.header;
    const EquirectArea area = SphereEquirectArea(&sphere, 0, width);
    RefuseLargeEquirect(file, area);
    const bool kept = KeepsPhotoPixels(sphere, area);
    const bool compressed =
        kept && ImageFormatOf(out) == ImageFormat::Jpeg && KeepsCompressedJpeg(source);
    const std::vector<DecodeScale>& offered = header.scales;
    const auto decode = [&](DecodeScale scale) {
        DecodeResult r = DecodePhoto(bytes, header, scale);
        if (!r.ok()) {
            throw ToolError(kExitBadData, file.string() + ": photo: " + r.error);
        }
        return r;
    };
    // A width of 0 asks for the smallest reduction.
    DecodeResult photo = decode(compressed ? PhotoWidthScale(sphere, 0, offered)
                                           : PhotoEquirectScale(sphere, area, offered));
    std::string warning = DamageWarning(file.string(), photo.damage, strict);
    const SphereMetadata metadata{EquirectPanoMetadata(area, &sphere), bytes};
    if (compressed && photo.damage.empty()) {
        photo.bitmap.reset();
        ThrowIfNotWritten(out, WriteEncodedImage(bytes, out, &metadata));
        return warning;
    }
    if (compressed) {
        // Damaged: its compressed data is not kept, its pixels are encoded again.
        photo.bitmap.reset();
        photo = decode(PhotoEquirectScale(sphere, area, offered));
    }
    const bool whole = photo.bitmap->width == area.width && photo.bitmap->height == area.height;
    const Bitmap picture = kept && whole ? std::move(*photo.bitmap)
                                         : PhotoEquirect(PhotoSource(sphere, *photo.bitmap), area);
    photo.bitmap.reset();
    ThrowIfNotWritten(out, WriteImage(picture, out, quality, &metadata));
    return warning;
}

// Returns the panorama's warning when it is damaged (DamageWarning).
std::string WriteEquirect(const PanoramaSource& source, const fs::path& file, const fs::path& out,
                          int quality, std::optional<std::uint32_t> width, bool strict) {
    CheckSource(source, file);
    if (source.kind == PanoramaKind::Photo) {
        return WritePhotoEquirect(source, file, out, quality, width, strict);
    }
    const std::unique_ptr<PreparedFaces> faces = CheckedFaces(source, file.string());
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
                     {[&](const PanoramaSource& in, const fs::path& file) {
                          return DecodedCubePeak(in, file, true, width);
                      },
                      [&](const BatchFile& f, PanoramaSource in) {
                          return WriteEquirect(in, f.input, f.output, quality, width, Strict(a));
                      }});
    }
    NoBatchOptions(command, a);
    if (a.positional.size() != 1) {
        Usage(command, "needs one container or photograph");
    }
    const fs::path out = ImageOutput(command, Output(a));
    Warn(WriteEquirect(ReadPanoramaSource(a.positional[0]), a.positional[0], out, quality, width,
                       Strict(a)));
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
    Declare,
    ToEquirect,
    true};

} // namespace vrltool
