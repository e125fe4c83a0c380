// A sphere written out as an equirectangular picture: which part of the full panorama the
// picture holds and at what size. A container, or a photo that covers the whole sphere, is written
// whole; a GPano crop stays the same crop of its full panorama, scaled with the picture.
#pragma once

#include "data/PhotoSphere.h"

#include <cstdint>
#include <optional>

// The written picture's place in its full panorama, in the written picture's pixels: the full
// panorama is fullWidth x fullHeight (2:1), the picture its width x height at (left, top).
struct EquirectArea {
    std::uint32_t fullWidth = 0;
    std::uint32_t fullHeight = 0;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool Whole() const { return width == fullWidth && height == fullHeight; }
};

// The narrowest and widest picture written. The widest holds more detail than the faces of a
// photo within the texture budget (5792 at most) give it, and its 4 bytes a pixel (512 MiB),
// the faces and the file encoded from it stay within the 2.5 GiB the program may take.
inline constexpr std::uint32_t kNarrowestEquirect = 16;
inline constexpr std::uint32_t kWidestEquirect = 16384;

// The most pixels a picture written may have, a whole sphere at the widest: a crop may run taller
// than half its width, and one asked wider than that allows is refused before it is drawn.
inline constexpr std::uint64_t kLargestEquirectPixels =
    std::uint64_t{kWidestEquirect} * (kWidestEquirect / 2);

// The width a container's sphere is written at by default: its detail at the faces' centres,
// pi x the face edge, to a multiple of 16, within the limits above.
std::uint32_t ContainerEquirectWidth(std::uint32_t faceEdge);

// Where the picture of a sphere `width` pixels wide lies. No sphere (a container): the whole
// sphere, width x width / 2. A photo: its crop of the full panorama scaled to `width` (the
// photo's own upright width when none is given); a photo levelled by its pose is written whole,
// since its crop, levelled, is no longer a rectangle of the sphere. The width is even for a
// whole sphere.
EquirectArea SphereEquirectArea(const PhotoSphere* sphere, std::uint32_t faceEdge,
                                std::optional<std::uint32_t> width);

// Whether the picture written for `area` (SphereEquirectArea of `sphere`) is the photo's own
// pixels: nothing turns them (EXIF orientation 1, no pitch or roll) and the area is the photo's
// size.
bool KeepsPhotoPixels(const PhotoSphere& sphere, const EquirectArea& area);

// The GPano fields of the picture written for `area` (SphereEquirectArea of `sphere`): an
// equirectangular projection for a panorama viewer, the crop as the area, the view the window
// opens at in compass terms, and the pose: the source's heading kept (the centre column still
// faces it), pitch and roll 0 since the pixels are written level; no pose for a container
// (sphere nullptr).
PanoMetadata EquirectPanoMetadata(const EquirectArea& area, const PhotoSphere* sphere);
