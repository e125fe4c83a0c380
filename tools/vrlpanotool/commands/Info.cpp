// info: what a container or photo holds, and whether the viewer accepts it.
#include "tools/vrlpanotool/commands/Command.h"

#include "data/PanoContainer.h"
#include "data/PanoramaSource.h"
#include "data/PhotoSphere.h"
#include "data/PreparedFaces.h"
#include "data/picture/PictureDecoder.h"

#include <cstdio>

namespace vrltool {

namespace {

namespace fs = std::filesystem;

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
void PrintPhoto(const PanoramaSource& photo) {
    if (const ProbeResult& probe = photo.picture; probe.ok()) {
        std::printf("photo: %s %u x %u\n", FormatName(probe.header.format), probe.header.width,
                    probe.header.height);
    }
    if (!photo.sphere) {
        return;
    }
    const PhotoSphere& s = *photo.sphere;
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

int Info(const Arguments& a) {
    if (a.positional.size() != 1) {
        Usage("info", "needs one container file");
    }
    const fs::path file = a.positional[0];
    // The listing shows whatever the header tells; the verdict is the reader's own.
    const PanoramaSource source = ReadPanoramaSource(file);
    if (source.ReadFailed()) {
        CheckSource(source, file); // says why it cannot be read
    }
    std::error_code ec;
    const auto fileSize = fs::file_size(file, ec);
    std::printf("file: %s (%llu bytes)\n", file.string().c_str(),
                ec ? 0ULL : static_cast<unsigned long long>(fileSize));
    const std::span<const std::uint8_t> b = source.bytes;
    if (source.kind == PanoramaKind::Photo) {
        PrintPhoto(source);
        std::fflush(stdout);
        const std::unique_ptr<PreparedFaces> faces = CheckedFaces(source, file.string());
        std::printf("accepted: six faces of %u x %u\n", faces->Edge(), faces->Edge());
        return 0;
    }
    if (source.kind == PanoramaKind::Foreign) {
        CheckSource(source, file); // no image count to list
    }
    const ContainerView& header = source.container;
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
            std::printf(", %s", FormatName(probe.header.format));
            if (probe.header.width != 0 || probe.header.height != 0) {
                std::printf(" %u x %u", probe.header.width, probe.header.height);
            }
            std::printf("%s\n", Components(probe.header.components).c_str());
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
    CheckSource(source, file);
    const std::unique_ptr<PreparedFaces> faces = CheckedFaces(source, file.string());
    std::printf("accepted: six faces of %u x %u", faces->StoredEdge(), faces->StoredEdge());
    if (faces->Edge() != faces->StoredEdge()) {
        std::printf(", shown at %u x %u (the texture's budget)", faces->Edge(), faces->Edge());
    }
    std::printf("\n");
    return 0;
}

// info takes no option.
void Declare(CLI::App&) {}

} // namespace

const Command kInfo = {
    "info",
    "info FILE.vrlpano|PHOTO",
    nullptr,
    "Lists the image count, each picture's size, format and dimensions, and whether the\n"
    "viewer accepts the container; for a 360-degree photo its size, projection, crop,\n"
    "levelling, initial view and the face edge the viewer makes. Reads headers and metadata\n"
    "only: no pixel is decoded, so damaged picture data is found by render, not here. Exit\n"
    "status 0 when the viewer accepts it, 65 when it does not (the reason on stderr), 66 when\n"
    "the file cannot be read.",
    Declare,
    Info};

} // namespace vrltool
