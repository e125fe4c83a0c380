// A small preview of a container for file managers: the whole panorama unrolled into a 2:1
// equirectangular strip, heading 0 in the middle, the sky at the top, as the viewer shows it.
#pragma once

#include "data/Bitmap.h"
#include "data/PanoContainer.h"

#include <cstdint>
#include <string>
#include <variant>

namespace vrltool {

// size wide, size / 2 high (at least 1). The faces are checked as the viewer checks them (every
// picture square and of one size, from the headers) but JPEG faces are decoded at a reduced scale
// just large enough for the preview. Returns the preview, or what is wrong with the container
// ("picture 3: not square (...)").
std::variant<Bitmap, std::string> MakeThumbnail(const ContainerView& view, std::uint32_t size);

} // namespace vrltool
