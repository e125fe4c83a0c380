// The projections a view can have: how a pixel's place on the screen becomes the direction of
// its ray. One definition for the window, every headless render and the CPU view.
//
// A pixel's place (X, Y) is measured from the viewport's centre in units of half the viewport's
// height, Y up; rho = sqrt(X^2 + Y^2). Its ray leaves the camera in the direction of (X, Y) on the
// screen at the angle theta from the centre ray, scaled so that the middle of the top edge
// (rho = 1) lies at half the vertical field of view v:
//   rectilinear    tan(theta) = rho tan(v/2)
//   stereographic  tan(theta/2) = rho tan(v/4)
//   fisheye        theta = rho v/2 (equidistant), nothing beyond theta = 180 degrees
// Pannini (d = 1, about the view's vertical axis) is not radial: a ray at azimuth phi from the
// centre line and elevation lambda lands at x = S sin(phi), y = S tan(lambda), S = 2/(1 + cos phi),
// where (x, y) = (X, Y) tan(v/2).
//
// Between them a view passes through a Lens: the general-perspective family
// r ~ sin(theta) / (k + cos(theta)) runs from the rectilinear rule (k = 0) to the stereographic one
// (k = 1); its angle is blended towards the fisheye's by `equidistant`, and that ray towards
// Pannini's by `pannini`. Each projection is one lens; a switch moves the lens continuously.
#pragma once

#include "camera/CameraUnit.h"
#include "camera/MathUnit.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

namespace view {

// Degrees to radians, the one conversion every view's field of view goes through, so that the same
// number of degrees gives the same view to the last bit wherever it is given.
double FromDegrees(double degrees);

enum class Projection { Rectilinear, Stereographic, Fisheye, Pannini };

inline constexpr std::array<Projection, 4> kProjections{
    Projection::Rectilinear, Projection::Stereographic, Projection::Fisheye, Projection::Pannini};

// The name the command line and the tools use: rectilinear, stereographic, fisheye, pannini.
std::string_view ProjectionName(Projection projection);
std::optional<Projection> ProjectionNamed(std::string_view name);

// The vertical fields of view a projection shows, in degrees.
struct FovRange {
    double narrowest;
    double widest;
};
FovRange FieldOfViewRange(Projection projection);

// The field of view in degrees a projection is shown at when nothing asks for another: the start
// zoom step's for the rectilinear view.
double StartFieldOfView(Projection projection);

// One zoom step in (a narrower view) or out within the projection's range, in degrees, for the
// projections other than the rectilinear one (whose steps are the zoom steps): each step changes
// the angle by the same ratio, so that the little planet's wide view is about 20 steps from the
// narrowest.
double StepFieldOfView(Projection projection, double fov, bool in);

struct Lens {
    double k = 0;           // 0 rectilinear .. 1 stereographic
    double equidistant = 0; // 0 .. 1 fisheye
    double pannini = 0;     // 0 .. 1 Pannini
};

// The lens that is the projection.
Lens LensOf(Projection projection);

// A view through a lens, as a renderer takes it.
struct LensView {
    Lens lens;
    double fov = 0;       // vertical, radians
    double aspect = 1;    // the viewport's width over its height
    TMatr4 cameraToWorld; // the camera's turn (view::CameraToWorld)
};

// One frame as every renderer takes it: the camera's clip-to-world matrix (the rectilinear
// projection, drawn by its own programs), or a lens (every other projection, and each frame of a
// switch, whose lens may be the rectilinear one: LensRoad::Rectilinear). Each renderer chooses its
// programs or rays from it once.
using Frame = std::variant<TMatr4, LensView>;

// The direction of the ray through (X, Y) in camera space (x right, y up, looking along -z), of
// unit length, for the vertical field of view v (radians, within the projection's range).
// nullopt where the lens shows nothing (the fisheye beyond 180 degrees; a general perspective
// beyond the angle where its rule turns back, which only a lens between two projections meets).
std::optional<std::array<double, 3>> RayDirection(const Lens& lens, double v, double x, double y);

// The road a lens's rays take: each projection's own, on which its rule needs no trigonometry where
// it allows (the rectilinear, stereographic and Pannini rays are rational in the place), and the
// general one for a lens between two projections. The CPU view and the renderer's programs take
// the same roads.
enum class LensRoad { Rectilinear, Stereographic, Fisheye, Pannini, Between };
inline constexpr std::size_t kLensRoads = 5;
LensRoad RoadOf(const Lens& lens);

// What a lens's rays are scaled by at the vertical field v, worked out once a view: the CPU
// view's rays and the renderer's lens programs take the same numbers.
struct LensScale {
    double edge;    // the general perspective's radius at the top edge, sin(v/2) / (k + cos(v/2))
    double tangent; // tan(v/2), or tan(v/4) on the stereographic road
};
LensScale LensScaleOf(const Lens& lens, double v);

// RayDirection for the pixels of one view, with what depends on the view alone worked out once,
// and each projection on its own road: the stereographic, Pannini and rectilinear rays are
// rational in the place, only the fisheye and a lens between projections take angles.
class LensRays {
  public:
    LensRays(const Lens& lens, double v);
    std::optional<std::array<double, 3>> operator()(double x, double y) const;

  private:
    Lens lens;
    double v;
    LensRoad road;
    LensScale scale;
};
std::optional<std::array<double, 3>> RayDirection(Projection projection, double v, double x,
                                                  double y);

// The camera's turn, camera space to world: its clip-to-world matrix with the projection undone.
TMatr4 CameraToWorld(const TCamera& camera);

// The view through `lens` at the vertical field `fovDegrees` on a viewport of `size`, from the
// viewer's camera at its start position turned to `heading` and `tilt`: what the window and every
// headless render draw for the same numbers, to the last bit.
LensView ThroughLens(float heading, float tilt, const Lens& lens, double fovDegrees,
                     TVector2u size);

} // namespace view
