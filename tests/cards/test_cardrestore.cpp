// Restoring cards in a running engine (Xvfb, the window's one-eye device): a
// card saved on a converted project puts back the same picture (PIL and numpy
// compare the saved PNG with the restored off-screen render), the viewer's
// turn and move against numpy's model of the VR world transform, cards
// without a pose, missing attached projects, shared renamings, the
// application's project opening through a restore, a card made of an opened
// project against scipy, and the volume a local headset binding opens.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/component_wise.hpp>

#include "bindings/csharpcallback.h"
#include "capture/imagewriters/imagewriters.h"
#include "cards/cardmanager.h"
#include "cards/cardrestore.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "engine/enginetestsupport.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/itransformation.h"
#include "projects/projecttestsupport.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "vrselector/vrselector.h"

namespace
{
// The comparison script expects arrays of shape (120, 160, 3), rows first, so a change of size
// here has to be made there too.
constexpr int kWidth = 160;
constexpr int kHeight = 120;

// Joins the values with commas for a script's command line, where they are split again: {0.5, -1}
// becomes "0.500000,-1.000000". std::to_string keeps six decimals, an error of at most about 5e-7,
// well inside the 1e-4 the scripts allow.
std::string Numbers(const std::vector<float>& values)
{
    std::string text;
    for (float v : values)
        text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

// Keeps each text it is given, in order, so a test can check how often the callback ran as well as
// what it got.
struct TextCallback : CSharpCallback
{
    std::vector<std::string> texts;
    void PerformVoidCallbackStringArg(std::string text) override { texts.push_back(text); }
};

// Each test gets its own engine and scratch folder. A fatal failure in SetUp keeps the test body
// from running, so the bodies use the app and core pointers without checking them.
class CardRestoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_driver = EngineTest::StartWithWindow();
        ASSERT_NE(m_driver, nullptr);
        m_app = m_driver->GetApp();
        m_core = m_app->GetCore();
        m_folder = OrvTest::MakeScratchDir("cardrestore");
        ConfigManager::SetIntVariable("skyboxID", 0);
    }
    // Resetting an empty pointer does nothing, so a test may drop the driver itself before this
    // runs.
    void TearDown() override { m_driver.reset(); }

    // A library entry for the project file.
    void Catalogue(const std::string& name, const std::string& path)
    {
        VolumeLibrary::LibraryEntry entry;
        entry.name = name;
        entry.path = path;
        entry.dataType = "8-Bit";
        m_core->GetVolumeLibrary()->PutEntry(entry, std::string(), false);
    }

    // A new current project as the viewer state makes it, not yet opened.
    VoxelProject* ViewerProject()
    {
        VoxelProject* project = new VoxelProject(m_core, false);
        project->Init();
        project->SetIsCurrent(true);
        m_core->SetProject(project);
        project->ResetFrameHz();
        return project;
    }

    // Window frames until the current project has its blocks.
    void DrawUntilLoaded()
    {
        m_app->SetScreenViewportSize(QX::ScreenBufferSizes{320, 240, 320, 240});
        VoxelProject* project = m_core->GetCurrentProject();
        for (int frame = 0; frame < 200; ++frame)
        {
            m_app->Update(0.016f);
            m_app->DrawAll();
            // The busy state is first trusted at the fourth frame, so an idle answer in the first
            // three cannot end the loop. With no project the loop runs its full length and the
            // check below passes.
            if (frame > 2 && project && !project->IsBusy())
                break;
        }
        ASSERT_TRUE(project == nullptr || !project->IsBusy());
    }

    // Encodes the picture in memory, writes it to the scratch folder and returns the full path,
    // which the script then opens.
    std::string WritePng(const std::string& name, const Raster& picture)
    {
        const std::vector<uint8_t> png = Raster2PNG(picture);
        const std::string path = m_folder + "/" + name;
        OrvTest::WriteFile(path, std::string(png.begin(), png.end()));
        return path;
    }

    // Owns the engine. The app and core pointers below are borrowed from it and must not be used
    // once it is reset.
    std::unique_ptr<ExecutionDriver> m_driver;
    ovApplication* m_app = nullptr;
    Core* m_core = nullptr;
    std::string m_folder;
};
} // namespace

