// The block selector, auto tracking and ray caster tools in a running engine
// with the scripted headset (Xvfb) on converted projects: blocks chosen with
// button 1 against numpy, the menus' controls and the configuration file
// python reads, the countdowns in a headset, the Cellpose-SAM preparation
// and the TotalSegmentator run through a fake runner and a late export, the
// frame dial and its display, and the ray box against numpy's matrices.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>

#include <glm/gtc/matrix_transform.hpp>

#include "common/dialogrecorder.h"
#include "capture/capturemanager.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/ovapplication.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/autoannotation/autotracker/autotracker.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "handsession.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/raycaster.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/autotracking/autotrackingtoollogic.h"
#include "toolchain/components/autotracking/autotrackingtoolmenuhandler.h"
#include "toolchain/components/autotracking/autotrackingtoolscene.h"
#include "toolchain/components/blockselector/blockselectortoollogic.h"
#include "toolchain/components/blockselector/blockselectortoolmenuhandler.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/raycaster/raycastertoollogic.h"
#include "toolchain/components/raycaster/raycastertoolmenuhandler.h"
#include "vrselector/vrselector.h"
#include "python/pythonfolder.h"

namespace
{
using HandTest::Floats;
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;
using HandTest::Mat;
using HandTest::PythonNumbers;
using HandTest::RadialAccess;

// Every GUI action dispatched to all receivers while it lives.
class ActionRecorder : public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    // Registering with the mask of all events makes the recorder hear actions meant for either
    // hand's menu, and those the tools send themselves.
    explicit ActionRecorder(QX::EventManager* events) : m_events(events)
    {
        events->Register<QX::BasicEvents::GUIAction>(this, QX::k_allEventsMask);
    }
    // Takes the listener off again, so the event manager must outlive the recorder. As a local of
    // a test body it is gone before TearDown runs.
    ~ActionRecorder() override { m_events->RemoveListener<QX::BasicEvents::GUIAction>(this); }
    void OnEvent(const QX::BasicEvents::GUIAction& event) override { actions.push_back(event); }
    // Compares the name alone; arguments and values are left to the caller, who walks the list.
    // Zero means no such action has been dispatched since the recorder was made.
    int Count(const std::string& name) const
    {
        int n = 0;
        for (const auto& a : actions)
            n += a.m_action == name ? 1 : 0;
        return n;
    }
    // Copies in the order of arrival, so a test can still read an action's fields long after its
    // dispatch.
    std::vector<QX::BasicEvents::GUIAction> actions;

private:
    QX::EventManager* m_events;
};

// The fake runner (its record and its label image as the environment asks)
// where the engine looks for the organ segmentation's runner; the install
// goes by a rename, as other test processes write the same file.
void InstallFakeRunner()
{
    const std::filesystem::path folder = std::filesystem::path(GetPythonFolder().string()) / "totalSegmentatorRunner";
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / "generateTotalSegmentatorMask.py";
    // The process id keeps the temporary files of parallel test processes apart. The file lies in
    // the target's own folder, so the rename below stays within one file system.
    const std::string temporary = target.string() + ".tmp-" + std::to_string(getpid());
    OrvTest::WriteFile(temporary, OrvTest::ReadFile(ORV_FAKE_RUNNER));
    // The rename replaces an older script in one step: a reader finds either the old script or the
    // new one, never half of one.
    std::filesystem::rename(temporary, target);
}

// These checks call static functions, so they need no engine, project or headset.
TEST(BlockToolsArithmetic, SelectionModesFrameStepsAndTexts)
{
    // Button word: bit 0 touched, bit 1 pressed.
    EXPECT_EQ(BlockSelectorToolLogic::SelectionMode(0), 0);
    // The two bits change places: a touch counts 2 and a press 1. So touched alone (1) gives 2,
    // both (3) give 3, and a press without a touch (2) gives 1.
    EXPECT_EQ(BlockSelectorToolLogic::SelectionMode(1), 2);
    EXPECT_EQ(BlockSelectorToolLogic::SelectionMode(3), 3);
    EXPECT_EQ(BlockSelectorToolLogic::SelectionMode(2), 1);
    // The text has four leading blanks, six decimals and the unit on a second line. The cell size
    // test below expects the same form from the label.
    EXPECT_EQ(BlockSelectorToolMenuHandler::CellSizeText(30.0f), "    30.000000\nvoxels");

    // Turning the dial down steps a frame on and turning it up steps a frame back. The ends meet,
    // so 0 to 7 counts as one down. Other jumps go by the plain difference: 6 to 1 is down and
    // gives +1, though the way round through 7 and 0 would be shorter.
    const struct
    {
        int prev, cur, step;
    } steps[] = {
        {0, 7, 1}, {7, 0, -1}, {3, 2, 1}, {2, 3, -1}, {4, 4, 0},
        // Several detents at once still move one frame.
        {0, 3, -1}, {6, 1, 1},
    };
    for (const auto& s : steps)
        EXPECT_EQ(AutoTrackingToolScene::FrameStepForDetents(s.prev, s.cur), s.step) << s.prev << "->" << s.cur;
    // The weight is clamped to 0 to 1 before it is written with two decimals, so 1.7 shows as 1.00
    // and -0.2 as 0.00.
    EXPECT_EQ(AutoTrackingToolMenuHandler::LambdaText(1.7f), "1.00");
    EXPECT_EQ(AutoTrackingToolMenuHandler::LambdaText(-0.2f), "0.00");
    EXPECT_EQ(AutoTrackingToolMenuHandler::LambdaText(0.456f), "0.46");
    // The half side is 0.025 times the length of the stack's diagonal: for 100 on each axis 0.025
    // * 173.205 = 4.330, which is the root of 18.75. The box test further down computes the same
    // with numpy.
    EXPECT_NEAR(AutoTrackingToolLogic::NewBoxHalfSide(glm::vec3(100.0f)), std::sqrt(18.75f), 1e-5f);

    // The area is 4 * scale^2 * size^2, here 4 * 0.01 * 40000 = 1600.
    EXPECT_EQ(RayCasterToolMenuHandler::BoxScaleText(0.1f, 200.0f, "units"), "1600.00 units2");
    EXPECT_EQ(RayCasterToolMenuHandler::ThicknessText(1.234f, "mm"), "Thickness: 1.23 mm");
    EXPECT_EQ(RayCasterToolMenuHandler::VolumeText(10.0f, "um"), "Volume: 10.00 cubic um");
}

TEST(BlockToolsArithmetic, WidthsSnapToWholeVoxels)
{
    // Widths are fractions of an axis, so with 37 voxels one voxel is 1/37. A width goes to the
    // nearest whole number of voxels but not below one: 0.2 becomes 1, 1.4 becomes 1, 1.6 becomes
    // 2 and 3.51 becomes 4.
    const double v = 1.0 / 37.0;
    const struct
    {
        double width;
        double expected;
    } rows[] = {
        {0.2 * v, v}, {0.999 * v, v}, {1.4 * v, v}, {1.6 * v, 2.0 * v}, {3.49 * v, 3.0 * v}, {3.51 * v, 4.0 * v},
    };
    // A failing row prints its width in voxels, which is easier to find in the table than the
    // fraction.
    for (const auto& r : rows)
        EXPECT_NEAR(RayCasterToolLogic::SnapWidth(static_cast<float>(r.width), v), r.expected, 1e-6)
            << r.width / v;
    // No voxels (a project of surfaces only): kept as it is.
    EXPECT_EQ(RayCasterToolLogic::SnapWidth(0.0123f, 0.0), 0.0123f);
    // An infinite voxel size is what dividing one by a count of zero gives. The comparison is
    // exact, since the width must come back unrounded.
    EXPECT_EQ(RayCasterToolLogic::SnapWidth(0.0123f, std::numeric_limits<double>::infinity()), 0.0123f);
}

// ---------------------------------------------------------------- sessions

using HandTest::RuntimeFromTracked;

