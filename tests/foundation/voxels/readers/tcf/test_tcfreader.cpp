// The TCF reader against files h5py wrote; numpy's boxes are what reads
// must return.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/testsupport.h"
#include "foundation/voxels/readers/readertestsupport.h"
#include "foundation/voxels/readers/tcf/tcfreader.h"
#include "platform/dialogs/dialogs.h"

namespace
{
using ReaderTest::Fixtures;
using ReaderTest::Vec3i;

// The fixtures are a function-local static, so MakeFixtures is called once, on first use, and all
// the tests here share one folder and one set of cases. Nothing may alter them between tests.
const Fixtures& TcfFixtures()
{
    static const Fixtures fixtures =
        ReaderTest::MakeFixtures(std::string(ORV_TEST_SOURCE_DIR) + "/maketcf.py", "tcf");
    return fixtures;
}

// Only joins the path and does not look whether the file exists, which lets a test pass a name
// such as missing.tcf.
std::string File(const std::string& name)
{
    return TcfFixtures().folder + "/" + name;
}

// The JSON value holds the name of a file in the fixture folder, not the voxels themselves; the
// raw bytes are read from that file.
std::string Expected(const Json::Value& name)
{
    return OrvTest::ReadFile(TcfFixtures().folder + "/" + name.asString());
}

::testing::AssertionResult SameVoxels(const Raster& raster, const std::string& expected)
{
    // Checked before the comparison, so that a failed read is reported as such and cannot match an
    // empty expected file.
    if (!raster.Valid())
        return ::testing::AssertionFailure() << "empty raster";
    std::string got;
    const glm::ivec3 size = raster.GetSize();
    // Gathers the voxels one scan line at a time with y inside z, so the expected bytes must be
    // laid out with x fastest and z slowest.
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            got.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, z)), raster.GetScanLineSize());
    // Both byte counts are printed because they tell the failures apart: unequal counts point to a
    // wrong shape or voxel type, equal ones to wrong values.
    if (got != expected)
        return ::testing::AssertionFailure() << "the voxels differ from numpy's (" << got.size() << " and "
                                             << expected.size() << " bytes)";
    return ::testing::AssertionSuccess();
}

// Answers the question of a file holding both images, and counts it.
class Answer : public Platform::IDialogProvider
{
public:
    explicit Answer(int result) : m_result(result) {}
    int ShowMessageBox(const Platform::MessageBoxRequest& request) override
    {
        // A box with any other labels is dismissed and leaves the count alone, so asked stands for
        // the image question only. The text and labels kept are those of the latest such question.
        if (request.labels != std::vector<std::string>{"Cancel", "RI", "FL"})
            return Platform::DismissalAnswer(request.buttons);
        ++asked;
        question = request.text;
        labels = request.labels;
        return m_result;
    }
    int asked = 0;
    std::string question;
    std::vector<std::string> labels;

private:
    int m_result;
};

// Installs a dialog provider for the length of a block. The destructor sets null and does not
// restore an earlier provider, so these scopes must not be nested.
struct ProviderScope
{
    explicit ProviderScope(std::shared_ptr<Platform::IDialogProvider> p) { Platform::SetDialogProvider(p); }
    ~ProviderScope() { Platform::SetDialogProvider(nullptr); }
};

TEST(TCFReader, RefractiveIndexOnlyIsReadWithoutAQuestion)
{
    const Fixtures& f = TcfFixtures();
    // DIALOG_CANCEL is the button that picks FL, so a question put by mistake would show in IsRI()
    // as well as in the count.
    auto answer = std::make_shared<Answer>(Platform::DIALOG_CANCEL);
    ProviderScope scope(answer);
    TCFReader reader;
    ASSERT_TRUE(reader.OpenFile(File("ri.tcf"))) << reader.GetOpenError();
    EXPECT_EQ(answer->asked, 0);
    EXPECT_TRUE(reader.IsRI());
    EXPECT_EQ(reader.GetSize(), glm::ivec3(23, 17, 9));
    EXPECT_EQ(reader.GetFrameCount(), 3);
    EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::SingleChannel);
    EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT16);
    EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(reader.GetVoxelUnit(), std::string("\xB5m"));
    // The unit is one Latin-1 byte for the micro sign plus the letter m. In UTF-8 the sign takes
    // two bytes and the size would be 3.
    EXPECT_EQ(reader.GetVoxelUnit().size(), 2u);
    for (int t = 0; t < 3; ++t)
        EXPECT_TRUE(SameVoxels(reader.ReadBlock(Vec3i(f.cases["offset"]), Vec3i(f.cases["size"]), t),
                               Expected(f.cases["ri"][t])))
            << t;
    // A frame the file lacks gives nothing.
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(4), 3).Valid());
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(4), -1).Valid());
}

