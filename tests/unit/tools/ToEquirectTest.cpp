// to-equirect: a container or a photo written back out as an equirectangular picture, held
// against the scene it was made from, computed here pixel by pixel.
#include "tests/unit/tools/ToolTestSupport.h"

#include "data/WholeOutput.h"
#include "data/picture/PictureDecoder.h"
#include "tests/support/PhotoFixtures.h"

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <turbojpeg.h>

namespace {

using namespace tooltest;
using testsupport::Colour;
using testsupport::EquirectPicture;

// A smooth colour for every direction with sharper blue blobs some 20 degrees across: a mirror,
// a flip, a turn or a shift of a pixel shows.
Colour Scene(double lon, double lat) {
    const Colour c = testsupport::DirectionColours(lon, lat);
    const double x = std::cos(lat) * std::sin(lon), y = std::cos(lat) * std::cos(lon);
    return {127.5 + 110 * std::sin(9 * x) * std::sin(9 * y + 0.7) * std::cos(7 * std::sin(lat)),
            c.g, c.r};
}

// PSNR in dB over all pixels and channels of a picture file against the bitmap it should be.
double Psnr(const fs::path& file, const Bitmap& want) {
    const QImage got(QString::fromStdString(file.string()));
    EXPECT_EQ(got.width(), static_cast<int>(want.width));
    EXPECT_EQ(got.height(), static_cast<int>(want.height));
    if (got.width() != static_cast<int>(want.width) ||
        got.height() != static_cast<int>(want.height)) {
        return 0;
    }
    double sum = 0;
    for (std::uint32_t y = 0; y < want.height; ++y) {
        for (std::uint32_t x = 0; x < want.width; ++x) {
            const Rgb a = PixelOf(got, static_cast<int>(x), static_cast<int>(y));
            const Rgb b = PixelOf(want, x, y);
            sum += double(a.r - b.r) * (a.r - b.r) + double(a.g - b.g) * (a.g - b.g) +
                   double(a.b - b.b) * (a.b - b.b);
        }
    }
    return 10 * std::log10(255.0 * 255.0 * 3 * want.width * want.height / std::max(sum, 1e-9));
}

void WritePhoto(const fs::path& file, const Bitmap& bmp,
                const testsupport::PhotoMetadataFixture& metadata = {}) {
    WriteBytes(file, testsupport::WithMetadata(testsupport::SavedAs(bmp, "png"), metadata));
}

std::vector<std::pair<std::string, std::string>> Crop(int fullWidth, int left, int top, int width,
                                                      int height) {
    return {{"ProjectionType", "equirectangular"},
            {"FullPanoWidthPixels", std::to_string(fullWidth)},
            {"FullPanoHeightPixels", std::to_string(fullWidth / 2)},
            {"CroppedAreaLeftPixels", std::to_string(left)},
            {"CroppedAreaTopPixels", std::to_string(top)},
            {"CroppedAreaImageWidthPixels", std::to_string(width)},
            {"CroppedAreaImageHeightPixels", std::to_string(height)}};
}

} // namespace