// The base of the sessions below. A test calls Open and then Choose, and the other helpers rely on
// the project and the controller these two set. An ASSERT inside a helper leaves that helper
// alone, so the tests ask HasFatalFailure after each such call before they go on.
class BlockToolSession : public HandTest::HandSession
{
protected:
    // The exporter is static and would outlast the test, while a fake may hold references to the
    // test's locals, so it is cleared here. Torch mode, which Choose switches on, is switched off
    // while the engine is still up; the base's teardown comes last.
    void TearDown() override
    {
        BlockSelectorToolMenuHandler::SetExporter(nullptr);
        m_core->SetTorchMode(false);
        HandTest::HandSession::TearDown();
    }
    // Converts the volume the python lines write to argv[1] (a .tif or
    // .nii) and opens it, placed in front of the right hand.
    // Several files (argv[1] ...) are the frames of a series.
    void Open(const std::string& python, int files = 1)
    {
        const std::string folder = OrvTest::MakeScratchDir("blocktools");
        // The folder's own name serves for the files too: folder/name.tif goes in and
        // folder/out/name.orv comes out.
        const std::string name = std::filesystem::path(folder).filename().string();
        std::vector<std::string> inputs;
        std::string quoted;
        for (int i = 0; i < files; ++i)
        {
            // A single volume is name.tif. Three files become name_0.tif, name_1.tif and
            // name_2.tif, and their order here is the order of the frames on the converter's
            // command line.
            inputs.push_back(folder + "/" + name + (files > 1 ? "_" + std::to_string(i) : "") + ".tif");
            quoted += " " + OrvTest::ShellQuote(inputs.back());
        }
        // Kept so that a test can read the source volume again with python and compare it with
        // what the engine shows.
        m_input = inputs.front();
        const OrvTest::ProcessResult made = OrvTest::RunPython(python, inputs);
        ASSERT_EQ(made.exitCode, 0) << made.output;
        m_orv = folder + "/out/" + name + ".orv";
        // The converter runs as a process of its own, and its error stream is joined to the output
        // so that a failure below prints the reason.
        const OrvTest::ProcessResult converted = OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) +
                                                                     " convert" + quoted + " -o " +
                                                                     OrvTest::ShellQuote(m_orv) + " 2>&1");
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        ASSERT_NO_FATAL_FAILURE(OpenInRuntimeRoom(m_orv, 2));
        m_project = m_core->GetCurrentProject();
        ASSERT_NE(m_project, nullptr);
        ITransformation* transformation = m_project->GetTransformation();
        // A fixed scale, rotation and place make the world points the tests compute from model
        // points the same on every run.
        transformation->SetScale(0.005f);
        transformation->SetRotation(glm::mat4(1.0f));
        transformation->SetPosition(glm::vec3(0.2f, 0.3f, 1.2f));
        Steps(1);
    }
    void Choose(const std::string& tool)
    {
        // Choose needs an open project. The true below means the right hand; a test that wants the
        // tool in the left hand passes false itself.
        m_core->SetTorchMode(true);
        m_menus->SetTool(true, tool);
        Steps(2);
        // Asked of the engine after two frames, so a tool that was refused or replaced stops the
        // test here and not at some later null component.
        ASSERT_EQ(ActiveTool()->GetName(), tool);
        // The cast to the scripted class gives access to its record of vibrations. The result is
        // null if the hand holds some other kind of controller, which the next line catches.
        m_controller = std::dynamic_pointer_cast<ScriptedController>(m_vr->GetHand(HAND_RIGHT));
        ASSERT_NE(m_controller, nullptr);
    }
    // A GUI action to the right hand's tool menu.
    void Act(const std::string& name, const std::string& argument = "", float value = 0.0f, bool checked = false,
             float value2 = 0.0f)
    {
        // Builds the event a menu element would send. Receivers act within the dispatch, so tests
        // may read the configuration or the HUD right after Act; what a menu or tool refreshes in
        // its update needs a frame first.
        QX::BasicEvents::GUIAction action;
        action.m_action = name;
        action.m_argument = argument;
        action.m_value = value;
        // The second value is the lower end of a slider with two handles: the ray thresholds
        // arrive as 0.8 here and 0.2 in this field.
        action.m_value2 = value2;
        action.m_isChecked = checked;
        action.m_isOngoing = false;
        action.m_hand = 1;
        m_core->GetEventManager()->Dispatch(action, 8);
    }
    GUIElement* Menu() const
    {
        // Null if the tool in the right hand has no menu handler. Element passes the null on, and
        // LabelText and RadioItems turn it into a value that can be compared.
        ToolMenuHandler* handler = ActiveTool()->GetComponent<ToolMenuHandler>();
        return handler ? handler->GetMenuRoot() : nullptr;
    }
    // Null both when the menu has no element of that name and when it has one of another type. A
    // test that dereferences the result directly relies on the menu file's names, which
    // ExpectMenuFile checks for the three tools.
    template <typename T>
    T* Element(const char* name) const
    {
        GUIElement* root = Menu();
        return root ? dynamic_cast<T*>(root->FindElement(name)) : nullptr;
    }
    std::string LabelText(const char* name) const
    {
        const GUILabel* label = Element<GUILabel>(name);
        return label ? label->m_text : std::string("<none>");
    }
    // The captions in the order of the button's items. An item without a label is left out, so the
    // list can be shorter than the button's count.
    std::vector<std::string> RadioItems(const char* name) const
    {
        std::vector<std::string> items;
        if (const GUIRadioButton* radio = Element<GUIRadioButton>(name))
            for (int i = 0; i < radio->GetCount(); ++i)
                if (const GUILabel* label = radio->GetItemLabel(i))
                    items.push_back(label->m_text);
        return items;
    }
    // The HUD's text with the word wrap's breaks as blanks.
    std::string HudText() const
    {
        const GUILabel* label = dynamic_cast<GUILabel*>(m_core->GetHUD()->GetRoot()->FindElement("HudText"));
        std::string text = label ? label->m_text : std::string();
        // Each break is three characters and becomes one blank, so the text shrinks with every
        // turn and the loop ends. Real line feeds stay, and the expected texts contain them.
        for (size_t at = text.find("<n>"); at != std::string::npos; at = text.find("<n>"))
            text.replace(at, 3, " ");
        // A break at the very end would leave a blank that no expected text has.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }
    // The right hand's tip at a world point.
    void TipAt(const glm::vec3& world)
    {
        const ToolComponent* any = ActiveTool()->GetOrderedComponents().front().get();
        // Pose places the controller and not its tip, so the distance between the two is taken off
        // the target. It is measured in the hand's present orientation, which holds for the new
        // pose only if the hand faced back already; the check at the end catches a difference.
        const glm::vec3 offset = any->GetControllerTip(m_controller) - m_controller->GetPosition();
        Pose(HAND_RIGHT, RuntimeFromTracked(world - offset), HandTest::FacingBack());
        Steps(1);
        ASSERT_LT(glm::distance(any->GetControllerTip(m_controller), world), 1e-4f);
    }
    // From the volume's model space to the world. The 1 in the fourth place lets the translation
    // take part.
    glm::vec3 World(const glm::vec3& model) const
    {
        return glm::vec3(m_project->GetTransformation()->GetCorrectedTransform() * glm::vec4(model, 1.0f));
    }
    // Frames of a quarter second each until the check holds or the seconds
    // (of the wall clock: outside programs run meanwhile) have passed.
    bool FramesUntil(const std::function<bool()>& check, double seconds)
    {
        // The limit is in wall clock seconds while the engine's clock gains a quarter second a
        // turn. Twenty turns are five engine seconds but may take well under a second, so
        // countdowns pass quickly and outside programs still get their real time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end)
        {
            // The frame comes before the check, so even a condition that already holds costs one
            // frame.
            Step(0.25f);
            if (check())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // One last look after the deadline, for a condition that came true while the loop was
        // sleeping.
        return check();
    }

    // The path of the converted project; the segmentation is expected to name it when it asks for
    // the project to be opened again.
    std::string m_orv;
    std::string m_input;
    // Borrowed from the core. Once a run closes the project, as the organ segmentation does, this
    // pointer must not be used any more.
    VoxelProject* m_project = nullptr;
    // Null until Choose has run; TipAt and the vibration count need it.
    std::shared_ptr<ScriptedController> m_controller;
};

// Longer than one block may be (2048): a pyramid of two levels.
const char kBig[] = R"(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:6, 0:8, 0:2100]
tifffile.imwrite(sys.argv[1], (40 + (x * 7 + y * 5 + z * 3) % 200).astype(np.uint8))
)";

// 28 voxels along x, 20 along y and 24 along z, one frame and one channel. The longest side, 28,
// is the base of the ray caster's width checks. The values run from 40 to 239, so no voxel is
// zero.
const char kCube[] = R"(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:24, 0:20, 0:28]
tifffile.imwrite(sys.argv[1], (40 + (x * 7 + y * 5 + z * 3) % 200).astype(np.uint8))
)";

// The config file's value of a variable and its modification time, as
// python reads them.
std::pair<std::string, long long> StoredVariable(const char* name)
{
    // The file on disk is read by another program, so the tests see what was really saved and not
    // the engine's value in memory. The modification time in nanoseconds also reveals a write that
    // stored the same value again.
    const std::string path = QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
    const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import os, sys, xml.etree.ElementTree as ET
value = ''
for element in ET.parse(sys.argv[1]).getroot():
    if element.get('name') == sys.argv[2]:
        value = element.get('value')
print(value, os.stat(sys.argv[1]).st_mtime_ns)
)",
                                                          {path, name});
    // An EXPECT, because an ASSERT cannot leave a function that returns a value. After a failed
    // run the pair holds nothing useful, and the failure is on record.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::istringstream in(run.output);
    std::pair<std::string, long long> out;
    in >> out.first >> out.second;
    return out;
}

