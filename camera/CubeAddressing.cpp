/*
 * Converts between a cube-texture coordinate and a point on a numbered face. The lookup divides by
 * the largest component and the reverse sets that component to 1 or -1, so a round trip keeps the
 * direction but not the length: (2, 1, 0) gives face 0, s 0.5, t 0.25, and comes back as (1, 0.5,
 * 0).
 */
#include "camera/CubeAddressing.h"

#include <cmath>

CubePoint CubeLookup(const TVector3& c) {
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
        return {4, 0.5f, 0.5f};  // the zero vector has no direction; any face point will do
    }
    return {face, (sc / ma + 1.0f) * 0.5f, (tc / ma + 1.0f) * 0.5f};
}

TVector3 CubeDirection(int face, float s, float t) {
    const float sc = 2.0f * s - 1.0f, tc = 2.0f * t - 1.0f;
    switch (face) {
    case 0:
        return {1.0f, -tc, -sc};
    case 1:
        return {-1.0f, -tc, sc};
    case 2:
        return {sc, 1.0f, tc};
    case 3:
        return {sc, -1.0f, -tc};
    case 4:
        return {sc, -tc, 1.0f};
    // Also takes any number outside 0 to 4.
    default:
        return {-sc, -tc, -1.0f};
    }
}
