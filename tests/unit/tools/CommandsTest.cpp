// The container commands as a user runs them: what they write, what they report, and that bad
// input gets one line naming the file, a non-zero exit and no output at all.
#include "tests/unit/tools/ToolTestSupport.h"

#include "data/PanoContainer.h"
#include "data/PhotoMetadata.h"
#include "data/picture/Picture.h"
#include "data/picture/PictureDecoder.h"
#include "platform/ModuleResources.h"
#include "tests/support/HostileFiles.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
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

// A file of one of the six names already in the directory: nothing is written and the first such
// file is named, unless --overwrite.
TEST(Extract, AnExistingPictureIsKeptUnlessOverwritten) {
    ScratchDir dir;
    const std::vector<Bytes> faces = WriteFlatFaces();
    WriteBytes("in.vrlpano", BuildContainer(faces));
    fs::create_directory("out");
    testsupport::WriteFile("out/picture5.jpg", "mine");
    testsupport::WriteFile("out/picture3.jpg", "mine too");
    testsupport::WriteFile("out/picture0.png", "another name");
    const ToolRun refused = Tool("extract in.vrlpano out");
    EXPECT_EQ(refused.exitCode, 73);
    EXPECT_EQ(refused.err,
              "vrlpano-tool: out/picture3.jpg: already exists (--overwrite replaces it)\n");
    EXPECT_EQ(testsupport::Listing("out"),
              (std::vector<std::string>{"picture0.png", "picture3.jpg", "picture5.jpg"}));
    EXPECT_EQ(ReadFile("out/picture3.jpg"), "mine too");
    EXPECT_EQ(ReadFile("out/picture5.jpg"), "mine");

    const ToolRun replaced = Tool("extract in.vrlpano out --overwrite");
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "out/picture" + std::to_string(i) + ".jpg";
        EXPECT_EQ(ReadBytes(name), faces[static_cast<std::size_t>(i)]) << name;
    }
    EXPECT_EQ(ReadFile("out/picture0.png"), "another name");
}

