// Faces whose edge is odd: their rows are no multiple of 4 or 8 bytes in the decoded bitmaps,
// which is where a copy into the texture or an upload could slip by a byte a row. The frame
// must match the cube reference as for even edges.
#include "render/LogicUnit.h"

#include "camera/CameraUnit.h"
#include "tests/gl/PanoramaFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace rendertest;
using testsupport::ScratchDir;

} // namespace

TEST(OddFaces, FramesMatchTheCubeReference) {
    ScratchDir dir;
    for (const std::uint32_t edge : {5u, 17u, 33u}) {
        SCOPED_TRACE("edge " + std::to_string(edge));
        const TestPanorama pano(edge, 20);
        pano.WriteContainer("odd.vrlpano");
        // Zoomed in so that a pixel covers less than a texel even on the finest of these faces.
        const TVector2u size{120, 90};
        TLogic logic(gfx::OffscreenTarget{size[0], size[1]}, {1920, 1080}, "odd.vrlpano");
        for (const float heading : {0.0f, 90.0f, 180.0f}) {
            TCamera camera({0, 0, 0}, heading, 10.0f);
            camera.SetPerspective(size, 0.4f, 0.01f, 10.0f);
            camera.ComputeMatrices();
            logic.Draw(camera.invMatr);
            const std::optional<Bitmap> frame = logic.ReadFrame();
            ASSERT_TRUE(frame.has_value());
            const Comparison c = Compare(*frame, pano, camera.invMatr);
            EXPECT_GT(c.compared, 100) << "heading " << heading;
            EXPECT_LE(c.maxError, 2.0)
                << "heading " << heading << ", worst at " << c.worstI << "," << c.worstJ;
        }
    }
}