// A photo, a crop of one, a photo stored sideways and a container made from a photo come out as
// the scene they show: upright, heading 0 in the middle column, a crop as that crop of its full
// panorama (here one running over the right edge on to the left), at their own width or the one
// asked for. Measured: a photo at its own size is exact (stored sideways too), 54.5 dB at 256 and a
// crop 57.6 at 200 wide, 51 through a container's JPEG faces; a mirrored picture scores below 25.
TEST(ToEquirect, WritesTheSceneItShows) {
    ScratchDir dir;
    WritePhoto("whole.png", EquirectPicture(Scene, 1024, 512, 1024, 512));
    WritePhoto("crop.png", EquirectPicture(Scene, 400, 200, 1024, 512, 800, 100),
               {Crop(1024, 800, 100, 400, 200), {}, 0});
    WritePhoto("sideways.png",
               testsupport::StoredForOrientation(EquirectPicture(Scene, 512, 256, 512, 256), 6),
               {{}, {}, 6});
    ASSERT_EQ(Tool("from-equirect whole.png -o pano.vrlpano --quality 98").exitCode, 0);
    struct Row {
        std::string args;
        Bitmap want;
        double psnr;
    };
    const Row rows[] = {
        {"whole.png -o out.png", EquirectPicture(Scene, 1024, 512, 1024, 512), 55},
        {"whole.png -o out.png --width 256", EquirectPicture(Scene, 256, 128, 256, 128), 50},
        // A whole sphere's odd width is rounded down to even, as the help says; a crop's is not.
        {"whole.png -o out.png --width 257", EquirectPicture(Scene, 256, 128, 256, 128), 50},
        {"pano.vrlpano -o out.png --width 1001", EquirectPicture(Scene, 1000, 500, 1000, 500), 48},
        {"crop.png -o out.png", EquirectPicture(Scene, 400, 200, 1024, 512, 800, 100), 37},
        {"crop.png -o out.png --width 200", EquirectPicture(Scene, 200, 100, 512, 256, 400, 50),
         40},
        // Its place rounded to whole pixels of the scale 201 / 400 (35 dB measured).
        {"crop.png -o out.png --width 201", EquirectPicture(Scene, 201, 100, 515, 257, 402, 50),
         33},
        {"sideways.png -o out.png", EquirectPicture(Scene, 512, 256, 512, 256), 55},
        {"pano.vrlpano -o out.png --width 1024", EquirectPicture(Scene, 1024, 512, 1024, 512), 48},
        // pi x the 320 texel faces, to a multiple of 16.
        {"pano.vrlpano -o out.png", EquirectPicture(Scene, 1008, 504, 1008, 504), 48},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const ToolRun run = Tool("to-equirect " + row.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_GT(Psnr("out.png", row.want), row.psnr);
        fs::remove("out.png");
    }
    // The same measure tells a mirrored or shifted picture.
    ASSERT_EQ(Tool("to-equirect whole.png -o out.png --width 256").exitCode, 0);
    const Bitmap right = EquirectPicture(Scene, 256, 128, 256, 128);
    const Bitmap mirrored = EquirectPicture([](double lon, double lat) { return Scene(-lon, lat); },
                                            256, 128, 256, 128);
    const Bitmap shifted = EquirectPicture(Scene, 256, 128, 256, 128, 1);
    EXPECT_LT(Psnr("out.png", mirrored), 25);
    EXPECT_LT(Psnr("out.png", shifted), Psnr("out.png", right) - 6);
}

namespace {

// The segments of a JPEG that make its picture, all but its metadata (APPn, COM): the tables, the
// frame, and from the first scan on the compressed data.
std::vector<std::uint8_t> PictureSegments(const std::vector<std::uint8_t>& jpeg) {
    std::vector<std::uint8_t> kept;
    for (std::size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == 0xFF;) {
        const int marker = jpeg[i + 1];
        const auto at = jpeg.begin() + static_cast<std::ptrdiff_t>(i);
        if (marker == 0xDA) {
            kept.insert(kept.end(), at, jpeg.end());
            break;
        }
        const std::size_t length =
            std::min(2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]), jpeg.size() - i);
        if ((marker < 0xE0 || marker > 0xEF) && marker != 0xFE) {
            kept.insert(kept.end(), at, at + static_cast<std::ptrdiff_t>(length));
        }
        i += length;
    }
    return kept;
}

} // namespace

