// The exhibit's screen saver on a running engine (Xvfb) with a fake clock
// (the frame times handed to Update), a scripted headset and a volume
// library of real projects plus one entry that is not a project.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "../engine/enginetestsupport.h"
#include "projects/itransformation.h"
#include "projects/projecttestsupport.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "screensaver/screensaver.h"
#include "vrselector/vrselector.h"

namespace
{
using Entry = VolumeLibrary::LibraryEntry;

Entry MakeEntry(const std::string& name, const std::string& path, const std::string& notes)
{
    Entry entry;
    entry.name = name;
    entry.path = path;
    entry.notes = notes;
    return entry;
}

class Exhibit : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_brainA = ProjectTest::WriteSmallProjectFile("brainA", 1);
        s_brainC = ProjectTest::WriteSmallProjectFile("brainC", 1);
        s_liver = ProjectTest::WriteSmallProjectFile("liverD", 1);
        const std::string folder = OrvTest::MakeScratchDir("notproject");
        s_notProject = folder + "/heartB.orv";
        OrvTest::WriteFile(s_notProject, "not a project");
    }

    void SetUp() override
    {
        m_driver = EngineTest::StartWithWindow();
        ASSERT_NE(m_driver, nullptr);
        m_core = m_driver->GetApp()->GetCore();
        m_saver = m_core->GetScreenSaver();
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [](Core*) { return std::make_shared<ScriptedVR>(); });
    }
    void TearDown() override
    {
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, nullptr);
        m_core->GetVRSelector()->TrySetState(0);
        m_driver.reset();
    }

    ScriptedVR* Headset()
    {
        EXPECT_TRUE(m_core->GetVRSelector()->TrySetState(VRSelector::VR_STATE_OPENVR));
        return dynamic_cast<ScriptedVR*>(m_core->GetVRSelector()->GetVR().get());
    }
    void Head(ScriptedVR* headset, const glm::vec3& position) { headset->SetHeadPose(position, glm::quat(1, 0, 0, 0)); }

    static std::vector<Entry> Library()
    {
        return {MakeEntry("brainA", s_brainA, "cells, brain"), MakeEntry("heartB", s_notProject, "heart"),
                MakeEntry("brainC", s_brainC, "brain stem"), MakeEntry("liverD", s_liver, "liver"),
                MakeEntry("upperE", s_brainC, "Brain")};
    }

    static std::string s_brainA, s_brainC, s_liver, s_notProject;
    std::unique_ptr<ExecutionDriver> m_driver;
    Core* m_core = nullptr;
    ScreenSaver* m_saver = nullptr;
};
std::string Exhibit::s_brainA, Exhibit::s_brainC, Exhibit::s_liver, Exhibit::s_notProject;
} // namespace

