// The tutorial's steps from fixture files of "Tutorial.xml" in a resource
// folder of the test's own: what a step reads, when it ends, what its
// variables answer.
#include <gtest/gtest.h>

#include <string>

#include <boost/filesystem/operations.hpp>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "tutorial/tutorial.h"

namespace
{
class TutorialSteps : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new std::string(OrvTest::MakeScratchDir("tutorialresources"));
        QX::FileSystem::AddResourcesSearchPath(*s_folder);
    }
    // The file as the resources hold it, loaded; the tutorial started.
    Tutorial* Load(const std::string& steps)
    {
        OrvTest::WriteFile(*s_folder + "/Tutorial.xml", "<?xml version=\"1.0\"?>\n<tutorial>" + steps + "</tutorial>\n");
        Tutorial* tutorial = Tutorial::GetInstance();
        tutorial->Init(nullptr);
        tutorial->Start();
        return tutorial;
    }
    static std::string* s_folder;
};
std::string* TutorialSteps::s_folder = nullptr;
} // namespace

// What the file says, as the XML library reads it.
TEST_F(TutorialSteps, StepsReadAsTheFileHasThem)
{
    const struct
    {
        const char* step;
        int duration;
        const char* text;
        const char* endEvent;
        bool var;
    } cases[] = {
        {R"(<step name="a" duration="0x3E8" text="Hi" endevent="Go" />)", 1000, "Hi", "Go", false},
        {R"(<step duration="-25" />)", -25, "", "", false},
        {R"(<step duration="soon" />)", 0, "", "", false},
        {R"(<step><var name="V" value="true" /><var name="V" value="false" /></step>)", 0, "", "", false},
        {R"(<step><var name="V" value="no" /><var name="V" value="Yes" /></step>)", 0, "", "", true},
        {R"(<step><var name="V" value="1" /></step>)", 0, "", "", true},
        {R"(<step><var name="V" /><var name="W" value="t" /></step>)", 0, "", "", false},
        {R"(<step><Var name="V" value="true" /></step>)", 0, "", "", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.step);
        Tutorial* tutorial = Load(c.step);
        ASSERT_EQ(tutorial->GetSteps().size(), 1u);
        const TutorialStep& step = tutorial->GetSteps()[0];
        EXPECT_EQ(step.duration, c.duration);
        EXPECT_EQ(step.text, c.text);
        EXPECT_EQ(step.endEvent, c.endEvent);
        EXPECT_EQ(tutorial->GetVar("V"), c.var);
        EXPECT_FALSE(tutorial->GetVar("Unknown"));
    }
    // Only the tutorial element's steps, in order; others are left alone.
    Tutorial* tutorial = Load(R"(<step name="one" /><other /><step name="two" /><step name="three" />)");
    ASSERT_EQ(tutorial->GetSteps().size(), 3u);
    EXPECT_EQ(tutorial->GetSteps()[2].name, "three");
    OrvTest::WriteFile(*s_folder + "/Tutorial.xml", "<tutorial><step name=\"broken\"></tutorial>");
    tutorial->Load();
    EXPECT_TRUE(tutorial->GetSteps().empty()) << "a file that does not parse leaves no steps";
}

// Time limits end a step on the first update past them; events end only
// the current step; the last step ends at once by its event, an update
// later by its time.
TEST_F(TutorialSteps, StepsEndByTheirEventOrPastTheirTime)
{
    Tutorial* tutorial = Load(R"(<step name="timed" duration="2000"><var name="First" value="true" /></step>
                                 <step name="press" endevent="TeleportPress" />
                                 <step name="last" endevent="MenuMoveStep" />)");
    EXPECT_TRUE(tutorial->GetVar("First"));
    tutorial->Update(1.0f);
    tutorial->Update(1.0f);
    EXPECT_EQ(tutorial->GetCurrentStep(), 0) << "2000 ms exactly is not past the limit";
    tutorial->Update(0.001f);
    EXPECT_EQ(tutorial->GetCurrentStep(), 1);
    EXPECT_EQ(tutorial->GetElapsedMs(), 0);
    // No limit: however long it takes.
    for (int i = 0; i < 100; ++i)
        tutorial->Update(1.0f);
    EXPECT_EQ(tutorial->GetCurrentStep(), 1);
    tutorial->OnEvent("MenuMoveStep");
    EXPECT_EQ(tutorial->GetCurrentStep(), 1) << "a later step's event";
    tutorial->OnEvent("TeleportPres");
    EXPECT_EQ(tutorial->GetCurrentStep(), 1);
    tutorial->OnEvent("TeleportPress");
    EXPECT_EQ(tutorial->GetCurrentStep(), 2);
    tutorial->OnEvent("MenuMoveStep");
    EXPECT_FALSE(tutorial->IsActive()) << "the last step's event ends it at once";
    EXPECT_EQ(tutorial->GetCurrentStep(), 0);
    EXPECT_FALSE(tutorial->GetVar("First")) << "inactive, though step 0 sets it";
    tutorial->OnEvent("TeleportPress");
    EXPECT_FALSE(tutorial->IsActive());

    tutorial = Load(R"(<step name="only" duration="500" />)");
    tutorial->Update(0.6f);
    EXPECT_TRUE(tutorial->IsActive()) << "past its time, the last step ends an update later";
    EXPECT_EQ(tutorial->GetCurrentStep(), 1);
    tutorial->Update(0.01f);
    EXPECT_FALSE(tutorial->IsActive());
    EXPECT_EQ(tutorial->GetCurrentStep(), 0);

    // Neither time nor event: only an event without a name ends it.
    tutorial = Load(R"(<step name="open" /><step name="next" endevent="x" />)");
    tutorial->Update(10.0f);
    tutorial->OnEvent("x");
    EXPECT_EQ(tutorial->GetCurrentStep(), 0);
    tutorial->OnEvent("");
    EXPECT_EQ(tutorial->GetCurrentStep(), 1);
    // The timer runs while inactive; a start sets it back.
    tutorial->OnEvent("x");
    tutorial->Update(3.0f);
    EXPECT_EQ(tutorial->GetElapsedMs(), 3000);
    tutorial->Start();
    EXPECT_EQ(tutorial->GetElapsedMs(), 0);
}

TEST_F(TutorialSteps, AMissingFileIsLoggedAndKeepsTheSteps)
{
    Tutorial* tutorial = Load(R"(<step name="kept" />)");
    boost::filesystem::remove(*s_folder + "/Tutorial.xml");
    OrvTest::LogCapture log;
    tutorial->Load();
    EXPECT_NE(log.Text().find("E: Missing file: Tutorial.xml\n"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("File:sources/tutorial/tutorial\nline:"), std::string::npos) << log.Text();
    ASSERT_EQ(tutorial->GetSteps().size(), 1u);
    EXPECT_EQ(tutorial->GetSteps()[0].name, "kept");
}