// Takes three pictures of one project: the one saved with the card, one from another viewpoint
// with the default render, and one after the restore. The second gives the scale for judging how
// close the third comes to the first.
TEST_F(CardRestoreTest, ACardOfAConvertedProjectRestoresItsPicture)
{
    const std::string orv = ProjectTest::ConvertStack("restored", 40, 32, 24);
    ASSERT_FALSE(orv.empty());
    Catalogue("restored", orv);
    VoxelProject* project = ProjectTest::OpenCurrentProject(m_core, orv);
    ASSERT_TRUE(project->IsOpen());
    project->SetProjectName("restored");
    project->LoadFirstFrame();
    // A render and a viewpoint other than the defaults.
    RenderSchemes* schemes = project->GetRenderSchemes();
    // Render ID 1 exists only if there are at least two renders, and the check at the end needs an
    // ID other than the default.
    ASSERT_GT(schemes->GetRenderCount(), 1);
    schemes->SetCurrentRenderID(1);
    m_app->SetCameraTransformation(glm::vec3(1.6f, -2.2f, 0.9f), glm::normalize(glm::vec3(-0.55f, 0.8f, -0.2f)));
    DrawUntilLoaded();
    CardManager* cards = m_core->GetCardManager();
    // The card is made from the same state that is rendered just below, with nothing updated in
    // between, so the card and the picture describe one view.
    const CardRecord card = cards->CreateCard();
    ASSERT_TRUE(card.m_hasPose);
    // The same size and arguments are used for the two later pictures, so a difference between
    // them comes from the scene and not from the way it was rendered.
    const Raster saved = m_app->OffScreenRender(glm::ivec2(kWidth, kHeight), false, 60.0f, false);
    const std::string picture = cards->SaveCard(card, saved);
    // The script opens the saved file later on, so pending tasks are waited for here and one
    // update follows before the project is closed.
    TaskManager::GetInstance()->Wait();
    m_app->Update(0.016f);

    // Somewhere else with the default render.
    m_core->CloseProjects();
    m_app->SetCameraTransformation(glm::vec3(0.0f, 3.0f, 0.0f), glm::vec3(0.0f, -1.0f, 0.0f));
    ProjectTest::OpenCurrentProject(m_core, orv)->LoadFirstFrame();
    DrawUntilLoaded();
    const std::string elsewhere =
        WritePng("elsewhere.png", m_app->OffScreenRender(glm::ivec2(kWidth, kHeight), false, 60.0f, false));
    m_core->CloseProjects();

    // The new project has neither the render nor the viewpoint set above, so whatever matches
    // afterwards was put there by the card.
    ViewerProject();
    CardRestore::Context context;
    context.isInitiator = true;
    CardRestore::ApplyCard(*m_core, m_core->GetVolumeLibrary()->GetEntry("restored"), card, context, nullptr);
    DrawUntilLoaded();
    VoxelProject* restored = m_core->GetCurrentProject();
    ASSERT_NE(restored, nullptr);
    // The render ID is not a field set in this test's card by hand; it has to travel from
    // CreateCard to ApplyCard along with the rest of the card.
    EXPECT_EQ(restored->GetRenderSchemes()->GetCurrentRenderID(), 1);
    const std::string back =
        WritePng("restored.png", m_app->OffScreenRender(glm::ivec2(kWidth, kHeight), false, 60.0f, false));

    // SaveCard returns a name relative to the user's pictures folder, so the root is put in front
    // of it for python.
    const std::string savedPath =
        (QX::FileSystem::GetLocationRoot(QX::Location::UserPictures) / picture).string();
    // Differences are means over pixel values from 0 to 255. The restored picture must stay below
    // 1.5 and the other view must be more than five times as far off, counting at least 0.5: a
    // restored difference of 0.2 asks for more than 2.5, one of 1.2 for more than 6. The spread
    // check comes first because flat pictures would all look alike.
    const OrvTest::ProcessResult compared = OrvTest::RunPython(R"(
import sys
import numpy as np
from PIL import Image
saved, back, elsewhere = (np.asarray(Image.open(p).convert('RGB')).astype(float) for p in sys.argv[1:4])
assert saved.shape == back.shape == (120, 160, 3), (saved.shape, back.shape)
assert saved.std() > 5, 'the saved picture is flat: %f' % saved.std()
same = np.abs(saved - back).mean()
other = np.abs(saved - elsewhere).mean()
assert same < 1.5, 'restored differs by %f' % same
assert other > 5 * max(same, 0.5), 'the other view is too close: %f' % other
print('ok', same, other)
)",
                                                               {savedPath, back, elsewhere});
    EXPECT_EQ(compared.exitCode, 0) << compared.output;

    // The settings the card holds are the restored project's, as JSON.
    const OrvTest::ProcessResult settings = OrvTest::RunPython(
        "import json, sys\nassert json.loads(sys.argv[1]) == json.loads(sys.argv[2])\n",
        {card.m_shaderSettings, restored->GetRenderSchemes()->Serialize().toStyledString()});
    EXPECT_EQ(settings.exitCode, 0) << settings.output;
}

