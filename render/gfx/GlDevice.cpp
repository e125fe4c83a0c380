// The OpenGL device: the operations of Gfx.h on a current context, through libepoxy.
//
// The same code serves a window (Qt's context, its default framebuffer, a buffer swap) and
// offscreen drawing (an EGL surfaceless context and a framebuffer object of our own). Every
// operation makes its context current first, so several devices can live in one process.
#include <epoxy/gl.h>

#include "platform/MipChain.h"
#include "render/gfx/CheckedDevice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace gfx::detail {

namespace {

// Vertex inputs are named after usage and index; samplers after their stage.
constexpr const char* kPositionNames[kStages] = {"POSITION0", "POSITION1", "POSITION2",
                                                 "POSITION3", "POSITION4", "POSITION5",
                                                 "POSITION6", "POSITION7"};
constexpr const char* kSamplerNames[kStages] = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7"};

const char* GlErrorName(GLenum e) {
    switch (e) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    default:
        return "GL error";
    }
}

// Errors left by calls whose results nobody checks must not be blamed on the next checked one.
void DrainGlErrors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// The one place where OpenGL errors become result codes: out of memory is E_OUTOFMEMORY, every
// other error (invalid enum, value, operation, framebuffer operation) D3DERR_INVALIDCALL.
HRESULT GlCheck(const char* label) {
    const GLenum first = glGetError();
    if (first == GL_NO_ERROR) {
        return S_OK;
    }
    DrainGlErrors();
    SetLastErrorDetail(std::string(label) + ": " + GlErrorName(first));
    return first == GL_OUT_OF_MEMORY ? E_OUTOFMEMORY : D3DERR_INVALIDCALL;
}

GLenum FaceTarget(int face) {
    return static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
}

