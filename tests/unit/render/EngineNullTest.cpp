// The device wrapper's decisions, on the do-nothing device (no OpenGL needed).
#include "render/EngineUnit.h"

#include "errors/ErrorHandlingUnit.h"
#include "tests/support/MessageBoxes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testsupport::ScratchDir;

TEST(EngineCreate, OldShadersStopOnlySetupModeOutsideItTheDeviceIsMade) {
    struct Row {
        const char* name;
        int glMajor;
        int glslMajor;
    };
    for (const Row& row : {Row{"OpenGL 1.5", 1, 0}, Row{"OpenGL 2.0 without GLSL", 2, 0}}) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        const testsupport::BoxCount boxes;
        gfx::NullTarget target;
        target.caps.glMajor = row.glMajor;
        target.caps.glslMajor = row.glslMajor;
        TEngine engine(target, {800, 600}, false);
        EXPECT_TRUE(engine.device);
        EXPECT_EQ(boxes.shown(), 0);
        EXPECT_FALSE(fs::exists(kErrorLogName));
        EXPECT_FALSE(fs::exists(kSetupLogName));
    }
}

TEST(HResultName, NamesTheTableAndNothingElse) {
    const std::vector<std::pair<gfx::HRESULT, std::string>> rows = {
        {0x00000001, "S_FALSE"},
        {0x80004005, "E_FAIL"},
        {0x8007000E, "E_OUTOFMEMORY"},
        {0x80070057, "E_INVALIDARG"},
        {0x8876021C, "D3DERR_WASSTILLDRAWING"},
        {0x8876086C, "D3DERR_INVALIDCALL"},
        {0x00000000, "Unknown error"},
        {0x88760868, "Unknown error"}, // D3DERR_DEVICELOST
        {0x8876086D, "Unknown error"},
    };
    for (const auto& [code, name] : rows) {
        EXPECT_EQ(HResultName(code), name) << std::hex << code;
    }
}