TEST_F(BlockToolSession, BlockSelectorChoosesTheBlockUnderTheTip)
{
    Open(kBig);
    ASSERT_FALSE(HasFatalFailure());
    Choose("BlockSelectorTool");
    ASSERT_FALSE(HasFatalFailure());
    const std::shared_ptr<BlockSelector> selector = m_project->GetBlockSelector();
    ASSERT_NE(selector, nullptr);
    const int height = m_project->GetProjectFile().GetPyramidHeight();
    ASSERT_GE(height, 1);
    // The slider counts from 1 and the selector from 0, so height + 1 selects level height, the
    // level with the smallest blocks.
    Act("set_resolution_level", "", static_cast<float>(height + 1));
    Steps(1);
    ASSERT_EQ(selector->GetResolutionLevel(), height);
    const ITransformation::Box box = m_project->GetTransformation()->GetBoundingBox();
    // A point well inside one block. With a height of 1 there are two blocks per axis, and 0.8,
    // 0.3 and 0.6 of the way fall into block (1, 0, 1).
    const glm::vec3 point = glm::mix(box.first, box.second, glm::vec3(0.8f, 0.3f, 0.6f));
    TipAt(World(point));
    ASSERT_FALSE(HasFatalFailure());
    // Hovering over a block must not choose it.
    EXPECT_FALSE(selector->HasSelection());
    // A touch of button 1 adds the block.
    Touch(HAND_RIGHT, QX::VR::BUTTON_A, true);
    // Two frames with the finger resting: the block must be added once and not toggled off or
    // listed twice by the second frame.
    Steps(2);
    const std::vector<uint64_t> ids = selector->GetSelectedNodeIDs();
    ASSERT_EQ(ids.size(), 1u);
    const glm::ivec3 cell = BlockSelector::NodeToCell(ids[0], m_project->GetProjectFile().GetTreeK(), height);
    // The block's index is the distance from the lower corner divided by the block size, rounded
    // down. The minimum with n - 1 puts a point on the upper face into the last block and not into
    // one beyond it.
    const std::vector<float> expected = PythonNumbers(R"(
import sys
import numpy as np
lo, hi, p = np.array([float(v) for v in sys.argv[1].split(',')]).reshape(3, 3)
n = 2 ** int(sys.argv[2])
print(' '.join(str(int(v)) for v in np.minimum(np.floor((p - lo) / ((hi - lo) / n)), n - 1)))
)",
                                                      {Floats({box.first.x, box.first.y, box.first.z, box.second.x,
                                                               box.second.y, box.second.z, point.x, point.y,
                                                               point.z}),
                                                       std::to_string(height)});
    ASSERT_EQ(expected.size(), 3u);
    // Small whole numbers are exact in a float, so the cells can be compared without a tolerance.
    EXPECT_EQ(cell, glm::ivec3(expected[0], expected[1], expected[2]));
    // A press removes it again. Button 1 is the face button, which changes
    // the tool when no tool uses it; this press was the tool's.
    const int slot = m_tools->GetPrimarySlotIndex();
    // Counted before the press, so that the check below covers this press and not earlier pulses.
    const size_t pulses = m_controller->GetVibrations().size();
    Press(HAND_RIGHT, QX::VR::BUTTON_A, true);
    Steps(2);
    // Press and touch are let go before the same frame. A touch left over on its own would be the
    // adding mode, and the block would be chosen again.
    Press(HAND_RIGHT, QX::VR::BUTTON_A, false);
    Touch(HAND_RIGHT, QX::VR::BUTTON_A, false);
    Steps(1);
    EXPECT_TRUE(selector->GetSelectedNodeIDs().empty());
    ASSERT_EQ(ActiveTool()->GetName(), "BlockSelectorTool");
    EXPECT_EQ(m_tools->GetPrimarySlotIndex(), slot);
    EXPECT_EQ(m_controller->GetVibrations().size(), pulses);

    // The level slider runs from 1 to the pyramid height + 1, which the
    // file's header gives.
    const OrvTest::ProcessResult header = OrvTest::RunPython(R"(
import json, subprocess, sys
out = json.loads(subprocess.run([sys.executable, sys.argv[1], sys.argv[2]], check=True,
                                capture_output=True).stdout)
print(out['header']['pyramidHeight'])
)",
                                                             {ORV_ORVREADER, m_orv});
    ASSERT_EQ(header.exitCode, 0) << header.output;
    Act("set_resolution_level", "", 1.0f);
    // The slider and its label are brought up to date by the menu's refresh, so frames pass before
    // they are read.
    Steps(2);
    const GUISlider* level = Element<GUISlider>("resolution_level_slider");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetMin(), 1.0f);
    // The expected end comes from python's reading of the project file, not from the engine's own
    // height. For a height of 1 the slider ends at 2.
    EXPECT_EQ(level->GetMax(), static_cast<float>(std::stoi(header.output) + 1));
    EXPECT_EQ(level->GetValue(), 1.0f);
    EXPECT_EQ(LabelText("resolution_level_value"), "1");
}

TEST_F(BlockToolSession, CellSizeStaysInItsRangeAndIsSavedOncePerChange)
{
    Open(kCube);
    ASSERT_FALSE(HasFatalFailure());
    Choose("BlockSelectorTool");
    ASSERT_FALSE(HasFatalFailure());
    Act("set_cell_size", "", 3.0f);
    // At the lower end of 3 the step down changes nothing. The same holds for the step up at 240
    // below.
    Act("dec_cell_size");
    EXPECT_EQ(ConfigManager::GetFloatVariable("ovFindCellSize"), 3.0f);
    EXPECT_EQ(LabelText("cell_size_value"), "    3.000000\nvoxels");
    Act("set_cell_size", "", 240.0f);
    Act("inc_cell_size");
    EXPECT_EQ(ConfigManager::GetFloatVariable("ovFindCellSize"), 240.0f);
    EXPECT_EQ(Element<GUISlider>("cell_size_slider")->GetValue(), 240.0f);
    Act("dec_cell_size");
    // One step down from 240, saved within the action itself: no frame has passed since.
    EXPECT_EQ(StoredVariable("ovFindCellSize").first, "239.000000");
    Steps(3);
    // Value and time together, so the comparison below fails on a rewrite even if the value is the
    // same.
    const std::pair<std::string, long long> settled = StoredVariable("ovFindCellSize");
    // Frames without a change write nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The pause before these frames puts a clear gap between the times, so a new write could not
    // carry the old one's.
    Steps(5);
    EXPECT_EQ(StoredVariable("ovFindCellSize"), settled);
    // 500 is stored as it is, and clamped (and saved) at the next refresh.
    Act("set_cell_size", "", 500.0f);
    EXPECT_EQ(StoredVariable("ovFindCellSize").first, "500.000000");
    // This one frame brings the value back to the upper end and writes it.
    Steps(1);
    EXPECT_EQ(StoredVariable("ovFindCellSize").first, "240.000000");
    EXPECT_EQ(LabelText("cell_size_value"), "    240.000000\nvoxels");
    const std::pair<std::string, long long> clamped = StoredVariable("ovFindCellSize");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The clamping is a single write. Were it repeated at each refresh, the modification time
    // would move on here.
    Steps(5);
    EXPECT_EQ(StoredVariable("ovFindCellSize"), clamped);
    // The check box follows the logic's cursor choice.
    Act("show_size", "", 0.0f, true);
    Steps(1);
    // The logic and the box are checked separately: the action changes the one, and the refresh
    // copies it to the other.
    EXPECT_TRUE(ActiveTool()->GetComponent<BlockSelectorToolLogic>()->GetShowCellSize());
    EXPECT_TRUE(Element<GUICheckBox>("show_size_checkbox")->IsChecked());
    // Arguments that are not numbers are ignored.
    Act("select_ml_model", "1");
    // The model stays at the 1 set just before; a text must not reset it to 0 either.
    Act("select_ml_model", "x");
    // More than a 32-bit int can hold, so this tests the conversion's overflow and not its syntax.
    Act("select_inference_channel", "9999999999999");
    auto* handler = ActiveTool()->GetComponent<BlockSelectorToolMenuHandler>();
    EXPECT_EQ(handler->GetSelectedModel(), 1);
}

TEST_F(BlockToolSession, ChannelsListTheProjectsAndFallBackToTheFirst)
{
    Open(R"(
import sys
import numpy as np
import tifffile
z, c, y, x = np.mgrid[0:6, 0:2, 0:9, 0:10]
tifffile.imwrite(sys.argv[1], ((x * 20 + y * 9 + c * 60 + z * 5) % 256).astype(np.uint8), imagej=True,
                 metadata={'axes': 'ZCYX'})
)");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(m_project->GetChannelCount(), 2);
    Choose("BlockSelectorTool");
    ASSERT_FALSE(HasFatalFailure());
    // Indices count from 0, so 3 lies beyond the two channels 0 and 1. The choice is corrected at
    // the next refresh, hence the frame before the checks.
    Act("select_inference_channel", "3");
    Steps(1);
    // The captions count from 1 while the selected index counts from 0.
    EXPECT_EQ(RadioItems("inference_channels_radio_button"), (std::vector<std::string>{"Ch. 1", "Ch. 2"}));
    EXPECT_EQ(Element<GUIRadioButton>("inference_channels_radio_button")->GetSelectedIndex(), 0);
    EXPECT_EQ(ActiveTool()->GetComponent<BlockSelectorToolMenuHandler>()->GetSelectedChannel(), 0);
}

