#include "camera/Projection.h"

#include "camera/View.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace view {

namespace {

struct Named {
    Projection projection;
    std::string_view name;
};

constexpr std::array<Named, 4> kNames{{
    {Projection::Rectilinear, "rectilinear"},
    {Projection::Stereographic, "stereographic"},
    {Projection::Fisheye, "fisheye"},
    {Projection::Pannini, "pannini"},
}};

} // namespace

double FromDegrees(double degrees) {
    return degrees * std::numbers::pi / 180;
}

std::string_view ProjectionName(Projection projection) {
    for (const Named& named : kNames) {
        if (named.projection == projection) {
            return named.name;
        }
    }
    return {};
}

std::optional<Projection> ProjectionNamed(std::string_view name) {
    for (const Named& named : kNames) {
        if (named.name == name) {
            return named.projection;
        }
    }
    return std::nullopt;
}

FovRange FieldOfViewRange(Projection projection) {
    // Every projection narrows to the rectilinear view's narrowest: that close, they all look
    // alike.
    const double narrowest = FieldOfViewDegrees(static_cast<float>(kMaxZoom));
    switch (projection) {
    case Projection::Rectilinear:
        return {narrowest, FieldOfViewDegrees(static_cast<float>(kMinZoom))};
    case Projection::Stereographic:
        return {narrowest, 300};
    case Projection::Fisheye:
        return {narrowest, 360};
    case Projection::Pannini:
        return {narrowest, 150};
    }
    return {narrowest, narrowest};
}

double StartFieldOfView(Projection projection) {
    switch (projection) {
    case Projection::Rectilinear:
        break;
    case Projection::Stereographic:
        return 150;
    case Projection::Fisheye:
        return 180;
    case Projection::Pannini:
        return 120;
    }
    return FieldOfViewDegrees(static_cast<float>(kStartZoom));
}

double StepFieldOfView(Projection projection, double fov, bool in) {
    constexpr double kRatio = 1.13;
    const FovRange range = FieldOfViewRange(projection);
    return std::clamp(in ? fov / kRatio : fov * kRatio, range.narrowest, range.widest);
}

Lens LensOf(Projection projection) {
    switch (projection) {
    case Projection::Rectilinear:
        break;
    case Projection::Stereographic:
        return {1, 0, 0};
    case Projection::Fisheye:
        return {1, 1, 0};
    case Projection::Pannini:
        return {0, 0, 1};
    }
    return {};
}

LensRoad RoadOf(const Lens& lens) {
    if (lens.pannini == 1) {
        return LensRoad::Pannini;
    }
    if (lens.pannini == 0 && lens.equidistant == 1) {
        return LensRoad::Fisheye;
    }
    if (lens.pannini == 0 && lens.equidistant == 0 && lens.k == 0) {
        return LensRoad::Rectilinear;
    }
    if (lens.pannini == 0 && lens.equidistant == 0 && lens.k == 1) {
        return LensRoad::Stereographic;
    }
    return LensRoad::Between;
}

LensScale LensScaleOf(const Lens& lens, double v) {
    return {std::sin(v / 2) / (lens.k + std::cos(v / 2)),
            RoadOf(lens) == LensRoad::Stereographic ? std::tan(v / 4) : std::tan(v / 2)};
}

LensRays::LensRays(const Lens& lens, double v)
    : lens(lens), v(v), road(RoadOf(lens)), scale(LensScaleOf(lens, v)) {}

std::optional<std::array<double, 3>> LensRays::operator()(double x, double y) const {
    const auto unit = [](double a, double b, double c) {
        const double length = std::sqrt(a * a + b * b + c * c);
        return std::array<double, 3>{a / length, b / length, c / length};
    };
    switch (road) {
    case LensRoad::Rectilinear:
        return unit(x * scale.tangent, y * scale.tangent, -1);
    case LensRoad::Stereographic: {
        // theta = 2 atan(s): (2s, s^2 - 1) / (1 + s^2) is (sin theta, -cos theta).
        const double sx = x * scale.tangent, sy = y * scale.tangent;
        const double s2 = sx * sx + sy * sy;
        return std::array<double, 3>{2 * sx / (1 + s2), 2 * sy / (1 + s2), (s2 - 1) / (1 + s2)};
    }
    case LensRoad::Pannini: {
        // x = 2 tan(phi/2) and y = tan(lambda) (1 + cos phi) / 2 of the place scaled by
        // tan(v/2) give the ray (x, y, x^2/4 - 1) times cos(lambda) (1 + cos phi) / 2.
        const double px = x * scale.tangent;
        return unit(px, y * scale.tangent, px * px / 4 - 1);
    }
    case LensRoad::Fisheye:
    case LensRoad::Between:
        break;
    }
    std::array<double, 3> ray{0, 0, -1};
    const double rho = std::hypot(x, y);
    if (lens.pannini < 1 && rho > 0) {
        double theta = rho * v / 2;
        if (lens.equidistant < 1) {
            // The general perspective r(theta) = sin(theta) / (k + cos(theta)), scaled so that
            // rho = 1 is v/2: R = sin(theta) / (k + cos(theta)) solved for theta.
            const double r = rho * scale.edge;
            const double reach = lens.k * r / std::sqrt(1 + r * r);
            if (!(scale.edge > 0) || reach > 1) {
                return std::nullopt;
            }
            const double perspective = std::atan(r) + std::asin(reach);
            theta = perspective + (theta - perspective) * lens.equidistant;
        }
        if (theta > std::numbers::pi) {
            return std::nullopt;
        }
        const double across = std::sin(theta) / rho;
        ray = {x * across, y * across, -std::cos(theta)};
    }
    if (lens.pannini > 0) {
        const double phi = 2 * std::atan(x * scale.tangent / 2);
        const double lambda = std::atan(y * scale.tangent * (1 + std::cos(phi)) / 2);
        const std::array<double, 3> pannini{std::cos(lambda) * std::sin(phi), std::sin(lambda),
                                            -std::cos(lambda) * std::cos(phi)};
        double length = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            ray[i] += (pannini[i] - ray[i]) * lens.pannini;
            length += ray[i] * ray[i];
        }
        length = std::sqrt(length);
        for (double& component : ray) {
            component /= length;
        }
    }
    return ray;
}

std::optional<std::array<double, 3>> RayDirection(const Lens& lens, double v, double x, double y) {
    return LensRays(lens, v)(x, y);
}

std::optional<std::array<double, 3>> RayDirection(Projection projection, double v, double x,
                                                  double y) {
    return RayDirection(LensOf(projection), v, x, y);
}

TMatr4 CameraToWorld(const TCamera& camera) {
    return Multiply(camera.invMatr, camera.GetProj());
}

LensView ThroughLens(float heading, float tilt, const Lens& lens, double fovDegrees,
                     TVector2u size) {
    // Only the turn is used: the same for every viewport.
    TCamera camera(kStartPose.pos, heading, tilt);
    UpdatePerspective(camera, {1, 1}, static_cast<float>(kStartZoom));
    return {lens, FromDegrees(fovDegrees), static_cast<double>(size[0]) / size[1],
            CameraToWorld(camera)};
}

} // namespace view