std::string InfoLog(GLuint object, bool program) {
    GLint length = 0;
    if (program) {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    if (program) {
        glGetProgramInfoLog(object, length, nullptr, log.data());
    } else {
        glGetShaderInfoLog(object, length, nullptr, log.data());
    }
    log.resize(std::strlen(log.c_str()));
    return log;
}

// ---- texel memory -------------------------------------------------------------------------------

// Memory for whole texture levels (a 1920 face is 14.7 MB). Its content is undefined until
// written: every byte is written before it is read, so it is not cleared first.
class LevelMemory {
  public:
    LevelMemory() = default;
    explicit LevelMemory(std::size_t size)
        : data_(std::make_unique_for_overwrite<std::uint8_t[]>(size)), size_(size) {}
    LevelMemory(LevelMemory&& other) noexcept
        : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}
    LevelMemory& operator=(LevelMemory&& other) noexcept {
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

    void Release() { *this = LevelMemory(); }

  private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

// ---- objects ----------------------------------------------------------------------------------

class GlCubeTexture;

using GlSurface = FaceSurface<GlCubeTexture>;

class GlCubeTexture final : public CheckedCubeTexture<GlCubeTexture> {
  public:
    GlCubeTexture(std::shared_ptr<GlContext> context, GLuint name, std::uint32_t edge,
                  std::uint32_t levels, std::uint32_t usage)
        : CheckedCubeTexture(edge, levels, (usage & USAGE_AUTOGENMIPMAP) != 0),
          context_(std::move(context)), name_(name),
          defined_(static_cast<std::size_t>(levels) * kFaces, false) {}

    ~GlCubeTexture() override {
        if (context_->MakeCurrent()) {
            glDeleteTextures(1, &name_);
        }
    }

    void GenerateMipSubLevels() override {
        if (context_->MakeCurrent()) {
            RefreshMips();
        }
    }

    // Writes one whole level of one face (the context is current).
    HRESULT Upload(int face, std::uint32_t level, const void* texels) {
        if (!context_->MakeCurrent()) {
            return D3DERR_INVALIDCALL;
        }
        DrainGlErrors();
        const auto size = static_cast<GLsizei>(LevelEdge(edge_, level));
        Bind();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(FaceTarget(face), static_cast<GLint>(level), 0, 0, size, size, GL_BGRA,
                        GL_UNSIGNED_BYTE, texels);
        const HRESULT r = GlCheck("UnlockRect");
        if (r == S_OK) {
            defined_[LevelKey(face, level)] = true;
            if (level == 0 && AutoMips()) {
                staleMips_[static_cast<std::size_t>(face)] = true;
            }
        }
        return r;
    }

    // The lower levels of one face from its level 0 (`texels`), made here and uploaded. Each
    // level is written over the one it is made from, at the start of the same memory: output row
    // y (and pixel x in it) lies before the input rows and pixels it is made from, so nothing is
    // overwritten before it is read, and a face costs no memory beyond its level 0.
    HRESULT UploadLowerLevels(int face, std::uint8_t* texels) {
        for (std::uint32_t level = 1; level < levels_; ++level) {
            Downsample(texels, LevelEdge(edge_, level - 1), texels, LevelEdge(edge_, level));
            if (const HRESULT r = Upload(face, level, texels); r != S_OK) {
                return r;
            }
        }
        staleMips_[static_cast<std::size_t>(face)] = false;
        return S_OK;
    }

    // Remakes the lower levels of faces whose level 0 changed since they were last made, and
    // lets the memory kept for writing faces go: the texture is complete (context current).
    void RefreshMips() {
        spare_.Release();
        if (!AutoMips() ||
            std::none_of(staleMips_.begin(), staleMips_.end(), [](bool stale) { return stale; })) {
            return;
        }
        Bind();
        glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
        std::fill(defined_.begin(), defined_.end(), true);
        staleMips_.fill(false);
    }

    // Binds the texture to the active unit, for work on it outside a draw.
    void Bind() const { glBindTexture(GL_TEXTURE_CUBE_MAP, name_); }

    const void* Maker() const { return context_.get(); }

    std::shared_ptr<GlContext> context_;
    GLuint name_;
    std::vector<bool> defined_; // level of a face holds content written through the layer
    std::array<bool, kFaces> staleMips_{}; // level 0 written, lower levels not yet made from it

    struct Staging {
        bool readOnly = false;
        LevelMemory memory;
    };
    std::map<std::size_t, Staging> locks_;
    LevelMemory spare_; // the memory of the last lock, for the next

    // Sampler parameters last given to the texture, so a draw sets only what changed.
    GLint appliedMin_ = -1;
    GLint appliedMag_ = -1;
    float appliedMinLod_ = -1.0f;

  private:
    HRESULT LockLevel(int face, std::uint32_t level, std::uint32_t flags,
                      LockedRect& rect) override {
        const std::size_t key = LevelKey(face, level);
        const std::uint32_t size = LevelEdge(edge_, level);
        const std::size_t bytes = std::size_t{size} * size * 4;
        Staging staging;
        staging.readOnly = (flags & LOCK_READONLY) != 0;
        // The faces of a cube are written one after another: the memory of the last one serves
        // the next, so a cube costs one level's fresh memory instead of six.
        if (spare_.size() == bytes) {
            staging.memory = std::move(spare_);
        } else {
            try {
                staging.memory = LevelMemory(bytes);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
        }
        if (defined_[key] && (flags & LOCK_DISCARD) == 0) {
            if (!context_->MakeCurrent()) {
                return D3DERR_INVALIDCALL;
            }
            DrainGlErrors();
            Bind();
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glGetTexImage(FaceTarget(face), static_cast<GLint>(level), GL_BGRA, GL_UNSIGNED_BYTE,
                          staging.memory.data());
            if (const HRESULT r = GlCheck("LockRect"); r != S_OK) {
                return r;
            }
        }
        auto& stored = locks_[key] = std::move(staging);
        rect.pitch = static_cast<int>(size * 4);
        rect.bits = stored.memory.data();
        return S_OK;
    }

    HRESULT UnlockLevel(int face, std::uint32_t level) override {
        const auto it = locks_.find(LevelKey(face, level));
        HRESULT r = S_OK;
        if (!it->second.readOnly) {
            r = Upload(face, level, it->second.memory.data());
            if (r == S_OK && level == 0 && AutoMips()) {
                // The level is at hand here, so its lower levels are made now on the CPU: much
                // cheaper on a software rasteriser than the driver's generation, which renders
                // every level of every face (and compiles its programs on first use).
                r = UploadLowerLevels(face, it->second.memory.data());
            }
        }
        spare_ = std::move(it->second.memory);
        locks_.erase(it);
        return r;
    }
};

class GlVertexBuffer final : public HostVertexBuffer {
  public:
    GlVertexBuffer(std::shared_ptr<GlContext> context, GLuint name, std::uint32_t length)
        : HostVertexBuffer(length), context_(std::move(context)), name_(name) {}

    ~GlVertexBuffer() override {
        if (context_->MakeCurrent()) {
            glDeleteBuffers(1, &name_);
        }
    }

    const void* Maker() const { return context_.get(); }

    std::shared_ptr<GlContext> context_;
    GLuint name_;

  private:
    HRESULT Commit(std::uint32_t offset, std::uint32_t size) override {
        if (!context_->MakeCurrent()) {
            return D3DERR_INVALIDCALL;
        }
        DrainGlErrors();
        glBindBuffer(GL_ARRAY_BUFFER, name_);
        glBufferSubData(GL_ARRAY_BUFFER, offset, size, Bytes() + offset);
        return GlCheck("Unlock");
    }
};

class GlVertexDeclaration final : public VertexDeclaration {
  public:
    GlVertexDeclaration(std::shared_ptr<GlContext> context, std::vector<VertexElement> elements)
        : context_(std::move(context)), elements_(std::move(elements)) {}
    const void* Maker() const { return context_.get(); }

    std::shared_ptr<GlContext> context_;
    std::vector<VertexElement> elements_; // without the end marker
};

class GlConstantTable final : public ConstantTable {
  public:
    HRESULT SetMatrix(Device& /*device*/, std::string_view name, const float (&m)[4][4]) override {
        GFX_FAULT_POINT("SetMatrix");
        std::array<float, 16> values;
        std::memcpy(values.data(), &m[0][0], sizeof values);
        matrices_[std::string(name)] = values;
        ++version_;
        return S_OK;
    }

    std::map<std::string, std::array<float, 16>, std::less<>> matrices_; // row after row
    std::uint64_t version_ = 0;
};

class GlShaderCode final : public ShaderCode {
  public:
    GlShaderCode(std::shared_ptr<GlContext> context, GLuint name, Profile profile)
        : context_(std::move(context)), name_(name), profile_(profile),
          table_(std::make_shared<GlConstantTable>()) {}
    ~GlShaderCode() override {
        if (context_->MakeCurrent()) {
            glDeleteShader(name_);
        }
    }
    Profile GetProfile() const override { return profile_; }
    const void* Maker() const { return context_.get(); }

    std::shared_ptr<GlContext> context_;
    GLuint name_;
    Profile profile_;
    std::shared_ptr<GlConstantTable> table_;
};

class GlVertexShader final : public VertexShader {
  public:
    explicit GlVertexShader(std::shared_ptr<GlShaderCode> code) : code_(std::move(code)) {}
    const void* Maker() const { return code_->Maker(); }
    std::shared_ptr<GlShaderCode> code_;
};

class GlPixelShader final : public PixelShader {
  public:
    explicit GlPixelShader(std::shared_ptr<GlShaderCode> code) : code_(std::move(code)) {}
    const void* Maker() const { return code_->Maker(); }
    std::shared_ptr<GlShaderCode> code_;
};

// ---- device -----------------------------------------------------------------------------------

class GlDevice final : public CheckedDevice<GlCubeTexture, GlVertexBuffer, GlVertexDeclaration,
                                            GlShaderCode, GlVertexShader, GlPixelShader> {
  public:
    GlDevice(std::shared_ptr<GlContext> context, Caps caps)
        : CheckedDevice(std::move(caps)), context_(std::move(context)) {}

    ~GlDevice() override {
        if (!context_->MakeCurrent()) {
            return;
        }
        for (const Program& p : programs_) {
            glDeleteProgram(p.name);
        }
        ReleaseBuffer();
        if (vao_ != 0) {
            glDeleteVertexArrays(1, &vao_);
        }
    }

    HRESULT Init(const PresentParameters& pp) {
        if (context_->Offscreen() && !HasFramebufferObjects()) {
            SetLastErrorDetail("offscreen drawing needs framebuffer objects");
            return E_FAIL;
        }
        DrainGlErrors();
        if (caps_.glMajor >= 3 || epoxy_has_gl_extension("GL_ARB_vertex_array_object")) {
            glGenVertexArrays(1, &vao_);
            glBindVertexArray(vao_);
        }
        if (caps_.coreProfile) {
            versionLine_ = "#version 330 core\n";
        } else if (caps_.glslMajor > 1 || (caps_.glslMajor == 1 && caps_.glslMinor >= 20)) {
            versionLine_ = "#version 120\n";
        } else {
            versionLine_ = "#version 110\n";
        }
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        if (const HRESULT r =
                BackBufferSize(pp, context_->InitialWidth(), context_->InitialHeight(), w, h);
            r != S_OK) {
            return r;
        }
        return SetBackBufferSize(w, h);
    }

    HRESULT Reset(const PresentParameters& pp) override {
        GFX_FAULT_POINT("Reset");
        if (!context_->MakeCurrent()) {
            return D3DERR_INVALIDCALL;
        }
        const bool offscreen = context_->Offscreen();
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        if (const HRESULT r =
                BackBufferSize(pp, offscreen ? logicalWidth_ : context_->InitialWidth(),
                               offscreen ? logicalHeight_ : context_->InitialHeight(), w, h);
            r != S_OK) {
            return r;
        }
        return SetBackBufferSize(w, h);
    }

    HRESULT Clear(std::uint32_t flags, Color color, float /*z*/,
                  std::uint32_t /*stencil*/) override {
        GFX_FAULT_POINT("Clear");
        if (!context_->MakeCurrent()) {
            return D3DERR_INVALIDCALL;
        }
        DrainGlErrors();
        BindBackBuffer();
        // CLEAR_ZBUFFER: there is no depth buffer to clear (see Device::Clear).
        if ((flags & CLEAR_TARGET) != 0) {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                         static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                         static_cast<float>(color & 0xFF) / 255.0f,
                         static_cast<float>(color >> 24) / 255.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        return GlCheck("Clear");
    }

    HRESULT BeginScene() override {
        GFX_FAULT_POINT("BeginScene");
        if (inScene_) {
            return D3DERR_INVALIDCALL;
        }
        inScene_ = true;
        return S_OK;
    }

    HRESULT EndScene() override {
        GFX_FAULT_POINT("EndScene");
        if (!inScene_) {
            return D3DERR_INVALIDCALL;
        }
        inScene_ = false;
        return S_OK;
    }

    HRESULT Present() override {
        GFX_FAULT_POINT("Present");
        if (!context_->MakeCurrent()) {
            return D3DERR_INVALIDCALL;
        }
        if (context_->Offscreen()) {
            glFinish();
        } else {
            context_->SwapBuffers();
        }
        return S_OK;
    }

    HRESULT ReadBackBuffer(Image& image) override {
        GFX_FAULT_POINT("ReadBackBuffer");
        if (!context_->MakeCurrent()) {
            return D3DERR_INVALIDCALL;
        }
        DrainGlErrors();
        const std::size_t row = std::size_t{width_} * 4;
        try {
            image.bgra.resize(row * height_);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        BindBackBuffer();
        glReadBuffer(DrawsIntoBuffer() ? GL_COLOR_ATTACHMENT0 : GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_BGRA,
                     GL_UNSIGNED_BYTE, image.bgra.data());
        if (const HRESULT r = GlCheck("ReadBackBuffer"); r != S_OK) {
            return r;
        }
        // OpenGL's rows run bottom up; the picture's row 0 is the top of the screen. Turned over
        // in place: a frame can be 8 MB, a second copy of it is not needed.
        for (std::size_t top = 0; top < height_ / 2; ++top) {
            const auto upper = image.bgra.begin() + static_cast<std::ptrdiff_t>(row * top);
            std::swap_ranges(upper, upper + static_cast<std::ptrdiff_t>(row),
                             image.bgra.begin() +
                                 static_cast<std::ptrdiff_t>(row * (height_ - 1 - top)));
        }
        image.width = width_;
        image.height = height_;
        return S_OK;
    }

    HRESULT DrawAside(bool aside) override {
        GFX_FAULT_POINT("DrawAside");
        if (context_->Offscreen() || aside == aside_) {
            return S_OK;
        }
        if (!context_->MakeCurrent()) {
            return D3DERR_INVALIDCALL;
        }
        DrainGlErrors();
        if (aside) {
            if (!HasFramebufferObjects()) {
                SetLastErrorDetail("drawing aside needs framebuffer objects");
                return E_OUTOFMEMORY;
            }
            if (const HRESULT r = MakeBuffer(width_, height_, "DrawAside"); r != S_OK) {
                ReleaseBuffer();
                BindBackBuffer();
                return r;
            }
        } else {
            ReleaseBuffer();
        }
        aside_ = aside;
        BindBackBuffer();
        return S_OK;
    }

  private:
    const void* Maker() const override { return context_.get(); }

    HRESULT MakeVertexBuffer(std::uint32_t length, VertexBufferPtr& buffer) override {
        if (!context_->MakeCurrent()) {
            return D3DERR_INVALIDCALL;
        }
        DrainGlErrors();
        GLuint name = 0;
        glGenBuffers(1, &name);
        glBindBuffer(GL_ARRAY_BUFFER, name);
        glBufferData(GL_ARRAY_BUFFER, length, nullptr, GL_STATIC_DRAW);
        if (const HRESULT r = GlCheck("CreateVertexBuffer"); r != S_OK) {
            glDeleteBuffers(1, &name);
            return r;
        }
        try {
            buffer = std::make_shared<GlVertexBuffer>(context_, name, length);
        } catch (const std::bad_alloc&) {
            glDeleteBuffers(1, &name);
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT MakeVertexDeclaration(std::vector<VertexElement> elements,
                                  VertexDeclarationPtr& decl) override {
        decl = std::make_shared<GlVertexDeclaration>(context_, std::move(elements));
        return S_OK;
    }

    HRESULT Compile(std::string_view source, std::string_view entryPoint, Profile profile,
                    ShaderCodePtr& code, ConstantTablePtr& table) override {
        if (!context_->MakeCurrent()) {
            return D3DERR_INVALIDCALL;
        }
        DrainGlErrors();
        const bool vertex = profile == Profile::vs_2_0;
        std::string text = versionLine_ + Prelude(vertex);
        text.append(source);
        text += "\nvoid main() {\n    ";
        text.append(entryPoint);
        text += "();\n}\n";
        const GLuint name = glCreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const GLchar* ptr = text.c_str();
        const auto length = static_cast<GLint>(text.size());
        glShaderSource(name, 1, &ptr, &length);
        glCompileShader(name);
        GLint ok = GL_FALSE;
        glGetShaderiv(name, GL_COMPILE_STATUS, &ok);
        if (ok != GL_TRUE) {
            SetLastErrorDetail(InfoLog(name, false));
            glDeleteShader(name);
            DrainGlErrors();
            return E_FAIL;
        }
        if (const HRESULT r = GlCheck("CompileShader"); r != S_OK) {
            glDeleteShader(name);
            return r;
        }
        auto compiled = std::make_shared<GlShaderCode>(context_, name, profile);
        table = compiled->table_;
        code = std::move(compiled);
        return S_OK;
    }

    HRESULT MakeVertexShader(std::shared_ptr<GlShaderCode> code, VertexShaderPtr& shader) override {
        shader = std::make_shared<GlVertexShader>(std::move(code));
        return S_OK;
    }

    HRESULT MakePixelShader(std::shared_ptr<GlShaderCode> code, PixelShaderPtr& shader) override {
        shader = std::make_shared<GlPixelShader>(std::move(code));
        return S_OK;
    }

    HRESULT MakeCubeTexture(std::uint32_t edge, std::uint32_t levels, std::uint32_t usage,
                            CubeTexturePtr& texture) override {
        if (!context_->MakeCurrent()) {
            return D3DERR_INVALIDCALL;
        }
        DrainGlErrors();
        GLuint name = 0;
        glGenTextures(1, &name);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, name);
        if (epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_texture_storage")) {
            // Every level of every face in one allocation the driver need never revise.
            glTexStorage2D(GL_TEXTURE_CUBE_MAP, static_cast<GLsizei>(levels), GL_RGBA8,
                           static_cast<GLsizei>(edge), static_cast<GLsizei>(edge));
        } else {
            for (std::uint32_t level = 0; level < levels; ++level) {
                const auto size = static_cast<GLsizei>(LevelEdge(edge, level));
                for (int face = 0; face < kFaces; ++face) {
                    glTexImage2D(FaceTarget(face), static_cast<GLint>(level), GL_RGBA8, size, size,
                                 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
                }
            }
        }
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (epoxy_gl_version() >= 33 || epoxy_has_gl_extension("GL_ARB_texture_swizzle")) {
            // X8R8G8B8's fourth byte is no alpha: Direct3D samples such a texture with alpha 1.
            // Saying so also spares the software driver unpacking and filtering a fourth channel.
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        }
        if (const HRESULT r = GlCheck("CreateCubeTexture"); r != S_OK) {
            glDeleteTextures(1, &name);
            return r;
        }
        texture = std::make_shared<GlCubeTexture>(context_, name, edge, levels, usage);
        return S_OK;
    }

    HRESULT Fill(GlSurface& target, Color color) override {
        const std::uint32_t size = LevelEdge(target.texture_->edge_, target.level_);
        std::vector<std::uint32_t> texels;
        try {
            texels.assign(std::size_t{size} * size, color);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // Little-endian words hold blue, green, red, alpha in memory order, as GL_BGRA reads.
        return target.texture_->Upload(target.face_, target.level_, texels.data());
    }

    HRESULT Draw(std::uint32_t startVertex, std::uint32_t count) override {
        if (count == 0) {
            return S_OK;
        }
        if (!context_->MakeCurrent()) {
            return D3DERR_INVALIDCALL;
        }
        DrainGlErrors();
        Program* program = nullptr;
        if (const HRESULT r = LinkedProgram(program); r != S_OK) {
            return r;
        }
        glUseProgram(program->name);
        UploadConstants(*program, *vertexShader_->code_->table_, program->vertexVersion);
        UploadConstants(*program, *pixelShader_->code_->table_, program->pixelVersion);
        BindBackBuffer();
        BindStream();
        BindTextures();
        if (cullMode_ == CULL_NONE) {
            glDisable(GL_CULL_FACE);
        } else {
            // Direct3D names the winding as seen on the screen; OpenGL's window y grows upwards,
            // which keeps "clockwise on the screen" clockwise.
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glFrontFace(cullMode_ == CULL_CCW ? GL_CW : GL_CCW);
        }
        if (caps_.seamlessCubeMap) {
            if (seamless_) {
                glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
            } else {
                glDisable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
            }
        }
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(startVertex),
                     static_cast<GLsizei>(count * 3));
        return GlCheck("DrawPrimitive");
    }

    struct Program {
        std::weak_ptr<GlVertexShader> vertex;
        std::weak_ptr<GlPixelShader> pixel;
        GLuint name = 0;
        std::uint64_t vertexVersion = ~std::uint64_t{0};
        std::uint64_t pixelVersion = ~std::uint64_t{0};
        std::map<std::string, GLint, std::less<>> locations;
    };

    bool HasFramebufferObjects() const {
        return caps_.glMajor >= 3 || epoxy_has_gl_extension("GL_ARB_framebuffer_object");
    }

    std::string Prelude(bool vertex) const {
        if (caps_.coreProfile) {
            return vertex ? "#define VS_INPUT in\n#define VARYING out\n#define TEX_CUBE texture\n"
                          : "#define VARYING in\n#define TEX_CUBE texture\n"
                            "out vec4 gfx_FragColor;\n#define PS_COLOR gfx_FragColor\n";
        }
        return vertex ? "#define VS_INPUT attribute\n#define VARYING varying\n"
                        "#define TEX_CUBE textureCube\n"
                      : "#define VARYING varying\n#define TEX_CUBE textureCube\n"
                        "#define PS_COLOR gl_FragColor\n";
    }

    // A back buffer of w x h device-independent pixels (the context is current).
    HRESULT SetBackBufferSize(std::uint32_t w, std::uint32_t h) {
        DrainGlErrors();
        const double ratio = context_->PixelRatio();
        const auto pw = static_cast<std::uint32_t>(std::lround(w * ratio));
        const auto ph = static_cast<std::uint32_t>(std::lround(h * ratio));
        GLint maxViewport[2] = {0, 0};
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
        GLint maxRenderbuffer = 0;
        if (DrawsIntoBuffer()) {
            glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
        }
        if (pw == 0 || ph == 0 || pw > static_cast<std::uint32_t>(maxViewport[0]) ||
            ph > static_cast<std::uint32_t>(maxViewport[1]) ||
            (DrawsIntoBuffer() && (pw > static_cast<std::uint32_t>(maxRenderbuffer) ||
                                   ph > static_cast<std::uint32_t>(maxRenderbuffer)))) {
            SetLastErrorDetail("back buffer size out of range");
            return D3DERR_INVALIDCALL;
        }
        if (DrawsIntoBuffer()) {
            if (const HRESULT r = MakeBuffer(pw, ph, "Reset"); r != S_OK) {
                return r;
            }
        }
        width_ = pw;
        height_ = ph;
        logicalWidth_ = w;
        logicalHeight_ = h;
        BindBackBuffer();
        return GlCheck("Reset");
    }

    // A framebuffer object of pw x ph physical pixels, bound (the context is current). `label`
    // names the call in reports.
    HRESULT MakeBuffer(std::uint32_t pw, std::uint32_t ph, const char* label) {
        if (fbo_ == 0) {
            glGenFramebuffers(1, &fbo_);
            glGenRenderbuffers(1, &colorBuffer_);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(pw),
                              static_cast<GLsizei>(ph));
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  colorBuffer_);
        if (const HRESULT r = GlCheck(label); r != S_OK) {
            return r;
        }
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            SetLastErrorDetail(std::string(label) + ": framebuffer incomplete");
            return E_OUTOFMEMORY;
        }
        // A new buffer starts black, not with whatever memory it got.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        return S_OK;
    }

    void ReleaseBuffer() {
        if (fbo_ != 0) {
            glDeleteFramebuffers(1, &fbo_);
            glDeleteRenderbuffers(1, &colorBuffer_);
            fbo_ = 0;
            colorBuffer_ = 0;
        }
    }

    bool DrawsIntoBuffer() const { return context_->Offscreen() || aside_; }

    void BindBackBuffer() {
        glBindFramebuffer(GL_FRAMEBUFFER, DrawsIntoBuffer() ? fbo_ : context_->WindowFramebuffer());
        glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    }

    HRESULT LinkedProgram(Program*& out) {
        // Programs whose shaders are gone go with them.
        for (auto it = programs_.begin(); it != programs_.end();) {
            if (it->vertex.expired() || it->pixel.expired()) {
                glDeleteProgram(it->name);
                it = programs_.erase(it);
            } else {
                ++it;
            }
        }
        for (Program& p : programs_) {
            if (p.vertex.lock() == vertexShader_ && p.pixel.lock() == pixelShader_) {
                out = &p;
                return S_OK;
            }
        }
        const GLuint name = glCreateProgram();
        glAttachShader(name, vertexShader_->code_->name_);
        glAttachShader(name, pixelShader_->code_->name_);
        for (int i = 0; i < kStages; ++i) {
            glBindAttribLocation(name, static_cast<GLuint>(i), kPositionNames[i]);
        }
        glLinkProgram(name);
        GLint ok = GL_FALSE;
        glGetProgramiv(name, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            SetLastErrorDetail(InfoLog(name, true));
            glDeleteProgram(name);
            DrainGlErrors();
            return E_FAIL;
        }
        glUseProgram(name);
        for (int i = 0; i < kStages; ++i) {
            const GLint location = glGetUniformLocation(name, kSamplerNames[i]);
            if (location >= 0) {
                glUniform1i(location, i);
            }
        }
        Program p;
        p.vertex = vertexShader_;
        p.pixel = pixelShader_;
        p.name = name;
        programs_.push_back(std::move(p));
        out = &programs_.back();
        return GlCheck("DrawPrimitive");
    }

    void UploadConstants(Program& program, const GlConstantTable& table, std::uint64_t& uploaded) {
        if (uploaded == table.version_) {
            return;
        }
        for (const auto& [name, values] : table.matrices_) {
            auto it = program.locations.find(name);
            if (it == program.locations.end()) {
                it = program.locations
                         .emplace(name, glGetUniformLocation(program.name, name.c_str()))
                         .first;
            }
            if (it->second >= 0) {
                // The values are row after row; GL_TRUE makes [i][j] the program's row i, col j.
                glUniformMatrix4fv(it->second, 1, GL_TRUE, values.data());
            }
        }
        uploaded = table.version_;
    }

    void BindStream() {
        glBindBuffer(GL_ARRAY_BUFFER, stream_->name_);
        std::array<bool, kStages> used{};
        for (const VertexElement& e : decl_->elements_) {
            const GLuint location = e.usageIndex;
            used[location] = true;
            glEnableVertexAttribArray(location);
            const std::uintptr_t offset = std::uintptr_t{streamOffset_} + e.offset;
            glVertexAttribPointer(location, static_cast<GLint>(e.type) + 1, GL_FLOAT, GL_FALSE,
                                  static_cast<GLsizei>(streamStride_),
                                  reinterpret_cast<const void*>(offset));
        }
        for (GLuint i = 0; i < kStages; ++i) {
            if (!used[i]) {
                glDisableVertexAttribArray(i);
            }
        }
    }

    void BindTextures() {
        for (int stage = 0; stage < kStages; ++stage) {
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + stage));
            GlCubeTexture* texture = textures_[stage].get();
            if (texture == nullptr) {
                glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
                continue;
            }
            texture->RefreshMips();
            texture->Bind();
            ApplySampler(*texture, samplers_[stage]);
        }
        glActiveTexture(GL_TEXTURE0);
    }

    static void ApplySampler(GlCubeTexture& texture, const std::array<std::uint32_t, 4>& s) {
        const auto maxMipLevel = s[static_cast<std::size_t>(SamplerState::MaxMipLevel)];
        const auto mip =
            static_cast<TextureFilter>(s[static_cast<std::size_t>(SamplerState::MipFilter)]);
        const bool magLinear = s[static_cast<std::size_t>(SamplerState::MagFilter)] ==
                               static_cast<std::uint32_t>(TextureFilter::Linear);
        const bool minLinear = s[static_cast<std::size_t>(SamplerState::MinFilter)] ==
                               static_cast<std::uint32_t>(TextureFilter::Linear);
        GLint min = minLinear ? GL_LINEAR : GL_NEAREST;
        if (texture.levels_ > 1 && mip == TextureFilter::Point) {
            min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        } else if (texture.levels_ > 1 && mip == TextureFilter::Linear) {
            min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        }
        const GLint mag = magLinear ? GL_LINEAR : GL_NEAREST;
        const auto minLod = static_cast<float>(maxMipLevel);
        if (texture.appliedMin_ != min) {
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, min);
            texture.appliedMin_ = min;
        }
        if (texture.appliedMag_ != mag) {
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, mag);
            texture.appliedMag_ = mag;
        }
        if (texture.appliedMinLod_ != minLod) {
            glTexParameterf(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_LOD, minLod);
            texture.appliedMinLod_ = minLod;
        }
    }

    std::shared_ptr<GlContext> context_;
    std::string versionLine_;
    std::uint32_t width_ = 0; // back buffer in physical pixels
    std::uint32_t height_ = 0;
    std::uint32_t logicalWidth_ = 0;
    std::uint32_t logicalHeight_ = 0;
    bool aside_ = false; // a window's frames go into fbo_ (see DrawAside)
    GLuint fbo_ = 0;     // the offscreen back buffer, or a window's while drawing aside
    GLuint colorBuffer_ = 0;
    GLuint vao_ = 0;
    bool inScene_ = false;
    std::vector<Program> programs_;
};

} // namespace