// The world starts with an angle and a position that are not zero, so a restore that forgot to
// take the old placement into account would give other numbers than the model.
TEST_F(CardRestoreTest, ThePoseTurnsAndMovesTheViewerAsNumpyDoes)
{
    const std::string orv = ProjectTest::WriteSmallProjectFile("frames", 1, 3);
    Catalogue("frames", orv);
    QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->SetAngle(0.4f);
    world->SetPosition(glm::vec3(0.5f, -1.0f, 0.2f));
    // The head set below equals the translation of this matrix. The two have to agree, as the
    // script takes the viewing direction from the matrix and the pivot from the head.
    const glm::mat4 device = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0.3f, 1.6f)) *
                             glm::mat4_cast(glm::angleAxis(0.7f, glm::normalize(glm::vec3(0.2f, 0.3f, 1.0f))));
    world->SetDeviceMatrix(device);
    world->SetHead(glm::vec3(0.1f, 0.3f, 1.6f));

    CardRecord card;
    card.m_projectName = "frames";
    card.m_hasPose = true;
    card.m_currentFrame = 2;
    card.m_user_position = glm::vec3(2.0f, -0.5f, 1.2f);
    // glm takes w first here: 0.8 is w and 0.1, -0.3, 0.5 are x, y, z. Normalising changes all
    // four, so the script is given the final values instead of repeating these.
    card.m_user_rotation = glm::normalize(glm::quat(0.8f, 0.1f, -0.3f, 0.5f));
    card.m_scene_position = glm::vec3(0.25f, 0.5f, -0.75f);
    card.m_scene_scale = glm::vec3(1.5f);
    ViewerProject();
    // There is no update between this call and the reading of the results, so the viewer must
    // already be in place when ApplyCard returns.
    CardRestore::ApplyCard(*m_core, m_core->GetVolumeLibrary()->GetEntry("frames"), card, CardRestore::Context(),
                           nullptr);
    VoxelProject* project = m_core->GetCurrentProject();
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->GetCurrentFrameId(), 2);
    EXPECT_EQ(project->GetProjectName(), "frames");

    const glm::vec3 position = world->GetPosition();
    const glm::vec3 direction = m_core->GetCamera()->GetDirection();
    const glm::quat q = card.m_user_rotation;
    // Written column by column as glm stores it. The script reshapes by rows and transposes: the
    // fifth value, device[1][0], lands in row 0, column 1, where it belongs.
    std::vector<float> deviceValues;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            deviceValues.push_back(device[c][r]);
    // The new angle is the old one plus the card's heading minus the present heading. Position
    // follows from the head: want_pos equals user_pos minus the turned head, so the turned head
    // plus the new position falls exactly on the card's user position. Angles are compared modulo
    // a full turn, so 0.1 and 0.1 + 2 pi count as equal. The start values are written out again in
    // the script and must change together with those above.
    const OrvTest::ProcessResult r = OrvTest::RunPython(R"(
import sys
import numpy as np
from scipy.spatial.transform import Rotation
nums = lambda s: np.array([float(v) for v in s.split(',')])
device = nums(sys.argv[1]).reshape(4, 4).T
angle0, pos0, head = 0.4, np.array([0.5, -1.0, 0.2]), np.array([0.1, 0.3, 1.6])
user_pos = np.array([2.0, -0.5, 1.2])
x, y, z, w = nums(sys.argv[2])
def turn(a):
    m = np.eye(4)
    m[:3, :3] = Rotation.from_rotvec([0, 0, a]).as_matrix()
    return m
f = turn(angle0) @ device @ np.array([0, 0, -1, 0])
c = Rotation.from_quat([x, y, z, w]).as_matrix()[:, 2]
angle = angle0 + np.arctan2(-c[1], -c[0]) - np.arctan2(f[1], f[0])
pivot = turn(angle)[:3, :3] @ head + pos0
want_pos = user_pos - pivot + pos0
got_angle, got_pos, got_dir = float(sys.argv[3]), nums(sys.argv[4]), nums(sys.argv[5])
da = (got_angle - angle + np.pi) % (2 * np.pi) - np.pi
assert abs(da) < 1e-4, (got_angle, angle)
assert np.allclose(got_pos, want_pos, atol=1e-4), (got_pos, want_pos)
# The window's eye: the camera keeps the world's heading and the card's
# pitch.
want_dir = np.array([np.hypot(c[0], c[1]) * np.cos(angle), np.hypot(c[0], c[1]) * np.sin(angle), -c[2]])
assert np.allclose(got_dir, want_dir, atol=1e-4), (got_dir, want_dir)
print('ok')
)",
                                                        {Numbers(deviceValues), Numbers({q.x, q.y, q.z, q.w}),
                                                         std::to_string(world->GetAngle()),
                                                         Numbers({position.x, position.y, position.z}),
                                                         Numbers({direction.x, direction.y, direction.z})});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// Runs a table of cases in one engine, so each round first puts back the library, the world and
