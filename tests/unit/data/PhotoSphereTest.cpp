// Which pictures are spheres and where they lie: the decision with its refusals and the start
// view.
#include "data/PhotoSphere.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// GPano fields of a crop: full panorama, cropped picture, its top-left corner.
PanoMetadata Crop(double fullW, double fullH, double w, double h, double left, double top) {
    PanoMetadata p;
    p.present = true;
    p.projectionType = "equirectangular";
    p.fullPanoWidthPixels = fullW;
    p.fullPanoHeightPixels = fullH;
    p.croppedAreaImageWidthPixels = w;
    p.croppedAreaImageHeightPixels = h;
    p.croppedAreaLeftPixels = left;
    p.croppedAreaTopPixels = top;
    return p;
}

PhotoMetadata With(PanoMetadata pano, int orientation = 1) {
    PhotoMetadata m;
    m.pano = std::move(pano);
    m.orientation = orientation;
    return m;
}

struct Placement {
    std::uint32_t width, height;
    double fullWidth, fullHeight, left, top;
    bool cropped;
};

struct DecisionRow {
    const char* name;
    std::uint32_t storedWidth, storedHeight;
    PhotoMetadata metadata;
    std::optional<Placement> placed; // empty: refused with `refusal`
    const char* refusal = "";
};

} // namespace

TEST(DecideSphere, PlacesTheSpheresAndRefusesTheRestWithTheirReason) {
    PanoMetadata noCropType = Crop(8000, 4000, 8000, 4000, 0, 0);
    noCropType.projectionType.reset();
    PanoMetadata noTop = Crop(8000, 4000, 8000, 2000, 0, 1000);
    noTop.croppedAreaTopPixels.reset();
    PanoMetadata cylinder = Crop(8000, 4000, 8000, 4000, 0, 0);
    cylinder.projectionType = "cylindrical";
    PanoMetadata upper;
    upper.present = true;
    upper.projectionType = "EquiRectangular";
    PanoMetadata onlyPose;
    onlyPose.present = true;
    onlyPose.poseHeadingDegrees = 30;
    PhotoMetadata broken;
    broken.error = "broken XMP packet (not well-formed)";

    const std::vector<DecisionRow> rows = {
        {"2:1 without metadata: the whole sphere",
         4096,
         2048,
         {},
         Placement{4096, 2048, 4096, 2048, 0, 0, false}},
        {"2:1 within 1 %", 4120, 2048, {}, Placement{4120, 2048, 4120, 2048, 0, 0, false}},
        {"2:1 within 2 pixels", 200, 99, {}, Placement{200, 99, 200, 99, 0, 0, false}},
        {"beyond 1 %",
         4140,
         2048,
         {},
         std::nullopt,
         "4140 x 2048, not 2:1, and no panorama metadata"},
        {"a flat 4:3 photograph",
         4000,
         3000,
         {},
         std::nullopt,
         "4000 x 3000, not 2:1, and no panorama metadata"},
        {"1:2 stored, shown turned a quarter: 2:1", 2048, 4096, With({}, 6),
         Placement{4096, 2048, 4096, 2048, 0, 0, false}},
        {"2:1 stored, shown turned a quarter: 1:2", 4096, 2048, With({}, 8), std::nullopt,
         "2048 x 4096, not 2:1, and no panorama metadata"},
        {"2:1 stored, shown turned half", 4096, 2048, With({}, 3),
         Placement{4096, 2048, 4096, 2048, 0, 0, false}},
        {"GPano full crop", 8000, 4000, With(Crop(8000, 4000, 8000, 4000, 0, 0)),
         Placement{8000, 4000, 8000, 4000, 0, 0, false}},
        {"cropped in latitude", 8000, 2000, With(Crop(8000, 4000, 8000, 2000, 0, 1000)),
         Placement{8000, 2000, 8000, 4000, 0, 1000, true}},
        {"cropped in longitude and latitude", 4000, 1000,
         With(Crop(8000, 4000, 4000, 1000, 1000, 1500)),
         Placement{4000, 1000, 8000, 4000, 1000, 1500, true}},
        {"crop over the right edge", 2000, 1000, With(Crop(8000, 4000, 2000, 1000, 7000, 1500)),
         Placement{2000, 1000, 8000, 4000, 7000, 1500, true}},
        {"a resized copy of a crop", 2000, 500, With(Crop(8000, 4000, 4000, 1000, 1000, 1500)),
         Placement{2000, 500, 4000, 2000, 500, 750, true}},
        {"crop of the picture shown upright", 1000, 4000,
         With(Crop(8000, 4000, 4000, 1000, 0, 1500), 6),
         Placement{4000, 1000, 8000, 4000, 0, 1500, true}},
        {"crop against the stored size, not the upright one", 4000, 1000,
         With(Crop(8000, 4000, 4000, 1000, 0, 1500), 6), std::nullopt,
         "panorama crop 4000 x 1000 does not fit the picture's 1000 x 4000"},
        {"equirectangular without a crop, 2:1", 6000, 3000, With(upper),
         Placement{6000, 3000, 6000, 3000, 0, 0, false}},
        {"equirectangular without a crop, 4:3", 4000, 3000, With(upper), std::nullopt,
         "4000 x 3000, not 2:1, and its panorama metadata has no crop"},
        {"pose alone, 2:1", 4000, 2000, With(onlyPose),
         Placement{4000, 2000, 4000, 2000, 0, 0, false}},
        {"crop that contradicts the pixels", 4000, 3000,
         With(Crop(8000, 4000, 4000, 1000, 0, 1500)), std::nullopt,
         "panorama crop 4000 x 1000 does not fit the picture's 4000 x 3000"},
        {"another projection", 8000, 4000, With(cylinder), std::nullopt,
         "panorama projection \"cylindrical\", not equirectangular"},
        {"incomplete crop", 8000, 2000, With(noTop), std::nullopt,
         "panorama crop without CroppedAreaTopPixels"},
        {"crop without a projection", 8000, 4000, With(noCropType), std::nullopt,
         "panorama crop without ProjectionType"},
        {"full panorama not 2:1", 8000, 3000, With(Crop(8000, 3000, 8000, 3000, 0, 0)),
         std::nullopt, "full panorama 8000 x 3000, not 2:1"},
        {"crop below the sphere", 8000, 1000, With(Crop(8000, 4000, 8000, 1000, 0, 3500)),
         std::nullopt,
         "panorama crop 8000 x 1000 at 0, 3500 lies outside the full panorama 8000 x 4000"},
        {"crop wider than the sphere", 9000, 1000, With(Crop(8000, 4000, 9000, 1000, 0, 0)),
         std::nullopt,
         "panorama crop 9000 x 1000 at 0, 0 lies outside the full panorama 8000 x 4000"},
        {"crop of no width", 8000, 4000, With(Crop(8000, 4000, 0, 4000, 0, 0)), std::nullopt,
         "panorama crop CroppedAreaImageWidthPixels 0 out of range"},
        {"negative offset", 8000, 2000, With(Crop(8000, 4000, 8000, 2000, -5, 0)), std::nullopt,
         "panorama crop CroppedAreaLeftPixels -5 out of range"},
        {"broken metadata", 4096, 2048, broken, std::nullopt,
         "broken XMP packet (not well-formed)"},
    };
    for (const DecisionRow& row : rows) {
        SCOPED_TRACE(row.name);
        const SphereDecision d = DecideSphere(row.storedWidth, row.storedHeight, row.metadata);
        if (!row.placed) {
            EXPECT_FALSE(d.sphere);
            EXPECT_EQ(d.refusal, row.refusal);
            continue;
        }
        ASSERT_TRUE(d.sphere) << d.refusal;
        const PhotoSphere& s = *d.sphere;
        EXPECT_EQ(s.width, row.placed->width);
        EXPECT_EQ(s.height, row.placed->height);
        EXPECT_DOUBLE_EQ(s.placement.fullWidth, row.placed->fullWidth);
        EXPECT_DOUBLE_EQ(s.placement.fullHeight, row.placed->fullHeight);
        EXPECT_DOUBLE_EQ(s.placement.left, row.placed->left);
        EXPECT_DOUBLE_EQ(s.placement.top, row.placed->top);
        EXPECT_EQ(s.cropped, row.placed->cropped);
        EXPECT_EQ(s.orientation, row.metadata.orientation);
        EXPECT_EQ(s.panoMetadata, row.metadata.pano.present);
    }
}

