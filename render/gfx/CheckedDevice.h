// The members of Gfx.h whose checks are the same on every device behind it, written once in front
// of the backends: each takes its fault point, checks its arguments (Validation.h), turns a handed
// object into the backend's own type, and only then calls the backend's hook. A new rule written
// here holds for the OpenGL device and the do-nothing device alike. What a device is told to bind
// or set is kept here too, so that a draw checks the same bindings on both.
#pragma once

#include "render/gfx/GfxInternal.h"
#include "render/gfx/Validation.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace gfx::detail {

// A cube texture of `Self` (the backend's own class): the level checks, the lock bookkeeping and
// the face surfaces. The backend writes LockLevel and UnlockLevel.
template <class Self>
class CheckedCubeTexture : public CubeTexture, public std::enable_shared_from_this<Self> {
  public:
    std::uint32_t GetLevelCount() final { return levels_; }

    HRESULT GetLevelDesc(std::uint32_t level, SurfaceDesc& desc) final {
        GFX_FAULT_POINT("GetLevelDesc");
        return LevelDesc(edge_, levels_, level, desc);
    }

    HRESULT LockRect(int face, std::uint32_t level, LockedRect& rect, std::uint32_t flags) final {
        GFX_FAULT_POINT("LockRect");
        rect = {};
        if (const HRESULT r = CheckWritableLevel(face, level, levels_, autoMips_); r != S_OK) {
            return r;
        }
        const std::size_t key = LevelKey(face, level);
        if (locked_[key]) {
            return D3DERR_INVALIDCALL;
        }
        const HRESULT r = LockLevel(face, level, flags, rect);
        locked_[key] = r == S_OK;
        return r;
    }

    HRESULT UnlockRect(int face, std::uint32_t level) final {
        GFX_FAULT_POINT("UnlockRect");
        if (const HRESULT r = CheckFaceLevel(face, level, levels_); r != S_OK) {
            return r;
        }
        const std::size_t key = LevelKey(face, level);
        if (!locked_[key]) {
            return D3DERR_INVALIDCALL;
        }
        // The lock ends whatever the upload gives.
        locked_[key] = false;
        return UnlockLevel(face, level);
    }

    HRESULT SetAutoGenFilterType(TextureFilter filter) final {
        GFX_FAULT_POINT("SetAutoGenFilterType");
        return CheckAutoGenFilter(filter);
    }

    HRESULT GetCubeMapSurface(int face, std::uint32_t level, SurfacePtr& surface) final {
        GFX_FAULT_POINT("GetCubeMapSurface");
        surface.reset();
        if (const HRESULT r = CheckWritableLevel(face, level, levels_, autoMips_); r != S_OK) {
            return r;
        }
        surface = std::make_shared<FaceSurface<Self>>(this->shared_from_this(), face, level);
        return S_OK;
    }

    // True when the lower levels are made from level 0, which alone may then be written.
    bool AutoMips() const { return autoMips_; }

    const std::uint32_t edge_;
    const std::uint32_t levels_;

  protected:
    CheckedCubeTexture(std::uint32_t edge, std::uint32_t levels, bool autoMips)
        : edge_(edge), levels_(levels), autoMips_(autoMips && levels > 1),
          locked_(static_cast<std::size_t>(levels) * kFaces, false) {}

    // A level that exists, may be written and is not locked: its memory into `rect`.
    virtual HRESULT LockLevel(int face, std::uint32_t level, std::uint32_t flags,
                              LockedRect& rect) = 0;
    // The lock of a level LockLevel locked has ended (the level is no longer counted as locked).
    virtual HRESULT UnlockLevel(int face, std::uint32_t level) = 0;

  private:
    const bool autoMips_;
    std::vector<bool> locked_; // by LevelKey
};

// A device whose objects are of the backend's own types given here (its face surfaces are
// FaceSurface<OwnTexture>). Each hook is called with arguments that passed every check, with the
// handed objects already the device's own.
template <class OwnTexture, class OwnVertexBuffer, class OwnDeclaration, class OwnCode,
          class OwnVertexShader, class OwnPixelShader>
class CheckedDevice : public Device {
  public:
    using OwnSurface = FaceSurface<OwnTexture>;

    HRESULT GetDeviceCaps(Caps& caps) final {
        GFX_FAULT_POINT("GetDeviceCaps");
        caps = caps_;
        return S_OK;
    }

