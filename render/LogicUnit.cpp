#include "render/LogicUnit.h"

#include "data/FaceRules.h"
#include "data/ResourceHandlingUnit.h"
#include "errors/ErrorHandlingUnit.h"
#include "render/ShadersSourcesUnit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

namespace {

// The screen triangle: three float2 positions, 24 bytes.
constexpr float kTriangle[6] = {0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 2.0f};
constexpr std::uint32_t kStride = 2 * sizeof(float);
constexpr std::uint32_t kFvfXyz = 2; // only passed on; the declaration says how to read it

constexpr gfx::VertexElement kDeclaration[] = {
    {0, 0, gfx::DeclType::Float2, 0, gfx::DeclUsage::Position, 0},
    gfx::DeclEnd(),
};

// The level line's band: two triangles of (x, s), s 0 along its top edge and 1 along its bottom.
constexpr float kLineBand[12] = {-1, 0, 1, 0, -1, 1, -1, 1, 1, 0, 1, 1};

constexpr auto kLinear = static_cast<std::uint32_t>(gfx::TextureFilter::Linear);

} // namespace

TLogic::TLogic(const gfx::Target& wnd, TVector2u screenSize,
               std::optional<std::string> firstArgument, Decoding decoding) {
    cubeMap.reset();
    const std::string argument = firstArgument.value_or("");
    const bool setup = firstArgument.has_value() && SameString(argument, "SYSTEMINFO");
    openFileName = argument;
    bool bmpReady = false;
    if (!setup && decoding == Decoding::Ahead) {
        // The container first: its faces decode on their own thread while the driver starts.
        Resources = std::make_unique<TResources>(argument, kCarriedPanoramaName,
                                                 kCarriedPanoramaType, bmpReady, decoding);
    }
    Engine = std::make_unique<TEngine>(wnd, screenSize, setup);
    if (setup) {
        // The probe has passed; nothing else is made.
        std::fflush(nullptr);
        std::_Exit(kExitOk);
    }
    InitPano();
    CreateVertexObject();
    // Faces larger than the platform's cube limit are refused while the container is read,
    // before a texture is touched.
    gfx::Caps caps;
    Engine->device->GetDeviceCaps(caps);
    const std::uint32_t faceLimit = caps.maxCubeTextureSize != 0
                                        ? std::min(caps.maxCubeTextureSize, kLargestFaceEdge)
                                        : kLargestFaceEdge;
    if (Resources) {
        Resources->SetFaceLimit(faceLimit);
        Resources->CheckPendingFaceEdge();
    } else {
        Resources = std::make_unique<TResources>(
            argument, kCarriedPanoramaName, kCarriedPanoramaType, bmpReady, decoding, faceLimit);
    }
    if (bmpReady) {
        CreateCubeTexture(*Resources);
    }
    SetForDraw();
}

TLogic::~TLogic() {
    // Device objects first, then the source with its bitmaps; the device goes last.
    sharpener.reset();
    cubeMap.reset();
    vertShader.reset();
    pixShader.reset();
    vertDecl.reset();
    vertexObject.reset();
    constTableVS.reset();
    constTablePS.reset();
    lensPrograms = {};
    lineProgram = {};
    lineVertices.reset();
    Resources.reset();
    Engine.reset();
}

void TLogic::InitPano() {
    Engine->CreateVertexShader(VertexShaderSource(), "VS", vertShader, constTableVS);
    Engine->CreatePixelShader(PixelShaderSource(), "PS", pixShader, constTablePS);
    const gfx::HRESULT r = Engine->device->CreateVertexDeclaration(kDeclaration, vertDecl);
    CheckResult("device.CreateVertexDeclaration", kRenderFailureText, r);
}

void TLogic::CreateVertexObject() {
    vertexObject.reset();
    Engine->CreateVertexBuffer(kTriangle, sizeof kTriangle, kFvfXyz, vertexObject);
}

