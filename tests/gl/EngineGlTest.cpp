// The device wrapper on a real offscreen OpenGL context: what BmpToSurface leaves in the
// texture (read back from OpenGL), the fallback to the most permissive context, setup mode with
// a working context, and what survives a resize.
#include "render/EngineUnit.h"

#include "errors/ErrorHandlingUnit.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;

using Texel = std::array<std::uint8_t, 4>; // blue, green, red, top byte
constexpr Texel kGreen{0x00, 0xFF, 0x00, 0xFF};
constexpr Texel kRed{0x00, 0x00, 0xFF, 0xFF};

gfx::CubeTexturePtr MakeCube(TEngine& engine, std::uint32_t edge, std::uint32_t levels = 0) {
    gfx::CubeTexturePtr cube;
    EXPECT_EQ(engine.device->CreateCubeTexture(edge, levels,
                                               gfx::USAGE_AUTOGENMIPMAP | gfx::USAGE_DYNAMIC,
                                               gfx::Format::X8R8G8B8, gfx::Pool::Default, cube),
              gfx::S_OK);
    return cube;
}

// One level of one face as OpenGL holds it (glGetTexImage behind a read-only lock).
std::vector<Texel> ReadLevel(const gfx::CubeTexturePtr& cube, int face, std::uint32_t level = 0) {
    gfx::SurfaceDesc desc;
    EXPECT_EQ(cube->GetLevelDesc(level, desc), gfx::S_OK);
    gfx::LockedRect rect;
    EXPECT_EQ(cube->LockRect(face, level, rect, gfx::LOCK_READONLY), gfx::S_OK);
    std::vector<Texel> texels(std::size_t{desc.width} * desc.height);
    for (std::uint32_t y = 0; y < desc.height; ++y) {
        std::memcpy(texels.data() + std::size_t{y} * desc.width,
                    static_cast<const std::uint8_t*>(rect.bits) + std::size_t(rect.pitch) * y,
                    std::size_t{desc.width} * 4);
    }
    EXPECT_EQ(cube->UnlockRect(face, level), gfx::S_OK);
    return texels;
}

// Pixel (x, y) holds blue 0x10 + x, green 0x20 + y, red 0x30 (and 0x40 as a fourth byte), so
// pixel (0, 0) is the bytes 0x10, 0x20, 0x30 and every texel tells where it came from.
Bitmap Pattern(std::uint32_t w, std::uint32_t h, std::uint32_t bpp) {
    Bitmap bmp(w, h, bpp);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = bmp.Row(y) + x * (bpp / 8);
            if (bpp == 8) {
                p[0] = 0x77;
                continue;
            }
            p[0] = static_cast<std::uint8_t>(0x10 + x);
            p[1] = static_cast<std::uint8_t>(0x20 + y);
            p[2] = 0x30;
            if (bpp == 32) {
                p[3] = 0x40;
            }
        }
    }
    return bmp;
}

} // namespace

TEST(BmpToSurface, CopiesRowsTopFirstAsOpaqueTexelsAndNothingElse) {
    struct Row {
        const char* name;
        Bitmap bmp;
        bool copied; // false: the face keeps its red
    };
    const std::vector<Row> rows = {
        {"24-bit, the face's size", Pattern(4, 4, 24), true},
        {"32-bit, fourth byte dropped", Pattern(4, 4, 32), true},
        {"24-bit, smaller than the face", Pattern(2, 3, 24), true},
        {"8-bit, face untouched", Pattern(4, 4, 8), false},
    };
    TEngine engine(gfx::OffscreenTarget{32, 32}, {1920, 1080}, false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gfx::CubeTexturePtr cube = MakeCube(engine, 4);
        // Face 3 red; the device's memory for writing a face last held face 2's green, so a
        // texel the bitmap does not cover shows whether the face kept its own.
        engine.WriteFace(cube, 2, 4);
        engine.FillFace(cube, 3, 0);
        engine.BmpToSurface(row.bmp, cube, 3);
        const std::vector<Texel> face = ReadLevel(cube, 3);
        for (std::uint32_t y = 0; y < 4; ++y) {
            for (std::uint32_t x = 0; x < 4; ++x) {
                const bool inside = row.copied && x < row.bmp.width && y < row.bmp.height;
                const Texel want = inside ? Texel{static_cast<std::uint8_t>(0x10 + x),
                                                  static_cast<std::uint8_t>(0x20 + y), 0x30, 0xFF}
                                          : kRed;
                EXPECT_EQ(face[y * 4 + x], want) << "texel " << x << "," << y;
            }
        }
    }
}

TEST(EngineCreate, FallsBackToTheMostPermissiveContextAndCompilesThere) {
    gfx::InjectFault("CreateDevice", gfx::E_FAIL, 0, 1); // the preferred context only
    TEngine engine(gfx::OffscreenTarget{16, 16}, {1920, 1080}, false);
    gfx::ClearFaults();
    gfx::Caps caps;
    ASSERT_EQ(engine.device->GetDeviceCaps(caps), gfx::S_OK);
    EXPECT_FALSE(caps.coreProfile);
    gfx::VertexShaderPtr vs;
    gfx::PixelShaderPtr ps;
    gfx::ConstantTablePtr table;
    engine.CreateVertexShader("VS_INPUT vec2 POSITION0;\nVARYING vec2 p;\n"
                              "void VS() { p = POSITION0; gl_Position = vec4(p, 0.0, 1.0); }",
                              "VS", vs, table);
    engine.CreatePixelShader("VARYING vec2 p;\nvoid PS() { PS_COLOR = vec4(p, 0.0, 1.0); }", "PS",
                             ps, table);
    EXPECT_TRUE(vs && ps);
}

