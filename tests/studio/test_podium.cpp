// The podium in a running engine with the scripted headset (Xvfb), enabled
// by the flip menu and pressed with the right controller: where its buttons
// stand (numpy), script navigation, minimize, fixed location, the
// teleprompter handle and when the buttons' labels are drawn.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "common/glfixture.h"
#include "common/menudriver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "datalibraries/libraryfolders/libraryfolders.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "datalibraries/teleprompterscriptlibrary/teleprompterscriptlibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxscene/renderlist.h"
#include "interactiveobject/flipmenu/flipmenu.h"
#include "interactiveobject/interactiveobject.h"
#include "narration/narrationfile/narrationfile.h"
#include "narration/narrationplayer.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "statesync/istateprocessor.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "qxframework/qxvr/vrcontroller.h"
#include "studio/podium.h"
#include "studio/podiumbutton.h"
#include "teleprompter/teleprompter.h"
#include "toolchain/components/default/defaulttoolobjectmover.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace
{
std::string Numbers(const glm::vec3& v)
{
    std::ostringstream out;
    out.precision(9);
    out << v.x << ',' << v.y << ',' << v.z;
    return out.str();
}

class PodiumSession : public MenuTest::ToolSession
{
protected:
    void SetUp() override
    {
        MenuTest::ToolSession::SetUp();
        if (HasFatalFailure())
            return;
        m_podium = m_core->GetPodium();
        ASSERT_NE(m_podium, nullptr);
        EXPECT_FALSE(m_podium->GetIsEnabled());
        EXPECT_EQ(m_podium->GetMode(), Podium::k_recorderMode);
        m_core->GetFlipMenu()->TogglePodium();
        ASSERT_TRUE(m_podium->GetIsEnabled());
        ASSERT_TRUE(m_vr->SetHandPose(VRScript::HAND_RIGHT, glm::vec3(0.3f, 1.0f, -0.3f), FacingBack()));
        Frames(2);
        const std::shared_ptr<Tool> tool = m_tools->GetActiveTool(true);
        ASSERT_NE(tool, nullptr);
        m_mover = tool->GetComponent<DefaultToolObjectMover>();
        ASSERT_NE(m_mover, nullptr);
        m_hand = m_vr->GetHand(VRScript::HAND_RIGHT);
        ASSERT_NE(m_hand, nullptr);
        m_tipOffset = m_mover->GetControllerTip(m_hand) - m_hand->GetPosition();
    }
    static glm::quat FacingBack() { return glm::angleAxis(3.14159265f, glm::vec3(0.0f, 1.0f, 0.0f)); }
    // The controller's tip at a world point (the room is the runtime's).
    void TipAt(const glm::vec3& world)
    {
        const glm::vec3 p = world - m_tipOffset;
        ASSERT_TRUE(m_vr->SetHandPose(VRScript::HAND_RIGHT, glm::vec3(p.x, p.z, -p.y), FacingBack()));
        Frames(1);
        ASSERT_LT(glm::distance(m_mover->GetControllerTip(m_hand), world), 1e-3f);
    }
    void Trigger(bool pressed)
    {
        m_vr->SetPressed(VRScript::HAND_RIGHT, QX::VR::BUTTON_TRIGGER, pressed);
        Frames(1);
    }
    void Press(const std::string& name)
    {
        PodiumButton* button = m_podium->GetButton(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->m_visible) << name;
        ASSERT_NO_FATAL_FAILURE(TipAt(button->GetDrawnPosition()));
        Trigger(true);
        Trigger(false);
        // Away from the desk again.
        ASSERT_NO_FATAL_FAILURE(TipAt(m_podium->GetBasePosition() + glm::vec3(0.0f, 0.0f, 0.5f)));
    }
    void AddScripts()
    {
        TeleprompterScriptLibrary* library = m_core->GetTeleprompterScriptLibrary();
        ASSERT_TRUE(library->CreateScript("Opening", "Good morning"));
        ASSERT_TRUE(library->CreateScript("Middle", "The data"));
        ASSERT_TRUE(library->CreateScript("Closing", "Thank you"));
        m_core->GetTeleprompter()->SetIsEnabled(true);
        Frames(2);
        ASSERT_EQ(m_core->GetTeleprompter()->GetScriptName(), "Opening");
    }

    Podium* m_podium = nullptr;
    DefaultToolObjectMover* m_mover = nullptr;
    std::shared_ptr<ScriptedController> m_hand;
    glm::vec3 m_tipOffset = glm::vec3(0.0f);
};

TEST_F(PodiumSession, RecorderButtonsStandOnTheArcInFrontOfTheUser)
{
    const glm::vec3 head = m_core->GetVRWorldTransform()->GetHeadInWorld();
    std::ostringstream buttons;
    const char* recorder[] = {"prevSlide", "nextSlide", "autoScroll", "prevScript", "nextScript", "record",
                              "minimize", "fullScript", "toggleTeleprompter", "toggleDroneCamera",
                              "toggleFixedPosition", "showPreview", "stateSwitch"};
    for (const char* name : recorder)
    {
        const PodiumButton* button = m_podium->GetButton(name);
        ASSERT_TRUE(button->m_visible) << name;
        EXPECT_TRUE(button->GetInteractiveObject()->m_enabled) << name;
        buttons << button->m_placement.x << ',' << button->m_placement.y << ';'
                << Numbers(button->GetDrawnPosition()) << ' ';
    }
    for (const char* name : {"togglePlay", "stop", "toggleFastForward", "resetPosition", "resetTeleprompterPosition"})
        EXPECT_FALSE(m_podium->GetButton(name)->m_visible) << name;
    // numpy places the desk from the head, the view and the stored offset,
    // and each button on its arc.
    const glm::vec2 offset = m_podium->GetPodiumOffset();
    const OrvTest::ProcessResult placed = OrvTest::RunPython(R"PY(
import sys
import numpy as np
def vec(a):
    return np.array([float(v) for v in a.split(',')])
head, D = vec(sys.argv[1]), vec(sys.argv[2])
distance, height = float(sys.argv[3]), float(sys.argv[4])
base = head + distance * D + np.array([0, 0, height])
R = np.array([D[1], -D[0], 0.0]); R /= np.linalg.norm(R)
U = np.cross(R, D); U /= np.linalg.norm(U)
def turn(v, axis, deg):
    t = np.radians(deg)
    return v * np.cos(t) + np.cross(axis, v) * np.sin(t) + axis * (axis @ v) * (1 - np.cos(t))
worst = 0.0
for item in sys.argv[5].split():
    arc, seen = item.split(';')
    a, r = (float(v) for v in arc.split(','))
    want = base + r * turn(R, U, a) - 0.6 * D
    worst = max(worst, np.linalg.norm(want - vec(seen)))
print('worst %.2e' % worst)
sys.exit(0 if worst < 1e-4 else 1)
)PY",
                                                             {Numbers(head), Numbers(m_podium->GetDirection()),
                                                              std::to_string(offset.x), std::to_string(offset.y),
                                                              buttons.str()});
    EXPECT_EQ(placed.exitCode, 0) << placed.output;
    // The desk faces the view, horizontally.
    EXPECT_NEAR(m_podium->GetDirection().z, 0.0f, 1e-6f);
    EXPECT_TRUE(m_podium->GetDeskModel()->IsVisible());
    // One instance of the button model for every button drawn but the plain
    // sphere beside the hand.
    EXPECT_EQ(m_podium->GetButtonInstances().size(), sizeof(recorder) / sizeof(recorder[0]));
}

