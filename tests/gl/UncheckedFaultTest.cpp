// The calls whose results the renderer does not check (states, the calls of a frame, uploads
// after a successful lock): each failing on every call, a whole session still runs to its end
// with nothing logged and nothing shown. The checked calls have their rows in the failure
// tables of EngineFailureTest and LogicFailureTest.
#include "render/LogicUnit.h"

#include "tests/gl/PanoramaFixture.h"
#include "tests/support/FatalRows.h"

namespace {

using namespace rendertest;
using namespace testsupport;

// Start, resize, draw and read a frame, open another panorama, draw again, draw aside, save.
void Session() {
    TestPanorama(8, 20).WriteContainer("first.vrlpano");
    TestPanorama(16, 40).WriteContainer("second.vrlpano");
    TLogic logic(gfx::OffscreenTarget{32, 24}, {1920, 1080}, "first.vrlpano");
    logic.Resize(40, 30);
    logic.Draw(TMatr4::Identity());
    static_cast<void>(logic.ReadFrame());
    logic.OpenNewPanorama("second.vrlpano");
    logic.Draw(TMatr4::Identity());
    static_cast<void>(logic.ReadFrame());
    static_cast<void>(logic.DrawAndRead(TMatr4::Identity()));
    logic.SavePanoramaVrlpano("copy.vrlpano");
}

} // namespace

TEST(UncheckedFaults, ASessionRunsToItsEndWhateverAnUncheckedCallReturns) {
    const std::vector<const char*> calls = {
        "GetDeviceCaps",   "Unlock",         "UnlockRect", "SetAutoGenFilterType",
        "SetSamplerState", "SetRenderState", "SetMatrix",  "Clear",
        "BeginScene",      "DrawPrimitive",  "EndScene",   "Present",
        "ReadBackBuffer",  "DrawAside",
    };
    std::vector<FatalRow> rows;
    for (const char* call : calls) {
        rows.push_back({call,
                        [call] {
                            gfx::InjectFault(call, gfx::E_FAIL);
                            Session();
                            std::exit(kExitOk);
                        },
                        kExitOk, std::nullopt, std::nullopt, std::nullopt});
    }
    RunFatalRows(rows);
}
