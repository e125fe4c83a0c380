// What a photograph's metadata says about where it lies on the sphere: the Google panorama
// (GPano) fields of its XMP packet and the EXIF orientation, read through exiv2, and the same
// fields written into a picture. The reader neither throws nor prints; a packet or field that
// cannot be read is reported as a value.
#pragma once

#include "data/picture/Picture.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The GPano fields as read, in their own units: pixels of the picture as it is shown (after the
// EXIF orientation), compass degrees (headings clockwise seen from above, pitch positive
// upwards). A field is empty when the packet does not hold it, or holds a value its field cannot
// take (see kGPanoNumberFields).
struct PanoMetadata {
    std::optional<std::string> projectionType;
    std::optional<bool> usePanoramaViewer;
    std::optional<double> fullPanoWidthPixels;
    std::optional<double> fullPanoHeightPixels;
    std::optional<double> croppedAreaImageWidthPixels;
    std::optional<double> croppedAreaImageHeightPixels;
    std::optional<double> croppedAreaLeftPixels;
    std::optional<double> croppedAreaTopPixels;
    std::optional<double> initialViewHeadingDegrees;
    std::optional<double> initialViewPitchDegrees;
    // The window's view has no roll: read only so that a value out of its range is told and
    // never written back.
    std::optional<double> initialViewRollDegrees;
    std::optional<double> initialHorizontalFOVDegrees;
    std::optional<double> poseHeadingDegrees;
    std::optional<double> posePitchDegrees;
    std::optional<double> poseRollDegrees;

    // True when the packet holds any GPano field at all.
    bool present = false;
};

// Far beyond any photograph; whole numbers up to this stay exact in a double, sums included.
inline constexpr double kLargestCropValue = 1 << 30;

// The values a GPano number may take: from low to high, both ends excluded when open; whole
// numbers only when whole.
struct GPanoRange {
    double low, high;
    bool open = false;
    bool whole = false;
};

// A crop's sizes and offsets in pixels; headings, pitches, rolls and the field of view in
// degrees.
inline constexpr GPanoRange kGPanoSize{1, kLargestCropValue, false, true};
inline constexpr GPanoRange kGPanoOffset{0, kLargestCropValue, false, true};
inline constexpr GPanoRange kGPanoHeading{0, 360};
inline constexpr GPanoRange kGPanoPitch{-90, 90};
inline constexpr GPanoRange kGPanoRoll{-180, 180};
inline constexpr GPanoRange kGPanoFieldOfView{0, 180, true};

// The GPano fields that hold a number, as XMP names them, and the values each may take, in one
// table for whoever reads or writes them. The crop's fields come first: a crop value out of its
// range refuses the picture (it cannot be placed); any other field out of its range, or not a
// finite number, is read as absent. Nothing outside these ranges is written.
struct GPanoNumberField {
    enum class Kind {
        Crop,    // pixels of the crop
        Heading, // compass degrees; 360, a full turn, is read as 0
        Angle,   // other degrees
    };
    const char* name;
    std::optional<double> PanoMetadata::*value;
    Kind kind;
    GPanoRange range;
};

