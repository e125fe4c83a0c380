// The zoom step a photo's horizontal field of view opens at.
#include "camera/View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

double HorizontalFov(int zoom, double aspect) {
    const double v = view::FieldOfView(static_cast<float>(zoom));
    return 2 * std::atan(std::tan(v / 2) * aspect) * 180 / std::numbers::pi;
}

} // namespace

TEST(NearestZoomStep, TheStepWhoseWidthIsNearest) {
    for (double aspect : {1.0, 4.0 / 3.0, 16.0 / 9.0, 0.5}) {
        SCOPED_TRACE(aspect);
        for (int zoom = view::kMinZoom; zoom <= view::kMaxZoom; ++zoom) {
            EXPECT_EQ(view::NearestZoomStep(HorizontalFov(zoom, aspect), aspect), zoom);
            // A little off towards a neighbour still picks the step.
            EXPECT_EQ(view::NearestZoomStep(HorizontalFov(zoom, aspect) + 0.5, aspect), zoom);
        }
        EXPECT_EQ(view::NearestZoomStep(179, aspect), view::kMinZoom);
        EXPECT_EQ(view::NearestZoomStep(1, aspect), view::kMaxZoom);
    }
    // The start view: 60 degrees high, 91.5 wide on a 16:9 window.
    EXPECT_EQ(view::NearestZoomStep(60, 1), 0);
    EXPECT_EQ(view::NearestZoomStep(91.5, 16.0 / 9.0), 0);
    // 75 degrees wide on 16:9: step 2 is 77.4 wide, step 3 69.7.
    EXPECT_EQ(view::NearestZoomStep(75, 16.0 / 9.0), 2);
}
