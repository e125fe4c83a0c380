// TEngine: the one drawing device of the program, made for the main window (or offscreen), and
// the creation services the renderer needs. CheckResult turns every checked result of the
// rendering subsystem into the program's fatal report.
#pragma once

#include "camera/MathUnit.h"
#include "data/Bitmap.h"
#include "render/gfx/Gfx.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

inline constexpr const char* kRenderFailureText = "Не удается воспроизвести панораму";

class TEngine {
  public:
    // Create: the platform for `wnd`, its capability check and the device (preferred context,
    // else the most permissive one). Every failure ends the process (exit 1 or 2, per `setup`).
    // `screenSize` takes no part: the back buffer has the target's size.
    TEngine(const gfx::Target& wnd, TVector2u screenSize, bool setup);
    // Destroy: releases the wrapper's reference to the device.
    ~TEngine();

    TEngine(const TEngine&) = delete;
    TEngine& operator=(const TEngine&) = delete;

    // Back buffer of w x h; a failed reset ends the process ("device.Reset(w, h): NAME").
    void Resize(std::uint32_t w, std::uint32_t h);
    // A vertex buffer holding `dataSize` bytes from `vertices`. True whenever it returns.
    bool CreateVertexBuffer(const void* vertices, std::uint32_t dataSize, std::uint32_t FVF,
                            gfx::VertexBufferPtr& vertexObject);
    // A cube texture of `edge` for a panorama's faces: its mip chain made by the device from
    // each face's level 0, which is written by locking. A failure ends the process
    // ("device.CreateCubeTexture: NAME").
    void NewCube(std::uint32_t edge, gfx::CubeTexturePtr& cube);
    // Compiles `shaderSrc` with `entryPoint` for vs_2_0 and makes the vertex program.
    bool CreateVertexShader(const std::string& shaderSrc, const std::string& entryPoint,
                            gfx::VertexShaderPtr& shader, gfx::ConstantTablePtr& constTable);
    // The same for ps_2_0 and a pixel program.
    bool CreatePixelShader(const std::string& shaderSrc, const std::string& entryPoint,
                           gfx::PixelShaderPtr& shader, gfx::ConstantTablePtr& constTable);
    // Copies a 24- or 32-bit bitmap into level 0 of face `faceInd`, the "surface" of the name
    // (row 0 = the face's top row, texels X8R8G8B8 with top byte 0xFF); other formats leave the
    // face as it was. A bitmap larger than the face, or one whose rows are shorter than it
    // claims, is refused through FatalError(..., "INIT_MESS").
    void BmpToSurface(const Bitmap& bmp, const gfx::CubeTexturePtr& cubeMap, int faceInd);
    // Locks level 0 of face faceInd, lets `fill` write w x h texels into it, then unlocks:
    // BmpToSurface with the copy left to the caller (a decoder writing straight into the
    // texture). A size larger than the face is refused before anything is written; failures are
    // reported as BmpToSurface reports them, and so is an exception thrown by `fill`.
    void FillSurface(const gfx::CubeTexturePtr& cubeMap, int faceInd, std::uint32_t w,
                     std::uint32_t h,
                     const std::function<void(std::uint8_t* bits, std::size_t pitch)>& fill);
    // FillSurface's first step alone, for a fill that runs elsewhere while the program goes on:
    // level 0 of face faceInd locked for w x h texels, its memory returned, failures reported as
    // FillSurface reports them. The texture's UnlockRect then uploads what was written.
    gfx::LockedRect LockFace(const gfx::CubeTexturePtr& cubeMap, int faceInd, std::uint32_t w,
                             std::uint32_t h);

    // Diagnostics, used by nothing in the program and kept in EngineDiagnostics.cpp; results go
    // to NoteResult.
    // Fills size x size texels (at most the face) of level 0 with opaque green.
    void WriteFace(const gfx::CubeTexturePtr& cubemap, int faceInd, std::uint32_t size);
    // Fills one level of a face with opaque red.
    void FillFace(const gfx::CubeTexturePtr& cubemap, int faceInd, int levelInd);
    // Reads the first 100 bytes of level 0 of a face and drops them.
    void ReadFace(const gfx::CubeTexturePtr& cubemap, int faceInd);
    // A one-level cube texture from an uncompressed 32-bit cube DDS file (level 0 of each face);
    // `cubemap` stays empty for any other file. Sets linear filtering on sampler 0.
    void CreateCubeTextureFromDDS(const std::string& fileName, gfx::CubeTexturePtr& cubemap);

    gfx::DevicePtr device; // the device; the renderer uses it directly for states and drawing

  private:
    // CreateVertexShader and CreatePixelShader: compiles for `profile`, then makes the program
    // with `create`; `compileLog` and `createLog` begin the fatal report of the step that fails.
    template <class Shader>
    bool CreateShader(const std::string& shaderSrc, const std::string& entryPoint,
                      gfx::Profile profile, const char* compileLog,
                      gfx::HRESULT (gfx::Device::*create)(const gfx::ShaderCodePtr&,
                                                          std::shared_ptr<Shader>&),
                      const char* createLog, std::shared_ptr<Shader>& shader,
                      gfx::ConstantTablePtr& constTable);

    gfx::PresentParameters d3dpp; // kept for every Resize, which changes only the size
};

// Returns when `result` is S_OK; otherwise FatalError(logPrefix + ": " + HResultName(result),
// userText), for success codes such as S_FALSE as well.
void CheckResult(const std::string& logPrefix, const std::string& userText, gfx::HRESULT result);

// Looks the result up and reports nothing: the diagnostic operations go on whatever happens.
void NoteResult(gfx::HRESULT result);

// The name of a result code in log lines; "Unknown error" for codes without one.
std::string HResultName(gfx::HRESULT result);
