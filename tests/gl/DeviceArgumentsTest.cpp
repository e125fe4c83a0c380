// The two devices behind Gfx.h refuse the same calls with the same codes. The do-nothing device
// stands in for the OpenGL one wherever the renderer's logic is tested without a GPU, so a call
// it lets through that OpenGL refuses (or the reverse) would hide a renderer fault there.
#include "render/gfx/Gfx.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace gfx;

const char kVertexSource[] = "VS_INPUT vec4 POSITION0;\nvoid vs() { gl_Position = POSITION0; }\n";
const char kPixelSource[] = "void ps() { PS_COLOR = vec4(1.0); }\n";

DevicePtr MakeDevice(const Target& target, const PresentParameters& pp = {}) {
    const auto platform = CreatePlatform(target);
    DevicePtr device;
    if (platform) {
        EXPECT_EQ(platform->CreateDevice(DeviceType::Preferred, pp, device), S_OK);
    }
    return device;
}

// The two kinds of device at the same size.
DevicePtr MakeDevice(bool openGl, const PresentParameters& pp = {}) {
    return openGl ? MakeDevice(OffscreenTarget{64, 48}, pp) : MakeDevice(NullTarget{64, 48}, pp);
}

// The back buffer's width and height.
std::pair<std::uint32_t, std::uint32_t> BackBufferSize(Device& device) {
    Image image;
    EXPECT_EQ(device.ReadBackBuffer(image), S_OK);
    return {image.width, image.height};
}

// A 4 x 4 cube with its three levels.
CubeTexturePtr Cube(Device& device, std::uint32_t usage = 0) {
    CubeTexturePtr cube;
    EXPECT_EQ(device.CreateCubeTexture(4, 0, usage, Format::X8R8G8B8, Pool::Default, cube), S_OK);
    return cube;
}

VertexBufferPtr Buffer(Device& device) {
    VertexBufferPtr buffer;
    EXPECT_EQ(device.CreateVertexBuffer(16, 0, 0, Pool::Default, buffer), S_OK);
    return buffer;
}

HRESULT LockNew(Device& device, std::uint32_t offset, std::uint32_t size) {
    void* data = nullptr;
    return Buffer(device)->Lock(offset, size, &data, 0);
}

ShaderCodePtr Code(Device& device, const char* source, const char* entry, Profile profile) {
    ShaderCodePtr code;
    ConstantTablePtr table;
    EXPECT_EQ(device.CompileShader(source, entry, profile, code, table), S_OK);
    return code;
}

HRESULT Compile(Device& device, const char* entry) {
    ShaderCodePtr code;
    ConstantTablePtr table;
    return device.CompileShader(kVertexSource, entry, Profile::vs_2_0, code, table);
}

constexpr VertexElement kPosition{0, 0, DeclType::Float3, 0, DeclUsage::Position, 0};

HRESULT Declare(Device& device, std::vector<VertexElement> elements) {
    VertexDeclarationPtr decl;
    return device.CreateVertexDeclaration(elements, decl);
}

// A declaration of one position element, changed by `change`, and the end marker.
HRESULT DeclareOne(Device& device, void (*change)(VertexElement&)) {
    VertexElement e = kPosition;
    change(e);
    return Declare(device, {e, DeclEnd()});
}

// Locks one level, then unlocks another: the second must not release the first.
HRESULT LockThenUnlock(Device& device, int face, std::uint32_t level, int otherFace,
                       std::uint32_t otherLevel) {
    const auto cube = Cube(device);
    LockedRect rect;
    EXPECT_EQ(cube->LockRect(face, level, rect, 0), S_OK);
    const HRESULT r = cube->UnlockRect(otherFace, otherLevel);
    EXPECT_EQ(cube->UnlockRect(face, level), S_OK) << "the lock held must still be there";
    return r;
}

