// One view of a cube panorama worked out on the CPU, as the viewer's renderer draws it: the
// camera's ray through each pixel centre, the face it meets, trilinear filtering over the face's
// mip levels, seamless across face edges. No graphics device or display is needed, and nothing
// waits for a driver to start: the tools render this way.
#pragma once

#include "camera/MathUnit.h"
#include "camera/Projection.h"
#include "data/Bitmap.h"
#include "data/EquirectExport.h"
#include "data/PreparedFaces.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace software {

// The six faces of a cube, numbered as the viewer's texture numbers them (+X, -X, +Y, -Y, +Z,
// -Z), each with every mip level down to 1 x 1 (a level's edge is half the one above, rounded
// down), 32-bit texels (blue, green, red, 255) in packed rows.
class CubeMipmaps {
  public:
    // Memory for every level, not cleared. Throws std::bad_alloc.
    explicit CubeMipmaps(std::uint32_t edge);

    std::uint32_t LevelCount() const { return static_cast<std::uint32_t>(levels.size()); }
    std::uint32_t LevelEdge(std::uint32_t level) const { return levels[level].edge; }
    std::uint8_t* Level(int face, std::uint32_t level);
    const std::uint8_t* Level(int face, std::uint32_t level) const;
    // Levels 1 and below of `face`, each from the one above it as the viewer's texture makes them.
    void MakeLowerLevels(int face);

  private:
    struct LevelPlace {
        std::uint32_t edge;
        std::size_t offset; // within a face
    };
    std::vector<LevelPlace> levels;
    std::size_t faceBytes = 0;
    std::unique_ptr<std::uint8_t[]> memory;
};

// The source's faces on the cube with their mip levels, decoded on every core. Returns the cube,
// or the report of the first face in decode order that cannot be decoded ("picture 2: ...").
// Faces not `wanted` are left out of the cube, their memory never touched; a container's are
// still decoded for their reports (at the decoder's smallest reduction), so that what cannot be
// decoded or is damaged is told as when every face is wanted.
std::variant<std::unique_ptr<CubeMipmaps>, std::string>
DecodeCube(PreparedFaces& faces,
           const std::array<bool, kCubeFaceCount>& wanted = {true, true, true, true, true, true});

// The faces a frame's pixels read on a size[0] x size[1] picture of a cube of the given edge:
// every face a ray meets and every neighbour whose texels seamless filtering takes at the levels
// of detail the view can reach. RenderCubeView of the frame reads no texel of another face, so
// those need not be decoded. Every face for a lens.
std::array<bool, kCubeFaceCount> FacesSeen(const view::Frame& frame, TVector2u size,
                                           std::uint32_t edge);

// The frame on a size[0] x size[1] picture, 32 bits per pixel, rows top first, as the viewer's
// programs draw it; rows are shared out among the cores. Through a camera's clip-to-world matrix
// each pixel's ray is affine in its place. Through a lens each pixel's ray comes by the lens's
// rule, turned to the world by the camera's turn (its rotation part), the levels of detail from
// the rays of each 2 x 2 block of pixels; where the lens shows nothing the pixel is black. Eight
// pixels are worked out at once in AVX2 registers where the processor has them, to the same
// bytes; scalarOnly keeps to one pixel at a time (the tests hold the two side by side).
Bitmap RenderCubeView(const CubeMipmaps& cube, const view::Frame& frame, TVector2u size,
                      bool scalarOnly = false);

// The cube unrolled into `area` of an equirectangular panorama (longitude across, heading 0 at
// the full panorama's centre column, the sky at the top, as the viewer shows a photo), 32 bits
// per pixel. Each pixel filters the cube over its own footprint (a pixel's step in longitude and
// latitude): the Catmull-Rom filter widened to it where it spans fewer than two texels, a box of
// bilinear samples on a mip level where it spans more, so a narrower picture than the faces'
// detail is not aliased and a wider one keeps what the texels hold.
// Eight pixels at once where the processor allows, as RenderCubeView does.
Bitmap RenderCubeEquirect(const CubeMipmaps& cube, const EquirectArea& area,
                          bool scalarOnly = false);

} // namespace software