TEST(TCFReader, FluorescenceChannelsAreCombinedOrPicked)
{
    const Fixtures& f = TcfFixtures();
    TCFReader reader;
    ASSERT_TRUE(reader.OpenFile(File("fl.tcf"))) << reader.GetOpenError();
    EXPECT_FALSE(reader.IsRI());
    EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::TwoChannels);
    EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT8);
    for (int t = 0; t < 2; ++t)
        EXPECT_TRUE(SameVoxels(reader.ReadBlock(Vec3i(f.cases["offset"]), Vec3i(f.cases["size"]), t),
                               Expected(f.cases["fl"][t])));
    // Channel 1 comes first here and has its own expected file, so the order of the list is tested
    // and not just its contents.
    reader.SetIncludedChannels({1, 0});
    EXPECT_TRUE(
        SameVoxels(reader.ReadBlock(Vec3i(f.cases["offset"]), Vec3i(f.cases["size"]), 1), Expected(f.cases["fl10"])));
    // A channel beyond the file's is never looked up.
    reader.SetIncludedChannels({0, 2});
    // Channels count from 0, so 2 is the first index past a two-channel file. The capture starts
    // after the list is set, so the message found must come from the read.
    OrvTest::LogCapture log;
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(4), 0).Valid());
    EXPECT_NE(log.Text().find("no channel 2"), std::string::npos);
}

TEST(TCFReader, BothImagesAskWhichOne)
{
    const Fixtures& f = TcfFixtures();
    // Pairs the button pressed with whether OpenFile then succeeds and whether the image read is
    // the refractive index; ri is not looked at when opens is false.
    struct Case
    {
        int button;
        bool opens;
        bool ri;
    };
    // The options Cancel, RI, FL sit on the Yes, No and Cancel buttons.
    for (const Case& c : {Case{Platform::DIALOG_YES, false, false}, Case{Platform::DIALOG_NO, true, true},
                          Case{Platform::DIALOG_CANCEL, true, false}})
    {
        // A new provider and reader for each button, so that asked starts at 0 and no earlier
        // choice carries over.
        auto answer = std::make_shared<Answer>(c.button);
        ProviderScope scope(answer);
        TCFReader reader;
        OrvTest::LogCapture log;
        EXPECT_EQ(reader.OpenFile(File("both.tcf")), c.opens);
        EXPECT_EQ(answer->asked, 1);
        EXPECT_EQ(answer->question, "Which image type would you like to create a Orvane project from?\n");
        EXPECT_EQ(answer->labels, (std::vector<std::string>{"Cancel", "RI", "FL"}));
        if (!c.opens)
        {
            // The user's cancel is no refusal to report.
            EXPECT_EQ(reader.GetOpenError(), "");
            // This second open comes after the check that asked is 1, since it may put the
            // question again.
            EXPECT_FALSE(OpenTCF(File("both.tcf")).Valid());
            continue;
        }
        EXPECT_EQ(reader.IsRI(), c.ri);
        EXPECT_EQ(reader.GetChannelsCount(), c.ri ? ProjectIO::SingleChannel : ProjectIO::TwoChannels);
        const Raster r = reader.ReadBlock(Vec3i(f.cases["offset"]), Vec3i(f.cases["size"]), 0);
        EXPECT_TRUE(SameVoxels(r, Expected(c.ri ? f.cases["ri"][0] : f.cases["fl"][0])));
    }
}

TEST(TCFReader, RefusalsAndMissingFrames)
{
    struct Case
    {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"missing.tcf", "Failed to open TCF file"},
        {"no3d.tcf", "This TCF file has no 3D data."},
        {"scalar2.tcf", "Unrecognized data type: 2"},
        {"float.tcf", "HDF5 data type is not supported. Must be uint8 or uint16"},
        {"channels0.tcf", "This TCF file's fluorescence image has no channels (\"Channels\" is 0)."},
        {"missingch.tcf", "This TCF file's fluorescence channel CH1 is missing."},
        {"nodata.tcf", "This TCF file's refractive-index image has no data set to read."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        auto answer = std::make_shared<Answer>(Platform::DIALOG_NO);
        ProviderScope scope(answer);
        // Captures what both opens print. Finish() is called before the first EXPECT because gtest
        // writes failures to stdout, where they would end up in the captured text.
        OrvTest::StdoutCapture out;
        TCFReader reader;
        const bool opened = reader.OpenFile(File(c.file));
        const DataProvider provider = OpenTCF(File(c.file));
        const std::string shown = out.Finish();
        EXPECT_FALSE(opened);
        EXPECT_FALSE(provider.Valid());
        EXPECT_EQ(reader.GetOpenError(), c.message);
        // Shown to the user as a notification.
        EXPECT_NE(shown.find(std::string("Notification\n") + c.message), std::string::npos) << shown;
    }

    // A file without data for its middle time point still opens and still counts three frames. The
    // gap shows only when frame 1 is read, and frame 2 keeps its number.
    TCFReader gap;
    ASSERT_TRUE(gap.OpenFile(File("gap.tcf")));
    EXPECT_EQ(gap.GetFrameCount(), 3);
    EXPECT_TRUE(gap.ReadBlock(glm::ivec3(0), glm::ivec3(4), 0).Valid());
    EXPECT_TRUE(gap.ReadBlock(glm::ivec3(0), glm::ivec3(4), 2).Valid());
    OrvTest::LogCapture log;
    EXPECT_FALSE(gap.ReadBlock(glm::ivec3(0), glm::ivec3(4), 1).Valid());
    EXPECT_NE(log.Text().find("has no data set for time point 1"), std::string::npos);
}
} // namespace
