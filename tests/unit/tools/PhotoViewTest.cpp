// What the viewer's renderer shows of a 360-degree photo file, held against the photo's own
// perspective view computed here straight from the file's pixels (read by Qt, its EXIF
// orientation applied by Qt's reader), the crop placed on the sphere and the rest black.
#include "tests/unit/tools/ToolTestSupport.h"

#include "data/ImageEncoder.h"
#include "render/HeadlessView.h"
#include "tests/support/PhotoFixtures.h"

#include <QImageReader>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tooltest;

// The full sphere the photos are cut from, in pixels.
constexpr std::uint32_t kSphereWidth = 512, kSphereHeight = 256;

// A smooth colour for every direction (testsupport::DirectionColours) with dark discs 8 degrees
// across on a lattice (every 30 degrees of latitude, every 30 of longitude, rows staggered by 15):
// their sharp edges show a shift of a pixel or two that the smooth colours alone would hide.
testsupport::Colour SceneColour(double lon, double lat) {
    testsupport::Colour c = testsupport::DirectionColours(lon, lat);
    for (int row = -2; row <= 2; ++row) {
        const double discLat = 30 * row * kDeg;
        for (int column = 0; column < 12; ++column) {
            const double discLon = (30 * column + (row % 2 != 0 ? 15 : 0)) * kDeg;
            const double cosDistance = std::sin(lat) * std::sin(discLat) +
                                       std::cos(lat) * std::cos(discLat) * std::cos(lon - discLon);
            if (cosDistance > std::cos(4 * kDeg)) {
                return {0.25 * c.b, 0.25 * c.g, 0.25 * c.r};
            }
        }
    }
    return c;
}

struct Difference {
    double mean = 0;  // mean absolute difference per channel, levels
    double share = 0; // share of pixels with a channel more than kLevels apart
    static constexpr int kLevels = 24;
};

Difference Compare(const Bitmap& frame, const QImage& picture, const Placement& at, double heading,
                   double tilt, double fovy) {
    double sum = 0;
    int far = 0;
    const int w = static_cast<int>(frame.width), h = static_cast<int>(frame.height);
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            const std::array<double, 3> want =
                SphereColour(picture, at, ViewRay(heading, tilt, fovy, i, j, w, h));
            const Rgb got =
                PixelOf(frame, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
            const double d[3] = {std::fabs(want[0] - got.r), std::fabs(want[1] - got.g),
                                 std::fabs(want[2] - got.b)};
            sum += d[0] + d[1] + d[2];
            far += std::max({d[0], d[1], d[2]}) > Difference::kLevels ? 1 : 0;
        }
    }
    return {sum / (3.0 * w * h), double(far) / (w * h)};
}

} // namespace

