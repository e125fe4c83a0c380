#include "camera/ProjectionSwitch.h"

#include <algorithm>
#include <cmath>

namespace view {

namespace {

std::size_t Index(Projection projection) {
    return static_cast<std::size_t>(projection);
}

} // namespace

Lens LensBetween(const Lens& from, const Lens& to, double t, double fov) {
    Lens lens{from.k + (to.k - from.k) * t,
              from.equidistant + (to.equidistant - from.equidistant) * t,
              from.pannini + (to.pannini - from.pannini) * t};
    // r ~ sin(theta) / (k + cos(theta)) grows only up to theta = acos(-k): keep half the field
    // below it. The rectilinear and stereographic ends are never moved (their fields lie well
    // inside), and neither is a lens that does not use the rule (fisheye or Pannini alone).
    const double needed = std::min(1.0, 0.05 - std::cos(FromDegrees(fov) / 2));
    lens.k = std::max(lens.k, needed);
    return lens;
}

ProjectionSwitch::ProjectionSwitch() {
    Reset();
}

double ProjectionSwitch::Fov() const {
    return LittlePlanet() ? planetFov : fovs[Index(shown)];
}

void ProjectionSwitch::Reset() {
    for (const Projection projection : kProjections) {
        fovs[Index(projection)] = StartFieldOfView(projection);
    }
    shown = Projection::Rectilinear;
    planetFov = kLittlePlanetFov;
    planetReturn.reset();
    switching.reset();
    reached.reset();
}

void ProjectionSwitch::Show(Projection projection, double fov) {
    Reset();
    shown = projection;
    fovs[Index(projection)] = fov;
}

void ProjectionSwitch::Remember(const Framing& now) {
    if (!switching && !LittlePlanet()) {
        fovs[Index(now.projection)] = now.fov;
    }
}

Framing ProjectionSwitch::Choose(Projection projection, const Framing& now) {
    if (projection == shown && !LittlePlanet()) {
        return now;
    }
    Remember(now);
    planetReturn.reset();
    return Start(now, {projection, fovs[Index(projection)], now.tilt});
}

Framing ProjectionSwitch::Cycle(const Framing& now) {
    const auto next = static_cast<Projection>((Index(shown) + 1) % kProjections.size());
    Remember(now);
    planetReturn.reset();
    return Start(now, {next, fovs[Index(next)], now.tilt});
}

Framing ProjectionSwitch::ToggleLittlePlanet(const Framing& now) {
    if (planetReturn) {
        const Framing back = *planetReturn;
        planetReturn.reset();
        return Start(now, back);
    }
    Remember(now);
    // Where it was chosen from: a switch under way counts as arrived.
    Framing from = now;
    if (switching) {
        from = switching->to;
    }
    planetReturn = from;
    planetFov = kLittlePlanetFov;
    return Start(now, {Projection::Stereographic, planetFov, kLittlePlanetTilt});
}

std::optional<Framing> ProjectionSwitch::Finish() {
    if (!switching) {
        return std::nullopt;
    }
    const Framing end = switching->to;
    switching.reset();
    reached.reset();
    return end;
}

bool ProjectionSwitch::Zoom(bool in) {
    Finish();
    if (shown == Projection::Rectilinear) {
        return false;
    }
    double& fov = LittlePlanet() ? planetFov : fovs[Index(shown)];
    fov = StepFieldOfView(shown, fov, in);
    return true;
}

Framing ProjectionSwitch::Start(const Framing& now, const Framing& to) {
    SwitchFrame from{LensOf(now.projection), now.fov, now.tilt};
    if (switching) {
        from = reached.value_or(switching->from);
    }
    shown = to.projection;
    switching = Run{from, to, 0};
    reached.reset();
    return to;
}

SwitchFrame ProjectionSwitch::At(const Run& run, double t) {
    const double eased = t * t * (3 - 2 * t);
    const double fov = run.from.fov + (run.to.fov - run.from.fov) * eased;
    return {LensBetween(run.from.lens, LensOf(run.to.projection), eased, fov), fov,
            static_cast<float>(run.from.tilt + (run.to.tilt - run.from.tilt) * eased)};
}

std::optional<SwitchFrame> ProjectionSwitch::Tick() {
    if (!switching) {
        return std::nullopt;
    }
    Run& run = *switching;
    ++run.tick;
    if (run.tick >= kSwitchTicks) {
        const SwitchFrame end{LensOf(run.to.projection), run.to.fov, run.to.tilt};
        switching.reset();
        reached.reset();
        return end;
    }
    reached = At(run, static_cast<double>(run.tick) / kSwitchTicks);
    return reached;
}

} // namespace view