TEST_F(PodiumSession, TheButtonCapsAreDrawnWhereNumpyProjectsThem)
{
    // The engine camera, looking at the desk from behind the user.
    const glm::vec3 base = m_podium->GetBasePosition();
    const glm::vec3 d = m_podium->GetDirection();
    const glm::vec3 eye = base - 1.2f * d + glm::vec3(0.0f, 0.0f, 0.9f);
    const glm::vec3 target = base - 0.35f * d;
    QX::Camera* camera = m_core->GetCamera();
    camera->SetUp(glm::vec3(0, 0, 1));
    camera->SetPosition(eye);
    camera->SetTarget(target);
    camera->SetNearFar(0.1f, 50.0f);
    camera->SetFieldOfView(40.0f, 320.0f / 240.0f);
    camera->UpdateProjection();
    QX::FrameBuffer frame;
    ASSERT_EQ(frame.Create(320, 240, true, false, true, false), 0);
    frame.Bind();
    glViewport(0, 0, 320, 240);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    QX::RenderList list;
    m_podium->NonGUIDraw(list);
    frame.Bind();
    const OrvTest::Pixels<uint8_t> picture = OrvTest::ReadRGBA(0, 0, 320, 240);
    frame.Unbind();
    if (const char* dump = std::getenv("ORV_DUMP_PODIUM"))
        OrvTest::WriteNpy(dump, picture);
    std::ostringstream caps;
    for (const glm::mat4& instance : m_podium->GetButtonInstances())
        caps << Numbers(glm::vec3(instance[3]) + 0.012f * glm::vec3(instance[2])) << ' ';
    const OrvTest::ProcessResult seen = OrvTest::CheckPixels(R"PY(
import sys
import numpy as np
def vec(a):
    return np.array([float(v) for v in a.split(',')])
eye, target = vec(sys.argv[2]), vec(sys.argv[3])
W, H, fov, near, far = 320, 240, 40.0, 0.1, 50.0
back = eye - target; back /= np.linalg.norm(back)
right = np.cross([0.0, 0.0, 1.0], back); right /= np.linalg.norm(right)
up = np.cross(back, right)
V = np.eye(4); V[0, :3] = right; V[1, :3] = up; V[2, :3] = back; V[:3, 3] = -V[:3, :3] @ eye
t = np.tan(np.radians(fov) / 2)
P = np.zeros((4, 4)); P[0, 0] = 1 / (t * W / H); P[1, 1] = 1 / t
P[2, 2] = (near + far) / (near - far); P[2, 3] = 2 * far * near / (near - far); P[3, 2] = -1
picture = np.load(sys.argv[1]).astype(int)[:, :, :3]
# The caps are coloured, the desk grey: a pixel is a cap's when its channels
# differ.
coloured = picture.max(axis=2) - picture.min(axis=2) > 60
problems, caps, places = [], sys.argv[4].split(), []
for cap in caps:
    c = P @ V @ np.append(vec(cap), 1.0)
    x, y = (c[0] / c[3] + 1) / 2 * W, (1 - c[1] / c[3]) / 2 * H
    xi, yi = int(round(x)), int(round(y))
    places.append((xi, yi))
    if not coloured[max(yi - 1, 0):yi + 2, max(xi - 1, 0):xi + 2].any():
        problems.append('no cap at %d,%d' % (xi, yi))
# No coloured pixel away from every cap: no instance drawn elsewhere.
ys, xs = np.nonzero(coloured)
stray = [(x, y) for x, y in zip(xs, ys) if min((x - px) ** 2 + (y - py) ** 2 for px, py in places) > 12 ** 2]
if stray:
    problems.append('%d coloured pixels away from the caps, e.g. %s' % (len(stray), stray[:3]))
print('; '.join(problems) or '%d caps drawn' % len(caps))
sys.exit(1 if problems or not caps else 0)
)PY",
                                                          picture, {Numbers(eye), Numbers(target), caps.str()});
    EXPECT_EQ(seen.exitCode, 0) << seen.output;
}