    HRESULT CreateVertexBuffer(std::uint32_t length, std::uint32_t /*usage*/, std::uint32_t /*fvf*/,
                               Pool /*pool*/, VertexBufferPtr& buffer) final {
        GFX_FAULT_POINT("CreateVertexBuffer");
        buffer.reset();
        if (const HRESULT r = CheckVertexBufferLength(length); r != S_OK) {
            return r;
        }
        return MakeVertexBuffer(length, buffer);
    }

    HRESULT CreateVertexDeclaration(std::span<const VertexElement> elements,
                                    VertexDeclarationPtr& decl) final {
        GFX_FAULT_POINT("CreateVertexDeclaration");
        decl.reset();
        std::vector<VertexElement> kept;
        if (const HRESULT r = DeclarationElements(elements, kept); r != S_OK) {
            return r;
        }
        return MakeVertexDeclaration(std::move(kept), decl);
    }

    HRESULT CompileShader(std::string_view source, std::string_view entryPoint, Profile profile,
                          ShaderCodePtr& code, ConstantTablePtr& table) final {
        GFX_FAULT_POINT("CompileShader");
        code.reset();
        table.reset();
        if (const HRESULT r = CheckEntryPoint(entryPoint); r != S_OK) {
            return r;
        }
        return Compile(source, entryPoint, profile, code, table);
    }

    HRESULT CreateVertexShader(const ShaderCodePtr& code, VertexShaderPtr& shader) final {
        GFX_FAULT_POINT("CreateVertexShader");
        return MakeShader(code, Profile::vs_2_0, &CheckedDevice::MakeVertexShader, shader);
    }

    HRESULT CreatePixelShader(const ShaderCodePtr& code, PixelShaderPtr& shader) final {
        GFX_FAULT_POINT("CreatePixelShader");
        return MakeShader(code, Profile::ps_2_0, &CheckedDevice::MakePixelShader, shader);
    }

