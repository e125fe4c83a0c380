// vrlpano-render [file.vrlpano] out.png|out.jpg [--heading H] [--tilt T] [--zoom Z]
//     [--projection P] [--fov F] [--size WxH] [--pose-pitch P] [--pose-roll R] [--quality Q]
// Renders one view of a panorama offscreen (no display needed) and writes it as a PNG or a JPEG,
// told by the output's extension.
#include "tools/vrlpanorender/HeadlessRender.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return headless::RunRender(args);
}