// the camera that the round before may have changed.
TEST_F(CardRestoreTest, PoselessCardsMissingAttachedProjectsAndSharedNames)
{
    const std::string orv = ProjectTest::WriteSmallProjectFile("plain", 1, 2);
    const std::string orv2 = ProjectTest::WriteSmallProjectFile("second", 1, 2);
    QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
    QX::Camera* camera = m_core->GetCamera();
    // The fields down to sharedAttached set up the card, the library and the context; those from
    // wantName on are what must be found afterwards.
    struct Case
    {
        const char* what;
        bool hasPose;
        bool has2;
        bool catalogueSecond;
        bool fromSharedState;
        std::string sharedOpened;
        std::string sharedAttached;
        std::string wantName;
        bool wantMainEntry;
        std::string wantAttachedName; // empty: no attached project
        bool wantSecondEntry;
    };
    // An attached project opens only when the card has one and the library knows it. Shared names
    // count only with fromSharedState, and then the entries of both projects go from the library.
    // With a pose the main project still keeps the card's own name, "plain", while the attached
    // one becomes "shared2".
    const Case cases[] = {
        {"no pose", false, false, false, false, "", "", "plain", true, "", false},
        {"attached project missing", false, true, false, false, "", "", "plain", true, "", false},
        {"attached project present", true, true, true, false, "", "", "plain", true, "second", true},
        {"shared names without a pose", false, true, true, true, "shared", "shared2", "shared", false, "shared2",
         false},
        {"shared names with a pose", true, true, true, true, "shared", "shared2", "plain", false, "shared2", false},
        {"shared names not taken outside the shared state", false, true, true, false, "shared", "shared2", "plain",
         true, "second", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases with shared names remove this entry, so it is entered again each time. The
        // second one may be left from the round before and is deleted first, then added only where
        // the case wants it.
        Catalogue("plain", orv);
        m_core->GetVolumeLibrary()->DeleteEntry("second");
        if (c.catalogueSecond)
            Catalogue("second", orv2);
        world->SetAngle(0.25f);
        world->SetPosition(glm::vec3(0.3f, 0.2f, 0.1f));
        camera->SetDirection(glm::normalize(glm::vec3(0.3f, 1.0f, -0.1f)));
        // Read back from the camera rather than taken from the value set, so the later comparison
        // sees only what the restore changed and not the camera's own rounding.
        const glm::vec3 cameraBefore = camera->GetDirection();

        CardRecord card;
        card.m_projectName = "plain";
        card.m_projectName_2 = "second";
        card.m_hasPose = c.hasPose;
        card.m_has_2 = c.has2;
        // Frame and rotation are filled in for the cases without a pose too. They must be ignored
        // there: the project stays on frame 0 and the viewer does not turn.
        card.m_currentFrame = 1;
        card.m_user_rotation = glm::angleAxis(1.0f, glm::vec3(0.0f, 0.0f, 1.0f));
        CardRestore::Context context;
        context.fromSharedState = c.fromSharedState;
        context.openedName = c.sharedOpened;
        context.attachedName = c.sharedAttached;
        // Made anew in each round, so the one text expected below belongs to this restore alone.
        // ApplyCard gets its address and does not own it.
        TextCallback info;
        ViewerProject();
        CardRestore::ApplyCard(*m_core, m_core->GetVolumeLibrary()->GetEntry("plain"), card, context, &info);

        VoxelProject* project = m_core->GetCurrentProject();
        ASSERT_NE(project, nullptr);
        EXPECT_TRUE(project->IsOpen());
        EXPECT_EQ(project->GetProjectName(), c.wantName);
        EXPECT_EQ(project->GetCurrentFrameId(), c.hasPose ? 1 : 0);
        EXPECT_EQ(m_core->GetVolumeLibrary()->HasEntry("plain"), c.wantMainEntry);
        EXPECT_EQ(m_core->GetVolumeLibrary()->HasEntry("second"), c.wantSecondEntry);
        // The refresh gets the type of the card's entry, a default one's when
        // it went.
        ASSERT_EQ(info.texts.size(), 1u);
        EXPECT_EQ(info.texts[0], c.wantMainEntry ? "8-Bit" : "");
        VoxelProject* attached = m_core->GetAttachedProject();
        if (c.wantAttachedName.empty())
            EXPECT_EQ(attached, nullptr);
        else
        {
            ASSERT_NE(attached, nullptr);
            EXPECT_TRUE(attached->IsOpen());
            EXPECT_EQ(attached->GetProjectName(), c.wantAttachedName);
        }
        // Without a pose the viewer has to stay where it was.
        if (!c.hasPose)
        {
            EXPECT_FLOAT_EQ(world->GetAngle(), 0.25f);
            EXPECT_EQ(world->GetPosition(), glm::vec3(0.3f, 0.2f, 0.1f));
            EXPECT_LT(glm::length(camera->GetDirection() - cameraBefore), 1e-6f);
        }
        else
            EXPECT_GT(std::fabs(world->GetAngle() - 0.25f), 1e-3f);
        // Closes the attached project as well, or a case that expects none would find the one left
        // from the round before.
        m_core->CloseProjects();
    }
}

// OpenProjectByPath only prepares the restore: the entry and the shared card are there when it
// returns, while the project itself opens in the next Update. The checks before and after that
// call follow this order.
TEST_F(CardRestoreTest, OpeningAProjectGoesThroughARestore)
{
    const std::string orv = ProjectTest::WriteSmallProjectFile("opened", 1, 1);
    CardManager* cards = m_core->GetCardManager();
    // A path with no file behind it is refused at once, through the return value.
    EXPECT_FALSE(m_app->OpenProjectByPath(m_folder + "/none.orv"));
    ASSERT_TRUE(m_app->OpenProjectByPath(orv));
    EXPECT_TRUE(m_core->GetVolumeLibrary()->HasEntry("opened"));
    // The names differ from the shared ones: published, the card remembered.
    std::pair<bool, CardRecord> shared = cards->GetIsRestoringSharedCard();
    EXPECT_TRUE(shared.first);
    EXPECT_EQ(shared.second.m_projectName, "opened");
    // A lone line break stands for "no attached project" here, which is not the same as an empty
    // name.
    EXPECT_EQ(shared.second.m_projectName_2, "\n");
    EXPECT_FALSE(shared.second.m_has_2);
    OrvTest::LogCapture log;
    m_app->Update(0.016f);
    // The viewer made the project, the file opened into it and the
    // visualisation menu sits on the viewer.
    VoxelProject* opened = m_core->GetCurrentProject();
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->IsOpen());
    EXPECT_EQ(opened->GetProjectName(), "opened");
    std::vector<int> types;
    for (const IState* state : m_core->GetMenuStateMachine()->GetStates())
        types.push_back(state->GetType());
    // The whole list is compared, so a state too many or in the wrong order fails as well.
    EXPECT_EQ(types, std::vector<int>({IState::IDLE, IState::PROJECT_VIEWER, IState::DENSE_VOXEL_ACTION}));
    shared = cards->GetIsRestoringSharedCard();
    EXPECT_FALSE(shared.first);
    // Records are compared through their binary form: the remembered card must be back to a
    // default one, not just have its flag cleared.
    EXPECT_EQ(CardRecords::ToBytes(shared.second), CardRecords::ToBytes(CardRecord()));

    // A card of a project not in the library clears the shared card quietly;
    // a restore by name keeps it.
    CardRecord missing;
    missing.m_projectName = "missing";
    cards->RestoreState(missing, true, false);
    // Empties the log just before the update, so the search below sees only what this restore
    // writes.
    log.Clear();
    m_app->Update(0.016f);
    EXPECT_FALSE(cards->GetIsRestoringSharedCard().first);
    EXPECT_EQ(log.Text().find("viewer"), std::string::npos) << log.Text();
    // The flag was cleared by the restore before. Setting it by hand lets the last check tell a
    // flag that was kept from one that was never set.
    cards->SetIsRestoringSharedCard(true, missing);
    cards->RestoreState(missing, std::string("opened"));
    m_app->Update(0.016f);
    EXPECT_TRUE(cards->GetIsRestoringSharedCard().first);
}

