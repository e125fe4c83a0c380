// The rules every face of a cube keeps, in one place: a square picture, all six of one edge, none
// empty and none above the limit in force, which the caller passes: kLargestFaceEdge, or for the
// viewer what the graphics layer takes for a cube face (TResources::SetFaceLimit). Each rule has
// the one wording every report (viewer and tools) gives of a size that breaks it, empty when the
// size keeps to it. Beside them the budget of the texture the six faces make with their mip
// levels, which decides the edge a container is shown at and a photo's faces are made at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// No face edge above this is ever accepted.
inline constexpr std::uint32_t kLargestFaceEdge = 16384;

// What the mip-mapped six-face texture of a panorama may take by default: 1 GiB. A container
// whose faces would take more is shown at a half or a quarter of their edge (PreparedFaces), a
// photo gets smaller faces (PhotoFaceEdge).
inline constexpr std::uint64_t kTextureBudget = std::uint64_t{1} << 30;

// The bytes of six faces of `edge` at 4 bytes a texel, with their full mip chains.
std::uint64_t CubeTextureBytes(std::uint32_t edge);

// Whether a picture of w x h may be a face at all under the limit maxEdge.
std::string FaceEdgeError(std::uint64_t w, std::uint64_t h, std::uint32_t maxEdge);

// Whether picture `position` of w x h may stand beside the first picture, `first`, of edge x edge
// (edge 0: not known yet).
std::string FaceShapeError(std::size_t position, std::uint32_t w, std::uint32_t h,
                           std::uint32_t edge, std::string_view first = "picture 0");

// A fault of picture `position`, as every report names it: "picture 3: <what>".
std::string PictureError(std::size_t position, const std::string& what);
