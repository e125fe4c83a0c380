#include "render/EngineUnit.h"

#include "errors/ErrorHandlingUnit.h"
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

const std::string kNoGraphicsText = "Отсутствует нужная версия directx";
const std::string kOldDriverText = "Пожалуйста обновите драйвер видеокарты";

// Locks level 0 of a face for writing w x h texels of it; throws when they do not fit. The
// device uploads the whole level at the unlock, so the texels outside w x h must hold the face's
// own: only a fill of the whole face may discard what the level held.
gfx::LockedRect LockWholeFace(const gfx::CubeTexturePtr& cubeMap, int faceInd, std::uint32_t w,
                              std::uint32_t h) {
    gfx::SurfaceDesc face;
    cubeMap->GetLevelDesc(0, face);
    const bool whole = w > 0 && w == face.width && h == face.height;
    gfx::LockedRect rect;
    const gfx::HRESULT r = cubeMap->LockRect(faceInd, 0, rect, whole ? gfx::LOCK_DISCARD : 0);
    CheckResult("CreateCubeTexture->BmpToSurface->cubemap.LockRect", kRenderFailureText, r);
    // Never a texel past the face.
    if (w > face.width || h > face.height) {
        throw std::runtime_error("bitmap " + std::to_string(w) + "x" + std::to_string(h) +
                                 " is larger than the face (" + std::to_string(face.width) + "x" +
                                 std::to_string(face.height) + ")");
    }
    return rect;
}

[[noreturn]] void FillFailed(const std::exception& e) {
    FatalError(std::string("CreateCubeTexture->BmpToSurface: ") + e.what(), "INIT_MESS");
}

} // namespace

std::string HResultName(gfx::HRESULT result) {
    return gfx::ResultName(result);
}

void CheckResult(const std::string& logPrefix, const std::string& userText, gfx::HRESULT result) {
    if (result == gfx::S_OK) {
        return;
    }
    FatalError(logPrefix + ": " + HResultName(result), userText);
}

TEngine::TEngine(const gfx::Target& wnd, TVector2u /*screenSize*/, bool setup) {
    std::unique_ptr<gfx::Platform> platform = gfx::CreatePlatform(wnd);
    if (!platform) {
        // The log line is fixed and names no cause: the cause goes to standard error.
        std::fprintf(stderr, "no OpenGL: %s\n", gfx::LastErrorDetail().c_str());
        FatalSetupError("Direct3DCreate9() Failed", kNoGraphicsText, setup, kExitNoGraphics);
    }
    // Capabilities that cannot be read count as too old: the probe cannot vouch for them.
    gfx::Caps caps;
    platform->GetDeviceCaps(caps);
    if (caps.glMajor < 2 || caps.glslMajor == 0) {
        SetupCheckFailed("GetDeviceCaps.VertexShaderVersion < 2.0", kOldDriverText, setup,
                         kExitNoDevice);
    }
    d3dpp = gfx::PresentParameters{};
    device.reset();
    gfx::HRESULT r = platform->CreateDevice(gfx::DeviceType::Preferred, d3dpp, device);
    if (gfx::Failed(r) || !device) {
        device.reset();
        r = platform->CreateDevice(gfx::DeviceType::MostPermissive, d3dpp, device);
        if (gfx::Failed(r) || !device) {
            FatalSetupError("CreateDevice", kOldDriverText, setup, kExitNoDevice);
        }
    }
    // The platform goes; the device keeps its own context.
}

TEngine::~TEngine() = default;

void TEngine::Resize(std::uint32_t w, std::uint32_t h) {
    d3dpp.backBufferWidth = w;
    d3dpp.backBufferHeight = h;
    const gfx::HRESULT r = device->Reset(d3dpp);
    CheckResult("device.Reset(" + std::to_string(w) + ", " + std::to_string(h) + ")",
                kRenderFailureText, r);
}

bool TEngine::CreateVertexBuffer(const void* vertices, std::uint32_t dataSize, std::uint32_t FVF,
                                 gfx::VertexBufferPtr& vertexObject) {
    vertexObject.reset();
    gfx::HRESULT r = device->CreateVertexBuffer(dataSize, 0, FVF, gfx::Pool::Default, vertexObject);
    CheckResult("device.CreateVertexBuffer()", kRenderFailureText, r);
    void* memory = nullptr;
    r = vertexObject->Lock(0, dataSize, &memory, 0);
    CheckResult("CreateVertexBuffer->vertexObject.Lock()", kRenderFailureText, r);
    std::memcpy(memory, vertices, dataSize);
    vertexObject->Unlock();
    return true;
}

