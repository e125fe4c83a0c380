// Whether an output the tools write is there whole. Outputs are written through a temporary file
// renamed over the name, so one of ours is there whole, as its encoder ended it, or is absent (a
// photo's JPEG is copied as it was compressed only when it ends so); a file there that is cut
// short or runs on after its end was left by something else, and is written again rather than
// taken for done.
#pragma once

#include <filesystem>

// Whether `file` is a whole output of the kind its name tells: a PNG or a JPEG picture
// (ImageFormatOf) whose first and last bytes are whole as PictureIsWhole says, anything
// else a container whose header and length agree (ContainerIsWhole). Reads the file's first and
// last bytes only, never its pictures. False for a name that is missing or no regular file.
bool IsWholeOutput(const std::filesystem::path& file);
