#include "platform/ModuleResources.h"

#include <gtest/gtest.h>

// A program linked with the empty table carries nothing, and asking for something is no error.
TEST(NoResources, FindsNothing) {
    EXPECT_TRUE(platform::ResourceNames("PANOTYPE").empty());
    EXPECT_FALSE(platform::FindResource("PANOTYPE", "PANO").has_value());
    EXPECT_FALSE(platform::FindResource("", "").has_value());
}
