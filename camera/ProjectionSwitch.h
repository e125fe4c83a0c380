// The window's projection: which one the view is in, the field of view each projection was last
// left at, the little planet and the way back from it, and the half-second switch between two
// framings that the frame loop steps through. No window: the frame loop asks what to draw.
#pragma once

#include "camera/Projection.h"

#include <array>
#include <optional>

namespace view {

// A switch takes this many ticks of the 20 ms frame loop: half a second.
inline constexpr int kSwitchTicks = 25;

// The little planet: the stereographic view looking straight down, this wide.
inline constexpr double kLittlePlanetFov = 280; // degrees
inline constexpr float kLittlePlanetTilt = 90;  // a positive tilt looks down

// What a view frames, apart from its heading.
struct Framing {
    Projection projection = Projection::Rectilinear;
    double fov = 0; // vertical, degrees
    float tilt = 0;
};

// A frame drawn while a switch runs.
struct SwitchFrame {
    Lens lens;
    double fov = 0; // degrees
    float tilt = 0;
};

// The lens between two, a part t (0 .. 1) of the way, for the field of view `fov` (degrees): each
// weight in proportion, the general perspective kept short of where its rule turns back at that
// field, so that every frame of a switch shows the whole view.
Lens LensBetween(const Lens& from, const Lens& to, double t, double fov);

class ProjectionSwitch {
  public:
    ProjectionSwitch();

    // The projection the view is in, or going to while a switch runs.
    Projection Shown() const { return shown; }
    // Its field of view in degrees; for the rectilinear projection the window's zoom step gives
    // it instead.
    double Fov() const;
    bool LittlePlanet() const { return planetReturn.has_value(); }
    bool Switching() const { return switching.has_value(); }

    // The switches. `now` is the framing shown (for the rectilinear projection, with the zoom
    // step's field); each returns the framing the switch ends at. Choosing the projection shown
    // (not as the little planet) changes nothing. A switch begun while one runs starts from the
    // frame it had reached.
    Framing Choose(Projection projection, const Framing& now);
    // The next projection: rectilinear, stereographic, fisheye, Pannini and round again.
    Framing Cycle(const Framing& now);
    // To the little planet and back to the framing it was chosen from.
    Framing ToggleLittlePlanet(const Framing& now);
    // Home: the rectilinear projection at once, every field of view back at its start.
    void Reset();
    // As Reset, then `projection` shown at once at `fov` degrees (a headless render's view).
    void Show(Projection projection, double fov);

    // Ends a switch under way at once: the framing it was going to, nullopt when none runs.
    std::optional<Framing> Finish();

    // A zoom step of a projection other than the rectilinear one (a switch under way is finished
    // first: Finish tells where it ends). False, with nothing changed, in the rectilinear
    // projection.
    bool Zoom(bool in);

    // One tick of a switch under way: the frame to draw now, nullopt when none runs. The last
    // frame is the end's framing exactly; the switch is over after it.
    std::optional<SwitchFrame> Tick();

  private:
    struct Run {
        SwitchFrame from;
        Framing to;
        int tick = 0;
    };
    // Keeps the field of view the projection shown is left at (not the little planet's).
    void Remember(const Framing& now);
    Framing Start(const Framing& now, const Framing& to);
    // The frame a part t of the way (smoothed at both ends).
    static SwitchFrame At(const Run& run, double t);

    Projection shown = Projection::Rectilinear;
    std::array<double, 4> fovs{}; // per projection, degrees
    double planetFov = kLittlePlanetFov;
    std::optional<Framing> planetReturn; // where the little planet was chosen from
    std::optional<Run> switching;
    std::optional<SwitchFrame> reached; // the last frame a running switch drew
};

} // namespace view