// A card restored from the shared state names its projects as the session
// does: the manager reads the names the world state's text slots hold.
TEST_F(CardRestoreTest, ACardFromTheSharedStateTakesTheSharedNames)
{
    Catalogue("plain", ProjectTest::WriteSmallProjectFile("plain", 1, 1));
    Catalogue("second", ProjectTest::WriteSmallProjectFile("second", 1, 1));
    StateSync::WorldState* world = m_core->GetWorldState();
    ASSERT_TRUE(world->SetSlot(StateSync::WorldState::OpenedProject, std::string("shared")));
    ASSERT_TRUE(world->SetSlot(StateSync::WorldState::AttachedProject, std::string("shared2")));
    CardRecord card;
    card.m_projectName = "plain";
    card.m_projectName_2 = "second";
    card.m_has_2 = true;
    m_core->GetCardManager()->RestoreState(card, false, true);
    m_app->Update(0.016f);
    VoxelProject* opened = m_core->GetCurrentProject();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetProjectName(), "shared");
    ASSERT_NE(m_core->GetAttachedProject(), nullptr);
    EXPECT_EQ(m_core->GetAttachedProject()->GetProjectName(), "shared2");
}

// An entry is a project only when its path names the same file: a stale
// entry of the same name is taken over, another live one is left alone.
TEST_F(CardRestoreTest, AProjectOpensUnderTheEntryOfItsOwnFile)
{
    VolumeLibrary* library = m_core->GetVolumeLibrary();
    const std::string first = ProjectTest::WriteSmallProjectFile("stack", 1);
    const std::string second = ProjectTest::WriteSmallProjectFile("stack", 1);
    ASSERT_NE(first, second);
    Catalogue("stack", m_folder + "/deleted/stack.orv");
    // Counted with the stale entry already in the library. That entry is reused, so the four
    // openings below may add just one more, "stack (2)".
    const size_t before = library->GetLibraryEntries().size();
    // A fatal check inside the lambda leaves only the lambda, so the remaining cases still run.
    // The trace names the path that failed.
    const auto opens = [&](const std::string& given, const std::string& file, const std::string& name)
    {
        SCOPED_TRACE(given);
        ASSERT_TRUE(m_app->OpenProjectByPath(given));
        m_app->Update(0.016f);
        VoxelProject* opened = m_core->GetCurrentProject();
        ASSERT_NE(opened, nullptr);
        ASSERT_TRUE(opened->IsOpen());
        // The folders are compared, because the files share one name. equivalent() asks the file
        // system whether two paths reach the same folder, so their spelling does not matter.
        const boost::filesystem::path store = opened->GetProjectFile().GetPathToOvkFile();
        EXPECT_TRUE(boost::filesystem::equivalent(store.parent_path(), boost::filesystem::path(file).parent_path()))
            << store;
        // The entry must keep the path it was first given, also when the project is opened through
        // another spelling of it.
        EXPECT_EQ(library->GetEntry(name).path, file);
        m_core->CloseProjects();
    };
    const std::string secondFolder = boost::filesystem::path(second).parent_path().string();
    // The order matters: the first file takes the name "stack" before the second one needs a name
    // of its own, and the last two cases look for entries the first two made. The last path climbs
    // out of the second file's folder and back in, which works because that folder is itself named
    // stack.
    const struct
    {
        std::string given;
        std::string file;
        std::string name;
    } cases[] = {
        {first, first, "stack"},                                       // the stale entry taken over
        {second, second, "stack (2)"},                                 // its own entry
        {first, first, "stack"},                                       // found again
        {secondFolder + "/./../stack/stack.orv", second, "stack (2)"}, // another spelling
    };
    for (const auto& c : cases)
        opens(c.given, c.file, c.name);
    EXPECT_EQ(library->GetLibraryEntries().size(), before + 1);
    EXPECT_EQ(library->GetEntry("stack").path, first);
    EXPECT_FALSE(library->HasEntry("stack (3)"));
}