bool TLogic::CreateCubeTexture(TResources& resources) {
    // The source holds six faces waiting to be decoded, or none; with none there is nothing to
    // build.
    if (!resources.FacesPending()) {
        return true;
    }
    // The first face first (a photo's pixels, or the face read ahead): a source that cannot be
    // decoded is reported before a texture takes its memory.
    if (std::string e = resources.FirstFaceError(); !e.empty()) {
        resources.PendingFaceDecodeFailed(e);
    }
    const std::uint32_t edge = resources.PendingFaceEdge();
    // A cube of the same edge is written over: the next panorama of a folder usually has the
    // faces of the last, and fresh texture memory costs more than the upload itself here.
    gfx::SurfaceDesc held;
    if (!cubeMap || cubeMap->GetLevelDesc(0, held) != gfx::S_OK || held.width != edge) {
        cubeMap.reset();
        Engine->NewCube(edge, cubeMap);
    }
    UploadPendingFaces(resources, edge);
    BindCube();
    return true;
}

void TLogic::BindCube() {
    const gfx::DevicePtr& device = Engine->device;
    cubeMap->SetAutoGenFilterType(gfx::TextureFilter::Linear);
    cubeMap->GenerateMipSubLevels();
    device->SetSamplerState(0, gfx::SamplerState::MaxMipLevel, 0);
    device->SetSamplerState(0, gfx::SamplerState::MipFilter, kLinear);
    device->SetSamplerState(0, gfx::SamplerState::MagFilter, kLinear);
    device->SetSamplerState(0, gfx::SamplerState::MinFilter, kLinear);
    // Filtering across face edges where the platform can: no seams, nothing else changes.
    device->SetRenderState(gfx::RenderState::SeamlessCubeMap, 1);
    CheckResult("device.SetTexture", kRenderFailureText, device->SetTexture(0, cubeMap));
}

void TLogic::UploadPendingFaces(TResources& resources, std::uint32_t edge) {
    // One face at a time, in the source's decode order (of two bad pictures the first is the one
    // reported), each decoded straight into its locked level, so that the texture's company is
    // one level.
    for (const int face : resources.FaceDecodeOrder()) {
        Engine->FillSurface(cubeMap, face, edge, edge, [&](std::uint8_t* bits, std::size_t pitch) {
            if (std::string e = resources.DecodeFace(face, bits, pitch); !e.empty()) {
                resources.PendingFaceDecodeFailed(e);
            }
        });
    }
    // OpenGL keeps the texture across resizes, so nothing needs the pictures again.
    resources.FreeBitmaps();
}

void TLogic::SetForDraw() {
    const gfx::DevicePtr& device = Engine->device;
    device->SetRenderState(gfx::RenderState::Lighting, 0);
    device->SetRenderState(gfx::RenderState::CullMode, gfx::CULL_NONE);
    CheckResult("device.SetVertexDeclaration", kRenderFailureText,
                device->SetVertexDeclaration(vertDecl));
    CheckResult("device.SetVertexShader", kRenderFailureText, device->SetVertexShader(vertShader));
    CheckResult("device.SetStreamSource", kRenderFailureText,
                device->SetStreamSource(0, vertexObject, 0, kStride));
    CheckResult("device.SetPixelShader", kRenderFailureText, device->SetPixelShader(pixShader));
    boundRoad.reset();
}

void TLogic::BindPrograms(std::optional<view::LensRoad> road) {
    if (road == boundRoad) {
        return;
    }
    if (road) {
        LensPrograms& lens = lensPrograms[static_cast<std::size_t>(*road)];
        if (!lens.pixel) {
            Engine->CreateVertexShader(LensVertexShaderSource(*road), "VS", lens.vertex,
                                       lens.vertexTable);
            Engine->CreatePixelShader(LensPixelShaderSource(*road), "PS", lens.pixel,
                                      lens.pixelTable);
        }
    }
    SetRoadPrograms(road);
    boundRoad = road;
}

