// How vrlpano-tool's commands fail: one line for stderr and an exit status.
#pragma once

#include "tools/common/ExitCodes.h"

#include <stdexcept>
#include <string>

namespace vrltool {

using toolcommon::kExitBadData;
using toolcommon::kExitCannotWrite;
using toolcommon::kExitFailure;
using toolcommon::kExitNoInput;
using toolcommon::kExitUsage;

// The message names the file first when there is one ("photo.jpg: not 2:1 (300 x 200)").
class ToolError : public std::runtime_error {
  public:
    ToolError(int exitCode, const std::string& message)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int ExitCode() const { return exitCode_; }

  private:
    int exitCode_;
};

} // namespace vrltool