// A photo nothing turns, written at its own size, is its own pixels: a JPEG written as a JPEG
// keeps its compressed data as it was stored (only its metadata segments are new), and a photo
// written as a PNG holds the very pixels it decodes to; a crop as well as a whole sphere.
TEST(ToEquirect, AnUprightPhotoAtItsOwnSizeKeepsItsPixels) {
    ScratchDir dir;
    WriteBytes("whole.jpg",
               testsupport::WithTags(EncodeJpeg(EquirectPicture(Scene, 512, 256, 512, 256), 90),
                                     {{"Exif.Image.Make", "Ricoh"}}));
    WriteBytes("crop.jpg",
               testsupport::WithMetadata(
                   EncodeJpeg(EquirectPicture(Scene, 400, 200, 1024, 512, 800, 100), 90),
                   {Crop(1024, 800, 100, 400, 200), {}, 0}));
    WritePhoto("whole.png", EquirectPicture(Scene, 512, 256, 512, 256));
    const struct {
        std::string input, output, more;
    } rows[] = {
        {"whole.jpg", "out.jpg", ""},
        {"whole.jpg", "out.jpg", " --width 512"},
        {"crop.jpg", "out.jpg", " --quality 50"},
        {"whole.jpg", "out.png", ""},
        {"crop.jpg", "out.png", ""},
        {"whole.png", "out.png", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input + " -o " + row.output + row.more);
        const ToolRun run = Tool("to-equirect " + row.input + " -o " + row.output + row.more);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::uint8_t> in = *testsupport::ReadBytes(row.input);
        const std::vector<std::uint8_t> out = *testsupport::ReadBytes(row.output);
        if (row.output.ends_with(".jpg")) {
            EXPECT_EQ(PictureSegments(out), PictureSegments(in));
        } else {
            const auto decode = [](std::span<const std::uint8_t> picture) {
                return DecodePicture(picture, ProbePicture(picture).header, 1024);
            };
            const DecodeResult want = decode(in), got = decode(out);
            ASSERT_TRUE(want.ok() && got.ok());
            EXPECT_EQ(got.bitmap->width, want.bitmap->width);
            EXPECT_TRUE(got.bitmap->pixels == want.bitmap->pixels);
        }
        EXPECT_EQ(testsupport::MetadataTags(row.output)["Xmp.GPano.CroppedAreaImageWidthPixels"],
                  row.input == "crop.jpg" ? "400" : "512");
        fs::remove(row.output);
    }
}

// A JPEG is kept as it was compressed only where it ends whole and every reader reads it: one with
// a motion photo's trailer after its end and a CMYK one are encoded again, in colour and whole, as
// a rerun of a batch judges an output.
TEST(ToEquirect, OnlyAWholeYCbCrJpegIsKeptAsItWasCompressed) {
    ScratchDir dir;
    const Bitmap scene = EquirectPicture(Scene, 256, 128, 256, 128);
    std::vector<std::uint8_t> trailed = EncodeJpeg(scene, 90);
    trailed.insert(trailed.end(), {0, 0, 0, 24, 'f', 't', 'y', 'p', 'm', 'p', '4', '2'});
    WriteBytes("trailed.jpg", trailed);
    std::vector<std::uint8_t> cmyk(std::size_t{256} * 128 * 4, 0);
    for (std::size_t i = 0; i < cmyk.size(); i += 4) {
        cmyk[i] = 200, cmyk[i + 1] = 100, cmyk[i + 2] = 50, cmyk[i + 3] = 255;
    }
    tjhandle tj = tjInitCompress();
    unsigned char* encoded = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(
        tjCompress2(tj, cmyk.data(), 256, 0, 128, TJPF_CMYK, &encoded, &size, TJSAMP_444, 90, 0),
        0);
    WriteBytes("cmyk.jpg", std::vector<std::uint8_t>(encoded, encoded + size));
    tjFree(encoded);
    tjDestroy(tj);
    for (const std::string input : {"trailed.jpg", "cmyk.jpg"}) {
        SCOPED_TRACE(input);
        const ToolRun run = Tool("to-equirect " + input + " -o out.jpg");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(IsWholeOutput("out.jpg"));
        EXPECT_EQ(ProbePicture(*testsupport::ReadBytes("out.jpg")).header.components, 3);
        fs::remove("out.jpg");
    }
}