void TEngine::NewCube(std::uint32_t edge, gfx::CubeTexturePtr& cube) {
    const gfx::HRESULT created =
        device->CreateCubeTexture(edge, 0, gfx::USAGE_AUTOGENMIPMAP | gfx::USAGE_DYNAMIC,
                                  gfx::Format::X8R8G8B8, gfx::Pool::Default, cube);
    CheckResult("device.CreateCubeTexture", kRenderFailureText, created);
}

template <class Shader>
bool TEngine::CreateShader(const std::string& shaderSrc, const std::string& entryPoint,
                           gfx::Profile profile, const char* compileLog,
                           gfx::HRESULT (gfx::Device::*create)(const gfx::ShaderCodePtr&,
                                                               std::shared_ptr<Shader>&),
                           const char* createLog, std::shared_ptr<Shader>& shader,
                           gfx::ConstantTablePtr& constTable) {
    shader.reset();
    constTable.reset();
    gfx::ShaderCodePtr code;
    gfx::HRESULT r = device->CompileShader(shaderSrc, entryPoint, profile, code, constTable);
    CheckResult(compileLog, kRenderFailureText, r);
    r = ((*device).*create)(code, shader);
    CheckResult(createLog, kRenderFailureText, r);
    return true;
}

bool TEngine::CreateVertexShader(const std::string& shaderSrc, const std::string& entryPoint,
                                 gfx::VertexShaderPtr& shader, gfx::ConstantTablePtr& constTable) {
    return CreateShader(shaderSrc, entryPoint, gfx::Profile::vs_2_0,
                        "vertexShader, D3DXCompileShader()", &gfx::Device::CreateVertexShader,
                        "device.CreateVertexShader", shader, constTable);
}

bool TEngine::CreatePixelShader(const std::string& shaderSrc, const std::string& entryPoint,
                                gfx::PixelShaderPtr& shader, gfx::ConstantTablePtr& constTable) {
    return CreateShader(shaderSrc, entryPoint, gfx::Profile::ps_2_0, "PS, D3DXCompileShader()",
                        &gfx::Device::CreatePixelShader, "device.CreatePixelShader", shader,
                        constTable);
}

void TEngine::FillSurface(const gfx::CubeTexturePtr& cubeMap, int faceInd, std::uint32_t w,
                          std::uint32_t h,
                          const std::function<void(std::uint8_t* bits, std::size_t pitch)>& fill) {
    try {
        const gfx::LockedRect rect = LockWholeFace(cubeMap, faceInd, w, h);
        fill(static_cast<std::uint8_t*>(rect.bits), static_cast<std::size_t>(rect.pitch));
        cubeMap->UnlockRect(faceInd, 0);
    } catch (const std::exception& e) {
        FillFailed(e);
    }
}

gfx::LockedRect TEngine::LockFace(const gfx::CubeTexturePtr& cubeMap, int faceInd, std::uint32_t w,
                                  std::uint32_t h) {
    try {
        return LockWholeFace(cubeMap, faceInd, w, h);
    } catch (const std::exception& e) {
        FillFailed(e);
    }
}

void TEngine::BmpToSurface(const Bitmap& bmp, const gfx::CubeTexturePtr& cubeMap, int faceInd) {
    const bool copied = bmp.bitsPerPixel == 24 || bmp.bitsPerPixel == 32;
    // A bitmap of another format writes nothing, so its size does not matter.
    const std::uint32_t w = copied ? bmp.width : 0;
    const std::uint32_t h = copied ? bmp.height : 0;
    FillSurface(cubeMap, faceInd, w, h, [&](std::uint8_t* base, std::size_t pitch) {
        const std::size_t bytesPerPixel = bmp.bitsPerPixel / 8;
        // Never a byte past the bitmap.
        if (h > 0 && (bmp.stride < w * bytesPerPixel ||
                      bmp.pixels.size() < bmp.stride * (h - 1) + w * bytesPerPixel)) {
            throw std::runtime_error("bitmap rows are shorter than its size says");
        }
        for (std::uint32_t y = 0; y < h; ++y) {
            std::uint8_t* dst = base + pitch * y;
            // One loop per pixel size, so the compiler can widen each.
            if (bytesPerPixel == 3) {
                CopyRowToBgrx<3>(bmp.Row(y), dst, w);
            } else {
                CopyRowToBgrx<4>(bmp.Row(y), dst, w);
            }
        }
    });
}
