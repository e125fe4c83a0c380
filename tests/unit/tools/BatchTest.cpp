// Several inputs through one command into a directory, as a user runs it: the outputs each
// input's single run writes, a rerun that resumes, a damaged input that fails alone, and the
// progress a terminal shows.
#include "tests/unit/tools/ToolTestSupport.h"

#include "tests/support/DamagedPictures.h"
#include "tools/vrlpanotool/Batch.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>

namespace {

using namespace tooltest;

// Three small spheres of different colours, one of them a PNG: a.jpg, b.jpg, c.png.
void WriteSpheres() {
    const auto sphere = [](int tone) {
        return MakeBitmap(256, 128, [=](std::uint32_t x, std::uint32_t y) {
            return Rgb{tone, static_cast<int>(x), static_cast<int>(2 * y)};
        });
    };
    WriteJpeg("a.jpg", sphere(40));
    WriteJpeg("b.jpg", sphere(120));
    WritePng("c.png", sphere(200));
}

std::set<std::string> FilesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// A batch form, the extension its outputs get and the single form writing the same output
// (IN and OUT stand for the files).
struct Road {
    std::string command, batch, extension, single;
};

const Road kRoads[] = {
    {"from-equirect", "from-equirect a.jpg b.jpg c.png -o out --face 32", ".vrlpano",
     "from-equirect IN -o OUT --face 32"},
    {"to-equirect", "to-equirect a.jpg b.jpg c.png -o out --width 64", ".jpg",
     "to-equirect IN -o OUT --width 64"},
    {"to-equirect", "to-equirect a.jpg b.jpg c.png -o out", ".jpg", "to-equirect IN -o OUT"},
    {"to-equirect", "to-equirect a.jpg b.jpg c.png -o out --format png --width 64", ".png",
     "to-equirect IN -o OUT --width 64"},
    {"thumbnail", "thumbnail a.jpg b.jpg c.png -o out 64", ".png", "thumbnail IN OUT 64"},
    {"thumbnail", "thumbnail a.jpg b.jpg c.png -o out 64 --format jpg --quality 70", ".jpg",
     "thumbnail IN OUT 64 --quality 70"},
    {"render", "render a.jpg b.jpg c.png -o out --heading 40 --size 32x24", ".png",
     "render IN OUT --heading 40 --size 32x24"},
    {"render", "render a.jpg b.jpg c.png -o out --size 32x24 --format jpg --quality 60", ".jpg",
     "render IN OUT --size 32x24 --quality 60"},
};

std::string Replaced(std::string text, const std::string& in, const std::string& out) {
    text.replace(text.find("IN"), 2, in);
    text.replace(text.find("OUT"), 3, out);
    return text;
}

// Each input is written under its own name, as its single run writes it; a rerun keeps what is
// there and --overwrite writes it anew. Standard error is no terminal: the summary alone.
TEST(Batch, IntoADirectoryResumedAndOverwritten) {
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.batch);
        const ScratchDir dir;
        WriteSpheres();
        const ToolRun run = Tool(road.batch);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "vrlpano-tool " + road.command +
                               ": 3 converted, 0 skipped, 0 redone, 0 failed\n");
        const std::set<std::string> expected = {"a" + road.extension, "b" + road.extension,
                                                "c" + road.extension};
        ASSERT_EQ(FilesIn("out"), expected);
        fs::create_directory("single");
        for (const std::string& name : expected) {
            const std::string in = name.substr(0, 1) + (name[0] == 'c' ? ".png" : ".jpg");
            ASSERT_EQ(Tool(Replaced(road.single, in, "single/" + name)).exitCode, 0);
            EXPECT_EQ(ReadBytes("out/" + name), ReadBytes("single/" + name)) << name;
        }

        // A whole output left from an earlier run is kept as it is; a file there that is no
        // such output is written again.
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
        WriteBytes("out/b" + road.extension, Bytes{1, 2, 3});
        for (const std::string& name : expected) {
            fs::last_write_time("out/" + name, old);
        }
        const ToolRun rerun = Tool(road.batch);
        EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
        EXPECT_EQ(rerun.err, "vrlpano-tool " + road.command +
                                 ": 0 converted, 2 skipped, 1 redone, 0 failed\n");
        for (const std::string& name : expected) {
            EXPECT_EQ(fs::last_write_time("out/" + name) == old, name[0] != 'b') << name;
            EXPECT_EQ(ReadBytes("out/" + name), ReadBytes("single/" + name)) << name;
        }

        const ToolRun again = Tool(road.batch + " --overwrite");
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(again.err, "vrlpano-tool " + road.command +
                                 ": 3 converted, 0 skipped, 0 redone, 0 failed\n");
        for (const std::string& name : expected) {
            EXPECT_NE(fs::last_write_time("out/" + name), old) << name;
            EXPECT_EQ(ReadBytes("out/" + name), ReadBytes("single/" + name)) << name;
        }
    }
}

