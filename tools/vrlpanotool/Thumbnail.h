// A small preview of a container for file managers: the whole panorama unrolled into a 2:1
// equirectangular strip, heading 0 in the middle, the sky at the top, as the viewer shows it.
#pragma once

#include "data/Bitmap.h"
#include "data/PreparedFaces.h"

#include <cstdint>
#include <string>
#include <variant>

namespace vrltool {

// size wide, size / 2 high (at least 1), from faces checked as the viewer checks them; JPEG faces
// are decoded at a reduced scale just large enough for the preview. Returns the preview, or what
// is wrong with a picture that cannot be decoded ("picture 3: ...").
std::variant<Bitmap, std::string> MakeThumbnail(PreparedFaces& faces, std::uint32_t size);

} // namespace vrltool
