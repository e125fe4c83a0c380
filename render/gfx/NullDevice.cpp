// The do-nothing device: no context, no pixels drawn. It keeps what it is given (texture
// levels, vertex bytes, the back buffer as cleared), and CheckedDevice checks its arguments as it
// checks the OpenGL device's, so the renderer's logic runs and fails the same way without a GPU.
#include "platform/MipChain.h"
#include "render/gfx/CheckedDevice.h"

#include <map>
#include <new>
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

class NullCubeTexture final : public CheckedCubeTexture<NullCubeTexture>, public NullObject {
  public:
    NullCubeTexture(NullContextPtr context, std::uint32_t edge, std::uint32_t levels, bool autoMips)
        : CheckedCubeTexture(edge, levels, autoMips), NullObject(std::move(context)) {}

    void GenerateMipSubLevels() override {}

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

  private:
    HRESULT LockLevel(int face, std::uint32_t level, std::uint32_t /*flags*/,
                      LockedRect& rect) override {
        std::vector<std::uint8_t>* memory = nullptr;
        if (const HRESULT r = Memory(face, level, memory); r != S_OK) {
            return r;
        }
        rect.pitch = static_cast<int>(LevelEdge(edge_, level) * 4);
        rect.bits = memory->data();
        return S_OK;
    }

    HRESULT UnlockLevel(int /*face*/, std::uint32_t /*level*/) override { return S_OK; }

    std::map<std::size_t, std::vector<std::uint8_t>> levels_memory_;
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

class NullDevice final
    : public CheckedDevice<NullCubeTexture, NullVertexBuffer, NullVertexDeclaration, NullShaderCode,
                           NullVertexShader, NullPixelShader> {
  public:
    explicit NullDevice(const NullTarget& target) : CheckedDevice(target.caps) {
        SetSize(target.width, target.height);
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
    const void* Maker() const override { return context_.get(); }

    HRESULT MakeVertexBuffer(std::uint32_t length, VertexBufferPtr& buffer) override {
        buffer = std::make_shared<NullVertexBuffer>(context_, length);
        return S_OK;
    }

    HRESULT MakeVertexDeclaration(std::vector<VertexElement> /*elements*/,
                                  VertexDeclarationPtr& decl) override {
        decl = std::make_shared<NullVertexDeclaration>(context_);
        return S_OK;
    }

    HRESULT Compile(std::string_view source, std::string_view entryPoint, Profile profile,
                    ShaderCodePtr& code, ConstantTablePtr& table) override {
        // Without a compiler, the one fault it can still see: no entry function by that name.
        if (source.find(entryPoint) == std::string_view::npos) {
            return E_FAIL;
        }
        code = std::make_shared<NullShaderCode>(context_, profile);
        table = std::make_shared<NullConstantTable>();
        return S_OK;
    }

    HRESULT MakeVertexShader(std::shared_ptr<NullShaderCode> /*code*/,
                             VertexShaderPtr& shader) override {
        shader = std::make_shared<NullVertexShader>(context_);
        return S_OK;
    }

    HRESULT MakePixelShader(std::shared_ptr<NullShaderCode> /*code*/,
                            PixelShaderPtr& shader) override {
        shader = std::make_shared<NullPixelShader>(context_);
        return S_OK;
    }

    HRESULT MakeCubeTexture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage,
                            CubeTexturePtr& texture) override {
        texture = std::make_shared<NullCubeTexture>(context_, edge, levels,
                                                    (usage & USAGE_AUTOGENMIPMAP) != 0);
        return S_OK;
    }

    HRESULT Fill(NullSurface& target, Color color) override {
        std::vector<std::uint8_t>* memory = nullptr;
        if (const HRESULT r = target.texture_->Memory(target.face_, target.level_, memory);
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

    HRESULT Draw(std::uint32_t /*startVertex*/, std::uint32_t /*count*/) override { return S_OK; }

    void SetSize(std::uint32_t w, std::uint32_t h) {
        back_.width = w;
        back_.height = h;
        back_.bgra.assign(std::size_t{w} * h * 4, 0);
    }

    NullContextPtr context_ = std::make_shared<const NullContext>();
    Image back_;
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
