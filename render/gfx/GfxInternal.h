// What the implementations of the device layer share; nothing here leaves render/gfx/.
#pragma once

#include "render/gfx/Gfx.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace gfx::detail {

// The injected result for this call of `call`, if one is due (counts the call).
std::optional<HRESULT> TakeFault(std::string_view call);

void SetLastErrorDetail(std::string detail);

// Returns early from a checked member with the injected code, doing nothing else.
#define GFX_FAULT_POINT(call)                                                                      \
    do {                                                                                           \
        if (auto injected_ = ::gfx::detail::TakeFault(call)) {                                     \
            return *injected_;                                                                     \
        }                                                                                          \
    } while (false)

// One OpenGL context and the surface it draws on. Shared by the device and every object made
// in it, so the context lives until the last of them is gone.
class GlContext {
  public:
    virtual ~GlContext() = default;
    // Makes the context current on this thread (cheap when it already is); false on failure.
    virtual bool MakeCurrent() = 0;
    // True when drawing goes into a framebuffer object the device makes itself.
    virtual bool Offscreen() const = 0;
    // The framebuffer that stands for the window (Qt's default framebuffer object); 0 offscreen.
    virtual std::uint32_t WindowFramebuffer() = 0;
    // Size of the window's drawing area in device-independent pixels; the offscreen size.
    virtual std::uint32_t InitialWidth() = 0;
    virtual std::uint32_t InitialHeight() = 0;
    // Physical pixels per device-independent pixel (1 offscreen).
    virtual double PixelRatio() = 0;
    // Shows the back buffer of a window; nothing offscreen.
    virtual void SwapBuffers() = 0;
};

// Wraps a current context as a device. E_FAIL when the context lacks what the device needs
// (framebuffer objects offscreen), E_OUTOFMEMORY / D3DERR_INVALIDCALL when the back buffer
// cannot be made; `device` then empty.
HRESULT CreateGlDevice(std::shared_ptr<GlContext> context, const PresentParameters& pp,
                       DevicePtr& device);

// One level of one face of a device's cube texture, as the target of Device::ColorFill; keeps
// the texture alive.
template <class Texture> class FaceSurface final : public Surface {
  public:
    FaceSurface(std::shared_ptr<Texture> texture, int face, std::uint32_t level)
        : texture_(std::move(texture)), face_(face), level_(level) {}

    HRESULT GetDesc(SurfaceDesc& desc) override {
        GFX_FAULT_POINT("GetDesc");
        return texture_->GetLevelDesc(level_, desc);
    }

    const void* Maker() const { return texture_->Maker(); }

    std::shared_ptr<Texture> texture_;
    int face_;
    std::uint32_t level_;
};

// Versions read from the current context (the cube limit too).
Caps QueryCurrentGlCaps();

std::unique_ptr<Platform> CreateEglPlatform(const OffscreenTarget& target);
std::unique_ptr<Platform> CreateQtWindowPlatform(QWindow* window);
std::unique_ptr<Platform> CreateNullPlatform(const NullTarget& target);

} // namespace gfx::detail
