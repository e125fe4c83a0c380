// Every failure of the device wrapper: the log line "prefix: NAME", the user text and the exit
// code, each forced through the device layer's fault seam (or met for real) on an offscreen
// OpenGL device made inside the dying child.
#include "render/EngineUnit.h"

#include "tests/support/FatalRows.h"

namespace {

using namespace testsupport;

const std::string kNoGl = "Отсутствует нужная версия directx";
const std::string kDriver = "Пожалуйста обновите драйвер видеокарты";
const std::string kRender = "Не удается воспроизвести панораму";

const char* const kVertexText = "VS_INPUT vec2 POSITION0;\n"
                                "void VS() { gl_Position = vec4(POSITION0, 0.0, 1.0); }\n";
const char* const kPixelText = "void PS() { PS_COLOR = vec4(1.0); }\n";

gfx::Target Offscreen() {
    return gfx::OffscreenTarget{64, 48};
}

void MakeEngine(bool setup) {
    TEngine engine(Offscreen(), {1920, 1080}, setup);
}

gfx::NullTarget OldDriver(int glMajor, int glslMajor) {
    gfx::NullTarget target;
    target.caps.glMajor = glMajor;
    target.caps.glslMajor = glslMajor;
    return target;
}

// An engine with a 4 x 4 cube texture; the bitmap is copied into face 2.
void CopyIntoFace(const Bitmap& bmp) {
    TEngine engine(Offscreen(), {1920, 1080}, false);
    gfx::CubeTexturePtr cube;
    ASSERT_EQ(engine.device->CreateCubeTexture(4, 0, gfx::USAGE_AUTOGENMIPMAP | gfx::USAGE_DYNAMIC,
                                               gfx::Format::X8R8G8B8, gfx::Pool::Default, cube),
              gfx::S_OK);
    engine.BmpToSurface(bmp, cube, 2);
}

// Runs `step` on a working engine after injecting the fault.
std::function<void()> WithFault(const char* call, gfx::HRESULT code,
                                std::function<void(TEngine&)> step, int skip = 0) {
    return [=] {
        TEngine engine(Offscreen(), {1920, 1080}, false);
        gfx::InjectFault(call, code, skip);
        step(engine);
    };
}

void VertexShader(TEngine& e, const std::string& text) {
    gfx::VertexShaderPtr shader;
    gfx::ConstantTablePtr table;
    e.CreateVertexShader(text, "VS", shader, table);
}

void PixelShader(TEngine& e, const std::string& text) {
    gfx::PixelShaderPtr shader;
    gfx::ConstantTablePtr table;
    e.CreatePixelShader(text, "PS", shader, table);
}

void VertexBuffer(TEngine& e) {
    const float triangle[6] = {0, 0, 2, 0, 0, 2};
    gfx::VertexBufferPtr buffer;
    e.CreateVertexBuffer(triangle, sizeof triangle, 2, buffer);
}

} // namespace

