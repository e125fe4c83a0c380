// The window's projection switches without a window: where each ends, that no frame on the way
// jumps, the little planet's way back, and the zoom steps of the wide projections.
#include "camera/ProjectionSwitch.h"

#include "camera/View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using view::Framing;
using view::Projection;

double StartFov(Projection projection) {
    return view::StartFieldOfView(projection);
}

// The angle in degrees between two rays; 0 where a frame shows nothing (the fisheye's rim comes
// and goes as its field changes).
double Between(const std::optional<std::array<double, 3>>& a,
               const std::optional<std::array<double, 3>>& b) {
    if (!a || !b) {
        return 0;
    }
    const double dot = (*a)[0] * (*b)[0] + (*a)[1] * (*b)[1] + (*a)[2] * (*b)[2];
    return std::acos(std::clamp(dot, -1.0, 1.0)) * 180 / std::numbers::pi;
}

// Runs the switch under way to its end; checks on the way that every frame shows the middle of
// the view and that between two frames no pixel's ray turns by more than `most` degrees, nor the
// tilt. Returns the last frame.
view::SwitchFrame RunToTheEnd(view::ProjectionSwitch& lenses, const view::SwitchFrame& start,
                              double most) {
    const std::vector<std::pair<double, double>> pixels = {{0, 0},    {0.5, 0.3}, {-1.7, 1},
                                                           {1.7, -1}, {0, -1},    {0.9, 0}};
    view::SwitchFrame last = start;
    int ticks = 0;
    while (const std::optional<view::SwitchFrame> frame = lenses.Tick()) {
        ++ticks;
        for (const auto& [x, y] : pixels) {
            const auto before = view::RayDirection(last.lens, view::FromDegrees(last.fov), x, y);
            const auto now = view::RayDirection(frame->lens, view::FromDegrees(frame->fov), x, y);
            EXPECT_LE(Between(before, now), most) << "tick " << ticks << " at " << x << ", " << y;
        }
        EXPECT_TRUE(view::RayDirection(frame->lens, view::FromDegrees(frame->fov), 0.2, 0.2))
            << "tick " << ticks;
        EXPECT_LE(std::fabs(frame->tilt - last.tilt), most) << "tick " << ticks;
        last = *frame;
    }
    EXPECT_EQ(ticks, view::kSwitchTicks);
    EXPECT_FALSE(lenses.Switching());
    return last;
}

view::SwitchFrame Resting(Projection projection, double fov, float tilt) {
    return {view::LensOf(projection), fov, tilt};
}

} // namespace

TEST(ProjectionSwitch, EverySwitchEndsExactlyOnItsViewAndNoFrameJumps) {
    for (const Projection from : view::kProjections) {
        for (const Projection to : view::kProjections) {
            if (from == to) {
                continue;
            }
            SCOPED_TRACE(std::string(view::ProjectionName(from)) + " to " +
                         std::string(view::ProjectionName(to)));
            view::ProjectionSwitch lenses;
            const Framing start{Projection::Rectilinear, StartFov(Projection::Rectilinear), 10};
            if (from != start.projection) {
                lenses.Choose(from, start);
                RunToTheEnd(lenses, Resting(start.projection, start.fov, start.tilt), 30);
            }
            const Framing now{from, from == Projection::Rectilinear ? start.fov : lenses.Fov(), 10};
            const Framing end = lenses.Choose(to, now);
            EXPECT_EQ(end.projection, to);
            EXPECT_EQ(end.fov, StartFov(to));
            EXPECT_EQ(lenses.Shown(), to);
            const view::SwitchFrame last =
                RunToTheEnd(lenses, Resting(now.projection, now.fov, now.tilt), 30);
            EXPECT_EQ(last.lens.k, view::LensOf(to).k);
            EXPECT_EQ(last.lens.equidistant, view::LensOf(to).equidistant);
            EXPECT_EQ(last.lens.pannini, view::LensOf(to).pannini);
            EXPECT_EQ(last.fov, StartFov(to));
            EXPECT_EQ(last.tilt, 10);
        }
    }
}