TEST_F(PodiumSession, ScriptButtonsWalkTheLibraryAndRewindAtTheLimit)
{
    TeleprompterScriptLibrary* library = m_core->GetTeleprompterScriptLibrary();
    ASSERT_TRUE(library->CreateScript("Opening", "Good morning"));
    ASSERT_TRUE(library->CreateScript("Middle", "The data"));
    ASSERT_TRUE(library->CreateScript("Closing", "Thank you"));
    Teleprompter* teleprompter = m_core->GetTeleprompter();
    // Never updated, its offset and limit are both 0: at the limit
    // "prevScript" rewinds the script it shows.
    teleprompter->SetScript("Opening");
    ASSERT_TRUE(teleprompter->IsAtScrollLimit());
    Press("prevScript");
    EXPECT_EQ(teleprompter->GetScriptName(), "Opening");
    EXPECT_EQ(teleprompter->GetScrollOffset(), 0.0f);

    Press("toggleTeleprompter");
    ASSERT_TRUE(teleprompter->GetIsEnabled());
    Frames(2);
    ASSERT_FALSE(teleprompter->IsAtScrollLimit());
    Press("nextScript");
    EXPECT_EQ(teleprompter->GetScriptName(), "Middle");
    Press("nextScript");
    Press("nextScript");
    // On the last script: the first.
    EXPECT_EQ(teleprompter->GetScriptName(), "Opening");
    // On the first: the last.
    Press("prevScript");
    EXPECT_EQ(teleprompter->GetScriptName(), "Closing");
    // A name the library does not hold: nothing.
    teleprompter->SetScript("Gone");
    Press("nextScript");
    EXPECT_EQ(teleprompter->GetScriptName(), "Gone");
}

