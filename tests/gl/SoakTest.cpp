// Long runs in one process, label "soak": thousands of resizes with a frame after each, and
// hundreds of panoramas of alternating face sizes opened one after another. Resident memory must
// stay flat once warmed up; in the sanitizer build LeakSanitizer checks at exit that nothing was
// lost, and the resident figures are only reported (the sanitizer holds freed memory back on
// purpose). VRLPANO_SOAK_FACTOR multiplies the counts for a long run.
#include "render/LogicUnit.h"

#include "camera/CameraUnit.h"
#include "tests/gl/PanoramaFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define VRLPANO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VRLPANO_ASAN 1
#endif
#endif

namespace {

using namespace rendertest;
using testsupport::ScratchDir;

#ifdef VRLPANO_ASAN
constexpr bool kResidentChecked = false;
#else
constexpr bool kResidentChecked = true;
#endif

// Resident set size of this process, KiB.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

int Scaled(int count) {
    const char* factor = std::getenv("VRLPANO_SOAK_FACTOR");
    return factor != nullptr ? count * std::max(1, std::atoi(factor)) : count;
}

// Resident memory sampled over a run: the level after the warm-up and the highest one later.
struct ResidentTrace {
    long warm = 0;
    long peak = 0;
    void Sample(bool warmedUp) {
        const long now = ResidentKiB();
        if (!warmedUp) {
            warm = now;
            peak = now;
        } else {
            peak = std::max(peak, now);
        }
    }
    long Growth() const { return peak - warm; }
};

TMatr4 View(float heading, TVector2u size) {
    TCamera camera({0, 0, 0}, heading, 10.0f);
    camera.SetPerspective(size, 1.2f, 0.01f, 10.0f);
    camera.ComputeMatrices();
    return camera.invMatr;
}

} // namespace

TEST(Soak, ResizesAndFramesKeepResidentMemoryFlat) {
    ScratchDir dir;
    TestPanorama(16, 20).WriteContainer("pano.vrlpano");
    TLogic logic(gfx::OffscreenTarget{32, 24}, {1920, 1080}, "pano.vrlpano");
    const int cycles = Scaled(10000);
    const int warmUp = cycles / 10;
    ResidentTrace trace;
    for (int i = 0; i < cycles; ++i) {
        // Small sizes that keep changing, so every reset really makes new buffers.
        const TVector2u size{16u + static_cast<std::uint32_t>(i % 17),
                             12u + static_cast<std::uint32_t>(i % 13)};
        logic.Resize(size[0], size[1]);
        logic.Draw(View(static_cast<float>(i % 360), size));
        if (i == warmUp || (i > warmUp && i % 500 == 0)) {
            trace.Sample(i > warmUp);
        }
    }
    trace.Sample(true);
    const std::optional<Bitmap> frame = logic.ReadFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width, 16u + static_cast<std::uint32_t>((cycles - 1) % 17));
    std::printf("%d resize+draw cycles: resident %ld KiB after %d, peak %ld KiB, growth %ld KiB\n",
                cycles, trace.warm, warmUp, trace.peak, trace.Growth());
    RecordProperty("resident_growth_kib", static_cast<int>(trace.Growth()));
    if (kResidentChecked) {
        // 2 MiB over the 9,000 cycles after the warm-up: a leak of 250 bytes a cycle fails.
        EXPECT_LT(trace.Growth(), 2048L * (cycles - warmUp) / 9000);
    }
}

TEST(Soak, OpeningPanoramasOfAlternatingSizesKeepsResidentMemoryFlat) {
    ScratchDir dir;
    TestPanorama(32, 20).WriteContainer("small.vrlpano");
    TestPanorama(64, 40).WriteContainer("large.vrlpano");
    TLogic logic(gfx::OffscreenTarget{32, 24}, {1920, 1080}, "small.vrlpano");
    const int opens = Scaled(200);
    const int warmUp = opens / 10;
    ResidentTrace trace;
    for (int i = 0; i < opens; ++i) {
        logic.OpenNewPanorama(i % 2 == 0 ? "large.vrlpano" : "small.vrlpano");
        logic.Draw(View(static_cast<float>(i), {32, 24}));
        if (i == warmUp || (i > warmUp && i % 10 == 0)) {
            trace.Sample(i > warmUp);
        }
    }
    trace.Sample(true);
    EXPECT_TRUE(logic.HasPanorama());
    std::printf("%d opens: resident %ld KiB after %d, peak %ld KiB, growth %ld KiB\n", opens,
                trace.warm, warmUp, trace.peak, trace.Growth());
    RecordProperty("resident_growth_kib", static_cast<int>(trace.Growth()));
    if (kResidentChecked) {
        // One lost set of faces and mip levels of the large panorama is about 130 KiB.
        EXPECT_LT(trace.Growth(), 4096);
    }
}
