// The synthetic scene of the sample panorama, defined over world directions.
//
// World layout (right-handed; the viewer stands at the origin):
//   sky      where z < 0 (the renderer shows world -z at the top of the window), ground where
//            z > 0; so the camera reaches the zenith of this scene at tilt -90 and the nadir at
//            +90
//   heading  h looks along (-sin h, cos h, 0); the screen's right at heading h is (cos h, sin h, 0)
//   labels   "N" at heading 0 (+y), "W" at 90 (-x), "S" at 180 (-y), "E" at 270 (+x), each just
//            above the horizon with its heading in degrees just below; "45", "135", "225" and
//            "315" above the horizon where the side faces meet
//   sun      heading 45 (between N and W), 30 degrees above the horizon
//   zenith   "UP" readable when looking up from heading 0, an arrow towards heading 0 ending in
//            "N", a ring 10 degrees from the zenith
//   nadir    "DOWN" readable when looking down from heading 0, the same arrow, "N" and ring
//   grid     heading and tilt lines every 15 degrees, a dark horizon line, a checkerboard ground
//            of 15 x 15 degree cells
// Letters read the right way round (not mirrored) when seen from inside the cube.
#pragma once

#include "camera/MathUnit.h"
#include "data/Bitmap.h"

#include <cstdint>
#include <vector>

namespace samplegen {

inline constexpr float kSunHeading = 45.0f;   // degrees
inline constexpr float kSunElevation = 30.0f; // degrees above the horizon

struct Rgb {
    float r, g, b; // 0..255
};

// A text stuck onto the sphere: drawn in the plane tangent to the sphere at `centre`, with
// `right` and `up` the directions in which the text runs and stands.
struct Decal {
    TVector3 centre, right, up;
    float x, y; // centre of the text in the tangent plane
    float cell; // glyph cell edge, tangent-plane units (about radians near the centre)
    const char* text;
    Rgb ink;
    int arrow;        // 0 none; +1 or -1: an arrow from the text towards +-up
    float minCos = 0; // directions further from `centre` than this cosine miss the decal
};

class SampleScene {
  public:
    SampleScene();

    // Colour seen in the unit world direction `dir`; `footprint` is the angle (radians) one
    // output texel covers there, used to smooth edges without supersampling everything.
    Rgb Colour(const TVector3& dir, float footprint) const;

    // Fills rows [y0, y1) of a square 24-bit bitmap holding cube face `face` (0..5), each texel
    // taken from the direction the renderer will look it up in.
    void RenderRows(int face, Bitmap& bmp, std::uint32_t y0, std::uint32_t y1) const;

  private:
    void ApplyDecal(const Decal& d, const TVector3& dir, float footprint, Rgb& c) const;
    std::vector<Decal> decals_;
    TVector3 sun_;
};

} // namespace samplegen
