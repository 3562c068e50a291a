// Three series through the real elastix: both moving volumes line up with the
// fixed one, and every output spans the whole 16-bit range.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/voxels/imageprocessing/registration/elastixregistration.h"
#include "registrationfixtures.h"

using namespace RegTest;

TEST(ElastixRegistrationWithElastix, BothMovingSeriesLineUpWithTheFixedOne)
{
    UseElastix();
    OrvTest::LogCapture log;
    const std::string out = OrvTest::MakeScratchDir("real");
    const std::vector<std::string> targets = Targets(out, 3);
    ElastixRegistration registration;
    // The order matters: the series added as number i ends up in targets[i], so the fixed one goes
    // first and the loop below can pair moving[i] with targets[i + 1].
    for (const char* name : {"fixed_u16", "moving_rot", "moving_shift"})
        ASSERT_TRUE(registration.AddImageSeries(Series(name)));
    ASSERT_TRUE(registration.WriteRegisteredFiles(targets));
    // The outputs are read from disk below, so the run has to end first; a timeout stops the test
    // here.
    ASSERT_TRUE(WaitForEnd(registration, 1200));
    std::string expected;
    for (const std::string& target : targets)
        expected += std::filesystem::path(target).filename().string() + " uint16 24 True 0 65535\n";
    ASSERT_EQ(Python({"range", targets[0], targets[1], targets[2]}).output, expected) << log.Text();
    const char* moving[] = {"moving_rot", "moving_shift"};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(moving[i]);
        const std::vector<std::string> ncc =
            OrvTest::Words(Python({"ncc", targets[0], Fixtures() + "/fixed_u16.npy",
                                   Fixtures() + "/" + moving[i] + ".npy", targets[i + 1]})
                               .output);
        ASSERT_EQ(ncc.size(), 2u);
        EXPECT_GE(std::stod(ncc[1]), 0.98);
        // A high score alone would also pass for a series that was aligned from the start. The
        // second score must therefore beat the first by more than 0.1: a final 0.98 needs a first
        // score below 0.88.
        EXPECT_GT(std::stod(ncc[1]), std::stod(ncc[0]) + 0.1);
    }
}
