// The factory, the result names and the fault-injection seam of the device layer.
#include "render/gfx/Gfx.h"

#include "render/gfx/GfxInternal.h"

#include <cmath>
#include <map>

namespace gfx {

namespace {

// skip is how many matching calls still pass first, times how many then fail; a negative times
// never runs out.
struct Fault {
    HRESULT code;
    int skip;
    int times;
};

// Tests run single-threaded; the table is only touched from the thread that drives the device.
std::map<std::string, Fault, std::less<>>& Faults() {
    static std::map<std::string, Fault, std::less<>> faults;
    return faults;
}

std::string& Detail() {
    static std::string detail;
    return detail;
}

// NaN becomes 0, because fmax returns its other argument, and values outside 0 to 1 are clamped,
// so the result is 0 to 255. An input of 0.5 gives 127.5, which rounds to 128.
std::uint32_t ToByte(float v) {
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    const float clamped = std::fmin(std::fmax(v, 0.0f), 1.0f);
    return static_cast<std::uint32_t>(std::nearbyint(clamped * 255.0f));
}

} // namespace

const char* ResultName(HRESULT code) {
    for (const NamedResult& entry : kResultNames) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return "Unknown error";
}

Color ColorValue(float r, float g, float b, float a) {
    // Alpha takes the top byte and blue the lowest: (1, 0.5, 0, 1) gives 0xFFFF8000.
    return (ToByte(a) << 24) | (ToByte(r) << 16) | (ToByte(g) << 8) | ToByte(b);
}

std::unique_ptr<Platform> CreatePlatform(const Target& target) {
    if (detail::TakeFault("CreatePlatform")) {
        detail::SetLastErrorDetail("CreatePlatform: injected fault");
        return nullptr;
    }
    if (const auto* window = std::get_if<QWindow*>(&target)) {
        if (*window == nullptr) {
            detail::SetLastErrorDetail("no window to draw in");
            return nullptr;
        }
        return detail::CreateQtWindowPlatform(*window);
    }
    if (const auto* offscreen = std::get_if<OffscreenTarget>(&target)) {
        return detail::CreateEglPlatform(*offscreen);
    }
    // std::get throws on a mismatch, so a new kind of target needs its own branch above.
    return detail::CreateNullPlatform(std::get<NullTarget>(target));
}

std::string LastErrorDetail() {
    return Detail();
}

void InjectFault(std::string_view call, HRESULT code, int skip, int times) {
    // Replaces an entry of the same name, counters included.
    Faults()[std::string(call)] = Fault{code, skip, times};
}

void ClearFaults() {
    Faults().clear();
}

namespace detail {

// With skip 1 and times 2, the first call passes, the second and third fail, and later ones pass.
// The spent entry stays in the table until ClearFaults or a new InjectFault for that name.
std::optional<HRESULT> TakeFault(std::string_view call) {
    auto& faults = Faults();
    if (faults.empty()) {
        return std::nullopt;
    }
    const auto it = faults.find(call);
    if (it == faults.end()) {
        return std::nullopt;
    }
    Fault& fault = it->second;
    if (fault.skip > 0) {
        --fault.skip;
        return std::nullopt;
    }
    if (fault.times == 0) {
        return std::nullopt;
    }
    if (fault.times > 0) {
        --fault.times;
    }
    return fault.code;
}

void SetLastErrorDetail(std::string detail) {
    Detail() = std::move(detail);
}

} // namespace detail

} // namespace gfx
