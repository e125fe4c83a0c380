// OpenGL on a window: a QWindow of surface type OpenGLSurface with a QOpenGLContext of its own,
// presenting by a buffer swap. Only QtGui is used here; the window layer embeds the QWindow in
// its widgets.
#include "render/gfx/GfxInternal.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPointer>
#include <QSurfaceFormat>
#include <QWindow>

#include <algorithm>

namespace gfx::detail {

namespace {

// On Wayland the compositor shows whole buffers only, so a present never tears, and Qt's plugin
// makes a blocking swap by waiting up to 100 ms for the compositor's frame callback. weston 10
// sends none to a window embedded in another (a subsurface): every frame would wait the full
// 100 ms. The frame loop's tick paces the frames there.
bool OnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// At most one present per vertical retrace where a present can tear; none waits on Wayland.
int SwapInterval() {
    return OnWayland() ? 0 : 1;
}

// Both formats start from the window's own (buffer sizes included), so the context fits the
// visual the window has.
QSurfaceFormat PreferredFormat(QSurfaceFormat format) {
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(SwapInterval());
    return format;
}

// Asks for nothing beyond the window's buffers but OpenGL itself: any version, any profile.
QSurfaceFormat PermissiveFormat(QSurfaceFormat format) {
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(2, 0);
    format.setProfile(QSurfaceFormat::NoProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(SwapInterval());
    return format;
}

std::unique_ptr<QOpenGLContext> MakeContext(const QSurfaceFormat& format) {
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(format);
    if (!context->create()) {
        return nullptr;
    }
    return context;
}

class QtWindowContext final : public GlContext {
  public:
    QtWindowContext(QWindow* window, std::unique_ptr<QOpenGLContext> context)
        : window_(window), context_(std::move(context)), wayland_(OnWayland()) {}

    ~QtWindowContext() override {
        // The context goes before the stand-in surface it may be current on.
        if (QOpenGLContext::currentContext() == context_.get()) {
            context_->doneCurrent();
        }
        context_.reset();
    }

    // The first call after each present goes through Qt; the others of the frame are free. The
    // window system may give the window a new drawing surface at any time, and only Qt's
    // makeCurrent binds it: on Wayland the window's EGL surface is made there, once the window
    // has a size, which it has not yet when the device is made (the context is then current on
    // no surface at all, and every present would go nowhere).
    bool MakeCurrent() override {
        QSurface* surface = window_ ? static_cast<QSurface*>(window_.data()) : StandIn();
        if (bound_ && QOpenGLContext::currentContext() == context_.get() &&
            context_->surface() == surface) {
            return true;
        }
        bound_ = surface != nullptr && context_->makeCurrent(surface);
        return bound_;
    }
    bool Offscreen() const override { return false; }
    std::uint32_t WindowFramebuffer() override { return context_->defaultFramebufferObject(); }
    std::uint32_t InitialWidth() override {
        return window_ ? static_cast<std::uint32_t>(std::max(window_->width(), 1)) : 1;
    }
    std::uint32_t InitialHeight() override {
        return window_ ? static_cast<std::uint32_t>(std::max(window_->height(), 1)) : 1;
    }
    double PixelRatio() override { return window_ ? window_->devicePixelRatio() : 1.0; }
    // A window is shown once the window system says it is exposed. Qt's Wayland plugin says so
    // of an embedded window only now and then (after a resize that waited for a present), and
    // takes it back once a frame callback is 100 ms late, which under weston is always: there a
    // visible window presents, and a buffer the compositor does not show costs nothing.
    void SwapBuffers() override {
        if (window_ && (window_->isExposed() || (wayland_ && window_->isVisible()))) {
            context_->swapBuffers(window_);
        }
        bound_ = false;
    }

  private:
    // Once the window is gone, objects still need a current context to delete their names.
    QSurface* StandIn() {
        if (!standIn_) {
            standIn_ = std::make_unique<QOffscreenSurface>();
            standIn_->setFormat(context_->format());
            standIn_->create();
        }
        return standIn_.get();
    }

    QPointer<QWindow> window_;
    std::unique_ptr<QOffscreenSurface> standIn_;
    std::unique_ptr<QOpenGLContext> context_;
    const bool wayland_;
    bool bound_ = false; // made current through Qt since the last present
};

class QtWindowPlatform final : public Platform {
  public:
    explicit QtWindowPlatform(QWindow* window) : window_(window) {}

    bool MakeContexts() {
        preferred_ = MakeContext(PreferredFormat(window_->format()));
        if (!preferred_) {
            permissive_ = MakeContext(PermissiveFormat(window_->format()));
        }
        return preferred_ || permissive_;
    }

    HRESULT GetDeviceCaps(Caps& caps) override {
        GFX_FAULT_POINT("GetDeviceCaps");
        const QOpenGLContext* context = preferred_ ? preferred_.get() : permissive_.get();
        if (context == nullptr) {
            return E_FAIL;
        }
        // Qt reads the version the context really got when it creates it; the shading language
        // follows from it.
        const QSurfaceFormat format = context->format();
        caps = {};
        caps.glMajor = format.majorVersion();
        caps.glMinor = format.minorVersion();
        caps.coreProfile = format.profile() == QSurfaceFormat::CoreProfile;
        const int v = caps.glMajor * 10 + caps.glMinor;
        if (v >= 33) {
            caps.glslMajor = caps.glMajor;
            caps.glslMinor = caps.glMinor * 10;
        } else if (v >= 20) {
            static constexpr int kGlsl[] = {110, 120, 0, 0, 0, 0, 0, 0, 0, 0, 130, 140, 150};
            const int glsl = kGlsl[v - 20];
            caps.glslMajor = glsl / 100;
            caps.glslMinor = glsl % 100;
        }
        return S_OK;
    }

    HRESULT CreateDevice(DeviceType type, const PresentParameters& pp, DevicePtr& device) override {
        GFX_FAULT_POINT("CreateDevice");
        device.reset();
        std::unique_ptr<QOpenGLContext>& slot =
            type == DeviceType::Preferred ? preferred_ : permissive_;
        if (type == DeviceType::MostPermissive && !permissive_ && window_) {
            permissive_ = MakeContext(PermissiveFormat(window_->format()));
        }
        if (!slot || !window_ || !slot->makeCurrent(window_)) {
            return E_FAIL;
        }
        auto context = std::make_shared<QtWindowContext>(window_, std::move(slot));
        return CreateGlDevice(std::move(context), pp, device) == S_OK ? S_OK : E_FAIL;
    }

  private:
    QPointer<QWindow> window_;
    std::unique_ptr<QOpenGLContext> preferred_;
    std::unique_ptr<QOpenGLContext> permissive_;
};

} // namespace

std::unique_ptr<Platform> CreateQtWindowPlatform(QWindow* window) {
    // QOpenGLContext needs a running QGuiApplication; without one there is no OpenGL to be had.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        SetLastErrorDetail("no QGuiApplication is running");
        return nullptr;
    }
    if (window->handle() == nullptr) {
        window->setSurfaceType(QSurface::OpenGLSurface);
        QSurfaceFormat format = PreferredFormat(window->requestedFormat());
        format.setDepthBufferSize(0);
        format.setStencilBufferSize(0);
        window->setFormat(format);
        window->create();
    }
    if (window->handle() == nullptr) {
        SetLastErrorDetail("the window has no native surface");
        return nullptr;
    }
    auto platform = std::make_unique<QtWindowPlatform>(window);
    if (!platform->MakeContexts()) {
        // Qt has said why on standard error (GLX's or EGL's complaint) as it failed.
        SetLastErrorDetail("no OpenGL context of either format (OpenGL 3.3 core, 2.0)");
        return nullptr;
    }
    return platform;
}

} // namespace gfx::detail
