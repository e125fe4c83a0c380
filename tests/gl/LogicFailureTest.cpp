// The renderer's checked calls and its setup-mode decision, each ending the process with its log
// line, user text and exit code. OpenGL runs only in the forked children.
#include "render/LogicUnit.h"

#include "tests/gl/PanoramaFixture.h"
#include "tests/support/FatalRows.h"

namespace {

using namespace rendertest;
using namespace testsupport;

const std::string kRender = "Не удается воспроизвести панораму";

// A renderer on a small panorama written into the working directory, after `fault` is injected.
void RenderWithFault(const char* call, gfx::HRESULT code, int skip = 0,
                     const std::function<void(TLogic&)>& after = {}) {
    TestPanorama(4, 20).WriteContainer("pano.vrlpano");
    gfx::InjectFault(call, code, skip);
    TLogic logic(gfx::OffscreenTarget{32, 24}, {1920, 1080}, "pano.vrlpano");
    if (after) {
        after(logic);
    }
}

} // namespace

TEST(LogicFailures, EachCheckedCallEndsTheRunWithItsPrefix) {
    const std::vector<FatalRow> rows = {
        {"vertex declaration",
         [] { RenderWithFault("CreateVertexDeclaration", gfx::E_OUTOFMEMORY); }, kExitFatal,
         "device.CreateVertexDeclaration: E_OUTOFMEMORY", std::nullopt, kRender},
        {"cube texture", [] { RenderWithFault("CreateCubeTexture", gfx::D3DERR_INVALIDCALL); },
         kExitFatal, "device.CreateCubeTexture: D3DERR_INVALIDCALL", std::nullopt, kRender},
        {"texture binding", [] { RenderWithFault("SetTexture", gfx::S_FALSE); }, kExitFatal,
         "device.SetTexture: S_FALSE", std::nullopt, kRender},
        {"declaration binding", [] { RenderWithFault("SetVertexDeclaration", gfx::E_FAIL); },
         kExitFatal, "device.SetVertexDeclaration: E_FAIL", std::nullopt, kRender},
        {"vertex program binding",
         [] { RenderWithFault("SetVertexShader", gfx::D3DERR_DEVICELOST); }, kExitFatal,
         "device.SetVertexShader: Unknown error", std::nullopt, kRender},
        {"stream binding", [] { RenderWithFault("SetStreamSource", gfx::E_INVALIDARG); },
         kExitFatal, "device.SetStreamSource: E_INVALIDARG", std::nullopt, kRender},
        {"pixel program binding",
         [] { RenderWithFault("SetPixelShader", gfx::D3DERR_WASSTILLDRAWING); }, kExitFatal,
         "device.SetPixelShader: D3DERR_WASSTILLDRAWING", std::nullopt, kRender},
        {"stream binding again after a resize",
         [] {
             RenderWithFault("SetStreamSource", gfx::E_FAIL, 1,
                             [](TLogic& logic) { logic.Resize(64, 48); });
         },
         kExitFatal, "device.SetStreamSource: E_FAIL", std::nullopt, kRender},
        {"device reset in a resize",
         [] {
             RenderWithFault("Reset", gfx::D3DERR_INVALIDCALL, 0,
                             [](TLogic& logic) { logic.Resize(1024, 768); });
         },
         kExitFatal, "device.Reset(1024, 768): D3DERR_INVALIDCALL", std::nullopt, kRender},
        // Of another edge: the cube of a panorama of the same edge is written over.
        {"cube texture of a newly opened panorama of another edge",
         [] {
             RenderWithFault("CreateCubeTexture", gfx::E_OUTOFMEMORY, 1, [](TLogic& logic) {
                 TestPanorama(8, 20).WriteContainer("wider.vrlpano");
                 logic.OpenNewPanorama("wider.vrlpano");
             });
         },
         kExitFatal, "device.CreateCubeTexture: E_OUTOFMEMORY", std::nullopt, kRender},
    };
    RunFatalRows(rows);
}

// Faces are decoded straight into the texture one by one; the report is still the first bad
// picture's, whichever faces follow it.
TEST(LogicFailures, TheFirstPictureThatCannotBeDecodedIsReported) {
    const std::string prefix = "TResorces.Create->ImgToBmp->block(try): picture ";
    const std::string crc = ": cannot be decoded (IDAT: invalid window size (libpng))";
    std::vector<FatalRow> rows;
    for (const std::vector<int>& damaged :
         std::vector<std::vector<int>>{{1}, {2, 3}, {3, 4}, {5}, {0, 5}}) {
        const int first = damaged.front();
        rows.push_back(
            {"damaged from picture " + std::to_string(first),
             [damaged] {
                 TestPanorama(4, 20).WriteContainer("pano.vrlpano", damaged);
                 TLogic logic(gfx::OffscreenTarget{32, 24}, {1920, 1080}, "pano.vrlpano");
             },
             kExitFatal, prefix + std::to_string(first) + crc, std::nullopt, IncorrectDataMessage});
    }
    // A photo whose header reads but whose pixels cannot be decoded says why under the
    // container's text.
    rows.push_back(
        {"a 2:1 photo with damaged pixel data",
         [] {
             QImage image(64, 32, QImage::Format_RGB888);
             image.fill(Qt::darkCyan);
             QByteArray bytes;
             QBuffer buffer(&bytes);
             buffer.open(QIODevice::WriteOnly);
             image.save(&buffer, "PNG");
             const qsizetype data = bytes.indexOf("IDAT") + 4;
             bytes[data] = static_cast<char>(bytes[data] ^ 0xFF);
             std::ofstream("photo.png", std::ios::binary).write(bytes.constData(), bytes.size());
             TLogic logic(gfx::OffscreenTarget{32, 24}, {1920, 1080}, "photo.png");
         },
         kExitFatal, "TResorces.Create->ImgToBmp->block(try): photo" + crc, std::nullopt,
         IncorrectDataMessage + "\n" + kDamagedPhoto});
    RunFatalRows(rows);
}

TEST(LogicSetupMode, SystemInfoEndsOnceTheDeviceExistsAndOnlyExactly) {
    const std::vector<FatalRow> rows = {
        // Nothing after the device is made: a compile would fail here.
        {"SYSTEMINFO",
         [] {
             gfx::InjectFault("CompileShader", gfx::E_FAIL);
             TLogic logic(gfx::OffscreenTarget{32, 24}, {1920, 1080}, "SYSTEMINFO");
         },
         kExitOk, std::nullopt, std::nullopt, std::nullopt},
        {"SYSTEMINFO without OpenGL",
         [] {
             gfx::InjectFault("CreatePlatform", gfx::E_FAIL);
             TLogic logic(gfx::OffscreenTarget{32, 24}, {1920, 1080}, "SYSTEMINFO");
         },
         kExitNoGraphics, "Direct3DCreate9() Failed", "Отсутствует нужная версия directx",
         std::nullopt},
        {"SYSTEMINFO without a device",
         [] {
             gfx::InjectFault("CreateDevice", gfx::E_FAIL);
             TLogic logic(gfx::OffscreenTarget{32, 24}, {1920, 1080}, "SYSTEMINFO");
         },
         kExitNoDevice, "CreateDevice", "Пожалуйста обновите драйвер видеокарты", std::nullopt},
        {"systeminfo is a file name",
         [] {
             TLogic logic(gfx::OffscreenTarget{32, 24}, {1920, 1080}, "systeminfo");
         },
         kExitFatal, "ReadDataDromFile-> systeminfo not FileExists", std::nullopt, "DATA_MESS"},
    };
    RunFatalRows(rows);
}
