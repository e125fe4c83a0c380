// set-view: a photo's start view and pose written into its own metadata, the rest of the file
// as it was.
#include "tests/unit/tools/ToolTestSupport.h"

#include "tests/support/FileMetadata.h"
#include "tests/support/PhotoFixtures.h"

#include <cerrno>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using namespace tooltest;

// The compressed pixels of a JPEG (everything from its first scan on) or a PNG (its image data
// chunks), found by walking the file's segments or chunks.
std::string CompressedPixels(const std::string& file) {
    const std::string b = ReadFile(file).value_or("");
    const auto byte = [&](std::size_t i) { return static_cast<unsigned>(std::uint8_t(b[i])); };
    if (b.size() > 8 && b.compare(1, 3, "PNG") == 0) {
        std::string data;
        for (std::size_t at = 8; at + 8 <= b.size();) {
            const std::size_t length =
                (byte(at) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
            if (b.compare(at + 4, 4, "IDAT") == 0) {
                data += b.substr(at + 8, length);
            }
            at += 12 + length;
        }
        return data;
    }
    for (std::size_t at = 2; at + 4 <= b.size();) { // after the start of image
        if (byte(at) != 0xFF) {
            return "";
        }
        if (byte(at + 1) == 0xDA) {
            return b.substr(at);
        }
        at += 2 + ((byte(at + 2) << 8) | byte(at + 3));
    }
    return "";
}

// A 2:1 photo of the smooth scene with a camera's tags and, unless `pano` is false, GPano's
// projection and a pose heading already set.
void WriteTaggedPhoto(const std::string& file, const char* format, bool pano = true) {
    const Bitmap scene = testsupport::EquirectPicture(
        [](double lon, double lat) {
            const testsupport::Colour c = testsupport::DirectionColours(lon, lat);
            return testsupport::Colour{127.5 + 100 * std::sin(8 * lon) * std::cos(5 * lat), c.g,
                                       c.r};
        },
        512, 256, 512, 256);
    WriteBytes(
        file, testsupport::WithTags(
                  testsupport::WithMetadata(
                      testsupport::SavedAs(scene, format),
                      {pano
                           ? std::vector<std::pair<std::string, std::string>>{{"ProjectionType",
                                                                               "equirectangular"},
                                                                              {"PoseHeadingDegrees",
                                                                               "20"}}
                           : std::vector<std::pair<std::string, std::string>>{},
                       {},
                       0}),
                  {{"Exif.Image.Make", "Ricoh"},
                   {"Exif.Photo.DateTimeOriginal", "2026:07:14 10:20:30"},
                   {"Xmp.dc.title", "Pond"}}));
}

// The GPano sizes of a whole 512 x 256 sphere.
const std::map<std::string, std::string> kWhole512 = {
    {"FullPanoWidthPixels", "512"},         {"FullPanoHeightPixels", "256"},
    {"CroppedAreaImageWidthPixels", "512"}, {"CroppedAreaImageHeightPixels", "256"},
    {"CroppedAreaLeftPixels", "0"},         {"CroppedAreaTopPixels", "0"}};

} // namespace

