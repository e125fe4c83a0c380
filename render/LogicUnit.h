// TLogic: the scene behind the main window. Decides setup mode, owns the device wrapper, the
// programs, the screen triangle, the panorama source and the cube texture made from its faces,
// and draws one frame per request (view::Frame: the camera's inverse matrix, or a lens).
#pragma once

#include "camera/MathUnit.h"
#include "camera/Projection.h"
#include "data/Bitmap.h"
#include "data/ResourceHandlingUnit.h"
#include "render/EngineUnit.h"
#include "render/PhotoSharpener.h"
#include "render/ShadersSourcesUnit.h"
#include "render/gfx/Gfx.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TLogic {
  public:
    // Create. `wnd`: the drawing target (the main window's QWindow*, or an offscreen size);
    // `screenSize`: the screen in pixels (takes no part in drawing); `firstArgument`: the first
    // command-line argument, if any. "SYSTEMINFO" (exact) is setup mode: the process ends with
    // exit code 0 once the device exists (or 1/2 when it cannot be had). Anything else names a
    // container file; none shows the carried panorama. Every failure ends the process.
    // `decoding`: OnDemand decodes each face straight into the texture, so that the faces never
    // exist whole beside it; Ahead reads the container before the device is made and decodes
    // the faces meanwhile (faster, for a one-shot render, at the cost of the decoded faces; a bad
    // container is then reported before a missing device).
    TLogic(const gfx::Target& wnd, TVector2u screenSize, std::optional<std::string> firstArgument,
           Decoding decoding = Decoding::OnDemand);
    // Destroy: the device objects, then the panorama source, then the device.
    ~TLogic();

    TLogic(const TLogic&) = delete;
    TLogic& operator=(const TLogic&) = delete;

    // One frame: the frame's programs bound (for a camera's matrix the rectilinear ones, which
    // take the transpose of invMatr; for a lens those of its road, made the first time it is
    // drawn, a failure there ending the process as InitPano's do), clear to white, the triangle,
    // the level line when it is shown, present. Without a panorama nothing at all happens, not
    // even a clear.
    void Draw(const view::Frame& frame);
    // The back buffer takes the new client size (device-independent pixels). The texture, the
    // triangle and the programs stay: OpenGL keeps them across a change of surface size.
    void Resize(std::uint32_t w, std::uint32_t h);
    // The level line across the middle row of every frame Draw presents (ShadersSourcesUnit.h),
    // two rows of the client size high, once the renderer has been resized; never in a frame
    // DrawAndRead gives. Its programs and
    // vertices are made the first time it is drawn; a failure there ends the process as InitPano's
    // do.
    void ShowLevelLine(bool shown) { levelLine = shown; }
    // Shows another container file (ends the process when it cannot be read).
    void OpenNewPanorama(const std::string& fileName);
    // Shows the faces of `source`, read from fileName, which becomes the panorama's source (its
    // start view, the reads to come, which decode on demand). Every failure of the texture ends
    // the process, as OpenNewPanorama's do.
    void ShowPanorama(std::unique_ptr<TResources> source, const std::string& fileName);
    // A large photo opens on its preview (TResources::ShowsPreview); the window calls this on
    // every tick after a frame is up. The first call takes the photo's own faces from the source
    // and starts a PhotoSharpener on them; each later call lets it take one step, and once every
    // face is in, its cube replaces the preview's and true is returned (a frame is due). A face
    // that cannot be decoded ends the process, as it does at a read.
    bool SharpenPanorama();
    // True while a photo is shown on its preview, its own faces still to come.
    bool ShowsPreview() const {
        return sharpener != nullptr || (Resources && Resources->ShowsPreview());
    }
    // Copies the container now shown to fileName (replaced in one step). Throws
    // std::runtime_error when the copy cannot be made.
    void SavePanoramaVrlpano(const std::string& fileName);

    // The cube texture from the source's pending faces (edge = their edge), each decoded into its
    // level 0, every mip level generated, trilinear and seamless filtering, bound to stage 0. The
    // source lets the pictures go once all are uploaded (the texture outlives resizes, so nothing
    // reads them again). True whenever it returns.
    bool CreateCubeTexture(TResources& resources);
    // Compiles both programs and makes the vertex declaration.
    void InitPano();
    // Render states and the bindings of declaration, programs and stream.
    void SetForDraw();

    // True once a panorama is loaded (Draw then draws).
    bool HasPanorama() const { return static_cast<bool>(cubeMap); }
    // The view the photo shown asks to be seen from; empty for a container.
    std::optional<PhotoView> StartView() const {
        return Resources ? Resources->StartView() : std::nullopt;
    }
    // The container file shown; empty for the carried panorama.
    const std::string& OpenFileName() const { return openFileName; }
    // The largest face edge the panoramas shown may have: what the graphics layer takes for a
    // cube face, never above kLargestFaceEdge.
    std::uint32_t FaceLimit() const { return Resources->FaceLimit(); }
    // What the decoders found damaged in the panorama shown, which shows as far as it decodes
    // (TResources::Damage); empty when it decoded whole.
    const std::string& Damage() const { return Resources->Damage(); }
    // One frame as Draw draws it, into a buffer that is never shown (the device's DrawAside), read
    // back: a window and an offscreen target give the same pixels for the same frame and size,
    // and the window keeps showing what it showed. nullopt without a panorama or when the frame
    // cannot be had.
    std::optional<Bitmap> DrawAndRead(const view::Frame& frame);
    // The back buffer as it stands, 32 bits per pixel, rows top first (read it after Draw on an
    // offscreen target; on a window it is the frame not yet swapped). nullopt when it cannot be
    // read.
    std::optional<Bitmap> ReadFrame();

  private:
    // Draw without the present: the one place a frame chooses its programs.
    void RenderFrame(const view::Frame& frame);
    // A lens's programs bound and its constants set.
    void SetLens(const view::LensView& view);
    // Clear, the triangle: what every frame draws once its program and constants are set.
    void DrawTriangle();
    // Binds the programs of a lens road, or the rectilinear ones, unless they are bound already.
    void BindPrograms(std::optional<view::LensRoad> road);
    // Sets a road's programs (made already), or the rectilinear ones, on the device.
    void SetRoadPrograms(std::optional<view::LensRoad> road);
    void SetPrograms(const gfx::VertexShaderPtr& vertex, const gfx::PixelShaderPtr& pixel);
    // The level line over the frame drawn, the frame's programs and triangle bound again after it.
    void DrawLevelLine();
    void CreateVertexObject();
    // Decodes the source's pending faces straight into the new cube's level 0, one by one.
    void UploadPendingFaces(TResources& resources, std::uint32_t edge);
    // The cube's mip levels made, its filtering set and the cube bound to stage 0.
    void BindCube();

    std::unique_ptr<TEngine> Engine;
    gfx::CubeTexturePtr cubeMap;
    gfx::VertexShaderPtr vertShader;
    gfx::PixelShaderPtr pixShader;
    gfx::VertexDeclarationPtr vertDecl;
    gfx::VertexBufferPtr vertexObject;
    gfx::ConstantTablePtr constTableVS;
    gfx::ConstantTablePtr constTablePS;
    // The programs of each lens road, made for the first frame that needs them.
    struct LensPrograms {
        gfx::VertexShaderPtr vertex;
        gfx::PixelShaderPtr pixel;
        gfx::ConstantTablePtr vertexTable;
        gfx::ConstantTablePtr pixelTable;
    };
    std::array<LensPrograms, view::kLensRoads> lensPrograms;
    std::optional<view::LensRoad> boundRoad; // empty: the rectilinear programs are bound
    bool levelLine = false;
    std::uint32_t viewHeight = 0; // the client height of the last Resize; 0 before one
    LensPrograms lineProgram;
    gfx::VertexBufferPtr lineVertices;
    std::unique_ptr<TResources> Resources;
    std::string openFileName;
    // A photo's own faces on their way in while its preview is shown; reset before the source
    // changes (that waits for the face under way).
    std::unique_ptr<PhotoSharpener> sharpener;
};