void TLogic::SetRoadPrograms(std::optional<view::LensRoad> road) {
    if (road) {
        const LensPrograms& lens = lensPrograms[static_cast<std::size_t>(*road)];
        SetPrograms(lens.vertex, lens.pixel);
    } else {
        SetPrograms(vertShader, pixShader);
    }
}

void TLogic::SetPrograms(const gfx::VertexShaderPtr& vertex, const gfx::PixelShaderPtr& pixel) {
    const gfx::DevicePtr& device = Engine->device;
    CheckResult("device.SetVertexShader", kRenderFailureText, device->SetVertexShader(vertex));
    CheckResult("device.SetPixelShader", kRenderFailureText, device->SetPixelShader(pixel));
}

void TLogic::DrawLevelLine() {
    if (viewHeight == 0) {
        return;
    }
    if (!lineProgram.pixel) {
        Engine->CreateVertexShader(LevelLineVertexShaderSource(), "VS", lineProgram.vertex,
                                   lineProgram.vertexTable);
        Engine->CreatePixelShader(LevelLinePixelShaderSource(), "PS", lineProgram.pixel,
                                  lineProgram.pixelTable);
        Engine->CreateVertexBuffer(kLineBand, sizeof kLineBand, kFvfXyz, lineVertices);
    }
    const gfx::DevicePtr& device = Engine->device;
    SetPrograms(lineProgram.vertex, lineProgram.pixel);
    CheckResult("device.SetStreamSource", kRenderFailureText,
                device->SetStreamSource(0, lineVertices, 0, kStride));
    // The rows just above and at the middle (row h/2 counted from 0 at the top), on their edges.
    const double h = viewHeight;
    const double middle = std::floor(h / 2);
    TMatr4 edges;
    edges[0][0] = static_cast<float>(1 - 2 * (middle - 1) / h);
    edges[1][0] = static_cast<float>(1 - 2 * (middle + 1) / h);
    lineProgram.pixelTable->SetMatrix(*device, "lineMatr", edges.m);
    device->BeginScene();
    device->DrawPrimitive(gfx::PrimitiveType::TriangleList, 0, 2);
    device->EndScene();
    CheckResult("device.SetStreamSource", kRenderFailureText,
                device->SetStreamSource(0, vertexObject, 0, kStride));
    // The frame's own programs back, as boundRoad says they are.
    SetRoadPrograms(boundRoad);
}

void TLogic::Draw(const view::Frame& frame) {
    if (!cubeMap) {
        return;
    }
    RenderFrame(frame);
    if (levelLine) {
        DrawLevelLine();
    }
    Engine->device->Present();
}

std::optional<Bitmap> TLogic::DrawAndRead(const view::Frame& frame) {
    if (!cubeMap) {
        return std::nullopt;
    }
    const gfx::DevicePtr& device = Engine->device;
    if (device->DrawAside(true) != gfx::S_OK) {
        return std::nullopt;
    }
    RenderFrame(frame);
    std::optional<Bitmap> pixels = ReadFrame();
    // Going back needs no memory: it fails only with the context, and so would every frame.
    device->DrawAside(false);
    return pixels;
}

void TLogic::RenderFrame(const view::Frame& frame) {
    if (const TMatr4* invMatr = std::get_if<TMatr4>(&frame)) {
        BindPrograms(std::nullopt);
        // The program multiplies row vectors; the transpose makes that the camera's column-vector
        // product.
        const TMatr4 transposed = Transpose(*invMatr);
        constTablePS->SetMatrix(*Engine->device, "invMatr", transposed.m);
    } else {
        SetLens(std::get<view::LensView>(frame));
    }
    DrawTriangle();
}

