// vrlpano-render [file.vrlpano] out.png|out.jpg [--heading H] [--tilt T] [--zoom Z]
//     [--projection P] [--fov F] [--little-planet] [--size WxH] [--pose-pitch P] [--pose-roll R]
//     [--quality Q]
// Renders one view of a panorama offscreen (no display needed) and writes it as a PNG or a JPEG,
// told by the output's extension. `vrlpano-render --version` answers as vrlpano-tool does.
#include "tools/vrlpanorender/HeadlessRender.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--version") {
        std::printf("vrlpano-render %s\n", VRLPANO_VERSION);
        return 0;
    }
    return headless::RunRender(args);
}
