// The renderer's two programs: one screen-covering triangle, and per pixel a ray through the
// camera's inverse matrix that samples the panorama's cube texture.
//
// Both are bodies in the device layer's GLSL dialect (render/gfx/Gfx.h), so the same text runs
// as GLSL 1.20 on a compatibility context and as 3.30 on a core one. Entry points "VS" and "PS".
#pragma once

#include <string>

// Input: vertex position (u, v) as POSITION0. Constant "invMatr": the transpose of the camera's
// clip-to-world matrix (a row-vector product then un-projects as the camera's column-vector
// product does); it belongs to the linked pair, so it is set through the pixel program's table.
// Output: clip position (2u - 1, 1 - 2v, 0, 1) and, for pix = (2u - 1, 2v - 1), the ray from
// invMatr x (pix, -1, 1) to invMatr x (pix, 1, 1) as the cube coordinate (x, -y, z).
std::string VertexShaderSource();

// Sampler s0: the cube texture. Every pixel (i, j) of a W x H target, j counted from the top,
// gets the cube's colour in the interpolated direction, which is the ray through
//   pix = (2(i + 0.5)/W - 1, 2(j + 0.5)/H - 1)
// whenever the w of the two un-projected points does not vary with pix (true of the camera's
// perspective).
std::string PixelShaderSource();

// The programs of a view through a lens other than the rectilinear one (camera/Projection.h),
// whose rays are not affine in pix and are therefore worked out per pixel. The vertex program
// passes pix itself. Constants, set through the pixel program's table:
//   "turnMatr": the camera's turn, camera space to world (view::CameraToWorld), transposed as
//               invMatr is;
//   "lensMatr": row 0 the lens (k, equidistant, pannini) and half the vertical field of view;
//               row 1 the viewport's width over its height, the general perspective's radius at
//               the top edge (sin(v/2) / (k + cos(v/2))) and tan(v/2).
// Where the lens shows nothing the pixel is opaque black.
std::string LensVertexShaderSource();
std::string LensPixelShaderSource();
