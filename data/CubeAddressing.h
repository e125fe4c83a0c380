// Cube-map addressing: which face and which point of it a direction reaches, and back.
//
// Faces are numbered +X, -X, +Y, -Y, +Z, -Z (0..5). Within a face, s runs from 0 at the left
// edge to 1 at the right edge and t from 0 at the top row (row 0) to 1 at the bottom row. The
// per-face table is the one Direct3D and OpenGL share:
//
//   face  major  sc    tc
//   +X    +x     -z    -y
//   -X    -x     +z    -y
//   +Y    +y     +x    +z
//   -Y    -y     +x    -z
//   +Z    +z     +x    -y
//   -Z    -z     -x    -y
//
// s = (sc / |major| + 1) / 2, t = (tc / |major| + 1) / 2.
//
// The renderer samples the cube at (x, -y, z) of a world direction (x, y, z); WorldToCube and
// CubeToWorld apply that flip, so tools that make faces from a scene can think in world space.
#pragma once

#include "camera/MathUnit.h"

#include <cmath>

struct CubePoint {
    int face; // 0..5
    float s;  // 0 left .. 1 right
    float t;  // 0 top .. 1 bottom
};

// The face and face coordinates a cube-texture coordinate reaches (largest magnitude wins; on a
// tie the earlier axis, x before y before z). Inline: the CPU view asks it for every pixel.
inline CubePoint CubeLookup(const TVector3& c) {
    const float ax = std::fabs(c[0]), ay = std::fabs(c[1]), az = std::fabs(c[2]);
    int face;
    float sc, tc, ma;
    if (ax >= ay && ax >= az) {
        face = c[0] >= 0 ? 0 : 1;
        ma = ax;
        sc = c[0] >= 0 ? -c[2] : c[2];
        tc = -c[1];
    } else if (ay >= az) {
        face = c[1] >= 0 ? 2 : 3;
        ma = ay;
        sc = c[0];
        tc = c[1] >= 0 ? c[2] : -c[2];
    } else {
        face = c[2] >= 0 ? 4 : 5;
        ma = az;
        sc = c[2] >= 0 ? c[0] : -c[0];
        tc = -c[1];
    }
    if (ma == 0.0f) {
        return {4, 0.5f, 0.5f}; // the zero vector has no direction; any face point will do
    }
    return {face, (sc / ma + 1.0f) * 0.5f, (tc / ma + 1.0f) * 0.5f};
}

// The cube-texture coordinate of a face point (not normalised; its major component is +-1).
TVector3 CubeDirection(int face, float s, float t);

// The flip between a world direction and the coordinate the renderer samples the cube with.
inline TVector3 WorldToCube(const TVector3& d) {
    return {d[0], -d[1], d[2]};
}
inline TVector3 CubeToWorld(const TVector3& c) {
    return {c[0], -c[1], c[2]};
}
