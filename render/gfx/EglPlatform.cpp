// Offscreen OpenGL with no display at all: Mesa's surfaceless EGL platform. The device draws
// into a framebuffer object of its own, so the context never needs a surface.
#include <epoxy/egl.h>

#include "render/gfx/GfxInternal.h"

#include <cstdio>
#include <string>

namespace gfx::detail {

namespace {

// Why no OpenGL could be had, for the caller's report: the step and EGL's error code.
std::nullptr_t EglFailed(const char* step) {
    // eglGetError reports on the latest EGL call of this thread and clears it, so the code has to
    // be fetched before any other EGL call. At most eight hex digits plus "0x" and the terminator
    // make 11 characters, which fit in 16.
    char code[16];
    std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
    SetLastErrorDetail(std::string("EGL: ") + step + " failed (error " + code + ")");
    return nullptr;
}

// Owns a context that already exists and destroys it at the end; the display is only borrowed. The
// size is merely reported as the initial one, since there is no surface to take it from.
class EglContext final : public GlContext {
  public:
    EglContext(EGLDisplay display, EGLContext context, OffscreenTarget size)
        : display_(display), context_(context), size_(size) {}

    ~EglContext() override {
        // EGL puts off destroying a context while it is current, so it is unbound first.
        if (eglGetCurrentContext() == context_) {
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(display_, context_);
    }

    bool MakeCurrent() override {
        return eglGetCurrentContext() == context_ ||
               eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }
    bool Offscreen() const override { return true; }
    std::uint32_t WindowFramebuffer() override { return 0; }
    std::uint32_t InitialWidth() override { return size_.width; }
    std::uint32_t InitialHeight() override { return size_.height; }
    double PixelRatio() override { return 1.0; }
    void SwapBuffers() override {}

  private:
    EGLDisplay display_;
    EGLContext context_;
    OffscreenTarget size_;
};

// Holds up to two contexts until CreateDevice hands one to a device. A slot at EGL_NO_CONTEXT was
// never filled, could not be made or has been given away, so the destructor frees just what is
// still held here.
class EglPlatform final : public Platform {
  public:
    EglPlatform(EGLDisplay display, EGLConfig config, OffscreenTarget target)
        : display_(display), config_(config), target_(target) {}

    ~EglPlatform() override {
        for (EGLContext c : {preferred_, permissive_}) {
            if (c != EGL_NO_CONTEXT) {
                if (eglGetCurrentContext() == c) {
                    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
                }
                eglDestroyContext(display_, c);
            }
        }
    }

    // Both formats are tried here, so that "no context of any format" is known before a device
    // is asked for.
    bool MakeContexts() {
        const EGLint core[] = {EGL_CONTEXT_MAJOR_VERSION,
                               3,
                               EGL_CONTEXT_MINOR_VERSION,
                               3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
        preferred_ = eglCreateContext(display_, config_, EGL_NO_CONTEXT, core);
        // The permissive context is made now only if the core one failed; otherwise CreateDevice
        // makes it on request.
        if (preferred_ == EGL_NO_CONTEXT) {
            permissive_ = MakePermissive();
        }
        return preferred_ != EGL_NO_CONTEXT || permissive_ != EGL_NO_CONTEXT;
    }

    HRESULT GetDeviceCaps(Caps& caps) override {
        GFX_FAULT_POINT("GetDeviceCaps");
        const EGLContext context = preferred_ != EGL_NO_CONTEXT ? preferred_ : permissive_;
        // The capabilities are read from the current context, so one still held here is bound and
        // stays bound. Once the slots are empty this fails.
        if (context == EGL_NO_CONTEXT ||
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
            return E_FAIL;
        }
        caps = QueryCurrentGlCaps();
        return S_OK;
    }

    HRESULT CreateDevice(DeviceType type, const PresentParameters& pp, DevicePtr& device) override {
        GFX_FAULT_POINT("CreateDevice");
        device.reset();
        EGLContext* slot = type == DeviceType::Preferred ? &preferred_ : &permissive_;
        // Only the permissive slot is refilled. A second request for the preferred type finds its
        // slot empty and gets E_FAIL.
        if (type == DeviceType::MostPermissive && permissive_ == EGL_NO_CONTEXT) {
            permissive_ = MakePermissive();
        }
        if (*slot == EGL_NO_CONTEXT ||
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, *slot) != EGL_TRUE) {
            return E_FAIL;
        }
        // The slot is cleared only after the wrapper exists, so the context has an owner
        // throughout and is not destroyed twice.
        auto context = std::make_shared<EglContext>(display_, *slot, target_);
        *slot = EGL_NO_CONTEXT; // the device's context owns it now
        return CreateGlDevice(std::move(context), pp, device) == S_OK ? S_OK : E_FAIL;
    }

  private:
    EGLContext MakePermissive() {
        // Without attributes EGL asks for version 1.0, which lets the driver return any version
        // compatible with it.
        return eglCreateContext(display_, config_, EGL_NO_CONTEXT, nullptr);
    }

    EGLDisplay display_;
    EGLConfig config_;
    OffscreenTarget target_;
    EGLContext preferred_ = EGL_NO_CONTEXT;
    EGLContext permissive_ = EGL_NO_CONTEXT;
};

} // namespace

std::unique_ptr<Platform> CreateEglPlatform(const OffscreenTarget& target) {
    // The library is checked first, since the extension query needs it; EGL_NO_DISPLAY asks for
    // the client extensions, known before any display.
    if (!epoxy_has_egl() ||
        !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        SetLastErrorDetail("EGL: no surfaceless platform (EGL_MESA_platform_surfaceless)");
        return nullptr;
    }
    const EGLDisplay display =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        return EglFailed("eglGetPlatformDisplayEXT");
    }
    // The display stays initialised for the life of the process: terminating it would pull the
    // contexts of every other device with it.
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
        return EglFailed("eglInitialize");
    }
    // Needed because every eglMakeCurrent here passes EGL_NO_SURFACE.
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")) {
        SetLastErrorDetail("EGL: no surfaceless contexts (EGL_KHR_surfaceless_context)");
        return nullptr;
    }
    // EGL starts each thread on OpenGL ES, so desktop OpenGL must be chosen before a context is
    // created.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        return EglFailed("eglBindAPI(EGL_OPENGL_API)");
    }
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!epoxy_has_egl_extension(display, "EGL_KHR_no_config_context")) {
        // The surface type defaults to the window bit; 0 drops that demand, as no surface is ever
        // made.
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0,
                                 EGL_NONE};
        EGLint count = 0;
        // A search without matches still returns EGL_TRUE, hence the test of count.
        if (eglChooseConfig(display, wanted, &config, 1, &count) != EGL_TRUE || count < 1) {
            return EglFailed("eglChooseConfig");
        }
    }
    auto platform = std::make_unique<EglPlatform>(display, config, target);
    if (!platform->MakeContexts()) {
        // The code reported belongs to the permissive attempt, the last one made.
        return EglFailed("eglCreateContext");
    }
    return platform;
}

} // namespace gfx::detail
