#include "tools/vrlpanorender/HeadlessRender.h"

#include "camera/Horizon.h"
#include "camera/ProjectionSwitch.h"
#include "camera/View.h"
#include "data/ImageEncoder.h"
#include "platform/InputFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace headless {

namespace {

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

bool ParseFloat(const std::string& text, float& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

std::variant<RenderOptions, std::string> ParseRenderArguments(std::span<const std::string> args) {
    RenderOptions options;
    std::vector<std::string> positional;
    bool littlePlanet = false;
    bool projectionGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--strict") {
            options.strict = true;
            continue;
        }
        if (arg == kLittlePlanetOption) {
            littlePlanet = true;
            continue;
        }
        if (arg != "--heading" && arg != "--tilt" && arg != "--zoom" && arg != "--size" &&
            arg != "--projection" && arg != "--fov" && arg != "--pose-pitch" &&
            arg != "--pose-roll" && arg != "--quality") {
            return "unknown option " + arg;
        }
        if (i + 1 >= args.size()) {
            return arg + " needs a value";
        }
        const std::string& value = args[++i];
        if (arg == "--size") {
            const std::optional<TVector2u> size = ParseSize(value);
            if (!size) {
                return SizeRefusal(value);
            }
            options.size = *size;
            continue;
        }
        if (arg == "--quality") {
            const char* end = value.data() + value.size();
            const auto [ptr, ec] = std::from_chars(value.data(), end, options.quality);
            if (value.empty() || ec != std::errc() || ptr != end || options.quality < 1 ||
                options.quality > 100) {
                return "--quality must be a whole number from 1 to 100, not '" + value + "'";
            }
            continue;
        }
        if (arg == "--projection") {
            const std::optional<view::Projection> projection = view::ProjectionNamed(value);
            if (!projection) {
                return "--projection must be rectilinear, stereographic, fisheye or pannini, "
                       "not '" +
                       value + "'";
            }
            options.projection = *projection;
            projectionGiven = true;
            continue;
        }
        float number = 0;
        if (!ParseFloat(value, number)) {
            return arg + " must be a number, not '" + value + "'";
        }
        if (arg == "--heading") {
            options.heading = number;
        } else if (arg == "--tilt") {
            if (number < -90.0f || number > 90.0f) {
                return "--tilt must be between -90 and 90";
            }
            options.tilt = number;
        } else if (arg == "--fov") {
            options.fov = number;
        } else if (arg == "--pose-pitch") {
            if (number < -view::kLargestPosePitch || number > view::kLargestPosePitch) {
                return "--pose-pitch must be between -90 and 90";
            }
            options.horizon.pitch = number;
        } else if (arg == "--pose-roll") {
            if (number < -view::kLargestPoseRoll || number > view::kLargestPoseRoll) {
                return "--pose-roll must be between -180 and 180";
            }
            options.horizon.roll = number;
        } else {
            if (number < view::kMinZoom || number > view::kMaxZoom) {
                return "--zoom must be between " + std::to_string(view::kMinZoom) + " and " +
                       std::to_string(view::kMaxZoom);
            }
            options.zoom = number;
        }
    }
    if (options.zoom && options.fov) {
        return "--zoom and --fov name the same thing: give one";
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
        return "--zoom is the rectilinear view's; give --fov for the " +
               std::string(view::ProjectionName(options.projection)) + " one";
    }
    if (options.fov) {
        const view::FovRange range = view::FieldOfViewRange(options.projection);
        // Whole degrees in the message; the range itself is checked as it stands.
        if (planetFov && *options.fov > range.widest) {
            return std::string(kLittlePlanetOption) + "'s field of view of " +
                   Degrees(*options.fov, true) + " degrees is wider than the " +
                   std::string(view::ProjectionName(options.projection)) + " projection's " +
                   Degrees(range.widest, false) + ": give --fov";
        }
        if (!(*options.fov >= range.narrowest && *options.fov <= range.widest)) {
            return "--fov must be between " + Degrees(range.narrowest, true) + " and " +
                   Degrees(range.widest, false) + " for the " +
                   std::string(view::ProjectionName(options.projection)) + " projection";
        }
    }
    if (positional.empty() || positional.size() > 2) {
        return kRenderUsage;
    }
    options.output = positional.back();
    if (!ImageFormatOf(options.output)) {
        return UnsupportedImageText(options.output);
    }
    if (positional.size() == 2) {
        options.panorama = positional.front();
        std::error_code ec;
        if (!std::filesystem::exists(*options.panorama, ec)) {
            return "no such panorama file: " + options.panorama->string();
        }
        if (std::filesystem::equivalent(*options.panorama, options.output, ec)) {
            return options.output.string() + " is the panorama: name another output";
        }
    }
    return options;
}

int RunRender(std::span<const std::string> args, const std::string& program,
              const ViewRenderer& render) {
    // The usage line names the program the user typed.
    auto named = [&](std::string message) {
        const std::string own = "vrlpano-render";
        if (program != own && message.rfind("usage: " + own, 0) == 0) {
            message.replace(7, own.size(), program);
        }
        return message;
    };
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::printf("%s\n\n%s\n", named(kRenderUsage).c_str(), kRenderHelp);
            return 0;
        }
    }
    const auto parsed = ParseRenderArguments(args);
    if (const auto* message = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), named(*message).c_str());
        return kExitUsage;
    }
    const RenderOptions& options = std::get<RenderOptions>(parsed);
    if (options.panorama) {
        const platform::InputFile in(*options.panorama);
        if (in.OpenError() == 0 && !in.IsRegular()) {
            std::fprintf(stderr, "%s: %s: not a file\n", program.c_str(),
                         options.panorama->c_str());
            return kExitNoInput;
        }
    }
    std::string damage;
    const std::optional<Bitmap> frame = render(options, &damage);
    if (!frame) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(),
                     options.panorama ? "the frame could not be read back"
                                      : "this program carries no panorama; name a file");
        return kExitCannotWrite;
    }
    if (!damage.empty()) {
        const std::string name =
            options.panorama ? options.panorama->string() : "the carried panorama";
        std::fprintf(stderr, "%s: %s%s: %s\n", program.c_str(),
                     options.strict ? "" : "warning: ", name.c_str(), damage.c_str());
        if (options.strict) {
            return kExitBadData;
        }
    }
    if (const auto failure = WriteImage(*frame, options.output, options.quality)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), failure->message.c_str());
        return kExitCannotWrite;
    }
    return 0;
}

} // namespace headless
