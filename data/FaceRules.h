// The rules every face of a cube keeps, in one place: a square picture, all six of one edge, none
// empty and none above the limit in force, which the caller passes: kLargestFaceEdge, or for the
// viewer what the graphics layer takes for a cube face (TResources::SetFaceLimit). Each rule has
// the one wording every report (viewer and tools) gives of a size that breaks it, empty when the
// size keeps to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// No face edge above this is ever accepted.
inline constexpr std::uint32_t kLargestFaceEdge = 16384;

// Whether a picture of w x h may be a face at all under the limit maxEdge.
std::string FaceEdgeError(std::uint64_t w, std::uint64_t h, std::uint32_t maxEdge);

// Whether picture `position` of w x h may stand beside the first picture, `first`, of edge x edge
// (edge 0: not known yet).
std::string FaceShapeError(std::size_t position, std::uint32_t w, std::uint32_t h,
                           std::uint32_t edge, std::string_view first = "picture 0");

// A fault of picture `position`, as every report names it: "picture 3: <what>".
std::string PictureError(std::size_t position, const std::string& what);