TEST(ProjectionSwitch, TheLittlePlanetLooksDownWideAndGoesBackToWhereItWasChosen) {
    view::ProjectionSwitch lenses;
    // From the fisheye zoomed in twice, tilted up.
    lenses.Choose(Projection::Fisheye, {Projection::Rectilinear, 60, 0});
    RunToTheEnd(lenses, Resting(Projection::Rectilinear, 60, 0), 30);
    lenses.Zoom(true);
    lenses.Zoom(true);
    const double zoomed = lenses.Fov();
    const Framing there{Projection::Fisheye, zoomed, -25};

    const Framing planet = lenses.ToggleLittlePlanet(there);
    EXPECT_TRUE(lenses.LittlePlanet());
    EXPECT_EQ(planet.projection, Projection::Stereographic);
    EXPECT_EQ(planet.fov, view::kLittlePlanetFov);
    EXPECT_EQ(planet.tilt, view::kLittlePlanetTilt);
    RunToTheEnd(lenses, Resting(there.projection, there.fov, there.tilt), 40);
    // Zooming the planet leaves the stereographic view's own field alone.
    lenses.Zoom(false);
    EXPECT_GT(lenses.Fov(), view::kLittlePlanetFov);

    const double planetFov = lenses.Fov();
    const Framing back = lenses.ToggleLittlePlanet({Projection::Stereographic, planetFov, 90});
    EXPECT_FALSE(lenses.LittlePlanet());
    EXPECT_EQ(back.projection, Projection::Fisheye);
    EXPECT_EQ(back.fov, zoomed);
    EXPECT_EQ(back.tilt, -25);
    RunToTheEnd(lenses, Resting(Projection::Stereographic, planetFov, 90), 40);
    EXPECT_EQ(lenses.Fov(), zoomed);

    // Chosen again mid-way, it goes back from wherever the switch had reached.
    lenses.ToggleLittlePlanet(back);
    for (int tick = 0; tick < 10; ++tick) {
        lenses.Tick();
    }
    EXPECT_EQ(lenses.ToggleLittlePlanet({}).projection, Projection::Fisheye);
    EXPECT_EQ(lenses.Tick()->lens.equidistant < 1, true); // it moves on from where it was
}

TEST(ProjectionSwitch, WideViewsZoomByOneRatioWithinTheirRange) {
    view::ProjectionSwitch lenses;
    EXPECT_FALSE(lenses.Zoom(true)); // the rectilinear view zooms by its own steps
    lenses.ToggleLittlePlanet({Projection::Rectilinear, 60, 0});
    int steps = 0;
    double fov = lenses.Fov();
    const double narrowest = view::FieldOfViewRange(Projection::Stereographic).narrowest;
    while (lenses.Zoom(true) && lenses.Fov() < fov) {
        if (lenses.Fov() > narrowest) { // the last step stops at the end of the range
            EXPECT_NEAR(fov / lenses.Fov(), 1.13, 1e-9);
        }
        fov = lenses.Fov();
        ++steps;
    }
    EXPECT_EQ(fov, narrowest);
    EXPECT_LE(steps, 21);
    EXPECT_GE(steps, 15);
    for (int i = 0; i < 40; ++i) {
        lenses.Zoom(false);
    }
    EXPECT_EQ(lenses.Fov(), view::FieldOfViewRange(Projection::Stereographic).widest);
}

TEST(ProjectionSwitch, EachProjectionKeepsItsFieldAndHomeForgetsThem) {
    view::ProjectionSwitch lenses;
    lenses.Cycle({Projection::Rectilinear, 40, 0});
    EXPECT_EQ(lenses.Shown(), Projection::Stereographic);
    lenses.Zoom(false);
    const double wider = lenses.Fov();
    lenses.Cycle({Projection::Stereographic, wider, 0});
    EXPECT_EQ(lenses.Shown(), Projection::Fisheye);
    lenses.Cycle({Projection::Fisheye, lenses.Fov(), 0});
    EXPECT_EQ(lenses.Shown(), Projection::Pannini);
    const Framing rectilinear = lenses.Cycle({Projection::Pannini, lenses.Fov(), 0});
    EXPECT_EQ(rectilinear.projection, Projection::Rectilinear);
    EXPECT_EQ(rectilinear.fov, 40); // the zoom it was left at
    EXPECT_EQ(lenses.Choose(Projection::Stereographic, rectilinear).fov, wider);
    lenses.Reset();
    EXPECT_EQ(lenses.Shown(), Projection::Rectilinear);
    EXPECT_FALSE(lenses.Switching());
    EXPECT_EQ(lenses.Choose(Projection::Stereographic, {Projection::Rectilinear, 60, 0}).fov,
              StartFov(Projection::Stereographic));
}
