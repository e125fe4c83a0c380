// vrlpano-render [file.vrlpano] out.png|out.jpg [--heading H] [--tilt T] [--zoom Z]
//     [--projection P] [--fov F] [--little-planet] [--size WxH] [--pose-pitch P] [--pose-roll R]
//     [--quality Q] [--strict]
// Renders one view of a panorama offscreen (no display needed) and writes it as a PNG or a JPEG,
// told by the output's extension. `vrlpano-render --version` answers as vrlpano-tool does.
#include "tools/common/CommandLine.h"
#include "tools/common/SharedOptions.h"
#include "tools/vrlpanorender/HeadlessRender.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // As the first word only; anywhere else it is an unknown option.
    if (!args.empty() && args[0] == "--version") {
        std::printf("vrlpano-render %s\n", VRLPANO_VERSION);
        return 0;
    }
    CLI::App render("", "vrlpano-render");
    render.formatter_fn([](const CLI::App*, const std::string&, CLI::AppFormatMode) {
        return std::string(headless::kRenderUsage) + "\n\n" + headless::kRenderHelp + "\n";
    });
    toolcommon::TakeWords(render);
    toolcommon::AddViewOptions(render);
    toolcommon::AddQuality(render);
    toolcommon::AddStrict(render);
    const toolcommon::Reading r = toolcommon::Read(render, args);
    if (r.answer) {
        std::fputs(r.answer->c_str(), stdout);
        return 0;
    }
    return headless::RunRender(r.arguments, r.arguments.positional, "vrlpano-render",
                               headless::RenderView);
}