TEST(EngineCreate, SetupModeWithAWorkingContextGoesOnAndTheBackBufferHasTheTargetSize) {
    ScratchDir dir;
    TEngine engine(gfx::OffscreenTarget{320, 200}, {1920, 1080}, true);
    gfx::Image frame;
    ASSERT_EQ(engine.device->ReadBackBuffer(frame), gfx::S_OK);
    EXPECT_EQ(frame.width, 320u);
    EXPECT_EQ(frame.height, 200u);
    EXPECT_FALSE(fs::exists(kErrorLogName));
    EXPECT_FALSE(fs::exists(kSetupLogName));
}

TEST(EngineResize, ChangesTheBackBufferAndKeepsTextures) {
    TEngine engine(gfx::OffscreenTarget{64, 48}, {1920, 1080}, false);
    gfx::CubeTexturePtr cube = MakeCube(engine, 4);
    engine.BmpToSurface(Pattern(4, 4, 24), cube, 0);
    const std::vector<Texel> before = ReadLevel(cube, 0);
    engine.Resize(100, 50);
    gfx::Image frame;
    ASSERT_EQ(engine.device->ReadBackBuffer(frame), gfx::S_OK);
    EXPECT_EQ(frame.width, 100u);
    EXPECT_EQ(frame.height, 50u);
    EXPECT_EQ(ReadLevel(cube, 0), before);
    // A side of 0 (a collapsed window) keeps the target's own side, it does not fail.
    engine.Resize(0, 30);
    ASSERT_EQ(engine.device->ReadBackBuffer(frame), gfx::S_OK);
    EXPECT_EQ(frame.width, 100u);
    EXPECT_EQ(frame.height, 30u);
}

TEST(EngineDiagnostics, TouchOnlyWhatTheyName) {
    TEngine engine(gfx::OffscreenTarget{16, 16}, {1920, 1080}, false);
    gfx::CubeTexturePtr cube = MakeCube(engine, 4);
    engine.BmpToSurface(Pattern(4, 4, 24), cube, 1);
    engine.WriteFace(cube, 1, 2);   // top-left 2 x 2 green
    engine.WriteFace(cube, 5, 100); // no further than the face
    engine.ReadFace(cube, 1);
    std::vector<Texel> face = ReadLevel(cube, 1);
    EXPECT_EQ(face[0], kGreen);
    EXPECT_EQ(face[5], kGreen);
    EXPECT_EQ(face[2], (Texel{0x12, 0x20, 0x30, 0xFF}));
    for (const Texel& t : ReadLevel(cube, 5)) {
        EXPECT_EQ(t, kGreen);
    }
    // Lower levels of an auto-mipmapped texture are the platform's; a plain mip chain is ours.
    gfx::CubeTexturePtr chain;
    ASSERT_EQ(
        engine.device->CreateCubeTexture(4, 0, 0, gfx::Format::X8R8G8B8, gfx::Pool::Managed, chain),
        gfx::S_OK);
    engine.FillFace(chain, 4, 1);
    for (const Texel& t : ReadLevel(chain, 4, 1)) {
        EXPECT_EQ(t, (Texel{0x00, 0x00, 0xFF, 0xFF}));
    }
}

TEST(EngineDiagnostics, LoadsAnUncompressedCubeDdsAndRefusesOtherFiles) {
    ScratchDir dir;
    // A 2 x 2 cube, one mip level, 32-bit X8R8G8B8; texel (x, y) of face f = (f, x, y, 0).
    std::vector<std::uint8_t> dds(4 + 124, 0);
    std::memcpy(dds.data(), "DDS ", 4);
    auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(dds.data() + at, &v, 4); };
    put(4, 124);
    put(8, 0x1007 | 0x20000);
    put(12, 2);
    put(16, 2);
    put(28, 1);
    put(76, 32);
    put(80, 0x40);
    put(88, 32);
    put(92, 0x00FF0000);
    put(96, 0x0000FF00);
    put(100, 0x000000FF);
    put(108, 0x1008);
    put(112, 0x200 | 0xFC00);
    for (std::uint8_t f = 0; f < 6; ++f) {
        for (std::uint8_t y = 0; y < 2; ++y) {
            for (std::uint8_t x = 0; x < 2; ++x) {
                dds.insert(dds.end(), {f, x, y, 0});
            }
        }
    }
    std::ofstream("cube.dds", std::ios::binary)
        .write(reinterpret_cast<const char*>(dds.data()), static_cast<std::streamsize>(dds.size()));
    std::ofstream("not.dds") << "hello";

    TEngine engine(gfx::OffscreenTarget{16, 16}, {1920, 1080}, false);
    gfx::CubeTexturePtr cube;
    engine.CreateCubeTextureFromDDS("cube.dds", cube);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->GetLevelCount(), 1u);
    for (std::uint8_t f = 0; f < 6; ++f) {
        const std::vector<Texel> face = ReadLevel(cube, f);
        EXPECT_EQ(face[3], (Texel{f, 1, 1, 0})) << "face " << int(f);
    }
    engine.CreateCubeTextureFromDDS("not.dds", cube);
    EXPECT_FALSE(cube);
    engine.CreateCubeTextureFromDDS("missing.dds", cube);
    EXPECT_FALSE(cube);
}
