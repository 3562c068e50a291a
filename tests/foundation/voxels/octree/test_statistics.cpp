// The statistics passes of the volume draw on llvmpipe: seeded 8-bit,
// 16-bit, label and two-channel volumes of 60 x 50 x 40 voxels padded to 64^3
// (blocks of 32, so the edge blocks hold padding), drawn whole at full
// resolution; histograms, averages, porosity, label lists, automatic window
// and threshold, colocalisation and mask volumes against numpy
// (statistics.py).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "volumedrawsupport.h"

using namespace VolumeDrawTest;

namespace
{
const glm::ivec3 kStatsSize(60, 50, 40);
constexpr int kStatsPadded = 64;
const glm::ivec3 kStatsBlock(32);

std::string StatsScript()
{
    return OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/statistics.py");
}

struct StatsVolume
{
    std::string base;
    std::string orv;
    std::string raw;
};

// kind: u8, u16 or labels (16-bit); size voxels zero-padded to a cube of
// padded, in blocks of block below a root of height levels. With estimate
// the project stores its histogram estimate, as a converted one does.
StatsVolume MakeStatsVolume(const std::string& name, int seed, const std::string& kind, int channels,
                            const glm::ivec3& size = kStatsSize, int padded = kStatsPadded, int block = kStatsBlock.x,
                            bool estimate = false, int height = 1)
{
    const bool floats = kind.rfind("f32", 0) == 0;
    StatsVolume volume;
    volume.base = OrvTest::MakeScratchDir("stats_" + name) + "/" + name;
    const OrvTest::ProcessResult made = OrvTest::RunPython(
        StatsScript(), {"volume", volume.base, std::to_string(seed), std::to_string(size.x), std::to_string(size.y),
                        std::to_string(size.z), std::to_string(padded), kind, std::to_string(channels)});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    volume.raw = OrvTest::ReadFile(volume.base + ".raw");
    const int sampleBytes = floats ? 4 : kind.rfind("u8", 0) == 0 ? 1 : 2;
    EXPECT_EQ(volume.raw.size(), static_cast<size_t>(padded) * padded * padded * sampleBytes * channels);
    // A float volume's project holds the range its conversion found, and
    // knows its image from the padding.
    const auto fill = [&](ProjectIO::Project& project) {
        if (!floats)
            return;
        glm::vec2 range(0.0f);
        std::istringstream(OrvTest::ReadFile(volume.base + ".range")) >> range.x >> range.y;
        project.SetSampleRange(range);
        project.SetUnpaddedImageDimensions(size);
    };
    volume.orv = OctreeTest::WriteVolumeProject(OrvTest::MakeScratchDir("stats_" + name + "_project"), "volume",
                                                volume.raw.data(), sampleBytes, channels, glm::ivec3(padded),
                                                glm::ivec3(block), height, estimate, fill);
    EXPECT_FALSE(volume.orv.empty());
    return volume;
}

// A one-channel 16-bit volume of kind, its project with the histogram
// estimate a conversion stores or without it.
StatsVolume MakeSixteenBitVolume(const std::string& name, int seed, const std::string& kind, bool estimate)
{
    return MakeStatsVolume(name + (estimate ? "_estimate" : ""), seed, kind, 1, kStatsSize, kStatsPadded,
                           kStatsBlock.x, estimate);
}

// One volume draw of the whole volume.
void DrawOnce(Rig& rig, QX::Camera& camera)
{
    Frame frame;
    frame.target.Bind();
    glViewport(0, 0, kWidth, kHeight);
    rig.driver.Draw(frame.Depth(), false, &camera);
}

// The checker's verdict on the results (lines of statistics.py).
// maskArguments: the mask's .npy and the id whose voxels alone count.
void ExpectNumpyAgrees(const StatsVolume& volume, const std::string& results,
                       const std::vector<std::string>& maskArguments = {})
{
    const std::string path = volume.base + "_results.txt";
    OrvTest::WriteFile(path, results);
    std::vector<std::string> arguments = {"check", volume.base + ".npy", ORV_GHT_REFERENCE_DIR, path};
    arguments.insert(arguments.end(), maskArguments.begin(), maskArguments.end());
    const OrvTest::ProcessResult checked = OrvTest::RunPython(StatsScript(), arguments);
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

std::string HistogramLines(const OctreeDriver& driver)
{
    std::ostringstream text;
    text.precision(9);
    const std::vector<glm::vec4>& histogram = driver.GetHistogram();
    for (size_t n = 0; n < histogram.size(); ++n)
        for (int c = 0; c < 4; ++c)
            text << "hist " << c << " " << n << " " << histogram[n][c] << "\n";
    for (int c = 0; c < 4; ++c)
        text << "avg " << c << " " << driver.GetAverageIntensities()[c] << "\n";
    text << "porosity " << driver.GetPorosity() << "\n";
    return text.str();
}

// A rig streamed until every leaf of the volume is resident.
struct StreamedRig
{
    Rig rig;
    QX::Camera camera;

    explicit StreamedRig(const std::string& orv) : rig(orv), camera(AxisCamera(rig.placement, 2))
    {
        EXPECT_TRUE(rig.Stream(camera));
    }
};

// The checker's line ("window" or "window16") of the render's automatic
// window, with the fractions it saturates (0.3 % low, none high).
std::string WindowLine(const char* kind, StreamedRig& streamed)
{
    const glm::vec2 window = streamed.rig.Render().GetVec2Parameter("Window")->value;
    std::ostringstream text;
    text.precision(9);
    text << kind << " " << window.x << " " << window.y << " 0.3 0\n";
    return text.str();
}

// The plain histogram of one draw, then the automatic window of the next,
// as the checker's lines (the window's kind: "window" or "window16").
std::string HistogramThenWindow(StreamedRig& streamed, const char* kind)
{
    OctreeDriver& driver = streamed.rig.driver;
    driver.SetCreateHistogram(true, 0, false);
    DrawOnce(streamed.rig, streamed.camera);
    EXPECT_TRUE(driver.GetIsHistogramReady());
    const std::string histogram = HistogramLines(driver);
    driver.SetCreateHistogram(true, 1, false);
    DrawOnce(streamed.rig, streamed.camera);
    EXPECT_FALSE(driver.GetIsAutomaticWindowPending());
    return histogram + WindowLine(kind, streamed);
}

// The raw slider value whose mapped value is t.
float Slider(float t)
{
    return std::log((1.0f - t) * 0.018315639f + t);
}
} // namespace

// Plain histograms: 8-bit and 16-bit of one channel, and two 8-bit channels
// with the render's channel option (without it the second channel's
// brightness is 0).
TEST(Statistics, HistogramAveragesAndPorosityEqualNumpy)
{
    struct Case
    {
        const char* kind;
        int channels;
    };
    for (const Case& c : {Case{"u8", 1}, Case{"u16", 1}, Case{"u8", 2}})
    {
        SCOPED_TRACE(std::string(c.kind) + " x " + std::to_string(c.channels));
        const StatsVolume volume =
            MakeStatsVolume(std::string("hist_") + c.kind + std::to_string(c.channels), 7, c.kind, c.channels);
        StreamedRig streamed(volume.orv);
        if (c.channels > 1)
        {
            streamed.rig.Render().EnableOption("COLORRGB", true, true);
            ASSERT_TRUE(streamed.rig.Render().IsOptionEnabled("COLORRGB"));
        }
        OctreeDriver& driver = streamed.rig.driver;
        driver.SetCreateHistogram(true, 0, false);
        DrawOnce(streamed.rig, streamed.camera);
        ASSERT_TRUE(driver.GetIsHistogramReady());
        EXPECT_FALSE(driver.GetCreateHistogram());
        ASSERT_EQ(driver.GetHistogram().size(), 256u);
        ExpectNumpyAgrees(volume, HistogramLines(driver));
    }
}

// A float CT in Hounsfield units whose image ends before its blocks do: its
// samples go to the card taken to 0..1 by the range its project holds and
// its padding stays 0, so the plain histogram and the automatic window are
// numpy's over the mapped voxels (the padding in bin 0), as for integers.
TEST(Statistics, AFloatVolumesHistogramAndWindowAreThoseOfItsMappedSamples)
{
    const StatsVolume volume = MakeStatsVolume("float_ct", 13, "f32ct", 1);
    StreamedRig streamed(volume.orv);
    ExpectNumpyAgrees(volume, HistogramThenWindow(streamed, "window"));
}

// The blocking mode draws the level in passes and lets each block go once
// drawn; a histogram asked for in that frame still covers all eight leaves.
TEST(Statistics, AHistogramOfACompleteFrameCoversEveryBlock)
{
    const StatsVolume volume = MakeStatsVolume("complete", 11, "u8", 1);
    Rig rig(volume.orv);
    QX::Camera camera = AxisCamera(rig.placement, 2);
    ConfigManager::SetIntVariable("maxLevel", 0);
    rig.driver.SetForceHighRes(true);
    ASSERT_EQ(rig.driver.GetFixedLevel(), 1);
    rig.driver.Update();
    rig.driver.SetCreateHistogram(true, 0, false);
    DrawOnce(rig, camera);
    EXPECT_EQ(rig.driver.GetDrawnList().size(), 8u);
    rig.driver.SetForceHighRes(false);
    ASSERT_TRUE(rig.driver.GetIsHistogramReady());
    EXPECT_FALSE(rig.driver.GetCreateHistogram());
    ExpectNumpyAgrees(volume, HistogramLines(rig.driver));
    ConfigManager::ResetVariable("maxLevel");
}

// The histogram program counts a block in bricks of 16^3 voxels, each work
// group in its own copy of the bins (the label list's in the buffer): blocks
// of 20 leave part bricks at every edge, volumes of odd extents padding in
// the edge blocks, and up to three channels share the copy.
TEST(Statistics, HistogramsOfBlocksInPartBricksEqualNumpy)
{
    struct Case
    {
        const char* kind;
        int channels;
        int histogramKind;
    };
    for (const Case& c : {Case{"u16", 1, 0}, Case{"u8", 3, 0}, Case{"u8", 1, 1}, Case{"labels", 1, 3}})
    {
        const std::string name = std::string("bricks_") + c.kind + std::to_string(c.channels) + "_" +
                                 std::to_string(c.histogramKind);
        SCOPED_TRACE(name);
        const StatsVolume volume = MakeStatsVolume(name, 13, c.kind, c.channels, glm::ivec3(37, 33, 27), 40, 20);
        StreamedRig streamed(volume.orv);
        if (c.channels > 1)
        {
            streamed.rig.Render().EnableOption("COLORRGB", true, true);
            ASSERT_TRUE(streamed.rig.Render().IsOptionEnabled("COLORRGB"));
        }
        OctreeDriver& driver = streamed.rig.driver;
        driver.SetAutoWindowSaturatedPercentage(glm::vec2(0.01f, 0.02f));
        driver.SetCreateHistogram(true, c.histogramKind, false);
        DrawOnce(streamed.rig, streamed.camera);
        if (c.histogramKind == 3)
        {
            ASSERT_TRUE(driver.GetIsIntensityListReady());
            std::string line = "labels";
            for (uint16_t value : driver.GetIntensityList())
                line += " " + std::to_string(value);
            ExpectNumpyAgrees(volume, line + "\n");
        }
        else if (c.histogramKind == 1)
        {
            // The window comes from the neutral histogram of every voxel.
            const glm::vec2 window = streamed.rig.Render().GetVec2Parameter("Window")->value;
            std::ostringstream text;
            text.precision(9);
            text << "window " << window.x << " " << window.y << " 0.01 0.02\n";
            ExpectNumpyAgrees(volume, text.str());
        }
        else
        {
            ASSERT_TRUE(driver.GetIsHistogramReady());
            ExpectNumpyAgrees(volume, HistogramLines(driver));
        }
    }
}

// Kind 3: the 16-bit values present, without 0, and no histogram stored.
TEST(Statistics, LabelListEqualsTheValuesPresent)
{
    const StatsVolume volume = MakeStatsVolume("labels", 3, "labels", 1);
    StreamedRig streamed(volume.orv);
    OctreeDriver& driver = streamed.rig.driver;
    driver.SetCreateHistogram(true, 3, false);
    DrawOnce(streamed.rig, streamed.camera);
    EXPECT_TRUE(driver.GetIsIntensityListReady());
    EXPECT_FALSE(driver.GetIsHistogramReady());
    EXPECT_FALSE(driver.GetCreateHistogram());
    EXPECT_EQ(driver.GetHistogramKind(), 0);
    std::string line = "labels";
    for (uint16_t value : driver.GetIntensityList())
        line += " " + std::to_string(value);
    ExpectNumpyAgrees(volume, line + "\n");
}

// The automatic window is written into the current render; the request
// stays raised with kind 0, so the next draw stores the plain histogram.
// The automatic threshold follows the generalised histogram threshold of
// the same histogram.
TEST(Statistics, AutomaticWindowAndThresholdFollowTheRules)
{
    const StatsVolume volume = MakeStatsVolume("auto", 5, "u8", 1);
    StreamedRig streamed(volume.orv);
    OctreeDriver& driver = streamed.rig.driver;

    driver.SetAutoWindowSaturatedPercentage(glm::vec2(0.6f, 0.5f));
    EXPECT_EQ(driver.GetAutoWindowSaturatedPercentage(), glm::vec2(0.5f, 0.5f));
    driver.SetAutoWindowSaturatedPercentage(glm::vec2(0.01f, 0.02f));
    EXPECT_EQ(driver.GetAutoWindowSaturatedPercentage(), glm::vec2(0.01f, 0.02f));

    driver.SetCreateHistogram(true, 1, false);
    // A pending request keeps its kind.
    driver.SetCreateHistogram(true, 2, true);
    EXPECT_EQ(driver.GetHistogramKind(), 1);
    DrawOnce(streamed.rig, streamed.camera);
    EXPECT_TRUE(driver.GetCreateHistogram());
    EXPECT_EQ(driver.GetHistogramKind(), 0);
    EXPECT_FALSE(driver.GetIsHistogramReady());
    const glm::vec2 window = streamed.rig.Render().GetVec2Parameter("Window")->value;
    std::ostringstream text;
    text.precision(9);
    text << "window " << window.x << " " << window.y << " 0.01 0.02\n";
    DrawOnce(streamed.rig, streamed.camera);
    EXPECT_TRUE(driver.GetIsHistogramReady());
    EXPECT_FALSE(driver.GetCreateHistogram());

    driver.SetCreateHistogram(true, 2, false);
    DrawOnce(streamed.rig, streamed.camera);
    EXPECT_EQ(driver.GetHistogramKind(), 0);
    const glm::vec2 threshold = streamed.rig.Render().GetVec2Parameter("Threshold")->value;
    EXPECT_FLOAT_EQ(threshold.y, 0.0f);
    text << "threshold " << threshold.x << "\n";
    ExpectNumpyAgrees(volume, text.str());
}

// Noise over most of the volume goes below black, and the darkest share is
// the object's own (the window's low end above the noise and the object's
// faintest voxels, below its median of 150); labels are all visible, up to
// the highest, none of them black.
TEST(Statistics, AutomaticWindowPutsNoiseBelowBlackAndShowsEveryLabel)
{
    struct Case
    {
        const char* kind;
        float lowAbove;
        float lowBelow;
    };
    for (const Case& c : {Case{"u8noise", 100.0f, 150.0f}, Case{"u8labels", -1.0f, 3.0f}})
    {
        SCOPED_TRACE(c.kind);
        const StatsVolume volume = MakeStatsVolume(std::string("window_") + c.kind, 17, c.kind, 1);
        StreamedRig streamed(volume.orv);
        OctreeDriver& driver = streamed.rig.driver;
        driver.SetCreateHistogram(true, 1, false);
        DrawOnce(streamed.rig, streamed.camera);
        const glm::vec2 window = streamed.rig.Render().GetVec2Parameter("Window")->value;
        const auto bin = [](float slider)
        {
            // The slider's logarithmic scale back to a bin of 0..255.
            constexpr float kFloor = 0.018315639f;
            return 255.0f * (std::exp(slider) - kFloor) / (1.0f - kFloor);
        };
        EXPECT_GT(bin(window.x), c.lowAbove);
        EXPECT_LT(bin(window.x), c.lowBelow);
        if (std::string(c.kind) == "u8labels")
        {
            EXPECT_NEAR(bin(window.y), 7.0f, 0.01f);
        }
        std::ostringstream text;
        text.precision(9);
        text << "window " << window.x << " " << window.y << " 0.3 0\n";
        ExpectNumpyAgrees(volume, text.str());
    }
}

// 16-bit values in a few of the 256 bins take a second pass in the same
// draw, the exact values' list, and the window is found from it as numpy
// finds it: labels 0, 3 and 7 (all in bin 0) span 0 to 7 of 65,535; a signed
// scan's air and tissue in offset binary (a few bins around the middle) has
// the air below black and the tissue above it. A project whose stored
// estimate says so counts the exact values in its first pass instead, to the
// same window.
TEST(Statistics, AutomaticWindowOfSixteenBitValuesInAFewBinsComesFromTheirExactValues)
{
    const auto slider = [](double t)
    {
        constexpr double kFloor = 0.018315639;
        return static_cast<float>(std::log((1.0 - t) * kFloor + t));
    };
    const auto value = [](float slider)
    {
        constexpr float kFloor = 0.018315639f;
        return 65535.0f * (std::exp(slider) - kFloor) / (1.0f - kFloor);
    };
    for (const bool estimate : {false, true})
    for (const char* kind : {"u16labels", "u16air"})
    {
        SCOPED_TRACE(std::string(kind) + (estimate ? ", estimate stored" : ""));
        const StatsVolume volume = MakeSixteenBitVolume(std::string("window_") + kind, 19, kind, estimate);
        StreamedRig streamed(volume.orv);
        OctreeDriver& driver = streamed.rig.driver;
        driver.SetCreateHistogram(true, 1, false);
        EXPECT_TRUE(driver.GetIsAutomaticWindowPending());
        DrawOnce(streamed.rig, streamed.camera);
        EXPECT_FALSE(driver.GetIsAutomaticWindowPending());
        // Nothing is meshed: the list was the window's.
        EXPECT_FALSE(driver.GetIsIntensityListReady());
        const glm::vec2 window = streamed.rig.Render().GetVec2Parameter("Window")->value;
        if (std::string(kind) == "u16labels")
        {
            EXPECT_NEAR(window.x, slider(0.0), 1e-5f);
            EXPECT_NEAR(window.y, slider(7.0 / 65535.0), 1e-5f);
        }
        else
        {
            EXPECT_GT(value(window.x), 32768.5f);
            EXPECT_LT(value(window.x), 33268.0f);
        }
        std::ostringstream text;
        text.precision(9);
        text << "window16 " << window.x << " " << window.y << " 0.3 0\n";
        ExpectNumpyAgrees(volume, text.str());
    }
}

// A microscope's smooth 16-bit stack, whose neighbours mostly share a bin
// and a value: its plain histogram and, in two passes of one draw (one when
// the project's stored estimate says its values fill a few bins), its
// automatic window from the exact values, as numpy finds them.
TEST(Statistics, HistogramAndAutomaticWindowOfASmoothSixteenBitStackEqualNumpy)
{
    for (const bool estimate : {false, true})
    {
        SCOPED_TRACE(estimate ? "estimate stored" : "no estimate");
        const StatsVolume volume = MakeSixteenBitVolume("window_u16blobs", 23, "u16blobs", estimate);
        StreamedRig streamed(volume.orv);
        ExpectNumpyAgrees(volume, HistogramThenWindow(streamed, "window16"));
    }
}

// 16-bit values over more bins than the exact values' pass takes get the
// percentile window of the 256 bins, as numpy finds it, whether the bins
// were counted or, with a stored estimate whose values fit a group's shared
// copy, follow from the exact values' counts (the bin edges among them).
TEST(Statistics, AutomaticWindowOfSixteenBitValuesOverManyBinsIsThePercentileWindow)
{
    std::vector<glm::vec2> windows;
    for (const bool estimate : {false, true})
    {
        SCOPED_TRACE(estimate ? "estimate stored" : "no estimate");
        const StatsVolume volume = MakeSixteenBitVolume("window_u16span", 29, "u16span", estimate);
        StreamedRig streamed(volume.orv);
        OctreeDriver& driver = streamed.rig.driver;
        driver.SetCreateHistogram(true, 1, false);
        DrawOnce(streamed.rig, streamed.camera);
        EXPECT_FALSE(driver.GetIsAutomaticWindowPending());
        // The plain histogram is still to come: the window was not a list's.
        EXPECT_TRUE(driver.GetCreateHistogram());
        windows.push_back(streamed.rig.Render().GetVec2Parameter("Window")->value);
        ExpectNumpyAgrees(volume, WindowLine("window", streamed));
    }
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0], windows[1]);
}