// A photo turned or resized is sampled from its own pixels into the geometry the picture has:
// levelled by its pose as the viewer shows it, stored turned, a crop cut as that crop of its full
// panorama, each at its own width, shrunk or enlarged. Held against the scene computed straight
// into that geometry. Measured, in the order of the rows: 55.5, 44.1 (the reference, sampled at
// pixel centres, keeps the detail a filter softens), 55.2, exact (a half turn at its own size moves
// no pixel between others), 50.1 and 52.2 dB; through the faces 45.0, 37.6, 45.0, 38.2, 38.4 and
// 34.6. The scene mirrored, or shifted by one of the photo's pixels, scores far less.
TEST(ToEquirect, ATurnedOrResizedPhotoIsSampledFromItsPixels) {
    ScratchDir dir;
    // The scene with detail of eight pixels' period (of the photo's) round the horizon.
    const testsupport::Scene scene = [](double lon, double lat) {
        const Colour c = Scene(lon, lat);
        const double detail =
            60 * std::exp(-lat * lat / 0.2) * std::sin(128 * lon) * std::sin(128 * lat);
        const auto mixed = [&](double v) { return 127.5 + 0.5 * (v - 127.5) + detail; };
        return Colour{mixed(c.b), mixed(c.g), mixed(c.r)};
    };
    const std::vector<std::pair<std::string, std::string>> pose = {
        {"ProjectionType", "equirectangular"},
        {"PosePitchDegrees", "15"},
        {"PoseRollDegrees", "-10"}};
    const Bitmap posed =
        EquirectPicture(testsupport::PosedScene(scene, 15, -10), 1024, 512, 1024, 512);
    WritePhoto("levelled.png", posed, {pose, {}, 0});
    WritePhoto("sideways.png", testsupport::StoredForOrientation(posed, 6), {pose, {}, 6});
    const Bitmap crop = EquirectPicture(scene, 400, 200, 1024, 512, 800, 100);
    WritePhoto("crop.png", crop, {Crop(1024, 800, 100, 400, 200), {}, 0});
    WritePhoto("turned.png", testsupport::StoredForOrientation(crop, 3),
               {Crop(1024, 800, 100, 400, 200), {}, 3});
    const struct {
        std::string args;
        std::uint32_t width, height, fullWidth, left, top; // the picture written
        double psnr;
    } rows[] = {
        {"levelled.png", 1024, 512, 1024, 0, 0, 52},
        {"levelled.png --width 512", 512, 256, 512, 0, 0, 42},
        {"sideways.png --width 2048", 2048, 1024, 2048, 0, 0, 52},
        {"turned.png", 400, 200, 1024, 800, 100, 60},
        {"crop.png --width 300", 300, 150, 768, 600, 75, 47},
        {"crop.png --width 800", 800, 400, 2048, 1600, 200, 49},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        const ToolRun run = Tool("to-equirect " + row.args + " -o out.png");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Shifted: by one of the photo's pixels.
        const auto want = [&](const testsupport::Scene& shown, bool shifted) {
            return EquirectPicture(shown, row.width, row.height, row.fullWidth, row.fullWidth / 2.0,
                                   row.left + (shifted ? row.fullWidth / 1024.0 : 0), row.top);
        };
        const double psnr = Psnr("out.png", want(scene, false));
        EXPECT_GT(psnr, row.psnr);
        EXPECT_LT(
            Psnr("out.png", want([&](double lon, double lat) { return scene(-lon, lat); }, false)),
            25);
        EXPECT_LT(Psnr("out.png", want(scene, true)), psnr - 6);
        fs::remove("out.png");
    }
}

// A narrow picture of fine detail is its average, not a moire: a container of one-texel
// checkerboards written 64 wide comes out an even grey, while a wide one keeps the squares.
TEST(ToEquirect, ANarrowPictureIsFilteredNotAliased) {
    ScratchDir dir;
    std::string faces;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "face" + std::to_string(i) + ".png";
        WritePng(name, MakeBitmap(256, 256, [](std::uint32_t x, std::uint32_t y) {
                     const int v = (x + y) % 2 == 0 ? 255 : 0;
                     return Rgb{v, v, v};
                 }));
        faces += " " + name;
    }
    ASSERT_EQ(Tool("pack" + faces + " -o pano.vrlpano --quality 100").exitCode, 0);
    const auto spread = [](const QImage& image) {
        int low = 255, high = 0;
        for (int y = 2; y < image.height() - 2; ++y) { // the poles aside
            for (int x = 0; x < image.width(); ++x) {
                low = std::min(low, PixelOf(image, x, y).g);
                high = std::max(high, PixelOf(image, x, y).g);
            }
        }
        return high - low;
    };
    ASSERT_EQ(Tool("to-equirect pano.vrlpano -o narrow.png --width 64").exitCode, 0);
    EXPECT_LT(spread(QImage("narrow.png")), 40);
    ASSERT_EQ(Tool("to-equirect pano.vrlpano -o wide.png --width 2048").exitCode, 0);
    EXPECT_GT(spread(QImage("wide.png")), 150);
}