// A name that is no regular file, on every road of both programs, batches too: refused at once
// with one line, status 66 and nothing written; a batch goes on with its other inputs and ends
// with its summary. A FIFO without a writer would hold an open up for ever: the runs have a
// limit, so a hang fails.
TEST(Commands, WhatIsNoFileIsRefusedAtOnceOnEveryRoad) {
    ScratchDir dir;
    WriteBytes("pano.vrlpano", BuildContainer(WriteFlatFaces()));
    WriteJpeg("a.jpg", MakeBitmap(64, 32, [](auto x, auto y) {
                  return Rgb{static_cast<int>(4 * x), static_cast<int>(8 * y), 90};
              }));
    const std::string tool = VRLPANO_TOOL_EXE;
    struct Road {
        std::string program, args; // IN stands for the input
        std::string prefix;        // before the line's file name
        std::string batch = {};    // the command when several inputs go into "out"
    };
    const std::string others = " face1.jpg face2.jpg face3.jpg face4.jpg face5.jpg";
    const Road roads[] = {
        {tool, "pack IN" + others + " -o out.vrlpano", "vrlpano-tool: "},
        {tool, "from-cube --layout frblud IN" + others + " -o out.vrlpano", "vrlpano-tool: "},
        {tool, "from-equirect IN -o out.vrlpano", "vrlpano-tool: "},
        {tool, "to-equirect IN -o out.jpg", "vrlpano-tool: "},
        {tool, "set-view IN --heading 10", "vrlpano-tool: "},
        {tool, "info IN", "vrlpano-tool: "},
        {tool, "extract IN out", "vrlpano-tool: "},
        {tool, "bundle IN -o out --viewer " VRLPANO_RENDER_EXE, "vrlpano-tool: "},
        {tool, "bundle pano.vrlpano -o out --viewer IN", "vrlpano-tool: "},
        {tool, "thumbnail IN out.png 64", "vrlpano-tool: "},
        {tool, "render IN out.png", "vrlpano-tool render: "},
        {tool, "render IN -o out.png", "vrlpano-tool render: "},
        {VRLPANO_RENDER_EXE, "IN out.png", "vrlpano-render: "},
        {tool, "from-equirect IN a.jpg -o out --face 16", "vrlpano-tool: ", "from-equirect"},
        {tool, "to-equirect IN a.jpg -o out --width 32", "vrlpano-tool: ", "to-equirect"},
        {tool, "render IN a.jpg -o out --size 16x12", "vrlpano-tool: ", "render"},
        {tool, "thumbnail IN a.jpg -o out 32", "vrlpano-tool: ", "thumbnail"},
    };
    const struct {
        const char* what;
        std::string name;
        void (*make)(const std::string&);
    } kinds[] = {
        {"a FIFO", "pipe.jpg",
         [](const std::string& name) { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); }},
        {"a directory", "folder.jpg", [](const std::string& name) { fs::create_directory(name); }},
        {"a device", "/dev/zero", [](const std::string&) {}},
    };
    for (const auto& kind : kinds) {
        kind.make(kind.name);
        for (const Road& road : roads) {
            std::string args = road.args;
            args.replace(args.find("IN"), 2, kind.name);
            SCOPED_TRACE(std::string(kind.what) + ": " + args);
            const ToolRun run = RunProgram(road.program, args, 60);
            EXPECT_EQ(run.exitCode, 66);
            std::string expected = road.prefix + kind.name + ": not a file\n";
            if (!road.batch.empty()) {
                expected +=
                    "vrlpano-tool " + road.batch + ": 1 converted, 0 skipped, 0 redone, 1 failed\n";
                EXPECT_EQ(testsupport::Listing("out").size(), 1u);
            } else {
                EXPECT_FALSE(fs::exists("out"));
            }
            EXPECT_EQ(run.err, expected);
            EXPECT_EQ(run.out, "");
            EXPECT_FALSE(fs::exists("out.vrlpano"));
            EXPECT_FALSE(fs::exists("out.jpg"));
            EXPECT_FALSE(fs::exists("out.png"));
            EXPECT_FALSE(fs::exists("PanoramaErrorLog.txt"));
            fs::remove_all("out");
        }
    }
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
    Bytes exr(64, 0);
    std::copy_n("\x76\x2F\x31\x01", 4, exr.begin());
    WriteBytes("sphere.exr", exr);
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
         "posx ... negz); give --layout frblud for front right back left up down, or --layout "
         "skybox for posx negx posy negy posz negz (see vrlpano-tool from-cube --help)"},
        {"from-cube front.jpg f.jpg face2.jpg face3.jpg face4.jpg face5.jpg -o out.vrlpano",
         "out.vrlpano", 65,
         "f.jpg: a second front face besides front.jpg; give --layout frblud for front right back "
         "left up down, or --layout skybox for posx negx posy negy posz negz"},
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
         "sphere.bmp: a BMP picture, neither a container nor a photo this program reads (photos "
         "are JPEG, PNG, TIFF or WebP)"},
        {"pack face0.jpg face1.jpg face2.jpg sphere.exr face4.jpg face5.jpg -o out.vrlpano",
         "out.vrlpano", 65,
         "sphere.exr: cannot be decoded (an OpenEXR picture, a format this program does not "
         "read)"},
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
            EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
        }
    }
}