TEST_F(Exhibit, TheNextVolumeWalksTheLibraryAfterTheCurrentOne)
{
    const std::vector<Entry> library = Library();
    struct Case
    {
        const char* current;
        const char* keywords;
        const char* next;
    } cases[] = {
        // Without a project: the first matching project file.
        {"", "brain, heart", "brainA"},
        // The trimmed second keyword matches too; heartB is no project file.
        {"brainA", "brain, heart", "brainC"},
        {"brainC", "brain, heart", "brainA"},
        {"brainA", "heart,  liver ", "liverD"},
        // Case-sensitive.
        {"liverD", "Brain", "upperE"},
        // Only the current one matches: the walk comes back, nothing changes.
        {"liverD", "liver", ""},
        // The empty keyword is in every note.
        {"brainA", "", "brainC"},
        {"liverD", "", "upperE"},
        // No candidates and no project.
        {"", "spleen", ""},
        // A current project not in the library: the walk never passes it.
        {"elsewhere", "brain", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.next, ScreenSaver::ChooseNext(library, c.current, c.keywords)) << c.current << " / " << c.keywords;
    EXPECT_EQ("", ScreenSaver::ChooseNext({}, "", ""));
}

TEST_F(Exhibit, FifteenStillSecondsStartTheLoop)
{
    VoxelProject* project = ProjectTest::OpenCurrentProject(m_core, s_brainA);
    ASSERT_TRUE(project->IsOpen());
    m_saver->SetIsExhibitMode(true);
    EXPECT_TRUE(m_saver->GetIsExhibitMode());
    ITransformation* transformation = project->GetTransformation();
    project->ResetPositionInRoom();
    const glm::vec3 home = transformation->GetPosition();
    transformation->SetPosition(home + glm::vec3(1.0f, 2.0f, 3.0f));
    project->SetFoveated(true);

    for (int i = 0; i < 149; ++i)
        m_saver->Update(0.1f);
    EXPECT_NEAR(14.9f, m_saver->GetIdleTimer(), 1e-3f);
    EXPECT_FALSE(m_saver->GetIsScreenSaverOn());
    m_saver->Update(0.1f);
    EXPECT_TRUE(m_saver->GetIsScreenSaverOn());
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(home[i], transformation->GetPosition()[i], 1e-5f);
    EXPECT_FALSE(project->GetIsFoveatedEnabled());
    // The idle timer keeps its value while the loop runs.
    m_saver->Update(1.0f);
    EXPECT_NEAR(15.0f, m_saver->GetIdleTimer(), 1e-3f);
    EXPECT_NEAR(1.0f, m_saver->GetShowTimer(), 1e-5f);
}

TEST_F(Exhibit, HeadMovementThresholds)
{
    ScriptedVR* headset = Headset();
    ASSERT_NE(headset, nullptr);
    Head(headset, glm::vec3(0.0f, 0.0f, 1.7f));
    m_saver->SetIsExhibitMode(true);
    m_saver->Update(0.0f);
    // The first look records the head (it moved from the origin).
    m_saver->Update(5.0f);
    EXPECT_NEAR(5.0f, m_saver->GetIdleTimer(), 1e-5f);
    Head(headset, glm::vec3(0.004f, 0.0f, 1.7f));
    m_saver->Update(1.0f);
    EXPECT_NEAR(6.0f, m_saver->GetIdleTimer(), 1e-5f);
    Head(headset, glm::vec3(0.0f, 0.006f, 1.7f));
    m_saver->Update(1.0f);
    EXPECT_EQ(0.0f, m_saver->GetIdleTimer());

    m_saver->Update(15.0f);
    ASSERT_TRUE(m_saver->GetIsScreenSaverOn());
    // While it runs, up to 0.05 is ignored.
    Head(headset, glm::vec3(0.04f, 0.006f, 1.7f));
    m_saver->Update(1.0f);
    EXPECT_TRUE(m_saver->GetIsScreenSaverOn());
    Head(headset, glm::vec3(0.0f, 0.07f, 1.7f));
    m_saver->Update(1.0f);
    EXPECT_FALSE(m_saver->GetIsScreenSaverOn());
    EXPECT_EQ(0.0f, m_saver->GetIdleTimer());
    EXPECT_EQ(0.0f, m_saver->GetShowTimer());
}

// With no project open the loop asks for the first matching volume at once,
// and only once while that volume is still opening.
TEST_F(Exhibit, WithoutAProjectOneOpeningIsAskedFor)
{
    VolumeLibrary* library = m_core->GetVolumeLibrary();
    for (const Entry& entry : Library())
        library->PutEntry(entry, std::string(), false);
    ConfigManager::SetStringVariable("exhibitModeKeywords", "heart, brain");
    m_saver->SetIsExhibitMode(true);
    m_saver->Update(15.0f);
    ASSERT_TRUE(m_saver->GetIsScreenSaverOn());
    m_saver->Update(0.016f);
    EXPECT_EQ("brainA", m_saver->GetRequestedVolume());
    EXPECT_EQ(1, m_saver->GetRequestCount());
    for (int i = 0; i < 100; ++i)
        m_saver->Update(0.016f);
    EXPECT_EQ(1, m_saver->GetRequestCount());
    // The volume is open: the loop shows it 38 seconds from the request
    // (1.616 s so far), then moves on.
    VoxelProject* project = ProjectTest::OpenCurrentProject(m_core, s_brainA);
    ASSERT_EQ("brainA", project->GetProjectName());
    m_saver->Update(0.016f);
    m_saver->Update(36.0f);
    EXPECT_EQ(1, m_saver->GetRequestCount());
    m_saver->Update(1.0f);
    EXPECT_EQ(2, m_saver->GetRequestCount());
    EXPECT_EQ("brainC", m_saver->GetRequestedVolume());
    ConfigManager::SetStringVariable("exhibitModeKeywords", "");
}
