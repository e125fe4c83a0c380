// The folder a panorama is browsed in: natural order, the neighbour of a file with its wrap, and
// the panorama read ahead on a worker thread, from real files in a scratch folder.
#include "app/FolderBrowser.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace testsupport;

// Waits for the loader with a timeout, never a fixed sleep.
bool WaitReady(const PanoramaLoader& loader) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!loader.Ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

TEST(FolderBrowser, NaturalOrderComparesNumbersByValue) {
    struct Row {
        const char* a;
        const char* b;
        bool less;
    };
    const Row rows[] = {
        {"pano2", "pano10", true}, {"pano10", "pano2", false}, {"Pano2", "pano10", true},
        {"a", "B", true},          {"B", "a", false},          {"pano", "pano1", true},
        {"pano1", "pano", false},  {"a01", "a1", true},        {"a1", "a01", false},
        {"x9y", "x10", true},      {"x", "x", false},          {"A", "a", true},
        {"100", "99", false},      {"0", "00", true},          {"00", "0", false},
        {"a2b3", "a2b10", true},   {"img-7", "img-07b", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(NaturalLess(row.a, row.b), row.less) << row.a << " < " << row.b;
    }
}

TEST(FolderBrowser, NeighboursWrapAndSkipWhatCannotBeAPanorama) {
    ScratchDir dir;
    for (const char* name : {"pano10.vrlpano", "pano2.VRLPANO", "pano1.vrlpano", "notes.txt"}) {
        WriteFile(name, "x");
    }
    fs::create_directory("pano3.vrlpano");
    const fs::path here = dir.path();
    struct Row {
        const char* from;
        int direction;
        const char* next;
    };
    const Row rows[] = {
        {"pano1.vrlpano", 1, "pano2.VRLPANO"},
        {"pano2.VRLPANO", 1, "pano10.vrlpano"},
        {"pano10.vrlpano", 1, "pano1.vrlpano"},
        {"pano1.vrlpano", -1, "pano10.vrlpano"},
        {"pano10.vrlpano", -1, "pano2.VRLPANO"},
        {"pano5.vrlpano", 1, "pano10.vrlpano"}, // gone: where its name would stand
        {"pano5.vrlpano", -1, "pano2.VRLPANO"},
        {"notes.txt", 1, "pano1.vrlpano"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Neighbour(here / row.from, row.direction), here / row.next)
            << row.from << " " << row.direction;
    }
    EXPECT_EQ(Neighbour("pano1.vrlpano", 1), fs::path("./pano2.VRLPANO")); // a relative name

    ScratchDir alone;
    WriteFile("only.vrlpano", "x");
    EXPECT_EQ(Neighbour(alone.path() / "only.vrlpano", 1), std::nullopt);
}

TEST(FolderBrowser, TheLoaderReadsAheadAndReportsWhatCannotBeShown) {
    ScratchDir dir;
    fs::copy_file(VRLPANO_TEST_CONTAINER, "good.vrlpano");
    WriteFile("bad.vrlpano", "not a container");
    PanoramaLoader loader;
    EXPECT_FALSE(loader.Ready()); // nothing asked for

    struct Row {
        const char* file;
        bool shown;
        const char* error; // part of the reason
    };
    const Row rows[] = {
        {"good.vrlpano", true, ""},
        {"bad.vrlpano", false, "a text file, neither a container nor a photo"},
        {"gone.vrlpano", false, "not FileExists"},
    };
    for (const Row& row : rows) {
        loader.Load(dir.path() / row.file);
        EXPECT_EQ(loader.File(), dir.path() / row.file);
        ASSERT_TRUE(WaitReady(loader)) << row.file;
        loader.Load(dir.path() / row.file); // the same file again: kept, not read anew
        ASSERT_TRUE(loader.Ready()) << row.file;
        PanoramaLoader::Loaded loaded = loader.Take();
        EXPECT_TRUE(loader.File().empty());
        EXPECT_EQ(loaded.file, dir.path() / row.file);
        EXPECT_EQ(static_cast<bool>(loaded.source), row.shown) << row.file;
        EXPECT_NE(loaded.error.find(row.error), std::string::npos) << loaded.error;
        if (loaded.source) {
            EXPECT_EQ(loaded.source->AheadDecodeResult(), std::string());
            ASSERT_TRUE(loaded.source->FacesPending());
            const std::uint32_t edge = loaded.source->PendingFaceEdge();
            std::vector<std::uint8_t> face(std::size_t{edge} * edge * 4);
            for (int f = 0; f < 6; ++f) {
                EXPECT_EQ(loaded.source->DecodeFace(f, face.data(), std::size_t{edge} * 4), "");
            }
        }
    }
    // Dropped while it may still be read: nothing is held afterwards.
    loader.Load(dir.path() / "good.vrlpano");
    loader.Drop();
    EXPECT_TRUE(loader.File().empty());
    EXPECT_FALSE(loader.Ready());
}
