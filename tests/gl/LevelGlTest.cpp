// A photo's horizon levelled while it is shown: views drawn by the renderer on a real offscreen
// OpenGL context and by the CPU view through the levelled matrices, against a reference that
// turns each ray by the pose's rule written here from its meaning (the camera pitched about its
// right axis, then rolled about its line of sight); a photo levelled live against the same photo
// whose faces were made levelled; the level line in the frames shown and in no frame read aside.
#include "render/LogicUnit.h"

#include "camera/Horizon.h"
#include "camera/Projection.h"
#include "data/PhotoViewFile.h"
#include "render/HeadlessView.h"
#include "render/software/SoftwareView.h"
#include "tests/gl/CpuCube.h"
#include "tests/gl/PanoramaFixture.h"
#include "tests/support/PhotoFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <variant>

namespace {

using namespace rendertest;
using testsupport::ScratchDir;
using view::Projection;

constexpr double kDegree = std::numbers::pi / 180;

using Vec = std::array<double, 3>;

double Dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec Sum(double a, const Vec& u, double b, const Vec& v) {
    return {a * u[0] + b * v[0], a * u[1] + b * v[1], a * u[2] + b * v[2]};
}

// A world direction (x right, y ahead, -z up) in the frame of the camera that took the photo,
// pitched up by `pitch` and then rolled clockwise by `roll` degrees: the photo's pixel that shows
// it.
Vec InPhoto(const Vec& w, double pitch, double roll) {
    const double p = pitch * kDegree, r = roll * kDegree;
    const Vec right{1, 0, 0}, ahead{0, 1, 0}, up{0, 0, -1};
    const Vec pitchedAhead = Sum(std::cos(p), ahead, std::sin(p), up);
    const Vec pitchedUp = Sum(-std::sin(p), ahead, std::cos(p), up);
    const Vec rolledRight = Sum(std::cos(r), right, -std::sin(r), pitchedUp);
    const Vec rolledUp = Sum(std::sin(r), right, std::cos(r), pitchedUp);
    return {Dot(w, rolledRight), Dot(w, pitchedAhead), -Dot(w, rolledUp)};
}

// The cube coordinates (x, -y, z) of `rays` turned into the photo's frame.
RayOf LevelledRays(const RayOf& rays, double pitch, double roll) {
    return [=](double px, double py) -> std::optional<Vec> {
        const std::optional<Vec> c = rays(px, py);
        if (!c) {
            return std::nullopt;
        }
        const Vec photo = InPhoto({(*c)[0], -(*c)[1], (*c)[2]}, pitch, roll);
        return Vec{photo[0], -photo[1], photo[2]};
    };
}

// The rays of a view through a lens, unlevelled: the lens's rule (proven against its own
// reference in the lens views' test), turned by the camera.
RayOf LensRays(const view::LensView& lens) {
    return [lens](double px, double py) -> std::optional<Vec> {
        const auto ray = view::RayDirection(lens.lens, lens.fov, px * lens.aspect, -py);
        if (!ray) {
            return std::nullopt;
        }
        const double own[3] = {(*ray)[0], -(*ray)[1], (*ray)[2]};
        Vec w{};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                w[static_cast<std::size_t>(i)] += lens.cameraToWorld.m[i][j] * own[j];
            }
        }
        const double length = std::hypot(w[0], w[1], w[2]);
        return Vec{w[0] / length, -w[1] / length, w[2] / length};
    };
}

// A 2:1 JPEG photo of the direction colours, without metadata.
testsupport::PhotoBytes PlainPhoto() {
    return testsupport::SavedAs(
        testsupport::EquirectPicture(testsupport::DirectionColours, 1024, 512, 1024, 512), "jpeg");
}

// The same pixels with GPano's projection and the pose's pitch and roll.
testsupport::PhotoBytes Posed(const testsupport::PhotoBytes& plain, view::HorizonPose pose) {
    return testsupport::WithMetadata(plain, {{{"ProjectionType", "equirectangular"},
                                              {"PosePitchDegrees", std::to_string(pose.pitch)},
                                              {"PoseRollDegrees", std::to_string(pose.roll)}},
                                             {},
                                             0});
}

} // namespace

TEST(Levelling, NoCorrectionLeavesEveryMatrixAsItIs) {
    headless::ViewOptions options;
    options.heading = 37.5f;
    options.tilt = -12.25f;
    const TMatr4 m = std::get<TMatr4>(headless::ViewFrame(options));
    const TMatr4 levelled = view::Levelled(m, {});
    EXPECT_EQ(std::memcmp(&m, &levelled, sizeof m), 0);
    options.horizon = {0, 1};
    const TMatr4 rolled = std::get<TMatr4>(headless::ViewFrame(options));
    EXPECT_NE(std::memcmp(&m, &rolled, sizeof m), 0);
}

