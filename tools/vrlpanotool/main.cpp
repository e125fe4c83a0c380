// vrlpano-tool: makes, inspects, bundles and previews panorama containers. See
// `vrlpano-tool --help`.
#include "tools/vrlpanotool/Commands.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return vrltool::RunTool(args);
}