// Compass angles of the metadata become the camera's: heading = -(view heading - pose heading),
// tilt = -pitch; the pose's pitch and roll level the horizon.
TEST(DecideSphere, StartViewAndLevellingFromThePose) {
    struct Row {
        const char* name;
        std::optional<double> viewHeading, viewPitch, fov, poseHeading, posePitch, poseRoll;
        float heading, tilt;
        std::optional<double> horizontalFov;
        double pitch, roll;
    };
    const std::vector<Row> rows = {
        {"no view: the photo's centre", {}, {}, {}, {}, {}, {}, 0, 0, {}, 0, 0},
        {"heading to the right of north, pose north", 40, {}, {}, {}, {}, {}, -40, 0, {}, 0, 0},
        {"heading relative to the pose", 40, {}, {}, 10, {}, {}, -30, 0, {}, 0, 0},
        {"heading wraps round", 350, {}, {}, 10, {}, {}, 20, 0, {}, 0, 0},
        {"pitch up looks up (negative tilt)", {}, 20, {}, {}, {}, {}, 0, -20, {}, 0, 0},
        {"pitch beyond the zenith stops there", {}, 120, {}, {}, {}, {}, 0, -90, {}, 0, 0},
        {"field of view", {}, {}, 75, {}, {}, {}, 0, 0, 75.0, 0, 0},
        {"no field of view of zero", {}, {}, 0, {}, {}, {}, 0, 0, {}, 0, 0},
        {"levelling", {}, {}, {}, 90, 5, -3, 0, 0, {}, 5, -3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PanoMetadata p;
        p.present = true;
        p.initialViewHeadingDegrees = row.viewHeading;
        p.initialViewPitchDegrees = row.viewPitch;
        p.initialHorizontalFOVDegrees = row.fov;
        p.poseHeadingDegrees = row.poseHeading;
        p.posePitchDegrees = row.posePitch;
        p.poseRollDegrees = row.poseRoll;
        const SphereDecision d = DecideSphere(4000, 2000, With(p));
        ASSERT_TRUE(d.sphere) << d.refusal;
        EXPECT_FLOAT_EQ(d.sphere->view.heading, row.heading);
        EXPECT_FLOAT_EQ(d.sphere->view.tilt, row.tilt);
        EXPECT_EQ(d.sphere->view.horizontalFov, row.horizontalFov);
        EXPECT_DOUBLE_EQ(d.sphere->placement.pitch, row.pitch);
        EXPECT_DOUBLE_EQ(d.sphere->placement.roll, row.roll);
    }
}