TEST_F(BlockToolSession, CellposeWithoutASelectionOnlyHints)
{
    const std::string menus = std::string(ORV_RESOURCES_SOURCE) + "/Menus";
    // The menu files are read from the source tree and need no project. The handlers and these
    // tests find elements by name, so a renamed element would otherwise show up as a null pointer.
    MenuTest::ExpectMenuFile(menus, "BlockSelectorToolMenu.xml",
                             {"ml_model_radio_button", "inference_channels_radio_button", "resolution_level_value",
                              "resolution_level_slider", "cell_size_value", "cell_size_slider",
                              "show_size_checkbox"});
    MenuTest::ExpectMenuFile(menus, "AutoTrackingToolMenu.xml",
                             {"inference_channels_radio_button", "lambda_tta_slider", "lambda_tta_value"});
    MenuTest::ExpectMenuFile(menus, "RayCasterToolMenu.xml",
                             {"IntensityVsDisHistogram", "RayThresholdsSlider", "ThicknessText", "VolumeText",
                              "ray_lock_radio_button", "boxScaleSlider", "boxScaleValue", "show_ray_checkbox",
                              "skip_preview_checkbox", "auto_ray_cast_checkbox"});
    Open(kCube);
    ASSERT_FALSE(HasFatalFailure());
    Choose("BlockSelectorTool");
    ASSERT_FALSE(HasFatalFailure());
    ActionRecorder recorder(m_core->GetEventManager());
    // Without a selection: the hint, and nothing else.
    m_core->GetVRSelector()->TrySetState(0);
    // State 0 is the desktop without a headset. There the answer comes at once, with no countdown
    // before it.
    Steps(1);
    Act("do_inference");
    EXPECT_EQ(HudText(), "Please use block selector tool to select inference area.");
    // This action comes with the result of a run, so a count of zero shows that none took place.
    EXPECT_EQ(recorder.Count("show_mask_octree"), 0);
    Steps(1);
}

TEST_F(BlockToolSession, CellposeInAHeadsetRunsOnceAfterTheCountdown)
{
    Open(kBig);
    ASSERT_FALSE(HasFatalFailure());
    Choose("BlockSelectorTool");
    ASSERT_FALSE(HasFatalFailure());
    const std::shared_ptr<BlockSelector> selector = m_project->GetBlockSelector();
    // Slider value 2 is level 1, which halves the volume along each axis.
    Act("set_resolution_level", "", 2.0f);
    Steps(1);
    const int level = selector->GetResolutionLevel();
    ASSERT_EQ(level, 1);
    const ITransformation::Box box = m_project->GetTransformation()->GetBoundingBox();
    TipAt(World(glm::mix(box.first, box.second, glm::vec3(0.7f, 0.2f, 0.9f))));
    ASSERT_FALSE(HasFatalFailure());
    Touch(HAND_RIGHT, QX::VR::BUTTON_A, true);
    // One frame with the finger on the button and one after it: a single short touch that leaves
    // one block chosen.
    Steps(1);
    Touch(HAND_RIGHT, QX::VR::BUTTON_A, false);
    Steps(1);
    ASSERT_EQ(selector->GetSelectedNodeIDs().size(), 1u);
    // Taken before the run, because the expected region is computed from this block afterwards.
    const glm::ivec3 cell =
        BlockSelector::NodeToCell(selector->GetSelectedNodeIDs()[0], m_project->GetProjectFile().GetTreeK(), level);
    ActionRecorder recorder(m_core->GetEventManager());
    Act("do_inference");
    EXPECT_TRUE(BlockSelectorToolMenuHandler::IsInferenceScheduled());
    EXPECT_EQ(HudText(), "Inference will begin shortly, turning VR off.\nPlease remove the VR headset.");
    Steps(2);
    // Asking again during the countdown must not start a second one; the count of exactly one run
    // below depends on it.
    Act("do_inference");
    // Ten frames of 0.3 make three seconds, in which the countdown must not have ended.
    Steps(10, 0.3f);
    EXPECT_TRUE(BlockSelectorToolMenuHandler::IsInferenceScheduled());
    EXPECT_EQ(recorder.Count("show_mask_octree"), 0);
    ASSERT_TRUE(FramesUntil([&] { return recorder.Count("show_mask_octree") > 0; }, 30.0));
    // More frames after the first result, so that a second run, had one been scheduled, would show
    // in the count.
    Steps(30);
    EXPECT_FALSE(BlockSelectorToolMenuHandler::IsInferenceScheduled());
    EXPECT_EQ(recorder.Count("show_mask_octree"), 1);
    for (const auto& a : recorder.actions)
    {
        if (a.m_action == "show_mask_octree")
        {
            EXPECT_FLOAT_EQ(a.m_value, -999.9f);
            EXPECT_TRUE(a.m_isChecked);
        }
    }
    // The headset is left; the region is numpy's box of the block.
    EXPECT_EQ(m_core->GetVRSelector()->GetCurrentState(), 0);
    // At level 1 a block measures half the volume. Block c reaches from lo + c * size to lo + (c +
    // 1) * size, so index 1 on an axis covers the upper half and index 0 the lower.
    const std::vector<float> expected = PythonNumbers(R"(
import sys
import numpy as np
lo, hi, cell = np.array([float(v) for v in sys.argv[1].split(',')]).reshape(3, 3)
size = (hi - lo) * 0.5 ** int(sys.argv[2])
print(' '.join('%.6f' % v for v in list(lo + cell * size) + list(lo + (cell + 1) * size)))
)",
                                                      {Floats({box.first.x, box.first.y, box.first.z, box.second.x,
                                                               box.second.y, box.second.z, float(cell.x),
                                                               float(cell.y), float(cell.z)}),
                                                       std::to_string(level)});
    ASSERT_EQ(expected.size(), 6u);
    ROIManager* roi = m_project->GetROIManager();
    for (int axis = 0; axis < 3; ++axis)
    {
        EXPECT_NEAR(roi->GetMin()[axis], expected[axis], 1e-3f) << axis;
        EXPECT_NEAR(roi->GetMax()[axis], expected[axis + 3], 1e-3f) << axis;
    }
    // The region that was set for the run stays locked to the block after it.
    EXPECT_TRUE(roi->GetLocked());
    EXPECT_EQ(m_project->GetOctree()->GetResolutionMode(), 1);
    EXPECT_EQ(m_project->GetOctree()->GetFixedLevel(), 0);
}

// The fake export: finishes when the test says so.
struct LateExport
{
    // Must stand before the future, as members are initialised in this order and the future is
    // taken from the promise.
    std::promise<MaskExportResult> promise;
    // Shared, because the exporter hands out a copy while the test keeps this one; a plain future
    // cannot be copied.
    std::shared_future<MaskExportResult> future = promise.get_future().share();
    std::string folder;
    // Shows that a run asks for its export once.
    int calls = 0;
};

TEST_F(BlockToolSession, TotalSegmentatorRunsAfterTheExportAndReopensTheProject)
{
    InstallFakeRunner();
    OrvTest::ScopedEnvs env;
    const std::string record = OrvTest::MakeScratchDir("tsrecord") + "/runner.json";
    // Set before the run, as the runner is a child process and takes its environment from this one
    // when it starts.
    env.Set("FAKE_RUNNER_LOG", record);
    Open(kCube);
    ASSERT_FALSE(HasFatalFailure());
    // A CT volume with its orientation.
    m_project->GetProjectFile().SaveNIfTIAffine(glm::scale(glm::mat4(1.0f), glm::vec3(0.8f, 0.8f, 1.5f)));
    // The first column is (0.8, 0, 0, 0) once the affine has been stored. The next test shows that
    // a project without an orientation is refused, so this is a precondition of the run.
    ASSERT_NE(m_project->GetProjectFile().GetNIfTIAffine()[0], glm::vec4(0.0f));
    Choose("BlockSelectorTool");
    ASSERT_FALSE(HasFatalFailure());
    // Shared with the lambda, which the static exporter keeps until TearDown, after this test's
    // locals are gone.
    auto late = std::make_shared<LateExport>();
    // Called from within the action. It notes the folder and the channels and returns a future
    // that is not ready yet, which holds the run at the export for as long as the test likes.
    BlockSelectorToolMenuHandler::SetExporter([late](ProjectIO::Project, const std::string& folder,
                                                     std::vector<int> channels) {
        ++late->calls;
        late->folder = folder;
        EXPECT_EQ(channels, std::vector<int>{0});
        return late->future;
    });
    m_core->GetVRSelector()->TrySetState(0);
    Steps(1);
    ActionRecorder recorder(m_core->GetEventManager());
    Act("select_ml_model", "1");
    Act("do_inference");
    EXPECT_TRUE(BlockSelectorToolMenuHandler::IsSegmentationRunning());
    EXPECT_EQ(late->calls, 1);
    // The project is closed for the run, so m_project is not touched from here on.
    EXPECT_EQ(m_core->GetCurrentProject(), nullptr);
    // A private folder of the run.
    struct stat info = {};
    ASSERT_EQ(stat(late->folder.c_str(), &info), 0);
    // The mask also keeps the set-id and sticky bits, so this demands exactly read, write and
    // search for the owner and nothing for others.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // The export is still pending in these frames. The runner's record must not exist yet, as the
    // runner reads what the export writes.
    Steps(20);
    EXPECT_FALSE(std::filesystem::exists(record)) << "the runner started before the export finished";
    MaskExportResult done;
    done.written = 10;
    // Fulfilling the promise is the signal to go on; the run notices it in a later frame, so
    // frames follow until the project is opened again.
    late->promise.set_value(done);
    ASSERT_TRUE(FramesUntil([&] { return recorder.Count("dense_voxel_action") > 0; }, 30.0));
    // The record proves that the runner was really started, since the failure message alone could
    // have come from an earlier step.
    EXPECT_TRUE(std::filesystem::exists(record));
    EXPECT_FALSE(BlockSelectorToolMenuHandler::IsSegmentationRunning());
    // The fake leaves no label image: the run failed, which the user hears.
    EXPECT_EQ(HudText(), "TotalSegmentator has failed to create masks for your data. Please contact us for support.");
    for (const auto& a : recorder.actions)
    {
        if (a.m_action == "dense_voxel_action")
        {
            // The project was closed at the start, so the action has to carry its path for the
            // reopening.
            EXPECT_EQ(a.m_argument, m_orv);
        }
    }
    // The run's folder is removed after a failure too.
    EXPECT_FALSE(std::filesystem::exists(late->folder));
}