// A user on their own gets the volume fitted in front of them once its size
// is known, not the placement made for the placeholder box before it.
TEST_F(CardRestoreTest, AProjectOpenedAloneIsFittedToTheRoom)
{
    const std::string orv = ProjectTest::ConvertStack("fitted", 16, 14, 12);
    ASSERT_FALSE(orv.empty());
    ASSERT_TRUE(m_app->OpenProjectByPath(orv));
    m_app->Update(0.016f);
    VoxelProject* opened = m_core->GetCurrentProject();
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(opened->IsOpen());
    const ITransformation* placement = opened->GetTransformation();
    EXPECT_FLOAT_EQ(placement->GetScale(), placement->GetFitScale());
    const ITransformation::Box box = placement->GetBoundingBox();
    const glm::vec3 low = glm::vec3(placement->GetCorrectedTransform() * glm::vec4(box.first, 1.0f));
    const glm::vec3 high = glm::vec3(placement->GetCorrectedTransform() * glm::vec4(box.second, 1.0f));
    // The absolute value is needed because a turn can leave the low corner above the high one. The
    // longest side must come to more than half a unit and at most one, with one percent allowed
    // for rounding; a volume left far too small would fail the lower bound.
    EXPECT_LE(glm::compMax(glm::abs(high - low)), 1.01f);
    EXPECT_GT(glm::compMax(glm::abs(high - low)), 0.5f);
}

