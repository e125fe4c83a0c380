// Inside render/software: the CPU view's eight-lane road, eight pixels at a time in AVX2 registers
// (SoftwareViewAvx2.cpp, the one file of the view built for AVX2). SoftwareView.cpp takes it only
// where the processor has AVX2, so the program still runs on one without; its pixels are those of
// the one-pixel road to the byte, whose arithmetic it repeats lane by lane in the same order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace software::eight {

// What the lanes read of a cube: its texels as one array of 32-bit words (every face's levels
// within 2^31 of them), where each face and level starts in it, and each level's edge.
struct Cube {
    const std::uint8_t* texels;
    std::int32_t faceTexels;    // texels of one face, all its levels
    std::int32_t levelAt[32];   // where a level starts within a face, in texels
    std::int32_t levelEdge[32]; // its edge
    float levelSize[32];        // the same as a float
    std::uint32_t lastLevel;
    float halfEdge; // half of level 0's edge
    // Where s and t grow on each face (padded to eight faces): s.x, s.y, s.z, t.x, t.y, t.z.
    float grows[6][8];
};

// Eight pixels' values of one kind (a direction, its change along a row or down a column):
// eight floats from each of x, y and z on.
struct Lanes {
    const float *x, *y, *z;
};

// The colours of eight pixels into out (32 bits each), each from its direction d and the square
// of the largest change of s or t on its face from one pixel to the next, in level 0 texels and
// before the division by the major component: for the face its direction meets (steps2: per face,
// padded to eight) or from its own changes dx and dy. Returns the lanes left for the one-pixel
// road, one bit each: those whose filter reaches past a face's edge (the seamless neighbours),
// or whose direction is zero.
std::uint32_t SampleEight(const Cube& cube, Lanes d, const float* steps2, std::uint8_t* out);
std::uint32_t SampleEightOwn(const Cube& cube, Lanes d, Lanes dx, Lanes dy, std::uint8_t* out);
// SampleEight of pixels x0 to x0 + 7 of a row whose pixel x has the direction row + x dx.
std::uint32_t SampleAlongRow(const Cube& cube, const float* row, const float* dx, std::uint32_t x0,
                             const float* steps2, std::uint8_t* out);

// Sampler::SampleFootprint of eight pixels whose footprints take the widened Catmull-Rom kernel
// (under two texels along s and t, over one along either) with every texel on their faces; the
// lanes it leaves (the others) are returned for the one-pixel road.
std::uint32_t FootprintEight(const Cube& cube, Lanes d, Lanes dx, Lanes dy, std::uint8_t* out);

// Sampler::Turn of the first rays of `n`, four at a time: returns how many it turned (a multiple
// of four), the rest left to the caller.
std::uint32_t Turn(const double* turn, const double* rays, std::uint32_t n, float* x, float* y,
                   float* z);

} // namespace software::eight