TEST_F(BlockToolSession, TotalSegmentatorSucceedsAndRefusesAProjectWithoutOrientation)
{
    InstallFakeRunner();
    OrvTest::ScopedEnvs env;
    const std::string labels = OrvTest::MakeScratchDir("tslabels") + "/labels.npy";
    // The label image has the cube's shape of 24 x 20 x 28 and repeats the values 0, 1 and 2, so
    // background and two organs are present.
    ASSERT_EQ(OrvTest::RunPython("import sys, numpy as np\n"
                                 "np.save(sys.argv[1], (np.arange(24 * 20 * 28).reshape(24, 20, 28) % 3)"
                                 ".astype(np.uint16))\n",
                                 {labels})
                  .exitCode,
              0);
    env.Set("FAKE_RUNNER_MODE", "labels");
    env.Set("FAKE_LABELS", labels);
    // Installed before the refusal, which comes as a dialog: the recorder keeps its text for the
    // checks below.
    const auto dialogs = OrvTest::DialogRecorder::Install();
    Open(kCube);
    ASSERT_FALSE(HasFatalFailure());
    Choose("BlockSelectorTool");
    ASSERT_FALSE(HasFatalFailure());
    m_core->GetVRSelector()->TrySetState(0);
    Steps(1);
    int exports = 0;
    // Hands out a result that is ready at once. The local promise may go, as the shared state
    // lives on in the future. The counter is captured by reference, so this exporter must not be
    // called after the test's end.
    BlockSelectorToolMenuHandler::SetExporter([&exports](ProjectIO::Project, const std::string&, std::vector<int>) {
        ++exports;
        std::promise<MaskExportResult> ready;
        ready.set_value(MaskExportResult());
        return ready.get_future().share();
    });
    Act("select_ml_model", "1");
    Act("do_inference");
    // The refusal has to come before anything is exported or closed, so the project is still open
    // and m_project can be used below.
    EXPECT_EQ(exports, 0);
    EXPECT_NE(m_core->GetCurrentProject(), nullptr);
    EXPECT_FALSE(BlockSelectorToolMenuHandler::IsSegmentationRunning());
    ASSERT_EQ(dialogs->Texts().size(), 1u);
    EXPECT_NE(dialogs->Texts()[0].find("Unfortunately we don't have enough metadata to apply totalsegmentator"),
              std::string::npos);

    // With an orientation the fake's labels become the project's masks.
    m_project->GetProjectFile().SaveNIfTIAffine(glm::mat4(1.0f));
    ActionRecorder recorder(m_core->GetEventManager());
    // The model chosen above is still selected; nothing but the stored orientation differs from
    // the refused attempt.
    Act("do_inference");
    EXPECT_EQ(exports, 1);
    ASSERT_TRUE(FramesUntil([&] { return recorder.Count("dense_voxel_action") > 0; }, 30.0));
    EXPECT_EQ(HudText(), "TotalSegmentator has created masks for your data!");
    // The four characters of ".orv" are cut off and ".ovk" takes their place, so the masks are
    // expected beside the project.
    const std::string ovk = m_orv.substr(0, m_orv.size() - 4) + ".ovk";
    EXPECT_TRUE(std::filesystem::exists(ovk));
}

// ---------------------------------------------------------------- auto tracking

// Three frames, one file each.
const char kSeries[] = R"(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:6, 0:9, 0:10]
for t, path in enumerate(sys.argv[1:]):
    tifffile.imwrite(path, ((x * 20 + y * 9 + z * 5 + t * 70) % 256).astype(np.uint8), photometric='minisblack')
)";

// One frame with three channels. The axes entry makes the second dimension channels and not more
// slices, and the step of 60 gives each channel its own values.
const char kThreeChannels[] = R"(
import sys
import numpy as np
import tifffile
z, c, y, x = np.mgrid[0:6, 0:3, 0:9, 0:10]
tifffile.imwrite(sys.argv[1], ((x * 20 + y * 9 + c * 60 + z * 5) % 256).astype(np.uint8), imagej=True,
                 metadata={'axes': 'ZCYX'})
)";