// A file of a kind no command reads, a picture that is no photo's, a video or text, is named by
// what it is in one line, alike by every command and by vrlpano-render (in the viewer's report),
// before any of its bytes are taken for a container's header: nothing written, nothing changed.
TEST(Commands, AFileOfAnotherKindIsNamedAlikeByEveryCommand) {
    ScratchDir dir;
    const auto padded = [](std::string_view signature) {
        Bytes bytes(signature.begin(), signature.end());
        bytes.resize(64, 0);
        return bytes;
    };
    const std::string text = "a panorama, one day\n";
    const struct {
        const char* name;
        Bytes bytes;
        std::string kind;
    } files[] = {
        {"a.exr", padded("\x76\x2F\x31\x01"), "an OpenEXR picture"},
        {"a.hdr", padded("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"), "a Radiance HDR picture"},
        {"a.avif",
         padded(std::string_view("\0\0\0\x1C"
                                 "ftypavif",
                                 12)),
         "an AVIF picture"},
        {"a.heic",
         padded(std::string_view("\0\0\0\x18"
                                 "ftypheic",
                                 12)),
         "a HEIF picture"},
        {"a.jxl", padded("\xFF\x0A\xFA\x7F"), "a JPEG XL picture"},
        {"a.mp4",
         padded(std::string_view("\0\0\0\x20"
                                 "ftypisom",
                                 12)),
         "an MP4/QuickTime video"},
        {"a.mkv", padded("\x1A\x45\xDF\xA3"), "a Matroska/WebM video"},
        {"a.bmp", padded("BM"), "a BMP picture"},
        {"a.gif", padded("GIF89a"), "a GIF picture"},
        {"a.ico", padded(std::string_view("\0\0\1\0", 4)), "an ICO picture"},
        {"a.txt", Bytes(text.begin(), text.end()), "a text file"},
    };
    const std::string tool = VRLPANO_TOOL_EXE;
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        WriteBytes(file.name, file.bytes);
        const std::string name = file.name;
        const std::string why = name + ": " + file.kind +
                                ", neither a container nor a photo this program reads (photos "
                                "are JPEG, PNG, TIFF or WebP)";
        const struct {
            std::string program, args;
            int exitCode;
            std::string err;
        } runs[] = {
            {tool, "info " + name, 65, "vrlpano-tool: " + why + "\n"},
            {tool, "to-equirect " + name + " -o out.jpg", 65, "vrlpano-tool: " + why + "\n"},
            {tool, "from-equirect " + name + " -o out.vrlpano", 65, "vrlpano-tool: " + why + "\n"},
            {tool, "render " + name + " out.png", 65, "vrlpano-tool: " + why + "\n"},
            {tool, "thumbnail " + name + " out.png 64", 65, "vrlpano-tool: " + why + "\n"},
            {tool, "set-view " + name + " --heading 10", 65, "vrlpano-tool: " + why + "\n"},
            {tool, "extract " + name + " out", 65, "vrlpano-tool: " + why + "\n"},
            {VRLPANO_RENDER_EXE, name + " out.png", 3,
             "TResorces.Create->FillPanoData->block(try): " + why.substr(name.size() + 2) +
                 "\nvrlpano-render: Некорректные данные\n"},
        };
        for (const auto& run : runs) {
            SCOPED_TRACE(run.args);
            const ToolRun ran = RunProgram(run.program, run.args);
            EXPECT_EQ(ran.exitCode, run.exitCode);
            EXPECT_EQ(ran.err, run.err);
            EXPECT_EQ(ReadBytes(file.name), file.bytes);
            fs::remove("PanoramaErrorLog.txt");
            for (const char* output : {"out.jpg", "out.vrlpano", "out.png", "out"}) {
                EXPECT_FALSE(fs::exists(output)) << output;
            }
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
        {viewer, "--help", "usage: vrlpano [FILE.vrlpano | PHOTO]\n"},
        {viewer, "--version", "vrlpano 0."},
        {VRLPANO_RENDER_EXE, "--help", "usage: vrlpano-render [file.vrlpano]"},
        {VRLPANO_RENDER_EXE, "--version", "vrlpano-render 0."},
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
    // Both tools tell one version.
    const std::string version = RunProgram(tool, "--version").out;
    ASSERT_TRUE(version.starts_with("vrlpano-tool "));
    EXPECT_EQ(RunProgram(VRLPANO_RENDER_EXE, "--version").out,
              "vrlpano-render " + version.substr(std::string("vrlpano-tool ").size()));
}

// The help says each thing once where it belongs: what a batch does in the general help, to which
// each batch command's own help points; how to get the little planet in render's; what an odd
// --width comes to in to-equirect's.
TEST(Commands, HelpSaysEachThingOnceWhereItBelongs) {
    ScratchDir dir;
    // Counted in the text as it reads, its lines joined.
    const auto count = [](std::string text, const std::string& what) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    const std::string batch = "so a batch run again resumes";
    const std::string pointer = "it runs as a batch: see vrlpano-tool --help.";
    EXPECT_EQ(count(Tool("--help").out, batch), 1);
    for (const char* command : {"from-equirect", "to-equirect", "render", "thumbnail"}) {
        SCOPED_TRACE(command);
        const std::string help = Tool(std::string(command) + " --help").out;
        EXPECT_EQ(count(help, batch), 0);
        EXPECT_EQ(count(help, pointer), 1) << help;
    }
    EXPECT_EQ(count(Tool("pack --help").out, pointer), 0);
    const std::string planet = "The little planet is --little-planet, which is --projection "
                               "stereographic --tilt 90 --fov 280, each of the three unless given.";
    for (const std::string& help :
         {Tool("render --help").out, RunProgram(VRLPANO_RENDER_EXE, "--help").out}) {
        EXPECT_EQ(count(help, planet), 1) << help;
    }
    EXPECT_EQ(count(Tool("to-equirect --help").out,
                    "A whole sphere is W x W/2 with an odd W rounded down to even (--width 1001 "
                    "writes 1000 x 500); a crop is written exactly W wide."),
              1);
}

// The words of a command line are read as the tools always read them, whatever the library that
// splits them would do by itself: another command's name, a name in brackets and a negative
// number are a command's words, a value is the next word whatever it looks like, the last of an
// option given twice counts, "--" ends the options, and a word in an option's form the command
// does not have ("-64", "--quality=50", "++") is refused by name.
TEST(Commands, WordsAreReadAsTheToolsAlwaysReadThem) {
    ScratchDir dir;
    WriteBytes("pano.vrlpano", BuildContainer(WriteFlatFaces()));
    WriteJpeg("sphere.jpg", MakeBitmap(64, 32, [](auto x, auto) { return Rgb{int(x) * 4, 9, 9}; }));
    const auto refused = [](const std::string& command, const std::string& message) {
        return "vrlpano-tool: " + command + ": " + message + " (see vrlpano-tool " + command +
               " --help)\n";
    };
    const struct {
        std::string args;
        int exitCode;
        std::string err;     // the whole of stderr
        std::string written; // a file the command writes, or empty
    } rows[] = {
        {"extract pano.vrlpano info", 0, "", "info/picture5.jpg"},
        {"extract pano.vrlpano '[out]'", 0, "", "[out]/picture5.jpg"},
        {"extract --overwrite pano.vrlpano first", 0, "", "first/picture0.jpg"},
        {"set-view sphere.jpg --heading -40", 0, "", ""},
        {"pack --quality 0 " + FaceFiles() + " -o out.vrlpano --quality 50", 0, "", "out.vrlpano"},
        {"pack " + FaceFiles() + " -o -dash.vrlpano", 0, "", "-dash.vrlpano"},
        {"info -- -x.vrlpano", 66,
         "vrlpano-tool: -x.vrlpano: cannot be opened (No such file or "
         "directory)\n",
         ""},
        {"thumbnail pano.vrlpano t.png -64", 64, refused("thumbnail", "unknown option -64"), ""},
        {"pack " + FaceFiles() + " -o out.vrlpano --quality=50", 64,
         refused("pack", "unknown option --quality=50"), ""},
        {"pack " + FaceFiles() + " -o=out.vrlpano", 64,
         refused("pack", "unknown option -o=out.vrlpano"), ""},
        {"pack " + FaceFiles() + " ++ -o out.vrlpano", 64, refused("pack", "unknown option ++"),
         ""},
        {"info pano.vrlpano --strict", 64, refused("info", "unknown option --strict"), ""},
        {"render pano.vrlpano -o", 64, refused("render", "-o needs a value"), ""},
        {"render pano.vrlpano out.png --tilt", 64, "vrlpano-tool render: --tilt needs a value\n",
         ""},
        {"render pano.vrlpano out.png --overwrite", 64,
         "vrlpano-tool render: unknown option --overwrite\n", ""},
        {"-- pack", 64, "vrlpano-tool: unknown command '--' (see vrlpano-tool --help)\n", ""},
        {"bogus pack", 64, "vrlpano-tool: unknown command 'bogus' (see vrlpano-tool --help)\n", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        const ToolRun run = Tool(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_EQ(run.err, row.err);
        if (!row.written.empty()) {
            EXPECT_TRUE(fs::exists(row.written));
        }
        EXPECT_FALSE(fs::exists("out.png") || fs::exists("t.png"));
        fs::remove("out.vrlpano");
    }
    EXPECT_EQ(Tool("help pack").out, Tool("--help").out); // the general help, as always
}

// --little-planet is the three options it stands for, in both programs and on the batch's road,
// and gives way to any of them given.
TEST(Render, TheLittlePlanetIsTheThreeOptionsItStandsFor) {
    ScratchDir dir;
    WriteBytes("pano.vrlpano", BuildContainer(WriteFlatFaces()));
    const std::string tool = VRLPANO_TOOL_EXE, renderer = VRLPANO_RENDER_EXE;
    const std::string size = " --size 96x64";
    const std::string three = " --projection stereographic --tilt 90 --fov 280";
    const struct {
        std::string program, planet, same;
    } rows[] = {
        {tool, "render pano.vrlpano a.png --little-planet", "render pano.vrlpano b.png" + three},
        {tool, "render pano.vrlpano -o a.png --little-planet", "render pano.vrlpano b.png" + three},
        {tool, "render pano.vrlpano a.png --heading 30 --little-planet --fov 200",
         "render pano.vrlpano b.png --heading 30 --projection stereographic --tilt 90 --fov 200"},
        {tool, "render pano.vrlpano a.png --little-planet --tilt 60 --projection fisheye",
         "render pano.vrlpano b.png --projection fisheye --tilt 60 --fov 280"},
        {renderer, "pano.vrlpano a.png --little-planet", "pano.vrlpano b.png" + three},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.planet);
        const ToolRun planet = RunProgram(row.program, row.planet + size);
        ASSERT_EQ(planet.exitCode, 0) << planet.err;
        ASSERT_EQ(RunProgram(row.program, row.same + size).exitCode, 0);
        EXPECT_EQ(ReadBytes("a.png"), ReadBytes("b.png"));
        ASSERT_EQ(RunProgram(row.program, row.same + " --heading 90" + size).exitCode, 0);
        EXPECT_NE(ReadBytes("a.png"), ReadBytes("b.png")); // the views tell headings apart
        fs::remove("a.png");
        fs::remove("b.png");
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

// What an option asks or a file's bulk past its metadata is no reason to take more than the
// budget of 2.5 GiB: set-view streams a JPEG's compressed data (here 600 MiB of it, mostly a
// hole in the file after the picture, read as zeros) and refuses another photo too large to
// rewrite in memory before reading it; from-equirect makes faces of the largest edge one at a time;
// to-equirect refuses a picture of more pixels than it writes before drawing one. (Memory is not
// judged under AddressSanitizer, whose shadow and quarantine are not the program's.)
TEST(Commands, OptionsAndLargeFilesKeepToTheMemoryBudget) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "memory is not judged under AddressSanitizer";
#endif
    const ScratchDir dir;
    const Bytes sphere =
        testsupport::WithMetadata(EncodeJpeg(MakeBitmap(64, 32,
                                                        [](auto x, auto) {
                                                            return Rgb{int(x) * 4, 90, 30};
                                                        }),
                                             90),
                                  {{{"ProjectionType", "equirectangular"}}, {}, 0});
    const auto padded = [](const std::string& file, const Bytes& bytes, std::uint64_t size) {
        WriteBytes(file, bytes);
        ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(size)), 0);
    };
    padded("padded.jpg", sphere, 600u << 20);
    const Bytes png =
        testsupport::WithMetadata(testsupport::SavedAs(MakeBitmap(64, 32,
                                                                  [](auto, auto) {
                                                                      return Rgb{5, 6, 7};
                                                                  }),
                                                       "png"),
                                  {{{"ProjectionType", "equirectangular"}}, {}, 0});
    padded("padded.png", png, (512u << 20) + 1);
    // A GPano crop twice as tall as it is wide: at 16384 wide it would be 16384 x 32768.
    WriteBytes("tall.jpg",
               testsupport::WithMetadata(
                   EncodeJpeg(MakeBitmap(64, 128, [](auto, auto) { return Rgb{}; }), 90),
                   {{{"ProjectionType", "equirectangular"},
                     {"FullPanoWidthPixels", "512"},
                     {"FullPanoHeightPixels", "256"},
                     {"CroppedAreaImageWidthPixels", "64"},
                     {"CroppedAreaImageHeightPixels", "128"},
                     {"CroppedAreaLeftPixels", "0"},
                     {"CroppedAreaTopPixels", "64"}},
                    {},
                    0}));
    WriteBytes("small.jpg", sphere);
    const struct {
        std::vector<std::string> args;
        int exitCode;
        long peakMiB;
        std::string err; // the whole of stderr
    } rows[] = {
        {{"set-view", "padded.jpg", "--heading", "30"}, 0, 200, ""},
        {{"set-view", "padded.png", "--heading", "30"},
         65,
         100,
         "vrlpano-tool: padded.png: 536870913 bytes: a png photo is rewritten in memory and may "
         "have at most 536870912\n"},
        {{"from-equirect", "small.jpg", "-o", "out.vrlpano", "--face", "16384"}, 0, 2560, ""},
        {{"to-equirect", "tall.jpg", "-o", "out.jpg", "--width", "16384"},
         65,
         100,
         "vrlpano-tool: tall.jpg: a 16384 x 32768 picture has more pixels than to-equirect writes "
         "(134217728): give a smaller --width\n"},
        {{"to-equirect", "small.jpg", "-o", "out.jpg", "--width", "32768"},
         64,
         100,
         "vrlpano-tool: to-equirect: --width must be a whole number from 16 to 16384, not '32768' "
         "(see vrlpano-tool to-equirect --help)\n"},
    };
    // The first bytes of a file, and its size.
    const auto head = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        Bytes bytes(1 << 16);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        return std::pair(bytes, fs::file_size(file));
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.front() + " " + row.args[1]);
        const auto [before, sizeBefore] = head(row.args[1]);
        const Measured run = RunMeasured(VRLPANO_TOOL_EXE, row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        EXPECT_EQ(run.err, row.err);
        EXPECT_LT(run.peakMiB, row.peakMiB);
        if (row.args.front() == "set-view") {
            const auto [after, sizeAfter] = head(row.args[1]);
            if (row.exitCode != 0) {
                EXPECT_TRUE(after == before && sizeAfter == sizeBefore) << "left as it was";
            } else {
                // The new metadata in front of the compressed data, and every byte after it.
                EXPECT_EQ(ReadPhotoMetadata(after).pano.initialViewHeadingDegrees, 330);
                const std::size_t scan = WalkJpegHead(before).scan;
                const std::size_t moved = WalkJpegHead(after).scan;
                ASSERT_GT(moved, scan);
                EXPECT_EQ(sizeAfter, sizeBefore + (moved - scan));
                EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(scan),
                                       before.end() - static_cast<long>(moved - scan),
                                       after.begin() + static_cast<long>(moved)));
            }
        }
        if (row.args.front() == "from-equirect") {
            const Bytes container = ReadBytes("out.vrlpano").value_or(Bytes{});
            const ParseResult parsed = ParseContainer(container);
            ASSERT_TRUE(parsed.ok());
            EXPECT_EQ(ProbePicture(parsed.view.images[5]).header.width, 16384u);
        }
        fs::remove("out.vrlpano");
        EXPECT_FALSE(fs::exists("out.jpg"));
    }
}
