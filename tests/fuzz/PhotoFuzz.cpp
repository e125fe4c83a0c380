// Any bytes as a photo the viewer is asked to open: its signature, its metadata through exiv2,
// the sphere decision with its crop, the decoder (reduced where the faces need less) and the
// resampling into faces, with a face edge small enough that the reduced decoders take even large
// declared pictures down to a few pixels.
#include "data/Equirect.h"
#include "data/PanoramaSource.h"
#include "data/PhotoSphere.h"

#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/PhotoCost.h"

#include <cmath>
#include <span>
#include <string>

namespace {

constexpr std::uint32_t kMaxCubeEdge = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const PanoramaSource photo = PanoramaSourceOf(bytes);
    if (photo.kind != PanoramaKind::Photo) {
        return 0; // not a photo: the container road takes it
    }
    if (!photo.sphere) {
        // A refusal is one line that says something.
        FUZZ_CHECK(photo.error && !photo.error->message.empty());
        FUZZ_CHECK(photo.error->message.find('\n') == std::string::npos);
        return 0;
    }
    const PictureHeader& header = photo.picture.header;
    const PhotoSphere& s = *photo.sphere;
    const SpherePlacement& at = s.placement;
    FUZZ_CHECK(s.width > 0 && s.height > 0);
    FUZZ_CHECK(s.orientation >= 1 && s.orientation <= 8);
    FUZZ_CHECK(std::isfinite(at.fullWidth) && at.fullWidth > 0);
    FUZZ_CHECK(std::isfinite(at.fullHeight) && at.fullHeight > 0);
    FUZZ_CHECK(at.left >= 0 && at.left < at.fullWidth);
    FUZZ_CHECK(at.top >= 0 && at.top < at.fullHeight);
    FUZZ_CHECK(std::isfinite(s.view.heading) && s.view.heading > -180 && s.view.heading <= 180);
    FUZZ_CHECK(s.view.tilt >= -90 && s.view.tilt <= 90);
    const std::uint32_t edge = PhotoFaceEdge(s, kMaxCubeEdge);
    FUZZ_CHECK(edge >= 16 && edge <= kMaxCubeEdge && edge % 16 == 0);
    if (!CheapToDecode(bytes, header, s, edge)) {
        return 0; // decided on, not decoded
    }
    const DecodeResult decoded = DecodePhoto(bytes, header, s, edge);
    if (!decoded.ok()) {
        FUZZ_CHECK(!decoded.error.empty());
        return 0;
    }
    const std::array<Bitmap, 6> faces = EquirectToCube(PhotoSource(s, *decoded.bitmap), edge);
    for (const Bitmap& face : faces) {
        FUZZ_CHECK(face.width == edge && face.height == edge);
        FUZZ_CHECK(face.pixels.size() == std::size_t{edge} * edge * 3);
    }
    return 0;
}