TEST(Levelling, EveryRoadDrawsTheRaysTurnedByThePose) {
    ScratchDir dir;
    const TestPanorama pano(16, 20);
    pano.WriteContainer("pano.vrlpano");
    const std::unique_ptr<software::CubeMipmaps> cube = CpuCube("pano.vrlpano");
    ASSERT_TRUE(cube);
    struct Row {
        const char* name;
        Projection projection;
        float heading, tilt, fov;
        view::HorizonPose horizon;
    };
    const Row rows[] = {
        {"rectilinear, rolled", Projection::Rectilinear, 0, 0, 70, {0, 25}},
        {"rectilinear, pitched and rolled, turned away",
         Projection::Rectilinear,
         130,
         20,
         70,
         {-30, -40}},
        {"stereographic, pitched and rolled", Projection::Stereographic, 300, -10, 150, {15, 35}},
        {"fisheye, rolled far", Projection::Fisheye, 60, 30, 200, {-5, 170}},
    };
    const TVector2u size{160, 120};
    TLogic logic(gfx::OffscreenTarget{size[0], size[1]}, {1920, 1080}, "pano.vrlpano");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        headless::ViewOptions options;
        options.heading = row.heading;
        options.tilt = row.tilt;
        options.projection = row.projection;
        options.fov = row.fov;
        options.size = size;
        options.horizon = row.horizon;
        headless::ViewOptions level = options;
        level.horizon = {};
        std::optional<Bitmap> gpu;
        Bitmap cpu;
        RayOf rays;
        if (row.projection == Projection::Rectilinear) {
            const TMatr4 m = std::get<TMatr4>(headless::ViewFrame(options));
            logic.Draw(m);
            cpu = software::RenderCubeView(*cube, m, size);
            rays = MatrixRays(std::get<TMatr4>(headless::ViewFrame(level)));
        } else {
            const view::LensView lens = std::get<view::LensView>(headless::ViewFrame(options));
            logic.Draw(lens);
            cpu = software::RenderCubeView(*cube, lens, size);
            rays = LensRays(std::get<view::LensView>(headless::ViewFrame(level)));
        }
        gpu = logic.ReadFrame();
        ASSERT_TRUE(gpu);
        const view::HorizonPose pose = row.horizon;
        for (const auto& [renderer, frame] : {std::pair{"OpenGL", &*gpu}, {"CPU", &cpu}}) {
            SCOPED_TRACE(renderer);
            const Comparison right =
                Compare(*frame, pano, LevelledRays(rays, pose.pitch, pose.roll));
            EXPECT_GT(right.compared, static_cast<int>(size[0] * size[1] / 8));
            EXPECT_LE(right.maxError, 2.0) << "at " << right.worstI << ", " << right.worstJ;
            const Comparison flipped =
                Compare(*frame, pano, LevelledRays(rays, pose.pitch, -pose.roll));
            EXPECT_GT(flipped.maxError, 50.0);
        }
    }
}

// A photo whose faces are made levelled by its metadata's pose, and the same pixels without the
// pose levelled live by the same numbers: the same view, in every projection, up to the
// resampling of the faces; with the roll's sign turned over, far from it.
TEST(Levelling, LevelledLiveIsTheViewOfFacesMadeLevelled) {
    ScratchDir dir;
    const testsupport::PhotoBytes plain = PlainPhoto();
    const view::HorizonPose pose{12, -28};
    const testsupport::PhotoBytes posed = Posed(plain, pose);
    ASSERT_TRUE(testsupport::WriteBytes("plain.jpg", plain));
    ASSERT_TRUE(testsupport::WriteBytes("posed.jpg", posed));
    const auto difference = [](const Bitmap& a, const Bitmap& b) {
        double sum = 0;
        for (std::uint32_t j = 0; j < a.height; ++j) {
            for (std::uint32_t i = 0; i < a.width; ++i) {
                const Rgb pa = FramePixel(a, static_cast<int>(i), static_cast<int>(j));
                const Rgb pb = FramePixel(b, static_cast<int>(i), static_cast<int>(j));
                sum += MaxChannelError(pa, pb);
            }
        }
        return sum / (a.width * a.height);
    };
    for (const Projection projection : {Projection::Rectilinear, Projection::Fisheye}) {
        SCOPED_TRACE(std::string(view::ProjectionName(projection)));
        headless::ViewOptions options;
        options.heading = 40;
        options.tilt = 10;
        options.projection = projection;
        options.size = {160, 120};
        options.panorama = "posed.jpg";
        const std::optional<Bitmap> baked = headless::RenderView(options);
        options.panorama = "plain.jpg";
        options.horizon = pose;
        const std::optional<Bitmap> live = headless::RenderView(options);
        options.horizon.roll = -pose.roll;
        const std::optional<Bitmap> flipped = headless::RenderView(options);
        ASSERT_TRUE(baked && live && flipped);
        EXPECT_LT(difference(*baked, *live), 1.0);
        EXPECT_GT(difference(*baked, *flipped), 10.0);
    }
}

