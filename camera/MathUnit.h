// The small value types shared by the camera, the renderer and the window.
#pragma once

#include <array>
#include <cstdint>

// Two unsigned 32-bit integers: [0] width (or x), [1] height (or y).
using TVector2u = std::array<std::uint32_t, 2>;

// Three single-precision floats: x, y, z.
using TVector3 = std::array<float, 3>;

// 4 x 4 single-precision matrix; m[i][j] is row i, column j, stored row after row. Camera
// matrices act on column vectors (v' = A v, translation in column 3).
struct TMatr4 {
    float m[4][4] = {};

    float* operator[](int row) { return m[row]; }
    const float* operator[](int row) const { return m[row]; }

    static TMatr4 Identity() {
        TMatr4 r;
        for (int i = 0; i < 4; ++i) {
            r.m[i][i] = 1.0f;
        }
        return r;
    }
};

// result[i][j] = sum over k = 0..3, in that order, of a[i][k] * b[k][j], in single precision.
inline TMatr4 Multiply(const TMatr4& a, const TMatr4& b) {
    TMatr4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[i][k] * b.m[k][j];
            }
            r.m[i][j] = sum;
        }
    }
    return r;
}

inline TMatr4 Transpose(const TMatr4& a) {
    TMatr4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[j][i] = a.m[i][j];
        }
    }
    return r;
}