TEST(EngineFailures, EachFailureLogsItsLineShowsItsTextAndEndsWithItsCode) {
    Bitmap shortRows(4, 4, 24);
    shortRows.pixels.resize(40); // claims 4 rows of 12 bytes, holds 3 and a third
    const std::vector<FatalRow> rows = {
        // Create: no OpenGL at all; the cause goes to standard error.
        {"no OpenGL",
         [] {
             gfx::InjectFault("CreatePlatform", gfx::E_FAIL);
             MakeEngine(false);
         },
         kExitNoGraphics,
         "Direct3DCreate9() Failed",
         std::nullopt,
         kNoGl,
         {},
         "^no OpenGL: CreatePlatform: injected fault\nDirect3DCreate9\\(\\) Failed\n$"},
        {"no OpenGL, setup mode",
         [] {
             gfx::InjectFault("CreatePlatform", gfx::E_FAIL);
             MakeEngine(true);
         },
         kExitNoGraphics,
         "Direct3DCreate9() Failed",
         kNoGl,
         std::nullopt,
         {},
         "^no OpenGL: CreatePlatform: injected fault\nDirect3DCreate9\\(\\) Failed\n" + kNoGl +
             "\n$"},
        {"no window (not injected)",
         [] {
             TEngine e(static_cast<QWindow*>(nullptr), {1920, 1080}, false);
         },
         kExitNoGraphics,
         "Direct3DCreate9() Failed",
         std::nullopt,
         kNoGl,
         {},
         "^no OpenGL: no window to draw in\nDirect3DCreate9\\(\\) Failed\n$"},
        // Create: OpenGL below 2.0, or no shading language, stops setup mode only.
        {"OpenGL 1.5, setup mode",
         [] {
             TEngine e(OldDriver(1, 0), {800, 600}, true);
         },
         kExitNoDevice, "GetDeviceCaps.VertexShaderVersion < 2.0", kDriver, std::nullopt},
        {"no GLSL, setup mode",
         [] {
             TEngine e(OldDriver(2, 0), {800, 600}, true);
         },
         kExitNoDevice, "GetDeviceCaps.VertexShaderVersion < 2.0", kDriver, std::nullopt},
        // Create: neither context becomes current.
        {"no device",
         [] {
             gfx::InjectFault("CreateDevice", gfx::E_FAIL);
             MakeEngine(false);
         },
         kExitNoDevice, "CreateDevice", std::nullopt, kDriver},
        {"no device, setup mode",
         [] {
             gfx::InjectFault("CreateDevice", gfx::D3DERR_INVALIDCALL);
             MakeEngine(true);
         },
         kExitNoDevice, "CreateDevice", kDriver, std::nullopt},
        // Resize.
        {"reset refused",
         WithFault("Reset", gfx::D3DERR_INVALIDCALL, [](TEngine& e) { e.Resize(1024, 768); }),
         kExitFatal, "device.Reset(1024, 768): D3DERR_INVALIDCALL", std::nullopt, kRender},
        {"reset beyond OpenGL's limit (not injected)",
         [] {
             TEngine e(Offscreen(), {1920, 1080}, false);
             e.Resize(100000, 100000);
         },
         kExitFatal, "device.Reset(100000, 100000): D3DERR_INVALIDCALL", std::nullopt, kRender},
        {"reset returning S_FALSE",
         WithFault("Reset", gfx::S_FALSE, [](TEngine& e) { e.Resize(640, 480); }), kExitFatal,
         "device.Reset(640, 480): S_FALSE", std::nullopt, kRender},
        // CreateVertexBuffer.
        {"vertex buffer", WithFault("CreateVertexBuffer", gfx::E_OUTOFMEMORY, VertexBuffer),
         kExitFatal, "device.CreateVertexBuffer(): E_OUTOFMEMORY", std::nullopt, kRender},
        {"vertex buffer lock", WithFault("Lock", gfx::S_FALSE, VertexBuffer), kExitFatal,
         "CreateVertexBuffer->vertexObject.Lock(): S_FALSE", std::nullopt, kRender},
        // CreateVertexShader and CreatePixelShader.
        {"vertex compile, code without a name",
         WithFault("CompileShader", gfx::D3DERR_DEVICELOST,
                   [](TEngine& e) { VertexShader(e, kVertexText); }),
         kExitFatal, "vertexShader, D3DXCompileShader(): Unknown error", std::nullopt, kRender},
        {"vertex text that does not compile (not injected)",
         [] {
             TEngine e(Offscreen(), {1920, 1080}, false);
             VertexShader(e, "void VS() { gl_Position = undeclared; }");
         },
         kExitFatal, "vertexShader, D3DXCompileShader(): E_FAIL", std::nullopt, kRender},
        {"vertex entry point missing (not injected)",
         [] {
             TEngine e(Offscreen(), {1920, 1080}, false);
             VertexShader(e, "void NotVS() { gl_Position = vec4(0.0); }");
         },
         kExitFatal, "vertexShader, D3DXCompileShader(): E_FAIL", std::nullopt, kRender},
        {"vertex shader object",
         WithFault("CreateVertexShader", gfx::E_INVALIDARG,
                   [](TEngine& e) { VertexShader(e, kVertexText); }),
         kExitFatal, "device.CreateVertexShader: E_INVALIDARG", std::nullopt, kRender},
        {"pixel text that does not compile (not injected)",
         [] {
             TEngine e(Offscreen(), {1920, 1080}, false);
             VertexShader(e, kVertexText);
             PixelShader(e, "void PS() { PS_COLOR = 1.0 +; }");
         },
         kExitFatal, "PS, D3DXCompileShader(): E_FAIL", std::nullopt, kRender},
        {"pixel compile after a good vertex compile",
         WithFault(
             "CompileShader", gfx::E_OUTOFMEMORY,
             [](TEngine& e) {
                 VertexShader(e, kVertexText);
                 PixelShader(e, kPixelText);
             },
             1),
         kExitFatal, "PS, D3DXCompileShader(): E_OUTOFMEMORY", std::nullopt, kRender},
        {"pixel shader object",
         WithFault("CreatePixelShader", gfx::D3DERR_WASSTILLDRAWING,
                   [](TEngine& e) { PixelShader(e, kPixelText); }),
         kExitFatal, "device.CreatePixelShader: D3DERR_WASSTILLDRAWING", std::nullopt, kRender},
        // BmpToSurface.
        {"face lock",
         [] {
             gfx::InjectFault("LockRect", gfx::E_FAIL);
             CopyIntoFace(Bitmap(4, 4, 24));
         },
         kExitFatal, "CreateCubeTexture->BmpToSurface->cubemap.LockRect: E_FAIL", std::nullopt,
         kRender},
        {"bitmap wider than the face", [] { CopyIntoFace(Bitmap(5, 4, 24)); }, kExitFatal,
         "CreateCubeTexture->BmpToSurface: bitmap 5x4 is larger than the face (4x4)", std::nullopt,
         "INIT_MESS"},
        {"bitmap taller than the face", [] { CopyIntoFace(Bitmap(4, 8, 32)); }, kExitFatal,
         "CreateCubeTexture->BmpToSurface: bitmap 4x8 is larger than the face (4x4)", std::nullopt,
         "INIT_MESS"},
        {"bitmap shorter than it claims", [&] { CopyIntoFace(shortRows); }, kExitFatal,
         "CreateCubeTexture->BmpToSurface: bitmap rows are shorter than its size says",
         std::nullopt, "INIT_MESS"},
    };
    RunFatalRows(rows);
}
