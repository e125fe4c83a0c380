// The renderer's two programs: one screen-covering triangle, and per pixel a ray through the
// camera's inverse matrix that samples the panorama's cube texture.
//
// Both are bodies in the device layer's GLSL dialect (render/gfx/Gfx.h), so the same text runs
// as GLSL 1.20 on a compatibility context and as 3.30 on a core one. Entry points "VS" and "PS".
#pragma once

#include "camera/Projection.h"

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
// whose rays are not affine in pix and are therefore finished per pixel: one pair for each road,
// the projections on roads of their own with no trigonometry where the rule allows it, and a
// general one for a lens between two projections while a switch animates. Constants, set
// through the pixel program's table, each read by its columns (the program's column j holds
// m[0][j] .. m[3][j] of the matrix set):
//   "turnMatr": columns 0, 1, 2 the cube coordinate of a ray along the camera's own x, y (down
//               the screen) and z: view::CameraToWorld with the lookup's y turned over;
//   "lensMatr": column 0 unused, k, unused, half the vertical field of view v;
//               column 1 the scales of pix x and y: the viewport's aspect a times s, and s, where
//               s is tan(v/4) on the stereographic road, tan(v/2) on Pannini's and 1 otherwise;
//               column 2, between projections: equidistant, pannini, the general perspective's
//               radius at the top edge sin(v/2) / (k + cos(v/2)), tan(v/2).
// Where the lens shows nothing the pixel is opaque black.
// A rectilinear lens takes the general program (the window draws the rectilinear view through the
// programs above).
std::string LensVertexShaderSource(view::LensRoad road);
std::string LensPixelShaderSource(view::LensRoad road);

// The level line the window draws across a view while a photo's horizon is levelled: a band of
// full width, its upper half white and its lower half black, so that it shows on any picture.
// Input: POSITION0 (x, s): x the clip x, s 0 at the band's top edge and 1 at its bottom. Constant
// "lineMatr", set through the pixel program's table: m[0][0] and m[1][0] the clip y of the top and
// the bottom edge.
std::string LevelLineVertexShaderSource();
std::string LevelLinePixelShaderSource();
