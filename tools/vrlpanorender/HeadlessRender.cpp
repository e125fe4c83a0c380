#include "tools/vrlpanorender/HeadlessRender.h"

#include "data/ImageEncoder.h"
#include "platform/InputFile.h"
#include "tools/common/ExitCodes.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace headless {

using toolcommon::ArgumentError;
using toolcommon::Arguments;
using toolcommon::kExitBadData;
using toolcommon::kExitCannotWrite;
using toolcommon::kExitNoInput;
using toolcommon::kExitUsage;

namespace {

// The options with the panorama and the output the positionals name.
RenderOptions ReadArguments(const Arguments& a, std::span<const std::string> positional) {
    RenderOptions options = toolcommon::ReadRenderOptions(a);
    if (positional.empty() || positional.size() > 2) {
        throw ArgumentError(kRenderUsage);
    }
    options.output = positional.back();
    if (!ImageFormatOf(options.output)) {
        throw ArgumentError(UnsupportedImageText(options.output));
    }
    if (positional.size() == 2) {
        options.panorama = positional.front();
        std::error_code ec;
        if (!std::filesystem::exists(*options.panorama, ec)) {
            throw ArgumentError("no such panorama file: " + options.panorama->string());
        }
        if (std::filesystem::equivalent(*options.panorama, options.output, ec)) {
            throw ArgumentError(options.output.string() + " is the panorama: name another output");
        }
    }
    return options;
}

} // namespace

int RunRender(const Arguments& a, std::span<const std::string> positional,
              const std::string& program, const ViewRenderer& render) {
    // The usage line names the program the user typed.
    auto named = [&](std::string message) {
        const std::string own = "vrlpano-render";
        if (program != own && message.rfind("usage: " + own, 0) == 0) {
            message.replace(7, own.size(), program);
        }
        return message;
    };
    RenderOptions options;
    try {
        options = ReadArguments(a, positional);
    } catch (const ArgumentError& e) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), named(e.what()).c_str());
        return kExitUsage;
    }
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