// DialTo and DisplayPixels work on m_scene, which a test has to fetch from the tool after Choose.
class AutoTrackingSession : public BlockToolSession
{
protected:
    // Rests the dial in the middle of a detent, untouched; one frame.
    void DialTo(int detent)
    {
        // One of eight detents in radians, about 0.785. The half added below puts detent 7 at
        // 5.89, away from both edges, where rounding could tip it into a neighbour.
        const float step = 6.28318531f / 8.0f;
        m_scene->m_dial.angle[0] = (static_cast<float>(detent) + 0.5f) * step;
        // Without speed the dial's own update leaves the angle where it was put.
        m_scene->m_dial.velocity[0] = 0.0f;
        Steps(1);
        // The dial derives the detent from the angle in its update, so this also shows that the
        // frame took the angle over.
        ASSERT_EQ(m_scene->m_dial.currentDetent[0], detent);
    }
    // The display's picture as bytes.
    std::vector<uint8_t> DisplayPixels()
    {
        std::vector<uint8_t> pixels(ControllerDisplay::kWidth * ControllerDisplay::kHeight * 4);
        // The engine's read framebuffer is put back afterwards, so that reading the picture does
        // not disturb what is drawn or read next. A current GL context is needed.
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        m_scene->m_display.GetFrameBuffer().BindForRead();
        glReadPixels(0, 0, ControllerDisplay::kWidth, ControllerDisplay::kHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
        return pixels;
    }
    AutoTrackingToolScene* m_scene = nullptr;
};

TEST_F(AutoTrackingSession, TheDialStepsOneFramePerChangeAndTheDisplayFollows)
{
    Open(kSeries, 3);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(m_project->GetFrameCount(), 3);
    Choose("AutoTrackingTool");
    ASSERT_FALSE(HasFatalFailure());
    m_scene = ActiveTool()->GetComponent<AutoTrackingToolScene>();
    ASSERT_NE(m_scene, nullptr);
    EXPECT_FALSE(ActiveTool()->GetComponent<AutoTrackingToolLogic>()->IsDisabled());
    // The frame steps assume this dial: eight detents, the last joined to the first, and no
    // coasting, which would go on stepping frames after the hand lets go.
    EXPECT_EQ(m_scene->m_dial.detentCount[0], 8);
    EXPECT_TRUE(m_scene->m_dial.wrap);
    EXPECT_FALSE(m_scene->m_dial.coast[0]);

    DialTo(0);
    ASSERT_FALSE(HasFatalFailure());
    Steps(2);
    ASSERT_EQ(m_project->GetCurrentFrameId(), 0);
    EXPECT_EQ(m_scene->GetShownFrame(), 0);
    // The picture of frame 0, kept to compare with another frame and with frame 0 shown again
    // later.
    const std::vector<uint8_t> first = DisplayPixels();
    const int redraws = m_scene->GetRedrawCount();
    // Back from 0 to 7: one frame on.
    DialTo(7);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(m_project->GetCurrentFrameId(), 1);
    Steps(1);
    EXPECT_EQ(m_scene->GetShownFrame(), 1);
    // One change of frame is one redraw; a display drawn anew in every frame would count more.
    EXPECT_EQ(m_scene->GetRedrawCount(), redraws + 1);
    EXPECT_NE(DisplayPixels(), first);
    // On from 7 to 0: one frame back.
    DialTo(0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(m_project->GetCurrentFrameId(), 0);
    Steps(1);
    // Back at frame 0 the bytes are the same again, so the picture depends on the frame and not on
    // the way there.
    EXPECT_EQ(DisplayPixels(), first);
    // Three detents in one update: one frame.
    DialTo(7);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(m_project->GetCurrentFrameId(), 1);
    DialTo(4);
    ASSERT_FALSE(HasFatalFailure());
    // From 7 to 4 is down, which is one frame on: 1 becomes 2. The way back up from 4 to 7 returns
    // to 1.
    EXPECT_EQ(m_project->GetCurrentFrameId(), 2);
    DialTo(7);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(m_project->GetCurrentFrameId(), 1);
    // A dial at rest steps nothing, however many frames pass.
    Steps(3);
    EXPECT_EQ(m_project->GetCurrentFrameId(), 1);
}

TEST_F(AutoTrackingSession, MenuChannelsWeightStartAndDelete)
{
    // Stored out of range on purpose and before the tool exists, so the menu meets the value when
    // it is first filled.
    ConfigManager::SetFloatVariable("AutoTrackerLambdaTTA", 1.7f);
    Open(kThreeChannels);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(m_project->GetChannelCount(), 3);
    Choose("AutoTrackingTool");
    ASSERT_FALSE(HasFatalFailure());
    // Three channels; the weight shown clamped.
    EXPECT_EQ(RadioItems("inference_channels_radio_button"),
              (std::vector<std::string>{"Ch. 1", "Ch. 2", "Ch. 3"}));
    EXPECT_EQ(LabelText("lambda_tta_value"), "1.00");
    EXPECT_EQ(Element<GUISlider>("lambda_tta_slider")->GetValue(), 1.0f);
    Act("set_lambda_tta", "", 0.25f);
    EXPECT_EQ(ConfigManager::GetFloatVariable("AutoTrackerLambdaTTA"), 0.25f);
    // The configuration outlives this project, so a value from the middle of the range is put
    // back.
    ConfigManager::SetFloatVariable("AutoTrackerLambdaTTA", 0.5f);
    Act("select_inference_channel", "2");
    // Not a number, so the 2 before it stays. It counts from 0 and is the item shown as Ch. 3.
    Act("select_inference_channel", "two");
    EXPECT_EQ(ActiveTool()->GetComponent<AutoTrackingToolMenuHandler>()->GetSelectedChannel(), 2);

    // Deleting asks first. The prompt is built by the menus and needs frames before its labels can
    // be found.
    Act("delete_all_tracks");
    Steps(2);
    GUIElement* prompt = m_menus->GetPromptRoot();
    ASSERT_NE(prompt, nullptr);
    const GUILabel* title = dynamic_cast<GUILabel*>(prompt->FindElement("promptTitle"));
    const GUILabel* text = dynamic_cast<GUILabel*>(prompt->FindElement("promptLabel"));
    ASSERT_TRUE(title && text);
    EXPECT_EQ(title->m_text, "Delete Series?");
    EXPECT_EQ(text->m_text, "Are you sure you want to delete all tracking series?");

    // The counter is static and may already hold runs of earlier tests, so the checks below use
    // the difference.
    const int runs = AutoTrackingToolMenuHandler::GetRunCount();
    Steps(1);
    Act("start_tracker");
    EXPECT_EQ(HudText(), "Auto Tracking will begin shortly, turning VR off.\nPlease remove the VR headset.");
    EXPECT_TRUE(AutoTrackingToolMenuHandler::IsTrackerScheduled());
    // The frame clock runs on within a frame too: a second of margin each
    // way. Four seconds of frames: still waiting; past five it runs.
    Steps(12, 0.3f);
    EXPECT_TRUE(AutoTrackingToolMenuHandler::IsTrackerScheduled());
    EXPECT_EQ(AutoTrackingToolMenuHandler::GetRunCount(), runs);
    // The first twelve frames made 3.6 seconds, and these ten bring it to 6.6.
    Steps(10, 0.3f);
    EXPECT_FALSE(AutoTrackingToolMenuHandler::IsTrackerScheduled());
    EXPECT_EQ(AutoTrackingToolMenuHandler::GetRunCount(), runs + 1);
}

TEST_F(AutoTrackingSession, OneFrameDisablesTheTool)
{
    Open(kCube);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(m_project->GetFrameCount(), 1);
    Choose("AutoTrackingTool");
    ASSERT_FALSE(HasFatalFailure());
    // Tracking follows objects from frame to frame, so with a single volume the tool can be taken
    // in hand but reports itself disabled.
    EXPECT_TRUE(ActiveTool()->GetComponent<AutoTrackingToolLogic>()->IsDisabled());
}

// The tracker's record of box id as python's struct reads the stored bytes.
std::string StoredBoxText(VoxelProject* project, int id)
{
    ProjectIO::DBAccessor db = project->GetProjectFile().GetDBAccessor();
    std::string bytes;
    // The key is made of the current experiment and the box id. A box that is not stored gives a
    // word that no record can produce, so a deletion can be tested by comparing texts.
    if (!db.GetRaw(db.GetExperiment() + "::autoTracking::boxes::" + std::to_string(id), &bytes))
        return "absent";
    // As hex digits, because the bytes may contain zeros, which a command line argument cannot
    // carry.
    std::string hex;
    for (unsigned char c : bytes)
    {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    // The record is 28 bytes, little endian and without padding: six floats for the two corners
    // and an int for the frame. The format prints the int as a float too, so frame 1 reads 1.0000.
    const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import struct, sys
print(" ".join("%.4f" % v for v in struct.unpack("<6fi", bytes.fromhex(sys.argv[1]))))
)",
                                                          {hex});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return OrvTest::SplitLines(run.output).back();
}

std::string BoxText(const glm::vec3& lo, const glm::vec3& hi, int frame)
{
    // Must match python's output character for character, hence four decimals and the literal
    // .0000 after the frame number.
    char text[160];
    std::snprintf(text, sizeof text, "%.4f %.4f %.4f %.4f %.4f %.4f %d.0000", lo.x, lo.y, lo.z, hi.x, hi.y, hi.z,
                  frame);
    return text;
}

// Boxes through the tool as a hand makes them: a press on nothing adds one
// about the tip, a corner drag is stored once, when it ends; the grip and the
// trigger delete the hovered box; while one hand drags, the other's trigger
// makes nothing.
TEST_F(AutoTrackingSession, TrackingBoxesAreAddedDraggedAndDeleted)
{
    Open(kSeries, 3);
    ASSERT_FALSE(HasFatalFailure());
    Choose("AutoTrackingTool");
    ASSERT_FALSE(HasFatalFailure());
    // The left hand takes the tool as well, as it has to try to make a box while the right one
    // drags.
    m_menus->SetTool(false, "AutoTrackingTool");
    Steps(2);
    ASSERT_EQ(ActiveTool(false)->GetName(), "AutoTrackingTool");
    // Frame 1, so that the frame number in the stored record cannot be a zero that was simply
    // never set.
    m_project->LoadFrame(1, false);
    Steps(2);
    const std::shared_ptr<AutoTracker> tracker = m_project->GetAutoTracker();
    ASSERT_NE(tracker, nullptr);

    const glm::vec3 tip(1.0f, 0.5f, -0.5f);
    TipAt(World(tip));
    ASSERT_FALSE(HasFatalFailure());
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Steps(1);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Steps(1);
    ASSERT_EQ(tracker->GetBoxes().size(), 1u);
    // The half side again, from the project's own stack size: 10 x 9 x 6 would give 0.025 * 14.731
    // = 0.368. The new box reaches this far from the tip on each side of every axis.
    const OrvTest::ProcessResult half = OrvTest::RunPython(R"(
import sys
import numpy as np
print("%.6f" % (0.025 * np.linalg.norm([float(v) for v in sys.argv[1:4]])))
)",
                                                           {std::to_string(m_project->GetStackSize().x),
                                                            std::to_string(m_project->GetStackSize().y),
                                                            std::to_string(m_project->GetStackSize().z)});
    const float h = std::stof(half.output);
    EXPECT_EQ(StoredBoxText(m_project, 0), BoxText(tip - glm::vec3(h), tip + glm::vec3(h), 1));

    // Corner 7 under the tip: the drag changes the box at once and the store
    // at the release.
    const std::string before = StoredBoxText(m_project, 0);
    TipAt(World(tip + glm::vec3(h)));
    ASSERT_FALSE(HasFatalFailure());
    // Corner 7 is the one at the maximum of all three axes, which is why the tip was moved by h
    // along each.
    ASSERT_EQ(tracker->GetActiveCorner(true), AutoTracker::HandleRecord(0, 7));
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Steps(1);
    const glm::vec3 moved = tip + glm::vec3(2.0f, 1.0f, 1.0f);
    // The tip gets there in two moves, so an update in the middle of a drag happens too and must
    // not reach the store either.
    TipAt(World(tip + glm::vec3(h) + glm::vec3(1.0f, 0.5f, 0.5f)));
    TipAt(World(moved));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LT(glm::distance(tracker->GetBoxes().at(0).max, moved), 1e-3f);
    EXPECT_EQ(StoredBoxText(m_project, 0), before);
    // The other hand's trigger on nothing while this one drags: no box.
    Pose(HAND_LEFT, RuntimeFromTracked(World(glm::vec3(-3.0f, -3.0f, -2.0f))), HandTest::FacingBack());
    Press(HAND_LEFT, QX::VR::BUTTON_TRIGGER, true);
    Steps(1);
    Press(HAND_LEFT, QX::VR::BUTTON_TRIGGER, false);
    Steps(1);
    // Still the one box. A press on empty space would make one if the other hand were not
    // dragging.
    EXPECT_EQ(tracker->GetBoxes().size(), 1u);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Steps(2);
    // The corner is taken from the tracker and not from the target: the drag is accurate to 1e-3,
    // while the texts compare four decimals.
    const glm::vec3 hi = tracker->GetBoxes().at(0).max;
    EXPECT_EQ(StoredBoxText(m_project, 0), BoxText(tip - glm::vec3(h), hi, 1));