TEST(Levelling, TheLevelLineCrossesTheMiddleOfFramesShownAndOfNoFrameReadAside) {
    ScratchDir dir;
    TestPanorama(16, 20).WriteContainer("pano.vrlpano");
    for (const TVector2u size : {TVector2u{160, 120}, TVector2u{97, 61}}) {
        SCOPED_TRACE(std::to_string(size[1]) + " rows");
        TLogic logic(gfx::OffscreenTarget{size[0], size[1]}, {1920, 1080}, "pano.vrlpano");
        logic.Resize(size[0], size[1]);
        headless::ViewOptions options;
        options.size = size;
        const TMatr4 m = std::get<TMatr4>(headless::ViewFrame(options));
        logic.Draw(m);
        const std::optional<Bitmap> plain = logic.ReadFrame();
        logic.ShowLevelLine(true);
        logic.Draw(m);
        const std::optional<Bitmap> lined = logic.ReadFrame();
        const std::optional<Bitmap> aside = logic.DrawAndRead(m);
        ASSERT_TRUE(plain && lined && aside);
        EXPECT_EQ(aside->pixels, plain->pixels);
        const int middle = static_cast<int>(size[1] / 2);
        for (int j = 0; j < static_cast<int>(size[1]); ++j) {
            for (int i = 0; i < static_cast<int>(size[0]); ++i) {
                const Rgb shown = FramePixel(*lined, i, j);
                const Rgb expected = j == middle - 1 ? Rgb{255, 255, 255}
                                     : j == middle   ? Rgb{0, 0, 0}
                                                     : FramePixel(*plain, i, j);
                ASSERT_EQ(shown, expected) << "at " << i << ", " << j;
            }
        }
        // The frame after the line is drawn on the frame's own programs and triangle again, on
        // either road.
        options.projection = Projection::Stereographic;
        const view::LensView lens = std::get<view::LensView>(headless::ViewFrame(options));
        const std::optional<Bitmap> plainLens = logic.DrawAndRead(lens);
        logic.Draw(lens);
        logic.ShowLevelLine(false);
        logic.Draw(lens);
        EXPECT_EQ(logic.ReadFrame()->pixels, plainLens->pixels);
        logic.Draw(m);
        EXPECT_EQ(logic.ReadFrame()->pixels, plain->pixels);
    }
}

// "Записать вид в фото" writes a correction made on top of a photo's own pose as one pose and a
// start view: the photo then opens showing what it showed levelled live.
TEST(Levelling, ACorrectionWrittenIntoThePhotoShowsWhatItShowedLive) {
    ScratchDir dir;
    const view::HorizonPose own{12, -28};
    const testsupport::PhotoBytes posed = Posed(PlainPhoto(), own);
    ASSERT_TRUE(testsupport::WriteBytes("photo.jpg", posed));
    const view::HorizonPose live{-15, 35};
    headless::ViewOptions options;
    options.panorama = "photo.jpg";
    options.heading = 40;
    options.tilt = 10;
    options.size = {160, 120};
    options.horizon = live;
    const std::optional<Bitmap> before = headless::RenderView(options);

    // Each change written into the photo as it was posed.
    const auto writeInto = [&](const std::function<PhotoViewChange(const PhotoSphere&)>& change) {
        EXPECT_TRUE(testsupport::WriteBytes("photo.jpg", posed));
        PanoramaSource photo = ReadPanoramaSource("photo.jpg", SourceRead::Metadata);
        return WritePhotoView("photo.jpg", photo, change);
    };
    // The window's change, made from the photo as it reads it.
    ASSERT_FALSE(writeInto([&](const PhotoSphere& photo) {
        return ShownViewChange(photo, 40, 10, std::nullopt, live);
    }));
    headless::ViewOptions reopened;
    reopened.panorama = "photo.jpg";
    reopened.size = options.size;
    const std::optional<Bitmap> after = headless::RenderView(reopened); // at its start view
    // Adding the two poses instead of composing them misses by far.
    PhotoViewChange sum;
    sum.heading = 40;
    sum.tilt = 10;
    sum.posePitch = own.pitch + live.pitch;
    sum.poseRoll = own.roll + live.roll;
    ASSERT_FALSE(writeInto([&](const PhotoSphere&) { return sum; }));
    const std::optional<Bitmap> added = headless::RenderView(reopened);
    ASSERT_TRUE(before && after && added);
    double same = 0, apart = 0;
    for (std::uint32_t j = 0; j < before->height; ++j) {
        for (std::uint32_t i = 0; i < before->width; ++i) {
            const Rgb shown = FramePixel(*before, static_cast<int>(i), static_cast<int>(j));
            same += MaxChannelError(shown,
                                    FramePixel(*after, static_cast<int>(i), static_cast<int>(j)));
            apart += MaxChannelError(shown,
                                     FramePixel(*added, static_cast<int>(i), static_cast<int>(j)));
        }
    }
    const double pixels = before->width * before->height;
    EXPECT_LT(same / pixels, 1.0);
    EXPECT_GT(apart / pixels, 10.0);
}