inline constexpr GPanoNumberField kGPanoNumberFields[] = {
    {"FullPanoWidthPixels", &PanoMetadata::fullPanoWidthPixels, GPanoNumberField::Kind::Crop,
     kGPanoSize},
    {"FullPanoHeightPixels", &PanoMetadata::fullPanoHeightPixels, GPanoNumberField::Kind::Crop,
     kGPanoSize},
    {"CroppedAreaImageWidthPixels", &PanoMetadata::croppedAreaImageWidthPixels,
     GPanoNumberField::Kind::Crop, kGPanoSize},
    {"CroppedAreaImageHeightPixels", &PanoMetadata::croppedAreaImageHeightPixels,
     GPanoNumberField::Kind::Crop, kGPanoSize},
    {"CroppedAreaLeftPixels", &PanoMetadata::croppedAreaLeftPixels, GPanoNumberField::Kind::Crop,
     kGPanoOffset},
    {"CroppedAreaTopPixels", &PanoMetadata::croppedAreaTopPixels, GPanoNumberField::Kind::Crop,
     kGPanoOffset},
    {"InitialViewHeadingDegrees", &PanoMetadata::initialViewHeadingDegrees,
     GPanoNumberField::Kind::Heading, kGPanoHeading},
    {"InitialViewPitchDegrees", &PanoMetadata::initialViewPitchDegrees,
     GPanoNumberField::Kind::Angle, kGPanoPitch},
    {"InitialViewRollDegrees", &PanoMetadata::initialViewRollDegrees, GPanoNumberField::Kind::Angle,
     kGPanoRoll},
    {"InitialHorizontalFOVDegrees", &PanoMetadata::initialHorizontalFOVDegrees,
     GPanoNumberField::Kind::Angle, kGPanoFieldOfView},
    {"PoseHeadingDegrees", &PanoMetadata::poseHeadingDegrees, GPanoNumberField::Kind::Heading,
     kGPanoHeading},
    {"PosePitchDegrees", &PanoMetadata::posePitchDegrees, GPanoNumberField::Kind::Angle,
     kGPanoPitch},
    {"PoseRollDegrees", &PanoMetadata::poseRollDegrees, GPanoNumberField::Kind::Angle, kGPanoRoll},
};

// The value `f` takes for `v` (a heading of 360 becomes 0), or nothing when `v` is outside its
// field's range.
std::optional<double> GPanoValue(const GPanoNumberField& f, double v);

struct PhotoMetadata {
    PanoMetadata pano;
    // EXIF orientation 1..8: how the stored pixels are turned and mirrored to be shown upright;
    // 1 (as stored) when the picture carries none or a value outside 1..8.
    int orientation = 1;
    // Empty when the metadata was read (or there is none); otherwise one line of English saying
    // what is wrong (a broken XMP packet, a GPano crop field that is not a number).
    std::string error;
    // The GPano fields read as absent for their value, one line of English each naming the field
    // and the value as written and why (out of the field's range, not a number).
    std::vector<std::string> ignored;
};

// Reads the metadata of a picture held in memory (JPEG, PNG, TIFF, WebP, whatever exiv2 knows).
// Only the metadata segments are parsed; the pixels are not touched. Safe to call from several
// threads at once.
PhotoMetadata ReadPhotoMetadata(std::span<const std::uint8_t> picture);

// The GPano fields a picture of a sphere is written with, and the picture whose other metadata
// (EXIF, IPTC, XMP: the date, the camera, the place) goes with them; no source for a picture
// made from a container.
struct SphereMetadata {
    PanoMetadata pano;
    std::span<const std::uint8_t> source;
};

// The picture with the metadata written into it by exiv2: with a source, the source's metadata
// in place of its own, less what no longer holds for the pixels written (the orientation is 1,
// since they are upright; the EXIF thumbnail, the pixel sizes, the layout tags of the source's
// own format and every GPano field are dropped); then each GPano field given (in the XMP
// namespace http://ns.google.com/photos/1.0/panorama/), over the one there. Without a source
// every other tag stays as it is, but for a GPano number field the reader would ignore. Every
// number is written to a millionth, in plain decimals ("90", "12.5", "0.0001"): a heading that
// rounds to 360 is written as 0, and a number outside its field's range once rounded is not
// written, its field left out. Only metadata segments are rewritten: the compressed pixel data
// is copied as it is, and a JPEG's is never even read, since exiv2 is given its head alone
// (WalkJpegHead); a JPEG given as its head alone comes back as the new head, for a caller that
// copies the rest of the file itself. A JPEG's XMP packet that exiv2's padding takes over the
// one segment it may fill is written with the least padding. Throws std::runtime_error when
// exiv2 cannot write the picture, or when the XMP packet does not fit its JPEG segment even so
// (the line gives its size and the limit). `format` is the picture's, as its signature told.
std::vector<std::uint8_t> WithSphereMetadata(std::span<const std::uint8_t> picture,
                                             PictureFormat format, const SphereMetadata& metadata);
