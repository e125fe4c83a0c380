// The container commands as a user runs them: what they write, what they report, and that bad
// input gets one line naming the file, a non-zero exit and no output at all.
#include "tests/unit/tools/ToolTestSupport.h"

#include "data/PanoContainer.h"
#include "platform/ModuleResources.h"
#include "tests/support/HostileFiles.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace {

using namespace tooltest;

// Six flat faces of distinct colours, as JPEG files face0.jpg .. face5.jpg (container order).
std::vector<Bytes> WriteFlatFaces(std::uint32_t edge = 32) {
    std::vector<Bytes> faces;
    for (int i = 0; i < 6; ++i) {
        const Rgb c = QuadrantColour(i, i % 4);
        faces.push_back(EncodeJpeg(MakeBitmap(edge, edge, [&](auto, auto) { return c; }), 95));
        WriteBytes("face" + std::to_string(i) + ".jpg", faces.back());
    }
    return faces;
}

// A program run to its end, its standard output thrown away: its exit code, what it said on
// standard error and the peak of its resident memory.
struct Measured {
    int exitCode; // -1: ended by a signal
    long peakMiB;
    std::string err;
};

Measured RunMeasured(const char* program, std::vector<std::string> args) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const char* errFile = "measured-stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        // The budget lets the texture alone take a block of 1 GiB (a little more as the driver
        // lays out its levels): a sanitizer run's cap of 1 GiB a block is lifted to the budget.
        if (const char* asan = std::getenv("ASAN_OPTIONS")) {
            setenv("ASAN_OPTIONS", (std::string(asan) + ":max_allocation_size_mb=2560").c_str(), 1);
        }
        dup2(open("/dev/null", O_WRONLY), 1);
        dup2(open(errFile, O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        execv(program, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const Bytes err = ReadBytes(errFile).value_or(Bytes{});
    fs::remove(errFile);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss / 1024,
            std::string(err.begin(), err.end())};
}

std::string FaceFiles() {
    return "face0.jpg face1.jpg face2.jpg face3.jpg face4.jpg face5.jpg";
}

int LineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// JPEG pictures go in byte for byte, others are encoded; the container is what the viewer reads.
TEST(Pack, JpegsGoInAsTheyAreOthersAreEncoded) {
    ScratchDir dir;
    std::vector<Bytes> faces = WriteFlatFaces();
    WritePng("face2.png", LabelledFace(2, 32));
    const ToolRun run = Tool("pack face0.jpg face1.jpg face2.png face3.jpg face4.jpg face5.jpg "
                             "-o out.vrlpano --quality 80");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Bytes container = ReadBytes("out.vrlpano").value_or(Bytes{});
    const ParseResult parsed = ParseContainer(container);
    ASSERT_TRUE(parsed.ok());
    for (std::size_t i : {0, 1, 3, 4, 5}) {
        EXPECT_TRUE(std::ranges::equal(parsed.view.images[i], faces[i])) << "picture " << i;
    }
    EXPECT_EQ(parsed.view.images[2][0], 0xFF); // a JPEG now
    EXPECT_EQ(parsed.view.images[2][1], 0xD8);
    EXPECT_EQ(Tool("info out.vrlpano").exitCode, 0);
}

// extract writes the pictures as stored; pack puts them together again, byte for byte.
TEST(Extract, PicturesAsStoredAndBackAgain) {
    ScratchDir dir;
    std::vector<Bytes> faces = WriteFlatFaces();
    WritePng("p.png", LabelledFace(0, 32));
    faces[3] = ReadBytes("p.png").value_or(Bytes{});
    WriteBytes("in.vrlpano", BuildContainer(faces));
    ASSERT_EQ(Tool("extract in.vrlpano out").exitCode, 0);
    for (int i = 0; i < 6; ++i) {
        const std::string name = "out/picture" + std::to_string(i) + (i == 3 ? ".png" : ".jpg");
        EXPECT_EQ(ReadBytes(name), faces[static_cast<std::size_t>(i)]) << name;
    }
    // With all six JPEG, pack rebuilds the very same container.
    faces[3] = ReadBytes("face3.jpg").value_or(Bytes{});
    WriteBytes("jpegs.vrlpano", BuildContainer(faces));
    ASSERT_EQ(Tool("extract jpegs.vrlpano again").exitCode, 0);
    ASSERT_EQ(Tool("pack again/picture0.jpg again/picture1.jpg again/picture2.jpg "
                   "again/picture3.jpg again/picture4.jpg again/picture5.jpg -o back.vrlpano")
                  .exitCode,
              0);
    EXPECT_EQ(ReadBytes("back.vrlpano"), ReadBytes("jpegs.vrlpano"));
}

// info lists every container and tells by its exit status whether the viewer accepts it.
TEST(Info, VerdictOnEachMalformedContainer) {
    ScratchDir dir;
    const std::vector<Bytes> faces = WriteFlatFaces();
    const Bytes good = BuildContainer(faces);
    std::vector<Bytes> five(faces.begin(), faces.begin() + 5);
    std::vector<Bytes> garbage = faces;
    garbage[4] = Bytes(300, 0x5A);
    std::vector<Bytes> oblong = faces;
    oblong[1] = EncodeJpeg(MakeBitmap(32, 16, [](auto, auto) { return Rgb{9, 9, 9}; }), 90);
    Bytes withTail = good;
    withTail.insert(withTail.end(), 100, 0);
    struct Row {
        const char* what;
        Bytes file;
        int exitCode;
        std::string fault; // in the one line on stderr
    };
    const Row rows[] = {
        {"good", good, 0, ""},
        {"bytes after the last picture", withTail, 0, ""},
        {"count 5", BuildContainer(five), 65, "image count 5, expected 6"},
        {"header cut short", Bytes(good.begin(), good.begin() + 10), 65, "header cut short"},
        {"last picture cut short", Bytes(good.begin(), good.end() - 7), 65,
         "image 5: " + std::to_string(faces[5].size()) + " bytes announced"},
        {"undecodable picture", BuildContainer(garbage), 65, "picture 4: cannot be decoded"},
        {"picture not square", BuildContainer(oblong), 65, "picture 1: not square"},
        {"empty file", Bytes{}, 65, "header cut short"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WriteBytes("c.vrlpano", row.file);
        const ToolRun run = Tool("info c.vrlpano");
        EXPECT_EQ(run.exitCode, row.exitCode);
        if (row.exitCode == 0) {
            EXPECT_NE(run.out.find("accepted: six faces of 32 x 32"), std::string::npos) << run.out;
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(LineCount(run.err), 1) << run.err;
            EXPECT_EQ(run.err.rfind("vrlpano-tool: c.vrlpano: " + row.fault, 0), 0) << run.err;
            EXPECT_EQ(run.out.find("accepted"), std::string::npos);
        }
    }
    const ToolRun missing = Tool("info missing.vrlpano");
    EXPECT_EQ(missing.exitCode, 66);
    EXPECT_EQ(missing.err, "vrlpano-tool: missing.vrlpano: cannot be opened (No such file or "
                           "directory)\n");
}

// A picture whose header is sound and whose data is not is found only when the view is worked
// out: still the tools' one-line report and no output.
TEST(Commands, RenderReportsAPictureThatCannotBeDecoded) {
    ScratchDir dir;
    std::vector<Bytes> faces = WriteFlatFaces();
    WritePng("damaged.png", MakeBitmap(32, 32, [](auto x, auto y) {
                 return Rgb{int(x), int(y), 7};
             }));
    faces[4] = *testsupport::ReadBytes("damaged.png");
    const std::string png(faces[4].begin(), faces[4].end());
    faces[4][png.find("IDAT") + 4] ^= 0xFF; // the compressed data's header
    WriteBytes("damaged.vrlpano", BuildContainer(faces));
    const ToolRun run = Tool("render damaged.vrlpano out.png");
    EXPECT_EQ(run.exitCode, 65);
    EXPECT_EQ(run.err, "vrlpano-tool: damaged.vrlpano: picture 4: cannot be decoded (IDAT: "
                       "invalid window size (libpng))\n");
    EXPECT_FALSE(fs::exists("out.png"));
    EXPECT_FALSE(fs::exists("PanoramaErrorLog.txt"));
}

// Bad input to any command: one line on stderr naming the file and the fault, a non-zero exit,
// and the output file does not exist afterwards.
TEST(Commands, BadInputLeavesNoOutput) {
    ScratchDir dir;
    const std::vector<Bytes> faces = WriteFlatFaces();
    std::vector<Bytes> broken = faces;
    broken[2] = Bytes(64, 0x11);
    WriteBytes("broken.vrlpano", BuildContainer(broken));
    WriteBytes("garbage.jpg", Bytes(64, 0x11));
    WriteJpeg("big.jpg", LabelledFace(0, 48));
    WriteJpeg("oblong.jpg", MakeBitmap(40, 32, [](auto, auto) { return Rgb{1, 2, 3}; }));
    WriteJpeg("wide.jpg", MakeBitmap(300, 200, [](auto, auto) { return Rgb{1, 2, 3}; }));
    WriteBytes("huge.png", hostile::DeclaredPng(20000, 20000));
    WriteJpeg("sphere.jpg", MakeBitmap(64, 32, [](auto, auto) { return Rgb{1, 2, 3}; }));
    Bytes bmp(64, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    WriteBytes("sphere.bmp", bmp);
    struct Row {
        std::string args;
        std::string output;
        int exitCode;
        std::string message; // the whole line after "vrlpano-tool: "
    };
    const Row rows[] = {
        {"pack face0.jpg face1.jpg garbage.jpg face3.jpg face4.jpg face5.jpg -o out.vrlpano",
         "out.vrlpano", 65, "garbage.jpg: cannot be decoded (unknown picture format)"},
        {"pack face0.jpg face1.jpg face2.jpg oblong.jpg face4.jpg face5.jpg -o out.vrlpano",
         "out.vrlpano", 65, "oblong.jpg: not square (40 x 32)"},
        {"pack face0.jpg face1.jpg face2.jpg face3.jpg big.jpg face5.jpg -o out.vrlpano",
         "out.vrlpano", 65, "big.jpg: 48 x 48 differs from face0.jpg (32 x 32)"},
        {"pack face0.jpg huge.png face2.jpg face3.jpg face4.jpg face5.jpg -o out.vrlpano",
         "out.vrlpano", 65, "huge.png: 20000 x 20000 is larger than the largest face edge 16384"},
        {"pack face0.jpg face1.jpg face2.jpg face3.jpg gone.jpg face5.jpg -o out.vrlpano",
         "out.vrlpano", 66, "gone.jpg: cannot be opened (No such file or directory)"},
        {"pack face0.jpg -o out.vrlpano", "out.vrlpano", 64,
         "pack: needs six pictures, 1 given (see vrlpano-tool pack --help)"},
        {"from-equirect wide.jpg -o out.vrlpano", "out.vrlpano", 65,
         "wide.jpg: 300 x 200, not 2:1, and no panorama metadata"},
        {"from-equirect garbage.jpg -o out.vrlpano", "out.vrlpano", 65,
         "garbage.jpg: cannot be decoded (unknown picture format)"},
        {"from-cube --layout frblud " + FaceFiles() + " -o out.vrlpano --quality 0", "out.vrlpano",
         64,
         "from-cube: --quality must be a whole number from 1 to 100, not '0' (see "
         "vrlpano-tool from-cube --help)"},
        {"from-cube " + FaceFiles() + " -o out.vrlpano", "out.vrlpano", 64,
         "from-cube: face0.jpg: the name tells no face (front, right, back, left, up, down or "
         "posx ... negz); give --layout frblud or skybox (see vrlpano-tool from-cube --help)"},
        {"extract broken.vrlpano.cut out", "out", 66,
         "broken.vrlpano.cut: cannot be opened (No such file or directory)"},
        {"bundle broken.vrlpano -o viewer --viewer " VRLPANO_RENDER_EXE, "viewer", 65,
         "broken.vrlpano: picture 2: cannot be decoded (unknown picture format)"},
        {"bundle face0.jpg -o viewer --viewer " VRLPANO_RENDER_EXE, "viewer", 65,
         "face0.jpg: 32 x 32, not 2:1, and no panorama metadata"},
        {"render broken.vrlpano out.png", "out.png", 65,
         "broken.vrlpano: picture 2: cannot be decoded (unknown picture format)"},
        {"thumbnail broken.vrlpano out.png 128", "out.png", 65,
         "broken.vrlpano: picture 2: cannot be decoded (unknown picture format)"},
        {"extract sphere.jpg out", "out", 65,
         "sphere.jpg: a photo, not a container: it holds no faces to extract"},
        {"from-equirect sphere.bmp -o out.vrlpano", "out.vrlpano", 65,
         "sphere.bmp: a BMP picture is neither a container nor a photo (photos are JPEG, PNG, "
         "TIFF or WebP)"},
        {"thumbnail broken.vrlpano out.png 0", "out.png", 64,
         "thumbnail: the size must be a whole number from 1 to 4096, not '0' (see vrlpano-tool "
         "thumbnail --help)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const ToolRun run = Tool(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_EQ(run.err, "vrlpano-tool: " + row.message + "\n");
        EXPECT_FALSE(fs::exists(row.output));
        EXPECT_FALSE(fs::exists("PanoramaErrorLog.txt")); // the tools' message, not the viewer's
        // No temporary file is left behind either.
        for (const fs::directory_entry& e : fs::directory_iterator(".")) {
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
        }
    }
}

// An output naming one of the inputs is refused before anything is read or written, on every
// road that writes a file, so that nothing is written over what it is made from.
TEST(Commands, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
    ScratchDir dir;
    WriteBytes("pano.vrlpano", BuildContainer(WriteFlatFaces()));
    WriteJpeg("sphere.jpg", MakeBitmap(64, 32, [](auto x, auto) {
                  return Rgb{static_cast<std::uint8_t>(4 * x), 2, 3};
              }));
    fs::create_directory("photos");
    fs::copy_file("sphere.jpg", "photos/sphere.jpg");
    struct Row {
        std::string program, args, input;
        std::string message; // the line after the program's name
    };
    const std::string tool = VRLPANO_TOOL_EXE;
    const Row rows[] = {
        {tool, "from-equirect sphere.jpg -o ./sphere.jpg", "sphere.jpg",
         ": from-equirect: ./sphere.jpg is an input: name another output (see vrlpano-tool "
         "from-equirect --help)"},
        {tool, "to-equirect sphere.jpg -o sphere.jpg", "sphere.jpg",
         ": to-equirect: sphere.jpg is an input: name another output (see vrlpano-tool "
         "to-equirect --help)"},
        {tool, "pack face0.jpg face1.jpg face2.jpg face3.jpg face4.jpg face5.jpg -o face3.jpg",
         "face3.jpg",
         ": pack: face3.jpg is an input: name another output (see vrlpano-tool pack --help)"},
        {tool, "bundle pano.vrlpano -o pano.vrlpano --viewer " VRLPANO_RENDER_EXE, "pano.vrlpano",
         ": bundle: pano.vrlpano is an input: name another output (see vrlpano-tool bundle "
         "--help)"},
        {tool, "thumbnail sphere.jpg sphere.jpg 32", "sphere.jpg",
         ": thumbnail: sphere.jpg is an input: name another output (see vrlpano-tool thumbnail "
         "--help)"},
        {tool, "render sphere.jpg sphere.jpg", "sphere.jpg",
         " render: sphere.jpg is the panorama: name another output"},
        {VRLPANO_RENDER_EXE, "sphere.jpg sphere.jpg", "sphere.jpg",
         ": sphere.jpg is the panorama: name another output"},
        // A batch into the inputs' own directory, whose outputs take the inputs' names.
        {tool, "to-equirect photos/sphere.jpg -o photos --overwrite", "photos/sphere.jpg",
         ": to-equirect: photos/sphere.jpg would be written over photos/sphere.jpg: name another "
         "directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const std::optional<Bytes> before = ReadBytes(row.input);
        ASSERT_TRUE(before);
        const ToolRun run =
            RunProgram("env -u DISPLAY -u WAYLAND_DISPLAY " + row.program, row.args);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_EQ(run.err, fs::path(row.program).filename().string() + row.message + "\n");
        EXPECT_EQ(ReadBytes(row.input), before);
    }
}

// A bundle is a copy of the program with the container appended; the copy shows it. Bundling a
// bundle replaces what it carried. Here the program copied is vrlpano-render, whose carried
// panorama is what it renders without a file name, so the check needs no display.
TEST(Bundle, TheCopyCarriesThePanorama) {
    ScratchDir dir;
    auto flat = [](Rgb c) {
        std::vector<Bytes> faces;
        for (int i = 0; i < 6; ++i) {
            faces.push_back(EncodeJpeg(MakeBitmap(16, 16, [&](auto, auto) { return c; }), 95));
        }
        return BuildContainer(faces);
    };
    WriteBytes("red.vrlpano", flat({220, 30, 30}));
    WriteBytes("blue.vrlpano", flat({30, 30, 220}));
    ASSERT_EQ(Tool("bundle red.vrlpano -o red-viewer --viewer " VRLPANO_RENDER_EXE).exitCode, 0);
    ASSERT_EQ(Tool("bundle blue.vrlpano -o blue-viewer --viewer red-viewer").exitCode, 0);

    const Bytes program = ReadBytes(VRLPANO_RENDER_EXE).value_or(Bytes{});
    for (const auto& [viewer, container, colour] :
         {std::tuple{"red-viewer", "red.vrlpano", Rgb{220, 30, 30}},
          std::tuple{"blue-viewer", "blue.vrlpano", Rgb{30, 30, 220}}}) {
        SCOPED_TRACE(viewer);
        struct stat st {};
        ASSERT_EQ(::stat(viewer, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        const Bytes bundle = ReadBytes(viewer).value_or(Bytes{});
        const platform::AppendedResources carried = platform::ScanAppendedResources(bundle);
        ASSERT_EQ(carried.entries.size(), 1u);
        EXPECT_EQ(carried.start, program.size());
        EXPECT_TRUE(std::equal(program.begin(), program.end(), bundle.begin()));
        EXPECT_EQ(Bytes(bundle.begin() + static_cast<long>(carried.entries[0].offset),
                        bundle.begin() +
                            static_cast<long>(carried.entries[0].offset + carried.entries[0].size)),
                  ReadBytes(container));

        const ToolRun run = RunProgram("./" + std::string(viewer), "view.png --size 8x8");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_LT(Distance(PixelOf(QImage("view.png"), 4, 4), colour), 15);
    }
}

namespace {

// pano.vrlpano: a cube whose faces are each of one colour, the first quadrant colour of its role.
void WriteOneColourCube(std::uint32_t edge) {
    fs::create_directories("cube");
    for (int r = 0; r < 6; ++r) {
        const Rgb c = QuadrantColour(r, 0);
        WriteJpeg(fs::path("cube") /
                      (std::string(kRoleNames[static_cast<std::size_t>(r)]) + ".jpg"),
                  MakeBitmap(edge, edge, [&](auto, auto) { return c; }));
    }
    ASSERT_EQ(Tool("from-cube cube -o pano.vrlpano").exitCode, 0);
}

} // namespace

// The preview unrolls the panorama: heading 0 in the middle, left and right of it what lies to
// the left and right, the sky along the top, the ground along the bottom.
TEST(Thumbnail, UnrollsThePanoramaAroundHeadingZero) {
    ScratchDir dir;
    WriteOneColourCube(256);
    const ToolRun run = Tool("thumbnail pano.vrlpano thumb.png 64");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QImage thumb("thumb.png");
    ASSERT_EQ(thumb.width(), 64);
    ASSERT_EQ(thumb.height(), 32);
    const struct {
        int x, y, role;
    } probes[] = {{32, 16, 0}, {48, 16, 1}, {1, 16, 2}, {62, 16, 2},
                  {16, 16, 3}, {32, 1, 4},  {32, 30, 5}};
    for (const auto& p : probes) {
        EXPECT_EQ(NearestLabel(PixelOf(thumb, p.x, p.y)).first, p.role) << p.x << "," << p.y;
    }
}

// Every road that writes a picture writes it in the format its name's extension tells, in any
// case, JPEG at the quality asked for; the same picture either way. Any other extension is
// refused with one line before anything is read or written.
TEST(Commands, ThePictureWrittenFollowsItsExtension) {
    ScratchDir dir;
    WriteOneColourCube(64);
    struct Road {
        const char* program;
        std::string args; // OUT stands for the output
        const char* name; // the program's name in its messages
    };
    const Road roads[] = {
        {VRLPANO_TOOL_EXE, "thumbnail pano.vrlpano OUT 64", "vrlpano-tool: thumbnail"},
        {VRLPANO_TOOL_EXE, "render pano.vrlpano OUT --size 64x32", "vrlpano-tool render"},
        {VRLPANO_RENDER_EXE, "pano.vrlpano OUT --size 64x32", "vrlpano-render"},
    };
    const auto with = [](std::string args, const std::string& out) {
        return args.replace(args.find("OUT"), 3, out);
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.args);
        ASSERT_EQ(RunProgram(road.program, with(road.args, "out.png")).exitCode, 0);
        const QImage png("out.png");
        ASSERT_EQ(ReadFile("out.png").value_or("").substr(1, 3), "PNG");
        std::size_t sizes[2] = {};
        int i = 0;
        for (const char* out : {"out.JPG --quality 95", "out.jpeg --quality 20"}) {
            const ToolRun run = RunProgram(road.program, with(road.args, out));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const std::string file = std::string(out).substr(0, std::string(out).find(' '));
            const std::string bytes = ReadFile(file).value_or("");
            ASSERT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");
            sizes[i++] = bytes.size();
            const QImage jpeg(QString::fromStdString(file), "JPEG");
            ASSERT_EQ(jpeg.size(), png.size());
            for (const auto& [x, y] : {std::pair{32, 16}, {8, 16}, {56, 16}, {32, 2}, {32, 29}}) {
                EXPECT_LT(Distance(PixelOf(jpeg, x, y), PixelOf(png, x, y)), 40) << x << "," << y;
            }
        }
        EXPECT_GT(sizes[0], sizes[1]) << "the quality asked for";

        const ToolRun bmp = RunProgram(road.program, with(road.args, "out.bmp"));
        EXPECT_EQ(bmp.exitCode, 64);
        EXPECT_NE(bmp.err.find(std::string(road.name) +
                               ": the output must be .png, .jpg or .jpeg, not 'out.bmp'"),
                  std::string::npos)
            << bmp.err;
        EXPECT_EQ(LineCount(bmp.err), 1);
        EXPECT_FALSE(fs::exists("out.bmp"));
        const ToolRun quality = RunProgram(road.program, with(road.args, "out.jpg --quality 0"));
        EXPECT_EQ(quality.exitCode, 64);
        EXPECT_NE(quality.err.find("--quality must be a whole number from 1 to 100, not '0'"),
                  std::string::npos)
            << quality.err;
        EXPECT_FALSE(fs::exists("out.jpg"));
    }
}

// Asked for help or the version, both programs answer and end well, without a display (the
// viewer answers before its window toolkit starts).
TEST(Commands, HelpAndVersion) {
    ScratchDir dir;
    struct Row {
        std::string program, args, start;
    };
    const std::string tool = VRLPANO_TOOL_EXE, viewer = VRLPANO_VIEWER_EXE;
    const Row rows[] = {
        {viewer, "--help", "usage: vrlpano [FILE.vrlpano]\n"},
        {viewer, "--version", "vrlpano 0."},
        {tool, "--help", "usage: vrlpano-tool COMMAND"},
        {tool, "--version", "vrlpano-tool 0."},
        {tool, "pack --help", "usage: vrlpano-tool pack FACE0"},
        {tool, "from-equirect --help", "usage: vrlpano-tool from-equirect PHOTO"},
        {tool, "from-cube --help", "usage: vrlpano-tool from-cube"},
        {tool, "info --help", "usage: vrlpano-tool info"},
        {tool, "extract --help", "usage: vrlpano-tool extract"},
        {tool, "bundle --help", "usage: vrlpano-tool bundle"},
        {tool, "render --help", "usage: vrlpano-tool render"},
        {tool, "thumbnail --help", "usage: vrlpano-tool thumbnail"},
        {tool, "to-equirect --help", "usage: vrlpano-tool to-equirect FILE.vrlpano|PHOTO"},
        {tool, "set-view --help", "usage: vrlpano-tool set-view PHOTO"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const ToolRun run = RunProgram(
            "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " + row.program, row.args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.rfind(row.start, 0), 0u) << run.out;
        EXPECT_EQ(run.out.find("(null)"), std::string::npos) << run.out; // a missing text
        EXPECT_EQ(run.err, "");
    }
}

} // namespace

// Files of a few kilobytes whose headers, metadata or container declare more than memory holds:
// each is shown or refused as its row says, on every road that reads a picture, the refusal in the
// one line naming the file and its reason. A refusal costs little memory, a picture shown stays
// within the budget of 2.5 GiB, and info reads headers and metadata only. (Memory is not judged
// under AddressSanitizer, whose shadow and quarantine are not the program's.)
TEST(Commands, HostileFilesKeepToTheMemoryBudgetOnEveryRoad) {
    const ScratchDir dir;
#if defined(__SANITIZE_ADDRESS__)
    constexpr long kRefusalMiB = 1L << 20, kBudgetMiB = 1L << 20, kInfoMiB = 1L << 20;
#else
    constexpr long kRefusalMiB = 256, kBudgetMiB = 2560, kInfoMiB = 100;
#endif
    for (const hostile::HostileFile& row : hostile::HostileFiles()) {
        SCOPED_TRACE(row.what);
        WriteBytes(row.file, row.bytes);
        const bool photo = !row.file.ends_with(".vrlpano");
        struct Road {
            const char* program;
            std::vector<std::string> args;
        };
        std::vector<Road> roads = {
            {VRLPANO_TOOL_EXE, {"info", row.file}},
            {VRLPANO_TOOL_EXE, {"thumbnail", row.file, "out.png", "128"}},
            {VRLPANO_TOOL_EXE, {"render", row.file, "out.png", "--size", "64x48"}},
            {VRLPANO_RENDER_EXE, {row.file, "out.png"}},
            {VRLPANO_TOOL_EXE, {"to-equirect", row.file, "-o", "out.jpg"}},
        };
        if (photo) {
            roads.push_back({VRLPANO_TOOL_EXE, {"from-equirect", row.file, "-o", "out.vrlpano"}});
        }
        for (const Road& road : roads) {
            SCOPED_TRACE(road.args.front());
            const Measured run = RunMeasured(road.program, road.args);
            const bool info = road.args.front() == "info";
            // info judges from headers: a picture whose data ends early is found only when decoded.
            const bool refused = !row.refusal.empty() && !(info && row.refusedWhenDecoded);
            if (refused) {
                EXPECT_NE(run.exitCode, 0);
                EXPECT_LT(run.peakMiB, kRefusalMiB);
                EXPECT_FALSE(fs::exists("out.png") || fs::exists("out.jpg") ||
                             fs::exists("out.vrlpano"));
                if (road.program == std::string(VRLPANO_TOOL_EXE)) {
                    EXPECT_EQ(LineCount(run.err), 1) << run.err;
                    EXPECT_EQ(run.err.rfind("vrlpano-tool: " + row.file + ": ", 0), 0) << run.err;
                    EXPECT_NE(run.err.find(row.refusal), std::string::npos) << run.err;
                }
            } else {
                EXPECT_EQ(run.exitCode, 0) << run.err;
                EXPECT_LT(run.peakMiB, info ? kInfoMiB : kBudgetMiB);
            }
            fs::remove("out.png");
            fs::remove("out.jpg");
            fs::remove("out.vrlpano");
        }
    }
    // What info lists comes from the header, refused or not.
    EXPECT_NE(Tool("info png-65536x32768.png").out.find("photo: png 65536 x 32768"),
              std::string::npos);
}

// A PNG photo whose faces need less than its detail is reduced while it is decoded, never held
// whole: a thumbnail of a 16384 x 8192 one stays far below the 512 MiB of its whole decode.
TEST(Commands, APngPhotoIsReducedWhileDecoded) {
    const ScratchDir dir;
    WriteBytes("flat.png", hostile::FlatPng(16384, 8192, 200));
    const Measured run =
        RunMeasured(VRLPANO_TOOL_EXE, {"thumbnail", "flat.png", "thumb.png", "128"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_LT(run.peakMiB, 256);
    const QImage thumb(QString::fromStdString((dir.path() / "thumb.png").string()));
    ASSERT_FALSE(thumb.isNull());
    EXPECT_EQ(qGray(thumb.pixel(thumb.width() / 2, thumb.height() / 2)), 200);
}
