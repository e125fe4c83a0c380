#include "camera/Projection.h"

#include "camera/View.h"

#include <cmath>
#include <numbers>

namespace view {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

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
    const double narrowest = FieldOfView(static_cast<float>(kMaxZoom));
    switch (projection) {
    case Projection::Rectilinear:
        return {narrowest, FieldOfView(static_cast<float>(kMinZoom))};
    case Projection::Stereographic:
        return {narrowest, 300 * kDegree};
    case Projection::Fisheye:
        return {narrowest, 360 * kDegree};
    case Projection::Pannini:
        return {narrowest, 150 * kDegree};
    }
    return {narrowest, narrowest};
}

std::optional<std::array<double, 3>> RayDirection(Projection projection, double v, double x,
                                                  double y) {
    if (projection == Projection::Pannini) {
        const double t = std::tan(v / 2);
        const double phi = 2 * std::atan(x * t / 2);
        const double lambda = std::atan(y * t * (1 + std::cos(phi)) / 2);
        return std::array<double, 3>{std::cos(lambda) * std::sin(phi), std::sin(lambda),
                                     -std::cos(lambda) * std::cos(phi)};
    }
    const double rho = std::hypot(x, y);
    double theta = 0;
    switch (projection) {
    case Projection::Rectilinear:
        theta = std::atan(rho * std::tan(v / 2));
        break;
    case Projection::Stereographic:
        theta = 2 * std::atan(rho * std::tan(v / 4));
        break;
    case Projection::Fisheye:
        theta = rho * v / 2;
        if (theta > std::numbers::pi) {
            return std::nullopt;
        }
        break;
    case Projection::Pannini:
        break;
    }
    if (rho == 0) {
        return std::array<double, 3>{0, 0, -1};
    }
    const double across = std::sin(theta) / rho;
    return std::array<double, 3>{x * across, y * across, -std::cos(theta)};
}

} // namespace view
