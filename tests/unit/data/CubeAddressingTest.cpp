#include "data/CubeAddressing.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Points worked out by hand from the face table: which face, and where on it (s left to right,
// t top to bottom).
TEST(CubeAddressing, LookupFollowsTheFaceTable) {
    const struct {
        TVector3 c;
        CubePoint want;
    } rows[] = {
        {{1, 0, 0}, {0, 0.5f, 0.5f}},
        {{1, 0.5f, 0}, {0, 0.5f, 0.25f}},   // +X: tc = -y, so +y is towards the top
        {{1, 0, 0.5f}, {0, 0.25f, 0.5f}},   // +X: sc = -z
        {{-1, 0, 0.5f}, {1, 0.75f, 0.5f}},  // -X: sc = +z
        {{-1, -0.5f, 0}, {1, 0.5f, 0.75f}}, // -X: tc = -y
        {{0.5f, 1, 0}, {2, 0.75f, 0.5f}},   // +Y: sc = +x
        {{0, 1, 0.5f}, {2, 0.5f, 0.75f}},   // +Y: tc = +z
        {{0.5f, -1, 0}, {3, 0.75f, 0.5f}},  // -Y: sc = +x
        {{0, -1, 0.5f}, {3, 0.5f, 0.25f}},  // -Y: tc = -z
        {{0.5f, 0, 1}, {4, 0.75f, 0.5f}},   // +Z: sc = +x
        {{0, 0.5f, 1}, {4, 0.5f, 0.25f}},   // +Z: tc = -y
        {{0.5f, 0, -1}, {5, 0.25f, 0.5f}},  // -Z: sc = -x
        {{0, 0.5f, -1}, {5, 0.5f, 0.25f}},  // -Z: tc = -y
        {{-4, 2, 1}, {1, 0.625f, 0.25f}},   // not normalised: divided by the major component
        {{1, 1, 0}, {0, 0.5f, 0}},          // ties go to the earlier axis
        {{0, -1, 1}, {3, 0.5f, 0}},
        {{-1, 0, -1}, {1, 0, 0.5f}},
    };
    for (const auto& row : rows) {
        const CubePoint got = CubeLookup(row.c);
        std::ostringstream where;
        where << "(" << row.c[0] << ", " << row.c[1] << ", " << row.c[2] << ")";
        EXPECT_EQ(got.face, row.want.face) << where.str();
        EXPECT_FLOAT_EQ(got.s, row.want.s) << where.str();
        EXPECT_FLOAT_EQ(got.t, row.want.t) << where.str();
    }
}

TEST(CubeAddressing, DirectionOfAFacePointLooksUpToThatPoint) {
    const float coords[] = {0.02f, 0.3f, 0.5f, 0.77f, 0.98f};
    for (int face = 0; face < 6; ++face) {
        for (const float s : coords) {
            for (const float t : coords) {
                const TVector3 c = CubeDirection(face, s, t);
                for (const float scale : {1.0f, 3.5f}) {
                    const CubePoint got = CubeLookup({c[0] * scale, c[1] * scale, c[2] * scale});
                    EXPECT_EQ(got.face, face) << "s " << s << " t " << t;
                    EXPECT_NEAR(got.s, s, 1e-6) << "face " << face << " t " << t;
                    EXPECT_NEAR(got.t, t, 1e-6) << "face " << face << " s " << s;
                }
            }
        }
    }
}

} // namespace