struct Row {
    const char* name;
    std::function<HRESULT(Device&)> call;
    HRESULT expected;
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        // cube textures
        {"cube of edge 0",
         [](Device& d) {
             CubeTexturePtr c;
             return d.CreateCubeTexture(0, 1, 0, Format::X8R8G8B8, Pool::Default, c);
         },
         D3DERR_INVALIDCALL},
        {"cube of another format",
         [](Device& d) {
             CubeTexturePtr c;
             return d.CreateCubeTexture(4, 1, 0, Format::A8R8G8B8, Pool::Default, c);
         },
         D3DERR_INVALIDCALL},
        {"cube above the largest edge",
         [](Device& d) {
             Caps caps;
             d.GetDeviceCaps(caps);
             CubeTexturePtr c;
             return d.CreateCubeTexture(caps.maxCubeTextureSize + 1, 1, 0, Format::X8R8G8B8,
                                        Pool::Default, c);
         },
         D3DERR_INVALIDCALL},
        {"size of a level past the last",
         [](Device& d) {
             SurfaceDesc desc;
             return Cube(d)->GetLevelDesc(3, desc);
         },
         D3DERR_INVALIDCALL},
        {"lock of face 6",
         [](Device& d) {
             LockedRect rect;
             return Cube(d)->LockRect(6, 0, rect, 0);
         },
         D3DERR_INVALIDCALL},
        {"lock of face -1",
         [](Device& d) {
             LockedRect rect;
             return Cube(d)->LockRect(-1, 1, rect, 0);
         },
         D3DERR_INVALIDCALL},
        {"lock of a generated level",
         [](Device& d) {
             LockedRect rect;
             return Cube(d, USAGE_AUTOGENMIPMAP)->LockRect(0, 1, rect, 0);
         },
         D3DERR_INVALIDCALL},
        {"second lock of a level",
         [](Device& d) {
             const auto cube = Cube(d);
             LockedRect rect;
             EXPECT_EQ(cube->LockRect(2, 1, rect, 0), S_OK);
             return cube->LockRect(2, 1, rect, 0);
         },
         D3DERR_INVALIDCALL},
        {"unlock of a level not locked", [](Device& d) { return Cube(d)->UnlockRect(0, 0); },
         D3DERR_INVALIDCALL},
        {"unlock of face 6 level 0 while face 0 level 1 is locked",
         [](Device& d) { return LockThenUnlock(d, 0, 1, 6, 0); }, D3DERR_INVALIDCALL},
        {"unlock of face -1 level 1 while face 5 level 0 is locked",
         [](Device& d) { return LockThenUnlock(d, 5, 0, -1, 1); }, D3DERR_INVALIDCALL},
        {"surface of a generated level",
         [](Device& d) {
             SurfacePtr s;
             return Cube(d, USAGE_AUTOGENMIPMAP)->GetCubeMapSurface(0, 1, s);
         },
         D3DERR_INVALIDCALL},
        {"surface of face 6",
         [](Device& d) {
             SurfacePtr s;
             return Cube(d)->GetCubeMapSurface(6, 0, s);
         },
         D3DERR_INVALIDCALL},
        {"generation filter None",
         [](Device& d) { return Cube(d)->SetAutoGenFilterType(TextureFilter::None); },
         D3DERR_INVALIDCALL},
        // vertex buffers and declarations
        {"buffer of 0 bytes",
         [](Device& d) {
             VertexBufferPtr b;
             return d.CreateVertexBuffer(0, 0, 0, Pool::Default, b);
         },
         D3DERR_INVALIDCALL},
        {"lock of the whole buffer by size 0", [](Device& d) { return LockNew(d, 0, 0); }, S_OK},
        {"lock running past the end", [](Device& d) { return LockNew(d, 8, 9); },
         D3DERR_INVALIDCALL},
        {"lock starting past the end", [](Device& d) { return LockNew(d, 17, 0); },
         D3DERR_INVALIDCALL},
        {"lock without a pointer", [](Device& d) { return Buffer(d)->Lock(0, 4, nullptr, 0); },
         D3DERR_INVALIDCALL},
        {"second lock of a buffer",
         [](Device& d) {
             const auto buffer = Buffer(d);
             void* data = nullptr;
             EXPECT_EQ(buffer->Lock(0, 4, &data, 0), S_OK);
             return buffer->Lock(8, 4, &data, 0);
         },
         D3DERR_INVALIDCALL},
        {"unlock of a buffer not locked", [](Device& d) { return Buffer(d)->Unlock(); },
         D3DERR_INVALIDCALL},
        {"declaration without an end", [](Device& d) { return Declare(d, {kPosition}); },
         D3DERR_INVALIDCALL},
        {"declaration of stream 1",
         [](Device& d) { return DeclareOne(d, [](VertexElement& e) { e.stream = 1; }); },
         D3DERR_INVALIDCALL},
        {"declaration of an unknown type",
         [](Device& d) {
             return DeclareOne(d, [](VertexElement& e) { e.type = DeclType::Unused; });
         },
         D3DERR_INVALIDCALL},
        {"declaration of usage index 8",
         [](Device& d) { return DeclareOne(d, [](VertexElement& e) { e.usageIndex = 8; }); },
         D3DERR_INVALIDCALL},
        // shaders
        {"entry point main", [](Device& d) { return Compile(d, "main"); }, E_FAIL},
        {"entry point that is no identifier", [](Device& d) { return Compile(d, "v s"); }, E_FAIL},
        {"entry point the text lacks", [](Device& d) { return Compile(d, "other"); }, E_FAIL},
        {"vertex shader from pixel code",
         [](Device& d) {
             VertexShaderPtr s;
             return d.CreateVertexShader(Code(d, kPixelSource, "ps", Profile::ps_2_0), s);
         },
         D3DERR_INVALIDCALL},
        {"pixel shader from vertex code",
         [](Device& d) {
             PixelShaderPtr s;
             return d.CreatePixelShader(Code(d, kVertexSource, "vs", Profile::vs_2_0), s);
         },
         D3DERR_INVALIDCALL},
        {"vertex shader from no code",
         [](Device& d) {
             VertexShaderPtr s;
             return d.CreateVertexShader(nullptr, s);
         },
         D3DERR_INVALIDCALL},
        // states and drawing
        {"cull mode 0", [](Device& d) { return d.SetRenderState(RenderState::CullMode, 0); },
         D3DERR_INVALIDCALL},
        {"cull mode 4", [](Device& d) { return d.SetRenderState(RenderState::CullMode, 4); },
         D3DERR_INVALIDCALL},
        {"lighting 2", [](Device& d) { return d.SetRenderState(RenderState::Lighting, 2); },
         D3DERR_INVALIDCALL},
        {"seamless filtering 2",
         [](Device& d) { return d.SetRenderState(RenderState::SeamlessCubeMap, 2); },
         D3DERR_INVALIDCALL},
        {"sampler 8", [](Device& d) { return d.SetSamplerState(8, SamplerState::MinFilter, 1); },
         D3DERR_INVALIDCALL},
        {"filter 3", [](Device& d) { return d.SetSamplerState(0, SamplerState::MinFilter, 3); },
         D3DERR_INVALIDCALL},
        {"sampler state past the last",
         [](Device& d) { return d.SetSamplerState(0, static_cast<SamplerState>(4), 1); },
         D3DERR_INVALIDCALL},
        {"most detailed level 100",
         [](Device& d) { return d.SetSamplerState(0, SamplerState::MaxMipLevel, 100); }, S_OK},
        {"texture stage 8", [](Device& d) { return d.SetTexture(8, nullptr); }, D3DERR_INVALIDCALL},
        {"stream 1", [](Device& d) { return d.SetStreamSource(1, nullptr, 0, 12); },
         D3DERR_INVALIDCALL},
        {"buffer with stride 0", [](Device& d) { return d.SetStreamSource(0, Buffer(d), 0, 0); },
         D3DERR_INVALIDCALL},
        {"draw with nothing bound",
         [](Device& d) { return d.DrawPrimitive(PrimitiveType::TriangleList, 0, 1); },
         D3DERR_INVALIDCALL},
        {"fill of no surface", [](Device& d) { return d.ColorFill(nullptr, 0); },
         D3DERR_INVALIDCALL},
    };
    return rows;
}