// Detail of four pixels' period around the horizon (smooth towards the poles, where the cube
// holds fewer texels round a circle than the photo pixels) comes back at the photo's own width,
// straight from the photo (its own pixels, exact) and through a container's faces: a bilinear
// sample where a pixel is no larger than the texel it reads blurs it. The faces are made by the
// viewer's own (bilinear) resampling, at quality 100: 35.3 dB, 33.0 with bilinear samples writing
// the picture too.
TEST(ToEquirect, FineDetailSurvivesTheRoundTrip) {
    ScratchDir dir;
    const auto fine = [](double lon, double lat) {
        const Colour c = testsupport::DirectionColours(lon, lat);
        // In every channel alike: the faces' JPEG keeps detail of brightness, not of colour.
        const double detail =
            60 * std::exp(-lat * lat / 0.16) * std::sin(256 * lon) * std::sin(256 * lat);
        const auto mixed = [&](double v) { return 127.5 + 0.5 * (v - 127.5) + detail; };
        return Colour{mixed(c.b), mixed(c.g), mixed(c.r)};
    };
    const Bitmap photo = EquirectPicture(fine, 1024, 512, 1024, 512);
    WritePhoto("fine.png", photo);
    ASSERT_EQ(Tool("from-equirect fine.png -o pano.vrlpano --quality 100").exitCode, 0);
    for (const char* source : {"fine.png", "pano.vrlpano"}) {
        SCOPED_TRACE(source);
        ASSERT_EQ(Tool(std::string("to-equirect ") + source + " -o out.png --width 1024").exitCode,
                  0);
        EXPECT_GT(Psnr("out.png", photo), 34.5);
    }
}

// The real photograph, when the shared test data is there: made into a container at the default
// face edge and written back at its own width. Real detail through two resamplings and the
// faces' JPEG scores 29.7 dB here (28.8 with bilinear samples writing it); at least 29.5 is asked
// for. The faces hold less than the photo
// round the circles near the nadir, where it shows ground at its full detail: 23 to 27 dB in its
// lowest quarter.
TEST(ToEquirect, RealPhotographRoundTripWhenPresent) {
    const fs::path& photoFile = kSharedPhoto;
    if (!fs::exists(photoFile)) {
        GTEST_SKIP() << "no " << photoFile;
    }
    ScratchDir dir;
    ASSERT_EQ(Tool("from-equirect " + photoFile.string() + " -o pano.vrlpano").exitCode, 0);
    ASSERT_EQ(Tool("to-equirect pano.vrlpano -o back.png --width 4096").exitCode, 0);
    const QImage photo =
        QImage(QString::fromStdString(photoFile.string())).convertToFormat(QImage::Format_BGR888);
    Bitmap want(4096, 2048, 24);
    for (int y = 0; y < 2048; ++y) {
        std::copy_n(photo.constScanLine(y), 4096 * 3, want.Row(static_cast<std::uint32_t>(y)));
    }
    EXPECT_GT(Psnr("back.png", want), 29.5);
}

// What the command refuses, in one line with exit 64 and nothing written.
TEST(ToEquirect, RefusesBadArguments) {
    ScratchDir dir;
    WritePhoto("whole.png", EquirectPicture(Scene, 64, 32, 64, 32));
    const struct {
        std::string args, message;
    } rows[] = {
        {"whole.png -o out.bmp", "the output must be .png, .jpg or .jpeg, not 'out.bmp'"},
        {"whole.png -o out.png --width 8", "--width must be a whole number from 16 to 16384, "
                                           "not '8'"},
        {"whole.png -o out.jpg --quality 0",
         "--quality must be a whole number from 1 to 100, not '0'"},
        {"-o out.png", "needs one container or photograph"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        const ToolRun run = Tool("to-equirect " + row.args);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_EQ(run.err, "vrlpano-tool: to-equirect: " + row.message +
                               " (see vrlpano-tool to-equirect --help)\n");
        EXPECT_FALSE(fs::exists("out.png") || fs::exists("out.jpg") || fs::exists("out.bmp"));
    }
}

namespace {

// The lines of `vrlpano-tool info` that say where the sphere lies and where the window opens.
std::string WhereInfoPlacesIt(const std::string& file) {
    std::string lines;
    std::istringstream info(Tool("info " + file).out);
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("crop:", 0) == 0 || line.rfind("initial view:", 0) == 0 ||
            line.rfind("projection:", 0) == 0 || line.rfind("accepted:", 0) == 0) {
            lines += line + "\n";
        }
    }
    return lines;
}

} // namespace