    // Grip held and the trigger over the box: it goes, from the store too.
    TipAt(World(hi));
    ASSERT_FALSE(HasFatalFailure());
    // The grip goes down a frame ahead of the trigger. With the trigger alone, a press on this
    // corner would begin another drag.
    Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, true);
    Steps(1);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Steps(1);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Press(HAND_RIGHT, QX::VR::BUTTON_GRIP, false);
    Steps(1);
    EXPECT_TRUE(tracker->GetBoxes().empty());
    EXPECT_EQ(StoredBoxText(m_project, 0), "absent");
}

// ---------------------------------------------------------------- ray caster

class RayCasterSession : public BlockToolSession
{
protected:
    // googletest does not run the test body after a fatal failure here, so the tests below use the
    // pointers without checking them.
    void SetUp() override
    {
        BlockToolSession::SetUp();
        // A fatal failure in the base returns from the base alone, so it has to be asked for
        // before a project is opened on a session that did not start.
        if (HasFatalFailure())
            return;
        Open(kCube);
        ASSERT_FALSE(HasFatalFailure());
        Choose("RayCasterTool");
        ASSERT_FALSE(HasFatalFailure());
        m_logic = ActiveTool()->GetComponent<RayCasterToolLogic>();
        m_radial = ActiveTool()->GetComponent<RadialMenuComponent>();
        m_caster = m_project->GetRayCaster();
        ASSERT_TRUE(m_logic && m_radial && m_caster);
        TipAt(World(glm::vec3(14.0f, 10.0f, 12.0f)));
    }
    // numpy's ray box for the hand's pose, from the Part's formulas.
    std::vector<float> NumpyBox(int mode, bool& flipped)
    {
        // Computes the box independently of the engine. It must be called while the hand, the mode
        // and the sizes are the ones the logic used in its last frame.
        ITransformation* t = m_project->GetTransformation();
        const ITransformation::Box box = t->GetBoundingBox();
        const glm::mat4 pose =
            m_core->GetVRWorldTransform()->PlaceInWorld(m_controller->GetOrientation(), m_controller->GetPosition());
        // The order of the values is the order of the slices in the script: 16 of the volume's
        // matrix, 16 of the hand's pose, 6 of the bounding box, then width, length and depth, 41
        // in all.
        std::vector<float> values = Mat(t->GetCorrectedTransform());
        for (float v : Mat(pose))
            values.push_back(v);
        for (float v : {box.first.x, box.first.y, box.first.z, box.second.x, box.second.y, box.second.z,
                        m_logic->GetBoxWidth(), m_logic->GetBoxLength(), m_logic->GetBoxDepth()})
            values.push_back(v);
        // The box starts at the hand and runs 2 * s * l along its negative y, where s is the
        // longest world edge of the volume. Mode 0 keeps the hand's directions, the others take
        // the volume's axes. If the chosen axis points against the hand, y and z are reversed so
        // that the box still lies ahead of the hand.
        std::vector<float> out = PythonNumbers(R"(
import sys
import numpy as np
v = np.array([float(x) for x in sys.argv[1].split(',')], dtype=np.float64)
M = v[0:16].reshape(4, 4).T
P = v[16:32].reshape(4, 4).T
lo, hi = v[32:35], v[35:38]
w, l, d = v[38:41]
mode = int(sys.argv[2])
W2V = np.linalg.inv(M)
s = max(np.linalg.norm(M[:3, i]) * (hi[i] - lo[i]) for i in range(3))
B = np.diag([s * w, s * l, s * d, 1.0]) @ np.array([[1, 0, 0, 0], [0, 1, 0, -1], [0, 0, 1, -1], [0, 0, 0, 1.0]])
p = (W2V @ P[:, 3])[:3]
flipped = 0
if mode == 0:
    F = W2V @ P
    F[:3, 3] = p
else:
    A = np.eye(4)
    R = np.eye(4)
    for i in range(3):
        R[:3, i] = M[:3, i] / np.linalg.norm(M[:3, i])
    if mode == 1:
        A[:3, 1] = [0, 0, 1]
        A[:3, 2] = [0, -1, 0]
        ref = -R[:3, 2]
    elif mode == 2:
        A[:3, 0] = [0, 1, 0]
        A[:3, 1] = [-1, 0, 0]
        ref = R[:3, 0]
    else:
        ref = -R[:3, 1]
    pointing = (P @ np.array([0, -1, 0, 0.0]))[:3]
    flipped = int(ref @ pointing < 0)
    F = A @ W2V @ R
    F[:3, 3] = p
    if flipped:
        F = F @ np.diag([1, -1, -1, 1.0])
out = F @ B
print(flipped, ' '.join('%.9g' % x for x in out.T.flatten()))
)",
                                               {Floats(values), std::to_string(mode)});
        // The flag and the 16 entries of the matrix, column by column. An ASSERT cannot be used in
        // a function with a result; the empty vector makes ExpectNear stop at its size check.
        EXPECT_EQ(out.size(), 17u);
        if (out.size() != 17u)
            return {};
        flipped = out[0] != 0.0f;
        return std::vector<float>(out.begin() + 1, out.end());
    }
    void ExpectNear(const glm::mat4& got, const std::vector<float>& expected, const std::string& what)
    {
        ASSERT_EQ(expected.size(), 16u) << what;
        const std::vector<float> values = Mat(got);
        // The tolerance is 1e-3 for entries up to 1 and grows with larger ones: an entry of 20 may
        // be off by 0.02.
        for (size_t i = 0; i < 16; ++i)
            EXPECT_NEAR(values[i], expected[i], 1e-3f * std::max(1.0f, std::fabs(expected[i]))) << what << " " << i;
    }
    void Release()
    {
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
        Steps(1);
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
        Steps(1);
    }

    // Borrowed: the first two belong to the tool in the right hand and the third to the project,
    // so they last as long as these do.
    RayCasterToolLogic* m_logic = nullptr;
    RadialMenuComponent* m_radial = nullptr;
    RayCaster* m_caster = nullptr;
};

TEST_F(RayCasterSession, TheLengthStopsAtItsLimitsAndWidthsSnapToVoxels)
{
    EXPECT_EQ(m_radial->GetLabel(0), "Increase Max Distance");
    EXPECT_EQ(m_radial->GetLabel(3), "Save Active Site");
    // Held, one step a frame; let go, it stays.
    RadialAccess::Run(m_radial, 0, RadialEventKind::Enter);
    Steps(4);
    // Four frames of 0.0025 each take the length from 0.08 to 0.09.
    EXPECT_NEAR(m_logic->GetBoxLength(), 0.08f + 4 * 0.0025f, 1e-6f);
    RadialAccess::Run(m_radial, 0, RadialEventKind::Leave);
    RadialAccess::Run(m_radial, 1, RadialEventKind::Enter);
    Steps(2);
    // Entry 1 shortens: two frames back from 0.09 leave 0.085.
    EXPECT_NEAR(m_logic->GetBoxLength(), 0.08f + 2 * 0.0025f, 1e-6f);
    // Selecting an entry ends the holding as leaving it does, so the length stays in the frames
    // that follow.
    RadialAccess::Run(m_radial, 1, RadialEventKind::Select);
    Steps(2);
    EXPECT_NEAR(m_logic->GetBoxLength(), 0.08f + 2 * 0.0025f, 1e-6f);
    // 200 frames of either direction, as the update steps them.
    float up = RayCasterToolLogic::kInitialLength;
    float down = RayCasterToolLogic::kInitialLength;
    // At 0.0025 a step, the upper end is 168 steps from 0.08 and the lower one 31, so 200 frames
    // run well into both limits.
    for (int frame = 0; frame < 200; ++frame)
    {
        up = RayCasterToolLogic::NextLength(up, true, false);
        down = RayCasterToolLogic::NextLength(down, false, true);
    }
    EXPECT_FLOAT_EQ(up, 0.5f);
    EXPECT_FLOAT_EQ(down, 0.0025f);
    // 28 voxels along x.
    const float v = 1.0f / 28.0f;
    const struct
    {
        float width, expected;
    } rows[] = {{0.3f * v, v}, {1.4f * v, v}, {1.6f * v, 2.0f * v}};
    for (const auto& r : rows)
    {
        m_logic->SetBoxWidth(r.width);
        EXPECT_NEAR(m_logic->GetBoxWidth(), r.expected, 1e-6f) << r.width / v;
        // The depth follows the width exactly, after the snapping, so the cross-section stays
        // square.
        EXPECT_EQ(m_logic->GetBoxDepth(), m_logic->GetBoxWidth());
    }
}

