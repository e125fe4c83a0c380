// The exit statuses of vrlpano-tool and vrlpano-render besides 0, after sysexits.h, so scripts can
// tell bad arguments from bad files. (vrlpano-render ends with the viewer's own 1, 2 and 3 where
// the viewer's fatal reports end it.)
#pragma once

namespace toolcommon {

inline constexpr int kExitUsage = 64;       // wrong arguments
inline constexpr int kExitBadData = 65;     // an input file is not what the command needs (or,
                                            // with --strict, is damaged)
inline constexpr int kExitNoInput = 66;     // an input file cannot be opened or read, or is no
                                            // regular file
inline constexpr int kExitFailure = 70;     // anything else (out of memory, say)
inline constexpr int kExitCannotWrite = 73; // an output cannot be written

} // namespace toolcommon