// A resumed batch takes an output for done only when it is whole: one cut short, as a run
// stopped by something other than this program might leave it, is written again.
TEST(Batch, AResumeRedoesAnOutputThatIsNotWhole) {
    const auto cut = [](std::size_t keep) {
        return [keep](const Bytes& b) { return Bytes(b.begin(), b.begin() + keep); };
    };
    const auto cutEnd = [](std::size_t drop) {
        return [drop](const Bytes& b) { return Bytes(b.begin(), b.end() - drop); };
    };
    const auto same = [](const Bytes& b) { return b; };
    const Road& container = kRoads[0];
    const Road& jpeg = kRoads[1];
    const Road& png = kRoads[3];
    struct Row {
        const char* what;
        const Road& road;
        std::function<Bytes(const Bytes&)> damage;
        bool redone;
    };
    const Row rows[] = {
        {"a 0-byte container", container, cut(0), true},
        {"a container's header alone", container, cut(28), true},
        {"a container cut in its last picture", container, cutEnd(1), true},
        {"a container with bytes after its last picture", container,
         [](Bytes b) {
             b.push_back(0);
             return b;
         },
         true},
        {"a whole container", container, same, false},
        {"a JPEG cut short", jpeg,
         [](const Bytes& b) { return Bytes(b.begin(), b.begin() + b.size() / 2); }, true},
        {"a JPEG without its end marker", jpeg, cutEnd(2), true},
        {"a whole JPEG", jpeg, same, false},
        {"a PNG without its IEND chunk", png, cutEnd(12), true},
        {"a whole PNG", png, same, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ScratchDir dir;
        WriteSpheres();
        ASSERT_EQ(Tool(row.road.batch).exitCode, 0);
        const std::string b = "out/b" + row.road.extension;
        const Bytes whole = ReadBytes(b).value();
        WriteBytes(b, row.damage(whole));
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
        fs::last_write_time(b, old);
        const ToolRun rerun = Tool(row.road.batch);
        EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
        EXPECT_EQ(rerun.err, "vrlpano-tool " + row.road.command +
                                 (row.redone ? ": 0 converted, 2 skipped, 1 redone, 0 failed\n"
                                             : ": 0 converted, 3 skipped, 0 redone, 0 failed\n"));
        EXPECT_EQ(ReadBytes(b), whole);
        EXPECT_EQ(fs::last_write_time(b) != old, row.redone);
    }
}

// A photo cut short among good ones: one line naming it and why, the others written, the first
// failure's exit status, and nothing of the damaged one in the directory, not even a temporary.
TEST(Batch, ADamagedInputFailsAlone) {
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.batch);
        const ScratchDir dir;
        WriteSpheres();
        const Bytes whole = ReadBytes("c.png").value();
        WriteBytes("c.png", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
        const ToolRun run = Tool(road.batch);
        EXPECT_EQ(run.exitCode, 65) << run.err;
        const std::size_t end = run.err.find('\n');
        ASSERT_NE(end, std::string::npos) << run.err;
        EXPECT_EQ(run.err.rfind("vrlpano-tool: c.png: ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.substr(end + 1), "vrlpano-tool " + road.command +
                                               ": 2 converted, 0 skipped, 0 redone, 1 failed\n");
        EXPECT_EQ(FilesIn("out"),
                  (std::set<std::string>{"a" + road.extension, "b" + road.extension}));
    }
}

// A JPEG cut in half among good ones is converted as far as it decodes, with its warning line,
// and the summary counts it among the converted; what is written of it is whole, so a rerun keeps
// it; with --strict it fails alone, and nothing of it is written.
TEST(Batch, ADamagedJpegIsCountedOrWithStrictFailsAlone) {
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.batch);
        const ScratchDir dir;
        WriteSpheres();
        WriteBytes("a.jpg", damaged::CutInHalf(ReadBytes("a.jpg").value()));
        const std::string damage = "a.jpg: " + std::string(damaged::kJpegCutShort) + "\n";
        const std::string summary = "vrlpano-tool " + road.command + ": ";
        const ToolRun run = Tool(road.batch);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "vrlpano-tool: warning: " + damage + summary +
                               "3 converted, 0 skipped, 0 redone, 0 failed (1 damaged)\n");
        EXPECT_EQ(FilesIn("out").size(), 3u);
        // What it wrote of the damaged one is whole: a rerun keeps all three.
        const ToolRun rerun = Tool(road.batch);
        EXPECT_EQ(rerun.err, summary + "0 converted, 3 skipped, 0 redone, 0 failed\n");

        fs::remove_all("out");
        const ToolRun strict = Tool(road.batch + " --strict");
        EXPECT_EQ(strict.exitCode, 65) << strict.err;
        EXPECT_EQ(strict.err, "vrlpano-tool: " + damage + summary +
                                  "2 converted, 0 skipped, 0 redone, 1 failed\n");
        EXPECT_EQ(FilesIn("out"),
                  (std::set<std::string>{"b" + road.extension, "c" + road.extension}));
    }
}

