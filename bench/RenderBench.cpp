// Time per offscreen frame of the renderer (llvmpipe here): one matrix upload, clear, the screen
// triangle and a finished frame, on the panorama the program carries.
#include "camera/CameraUnit.h"
#include "render/LogicUnit.h"

#include <benchmark/benchmark.h>

#include <numbers>

namespace {

void BM_DrawFrame(benchmark::State& state) {
    const TVector2u size{static_cast<std::uint32_t>(state.range(0)),
                         static_cast<std::uint32_t>(state.range(1))};
    TLogic logic(gfx::OffscreenTarget{size[0], size[1]}, size, std::nullopt);
    if (!logic.HasPanorama()) {
        state.SkipWithError("this build carries no panorama");
        return;
    }
    TCamera camera({0, 0, 0}, 0, 0);
    camera.SetPerspective(size, static_cast<float>(std::numbers::pi / 3), 0.01f, 10.0f);
    float heading = 0;
    for (auto _ : state) {
        // A new view each frame, as while the user drags.
        heading += 1.0f;
        camera.heading = heading;
        camera.ComputeMatrices();
        logic.Draw(camera.invMatr); // offscreen, Present waits until the frame is complete
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_DrawFrame)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
