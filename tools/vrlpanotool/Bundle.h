// A self-contained viewer: a copy of the viewer program with a panorama appended to its file as
// its PANOTYPE/PANO resource, which it then shows when started without a file name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace vrltool {

// The viewer to copy when none is named: `vrlpano` beside this program (both are installed in
// bin/), else the first `vrlpano` on PATH. Throws ToolError (kExitNoInput) when there is none.
std::filesystem::path FindViewer();

// Writes viewer + container + trailer to `output` in one step, mode 0755. A panorama the viewer
// copy already carries appended (a bundle made before) is left out, so the new one is the only
// one. Throws ToolError naming the file at fault.
void BundleViewer(const std::filesystem::path& viewer, std::span<const std::uint8_t> container,
                  const std::filesystem::path& output);

} // namespace vrltool
