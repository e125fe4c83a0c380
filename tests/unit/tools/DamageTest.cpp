// A damaged picture through every command that converts pictures, as a photo, as a container's
// face and as a face given as a file: converted as far as it decodes with one warning line naming
// the file and the damage, or with --strict refused (the tools' status for bad data) with nothing
// written; an intact one says nothing.
#include "tests/unit/tools/ToolTestSupport.h"

#include "data/PanoContainer.h"
#include "tests/support/DamagedPictures.h"

#include <ostream>
#include <vector>

namespace {

using namespace tooltest;

// What a command is given: a photo, a container whose picture 2 is the picture, or the picture as
// the first of six face files.
enum class Input { Photo, Container, Face };

struct Road {
    const char* name;
    Input input;
    const char* program;
    std::string prefix; // what its lines start with
    std::string args;   // IN and OUT stand for the input and the output
    const char* output;
};

const Road kRoads[] = {
    {"FromEquirect", Input::Photo, VRLPANO_TOOL_EXE, "vrlpano-tool",
     "from-equirect IN -o OUT --face 32", "out.vrlpano"},
    {"ToEquirectPhoto", Input::Photo, VRLPANO_TOOL_EXE, "vrlpano-tool",
     "to-equirect IN -o OUT --width 64", "out.png"},
    {"ToEquirectContainer", Input::Container, VRLPANO_TOOL_EXE, "vrlpano-tool",
     "to-equirect IN -o OUT --width 64", "out.jpg"},
    {"RenderPhoto", Input::Photo, VRLPANO_TOOL_EXE, "vrlpano-tool render",
     "render IN OUT --size 32x24", "out.png"},
    {"RenderContainer", Input::Container, VRLPANO_TOOL_EXE, "vrlpano-tool render",
     "render IN -o OUT --size 32x24", "out.jpg"},
    {"ThumbnailPhoto", Input::Photo, VRLPANO_TOOL_EXE, "vrlpano-tool", "thumbnail IN OUT 64",
     "out.png"},
    {"ThumbnailContainer", Input::Container, VRLPANO_TOOL_EXE, "vrlpano-tool",
     "thumbnail IN -o OUT 64", "out.png"},
    {"VrlpanoRenderPhoto", Input::Photo, VRLPANO_RENDER_EXE, "vrlpano-render",
     "IN OUT --size 32x24", "out.png"},
    {"VrlpanoRenderContainer", Input::Container, VRLPANO_RENDER_EXE, "vrlpano-render",
     "IN OUT --size 32x24", "out.jpg"},
    {"Pack", Input::Face, VRLPANO_TOOL_EXE, "vrlpano-tool",
     "pack IN f1.jpg f2.jpg f3.jpg f4.jpg f5.jpg -o OUT", "out.vrlpano"},
    {"FromCube", Input::Face, VRLPANO_TOOL_EXE, "vrlpano-tool",
     "from-cube IN f1.jpg f2.jpg f3.jpg f4.jpg f5.jpg --layout frblud -o OUT", "out.vrlpano"},
    {"Bundle", Input::Container, VRLPANO_TOOL_EXE, "vrlpano-tool",
     "bundle IN -o OUT --viewer " VRLPANO_RENDER_EXE, "viewer"},
};

// Detail everywhere, so that half of a JPEG's bytes end inside its picture data.
Bitmap Textured(std::uint32_t w, std::uint32_t h, int tone) {
    return MakeBitmap(w, h, [=](std::uint32_t x, std::uint32_t y) {
        return Rgb{static_cast<int>((x * 7 + y * 3 + tone) % 256), static_cast<int>((x * y) % 256),
                   static_cast<int>((x ^ y) * 5 % 256)};
    });
}

// Writes the road's input of this kind of picture; returns its name.
std::string WriteInput(Input input, const damaged::PictureKind& kind) {
    if (input == Input::Container) {
        std::vector<Bytes> pictures;
        for (int i = 0; i < 6; ++i) {
            const Bitmap face = Textured(64, 64, 40 * i);
            pictures.push_back(i == 2 ? kind.encode(face) : EncodeJpeg(face, 90));
        }
        WriteBytes("in.vrlpano", BuildContainer(pictures));
        return "in.vrlpano";
    }
    const std::string name = "in" + std::string(kind.extension);
    if (input == Input::Photo) {
        WriteBytes(name, kind.encode(Textured(256, 128, 0)));
        return name;
    }
    WriteBytes(name, kind.encode(Textured(64, 64, 0)));
    int tone = 0;
    for (const char* other : {"f1.jpg", "f2.jpg", "f3.jpg", "f4.jpg", "f5.jpg"}) {
        WriteJpeg(other, Textured(64, 64, tone += 40));
    }
    return name;
}

std::string Args(const Road& road, const std::string& in) {
    std::string args = road.args;
    args.replace(args.find("IN"), 2, in);
    args.replace(args.find("OUT"), 3, road.output);
    return args;
}

// The road by its name, in the test's name and its reports.
void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

class Damage : public ::testing::TestWithParam<Road> {};

TEST_P(Damage, WarnsOnceOrWithStrictIsRefusedAndWritesNothing) {
    const Road& road = GetParam();
    for (const damaged::PictureKind& kind : damaged::kDamagedKinds) {
        if (road.input == Input::Photo && !kind.photo) {
            continue;
        }
        SCOPED_TRACE(kind.name);
        const ScratchDir dir;
        const std::string in = WriteInput(road.input, kind);
        const std::vector<std::string> inputs = testsupport::Listing(".");
        const std::string what =
            in + ": " + (road.input == Input::Container ? "picture 2: " : "") + kind.damage + "\n";

        const ToolRun run = RunProgram(road.program, Args(road, in));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, road.prefix + ": warning: " + what);
        EXPECT_TRUE(fs::exists(road.output));
        fs::remove(road.output);

        const ToolRun strict = RunProgram(road.program, Args(road, in) + " --strict");
        EXPECT_EQ(strict.exitCode, 65) << strict.err;
        EXPECT_EQ(strict.err, road.prefix + ": " + what);
        EXPECT_EQ(testsupport::Listing("."), inputs); // not even a temporary file
    }
}

// No false alarm: the same pictures intact, and the other photo formats, pass --strict silently.
TEST_P(Damage, AnIntactPictureGivesNoWarning) {
    const Road& road = GetParam();
    for (const damaged::PictureKind& kind : damaged::kIntactKinds) {
        SCOPED_TRACE(kind.name);
        const ScratchDir dir;
        const std::string in = WriteInput(road.input, kind);
        const ToolRun run = RunProgram(road.program, Args(road, in) + " --strict");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(fs::exists(road.output));
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, Damage, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
