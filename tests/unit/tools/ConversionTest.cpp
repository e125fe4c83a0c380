// from-equirect and from-cube, judged by what the viewer's own renderer then shows.
//
// The expected views are computed from the viewer's conventions, not from the tool's code
// (tooltest::ViewRay), at zoom 0: a vertical field of view of pi/3.
#include "tests/unit/tools/ToolTestSupport.h"

#include "data/ImageEncoder.h"
#include "data/ResourceHandlingUnit.h"
#include "render/HeadlessView.h"
#include "tests/support/PhotoFixtures.h"

#include <cmath>
#include <optional>

namespace {

using namespace tooltest;

Bitmap Render(const fs::path& pano, double heading, double tilt, std::uint32_t w, std::uint32_t h) {
    headless::ViewOptions options;
    options.panorama = pano;
    options.heading = static_cast<float>(heading);
    options.tilt = static_cast<float>(tilt);
    options.size = {w, h};
    std::optional<Bitmap> frame = headless::RenderView(options);
    EXPECT_TRUE(frame.has_value());
    return frame ? std::move(*frame) : Bitmap(w, h, 24);
}

// ---- from-equirect -----------------------------------------------------------------------------

// The synthetic photograph, a smooth function of the direction (x right of the photo's centre, y
// towards its centre, z up), so that it has no seam or pole of its own: red rises to the right,
// green upwards, and blue carries blobs some 20 degrees across, so a mirrored, flipped, shifted or
// rotated result cannot match.
Rgb PhotoColour(double lon, double lat) {
    const double x = std::cos(lat) * std::sin(lon), y = std::cos(lat) * std::cos(lon);
    const double z = std::sin(lat);
    const double r = 128 + 110 * x, g = 128 + 110 * z;
    const double b = 128 + 110 * std::sin(9 * x) * std::sin(9 * y + 0.7) * std::cos(7 * z);
    return {static_cast<int>(std::lround(r)), static_cast<int>(std::lround(g)),
            static_cast<int>(std::lround(b))};
}

Rgb PhotoColourAt(Vec d, bool mirrored) {
    const double lon = std::atan2(d.x, d.y);
    const double lat = std::atan2(-d.z, std::hypot(d.x, d.y));
    return PhotoColour(mirrored ? -lon : lon, lat);
}

// Peak signal-to-noise ratio of a rendered view against the photograph seen the same way, over
// every pixel and channel (dB).
double ViewPsnr(const Bitmap& frame, double heading, double tilt, bool mirrored) {
    double sum = 0;
    for (std::uint32_t j = 0; j < frame.height; ++j) {
        for (std::uint32_t i = 0; i < frame.width; ++i) {
            const Rgb want = PhotoColourAt(ViewRay(heading, tilt, kPi / 3, int(i), int(j),
                                                   int(frame.width), int(frame.height)),
                                           mirrored);
            const Rgb got = PixelOf(frame, i, j);
            sum += double(want.r - got.r) * (want.r - got.r) +
                   double(want.g - got.g) * (want.g - got.g) +
                   double(want.b - got.b) * (want.b - got.b);
        }
    }
    const double mse = sum / (3.0 * frame.width * frame.height);
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

// The photograph made into a container and shown by the viewer looks, in every direction, as the
// photograph itself does: centre at heading 0, its top at the top of the window, its right on the
// right. Measured as PSNR over all pixels and channels of each 160 x 120 view against the
// photograph's own perspective view computed here: about 49 dB (JPEG faces, two resamplings), so
// at least 44 is asked for; the same view of a mirrored photograph scores 6 to 12 dB.
TEST(FromEquirect, ViewerShowsThePhotographUprightAndUnmirrored) {
    ScratchDir dir;
    const std::uint32_t w = 1024, h = 512;
    const Bitmap photo = MakeBitmap(w, h, [&](std::uint32_t x, std::uint32_t y) {
        return PhotoColour(((x + 0.5) / w - 0.5) * 2 * kPi, (0.5 - (y + 0.5) / h) * kPi);
    });
    WritePng("photo.png", photo);
    const ToolRun run = Tool("from-equirect photo.png -o pano.vrlpano");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // width / pi = 325.9, to a multiple of 16
    EXPECT_NE(Tool("info pano.vrlpano").out.find("accepted: six faces of 320 x 320"),
              std::string::npos);

    const struct {
        double heading, tilt;
    } views[] = {{0, 0}, {90, 0}, {200, 30}, {315, -45}, {30, 80}, {120, -85}};
    for (const auto& v : views) {
        SCOPED_TRACE("heading " + std::to_string(v.heading) + " tilt " + std::to_string(v.tilt));
        const Bitmap frame = Render("pano.vrlpano", v.heading, v.tilt, 160, 120);
        EXPECT_GT(ViewPsnr(frame, v.heading, v.tilt, false), 44.0);
        EXPECT_LT(ViewPsnr(frame, v.heading, v.tilt, true), 20.0);
    }
}

// A real photograph, when the shared test data is there: the same comparison against the
// photograph's own pixels (bilinear) at 640 x 480, where a view pixel is about a photo pixel.
// Real detail scores 33 and 41 dB here; at least 30 is asked for.
TEST(FromEquirect, RealPhotographWhenPresent) {
    const fs::path& photoFile = kSharedPhoto;
    if (!fs::exists(photoFile)) {
        GTEST_SKIP() << "no " << photoFile;
    }
    ScratchDir dir;
    ASSERT_EQ(Tool("from-equirect " + photoFile.string() + " -o pano.vrlpano").exitCode, 0);
    const QImage photo(QString::fromStdString(photoFile.string()));
    ASSERT_FALSE(photo.isNull());
    const Placement whole{double(photo.width()), double(photo.height()), 0, 0};
    for (const auto& [heading, tilt] : {std::pair{0.0, 0.0}, {250.0, -20.0}}) {
        const Bitmap frame = Render("pano.vrlpano", heading, tilt, 640, 480);
        double sum = 0;
        for (std::uint32_t j = 0; j < 480; ++j) {
            for (std::uint32_t i = 0; i < 640; ++i) {
                const auto want = SphereColour(
                    photo, whole, ViewRay(heading, tilt, kPi / 3, int(i), int(j), 640, 480));
                const Rgb got = PixelOf(frame, i, j);
                sum += (want[0] - got.r) * (want[0] - got.r) +
                       (want[1] - got.g) * (want[1] - got.g) +
                       (want[2] - got.b) * (want[2] - got.b);
            }
        }
        EXPECT_GT(10 * std::log10(255.0 * 255.0 * 3 * 640 * 480 / sum), 30.0)
            << "heading " << heading << " tilt " << tilt;
    }
}

// ---- from-cube ---------------------------------------------------------------------------------

// Where the viewer looks to face each role: front, right, back, left at headings 0, 270, 180, 90;
// up and down from front.
constexpr std::array<std::pair<double, double>, 6> kRoleViews{
    {{0, 0}, {270, 0}, {180, 0}, {90, 0}, {0, -90}, {0, 90}}};

// Every face of a labelled cube is shown where it belongs, upright and the right way round: the
// view towards each role shows that role's four quadrants in the window's four quadrants. One row
// per layout; the names row mixes JPEG faces (turned without re-encoding) and PNG faces.
TEST(FromCube, EveryLabelLandsWhereItBelongs) {
    struct Row {
        const char* what;
        std::array<const char*, 6> files; // per role
        const char* args;
    };
    const Row rows[] = {
        {"names, a directory",
         {"cube/front.jpg", "cube/Right.png", "cube/back2.jpg", "cube/l.png", "cube/up.jpg",
          "cube/bottom.png"},
         "cube"},
        {"skybox names in any order",
         {"posz.jpg", "posx.jpg", "negz.png", "negx.jpg", "posy.png", "negy.jpg"},
         "negy.jpg posy.png negz.png posz.jpg posx.jpg negx.jpg"},
        {"frblud order",
         {"a0.jpg", "a1.jpg", "a2.jpg", "a3.jpg", "a4.jpg", "a5.jpg"},
         "--layout frblud a0.jpg a1.jpg a2.jpg a3.jpg a4.jpg a5.jpg"},
        {"skybox order",
         {"s4.jpg", "s0.png", "s5.jpg", "s1.jpg", "s2.jpg", "s3.png"},
         "--layout skybox s0.png s1.jpg s2.jpg s3.png s4.jpg s5.jpg"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        fs::create_directories("cube");
        for (int r = 0; r < 6; ++r) {
            const fs::path file = row.files[static_cast<std::size_t>(r)];
            if (file.extension() == ".png") {
                WritePng(file, LabelledFace(r, 64));
            } else {
                WriteJpeg(file, LabelledFace(r, 64));
            }
        }
        const ToolRun run = Tool(std::string("from-cube ") + row.args + " -o pano.vrlpano");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (int r = 0; r < 6; ++r) {
            const auto [heading, tilt] = kRoleViews[static_cast<std::size_t>(r)];
            const Bitmap frame = Render("pano.vrlpano", heading, tilt, 64, 64);
            for (int q = 0; q < 4; ++q) {
                const Rgb seen = PixelOf(frame, (q & 1) ? 48 : 16, (q & 2) ? 48 : 16);
                EXPECT_EQ(NearestLabel(seen), std::make_pair(r, q))
                    << kRoleNames[static_cast<std::size_t>(r)] << " quadrant " << q;
            }
        }
    }
}

// ---- photos ------------------------------------------------------------------------------------

// Largest and mean channel difference of two frames of one size.
std::pair<int, double> FrameDifference(const Bitmap& a, const Bitmap& b) {
    int worst = 0;
    double sum = 0;
    const std::size_t bpp = a.bitsPerPixel / 8;
    for (std::uint32_t y = 0; y < a.height; ++y) {
        for (std::uint32_t x = 0; x < a.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(a.Row(y)[bpp * x + c] - b.Row(y)[bpp * x + c]);
                worst = std::max(worst, d);
                sum += d;
            }
        }
    }
    return {worst, sum / (3.0 * a.width * a.height)};
}

// A cropped photo stored turned, taken with the camera pitched, with a view of its own: the
// viewer's renderer shows it from that view when no pose is asked for; from-equirect's container
// and the one "Сохранить как..." writes of it are one container, byte for byte, and show the
// same views (measure: largest and mean channel difference between the frames, at most 12 and
// 1.2: the faces are JPEG).
TEST(Photo, ConvertedAndSavedContainersShowWhatThePhotoShows) {
    ScratchDir dir;
    const Bitmap upright = testsupport::EquirectPicture(
        [](double lon, double lat) {
            const Rgb c = PhotoColour(lon, lat);
            return testsupport::Colour{double(c.b), double(c.g), double(c.r)};
        },
        512, 160, 512, 256, 0, 40);
    const testsupport::PhotoBytes photo =
        testsupport::WithMetadata(EncodeJpeg(testsupport::StoredForOrientation(upright, 6), 95),
                                  {{{"ProjectionType", "equirectangular"},
                                    {"FullPanoWidthPixels", "512"},
                                    {"FullPanoHeightPixels", "256"},
                                    {"CroppedAreaImageWidthPixels", "512"},
                                    {"CroppedAreaImageHeightPixels", "160"},
                                    {"CroppedAreaLeftPixels", "0"},
                                    {"CroppedAreaTopPixels", "40"},
                                    {"PosePitchDegrees", "5"},
                                    {"InitialViewHeadingDegrees", "330"},
                                    {"InitialViewPitchDegrees", "10"}},
                                   {},
                                   6});
    ASSERT_TRUE(testsupport::WriteBytes("photo.jpg", photo));
    const ToolRun run = Tool("from-equirect photo.jpg -o converted.vrlpano");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    {
        TResources shown("photo.jpg");
        shown.SaveData("photo.jpg", "saved.vrlpano");
    }
    const std::optional<testsupport::Bytes> converted = testsupport::ReadBytes("converted.vrlpano");
    ASSERT_TRUE(converted);
    EXPECT_EQ(testsupport::ReadBytes("saved.vrlpano"), converted);
    // The photo's own view: heading -330, a turn less: 30, tilt -10.
    headless::ViewOptions options;
    options.panorama = "photo.jpg";
    options.size = {160, 120};
    const std::optional<Bitmap> own = headless::RenderView(options);
    ASSERT_TRUE(own);
    const Bitmap atView = Render("photo.jpg", 30, -10, 160, 120);
    EXPECT_EQ(own->pixels, atView.pixels);
    for (const auto& [heading, tilt] : {std::pair{30.0, -10.0}, {150.0, 20.0}, {-100.0, 0.0}}) {
        SCOPED_TRACE(heading);
        const Bitmap want = Render("photo.jpg", heading, tilt, 160, 120);
        for (const char* container : {"converted.vrlpano", "saved.vrlpano"}) {
            SCOPED_TRACE(container);
            const auto [worst, mean] =
                FrameDifference(want, Render(container, heading, tilt, 160, 120));
            EXPECT_LE(worst, 12);
            EXPECT_LE(mean, 1.2);
        }
    }
}

} // namespace