void TLogic::SetLens(const view::LensView& view) {
    const gfx::DevicePtr& device = Engine->device;
    const view::Lens& lens = view.lens;
    const double half = view.fov / 2;
    const view::LensRoad road = view::RoadOf(lens);
    const view::LensScale lensScale = view::LensScaleOf(lens, view.fov);
    // The stereographic and Pannini programs take the place scaled; the others in half heights.
    const double scale = road == view::LensRoad::Pannini || road == view::LensRoad::Stereographic
                             ? lensScale.tangent
                             : 1;
    BindPrograms(road);
    // Both constants are read by their columns: column j holds m[0][j] .. m[3][j].
    TMatr4 turn;
    for (int axis = 0; axis < 3; ++axis) {
        turn[0][axis] = view.cameraToWorld[0][axis];
        turn[1][axis] = -view.cameraToWorld[1][axis];
        turn[2][axis] = view.cameraToWorld[2][axis];
    }
    const double columns[3][4] = {{0, lens.k, 0, half},
                                  {view.aspect * scale, scale, 0, 0},
                                  {lens.equidistant, lens.pannini, lensScale.edge, std::tan(half)}};
    TMatr4 constants;
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 4; ++row) {
            constants[row][column] = static_cast<float>(columns[column][row]);
        }
    }
    gfx::ConstantTable& table = *lensPrograms[static_cast<std::size_t>(road)].pixelTable;
    table.SetMatrix(*device, "turnMatr", turn.m);
    table.SetMatrix(*device, "lensMatr", constants.m);
}

void TLogic::DrawTriangle() {
    const gfx::DevicePtr& device = Engine->device;
    device->Clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, gfx::ColorXrgb(255, 255, 255), 1.0f, 0);
    device->BeginScene();
    device->DrawPrimitive(gfx::PrimitiveType::TriangleList, 0, 1);
    device->EndScene();
}

void TLogic::Resize(std::uint32_t w, std::uint32_t h) {
    // Direct3D 9 had to release the texture and the vertex buffer before a reset and build them
    // again after it. OpenGL keeps both across a change of surface size, so they stay; the
    // bindings are set again, which costs nothing.
    Engine->Resize(w, h);
    viewHeight = h;
    SetForDraw();
}

void TLogic::OpenNewPanorama(const std::string& fileName) {
    sharpener.reset();
    openFileName = fileName;
    Resources->ReadDataFromFile(fileName);
    CreateCubeTexture(*Resources);
}

void TLogic::ShowPanorama(std::unique_ptr<TResources> source, const std::string& fileName) {
    sharpener.reset();
    openFileName = fileName;
    CreateCubeTexture(*source);
    source->SetDecoding(Decoding::OnDemand);
    source->SetFaceLimit(FaceLimit());
    Resources = std::move(source);
}

bool TLogic::SharpenPanorama() {
    if (!sharpener) {
        // The preview stays on show while the photo's own faces fill a cube of their own.
        if (!Resources || !Resources->ShowsPreview()) {
            return false;
        }
        SharperFaces own = Resources->TakeSharperFaces();
        if (own.faces) {
            sharpener = std::make_unique<PhotoSharpener>(*Engine, std::move(own));
        }
        return false;
    }
    gfx::CubeTexturePtr sharp = sharpener->Step();
    if (!sharp) {
        return false;
    }
    cubeMap = std::move(sharp);
    sharpener.reset();
    BindCube();
    return true;
}

void TLogic::SavePanoramaVrlpano(const std::string& fileName) {
    Resources->SaveData(openFileName, fileName);
}

std::optional<Bitmap> TLogic::ReadFrame() {
    gfx::Image image;
    if (Engine->device->ReadBackBuffer(image) != gfx::S_OK) {
        return std::nullopt;
    }
    // The device's pixels as they are: no second copy of a frame that may be 8 MB.
    Bitmap frame;
    frame.width = image.width;
    frame.height = image.height;
    frame.bitsPerPixel = 32;
    frame.stride = std::size_t{image.width} * 4;
    frame.pixels = std::move(image.bgra);
    return frame;
}