    HRESULT CreateCubeTexture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage,
                              Format format, Pool /*pool*/, CubeTexturePtr& texture) final {
        GFX_FAULT_POINT("CreateCubeTexture");
        texture.reset();
        if (const HRESULT r = CheckCubeTexture(edge, format, caps_); r != S_OK) {
            return r;
        }
        return MakeCubeTexture(edge, CubeLevelCount(edge, levels, usage, caps_), usage, texture);
    }

    HRESULT ColorFill(const SurfacePtr& surface, Color color) final {
        GFX_FAULT_POINT("ColorFill");
        std::shared_ptr<OwnSurface> target;
        if (const HRESULT r = OwnObject(surface, Maker(), target); r != S_OK || !target) {
            return D3DERR_INVALIDCALL;
        }
        return Fill(*target, color);
    }

    HRESULT SetRenderState(RenderState state, std::uint32_t value) final {
        GFX_FAULT_POINT("SetRenderState");
        if (const HRESULT r = CheckRenderState(state, value, caps_); r != S_OK) {
            return r;
        }
        if (state == RenderState::CullMode) {
            cullMode_ = value;
        } else if (state == RenderState::SeamlessCubeMap) {
            seamless_ = value == 1;
        }
        return S_OK;
    }

    HRESULT SetSamplerState(std::uint32_t sampler, SamplerState state, std::uint32_t value) final {
        GFX_FAULT_POINT("SetSamplerState");
        if (const HRESULT r = CheckSamplerState(sampler, state, value); r != S_OK) {
            return r;
        }
        samplers_[sampler][static_cast<std::size_t>(state)] = value;
        return S_OK;
    }

    HRESULT SetTexture(std::uint32_t stage, const CubeTexturePtr& texture) final {
        GFX_FAULT_POINT("SetTexture");
        if (const HRESULT r = CheckTextureStage(stage); r != S_OK) {
            return r;
        }
        return Bind(texture, textures_[stage]);
    }

    HRESULT SetVertexDeclaration(const VertexDeclarationPtr& decl) final {
        GFX_FAULT_POINT("SetVertexDeclaration");
        return Bind(decl, decl_);
    }

    HRESULT SetVertexShader(const VertexShaderPtr& shader) final {
        GFX_FAULT_POINT("SetVertexShader");
        return Bind(shader, vertexShader_);
    }

    HRESULT SetPixelShader(const PixelShaderPtr& shader) final {
        GFX_FAULT_POINT("SetPixelShader");
        return Bind(shader, pixelShader_);
    }

    HRESULT SetStreamSource(std::uint32_t stream, const VertexBufferPtr& buffer,
                            std::uint32_t offset, std::uint32_t stride) final {
        GFX_FAULT_POINT("SetStreamSource");
        if (const HRESULT r = CheckStreamSource(stream, buffer != nullptr, stride); r != S_OK) {
            return r;
        }
        if (const HRESULT r = Bind(buffer, stream_); r != S_OK) {
            return r;
        }
        streamOffset_ = offset;
        streamStride_ = stride;
        return S_OK;
    }

    HRESULT DrawPrimitive(PrimitiveType type, std::uint32_t startVertex,
                          std::uint32_t count) final {
        GFX_FAULT_POINT("DrawPrimitive");
        if (const HRESULT r = CheckDraw(type, vertexShader_ && pixelShader_ && decl_ && stream_);
            r != S_OK) {
            return r;
        }
        return Draw(startVertex, count);
    }

  protected:
    explicit CheckedDevice(Caps caps) : caps_(std::move(caps)) {
        // Direct3D's defaults: point filtering, no mip filtering, every level allowed.
        samplers_.fill({0, static_cast<std::uint32_t>(TextureFilter::None),
                        static_cast<std::uint32_t>(TextureFilter::Point),
                        static_cast<std::uint32_t>(TextureFilter::Point)});
    }

    // What this device's objects keep alive of it, for OwnObject.
    virtual const void* Maker() const = 0;

    // The hooks, each after its member's checks; `buffer`, `decl`, `code`, `shader` and
    // `texture` are empty when called.
    virtual HRESULT MakeVertexBuffer(std::uint32_t length, VertexBufferPtr& buffer) = 0;
    virtual HRESULT MakeVertexDeclaration(std::vector<VertexElement> elements,
                                          VertexDeclarationPtr& decl) = 0;
    virtual HRESULT Compile(std::string_view source, std::string_view entryPoint, Profile profile,
                            ShaderCodePtr& code, ConstantTablePtr& table) = 0;
    virtual HRESULT MakeVertexShader(std::shared_ptr<OwnCode> code, VertexShaderPtr& shader) = 0;
    virtual HRESULT MakePixelShader(std::shared_ptr<OwnCode> code, PixelShaderPtr& shader) = 0;
    // `levels`: the count the texture gets (CubeLevelCount).
    virtual HRESULT MakeCubeTexture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage,
                                    CubeTexturePtr& texture) = 0;
    virtual HRESULT Fill(OwnSurface& target, Color color) = 0;
    // Every binding a draw needs is set; `count` triangles from `startVertex`.
    virtual HRESULT Draw(std::uint32_t startVertex, std::uint32_t count) = 0;

    Caps caps_;
    std::array<std::shared_ptr<OwnTexture>, kStages> textures_;
    std::array<std::array<std::uint32_t, 4>, kStages> samplers_{}; // by SamplerState
    std::uint32_t cullMode_ = CULL_CCW;
    bool seamless_ = false;
    std::shared_ptr<OwnDeclaration> decl_;
    std::shared_ptr<OwnVertexShader> vertexShader_;
    std::shared_ptr<OwnPixelShader> pixelShader_;
    std::shared_ptr<OwnVertexBuffer> stream_;
    std::uint32_t streamOffset_ = 0;
    std::uint32_t streamStride_ = 0;

  private:
    // Code compiled for `profile` by this device, made into a program by `make`.
    template <typename Shader>
    HRESULT MakeShader(const ShaderCodePtr& code, Profile profile,
                       HRESULT (CheckedDevice::*make)(std::shared_ptr<OwnCode>,
                                                      std::shared_ptr<Shader>&),
                       std::shared_ptr<Shader>& shader) {
        shader.reset();
        std::shared_ptr<OwnCode> compiled;
        if (const HRESULT r = OwnShaderCode(code, Maker(), profile, compiled); r != S_OK) {
            return r;
        }
        return (this->*make)(std::move(compiled), shader);
    }

    // `handed` as the device's own object into `bound`; another device's leaves `bound` as it
    // was.
    template <typename Own, typename Handed>
    HRESULT Bind(const std::shared_ptr<Handed>& handed, std::shared_ptr<Own>& bound) {
        std::shared_ptr<Own> own;
        if (const HRESULT r = OwnObject(handed, Maker(), own); r != S_OK) {
            return r;
        }
        bound = std::move(own);
        return S_OK;
    }
};

} // namespace gfx::detail
