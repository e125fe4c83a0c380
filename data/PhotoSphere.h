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

#include "data/PhotoMetadata.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// "jpeg", "png", "tiff" or "webp" when the bytes begin with that format's signature (the
// picture formats 360-degree photographs come in); nullptr for anything else, containers
// included.
const char* PhotoFormat(std::span<const std::uint8_t> head);

// True when two lengths agree within the tolerance above.
bool LengthsAgree(double a, double b);

// The pose the window starts at, in the camera's terms: heading and tilt in degrees, and the
// horizontal field of view the photo asks for (degrees; the window picks the nearest zoom step).
struct PhotoView {
    float heading = 0;
    float tilt = 0;
    std::optional<double> horizontalFov;
};

struct PhotoSphere {
    // The picture shown upright, full size, and how its stored pixels are turned to be so.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int orientation = 1;
    // The full sphere's equirectangular size and the picture's top-left corner inside it, in
    // the picture's pixels. A full sphere without a crop is the picture itself at (0, 0).
    double fullWidth = 0;
    double fullHeight = 0;
    double left = 0;
    double top = 0;
    // What levels the horizon: the pitch (degrees above the horizon) of the picture's centre
    // and the roll (degrees the horizon turns anticlockwise in the picture) it was taken with.
    double pitch = 0;
    double roll = 0;
    PhotoView view;
    bool panoMetadata = false; // the picture carries GPano fields
    bool cropped = false;      // the picture covers less than the full sphere
};

struct SphereDecision {
    std::optional<PhotoSphere> sphere;
    std::string refusal; // one line of English saying why the picture is not a sphere
};

// Decides from a picture's stored size and its metadata. Sphere: GPano equirectangular with a
// complete crop that fits the picture, or no crop and a 2:1 picture (with or without panorama
// metadata). Everything else is refused: broken metadata, another projection, an incomplete
// crop or one that contradicts the pixels, a picture that is not 2:1 and has no crop.
SphereDecision DecideSphere(std::uint32_t storedWidth, std::uint32_t storedHeight,
                            const PhotoMetadata& metadata);