// Each row is a photo file and a view of it: asked for, or the photo's own (its GPano initial
// view: compass heading h and pitch p are the camera's heading -h and tilt -p, and the field of
// view is the photo's horizontal one exactly, not the zoom step nearest it). The row states the
// camera the view must have; the oracle looks through it at the picture.
//
// Measure, over the 160 x 120 frame: the mean absolute difference per channel, and the share of
// pixels with a channel more than 24 levels off. The frame passes through two resamplings (photo
// to cube faces, faces to the window) that the oracle does not, so a correct view is not exact:
// it scores at most 1.1 levels and 0.8 %; at most 1.5 levels and 1.5 % are allowed. A view
// shifted by half a photo pixel already scores up to 1.6 levels and 2 %, a crop placed one pixel
// off 1.9 to 3.6 levels, a zoom step off by one 7.6 levels, a mirror or a wrong orientation or
// heading 23 levels and more.
TEST(PhotoView, ShowsThePictureAsSeenFromTheView) {
    enum class Pose { Asked, Own };
    struct Row {
        const char* what;
        const char* format;                                    // "jpeg" or "png"
        std::uint32_t left, top, width, height;                // the picture's part of the sphere
        std::vector<std::pair<std::string, std::string>> view; // GPano initial view fields
        int orientation;                                       // EXIF, 0: none
        Pose pose;
        double heading, tilt; // the camera's, degrees
        double fovy;          // the camera's vertical field of view, radians
    };
    const double z0 = kPi / 3; // the start zoom step's
    // 100 degrees across at 4:3 (the nearest zoom step, -4, gives 99.2).
    const double own = 2 * std::atan(std::tan(50 * kDeg) * 3 / 4);
    const std::vector<std::pair<std::string, std::string>> ownView = {
        {"InitialViewHeadingDegrees", "140"},
        {"InitialViewPitchDegrees", "25"},
        {"InitialHorizontalFOVDegrees", "100"}};
    const Row rows[] = {
        {"whole sphere, up over the pole", "jpeg", 0, 0, 512, 256, {}, 0, Pose::Asked, 30, -60, z0},
        {"latitude crop, black above", "jpeg", 0, 40, 512, 160, {}, 0, Pose::Asked, -20, -40, z0},
        {"longitude crop, black right", "jpeg", 96, 0, 320, 256, {}, 0, Pose::Asked, -100, 10, z0},
        {"its own view", "jpeg", 0, 0, 512, 256, ownView, 0, Pose::Own, -140, -25, own},
        {"EXIF orientation 6", "jpeg", 0, 0, 512, 256, {}, 6, Pose::Asked, 60, 20, z0},
        {"PNG, back over the seam", "png", 0, 0, 512, 256, {}, 0, Pose::Asked, 180, 10, z0},
    };
    ScratchDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Bitmap upright = testsupport::EquirectPicture(
            SceneColour, row.width, row.height, kSphereWidth, kSphereHeight, row.left, row.top);
        testsupport::PhotoMetadataFixture metadata{row.view, {}, row.orientation};
        if (row.width != kSphereWidth || row.height != kSphereHeight) {
            metadata.gpano.insert(metadata.gpano.end(),
                                  {{"ProjectionType", "equirectangular"},
                                   {"FullPanoWidthPixels", std::to_string(kSphereWidth)},
                                   {"FullPanoHeightPixels", std::to_string(kSphereHeight)},
                                   {"CroppedAreaImageWidthPixels", std::to_string(row.width)},
                                   {"CroppedAreaImageHeightPixels", std::to_string(row.height)},
                                   {"CroppedAreaLeftPixels", std::to_string(row.left)},
                                   {"CroppedAreaTopPixels", std::to_string(row.top)}});
        }
        const std::string file = std::string("photo.") + row.format;
        // JPEG through the program's own encoder: once Qt's JPEG writer has run in this process,
        // the sanitizer runs' leak checker crashes at exit walking the threads' dynamic TLS.
        const Bitmap pixels = testsupport::StoredForOrientation(upright, row.orientation);
        const testsupport::PhotoBytes stored = std::string(row.format) == "jpeg"
                                                   ? EncodeJpeg(pixels, 95)
                                                   : testsupport::SavedAs(pixels, row.format);
        ASSERT_TRUE(WriteBytes(file, metadata.gpano.empty() && row.orientation == 0
                                         ? stored
                                         : testsupport::WithMetadata(stored, metadata)));

        QImageReader reader(QString::fromStdString(file));
        reader.setAutoTransform(true);
        const QImage picture = reader.read();
        ASSERT_EQ(picture.width(), static_cast<int>(row.width));
        ASSERT_EQ(picture.height(), static_cast<int>(row.height));

        headless::ViewOptions options;
        options.panorama = file;
        options.size = {160, 120};
        if (row.pose == Pose::Asked) {
            options.heading = static_cast<float>(row.heading);
            options.tilt = static_cast<float>(row.tilt);
        }
        const std::optional<Bitmap> frame = headless::RenderView(options);
        ASSERT_TRUE(frame);
        const Difference d = Compare(
            *frame, picture,
            {double(kSphereWidth), double(kSphereHeight), double(row.left), double(row.top)},
            row.heading, row.tilt, row.fovy);
        EXPECT_LE(d.mean, 1.5);
        EXPECT_LE(d.share, 0.015);
    }
}
