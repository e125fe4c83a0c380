// Mip levels made on the CPU: the viewer makes each level over the start of the one above it, so
// in place must give exactly what a separate buffer gives, for every kind of side.
#include "platform/MipChain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

TEST(Downsample, InPlaceEqualsASeparateBuffer) {
    std::mt19937 random(7);
    // Even sides (the 2 x 2 mean), odd ones (bilinear), and whole chains down to 1.
    for (const std::uint32_t top : {2u, 6u, 15u, 16u, 33u, 120u}) {
        std::vector<std::uint8_t> level(std::size_t{top} * top * 4);
        for (std::uint8_t& b : level) {
            b = static_cast<std::uint8_t>(random());
        }
        std::vector<std::uint8_t> inPlace = level;
        for (std::uint32_t side = top; side > 1; side /= 2) {
            const std::uint32_t half = side / 2;
            std::vector<std::uint8_t> separate(std::size_t{half} * half * 4);
            Downsample(level.data(), side, separate.data(), half);
            Downsample(inPlace.data(), side, inPlace.data(), half);
            ASSERT_TRUE(std::equal(separate.begin(), separate.end(), inPlace.begin()))
                << top << ": level " << side << " -> " << half;
            level = separate;
        }
    }
}

TEST(Downsample, EvenSidesTakeTheRoundedMeanOfEachBlock) {
    // 2 x 2 texels, one channel each worth noting: 1, 2, 3, 4 -> 2.5 rounds to 3.
    std::vector<std::uint8_t> level = {1, 10, 0, 255, 2, 10, 0, 255, 3, 11, 1, 255, 4, 11, 0, 255};
    std::vector<std::uint8_t> out(4);
    Downsample(level.data(), 2, out.data(), 1);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{3, 11, 0, 255}));
}

} // namespace