// Every picture to-equirect writes carries the full GPano set for the pixels written (the crop
// rescaled with them), the view the window opens at in GPano's compass terms, and the rest of the
// photo's metadata, less what the upright pixels made wrong; exiv2 reads it all back, and the
// program itself opens the picture as the sphere it came from.
TEST(ToEquirect, WritesTheFullPanoramaMetadata) {
    ScratchDir dir;
    const std::vector<std::pair<std::string, std::string>> camera = {
        {"Exif.Image.Make", "Ricoh"},
        {"Exif.Photo.DateTimeOriginal", "2026:07:14 10:20:30"},
        {"Exif.GPSInfo.GPSLatitude", "44/1 19/1 30/1"}};
    std::vector<std::pair<std::string, std::string>> cropFields = Crop(1024, 800, 100, 400, 200);
    cropFields.insert(cropFields.end(), {{"PoseHeadingDegrees", "30"},
                                         {"InitialViewHeadingDegrees", "75"},
                                         {"InitialViewPitchDegrees", "-12.5"},
                                         {"InitialHorizontalFOVDegrees", "80"}});
    WriteBytes(
        "crop.png",
        testsupport::WithTags(
            testsupport::WithMetadata(
                testsupport::SavedAs(EquirectPicture(Scene, 400, 200, 1024, 512, 800, 100), "png"),
                {cropFields, {}, 0}),
            camera));
    WriteBytes(
        "sideways.jpg",
        testsupport::WithTags(
            testsupport::WithMetadata(
                testsupport::SavedAs(testsupport::StoredForOrientation(
                                         EquirectPicture(Scene, 512, 256, 512, 256), 6),
                                     "jpeg"),
                {{{"ProjectionType", "equirectangular"}, {"InitialViewHeadingDegrees", "300"}},
                 {},
                 6}),
            camera));
    WriteBytes(
        "upright.jpg",
        testsupport::WithTags(
            testsupport::WithMetadata(
                testsupport::SavedAs(EquirectPicture(Scene, 256, 128, 256, 128), "jpeg"),
                {{{"PoseHeadingDegrees", "30"}, {"InitialViewHeadingDegrees", "75"}}, {}, 0}),
            camera));
    WritePhoto("whole.png", EquirectPicture(Scene, 256, 128, 256, 128));
    ASSERT_EQ(Tool("from-equirect whole.png -o pano.vrlpano").exitCode, 0);

    struct Row {
        std::string args;
        std::map<std::string, std::string> gpano; // every GPano field written
        bool camera;                              // the camera's EXIF kept
    };
    const auto set = [](std::string full, std::string left, std::string top, std::string w,
                        std::string h) {
        return std::map<std::string, std::string>{
            {"ProjectionType", "equirectangular"},
            {"UsePanoramaViewer", "True"},
            {"FullPanoWidthPixels", full},
            {"FullPanoHeightPixels", std::to_string(std::stoi(full) / 2)},
            {"CroppedAreaLeftPixels", left},
            {"CroppedAreaTopPixels", top},
            {"CroppedAreaImageWidthPixels", w},
            {"CroppedAreaImageHeightPixels", h}};
    };
    const auto with = [](std::map<std::string, std::string> m,
                         std::map<std::string, std::string> more) {
        m.insert(more.begin(), more.end());
        return m;
    };
    // The crop's start view in GPano's own terms, and its pose written level.
    const std::map<std::string, std::string> cropView = {{"InitialViewHeadingDegrees", "75"},
                                                         {"InitialViewPitchDegrees", "-12.5"},
                                                         {"InitialHorizontalFOVDegrees", "80"},
                                                         {"PoseHeadingDegrees", "30"},
                                                         {"PosePitchDegrees", "0"},
                                                         {"PoseRollDegrees", "0"}};
    const Row rows[] = {
        {"pano.vrlpano -o out.jpg",
         with(set("256", "0", "0", "256", "128"),
              {{"InitialViewHeadingDegrees", "0"}, {"InitialViewPitchDegrees", "0"}}),
         false},
        {"sideways.jpg -o out.jpg",
         with(set("512", "0", "0", "512", "256"), {{"InitialViewHeadingDegrees", "300"},
                                                   {"InitialViewPitchDegrees", "0"},
                                                   {"PosePitchDegrees", "0"},
                                                   {"PoseRollDegrees", "0"}}),
         true},
        // Kept as it was compressed.
        {"upright.jpg -o out.jpg",
         with(set("256", "0", "0", "256", "128"), {{"InitialViewHeadingDegrees", "75"},
                                                   {"InitialViewPitchDegrees", "0"},
                                                   {"PoseHeadingDegrees", "30"},
                                                   {"PosePitchDegrees", "0"},
                                                   {"PoseRollDegrees", "0"}}),
         true},
        {"crop.png -o out.png", with(set("1024", "800", "100", "400", "200"), cropView), true},
        {"crop.png -o out.jpg --width 200", with(set("512", "400", "50", "200", "100"), cropView),
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        const ToolRun run = Tool("to-equirect " + row.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string out = row.args.substr(row.args.find("-o ") + 3, 7);
        const std::map<std::string, std::string> tags = testsupport::MetadataTags(out);
        std::map<std::string, std::string> gpano;
        for (const auto& [key, value] : tags) {
            if (key.rfind("Xmp.GPano.", 0) == 0) {
                gpano[key.substr(10)] = value;
            }
        }
        EXPECT_EQ(gpano, row.gpano);
        const auto tag = [&](const std::string& key) {
            const auto it = tags.find(key);
            return it == tags.end() ? std::string("(none)") : it->second;
        };
        if (row.camera) {
            EXPECT_EQ(tag("Exif.Image.Make"), "Ricoh");
            EXPECT_EQ(tag("Exif.Photo.DateTimeOriginal"), "2026:07:14 10:20:30");
            EXPECT_EQ(tag("Exif.GPSInfo.GPSLatitude"), "44/1 19/1 30/1");
        }
        EXPECT_NE(tag("Exif.Image.Orientation"), "6");
    }
    // Opened by the program, each is the sphere it came from: the same crop and start view.
    ASSERT_EQ(Tool("to-equirect crop.png -o same.png").exitCode, 0);
    EXPECT_EQ(WhereInfoPlacesIt("same.png"), WhereInfoPlacesIt("crop.png"));
    ASSERT_EQ(Tool("to-equirect sideways.jpg -o upright.jpg").exitCode, 0);
    EXPECT_EQ(WhereInfoPlacesIt("upright.jpg"), WhereInfoPlacesIt("sideways.jpg"));
    EXPECT_NE(Tool("info upright.jpg").out.find("crop: none, the whole sphere"), std::string::npos);
    EXPECT_EQ(testsupport::MetadataTags("upright.jpg")["Exif.Image.Orientation"], "1");
    // Written again from a picture written, the sphere stays where it was.
    ASSERT_EQ(Tool("to-equirect same.png -o again.png").exitCode, 0);
    EXPECT_EQ(WhereInfoPlacesIt("again.png"), WhereInfoPlacesIt("crop.png"));
}

// A crop taken with the camera pitched is levelled as the viewer shows it; levelled, it no longer
// fills a rectangle of the sphere, so the whole sphere is written (black where it shows nothing),
// its pose now level.
TEST(ToEquirect, ALevelledCropIsWrittenWhole) {
    ScratchDir dir;
    std::vector<std::pair<std::string, std::string>> fields = Crop(1024, 100, 150, 400, 200);
    fields.push_back({"PosePitchDegrees", "15"});
    WritePhoto("pitched.png", EquirectPicture(Scene, 400, 200, 1024, 512, 100, 150),
               {fields, {}, 0});
    ASSERT_EQ(Tool("to-equirect pitched.png -o out.png").exitCode, 0);
    const QImage out("out.png");
    EXPECT_EQ(out.size(), QSize(1024, 512));
    EXPECT_EQ(PixelOf(out, 512, 10).g, 0) << "the sky the crop never showed";
    const std::map<std::string, std::string> tags = testsupport::MetadataTags("out.png");
    EXPECT_EQ(tags.at("Xmp.GPano.CroppedAreaImageWidthPixels"), "1024");
    EXPECT_EQ(tags.at("Xmp.GPano.PosePitchDegrees"), "0");
    EXPECT_NE(Tool("info out.png").out.find("crop: none, the whole sphere"), std::string::npos);
}

// A photo whose view and pose numbers are absurd is the sphere its sane fields make: info notes
// each field left out, one line naming it and its value (a long one cut short), and to-equirect
// writes none of them, as exiv2 reads the picture back.
TEST(ToEquirect, AbsurdViewAndPoseNumbersAreNotedAndNeverWritten) {
    ScratchDir dir;
    WritePhoto("absurd.png", EquirectPicture(Scene, 256, 128, 256, 128),
               {{{"ProjectionType", "equirectangular"},
                 {"InitialViewHeadingDegrees", "40"},
                 {"InitialViewPitchDegrees", std::string(40, '9') + "x"},
                 {"InitialViewRollDegrees", "1e308"},
                 {"InitialHorizontalFOVDegrees", "1e300"},
                 {"PoseHeadingDegrees", "1e308"},
                 {"PosePitchDegrees", "NaN"},
                 {"PoseRollDegrees", "-1e308"}},
                {},
                0});
    const ToolRun info = Tool("info absurd.png");
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const std::string notes[] = {
        "initial view: heading -40, tilt 0\n",
        "ignored: GPano InitialViewPitchDegrees \"" + std::string(32, '9') +
            "...\" is not a number\n",
        "ignored: GPano InitialViewRollDegrees \"1e308\" out of range (-180 to 180 degrees)\n",
        "ignored: GPano InitialHorizontalFOVDegrees \"1e300\" out of range (above 0 and below "
        "180 degrees)\n",
        "ignored: GPano PoseHeadingDegrees \"1e308\" out of range (0 to 360 degrees)\n",
        "ignored: GPano PosePitchDegrees \"NaN\" is not a number\n",
        "ignored: GPano PoseRollDegrees \"-1e308\" out of range (-180 to 180 degrees)\n",
    };
    for (const std::string& note : notes) {
        EXPECT_NE(info.out.find(note), std::string::npos) << note << info.out;
    }
    EXPECT_EQ(info.out.find("levelled:"), std::string::npos) << info.out;

    ASSERT_EQ(Tool("to-equirect absurd.png -o out.jpg").exitCode, 0);
    std::map<std::string, std::string> gpano = testsupport::MetadataTags("out.jpg");
    std::erase_if(gpano, [](const auto& t) { return t.first.rfind("Xmp.GPano.", 0) != 0; });
    EXPECT_EQ(gpano,
              (std::map<std::string, std::string>{{"Xmp.GPano.ProjectionType", "equirectangular"},
                                                  {"Xmp.GPano.UsePanoramaViewer", "True"},
                                                  {"Xmp.GPano.FullPanoWidthPixels", "256"},
                                                  {"Xmp.GPano.FullPanoHeightPixels", "128"},
                                                  {"Xmp.GPano.CroppedAreaLeftPixels", "0"},
                                                  {"Xmp.GPano.CroppedAreaTopPixels", "0"},
                                                  {"Xmp.GPano.CroppedAreaImageWidthPixels", "256"},
                                                  {"Xmp.GPano.CroppedAreaImageHeightPixels", "128"},
                                                  {"Xmp.GPano.InitialViewHeadingDegrees", "40"},
                                                  {"Xmp.GPano.InitialViewPitchDegrees", "0"},
                                                  {"Xmp.GPano.PosePitchDegrees", "0"},
                                                  {"Xmp.GPano.PoseRollDegrees", "0"}}));
    EXPECT_EQ(Tool("info out.jpg").out.find("ignored:"), std::string::npos);
}
