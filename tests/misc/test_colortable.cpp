#include <gtest/gtest.h>

#include <set>

#include "misc/colortable.h"

TEST(ColorTable, AnnotationColours)
{
    ASSERT_EQ(k_colorNames.size(), 7u);
    ASSERT_EQ(k_colors.size(), 7u);
    EXPECT_EQ(k_colorNames.front(), "Red");
    EXPECT_EQ(k_colorNames.back(), "Violet");
    // Byte values divided by 255, as the nearest floats.
    EXPECT_EQ(k_colors[0], glm::vec4(0.78431374f, 0.039215688f, 0.039215688f, 1.0f));
    EXPECT_EQ(k_colors[3], glm::vec4(0.15686275f, 0.627451f, 0.15686275f, 1.0f));
    EXPECT_EQ(k_colors[4], glm::vec4(0.0f, 0.5882353f, 0.78431374f, 1.0f));
    EXPECT_EQ(k_colors[6], glm::vec4(0.54901963f, 0.3137255f, 0.84313726f, 1.0f));
}

TEST(ColorTable, Palettes)
{
    ASSERT_EQ(k_red.size(), 24u);
    ASSERT_EQ(k_green.size(), 24u);
    ASSERT_EQ(k_blue.size(), 24u);
    EXPECT_EQ((std::vector<int>{k_red[0], k_green[0], k_blue[0]}), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ((std::vector<int>{k_red[23], k_green[23], k_blue[23]}), (std::vector<int>{255, 127, 159}));
    EXPECT_EQ((std::vector<int>{k_red[12], k_green[12], k_blue[12]}), (std::vector<int>{255, 191, 0}));

    ASSERT_EQ(k_hexcolors.size(), 253u);
    EXPECT_EQ(k_hexcolors[0], 0xFFFFFFFFu);
    EXPECT_EQ(k_hexcolors[1], 0xFF00FF00u);
    EXPECT_EQ(k_hexcolors[128], 0xFFD3E7C9u);
    EXPECT_EQ(k_hexcolors[252], 0xFFBD7565u);
    std::set<unsigned int> distinct(k_hexcolors.begin(), k_hexcolors.end());
    EXPECT_EQ(distinct.size(), 253u);
    for (unsigned int colour : k_hexcolors)
        EXPECT_EQ(colour >> 24, 0xFFu);
}
