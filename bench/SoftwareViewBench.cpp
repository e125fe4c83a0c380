// Time of the CPU view (render/software) alone, the cube decoded beforehand: the start view and
// the stereographic one at 200 degrees, 1920 x 1080, on the eight-lane road and one pixel at a
// time, and a 4096 x 2048 unrolled picture.
//
//   VRLPANO_BENCH_PANORAMA=jp.vrlpano software_view_bench [--benchmark_repetitions=5]
//
// "Time" is wall-clock time; "CPU" is the CPU time of the whole process, every core's share.
#include "data/FaceRules.h"
#include "data/PanoramaSource.h"
#include "data/PreparedFaces.h"
#include "platform/InputFile.h"
#include "render/HeadlessView.h"
#include "render/software/SoftwareView.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <variant>
#include <vector>

namespace {

std::vector<std::uint8_t> bytes;
std::unique_ptr<software::CubeMipmaps> cube;

headless::ViewOptions Options(view::Projection projection, float fov) {
    headless::ViewOptions o;
    o.projection = projection;
    o.fov = fov;
    o.size = {1920, 1080};
    return o;
}

void View(benchmark::State& state, headless::ViewOptions options, bool scalarOnly) {
    const view::Frame frame = headless::ViewFrame(options);
    for (auto _ : state) {
        benchmark::DoNotOptimize(software::RenderCubeView(*cube, frame, options.size, scalarOnly));
    }
}

void Unrolled(benchmark::State& state) {
    const EquirectArea area{4096, 2048, 0, 0, 4096, 2048};
    for (auto _ : state) {
        benchmark::DoNotOptimize(software::RenderCubeEquirect(*cube, area));
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* file = std::getenv("VRLPANO_BENCH_PANORAMA");
    if (file == nullptr || platform::ReadWholeFile(file, bytes) != 0) {
        std::fprintf(stderr, "software_view_bench: VRLPANO_BENCH_PANORAMA names no container\n");
        return 1;
    }
    PrepareResult prepared = PrepareFaces(PanoramaSourceOf(bytes), kLargestFaceEdge);
    if (!prepared.ok()) {
        std::fprintf(stderr, "software_view_bench: %s\n", prepared.error->message.c_str());
        return 1;
    }
    auto decoded = software::DecodeCube(*prepared.faces);
    if (decoded.index() != 0) {
        std::fprintf(stderr, "software_view_bench: %s\n", std::get<1>(decoded).c_str());
        return 1;
    }
    cube = std::move(std::get<0>(decoded));
    const auto rect = Options(view::Projection::Rectilinear, 60);
    const auto sg = Options(view::Projection::Stereographic, 200);
    for (const auto& [name, options, scalarOnly] :
         {std::tuple{"View/start/eight", rect, false}, std::tuple{"View/start/one", rect, true},
          std::tuple{"View/stereographic200/eight", sg, false},
          std::tuple{"View/stereographic200/one", sg, true}}) {
        benchmark::RegisterBenchmark(name, View, options, scalarOnly)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("Unrolled/4096x2048", Unrolled)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