Caps QueryCurrentGlCaps() {
    Caps caps;
    const int version = epoxy_gl_version();
    caps.glMajor = version / 10;
    caps.glMinor = version % 10;
    const int glsl = version >= 20 ? epoxy_glsl_version() : 0;
    caps.glslMajor = glsl / 100;
    caps.glslMinor = glsl % 100;
    if (version >= 32) {
        GLint mask = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        caps.coreProfile = (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
    }
    GLint maxCube = 0;
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &maxCube);
    caps.maxCubeTextureSize = static_cast<std::uint32_t>(std::max(maxCube, 0));
    caps.seamlessCubeMap = version >= 32 || epoxy_has_gl_extension("GL_ARB_seamless_cube_map");
    caps.autoGenMipmap = version >= 30 || epoxy_has_gl_extension("GL_ARB_framebuffer_object") ||
                         epoxy_has_gl_extension("GL_EXT_framebuffer_object");
    DrainGlErrors();
    return caps;
}

HRESULT CreateGlDevice(std::shared_ptr<GlContext> context, const PresentParameters& pp,
                       DevicePtr& device) {
    device.reset();
    if (!context->MakeCurrent()) {
        return E_FAIL;
    }
    auto made = std::make_shared<GlDevice>(context, QueryCurrentGlCaps());
    if (const HRESULT r = made->Init(pp); r != S_OK) {
        return r;
    }
    device = std::move(made);
    return S_OK;
}

} // namespace gfx::detail