// A block of 8 MiB or more keeps its values' counts from its upload: with a
// stored estimate the automatic window comes from them, without a pass,
// and is numpy's, for values in a few bins and over many.
TEST(Statistics, AutomaticWindowOfALargeBlockFromTheCountsItsUploadKept)
{
    const struct
    {
        const char* kind;
        const char* line;
    } cases[] = {{"u16blobs", "window16"}, {"u16span", "window"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        // One block of 32 MiB.
        const StatsVolume volume = MakeStatsVolume(std::string("large_") + c.kind, 31, c.kind, 1,
                                                   glm::ivec3(200, 160, 100), 256, 256, true, 0);
        StreamedRig streamed(volume.orv);
        OctreeDriver& driver = streamed.rig.driver;
        driver.SetCreateHistogram(true, 1, false);
        DrawOnce(streamed.rig, streamed.camera);
        EXPECT_FALSE(driver.GetIsAutomaticWindowPending());
        ExpectNumpyAgrees(volume, WindowLine(c.line, streamed));
    }
}

// A command that ends with its next picture drops the plain histogram the
// automatic window leaves raised; any other request stays.
TEST(Statistics, OnlyThePlainHistogramAfterTheWindowIsDropped)
{
    const StatsVolume volume = MakeStatsVolume("drop", 5, "u8", 1);
    StreamedRig streamed(volume.orv);
    OctreeDriver& driver = streamed.rig.driver;
    EXPECT_FALSE(driver.DropPlainHistogramRequest());
    driver.SetCreateHistogram(true, 1, false);
    EXPECT_FALSE(driver.DropPlainHistogramRequest());
    DrawOnce(streamed.rig, streamed.camera);
    ASSERT_TRUE(driver.GetCreateHistogram());
    EXPECT_TRUE(driver.DropPlainHistogramRequest());
    EXPECT_FALSE(driver.GetCreateHistogram());
    DrawOnce(streamed.rig, streamed.camera);
    EXPECT_FALSE(driver.GetIsHistogramReady());
    // Mask data waits for this one.
    driver.SetCreateHistogram(true, 0, true);
    EXPECT_FALSE(driver.DropPlainHistogramRequest());
    EXPECT_TRUE(driver.GetCreateHistogram());
}

// Every drawn voxel in bin 0: the window is the full range, (-4, 0) raw.
TEST(Statistics, AutomaticWindowOfAnEmptyVolumeIsTheFullRange)
{
    const std::vector<uint8_t> zeros(static_cast<size_t>(kStatsPadded) * kStatsPadded * kStatsPadded, 0);
    const std::string orv = OctreeTest::WriteVolumeProject(
        OrvTest::MakeScratchDir("stats_zero"), "volume", zeros.data(), 1, 1, glm::ivec3(kStatsPadded), kStatsBlock, 1);
    ASSERT_FALSE(orv.empty());
    StreamedRig streamed(orv);
    OctreeDriver& driver = streamed.rig.driver;
    driver.SetCreateHistogram(true, 1, false);
    DrawOnce(streamed.rig, streamed.camera);
    const glm::vec2 window = streamed.rig.Render().GetVec2Parameter("Window")->value;
    EXPECT_NEAR(window.x, -4.0f, 1e-5f);
    EXPECT_NEAR(window.y, 0.0f, 1e-6f);
    DrawOnce(streamed.rig, streamed.camera);
    ASSERT_TRUE(driver.GetIsHistogramReady());
    EXPECT_FLOAT_EQ(driver.GetPorosity(), 1.0f);
    EXPECT_EQ(driver.GetAverageIntensities(), glm::vec4(0.0f, -1.0f, -1.0f, -1.0f));
}

// Colocalisation: voxels above both channels' thresholds over those above
// each one's.
TEST(Statistics, ColocalisationEqualsNumpyRatios)
{
    const StatsVolume volume = MakeStatsVolume("coloc", 9, "u8", 2);
    StreamedRig streamed(volume.orv);
    RenderSchemes::Render::Vec2Parameter* threshold = streamed.rig.Render().GetVec2Parameter("Threshold");
    ASSERT_NE(threshold, nullptr);
    threshold->value = glm::vec2(Slider(100.5f / 255.0f), 0.0f);
    OctreeDriver& driver = streamed.rig.driver;
    driver.SetCalculateColoc(true);
    DrawOnce(streamed.rig, streamed.camera);
    ASSERT_TRUE(driver.GetIsColocReady());
    EXPECT_FALSE(driver.GetCalculateColoc());
    std::ostringstream text;
    text.precision(9);
    text << "coloc " << driver.GetColocCoeff().x << " " << driver.GetColocCoeff().y << " "
         << threshold->GetValue().x << "\n";
    ExpectNumpyAgrees(volume, text.str());

    // Nothing above either threshold: both coefficients are 0.
    threshold->value = glm::vec2(0.0f, 0.0f);
    driver.SetCalculateColoc(true);
    DrawOnce(streamed.rig, streamed.camera);
    ASSERT_TRUE(driver.GetIsColocReady());
    EXPECT_EQ(driver.GetColocCoeff(), glm::vec2(0.0f));
}

// Masks painted into every leaf: the count pass gives each id's voxels times
// the voxel volume; the cull keeps the current id only where the data lies
// within the native threshold range.
TEST(Statistics, MaskVolumesAndCullEqualNumpy)
{
    const StatsVolume volume = MakeStatsVolume("maskdata", 13, "u8", 1);
    const StatsVolume mask = MakeStatsVolume("maskids", 17, "labels", 1);
    StreamedRig streamed(volume.orv);
    Rig& rig = streamed.rig;
    rig.renderer.SetMasksEnabled(true);
    const uint16_t* ids = reinterpret_cast<const uint16_t*>(mask.raw.data());
    // Leaves 1 to 8, child i at octant (bit 0 x, bit 1 y, bit 2 z).
    for (int leaf = 1; leaf <= 8; ++leaf)
    {
        const glm::ivec3 origin =
            glm::ivec3((leaf - 1) & 1, ((leaf - 1) >> 1) & 1, ((leaf - 1) >> 2) & 1) * kStatsBlock;
        Raster raster = Raster::ConstructEmpty(Raster::R16, kStatsBlock);
        for (int z = 0; z < kStatsBlock.z; ++z)
            for (int y = 0; y < kStatsBlock.y; ++y)
            {
                uint16_t* row = reinterpret_cast<uint16_t*>(raster.GetScanLinePtr(y, z));
                for (int x = 0; x < kStatsBlock.x; ++x)
                    row[x] = ids[((static_cast<size_t>(origin.z + z) * kStatsPadded) + origin.y + y) * kStatsPadded +
                                 origin.x + x];
            }
        rig.driver.SetMaskOctreeVoxelGrid(leaf, raster);
    }
    rig.driver.SetCountVolume(true);
    DrawOnce(rig, streamed.camera);
    EXPECT_FALSE(rig.driver.GetCountVolume());
    std::ostringstream text;
    text.precision(9);
    for (uint32_t id = 0; id < 65536; ++id)
        text << "count " << id << " " << rig.driver.GetMaskedVolumeByID(id) << "\n";

    constexpr uint16_t kCurrent = 255;
    // The histogram of the current mask's voxels alone.
    rig.driver.SetMaskID(kCurrent);
    rig.driver.SetCreateHistogram(true, 0, false);
    DrawOnce(rig, streamed.camera);
    ASSERT_TRUE(rig.driver.GetIsHistogramReady());
    ExpectNumpyAgrees(volume, HistogramLines(rig.driver), {mask.base + ".npy", std::to_string(kCurrent)});

    const float low = 60.5f / 255.0f;
    const float high = 200.5f / 255.0f;
    rig.Render().GetVec2Parameter("Threshold")->value = glm::vec2(Slider(low), Slider(high));
    const glm::vec2 range = rig.Render().GetNativeThreshold(0, false);
    rig.driver.SetMaskID(kCurrent);
    rig.driver.SetCullMask(true);
    DrawOnce(rig, streamed.camera);
    EXPECT_FALSE(rig.driver.GetCullMask());
    std::vector<uint16_t> culled(static_cast<size_t>(kStatsPadded) * kStatsPadded * kStatsPadded, 0);
    std::vector<uint16_t> block(static_cast<size_t>(kStatsBlock.x) * kStatsBlock.y * kStatsBlock.z);
    for (int leaf = 1; leaf <= 8; ++leaf)
    {
        VolumeTexture texture = rig.driver.GetMaskOctreeVoxelGrid(leaf);
        ASSERT_TRUE(texture.IsLoaded());
        texture.Bind(0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_SHORT, block.data());
        texture.Unbind();
        const glm::ivec3 origin =
            glm::ivec3((leaf - 1) & 1, ((leaf - 1) >> 1) & 1, ((leaf - 1) >> 2) & 1) * kStatsBlock;
        for (int z = 0; z < kStatsBlock.z; ++z)
            for (int y = 0; y < kStatsBlock.y; ++y)
                for (int x = 0; x < kStatsBlock.x; ++x)
                    culled[((static_cast<size_t>(origin.z + z) * kStatsPadded) + origin.y + y) * kStatsPadded +
                           origin.x + x] = block[(static_cast<size_t>(z) * kStatsBlock.y + y) * kStatsBlock.x + x];
    }
    const std::string results = volume.base + "_masks.txt";
    const std::string culledPath = volume.base + "_culled.raw";
    OrvTest::WriteFile(results, text.str());
    OrvTest::WriteFile(culledPath, std::string(reinterpret_cast<const char*>(culled.data()), culled.size() * 2));
    const glm::vec3 voxel = rig.project.GetProjectDimensions() / glm::vec3(kStatsPadded);
    std::ostringstream numbers;
    numbers.precision(9);
    numbers << voxel.x * voxel.y * voxel.z << " " << range.x << " " << range.y;
    std::istringstream fields(numbers.str());
    std::string voxelText, lowText, highText;
    fields >> voxelText >> lowText >> highText;
    const OrvTest::ProcessResult checked =
        OrvTest::RunPython(StatsScript(), {"mask", volume.base + ".npy", mask.base + ".npy", voxelText, lowText,
                                           highText, std::to_string(kCurrent), results, culledPath});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

// Every compute program of the statistics, mesh and dilation passes builds
// on the driver (the dilation program is built though nothing dispatches it
// yet).
TEST(Statistics, TheComputeProgramsBuild)
{
    UseEngineResources();
    DenseVoxelRenderer renderer;
    renderer.Init(100, 100);
    for (DenseVoxelRenderer::ComputeProgram which :
         {DenseVoxelRenderer::k_maskProgram, DenseVoxelRenderer::k_countProgram, DenseVoxelRenderer::k_histogramProgram,
          DenseVoxelRenderer::k_colocalProgram, DenseVoxelRenderer::k_dilateProgram})
    {
        const Shader* program = renderer.GetComputeProgram(which);
        ASSERT_NE(program, nullptr) << which;
        EXPECT_TRUE(program->IsLinked()) << which;
    }
}

