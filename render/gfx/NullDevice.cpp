// The do-nothing device: no context, no pixels drawn. It keeps what it is given (texture
// levels, vertex bytes, the back buffer as cleared) and checks its arguments as the OpenGL
// device does, so the renderer's logic runs and fails the same way without a GPU.
#include "data/MipChain.h"
#include "render/gfx/GfxInternal.h"
#include "render/gfx/Validation.h"

#include <array>
#include <map>
#include <new>
#include <set>
#include <vector>

namespace gfx::detail {

namespace {

// The device's stand-in for an OpenGL context: every object it makes keeps it alive, and it tells
// whose the object is.
struct NullContext {};
using NullContextPtr = std::shared_ptr<const NullContext>;

class NullObject {
  public:
    explicit NullObject(NullContextPtr context) : context_(std::move(context)) {}
    const void* Maker() const { return context_.get(); }

  private:
    NullContextPtr context_;
};

class NullCubeTexture;

using NullSurface = FaceSurface<NullCubeTexture>;

class NullCubeTexture final : public CubeTexture,
                              public NullObject,
                              public std::enable_shared_from_this<NullCubeTexture> {
  public:
    NullCubeTexture(NullContextPtr context, std::uint32_t edge, std::uint32_t levels, bool autoMips)
        : NullObject(std::move(context)), edge_(edge), levels_(levels),
          autoMips_(autoMips && levels > 1) {}

    std::uint32_t GetLevelCount() override { return levels_; }

    HRESULT GetLevelDesc(std::uint32_t level, SurfaceDesc& desc) override {
        GFX_FAULT_POINT("GetLevelDesc");
        return LevelDesc(edge_, levels_, level, desc);
    }

    HRESULT LockRect(int face, std::uint32_t level, LockedRect& rect,
                     std::uint32_t /*flags*/) override {
        GFX_FAULT_POINT("LockRect");
        rect = {};
        if (const HRESULT r = CheckWritableLevel(face, level, levels_, autoMips_); r != S_OK) {
            return r;
        }
        if (locked_.count(LevelKey(face, level)) != 0) {
            return D3DERR_INVALIDCALL;
        }
        std::vector<std::uint8_t>* memory = nullptr;
        if (const HRESULT r = Memory(face, level, memory); r != S_OK) {
            return r;
        }
        locked_.insert(LevelKey(face, level));
        rect.pitch = static_cast<int>(LevelEdge(edge_, level) * 4);
        rect.bits = memory->data();
        return S_OK;
    }

    HRESULT UnlockRect(int face, std::uint32_t level) override {
        GFX_FAULT_POINT("UnlockRect");
        if (const HRESULT r = CheckFaceLevel(face, level, levels_); r != S_OK) {
            return r;
        }
        return locked_.erase(LevelKey(face, level)) == 1 ? S_OK : D3DERR_INVALIDCALL;
    }

    HRESULT SetAutoGenFilterType(TextureFilter filter) override {
        GFX_FAULT_POINT("SetAutoGenFilterType");
        return CheckAutoGenFilter(filter);
    }

    void GenerateMipSubLevels() override {}

    HRESULT GetCubeMapSurface(int face, std::uint32_t level, SurfacePtr& surface) override {
        GFX_FAULT_POINT("GetCubeMapSurface");
        surface.reset();
        if (const HRESULT r = CheckWritableLevel(face, level, levels_, autoMips_); r != S_OK) {
            return r;
        }
        surface = std::make_shared<NullSurface>(shared_from_this(), face, level);
        return S_OK;
    }

    // The level's bytes, made (zeroed) on first use.
    HRESULT Memory(int face, std::uint32_t level, std::vector<std::uint8_t>*& out) {
        auto& memory = levels_memory_[LevelKey(face, level)];
        if (memory.empty()) {
            const std::size_t size = LevelEdge(edge_, level);
            try {
                memory.assign(size * size * 4, 0);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
        }
        out = &memory;
        return S_OK;
    }

    std::uint32_t edge_;
    std::uint32_t levels_;
    bool autoMips_;
    std::map<std::size_t, std::vector<std::uint8_t>> levels_memory_;
    std::set<std::size_t> locked_;
};

class NullVertexBuffer final : public HostVertexBuffer, public NullObject {
  public:
    NullVertexBuffer(NullContextPtr context, std::uint32_t length)
        : HostVertexBuffer(length), NullObject(std::move(context)) {}

  private:
    HRESULT Commit(std::uint32_t /*offset*/, std::uint32_t /*size*/) override { return S_OK; }
};

class NullVertexDeclaration final : public VertexDeclaration, public NullObject {
  public:
    using NullObject::NullObject;
};

class NullConstantTable final : public ConstantTable {
  public:
    HRESULT SetMatrix(Device& /*device*/, std::string_view /*name*/,
                      const float (&/*m*/)[4][4]) override {
        GFX_FAULT_POINT("SetMatrix");
        return S_OK;
    }
};

class NullShaderCode final : public ShaderCode, public NullObject {
  public:
    NullShaderCode(NullContextPtr context, Profile profile)
        : NullObject(std::move(context)), profile_(profile) {}
    Profile GetProfile() const override { return profile_; }
    Profile profile_;
};

class NullVertexShader final : public VertexShader, public NullObject {
  public:
    using NullObject::NullObject;
};

class NullPixelShader final : public PixelShader, public NullObject {
  public:
    using NullObject::NullObject;
};

class NullDevice final : public Device {
  public:
    explicit NullDevice(const NullTarget& target) : caps_(target.caps) {
        SetSize(target.width, target.height);
    }

    HRESULT GetDeviceCaps(Caps& caps) override {
        GFX_FAULT_POINT("GetDeviceCaps");
        caps = caps_;
        return S_OK;
    }

    HRESULT Reset(const PresentParameters& pp) override {
        GFX_FAULT_POINT("Reset");
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        if (const HRESULT r = BackBufferSize(pp, back_.width, back_.height, w, h); r != S_OK) {
            return r;
        }
        SetSize(w, h);
        return S_OK;
    }

    HRESULT CreateVertexBuffer(std::uint32_t length, std::uint32_t, std::uint32_t, Pool,
                               VertexBufferPtr& buffer) override {
        GFX_FAULT_POINT("CreateVertexBuffer");
        buffer.reset();
        if (const HRESULT r = CheckVertexBufferLength(length); r != S_OK) {
            return r;
        }
        buffer = std::make_shared<NullVertexBuffer>(context_, length);
        return S_OK;
    }

    HRESULT CreateVertexDeclaration(std::span<const VertexElement> elements,
                                    VertexDeclarationPtr& decl) override {
        GFX_FAULT_POINT("CreateVertexDeclaration");
        decl.reset();
        std::vector<VertexElement> kept;
        if (const HRESULT r = DeclarationElements(elements, kept); r != S_OK) {
            return r;
        }
        decl = std::make_shared<NullVertexDeclaration>(context_);
        return S_OK;
    }

    HRESULT CompileShader(std::string_view source, std::string_view entryPoint, Profile profile,
                          ShaderCodePtr& code, ConstantTablePtr& table) override {
        GFX_FAULT_POINT("CompileShader");
        code.reset();
        table.reset();
        if (const HRESULT r = CheckEntryPoint(entryPoint); r != S_OK) {
            return r;
        }
        // Without a compiler, the one fault it can still see: no entry function by that name.
        if (source.find(entryPoint) == std::string_view::npos) {
            return E_FAIL;
        }
        code = std::make_shared<NullShaderCode>(context_, profile);
        table = std::make_shared<NullConstantTable>();
        return S_OK;
    }

    HRESULT CreateVertexShader(const ShaderCodePtr& code, VertexShaderPtr& shader) override {
        GFX_FAULT_POINT("CreateVertexShader");
        shader.reset();
        std::shared_ptr<NullShaderCode> compiled;
        if (const HRESULT r = OwnShaderCode(code, Maker(), Profile::vs_2_0, compiled); r != S_OK) {
            return r;
        }
        shader = std::make_shared<NullVertexShader>(context_);
        return S_OK;
    }

    HRESULT CreatePixelShader(const ShaderCodePtr& code, PixelShaderPtr& shader) override {
        GFX_FAULT_POINT("CreatePixelShader");
        shader.reset();
        std::shared_ptr<NullShaderCode> compiled;
        if (const HRESULT r = OwnShaderCode(code, Maker(), Profile::ps_2_0, compiled); r != S_OK) {
            return r;
        }
        shader = std::make_shared<NullPixelShader>(context_);
        return S_OK;
    }

    HRESULT CreateCubeTexture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage,
                              Format format, Pool, CubeTexturePtr& texture) override {
        GFX_FAULT_POINT("CreateCubeTexture");
        texture.reset();
        if (const HRESULT r = CheckCubeTexture(edge, format, caps_); r != S_OK) {
            return r;
        }
        texture = std::make_shared<NullCubeTexture>(context_, edge,
                                                    CubeLevelCount(edge, levels, usage, caps_),
                                                    (usage & USAGE_AUTOGENMIPMAP) != 0);
        return S_OK;
    }

    HRESULT ColorFill(const SurfacePtr& surface, Color color) override {
        GFX_FAULT_POINT("ColorFill");
        std::shared_ptr<NullSurface> target;
        if (const HRESULT r = OwnObject(surface, Maker(), target); r != S_OK || !target) {
            return D3DERR_INVALIDCALL;
        }
        std::vector<std::uint8_t>* memory = nullptr;
        if (const HRESULT r = target->texture_->Memory(target->face_, target->level_, memory);
            r != S_OK) {
            return r;
        }
        for (std::size_t i = 0; i + 4 <= memory->size(); i += 4) {
            for (std::size_t b = 0; b < 4; ++b) {
                (*memory)[i + b] = static_cast<std::uint8_t>(color >> (8 * b));
            }
        }
        return S_OK;
    }

    HRESULT SetRenderState(RenderState state, std::uint32_t value) override {
        GFX_FAULT_POINT("SetRenderState");
        return CheckRenderState(state, value, caps_);
    }

    HRESULT SetSamplerState(std::uint32_t sampler, SamplerState state,
                            std::uint32_t value) override {
        GFX_FAULT_POINT("SetSamplerState");
        return CheckSamplerState(sampler, state, value);
    }

    HRESULT SetTexture(std::uint32_t stage, const CubeTexturePtr& texture) override {
        GFX_FAULT_POINT("SetTexture");
        if (const HRESULT r = CheckTextureStage(stage); r != S_OK) {
            return r;
        }
        std::shared_ptr<NullCubeTexture> own;
        if (const HRESULT r = OwnObject(texture, Maker(), own); r != S_OK) {
            return r;
        }
        textures_[stage] = std::move(own);
        return S_OK;
    }

    HRESULT SetVertexDeclaration(const VertexDeclarationPtr& decl) override {
        GFX_FAULT_POINT("SetVertexDeclaration");
        std::shared_ptr<NullVertexDeclaration> own;
        if (const HRESULT r = OwnObject(decl, Maker(), own); r != S_OK) {
            return r;
        }
        decl_ = std::move(own);
        return S_OK;
    }

    HRESULT SetVertexShader(const VertexShaderPtr& shader) override {
        GFX_FAULT_POINT("SetVertexShader");
        std::shared_ptr<NullVertexShader> own;
        if (const HRESULT r = OwnObject(shader, Maker(), own); r != S_OK) {
            return r;
        }
        vertexShader_ = std::move(own);
        return S_OK;
    }

    HRESULT SetPixelShader(const PixelShaderPtr& shader) override {
        GFX_FAULT_POINT("SetPixelShader");
        std::shared_ptr<NullPixelShader> own;
        if (const HRESULT r = OwnObject(shader, Maker(), own); r != S_OK) {
            return r;
        }
        pixelShader_ = std::move(own);
        return S_OK;
    }

    HRESULT SetStreamSource(std::uint32_t stream, const VertexBufferPtr& buffer, std::uint32_t,
                            std::uint32_t stride) override {
        GFX_FAULT_POINT("SetStreamSource");
        if (const HRESULT r = CheckStreamSource(stream, buffer != nullptr, stride); r != S_OK) {
            return r;
        }
        std::shared_ptr<NullVertexBuffer> own;
        if (const HRESULT r = OwnObject(buffer, Maker(), own); r != S_OK) {
            return r;
        }
        stream_ = std::move(own);
        return S_OK;
    }

    HRESULT Clear(std::uint32_t flags, Color color, float, std::uint32_t) override {
        GFX_FAULT_POINT("Clear");
        if ((flags & CLEAR_TARGET) != 0) {
            for (std::size_t i = 0; i + 4 <= back_.bgra.size(); i += 4) {
                for (std::size_t b = 0; b < 4; ++b) {
                    back_.bgra[i + b] = static_cast<std::uint8_t>(color >> (8 * b));
                }
            }
        }
        return S_OK;
    }

    HRESULT BeginScene() override {
        GFX_FAULT_POINT("BeginScene");
        return S_OK;
    }

    HRESULT DrawPrimitive(PrimitiveType type, std::uint32_t, std::uint32_t) override {
        GFX_FAULT_POINT("DrawPrimitive");
        return CheckDraw(type, vertexShader_ && pixelShader_ && decl_ && stream_);
    }

    HRESULT EndScene() override {
        GFX_FAULT_POINT("EndScene");
        return S_OK;
    }

    HRESULT Present() override {
        GFX_FAULT_POINT("Present");
        return S_OK;
    }

    HRESULT ReadBackBuffer(Image& image) override {
        GFX_FAULT_POINT("ReadBackBuffer");
        image = back_;
        return S_OK;
    }

    HRESULT DrawAside(bool) override {
        GFX_FAULT_POINT("DrawAside");
        return S_OK;
    }

  private:
    void SetSize(std::uint32_t w, std::uint32_t h) {
        back_.width = w;
        back_.height = h;
        back_.bgra.assign(std::size_t{w} * h * 4, 0);
    }

    // What this device's objects keep alive of it, for OwnObject.
    const void* Maker() const { return context_.get(); }

    NullContextPtr context_ = std::make_shared<const NullContext>();
    Caps caps_;
    Image back_;
    std::array<std::shared_ptr<NullCubeTexture>, kStages> textures_;
    std::shared_ptr<NullVertexDeclaration> decl_;
    std::shared_ptr<NullVertexShader> vertexShader_;
    std::shared_ptr<NullPixelShader> pixelShader_;
    std::shared_ptr<NullVertexBuffer> stream_;
};

class NullPlatform final : public Platform {
  public:
    explicit NullPlatform(const NullTarget& target) : target_(target) {}

    HRESULT GetDeviceCaps(Caps& caps) override {
        GFX_FAULT_POINT("GetDeviceCaps");
        caps = target_.caps;
        return S_OK;
    }

    HRESULT CreateDevice(DeviceType, const PresentParameters& pp, DevicePtr& device) override {
        GFX_FAULT_POINT("CreateDevice");
        device.reset();
        NullTarget sized = target_;
        if (const HRESULT r =
                BackBufferSize(pp, target_.width, target_.height, sized.width, sized.height);
            r != S_OK) {
            return r;
        }
        device = std::make_shared<NullDevice>(sized);
        return S_OK;
    }

  private:
    NullTarget target_;
};

} // namespace

std::unique_ptr<Platform> CreateNullPlatform(const NullTarget& target) {
    return std::make_unique<NullPlatform>(target);
}

} // namespace gfx::detail
