// Time per offscreen frame of the renderer (llvmpipe here): one matrix upload, clear, the screen
// triangle and a finished frame.
//
//   render_bench [--benchmark_repetitions=9 --benchmark_report_aggregates_only=true]
//
// The panorama is the container named by VRLPANO_BENCH_PANORAMA (bench/run.sh points it at the
// reference container it makes), else the one the program carries. "Time" is wall-clock time;
// "CPU" is the CPU time of the whole process, the driver's rasteriser threads included, which
// other work on the machine disturbs much less than the wall clock.
#include "camera/CameraUnit.h"
#include "camera/Projection.h"
#include "camera/View.h"
#include "render/LogicUnit.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <string>

namespace {

std::optional<std::string> Panorama() {
    const char* file = std::getenv("VRLPANO_BENCH_PANORAMA");
    if (file == nullptr || *file == '\0') {
        return std::nullopt;
    }
    return std::string(file);
}

// What every benchmark here draws: the renderer on an offscreen target of the size its two
// arguments give, with the panorama. `logic` is null, and the benchmark marked skipped, when
// there is no panorama.
struct Scene {
    TVector2u size;
    std::unique_ptr<TLogic> logic;
};

Scene OpenScene(benchmark::State& state) {
    Scene scene{
        {static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1))},
        nullptr};
    scene.logic = std::make_unique<TLogic>(gfx::OffscreenTarget{scene.size[0], scene.size[1]},
                                           scene.size, Panorama());
    if (!scene.logic->HasPanorama()) {
        state.SkipWithError("this build carries no panorama");
        scene.logic.reset();
    }
    return scene;
}

void BM_DrawFrame(benchmark::State& state) {
    const auto [size, logic] = OpenScene(state);
    if (!logic) {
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
        logic->Draw(camera.invMatr); // offscreen, Present waits until the frame is complete
    }
    state.SetItemsProcessed(state.iterations());
}

// BM_DrawFrame through a lens: the projection (its place in view::kProjections) and the vertical
// field of view in degrees are the third and fourth arguments. The stereographic view at 60
// degrees sees what the rectilinear start view sees: it measures the lens program alone.
void BM_DrawLensFrame(benchmark::State& state) {
    const auto [size, logic] = OpenScene(state);
    if (!logic) {
        return;
    }
    const view::Projection projection =
        view::kProjections[static_cast<std::size_t>(state.range(2))];
    TCamera camera({0, 0, 0}, 0, 0);
    view::UpdatePerspective(camera, size, static_cast<float>(view::kStartZoom));
    view::LensView lens{view::LensOf(projection),
                        view::FromDegrees(static_cast<double>(state.range(3))),
                        static_cast<double>(size[0]) / size[1],
                        {}};
    float heading = 0;
    for (auto _ : state) {
        heading += 1.0f;
        camera.heading = heading;
        camera.ComputeMatrices();
        lens.cameraToWorld = view::CameraToWorld(camera);
        logic->Draw(lens);
    }
    state.SetItemsProcessed(state.iterations());
}

// One step of a window being dragged larger or smaller: the renderer takes the new size, then
// draws. Compared with BM_DrawFrame at the same size it shows what a resize costs on its own
// (OpenGL keeps the texture, so no face is uploaded again).
void BM_ResizeAndDraw(benchmark::State& state) {
    const auto [size, logic] = OpenScene(state);
    if (!logic) {
        return;
    }
    TCamera camera({0, 0, 0}, 0, 0);
    bool smaller = false;
    for (auto _ : state) {
        smaller = !smaller;
        const TVector2u now{size[0] - (smaller ? 16u : 0u), size[1] - (smaller ? 16u : 0u)};
        logic->Resize(now[0], now[1]);
        camera.SetPerspective(now, static_cast<float>(std::numbers::pi / 3), 0.01f, 10.0f);
        camera.ComputeMatrices();
        logic->Draw(camera.invMatr);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ResizeAndDraw)
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK(BM_DrawFrame)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

BENCHMARK(BM_DrawLensFrame)
    ->Args({1920, 1080, 1, 60})
    ->Args({1920, 1080, 1, 280})
    ->Args({1920, 1080, 2, 300})
    ->Args({1920, 1080, 3, 150})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK_MAIN();