// Play in viewer mode with nothing playing starts the library's last listed
// narration by its library path, though a file of its name in another folder
// is listed first; a learning module is nothing to play.
TEST_F(PodiumSession, PlayStartsTheLastListedNarrationByItsPath)
{
    NarrationLibrary* library = m_core->GetNarrationLibrary();
    const boost::filesystem::path data = LibraryFolders::DataFolder();
    boost::system::error_code ignored;
    for (const char* old : {"narration", "narrationLibrary.json"})
        boost::filesystem::remove_all(data / old, ignored);
    library->ReloadLibrary();
    // Two seconds of records, each a room brightness.
    NarrationFile narration;
    std::string stream;
    for (int half = 0; half <= 4; ++half)
    {
        const double t = half / 2.0;
        const uint32_t id = IStateProcessor::RoomBrightness, size = 8;
        const float value = 0.5f;
        stream.append(reinterpret_cast<const char*>(&t), 8).append(reinterpret_cast<const char*>(&size), 4);
        stream.append(reinterpret_cast<const char*>(&id), 4).append(reinterpret_cast<const char*>(&value), 4);
    }
    narration.header.formatVersion = NarrationFile::k_currentFormatVersion;
    narration.narration.narrationDurationSeconds = 2;
    QX::FileHandle recording(new QX::MemoryFileAppenable(), "");
    recording.Write(stream.data(), stream.size());
    recording.Seek(0);
    narration.narration.recording = recording;
    const boost::filesystem::path first = library->CreateNarrationFile(narration, "lesson");
    const boost::filesystem::path second = library->CreateNarrationFile(narration, "other");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    boost::filesystem::create_directories(data / "narration/Sub");
    boost::filesystem::rename(data / second, data / "narration/Sub/lesson.ovn");
    OrvTest::WriteFile((data / "narration/zz.ova").string(), "module");
    boost::filesystem::remove(data / "narrationLibrary.json");
    library->ReloadLibrary();
    const std::vector<boost::filesystem::path> files = library->GetFiles();
    ASSERT_EQ(files.size(), 3u);
    boost::filesystem::path last;
    for (const boost::filesystem::path& file : files)
        if (file.extension() == ".ovn")
            last = file;
    // A name alone would find the other file.
    ASSERT_NE(library->GetPathFromFilename("lesson.ovn"), last);

    m_podium->SetMode(Podium::k_viewerMode);
    Frames(2);
    NarrationPlayer* player = m_core->GetNarrationPlayer();
    // With the module listed, and without it.
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run == 0 ? "with the module" : "without it");
        ASSERT_NO_FATAL_FAILURE(Press("togglePlay"));
        EXPECT_EQ(player->GetState(), NarrationPlayer::Playing);
        EXPECT_EQ(player->GetPlayingNarrationPath(), last.generic_string());
        player->StopPlaying();
        Frames(1);
        if (run == 0)
            ASSERT_TRUE(library->RemoveFile("narration/zz.ova"));
    }
}

TEST_F(PodiumSession, MinimizeIsRefusedInDemoMode)
{
    ConfigManager::SetBoolVariableInMemory("demoMode", true);
    Press("minimize");
    EXPECT_TRUE(m_podium->GetIsEnabled());
    ConfigManager::SetBoolVariableInMemory("demoMode", false);
    Press("minimize");
    EXPECT_FALSE(m_podium->GetIsEnabled());
    EXPECT_FALSE(m_core->GetFlipMenu()->GetItem("Podium")->IsToggled());
    Frames(1);
    EXPECT_FALSE(m_podium->GetButton("minimize")->m_visible);
    EXPECT_FALSE(m_podium->GetButton("minimize")->GetInteractiveObject()->m_enabled);
}

