// vrlpano-tool: the container tools behind one command line.
#pragma once

#include <span>
#include <string>

namespace vrltool {

// Runs `vrlpano-tool <args>` (the arguments after the program's name): the listing, reports and
// PNG or container outputs as the subcommand says, one line on stderr for every failure. Returns
// the exit status (0, or one of tools/common/ExitCodes.h).
int RunTool(std::span<const std::string> args);

} // namespace vrltool
