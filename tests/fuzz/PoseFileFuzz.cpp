// Any bytes as a pose file. A file that loads must save and load back to the same pose; one that
// does not load fails with PoseFileError and nothing else.
#include "camera/CameraUnit.h"

#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/MemoryFile.h"

#include <array>
#include <string>

namespace {

std::array<float, 5> PoseOf(const TCamera& c) {
    return {c.posX, c.posY, c.posZ, c.heading, c.tilt};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The pose file is read by name only; an in-memory file gives it one without touching a disk.
    static const MemoryFile input("fuzz-pose-in");
    static const MemoryFile saved("fuzz-pose-saved");
    input.Fill(data, size);

    TCamera camera({1.0f, 2.0f, 3.0f}, 45.0f, -10.0f);
    try {
        camera.LoadFromFile(input.path);
    } catch (const PoseFileError& e) {
        FUZZ_CHECK(std::string(e.what()).find(input.path) != std::string::npos);
        return 0;
    }
    // Every value that loads is one the file format can hold again.
    camera.SaveToFile(saved.path);
    TCamera again({0.0f, 0.0f, 0.0f}, 0.0f, 0.0f);
    again.LoadFromFile(saved.path);
    FUZZ_CHECK(PoseOf(again) == PoseOf(camera));
    return 0;
}