// Mistakes in a batch's arguments are told before anything is written.
TEST(Batch, RefusedArguments) {
    const ScratchDir dir;
    WriteSpheres();
    fs::copy_file("a.jpg", "a.png");
    const struct {
        std::string args, message;
    } rows[] = {
        {"from-equirect a.jpg a.png -o out",
         "vrlpano-tool: from-equirect: a.jpg and a.png would both write out/a.vrlpano"},
        {"to-equirect a.jpg b.jpg -o out --format bmp",
         "vrlpano-tool: to-equirect: --format must be png or jpg, not 'bmp'"},
        {"to-equirect a.jpg -o x.jpg --overwrite",
         "vrlpano-tool: to-equirect: --overwrite is for inputs into a directory (-o DIR)"},
        {"thumbnail a.jpg x.png 64 --format png",
         "vrlpano-tool: thumbnail: --format is for inputs into a directory (-o DIR)"},
        {"render a.jpg b.jpg -o out --zoom 99",
         "vrlpano-tool: render: --zoom must be between -10 and 6"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        const ToolRun run = Tool(row.args);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_EQ(run.err.rfind(row.message, 0), 0u) << run.err;
        EXPECT_FALSE(fs::exists("out"));
    }
}

// With one input, -o (or --output) naming no directory is the picture to write, as for
// to-equirect: the single form's file, not a directory of that name.
TEST(Batch, OneInputIntoAFileIsTheSingleForm) {
    const ScratchDir dir;
    WriteSpheres();
    const struct {
        std::string withOutput, single;
    } rows[] = {
        {"render a.jpg -o one.png --size 32x24", "render a.jpg two.png --size 32x24"},
        {"render --heading 30 a.jpg --output one.jpg", "render a.jpg two.jpg --heading 30"},
        {"thumbnail a.jpg -o one.png 64", "thumbnail a.jpg two.png 64"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.withOutput);
        const ToolRun run = Tool(row.withOutput);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(Tool(row.single).exitCode, 0);
        const std::string extension = row.single.substr(row.single.find("two.") + 3, 4);
        EXPECT_TRUE(fs::is_regular_file("one" + extension));
        EXPECT_EQ(ReadFile("one" + extension), ReadFile("two" + extension));
        fs::remove("one" + extension);
        fs::remove("two" + extension);
    }
}

// On a terminal the bar is drawn over in place, a failure goes on a line of its own above it and
// the summary takes its place at the end.
TEST(Batch, ProgressOnATerminal) {
    const ScratchDir dir;
    WriteSpheres();
    WriteBytes("bad.jpg", Bytes{0xff, 0xd8, 0xff});
    const ToolRun run =
        RunProgram("script", "-qec '" + std::string(VRLPANO_TOOL_EXE) +
                                 " thumbnail a.jpg bad.jpg b.jpg c.png -o out 64' /dev/null");
    EXPECT_EQ(run.exitCode, 65) << run.out;
    EXPECT_NE(run.out.find("\r[#####...............] 1/4  "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\r\033[Kvrlpano-tool: bad.jpg: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("] 4/4  "), std::string::npos) << run.out;
    const std::string summary =
        "\r\033[Kvrlpano-tool thumbnail: 3 converted, 0 skipped, 0 redone, 1 failed";
    EXPECT_EQ(run.out.rfind(summary), run.out.size() - summary.size() - 2) << run.out;
}

// At most one file a core, on two cores as on one, however much memory is left; within the
// memory, however many cores there are; and a file that would take more than all of it alone.
TEST(Batch, AdmitsOneFileACoreWithinTheMemory) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const struct {
        unsigned running;
        std::uint64_t used, peak;
        unsigned cores;
        bool admitted;
    } rows[] = {
        {0, 0, 100 * kMiB, 1, true},
        {1, 100 * kMiB, 100 * kMiB, 1, false},
        {1, 100 * kMiB, 100 * kMiB, 2, true},
        {2, 200 * kMiB, 100 * kMiB, 2, false},
        {14, 1400 * kMiB, 100 * kMiB, 15, true},
        {15, 1500 * kMiB, 100 * kMiB, 15, false},
        {1, vrltool::kBatchMemoryBudget - 100 * kMiB, 100 * kMiB, 15, true},
        {1, vrltool::kBatchMemoryBudget - 100 * kMiB, 101 * kMiB, 15, false},
        {0, 0, 2 * vrltool::kBatchMemoryBudget, 2, true},
        {1, 100 * kMiB, 2 * vrltool::kBatchMemoryBudget, 2, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(vrltool::BatchAdmits(row.running, row.used, row.peak, row.cores), row.admitted)
            << row.running << " running on " << row.cores << " cores, " << row.used / kMiB
            << " MiB used, " << row.peak / kMiB << " MiB more";
    }
}

TEST(Batch, ProgressLine) {
    const struct {
        std::size_t done, total, timed;
        double seconds;
        const char* current;
        std::size_t columns;
        const char* line;
    } rows[] = {
        {0, 8, 0, 0, "a.jpg", 80, "[....................] 0/8  a.jpg  --"},
        {2, 8, 2, 4, "b.jpg", 80, "[#####...............] 2/8  b.jpg  0.50 files/s, 0:12 left"},
        // Skipped files are done but not timed.
        {5, 8, 1, 40, "c.jpg", 80, "[############........] 5/8  c.jpg  0.03 files/s, 2:00 left"},
        {1, 3, 1, 0.25, "d.jpg", 80, "[######..............] 1/3  d.jpg  4.00 files/s, 0:01 left"},
        {1, 100, 1, 4000, "e", 80, "[....................] 1/100  e  0.00 files/s, 110:00:00 left"},
        // The name gives way to the rate and the time left, its end kept.
        {2, 8, 2, 4, "photos/summer/beach.jpg", 62,
         "[#####...............] 2/8  ...ch.jpg  0.50 files/s, 0:12 left"},
        {2, 8, 2, 4, "photos/summer/beach.jpg", 40, "[#####...............] 2/8  0.50 files/s"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        vrltool::BatchProgress progress;
        progress.done = row.done;
        progress.total = row.total;
        progress.timed = row.timed;
        progress.seconds = row.seconds;
        progress.current = row.current;
        EXPECT_EQ(vrltool::ProgressLine(progress, row.columns), row.line);
    }
}

} // namespace
