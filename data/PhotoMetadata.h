// What a photograph's metadata says about where it lies on the sphere: the Google panorama
// (GPano) fields of its XMP packet and the EXIF orientation, read through exiv2, and the same
// fields written into a picture. The reader neither throws nor prints; a packet or field that
// cannot be read is reported as a value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The GPano fields as written, in their own units: pixels of the picture as it is shown (after
// the EXIF orientation), compass degrees (headings clockwise seen from above, pitch positive
// upwards). A field is empty when the packet does not hold it.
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
    std::optional<double> initialHorizontalFOVDegrees;
    std::optional<double> poseHeadingDegrees;
    std::optional<double> posePitchDegrees;
    std::optional<double> poseRollDegrees;

    // True when the packet holds any GPano field at all.
    bool present = false;
};

// The GPano fields that hold a number, as XMP names them, in one table for whoever reads them: a
// size of the crop (pixels, positive), an offset of the crop (pixels, 0 or more) or an angle of
// the view or the pose (degrees). The crop's fields come first.
struct GPanoNumberField {
    enum class Kind { CropSize, CropOffset, Angle };
    const char* name;
    std::optional<double> PanoMetadata::*value;
    Kind kind;
};

inline constexpr GPanoNumberField kGPanoNumberFields[] = {
    {"FullPanoWidthPixels", &PanoMetadata::fullPanoWidthPixels, GPanoNumberField::Kind::CropSize},
    {"FullPanoHeightPixels", &PanoMetadata::fullPanoHeightPixels, GPanoNumberField::Kind::CropSize},
    {"CroppedAreaImageWidthPixels", &PanoMetadata::croppedAreaImageWidthPixels,
     GPanoNumberField::Kind::CropSize},
    {"CroppedAreaImageHeightPixels", &PanoMetadata::croppedAreaImageHeightPixels,
     GPanoNumberField::Kind::CropSize},
    {"CroppedAreaLeftPixels", &PanoMetadata::croppedAreaLeftPixels,
     GPanoNumberField::Kind::CropOffset},
    {"CroppedAreaTopPixels", &PanoMetadata::croppedAreaTopPixels,
     GPanoNumberField::Kind::CropOffset},
    {"InitialViewHeadingDegrees", &PanoMetadata::initialViewHeadingDegrees,
     GPanoNumberField::Kind::Angle},
    {"InitialViewPitchDegrees", &PanoMetadata::initialViewPitchDegrees,
     GPanoNumberField::Kind::Angle},
    {"InitialHorizontalFOVDegrees", &PanoMetadata::initialHorizontalFOVDegrees,
     GPanoNumberField::Kind::Angle},
    {"PoseHeadingDegrees", &PanoMetadata::poseHeadingDegrees, GPanoNumberField::Kind::Angle},
    {"PosePitchDegrees", &PanoMetadata::posePitchDegrees, GPanoNumberField::Kind::Angle},
    {"PoseRollDegrees", &PanoMetadata::poseRollDegrees, GPanoNumberField::Kind::Angle},
};

struct PhotoMetadata {
    PanoMetadata pano;
    // EXIF orientation 1..8: how the stored pixels are turned and mirrored to be shown upright;
    // 1 (as stored) when the picture carries none or a value outside 1..8.
    int orientation = 1;
    // Empty when the metadata was read (or there is none); otherwise one line of English saying
    // what is wrong (a broken XMP packet, a GPano field that is not a number).
    std::string error;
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
// every other tag stays as it is. Only metadata segments are rewritten: the compressed pixel
// data is copied as it is, and a JPEG's is never even read, since exiv2 is given its head alone
// (WalkJpegHead); a JPEG given as its head alone comes back as the new head, for a caller that
// copies the rest of the file itself. A JPEG's XMP packet that exiv2's padding takes over the
// one segment it may fill is written with the least padding. Throws std::runtime_error when
// exiv2 cannot write the picture, or when the XMP packet does not fit its JPEG segment even so
// (the line gives its size and the limit).
std::vector<std::uint8_t> WithSphereMetadata(std::span<const std::uint8_t> picture,
                                             const SphereMetadata& metadata);
