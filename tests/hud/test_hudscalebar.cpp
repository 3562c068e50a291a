// The scale bar's label and rounding, its unit texts and its contrast, as
// numbers: what the picture test cannot tell apart by pixels.
#include <gtest/gtest.h>

#include <string>

#include "hud/hud.h"
#include "hud/hudscalebar.h"

namespace
{
const std::string kMu = "\xCE\xBC";
}

TEST(HUDScaleBar, LabelsRoundDownToOneTwoOrFiveTimesAPowerOfTen)
{
    struct Case
    {
        float x; // the longest length allowed: metres, or voxels
        bool inVoxels;
        std::string text;
        double value; // the length the label says, as x is given
    };
    const Case cases[] = {
        {0.0004237f, false, "200 " + kMu + "m", 0.0002},
        {0.0000373f, false, "20 " + kMu + "m", 0.00002},
        {0.0000000373f, false, "20 nm", 0.00000002},
        {0.0000009f, false, "500 nm", 0.0000005},
        {0.000001f, false, "1 " + kMu + "m", 0.000001},
        {0.00001f, false, "10 " + kMu + "m", 0.00001},
        {0.00373f, false, "2 mm", 0.002},
        {0.0373f, false, "2 cm", 0.02},
        {0.0999f, false, "5 cm", 0.05},
        {0.1f, false, "10 cm", 0.1},
        {2.4f, false, "2 ", 2.0},
        {6.0e-10f, false, "0.5 nm", 5.0e-10},
        {37.3f, true, "20 voxels", 20.0},
        {104.4f, true, "100 voxels", 100.0},
        {7.0f, true, "5 voxels", 5.0},
        {0.6f, true, "0.5 voxels", 0.5},
    };
    for (const Case& c : cases)
    {
        const HUDScaleBar::Label label = HUDScaleBar::ComposeLabel(c.x, c.inVoxels);
        EXPECT_EQ(label.text, c.text) << c.x;
        EXPECT_NEAR(label.ratio, c.value / c.x, 1e-5) << c.x;
        EXPECT_LE(label.ratio, 1.0f + 1e-5f) << c.x;
    }
    EXPECT_EQ(HUDScaleBar::ComposeLabel(0.0f, false).text, "");
    EXPECT_EQ(HUDScaleBar::ComposeLabel(-1.0f, true).text, "");
}

TEST(HUDScaleBar, UnitTexts)
{
    struct Case
    {
        std::string unit;
        float factor;
        bool inVoxels;
    };
    const Case cases[] = {
        {"nm", 1e-9f, false},   {kMu + "m", 1e-6f, false}, {"\xC2\xB5m", 1e-6f, false}, {"\xB5m", 1e-6f, false},
        {"um", 1e-6f, false},   {"mm", 1e-3f, false},      {"cm", 1e-2f, false},        {"m", 1.0f, false},
        {"", 1.0f, true},       {"??", 1.0f, true},
    };
    for (const Case& c : cases)
    {
        bool inVoxels = !c.inVoxels;
        EXPECT_EQ(HUD::UnitFactor(c.unit, &inVoxels), c.factor) << c.unit;
        EXPECT_EQ(inVoxels, c.inVoxels) << c.unit;
    }
}

TEST(HUDScaleBar, ContrastOnlyOnABrightGreenScreen)
{
    EXPECT_TRUE(HUD::NeedsContrast(-2, 0xFF00FF00));   // green 255: 65025
    EXPECT_FALSE(HUD::NeedsContrast(-2, 0xFF005000));  // green 80: 6400
    EXPECT_FALSE(HUD::NeedsContrast(0, 0xFF00FF00));   // not a green screen
    EXPECT_TRUE(HUD::NeedsContrast(-2, 0x00FFFFFF));   // alpha is not read
    EXPECT_FALSE(HUD::NeedsContrast(-2, 0x00505050));  // 3 x 6400 = 19200
}
