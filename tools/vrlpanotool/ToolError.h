// How vrlpano-tool's commands fail: one line for stderr and an exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace vrltool {

// Exit statuses, after sysexits.h, so scripts can tell bad arguments from bad files.
inline constexpr int kExitUsage = 64;       // wrong arguments
inline constexpr int kExitBadData = 65;     // an input file is not what the command needs
inline constexpr int kExitNoInput = 66;     // an input file cannot be opened or read
inline constexpr int kExitFailure = 70;     // anything else (out of memory, say)
inline constexpr int kExitCannotWrite = 73; // an output cannot be written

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
