#pragma once

#include <string>

// The file name of a path without its directory and without its extension. Backslash, colon
// and this platform's own separator, the forward slash, end a directory; an extension is the
// part from the last dot on when no separator follows that dot.
std::string FileBaseName(const std::string& path);
