#include "data/EquirectPlacement.h"

#include "camera/Horizon.h"

#include <array>

namespace equirect {

namespace {

Upright UprightView(const Bitmap& b, int orientation) {
    const std::ptrdiff_t px = 3, row = static_cast<std::ptrdiff_t>(b.stride);
    const std::ptrdiff_t lastX = (static_cast<std::ptrdiff_t>(b.width) - 1) * px;
    const std::ptrdiff_t lastY = (static_cast<std::ptrdiff_t>(b.height) - 1) * row;
    const std::uint8_t* p = b.pixels.data();
    const long w = b.width, h = b.height;
    switch (orientation) {
    case 2: // mirrored left to right
        return {p + lastX, -px, row, w, h};
    case 3: // turned half round
        return {p + lastX + lastY, -px, -row, w, h};
    case 4: // mirrored top to bottom
        return {p + lastY, px, -row, w, h};
    case 5: // stored rows are the shown columns, first row on the left
        return {p, row, px, h, w};
    case 6: // stored rows are the shown columns, first row on the right
        return {p + lastY, -row, px, h, w};
    case 7: // stored rows are the shown columns, first row on the right, bottom up
        return {p + lastX + lastY, -row, -px, h, w};
    case 8: // stored rows are the shown columns, first row on the left, bottom up
        return {p + lastX, row, -px, h, w};
    default:
        return {p, px, row, w, h};
    }
}

} // namespace

Levelling::Levelling(double pitchDegrees, double rollDegrees) {
    const std::array<double, 9> turn = view::HorizonTurn(pitchDegrees, rollDegrees);
    for (std::size_t i = 0; i < turn.size(); ++i) {
        m[i] = static_cast<float>(turn[i]);
    }
}

Placement::Placement(const EquirectSource& src)
    : pic(UprightView(*src.pixels, src.orientation)),
      fullW(static_cast<float>(src.placement.fullWidth)),
      fullH(static_cast<float>(src.placement.fullHeight)),
      left(static_cast<float>(src.placement.left)), top(static_cast<float>(src.placement.top)),
      wraps(pic.width >= src.placement.fullWidth - 0.01),
      coversHeight(src.placement.top <= 0 &&
                   src.placement.top + pic.height >= src.placement.fullHeight - 0.01),
      level(src.placement.pitch, src.placement.roll) {}

} // namespace equirect
