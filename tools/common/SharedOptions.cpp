#include "tools/common/SharedOptions.h"

#include "camera/Horizon.h"
#include "camera/Projection.h"
#include "camera/ProjectionSwitch.h"
#include "camera/View.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace toolcommon {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kMaxSide = 8192;

bool ParseSide(std::string_view text, std::uint32_t& side) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, side);
    return !text.empty() && ec == std::errc() && ptr == end && side >= 1 && side <= kMaxSide;
}

// Whole degrees, rounded towards the inside of a range starting (low) or ending there.
std::string Degrees(double degrees, bool low) {
    return std::to_string(
        static_cast<int>(low ? std::ceil(degrees - 1e-9) : std::floor(degrees + 1e-9)));
}

} // namespace

void AddOutput(CLI::App& command) {
    AddValueOption(command, "-o,--output");
}

void AddQuality(CLI::App& command) {
    AddValueOption(command, "--quality");
}

void AddFormat(CLI::App& command) {
    AddValueOption(command, "--format");
}

void AddOverwrite(CLI::App& command) {
    AddFlag(command, "--overwrite");
}

void AddStrict(CLI::App& command) {
    AddFlag(command, "--strict");
}

void AddViewOptions(CLI::App& command) {
    for (const char* option : {"--heading", "--tilt", "--zoom", "--projection", "--fov", "--size",
                               "--pose-pitch", "--pose-roll"}) {
        AddValueOption(command, option);
    }
    AddFlag(command, kLittlePlanetOption);
}

int ParseInt(const std::string& option, const std::string& text, int low, int high) {
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < low ||
        value > high) {
        throw ArgumentError(option + " must be a whole number from " + std::to_string(low) +
                            " to " + std::to_string(high) + ", not '" + text + "'");
    }
    return value;
}

bool ParseFloat(const std::string& text, float& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

float ParseNumber(const std::string& option, const std::string& text) {
    float value = 0;
    if (!ParseFloat(text, value)) {
        throw ArgumentError(option + " must be a number, not '" + text + "'");
    }
    return value;
}

float ParseNumber(const std::string& option, const std::string& text, float low, float high) {
    const float value = ParseNumber(option, text);
    if (value < low || value > high) {
        // Whole numbers inside the range in the message; the range itself is checked as it stands.
        throw ArgumentError(option + " must be between " +
                            std::to_string(static_cast<int>(std::ceil(low))) + " and " +
                            std::to_string(static_cast<int>(std::floor(high))));
    }
    return value;
}

std::optional<TVector2u> ParseSize(const std::string& text) {
    const std::size_t x = text.find('x');
    TVector2u size{};
    if (x == std::string::npos || !ParseSide(std::string_view(text).substr(0, x), size[0]) ||
        !ParseSide(std::string_view(text).substr(x + 1), size[1])) {
        return std::nullopt;
    }
    return size;
}

std::string SizeRefusal(const std::string& text) {
    return "--size must be WxH, each side 1 to " + std::to_string(kMaxSide) + ", not '" + text +
           "'";
}

int Quality(const Arguments& a) {
    const auto q = a.values.find("--quality");
    return q == a.values.end() ? kDefaultQuality : ParseInt("--quality", q->second, 1, 100);
}

bool Strict(const Arguments& a) {
    return a.values.count("--strict") != 0;
}

void NotAnInput(const fs::path& out, std::span<const std::string> inputs) {
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (fs::equivalent(input, out, ec)) {
            throw ArgumentError(out.string() + " is an input: name another output");
        }
    }
}

fs::path Output(const Arguments& a) {
    const auto o = a.values.find("--output");
    if (o == a.values.end() || o->second.empty()) {
        throw ArgumentError("no output named (-o FILE)");
    }
    NotAnInput(o->second, a.positional);
    return o->second;
}