TEST(DeviceArguments, TheDoNothingDeviceRefusesWhatOpenGlRefuses) {
    const DevicePtr gl = MakeDevice(true);
    const DevicePtr null = MakeDevice(false);
    ASSERT_TRUE(gl);
    ASSERT_TRUE(null);
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(*gl), row.expected) << "OpenGL device";
        EXPECT_EQ(row.call(*null), row.expected) << "do-nothing device";
    }
}

// A side of 0 takes the target's own: at creation the target's, at a reset the one the back
// buffer has.
TEST(DeviceArguments, ASideOfZeroTakesTheTargetsSide) {
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    struct SizeRow {
        PresentParameters pp;
        Size created; // on a 64 x 48 target
        Size reset;   // from 40 x 30
    };
    const std::vector<SizeRow> rows = {
        {{0, 0}, {64, 48}, {40, 30}},
        {{0, 20}, {64, 20}, {40, 20}},
        {{24, 0}, {24, 48}, {24, 30}},
        {{24, 20}, {24, 20}, {24, 20}},
    };
    for (const SizeRow& row : rows) {
        for (const bool openGl : {true, false}) {
            SCOPED_TRACE(std::to_string(row.pp.backBufferWidth) + " x " +
                         std::to_string(row.pp.backBufferHeight) +
                         (openGl ? ", OpenGL device" : ", do-nothing device"));
            const DevicePtr device = MakeDevice(openGl, row.pp);
            ASSERT_TRUE(device);
            EXPECT_EQ(BackBufferSize(*device), row.created);
            ASSERT_EQ(device->Reset({40, 30}), S_OK);
            EXPECT_EQ(device->Reset(row.pp), S_OK);
            EXPECT_EQ(BackBufferSize(*device), row.reset);
        }
    }
}