// The view written is the one render shows for the same options: rendered afterwards without
// them, the photo opens on the very same pixels. The GPano fields are in GPano's compass terms,
// the pose as given, the initial view's heading and pitch and the photo's sizes with it; the
// compressed pixels, every other tag and the file's mode stay.
TEST(SetView, WritesTheViewRenderShowsAndNothingElse) {
    ScratchDir dir;
    const auto whole = [](std::map<std::string, std::string> fields) {
        fields.insert(kWhole512.begin(), kWhole512.end());
        return fields;
    };
    struct Row {
        const char* format;
        bool pano; // the photo carries GPano fields before
        std::string options;
        std::map<std::string, std::string> written; // GPano fields after the write
    };
    const Row rows[] = {
        {"jpeg", true, "--heading 40 --tilt -10 --fov 60",
         whole({{"ProjectionType", "equirectangular"},
                {"PoseHeadingDegrees", "20"},
                {"InitialViewHeadingDegrees", "340"},
                {"InitialViewPitchDegrees", "10"},
                {"InitialHorizontalFOVDegrees", "75.178179"}})},
        {"png", true,
         "--heading -100 --fov 50 --size 800x400 --pose-heading 90 --pose-pitch 0 --pose-roll 0",
         whole({{"ProjectionType", "equirectangular"},
                {"PoseHeadingDegrees", "90"},
                {"PosePitchDegrees", "0"},
                {"PoseRollDegrees", "0"},
                {"InitialViewHeadingDegrees", "190"},
                {"InitialViewPitchDegrees", "0"},
                {"InitialHorizontalFOVDegrees", "86.006143"}})},
        // A 2:1 photo without GPano is a sphere here: other readers are told so; a pose heading
        // west of north is written in GPano's 0..360.
        {"jpeg", false, "--heading 40 --pose-heading -30",
         whole({{"ProjectionType", "equirectangular"},
                {"UsePanoramaViewer", "True"},
                {"PoseHeadingDegrees", "330"},
                {"InitialViewHeadingDegrees", "290"},
                {"InitialViewPitchDegrees", "0"}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        const std::string file = std::string("photo.") + row.format;
        WriteTaggedPhoto(file, row.format, row.pano);
        ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        const std::string pixels = CompressedPixels(file);
        ASSERT_FALSE(pixels.empty());
        std::map<std::string, std::string> before = testsupport::MetadataTags(file);
        const std::string size =
            row.options.find("--size 800x400") != std::string::npos ? "800x400" : "640x480";
        // render takes no pose: the view is rendered from the photo as it was.
        std::string viewOptions = row.options.substr(0, row.options.find(" --pose"));
        if (viewOptions.find("--size") == std::string::npos) {
            viewOptions += " --size " + size;
        }
        ASSERT_EQ(Tool("render " + file + " asked.png " + viewOptions).exitCode, 0);

        const ToolRun run = Tool("set-view " + file + " " + row.options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(CompressedPixels(file), pixels);
        std::map<std::string, std::string> after = testsupport::MetadataTags(file), gpano;
        for (auto it = after.begin(); it != after.end();) {
            if (it->first.rfind("Xmp.GPano.", 0) == 0) {
                gpano[it->first.substr(10)] = it->second;
                it = after.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(before, [](const auto& t) { return t.first.rfind("Xmp.GPano.", 0) == 0; });
        EXPECT_EQ(gpano, row.written);
        EXPECT_EQ(after, before) << "every other tag kept";
        EXPECT_EQ(after["Exif.Image.Make"], "Ricoh");
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(testsupport::Listing("."), (std::vector<std::string>{"asked.png", file}))
            << "no temporary file left";

        if (row.options.find("--pose") == std::string::npos) {
            ASSERT_EQ(Tool("render " + file + " opened.png --size " + size).exitCode, 0);
            EXPECT_EQ(ReadFile("opened.png"), ReadFile("asked.png"));
            fs::remove("opened.png");
        }
        fs::remove(file);
        fs::remove("asked.png");
    }
}

// What set-view refuses leaves the file as it was: a container, a picture that is no sphere, a
// read-only photo; arguments that write nothing or are out of range.
TEST(SetView, RefusesWhatItCannotWriteAndLeavesTheFile) {
    ScratchDir dir;
    WriteTaggedPhoto("photo.jpg", "jpeg");
    WriteTaggedPhoto("locked.jpg", "jpeg");
    ASSERT_EQ(chmod("locked.jpg", 0444), 0);
    WriteJpeg("flat.jpg", MakeBitmap(300, 200, [](auto, auto) { return Rgb{9, 9, 9}; }));
    ASSERT_EQ(Tool("from-equirect photo.jpg -o pano.vrlpano").exitCode, 0);
    const struct {
        std::string args;
        int exitCode;
        std::string message;
    } rows[] = {
        {"pano.vrlpano --heading 10", 65,
         "pano.vrlpano: not a photo (a container holds no photo metadata to write)"},
        {"flat.jpg --heading 10", 65, "flat.jpg: 300 x 200, not 2:1, and no panorama metadata"},
        {"locked.jpg --heading 10", 73, "locked.jpg: read-only"},
        {"photo.jpg", 64,
         "set-view: nothing to write: give --heading, --tilt, --fov or a --pose- option (see "
         "vrlpano-tool set-view --help)"},
        {"photo.jpg --tilt 91", 64,
         "set-view: --tilt must be between -90 and 90 (see vrlpano-tool set-view --help)"},
        {"photo.jpg --pose-roll 400", 64,
         "set-view: --pose-roll must be between -180 and 180 (see vrlpano-tool set-view --help)"},
        {"photo.jpg --fov 5", 64,
         "set-view: --fov must be between 26 and 117 (see vrlpano-tool set-view --help)"},
        {"photo.jpg --fov 60 --size 0x5", 64,
         "set-view: --size must be WxH, each side 1 to 8192, not '0x5' (see vrlpano-tool "
         "set-view --help)"},
        {"photo.jpg --size 100x100", 64,
         "set-view: --size tells what --fov measures: give --fov with it (see vrlpano-tool "
         "set-view --help)"},
    };
    const std::map<std::string, std::optional<std::string>> files = {
        {"photo.jpg", ReadFile("photo.jpg")},
        {"locked.jpg", ReadFile("locked.jpg")},
        {"flat.jpg", ReadFile("flat.jpg")},
        {"pano.vrlpano", ReadFile("pano.vrlpano")}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        const ToolRun run = Tool("set-view " + row.args);
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_EQ(run.err, "vrlpano-tool: " + row.message + "\n");
        for (const auto& [name, bytes] : files) {
            EXPECT_EQ(ReadFile(name), bytes) << name;
        }
    }
    EXPECT_EQ(testsupport::Listing(".").size(), files.size()) << "no temporary file left";
}

// A photo's GPano number that the reader ignores is not kept when set-view rewrites the photo:
// the view given replaces its field, every other such field is dropped, the sane ones stay.
TEST(SetView, DropsTheAbsurdNumbersThePhotoCarried) {
    ScratchDir dir;
    WriteBytes("photo.jpg",
               testsupport::WithMetadata(
                   testsupport::SavedAs(testsupport::EquirectPicture(testsupport::DirectionColours,
                                                                     256, 128, 256, 128),
                                        "jpeg"),
                   {{{"ProjectionType", "equirectangular"},
                     {"PoseHeadingDegrees", "20"},
                     {"PoseRollDegrees", "-1e308"},
                     {"InitialViewRollDegrees", "abc"},
                     {"InitialHorizontalFOVDegrees", "1e300"},
                     {"InitialViewHeadingDegrees", "1e308"}},
                    {},
                    0}));
    const ToolRun run = Tool("set-view photo.jpg --heading 40");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::map<std::string, std::string> expected = {
        {"ProjectionType", "equirectangular"},  {"PoseHeadingDegrees", "20"},
        {"InitialViewHeadingDegrees", "340"},   {"InitialViewPitchDegrees", "0"},
        {"FullPanoWidthPixels", "256"},         {"FullPanoHeightPixels", "128"},
        {"CroppedAreaImageWidthPixels", "256"}, {"CroppedAreaImageHeightPixels", "128"},
        {"CroppedAreaLeftPixels", "0"},         {"CroppedAreaTopPixels", "0"}};
    EXPECT_EQ(testsupport::GPanoTags("photo.jpg"), expected);
}

namespace {

// A JPEG photo of `width` x `height` upright pixels cut from a sphere `fullWidth` wide at
// (left, top), stored for EXIF orientation `orientation` (0: none), with GPano fields of its own.
void WritePhoto(const std::string& file, std::uint32_t width, std::uint32_t height,
                std::uint32_t fullWidth, std::uint32_t left, std::uint32_t top, int orientation,
                const std::vector<std::pair<std::string, std::string>>& gpano) {
    const Bitmap upright = testsupport::EquirectPicture(
        testsupport::DirectionColours, width, height, fullWidth, fullWidth / 2.0, left, top);
    const Bytes stored = EncodeJpeg(testsupport::StoredForOrientation(upright, orientation), 92);
    WriteBytes(file, gpano.empty() && orientation == 0
                         ? stored
                         : testsupport::WithMetadata(stored, {gpano, {}, orientation}));
}

} // namespace

// What other programs read of the GPano fields set-view and to-equirect write, through exiv2 and
// through exiftool when the machine has it: every number in its field's range once rounded to the
// millionth written (a heading of 360 is 0), in plain decimals; the sizes of the whole picture
// shown upright for a photo without them, a photo's crop as it was; the initial view's heading
// and pitch always, where the viewer opens the photo, its field of view only where one is given.
// The program reads every picture back with nothing ignored.
TEST(WrittenGPano, EveryNumberInRangeAndPlainAndTheSetComplete) {
    ScratchDir dir;
    using Fields = std::map<std::string, std::string>;
    const auto with = [](Fields m, const Fields& more) {
        m.insert(more.begin(), more.end());
        return m;
    };
    // A plain 2:1 photo once written.
    const Fields sphere =
        with(kWhole512, {{"ProjectionType", "equirectangular"}, {"UsePanoramaViewer", "True"}});
    const std::vector<std::pair<std::string, std::string>> crop = {
        {"ProjectionType", "equirectangular"},   {"FullPanoWidthPixels", "1024"},
        {"FullPanoHeightPixels", "512"},         {"CroppedAreaImageWidthPixels", "512"},
        {"CroppedAreaImageHeightPixels", "160"}, {"CroppedAreaLeftPixels", "100"},
        {"CroppedAreaTopPixels", "40"}};
    struct Row {
        const char* what;
        bool cropped; // 512 x 160 of a 1024 x 512 sphere (with `crop`), else a whole 512 x 256
        int orientation;
        std::vector<std::pair<std::string, std::string>> gpano; // the photo's own
        std::string command;
        const char* written; // the picture read back
        Fields expected;
    };
    const Row rows[] = {
        {"a view heading just under a full turn",
         false,
         0,
         {},
         "set-view photo.jpg --heading 0.0000001",
         "photo.jpg",
         with(sphere, {{"InitialViewHeadingDegrees", "0"}, {"InitialViewPitchDegrees", "0"}})},
        {"a pose heading just under a full turn",
         false,
         0,
         {},
         "set-view photo.jpg --pose-heading -0.0000001",
         "photo.jpg",
         with(sphere, {{"PoseHeadingDegrees", "0"},
                       {"InitialViewHeadingDegrees", "0"},
                       {"InitialViewPitchDegrees", "0"}})},
        {"headings just over 0",
         false,
         0,
         {},
         "set-view photo.jpg --heading -0.0000001 --pose-heading 0.0000001",
         "photo.jpg",
         with(sphere, {{"PoseHeadingDegrees", "0"},
                       {"InitialViewHeadingDegrees", "0"},
                       {"InitialViewPitchDegrees", "0"}})},
        {"small and fractional numbers without an exponent",
         false,
         0,
         {},
         "set-view photo.jpg --heading -0.0001 --tilt 12.5 --fov 60",
         "photo.jpg",
         with(sphere, {{"InitialViewHeadingDegrees", "0.0001"},
                       {"InitialViewPitchDegrees", "-12.5"},
                       {"InitialHorizontalFOVDegrees", "75.178179"}})},
        {"negative inputs",
         false,
         0,
         {},
         "set-view photo.jpg --heading -100 --tilt -30 --pose-heading -30 --pose-pitch -5 "
         "--pose-roll -170",
         "photo.jpg",
         with(sphere, {{"PoseHeadingDegrees", "330"},
                       {"PosePitchDegrees", "-5"},
                       {"PoseRollDegrees", "-170"},
                       {"InitialViewHeadingDegrees", "70"},
                       {"InitialViewPitchDegrees", "30"}})},
        // The viewer opens it at its centre, which faces the pose heading.
        {"only a pose heading",
         false,
         0,
         {},
         "set-view photo.jpg --pose-heading 90",
         "photo.jpg",
         with(sphere, {{"PoseHeadingDegrees", "90"},
                       {"InitialViewHeadingDegrees", "90"},
                       {"InitialViewPitchDegrees", "0"}})},
        // Stored 256 x 512, shown 512 x 256.
        {"a photo turned by its EXIF orientation",
         false,
         6,
         {},
         "set-view photo.jpg --tilt 5",
         "photo.jpg",
         with(sphere, {{"InitialViewHeadingDegrees", "0"}, {"InitialViewPitchDegrees", "-5"}})},
        {"a cropped photo keeps its crop", true, 0, crop, "set-view photo.jpg --heading 10",
         "photo.jpg",
         with(Fields(crop.begin(), crop.end()),
              {{"InitialViewHeadingDegrees", "350"}, {"InitialViewPitchDegrees", "0"}})},
        {"the photo's own headings and pitch written anew",
         false,
         0,
         {{"ProjectionType", "equirectangular"},
          {"PoseHeadingDegrees", "359.9999999"},
          {"InitialViewPitchDegrees", "-0.0000001"}},
         "set-view photo.jpg --fov 90",
         "photo.jpg",
         with(kWhole512, {{"ProjectionType", "equirectangular"},
                          {"PoseHeadingDegrees", "0"},
                          {"InitialViewHeadingDegrees", "0"},
                          {"InitialViewPitchDegrees", "0"},
                          {"InitialHorizontalFOVDegrees", "106.260205"}})},
        {"to-equirect, a view just under a full turn and just under level",
         false,
         0,
         {{"ProjectionType", "equirectangular"},
          {"PoseHeadingDegrees", "0.0000001"},
          {"InitialViewHeadingDegrees", "359.9999999"},
          {"InitialViewPitchDegrees", "-0.0000001"}},
         "to-equirect photo.jpg -o out.jpg",
         "out.jpg",
         with(sphere, {{"PoseHeadingDegrees", "0"},
                       {"PosePitchDegrees", "0"},
                       {"PoseRollDegrees", "0"},
                       {"InitialViewHeadingDegrees", "0"},
                       {"InitialViewPitchDegrees", "0"}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.cropped) {
            WritePhoto("photo.jpg", 512, 160, 1024, 100, 40, row.orientation, row.gpano);
        } else {
            WritePhoto("photo.jpg", 512, 256, 512, 0, 0, row.orientation, row.gpano);
        }
        const ToolRun run = Tool(row.command);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(testsupport::GPanoTags(row.written), row.expected);
        if (const auto seen = testsupport::ExiftoolGPanoTags(row.written)) {
            EXPECT_EQ(*seen, row.expected) << "as exiftool reads it";
        }
        const ToolRun info = Tool(std::string("info ") + row.written);
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_EQ(info.out.find("ignored:"), std::string::npos) << info.out;
        fs::remove("photo.jpg");
        fs::remove("out.jpg");
    }
}

// The field of view set-view writes is the one a headless render opens the photo at, exactly,
// not the zoom step nearest it: vrlpano-tool render and vrlpano-render draw the photo's start
// view as they draw --fov (70 degrees at 4:3 lies between steps of 71.4 and 65.7).
TEST(SetView, RenderOpensAtExactlyTheFieldOfViewWritten) {
    ScratchDir dir;
    const struct {
        std::string fov, size;
    } rows[] = {{"40", "640x480"}, {"70", "640x480"}, {"90", "640x480"}, {"70", "800x400"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fov + " at " + row.size);
        WriteTaggedPhoto("photo.jpg", "jpeg");
        const std::string size = row.size == "640x480" ? "" : " --size " + row.size;
        ASSERT_EQ(Tool("set-view photo.jpg --fov " + row.fov + size).exitCode, 0);
        for (const std::string& program :
             {std::string(VRLPANO_TOOL_EXE) + " render", std::string(VRLPANO_RENDER_EXE)}) {
            SCOPED_TRACE(program);
            ASSERT_EQ(RunProgram(program, "photo.jpg opened.png" + size).exitCode, 0);
            ASSERT_EQ(RunProgram(program, "photo.jpg asked.png --fov " + row.fov + size).exitCode,
                      0);
            EXPECT_TRUE(ReadFile("opened.png") == ReadFile("asked.png"))
                << "the start view is not the view --fov " << row.fov << " asks for";
        }
    }
}

// A photo whose XMP packet of 64,000 bytes fills most of its JPEG segment, which exiv2's 2048
// bytes of padding would take past 65535: set-view and to-equirect write it with the GPano
// fields and every property kept. One whose properties alone overflow the segment is refused with
// the packet's size and the limit, and nothing is written.
TEST(SetView, AnXmpPacketNearItsSegmentsLimitIsWrittenOrRefusedWithItsSize) {
    ScratchDir dir;
    // A packet of `size` bytes whose description is `size` bytes less the rest of the packet.
    const auto packetOf = [](std::size_t size) {
        const std::string start =
            "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
            "xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
            "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
            "xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\" "
            "GPano:ProjectionType=\"equirectangular\"><dc:description><rdf:Alt><rdf:li "
            "xml:lang=\"x-default\">";
        const std::string end = "</rdf:li></rdf:Alt></dc:description></rdf:Description></"
                                "rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
        const std::string text(size - start.size() - end.size(), 'x');
        return std::pair(start + text + end, "lang=\"x-default\" " + text);
    };
    const Bitmap scene = MakeBitmap(256, 128, [](auto x, auto y) {
        return Rgb{int(x), int(y), 9};
    });
    const std::string tooLarge = "metadata cannot be written (the XMP packet takes ";
    const struct {
        std::size_t packet;
        int exitCode;
    } rows[] = {{64000, 0}, {65500, 73}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.packet);
        const auto [packet, description] = packetOf(row.packet);
        WriteBytes("photo.jpg",
                   testsupport::WithMetadata(testsupport::SavedAs(scene, "jpeg"), {{}, packet, 0}));
        const std::optional<std::string> before = ReadFile("photo.jpg");
        ASSERT_EQ(testsupport::MetadataTags("photo.jpg")["Xmp.dc.description"], description);
        const ToolRun set = Tool("set-view photo.jpg --heading 40");
        const ToolRun to = Tool("to-equirect photo.jpg -o out.jpg");
        EXPECT_EQ(set.exitCode, row.exitCode);
        EXPECT_EQ(to.exitCode, row.exitCode);
        if (row.exitCode == 0) {
            for (const char* file : {"photo.jpg", "out.jpg"}) {
                SCOPED_TRACE(file);
                std::map<std::string, std::string> tags = testsupport::MetadataTags(file);
                EXPECT_EQ(tags["Xmp.dc.description"], description);
                EXPECT_EQ(tags["Xmp.GPano.ProjectionType"], "equirectangular");
            }
            EXPECT_EQ(testsupport::MetadataTags("photo.jpg")["Xmp.GPano.InitialViewHeadingDegrees"],
                      "320");
        } else {
            const std::string limit = " bytes, more than the 65504 a JPEG's XMP segment holds)";
            EXPECT_EQ(set.err.rfind("vrlpano-tool: photo.jpg: " + tooLarge, 0), 0) << set.err;
            EXPECT_TRUE(set.err.ends_with(limit + "\n")) << set.err;
            EXPECT_EQ(to.err.rfind("vrlpano-tool: out.jpg: cannot be written (" + tooLarge, 0), 0)
                << to.err;
            EXPECT_TRUE(to.err.ends_with(limit + ")\n")) << to.err;
            EXPECT_EQ(ReadFile("photo.jpg"), before);
            EXPECT_FALSE(fs::exists("out.jpg"));
        }
        fs::remove("out.jpg");
    }
}

// ---- what the photo carries beside its bytes --------------------------------------------------

namespace {

// A photo in a folder of its own, sub/photo.jpg, made ready for one case: what is done to it
// and around it, and how the tool is run on it.
struct Surroundings {
    std::string given = "sub/photo.jpg";     // the photo as set-view is given it
    std::string program = VRLPANO_TOOL_EXE;  // the tool, or the tool run as another user
    std::vector<std::function<void()>> undo; // run at the end, last first
    ~Surroundings() {
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
            (*it)();
        }
    }
};

// A POSIX ACL as the system keeps it in system.posix_acl_access: the owner rw-, user 4321 rw-,
// the group r--, the mask rw-, the others nothing (ls shows the group bits as the mask, rw-).
std::string AclWithAUser() {
    std::string bytes;
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    put(2, 4); // the format's version
    const std::uint32_t none = 0xFFFFFFFF;
    const std::uint32_t entries[][3] = {
        {0x01, 6, none}, {0x02, 6, 4321}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 0, none}};
    for (const auto& [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return bytes;
}

// Fills the file system `file` is made on, to its last byte, with that file.
void Fill(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string chunk(1 << 16, 'x');
    for (std::size_t size = chunk.size(); size > 0; size /= 16) {
        while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    ::close(fd);
}

struct MetadataRow {
    const char* name;
    // Prepares the photo and what is around it; returns why the case cannot run here, or "".
    std::function<std::string(Surroundings&)> prepare;
    int exitCode;
    std::string error; // the line on stderr, after "vrlpano-tool: sub/photo.jpg: "
};

const std::vector<MetadataRow>& MetadataRows() {
    static const std::vector<MetadataRow> rows = {
        {"AnotherUsersPhoto",
         [](Surroundings&) -> std::string {
             const std::optional<testsupport::SystemUser> user = testsupport::OtherUser();
             if (!user) {
                 return "giving a file to another user needs root";
             }
             EXPECT_EQ(::chown("sub/photo.jpg", user->uid, user->gid), 0);
             return "";
         },
         0, ""},
        {"OwnersOtherGroup",
         [](Surroundings& s) -> std::string {
             // The owner runs the tool, one of whose groups (not the first) the photo has.
             const std::optional<testsupport::SystemUser> user = testsupport::OtherUser();
             if (!user) {
                 return "running the tool as a user of other groups needs root";
             }
             EXPECT_EQ(::chown("sub", user->uid, user->gid), 0);
             EXPECT_EQ(::chown("sub/photo.jpg", user->uid, 4321), 0);
             s.program = "setpriv --reuid=" + std::to_string(user->uid) +
                         " --regid=" + std::to_string(user->gid) + " --groups=4321 " + s.program;
             return "";
         },
         0, ""},
        {"ExtendedAttributes",
         [](Surroundings&) -> std::string {
             if (!testsupport::TakesUserAttributes("sub")) {
                 return "this file system takes no user.* extended attributes";
             }
             EXPECT_EQ(::setxattr("sub/photo.jpg", "user.xdg.tags", "pond,summer", 11, 0), 0);
             EXPECT_EQ(::setxattr("sub/photo.jpg", "user.xdg.comment", "from the jetty", 14, 0), 0);
             return "";
         },
         0, ""},
        {"AclEntry",
         [](Surroundings&) -> std::string {
             const std::string acl = AclWithAUser();
             if (::setxattr("sub/photo.jpg", "system.posix_acl_access", acl.data(), acl.size(),
                            0) != 0) {
                 return "this file system keeps no ACLs";
             }
             return "";
         },
         0, ""},
        {"SecondHardLink",
         [](Surroundings&) -> std::string {
             EXPECT_EQ(::link("sub/photo.jpg", "other.jpg"), 0);
             return "";
         },
         73,
         "cannot replace sub/photo.jpg, which has 1 other hard link: it is left unchanged, as a "
         "new file would break the link"},
        {"SymlinkChain",
         [](Surroundings& s) -> std::string {
             fs::create_symlink("sub/photo.jpg", "near.jpg");
             fs::create_symlink("near.jpg", "far.jpg");
             s.given = "far.jpg";
             return "";
         },
         0, ""},
        {"ReadOnlyFolder",
         [](Surroundings& s) -> std::string {
             // The superuser writes in any folder: the photo's owner runs the tool then.
             if (const std::optional<testsupport::SystemUser> user = testsupport::OtherUser()) {
                 EXPECT_EQ(::chown("sub/photo.jpg", user->uid, user->gid), 0);
                 s.program = "setpriv --reuid=" + std::to_string(user->uid) +
                             " --regid=" + std::to_string(user->gid) + " --clear-groups " +
                             s.program;
             } else if (::geteuid() == 0) {
                 return "no user to run the tool as";
             }
             EXPECT_EQ(::chmod("sub", 0555), 0);
             s.undo.push_back([] { ::chmod("sub", 0755); });
             return "";
         },
         73, "cannot create a temporary file in sub: Permission denied"},
        {"FullFileSystem",
         [](Surroundings& s) -> std::string {
             if (::geteuid() != 0) {
                 return "mounting a small file system needs root";
             }
             const std::optional<std::string> photo = ReadFile("sub/photo.jpg");
             if (::mount("tmpfs", "sub", "tmpfs", 0, "size=1m,mode=0755") != 0) {
                 return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
             }
             s.undo.push_back([] { ::umount2("sub", MNT_DETACH); });
             EXPECT_TRUE(testsupport::WriteFile("sub/photo.jpg", photo.value_or("")));
             Fill("sub/filler");
             return "";
         },
         73, "cannot write the new content of sub/photo.jpg: No space left on device"},
    };
    return rows;
}

struct FileState {
    std::optional<std::string> bytes;
    struct stat st;
    std::optional<std::map<std::string, std::string>> attributes;
    std::vector<std::string> folder;
};

FileState StateOf(const fs::path& photo) {
    FileState s{ReadFile(photo), {}, testsupport::Attributes(photo), testsupport::Listing("sub")};
    EXPECT_EQ(::stat(photo.c_str(), &s.st), 0);
    return s;
}

// The row, and whether the writer is made to take the named temporary file.
class SetViewReplacement : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

} // namespace

// set-view replaces the photo by a new file that carries what the old one did: owner and group,
// mode, extended attributes, ACL; a photo with another hard link, in a read-only folder or on a
// full file system is refused in one line and left as it was, without a temporary file beside it.
TEST_P(SetViewReplacement, KeepsWhatThePhotoCarriesOrChangesNothing) {
    const MetadataRow& row = MetadataRows()[std::get<0>(GetParam())];
    std::optional<testsupport::NamedTemporaries> named;
    if (std::get<1>(GetParam())) {
        named.emplace();
    }
    ScratchDir dir;
    ASSERT_EQ(::chmod(".", 0755), 0); // for the user a case runs the tool as
    fs::create_directory("sub");
    WriteTaggedPhoto("sub/photo.jpg", "jpeg");
    ASSERT_EQ(::chmod("sub/photo.jpg", 0640), 0);
    Surroundings around;
    if (const std::string why = row.prepare(around); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const FileState before = StateOf("sub/photo.jpg");
    const std::vector<std::string> top = testsupport::Listing(".");

    const ToolRun run = testsupport::RunProgram(around.program, "set-view " + around.given +
                                                                    " --heading 40 --tilt -10");
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_EQ(run.err,
              row.error.empty() ? "" : "vrlpano-tool: " + around.given + ": " + row.error + "\n");
    const FileState after = StateOf("sub/photo.jpg");
    if (row.exitCode == 0) {
        EXPECT_NE(after.bytes, before.bytes);
        EXPECT_EQ(testsupport::MetadataTags("sub/photo.jpg")["Xmp.GPano.InitialViewHeadingDegrees"],
                  "340");
    } else {
        EXPECT_EQ(after.bytes, before.bytes);
        EXPECT_EQ(after.st.st_ino, before.st.st_ino);
    }
    EXPECT_EQ(after.st.st_uid, before.st.st_uid);
    EXPECT_EQ(after.st.st_gid, before.st.st_gid);
    EXPECT_EQ(after.st.st_mode, before.st.st_mode);
    EXPECT_EQ(after.st.st_nlink, before.st.st_nlink);
    EXPECT_EQ(after.attributes, before.attributes);
    EXPECT_EQ(after.folder, before.folder) << "no temporary file left";
    EXPECT_EQ(testsupport::Listing("."), top);
    if (fs::is_symlink("far.jpg")) {
        EXPECT_EQ(fs::read_symlink("far.jpg"), "near.jpg");
        EXPECT_EQ(fs::read_symlink("near.jpg"), "sub/photo.jpg");
    }
    if (fs::exists("other.jpg")) { // the second hard link: still the same file
        struct stat other {};
        ASSERT_EQ(::stat("other.jpg", &other), 0);
        EXPECT_EQ(other.st_ino, after.st.st_ino);
        EXPECT_EQ(ReadFile("other.jpg"), before.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SetViewReplacement,
                         ::testing::Combine(::testing::Range<std::size_t>(0, MetadataRows().size()),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<std::size_t, bool>>& info) {
                             return std::string(MetadataRows()[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) ? "NamedTemporary"
                                                             : "UnnamedTemporary");
                         });