std::string PictureExtension(const Arguments& a, const std::string& fallback) {
    const auto f = a.values.find("--format");
    if (f == a.values.end()) {
        return fallback;
    }
    if (f->second != "png" && f->second != "jpg") {
        throw ArgumentError("--format must be png or jpg, not '" + f->second + "'");
    }
    return "." + f->second;
}

RenderOptions ReadRenderOptions(const Arguments& a) {
    if (!a.unknown.empty()) {
        throw ArgumentError("unknown option " + a.unknown.front());
    }
    RenderOptions options;
    bool littlePlanet = false;
    bool projectionGiven = false;
    for (const auto& [option, value] : a.given) {
        if (option == "--strict") {
            options.strict = true;
        } else if (option == kLittlePlanetOption) {
            littlePlanet = true;
        } else if (option == "--size") {
            const std::optional<TVector2u> size = ParseSize(value);
            if (!size) {
                throw ArgumentError(SizeRefusal(value));
            }
            options.size = *size;
        } else if (option == "--quality") {
            options.quality = ParseInt(option, value, 1, 100);
        } else if (option == "--projection") {
            const std::optional<view::Projection> projection = view::ProjectionNamed(value);
            if (!projection) {
                throw ArgumentError(
                    "--projection must be rectilinear, stereographic, fisheye or pannini, not '" +
                    value + "'");
            }
            options.projection = *projection;
            projectionGiven = true;
        } else if (option == "--heading") {
            options.heading = ParseNumber(option, value);
        } else if (option == "--tilt") {
            options.tilt = ParseNumber(option, value, -90, 90);
        } else if (option == "--fov") {
            options.fov = ParseNumber(option, value);
        } else if (option == "--pose-pitch") {
            constexpr auto pitch = static_cast<float>(view::kLargestPosePitch);
            options.horizon.pitch = ParseNumber(option, value, -pitch, pitch);
        } else if (option == "--pose-roll") {
            constexpr auto roll = static_cast<float>(view::kLargestPoseRoll);
            options.horizon.roll = ParseNumber(option, value, -roll, roll);
        } else if (option == "--zoom") {
            options.zoom = ParseNumber(option, value, view::kMinZoom, view::kMaxZoom);
        }
    }
    if (a.valueless) {
        throw ArgumentError(*a.valueless + " needs a value");
    }
    if (options.zoom && options.fov) {
        throw ArgumentError("--zoom and --fov name the same thing: give one");
    }
    // The little planet fills in what is not given; --zoom is a field of view given.
    bool planetFov = false;
    if (littlePlanet) {
        if (!projectionGiven) {
            options.projection = view::Projection::Stereographic;
        }
        if (!options.tilt) {
            options.tilt = view::kLittlePlanetTilt;
        }
        if (!options.fov && !options.zoom) {
            options.fov = static_cast<float>(view::kLittlePlanetFov);
            planetFov = true;
        }
    }
    if (options.zoom && options.projection != view::Projection::Rectilinear) {
        throw ArgumentError("--zoom is the rectilinear view's; give --fov for the " +
                            std::string(view::ProjectionName(options.projection)) + " one");
    }
    if (options.fov) {
        const view::FovRange range = view::FieldOfViewRange(options.projection);
        // Whole degrees in the message; the range itself is checked as it stands.
        if (planetFov && *options.fov > range.widest) {
            throw ArgumentError(std::string(kLittlePlanetOption) + "'s field of view of " +
                                Degrees(*options.fov, true) + " degrees is wider than the " +
                                std::string(view::ProjectionName(options.projection)) +
                                " projection's " + Degrees(range.widest, false) + ": give --fov");
        }
        if (!(*options.fov >= range.narrowest && *options.fov <= range.widest)) {
            throw ArgumentError("--fov must be between " + Degrees(range.narrowest, true) +
                                " and " + Degrees(range.widest, false) + " for the " +
                                std::string(view::ProjectionName(options.projection)) +
                                " projection");
        }
    }
    return options;
}

} // namespace toolcommon