// An object handed by `user` a call, made by `maker`.
struct HandRow {
    const char* name;
    std::function<HRESULT(Device& user, Device& maker)> call;
};

const std::vector<HandRow>& HandRows() {
    static const std::vector<HandRow> rows = {
        {"texture", [](Device& d, Device& m) { return d.SetTexture(0, Cube(m)); }},
        {"declaration",
         [](Device& d, Device& m) {
             VertexDeclarationPtr decl;
             const std::vector<VertexElement> elements{kPosition, DeclEnd()};
             EXPECT_EQ(m.CreateVertexDeclaration(elements, decl), S_OK);
             return d.SetVertexDeclaration(decl);
         }},
        {"vertex shader",
         [](Device& d, Device& m) {
             VertexShaderPtr s;
             EXPECT_EQ(m.CreateVertexShader(Code(m, kVertexSource, "vs", Profile::vs_2_0), s),
                       S_OK);
             return d.SetVertexShader(s);
         }},
        {"pixel shader",
         [](Device& d, Device& m) {
             PixelShaderPtr s;
             EXPECT_EQ(m.CreatePixelShader(Code(m, kPixelSource, "ps", Profile::ps_2_0), s), S_OK);
             return d.SetPixelShader(s);
         }},
        {"stream", [](Device& d, Device& m) { return d.SetStreamSource(0, Buffer(m), 0, 12); }},
        {"surface to fill",
         [](Device& d, Device& m) {
             SurfacePtr s;
             EXPECT_EQ(Cube(m)->GetCubeMapSurface(2, 1, s), S_OK);
             return d.ColorFill(s, ColorXrgb(1, 2, 3));
         }},
        {"vertex code",
         [](Device& d, Device& m) {
             VertexShaderPtr s;
             return d.CreateVertexShader(Code(m, kVertexSource, "vs", Profile::vs_2_0), s);
         }},
        {"pixel code",
         [](Device& d, Device& m) {
             PixelShaderPtr s;
             return d.CreatePixelShader(Code(m, kPixelSource, "ps", Profile::ps_2_0), s);
         }},
    };
    return rows;
}

// As in Direct3D 9, an object belongs to the device that made it: another device's, of the same
// kind or the other, is refused, and what was bound stays bound.
TEST(DeviceArguments, EachDeviceTakesOnlyItsOwnObjects) {
    const std::vector<std::pair<const char*, DevicePtr>> devices = {
        {"OpenGL device", MakeDevice(true)},
        {"second OpenGL device", MakeDevice(true)},
        {"do-nothing device", MakeDevice(false)},
        {"second do-nothing device", MakeDevice(false)},
    };
    for (const auto& [name, device] : devices) {
        ASSERT_TRUE(device) << name;
    }
    for (const HandRow& row : HandRows()) {
        for (const auto& [userName, user] : {devices[0], devices[2]}) {
            for (const auto& [makerName, maker] : devices) {
                SCOPED_TRACE(std::string(row.name) + " made by the " + makerName + ", for the " +
                             userName);
                EXPECT_EQ(row.call(*user, *maker), user == maker ? S_OK : D3DERR_INVALIDCALL);
            }
        }
    }
}

// A refused object leaves the one bound before in place: a draw of no primitives then finds
// everything bound.
TEST(DeviceArguments, ARefusedObjectLeavesWhatWasBound) {
    for (const bool openGl : {true, false}) {
        SCOPED_TRACE(openGl ? "OpenGL device" : "do-nothing device");
        const DevicePtr device = MakeDevice(openGl);
        const DevicePtr other = MakeDevice(openGl);
        ASSERT_TRUE(device && other);
        for (const HandRow& row : HandRows()) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(row.call(*device, *device), S_OK);
            EXPECT_EQ(row.call(*device, *other), D3DERR_INVALIDCALL);
        }
        EXPECT_EQ(device->DrawPrimitive(PrimitiveType::TriangleList, 0, 0), S_OK);
    }
}

} // namespace