TEST_F(PodiumSession, FixedLocationKeepsTheDeskAtItsHandle)
{
    ASSERT_FALSE(ConfigManager::GetBoolVariable("toggleFixedLocation"));
    const glm::vec3 base = m_podium->GetBasePosition();
    Press("toggleFixedPosition");
    EXPECT_TRUE(ConfigManager::GetBoolVariable("toggleFixedLocation"));
    Frames(1);
    // The handle (at the base already) holds the desk; the reset button sits by
    // the hand.
    EXPECT_NEAR(glm::distance(m_podium->GetPodiumHandle()->m_position, base), 0.0f, 1e-4f);
    EXPECT_TRUE(m_podium->GetButton("resetPosition")->m_visible);
    // The user turns away: the desk stays.
    ASSERT_TRUE(m_vr->SetHeadPose(glm::vec3(0.0f, 1.6f, 0.0f),
                                  glm::angleAxis(glm::radians(120.0f), glm::vec3(0.0f, 1.0f, 0.0f))));
    Frames(30);
    EXPECT_NEAR(glm::distance(m_podium->GetBasePosition(), base), 0.0f, 1e-4f);
    Press("toggleFixedPosition");
    EXPECT_FALSE(ConfigManager::GetBoolVariable("toggleFixedLocation"));
}

TEST_F(PodiumSession, TheTeleprompterHandleDragsItByTheDelta)
{
    ASSERT_NO_FATAL_FAILURE(AddScripts());
    Frames(1);
    const std::shared_ptr<InteractivePoint> handle = m_podium->GetTeleprompterHandle();
    ASSERT_TRUE(handle->m_enabled);
    const glm::vec3 rest = handle->m_position;
    Teleprompter* teleprompter = m_core->GetTeleprompter();
    const glm::vec3 before = teleprompter->GetPosition();
    ASSERT_NO_FATAL_FAILURE(TipAt(rest));
    Trigger(true);
    ASSERT_TRUE(handle->m_isGrabbed);
    const glm::vec3 delta(0.12f, 0.0f, 0.05f);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(TipAt(rest + delta));
    Frames(5);
    const float seconds = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
    Trigger(false);
    const glm::vec3 moved = teleprompter->GetPosition() - before;
    // Along the handle's pull, by the pull times the frames' time.
    ASSERT_GT(glm::length(moved), 0.0f);
    EXPECT_GT(glm::dot(glm::normalize(moved), glm::normalize(delta)), 0.999f);
    EXPECT_LT(glm::length(moved), glm::length(delta) * (seconds + 0.1f));
    // Let go, the handle goes back to its place on the arc.
    ASSERT_NO_FATAL_FAILURE(TipAt(m_podium->GetBasePosition() + glm::vec3(0.0f, 0.0f, 0.5f)));
    Frames(1);
    EXPECT_NEAR(glm::distance(handle->m_position, rest), 0.0f, 1e-3f);
}
} // namespace

// A button's label is drawn the first time the button shows it, and again
// after a new text: a podium that never shows draws none.
TEST_F(PodiumSession, AButtonsLabelIsDrawnWhenItFirstShows)
{
    PodiumButton* minimize = m_podium->GetButton("minimize");
    PodiumButton* hidden = m_podium->GetButton("togglePlay");
    ASSERT_NE(minimize, nullptr);
    ASSERT_NE(hidden, nullptr);
    ASSERT_TRUE(minimize->m_visible);
    ASSERT_FALSE(hidden->m_visible);
    ASSERT_TRUE(hidden->m_hasLabel);
    ASSERT_NE(minimize->m_labelTexture, nullptr);
    EXPECT_NE(minimize->m_labelTexture->name, 0xFFFFFFFFu);
    EXPECT_EQ(hidden->m_labelTexture, nullptr);
    EXPECT_GT(hidden->m_labelSize.x, 0);

    // The podium gives the button its own text back at its next update.
    minimize->SetLabel("Fold Away", "Medium");
    EXPECT_EQ(minimize->m_labelTexture, nullptr);
    Frames(2);
    EXPECT_EQ(minimize->m_labelText, "Minimize Podium");
    ASSERT_NE(minimize->m_labelTexture, nullptr);
    EXPECT_NE(minimize->m_labelTexture->name, 0xFFFFFFFFu);
}