TEST_F(RayCasterSession, TheRayBoxOfEachLockModeIsNumpys)
{
    // Counts the two outcomes of the axial mode over the three poses, facing back and pitched by
    // 90 degrees either way.
    int flips = 0;
    int straight = 0;
    for (const glm::quat& turn : {HandTest::FacingBack(), HandTest::Pitched(90.0f), HandTest::Pitched(-90.0f)})
    {
        Pose(HAND_RIGHT, m_controller->GetPosition() * glm::vec3(1.0f, 1.0f, 1.0f), turn);
        for (int mode = 0; mode < 4; ++mode)
        {
            Act("select_ray_lock_mode", std::to_string(mode));
            Steps(1);
            ASSERT_EQ(m_logic->GetLockMode(), mode);
            bool flipped = false;
            ExpectNear(m_logic->GetRayBoxTransform(), NumpyBox(mode, flipped), "mode " + std::to_string(mode));
            // Compared in every mode, mode 0 included, where numpy's flag stays 0.
            EXPECT_EQ(m_logic->IsFlipped(), flipped) << mode;
            if (mode == RayCasterToolLogic::LOCK_AXIAL)
                (flipped ? flips : straight)++;
        }
    }
    // Both branches must have been met; with poses that all point one way the comparison above
    // would prove only half of the formula.
    EXPECT_GT(flips, 0);
    EXPECT_GT(straight, 0);
    // Not a decimal number, or out of range: ignored.
    for (const char* argument : {"x", "4", "-1", "2.5"})
    {
        Act("select_ray_lock_mode", argument);
        // The loops above ended in mode 3, which each of these arguments has to leave as it is.
        EXPECT_EQ(m_logic->GetLockMode(), 3) << argument;
    }
}

TEST_F(RayCasterSession, ReleaseCastsSaveKeepsResetRestores)
{
    Act("skip_preview", "", 0.0f, false);
    Steps(1);
    EXPECT_FALSE(Element<GUICheckBox>("skip_preview_checkbox")->IsChecked());
    // Three whole voxels of 28, which the snapping leaves alone.
    m_logic->SetBoxWidth(3.0f / 28.0f);
    Steps(1);
    // Taken before the trigger goes down; the hand does not move until the cast, so this is the
    // box to expect.
    const glm::mat4 box = m_logic->GetRayBoxTransform();
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Steps(1);
    Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    Steps(1);
    // The cast ray now waits to be saved, which the save entry below relies on.
    EXPECT_EQ(m_caster->GetPendingSave(), 1);
    // The cast box is the ray box of the release (the drawing pass may have
    // enlarged the active one and kept it as its base).
    const glm::mat4 cast = m_caster->GetIsEnlarged() ? m_caster->GetBaseRayTransform() : m_caster->GetRayTransform();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(cast[c][r], box[c][r], 1e-4f) << c << r;
    // The read-outs of the active box for thresholds 0.2 and 0.8.
    Act("ray_distance_thresholds", "", 0.8f, false, 0.2f);
    // The lower threshold comes from the action's second value and the upper one from its first.
    EXPECT_EQ(m_caster->GetAnalysisRange(), glm::vec2(0.2f, 0.8f));
    // The matrix stretches a cube from -1 to 1, so a full edge is twice a column's length. The
    // thickness is the share of y between the thresholds, 0.6 of it, and the volume is that times
    // the other two edges.
    const std::vector<float> sizes = PythonNumbers(R"(
import sys
import numpy as np
m = np.array([float(v) for v in sys.argv[1].split(',')]).reshape(4, 4).T
x, y, z = (np.linalg.norm(2 * m[:3, i]) for i in range(3))
t = (0.8 - 0.2) * y
print('%.2f %.2f' % (t, z * x * t))
)",
                                                   {Floats(Mat(m_caster->GetRayTransform()))});
    ASSERT_EQ(sizes.size(), 2u);
    std::string unit = m_project->GetProjectUnit();
    // A project without a unit shows the word units, as the menu's text does.
    unit = unit.empty() ? "units" : unit;
    char thickness[64];
    char volume[64];
    std::snprintf(thickness, sizeof thickness, "Thickness: %.2f %s", sizes[0], unit.c_str());
    std::snprintf(volume, sizeof volume, "Volume: %.2f cubic %s", sizes[1], unit.c_str());
    EXPECT_EQ(LabelText("ThicknessText"), thickness);
    EXPECT_EQ(LabelText("VolumeText"), volume);

    // Saving keeps the current sizes as the ones a reset restores.
    const size_t sites = m_caster->GetSavedSites().size();
    RadialAccess::Run(m_radial, 3, RadialEventKind::Select);
    EXPECT_EQ(m_caster->GetSavedSites().size(), sites + 1);
    // The save clears the waiting state, so the second attempt below finds nothing to save.
    EXPECT_EQ(m_caster->GetPendingSave(), 0);
    // Saving again without an active ray does nothing.
    RadialAccess::Run(m_radial, 3, RadialEventKind::Select);
    EXPECT_EQ(m_caster->GetSavedSites().size(), sites + 1);
    // The sizes are moved away from the saved ones: the width to six voxels and the length by four
    // held frames, so that the reset has something to restore.
    m_logic->SetBoxWidth(6.0f / 28.0f);
    RadialAccess::Run(m_radial, 0, RadialEventKind::Enter);
    Steps(4);
    RadialAccess::Run(m_radial, 2, RadialEventKind::Select);
    // Back to the three voxels at the time of the save, and not to the tool's initial width. The
    // length was still the initial one when the site was saved.
    EXPECT_NEAR(m_logic->GetBoxWidth(), 3.0f / 28.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m_logic->GetBoxLength(), RayCasterToolLogic::kInitialLength);
    // Entry 0 was never left, so the reset must also end the holding; otherwise the length would
    // grow again in these frames.
    Steps(3);
    EXPECT_FLOAT_EQ(m_logic->GetBoxLength(), RayCasterToolLogic::kInitialLength);
}

TEST_F(RayCasterSession, BoxScaleShowsTheAreaAndSetsTheWidth)
{
    Act("boxScale", "", 0.1f);
    // Four times the square of the scale times the volume's longest side: 4 * 0.01 * 784 = 31.36.
    // The side is read from the source image and not asked of the engine.
    const std::vector<float> expected = PythonNumbers(R"(
import sys
import numpy as np
import tifffile
print('%.2f' % (4 * 0.1 ** 2 * max(tifffile.imread(sys.argv[1]).shape) ** 2))
)",
                                                      {m_input});
    ASSERT_EQ(expected.size(), 1u);
    std::string unit = m_project->GetProjectUnit();
    unit = unit.empty() ? "units" : unit;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s2", expected[0], unit.c_str());
    EXPECT_EQ(LabelText("boxScaleValue"), text);
    // 0.1 of 28 voxels is 2.8, which snaps to 3. The text above shows the area of the 0.1 that was
    // asked for, not of the snapped width.
    EXPECT_NEAR(m_logic->GetBoxWidth(), 3.0f / 28.0f, 1e-6f);
    // The launch option is the configuration's.
    Act("cast_ray_on_launching", "", 0.0f, true);
    EXPECT_TRUE(ConfigManager::GetBoolVariable("rayCastOnLaunch"));
    Steps(1);
    EXPECT_TRUE(Element<GUICheckBox>("auto_ray_cast_checkbox")->IsChecked());
    // Switched off again, as the configuration would carry the option on to later sessions.
    Act("cast_ray_on_launching", "", 0.0f, false);
    Steps(1);
    EXPECT_FALSE(Element<GUICheckBox>("auto_ray_cast_checkbox")->IsChecked());
}

// The menu's export writes the CSV, then the frame the capture renders
// becomes a 1024 x 1024 PNG beside it, and the request is lowered.
TEST_F(RayCasterSession, AnExportWritesItsPictureBesideTheCsv)
{
    Act("export");
    // The export spreads over several frames and background tasks. The request's number falls to 0
    // at the end, and the limit of 200 frames keeps a stuck export from hanging the test.
    for (int step = 0; step < 200 && m_caster->GetExportRequested() != 0; ++step)
    {
        Steps(1);
        // Waits for the tasks this frame has started, so the next frame finds their results and
        // the frame count does not depend on the machine's speed.
        TaskManager::GetInstance()->Wait();
    }
    EXPECT_EQ(m_caster->GetExportRequested(), 0);
    // The next frame's update lets the one-shot receiver go.
    Steps(1);
    EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);
    const std::string base = m_caster->GetLastExportBase();
    ASSERT_FALSE(base.empty());
    // The base has no extension and is resolved against the documents folder, once for the table
    // and once for the picture.
    const std::filesystem::path csv = QX::FileSystem::GetAbsolutePath(base + ".csv", QX::Location::Documents).string();
    const std::filesystem::path png = QX::FileSystem::GetAbsolutePath(base + ".png", QX::Location::Documents).string();
    EXPECT_TRUE(std::filesystem::is_regular_file(csv)) << csv;
    EXPECT_EQ(png.parent_path(), csv.parent_path());
    // An independent decoder checks the format and the size. More than one colour shows that
    // something was drawn and not just a cleared buffer saved.
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
print(im.format, im.size, len(set(im.convert('RGB').getdata())) > 1)
)",
                                                           {png.string()});
    EXPECT_EQ(read.output, "PNG (1024, 1024) True\n");
}
} // namespace
