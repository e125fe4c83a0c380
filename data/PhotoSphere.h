// A 360-degree photograph as the viewer takes it: whether a picture is a sphere at all, where it
// lies on the sphere (a crop placed inside the full panorama, the horizon levelled), the view
// the window starts at, and how large its cube faces are made.
//
// Tolerances: two lengths "agree" when they differ by at most 1 % of the larger or 2 pixels,
// whichever is more (stitched and resized photographs are often a pixel or so off). A picture
// without panorama metadata is a full sphere when its width agrees with twice its height. A
// GPano crop fits the picture when the picture's width and height are the crop's scaled by the
// same factor (1 for the picture as written, another for a resized copy), as far as lengths
// agree; the crop must lie inside a 2:1 full panorama (it may run over the right edge and on
// from the left, as longitude does). All sizes are those of the picture shown upright, after
// its EXIF orientation.
#pragma once

#include "data/Equirect.h"
#include "data/FaceRules.h"
#include "data/PhotoMetadata.h"
#include "data/picture/Picture.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The Russian line a photo's box adds under "Некорректные данные" when its picture data is
// damaged.
extern const std::string kDamagedPhoto;

// True when two lengths agree within the tolerance above.
bool LengthsAgree(double a, double b);

// The pose the window starts at, in the camera's terms: heading and tilt in degrees, and the
// horizontal field of view the photo asks for (degrees; the window picks the nearest zoom step,
// a headless render takes it exactly).
struct PhotoView {
    float heading = 0;
    float tilt = 0;
    std::optional<double> horizontalFov;
};

// The camera's heading and tilt as GPano's initial view, the way back from how a photo's start
// view is read: the compass heading in [0, 360) of a photo whose centre faces `poseHeading`
// (compass headings run clockwise, the camera's anticlockwise from the centre column), and the
// pitch (up, where the tilt is positive down).
struct CompassView {
    double heading = 0;
    double pitch = 0;
};
CompassView ToCompassView(double heading, double tilt, double poseHeading);

struct PhotoSphere {
    // The picture shown upright, full size, and how its stored pixels are turned to be so.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int orientation = 1;
    SpherePlacement placement; // in the pixels of the upright picture, full size
    PhotoView view;
    bool panoMetadata = false;         // the picture carries GPano fields
    bool projectionNamed = false;      // among them ProjectionType (equirectangular, then)
    std::optional<double> poseHeading; // GPano's PoseHeadingDegrees, when given
    bool cropped = false;              // the picture covers less than the full sphere
    // The metadata's fields read as absent for their value (PhotoMetadata::ignored).
    std::vector<std::string> ignoredMetadata;
    // The GPano fields as read, which a writer of the photo's metadata keeps where it changes
    // nothing.
    PanoMetadata pano;
};

struct SphereDecision {
    std::optional<PhotoSphere> sphere;
    std::string refusal; // one line of English saying why the picture is not a sphere
    std::string reason;  // the same for the user, one sentence of Russian
};

// Decides from a picture's stored size and its metadata. Sphere: GPano equirectangular with a
// complete crop that fits the picture, or no crop and a 2:1 picture (with or without panorama
// metadata). Everything else is refused: broken metadata, another projection, an incomplete
// crop or one that contradicts the pixels, a picture that is not 2:1 and has no crop.
SphereDecision DecideSphere(std::uint32_t storedWidth, std::uint32_t storedHeight,
                            const PhotoMetadata& metadata);

// Decides on a picture from `probe`, ProbePicture's of these bytes, and its metadata
// (DecideSphere), once the header keeps to the limits of a photo and of its decoder; a picture
// whose header cannot be read is refused with the decoder's reason. The picture may be a JPEG's
// head alone (WalkJpegHead) of a file of `fileBytes` in all.
SphereDecision ProbePhoto(std::span<const std::uint8_t> picture, const ProbeResult& probe,
                          std::uint64_t fileBytes);

// Photos up to this edge are decoded (a 65536 x 32768 sphere; larger ones are refused).
inline constexpr std::uint32_t kLargestPhotoEdge = 65536;

// A photo in any format but JPEG has at most these pixels (a 16384 x 8192 sphere, 512 MiB at 4
// bytes a pixel), larger ones are refused from their header: most such formats are decoded whole
// and copied twice on their way to the faces, and even those reduced while decoding (PNG, WebP)
// are read through every pixel, which for more would take longer than a 16k JPEG takes to show.
inline constexpr std::uint64_t kLargestNonJpegPhotoPixels = std::uint64_t{16384} * 8192;

// The face edge of a photo's preview: about one texel a pixel in the window as it opens.
inline constexpr std::uint32_t kPreviewFaceEdge = 640;

// The face edge for a photo: DefaultFaceEdge of the full panorama's width in the picture's
// pixels, lowered only as far as the largest cube face the device takes (maxCubeEdge) and the
// budget for the texture (six faces of 4 bytes a texel with their full mip chains) require.
std::uint32_t PhotoFaceEdge(const PhotoSphere& sphere, std::uint32_t maxCubeEdge,
                            std::uint64_t budget = kTextureBudget);

// No photo is decoded to more pixels than this (a 16384 x 8192 sphere), whatever detail its
// faces could take: a larger photo is decoded at the largest of its reductions within it.
inline constexpr std::uint64_t kLargestDecodedPhotoPixels = std::uint64_t{16384} * 8192;

// The pixels of a photo decoded reduced by `scale`, each side rounded up as the decoders round it.
std::uint64_t DecodedPhotoPixels(const PhotoSphere& sphere, DecodeScale scale);

// The smallest of `offered` that decodes the full panorama at least `fullWidth` pixels wide; 1/1
// when no reduction does. Within kLargestDecodedPhotoPixels: when that takes less detail, the
// largest reduction within it.
DecodeScale PhotoWidthScale(const PhotoSphere& sphere, double fullWidth,
                            std::span<const DecodeScale> offered);

// PhotoWidthScale for faces of `edge`, the detail they hold at their centres as DefaultFaceEdge
// counts it: the full panorama pi * edge pixels wide.
DecodeScale PhotoDecodeScale(const PhotoSphere& sphere, std::uint32_t edge,
                             std::span<const DecodeScale> offered);

// The photo's pixels as stored (`header` its picture's), reduced by `scale` (one of the header's
// scales) while they are decoded. A photo with an edge above kLargestPhotoEdge is refused before
// a pixel is decoded.
DecodeResult DecodePhoto(std::span<const std::uint8_t> picture, const PictureHeader& header,
                         DecodeScale scale);

// The same, reduced by PhotoDecodeScale of the header's scales, ready for faces of `edge`.
DecodeResult DecodePhoto(std::span<const std::uint8_t> picture, const PictureHeader& header,
                         const PhotoSphere& sphere, std::uint32_t edge);

// Where the decoded pixels lie on the sphere: the sphere's placement in the decoded picture's
// pixels (reduced or not), its orientation and levelling.
EquirectSource PhotoSource(const PhotoSphere& sphere, const Bitmap& decoded);
