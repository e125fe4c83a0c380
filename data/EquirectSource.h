// What the equirectangular resampling reads: a photo's pixels, how they are stored, and where
// they lie on the sphere.
#pragma once

#include "data/Bitmap.h"

// Where an upright equirectangular picture lies on the sphere.
struct SpherePlacement {
    // The full sphere's equirectangular size and the picture's top-left corner on it, in the
    // picture's pixels. The picture wraps round from right to left when it is as wide as the
    // sphere; a whole sphere is the picture itself at (0, 0).
    double fullWidth = 0;
    double fullHeight = 0;
    double left = 0;
    double top = 0;
    // Degrees: the pitch of the picture's centre above the horizon and the anticlockwise turn
    // of the horizon in the picture when it was taken (camera pitched, then rolled about its
    // line of sight, as the panorama metadata states them).
    double pitch = 0;
    double roll = 0;
};

// A photo's pixels and where they lie on the sphere.
struct EquirectSource {
    const Bitmap* pixels = nullptr; // 24 bits per pixel, as stored
    // EXIF orientation 1..8: how the stored pixels are turned and mirrored to stand upright.
    int orientation = 1;
    SpherePlacement placement; // in the pixels given
};