// Frame, render, placement and viewer are all moved away from their starting values first, so a
// field that CreateCard left at its default would show.
TEST_F(CardRestoreTest, ACardOfAnOpenedProject)
{
    const std::string orv = ProjectTest::WriteSmallProjectFile("pictured", 1, 3);
    VoxelProject* project = ProjectTest::OpenCurrentProject(m_core, orv);
    ASSERT_TRUE(project->IsOpen());
    project->SetProjectName("pictured");
    project->LoadFrame(2, false);
    project->GetRenderSchemes()->SetCurrentRenderID(1);
    project->SetProjectDefaultPosition(glm::vec3(0.5f, -0.25f, 1.0f));
    project->SetProjectDefaultRotation(glm::angleAxis(0.6f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f))));
    project->SetProjectDefaultScale(glm::vec3(0.75f));
    QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->SetAngle(-0.8f);
    world->SetPosition(glm::vec3(1.0f, 2.0f, 0.0f));
    // As in the pose test, the head set below repeats the translation of this matrix so that the
    // two agree.
    const glm::mat4 device = glm::translate(glm::mat4(1.0f), glm::vec3(0.2f, -0.1f, 1.7f)) *
                             glm::mat4_cast(glm::angleAxis(0.9f, glm::normalize(glm::vec3(0.4f, -0.2f, 1.0f))));
    world->SetDeviceMatrix(device);
    world->SetHead(glm::vec3(0.2f, -0.1f, 1.7f));

    const CardRecord card = m_core->GetCardManager()->CreateCard();
    EXPECT_TRUE(card.m_hasPose);
    EXPECT_FALSE(card.m_has_2);
    // The title must be exactly fourteen digits, with no separators or other text around them.
    EXPECT_TRUE(std::regex_match(card.m_title, std::regex(R"(^\d{14}$)"))) << card.m_title;
    EXPECT_EQ(card.m_description, "No Description");
    EXPECT_EQ(card.m_projectName, "pictured");
    EXPECT_EQ(card.m_currentFrame, 2);
    EXPECT_LT(glm::length(card.m_user_position - world->GetHeadInWorld()), 1e-6f);
    // The card is compared with the placement the project really has and not with the numbers set
    // above. The placement has one scale for all axes, so the card must repeat it three times.
    const ITransformation* placement = project->GetTransformation();
    EXPECT_LT(glm::length(card.m_scene_position - placement->GetPosition()), 1e-6f);
    EXPECT_LT(glm::length(card.m_scene_scale - glm::vec3(placement->GetScale())), 1e-6f);

    std::vector<float> rotated;
    const glm::mat4 m = world->GetRotatedDeviceMatrix();
    // Only the upper left 3 by 3 part, the rotation, is sent, again by columns, and the script
    // transposes it back.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            rotated.push_back(m[c][r]);
    const glm::quat q = card.m_user_rotation;
    // A quaternion and its negative describe the same rotation, so the smaller of the two
    // differences counts: (0, 0, 0, 1) and (0, 0, 0, -1) are taken as equal. Both sides use the
    // order x, y, z, w.
    const OrvTest::ProcessResult r = OrvTest::RunPython(R"(
import json, sys
import numpy as np
from scipy.spatial.transform import Rotation
nums = lambda s: np.array([float(v) for v in s.split(',')])
want = Rotation.from_matrix(nums(sys.argv[1]).reshape(3, 3).T).as_quat()
got = nums(sys.argv[2])
assert min(np.abs(got - want).max(), np.abs(got + want).max()) < 1e-4, (got, want)
settings = json.loads(sys.argv[3])
assert settings == json.loads(sys.argv[4])
assert settings['ActiveRenderer'] != ''
print('ok')
)",
                                                        {Numbers(rotated), Numbers({q.x, q.y, q.z, q.w}),
                                                         card.m_shaderSettings,
                                                         project->GetRenderSchemes()->Serialize().toStyledString()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// Queues one restore of each kind and then takes the engine away while they are still waiting. The
// queued work must notice this and not touch the core it was made for.
TEST_F(CardRestoreTest, ARestoreQueuedBeforeTheEngineWentDoesNothing)
{
    CardRecord card;
    card.m_projectName = "gone";
    m_core->GetCardManager()->RestoreState(card, true, false);
    m_core->GetCardManager()->RestoreState(card, std::string("gone2"));
    // From here on the app and core pointers are dangling, so the rest of the test goes through
    // the task manager alone, which outlives the engine.
    m_driver.reset();
    // Capturing starts after the shutdown, so what the engine logs while closing cannot affect the
    // check.
    OrvTest::LogCapture log;
    TaskManager::GetInstance()->Update();
    EXPECT_EQ(log.Text().find("viewer"), std::string::npos) << log.Text();
}

TEST_F(CardRestoreTest, BindingALocalHeadsetOpensTheFirstVolumeOnDisk)
{
    VolumeLibrary* library = m_core->GetVolumeLibrary();
    // Empties the library so that the two entries made below are the only candidates.
    for (const VolumeLibrary::LibraryEntry& entry : library->GetLibraryEntries())
        library->DeleteEntry(entry.name);
    // This name sorts first but its file does not exist, so the binding has to pass over it and
    // take the second entry.
    Catalogue("a-missing", m_folder + "/missing.orv");
    Catalogue("b-present", ProjectTest::WriteSmallProjectFile("present", 1, 1));
    CardManager* cards = m_core->GetCardManager();
    VRSelector* selector = m_core->GetVRSelector();
    // Switched off first, so that switching it on is a real change. The check below it shows that
    // no restore is under way before that.
    selector->SetAutoBindSteamVRLocal(false);
    EXPECT_FALSE(cards->GetIsRestoringSharedCard().first);
    selector->SetAutoBindSteamVRLocal(true);
    EXPECT_TRUE(selector->GetAutoBindSteamVRLocal());
    // Read before the update: the chosen card is already remembered while the project is not open
    // yet. It holds no pose, so opening the volume this way leaves the viewer's place alone.
    const std::pair<bool, CardRecord> shared = cards->GetIsRestoringSharedCard();
    EXPECT_TRUE(shared.first);
    EXPECT_EQ(shared.second.m_projectName, "b-present");
    EXPECT_EQ(shared.second.m_projectName_2, "\n");
    EXPECT_FALSE(shared.second.m_hasPose);
    m_app->Update(0.016f);
    VoxelProject* opened = m_core->GetCurrentProject();
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->IsOpen());
    EXPECT_EQ(opened->GetProjectName(), "b-present");
    // Once the project is open the restore counts as finished and the flag has to be down again.
    EXPECT_FALSE(cards->GetIsRestoringSharedCard().first);
}
