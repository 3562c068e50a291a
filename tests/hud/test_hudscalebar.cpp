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

TEST(HUDScaleBar, LabelsRoundToTensFivesOrUnits)
{
    struct Case
    {
        float x; // the bar's raw length: metres, or voxels
        bool inVoxels;
        std::string text;
        float value; // the number on the label
        float scaled; // x in the label's unit
    };
    const Case cases[] = {
        {0.0004237f, false, "420 " + kMu + "m", 420.0f, 423.7f},
        {0.0373f, false, "4 cm", 4.0f, 3.73f},
        {0.0000373f, false, "35 " + kMu + "m", 35.0f, 37.3f},
        {0.0000376f, false, "40 " + kMu + "m", 40.0f, 37.6f},
        {0.0000000373f, false, "35 nm", 35.0f, 37.3f},
        {0.00373f, false, "4 mm", 4.0f, 3.73f},
        {0.0999f, false, "10 cm", 10.0f, 9.99f},
        {2.4f, false, "2 ", 2.0f, 2.4f},
        {37.3f, true, "35 voxels", 35.0f, 37.3f},
        {104.4f, true, "100 voxels", 100.0f, 104.4f},
        {105.0f, true, "110 voxels", 110.0f, 105.0f},
    };
    for (const Case& c : cases)
    {
        const HUDScaleBar::Label label = HUDScaleBar::ComposeLabel(c.x / 0.015f, c.inVoxels);
        EXPECT_EQ(label.text, c.text) << c.x;
        EXPECT_NEAR(label.ratio, c.value / c.scaled, 1e-4f) << c.x;
    }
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
