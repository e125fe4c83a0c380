// PageDown and PageUp without a window: steps through real files in scratch folders, the files
// that cannot be shown skipped on the way, and the neighbour read ahead where the steps go.
#include "app/FolderStepper.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace {

using namespace testsupport;

bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Folders of good containers and damaged files, by name: true a container that can be shown.
void MakeFolder(const fs::path& folder, const std::map<std::string, bool>& files) {
    fs::create_directories(folder);
    for (const auto& [name, good] : files) {
        if (good) {
            fs::copy_file(VRLPANO_TEST_CONTAINER, folder / name);
        } else {
            WriteFile(folder / name, "not a container");
        }
    }
}

// What the window does with a step's progress: shows the file it arrived at.
struct Window {
    std::string shown;
    bool gaveUp = false;
    void Take(FolderStepper::Progress progress) {
        if (progress.source) {
            EXPECT_EQ(progress.source->AheadDecodeResult(), std::string());
            shown = progress.file.string();
        }
        gaveUp = gaveUp || progress.gaveUp;
    }
};

} // namespace

TEST(FolderStepper, StepsWrapSkipWhatCannotBeShownAndStopWhenNothingElseCan) {
    ScratchDir dir;
    MakeFolder(
        "mixed",
        {{"1.vrlpano", true}, {"2.vrlpano", false}, {"3.vrlpano", true}, {"4.vrlpano", true}});
    MakeFolder("unfit", {{"a.vrlpano", true}, {"b.vrlpano", false}, {"c.vrlpano", false}});
    MakeFolder("gone", {{"b.vrlpano", false}, {"c.vrlpano", false}});
    MakeFolder("alone", {{"a.vrlpano", true}});
    struct Row {
        const char* name;
        const char* from; // the file shown before the keys
        std::vector<int> directions;
        const char* shown; // afterwards
        std::vector<std::string> skipped;
        bool gaveUp;
    };
    const std::vector<Row> rows = {
        {"on past a damaged file", "mixed/1.vrlpano", {1}, "mixed/3.vrlpano", {"2.vrlpano"}, false},
        {"back past it", "mixed/3.vrlpano", {-1}, "mixed/1.vrlpano", {"2.vrlpano"}, false},
        {"past the end: the first", "mixed/4.vrlpano", {1}, "mixed/1.vrlpano", {}, false},
        {"before the first: the last", "mixed/1.vrlpano", {-1}, "mixed/4.vrlpano", {}, false},
        {"a step while the last waits goes on from its file",
         "mixed/3.vrlpano",
         {1, 1},
         "mixed/1.vrlpano",
         {},
         false},
        {"nothing else can be shown",
         "unfit/a.vrlpano",
         {1},
         "unfit/a.vrlpano",
         {"b.vrlpano", "c.vrlpano"},
         true},
        {"nor backwards",
         "unfit/a.vrlpano",
         {-1},
         "unfit/a.vrlpano",
         {"c.vrlpano", "b.vrlpano"},
         true},
        {"the shown file gone: each file tried once",
         "gone/a.vrlpano",
         {1},
         "gone/a.vrlpano",
         {"b.vrlpano", "c.vrlpano"},
         true},
        {"alone in its folder", "alone/a.vrlpano", {1}, "alone/a.vrlpano", {}, false},
        {"the carried panorama has no folder", "", {1}, "", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FolderStepper stepper;
        Window window{*row.from ? (dir.path() / row.from).string() : std::string()};
        for (const int direction : row.directions) {
            window.Take(stepper.Step(window.shown, direction));
        }
        ASSERT_TRUE(WaitFor([&] {
            window.Take(stepper.Poll(window.shown));
            return !stepper.Stepping();
        }));
        EXPECT_EQ(window.shown, *row.from ? (dir.path() / row.shown).string() : std::string());
        EXPECT_EQ(stepper.Skipped(), row.skipped);
        EXPECT_EQ(window.gaveUp, row.gaveUp);
    }
}

TEST(FolderStepper, ReadsAheadWhereTheStepsGoOnceThePanoramaIsWhole) {
    ScratchDir dir;
    MakeFolder(
        "tour",
        {{"1.vrlpano", true}, {"2.vrlpano", false}, {"3.vrlpano", true}, {"4.vrlpano", true}});
    MakeFolder("alone", {{"a.vrlpano", true}});
    const fs::path tour = dir.path() / "tour";
    FolderStepper stepper;
    Window window{(tour / "3.vrlpano").string()};

    stepper.ReadAheadWhenDue(window.shown, false); // not up yet: nothing read
    EXPECT_TRUE(stepper.AheadFile().empty());
    stepper.ReadAheadWhenDue(window.shown, true);
    EXPECT_EQ(stepper.AheadFile(), tour / "4.vrlpano");
    ASSERT_TRUE(WaitFor([&] { return stepper.AheadReady(); }));
    window.Take(stepper.Step(window.shown, 1)); // read already: shown at once
    EXPECT_EQ(window.shown, (tour / "4.vrlpano").string());

    // Due again after each step, in its direction.
    stepper.ReadAheadWhenDue(window.shown, true);
    EXPECT_EQ(stepper.AheadFile(), tour / "1.vrlpano");
    window.Take(stepper.Step(window.shown, -1));
    ASSERT_TRUE(WaitFor([&] {
        window.Take(stepper.Poll(window.shown));
        return !stepper.Stepping();
    }));
    EXPECT_EQ(window.shown, (tour / "3.vrlpano").string());
    stepper.ReadAheadWhenDue(window.shown, true);
    EXPECT_EQ(stepper.AheadFile(), tour / "2.vrlpano");
    stepper.ReadAheadWhenDue((tour / "1.vrlpano").string(), true); // done: not due again
    EXPECT_EQ(stepper.AheadFile(), tour / "2.vrlpano");

    // A file of another folder opened: what was read ahead goes, nothing takes its place when the
    // file has no neighbour, nor for the carried panorama.
    for (const std::string& shown : {(dir.path() / "alone/a.vrlpano").string(), std::string()}) {
        stepper.Opened();
        stepper.ReadAheadWhenDue((tour / "3.vrlpano").string(), true);
        EXPECT_EQ(stepper.AheadFile(), tour / "4.vrlpano");
        stepper.Opened();
        stepper.ReadAheadWhenDue(shown, true);
        EXPECT_TRUE(stepper.AheadFile().empty()) << shown;
    }
}
