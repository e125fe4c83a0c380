// The mip chain of a cube face: how many levels a face of a given edge has, how large each one
// is, and how each level is made from the one above it. The viewer's cube texture (the device
// layer, render/gfx/) and the CPU view build the same chain from these, so the two choose and
// blend the same texels, and data/ counts the texture's memory by it (FaceRules.h). It lies here,
// below all three, so that the device layer takes nothing of data/ for it.
#pragma once

#include <cstdint>

// Side of mip level `level` of a face whose level 0 has side `edge`: half the side above,
// rounded down, never below 1.
std::uint32_t LevelEdge(std::uint32_t edge, std::uint32_t level);

// Levels from `edge` down to 1 x 1.
std::uint32_t FullChainLength(std::uint32_t edge);

// One mip level of side `half` from the level of side `side` above it (4 bytes a texel, rows
// packed), as OpenGL's linear filter makes it: each texel from the point of the upper level under
// its centre. For an even side that is the 2 x 2 block's mean, rounded to nearest; odd sides
// (only the last few tiny levels) interpolate bilinearly. `dst` may be `src`: the level is then
// made in place, over the start of the level it comes from.
void Downsample(const std::uint8_t* src, std::uint32_t side, std::uint8_t* dst, std::uint32_t half);
