// The project viewer and the visualisation menu in a running engine with its
// window (Xvfb), on projects converted from tifffile stacks (8-bit, 16-bit
// with three channels) and from a nibabel time series: the stack a project
// opens into, the viewer's keys against numpy's rotation, the menu's entry,
// tick, generated sliders (texts and step limits against python), option
// strip (positions by python, icon colours read back from view 0), presets,
// thumbnails decoded against PIL, pause, resume and the slider focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "common/menudriver.h"
#include "visualisationfixtures.h"
#include "common/testsupport.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/menustatemachine.h"
#include "menustates/thumbnaildecoder.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "projecttestsupport.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guidoubleslider.h"
#include "qxframework/qxgui/guihistogram.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/inputmanager.h"
#include "qxframework/qxgui/keys.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using namespace VisFixture;
using Action = QX::BasicEvents::GUIAction;

// Fixture for tests that drive the menu stack inside the running engine. The base session supplies
// m_core, m_app and m_driver. The helpers look the menu and its widgets up again on each call,
// because a rebuild deletes generated widgets and a pointer kept across one may be stale.
class VisualisationMenu : public MenuTest::MenuSession
{
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp leaves that function but not this one, so the
        // failure flag has to be tested before m_core is used.
        MenuTest::MenuSession::SetUp();
        if (HasFatalFailure())
            return;
        m_menus = m_core->GetMenuStateMachine();
        m_display = m_core->GetVirtualDisplay();
    }

    // OpenProjectByPath and the frames that take it up.
    VoxelProject* Open(const std::string& path, const std::string& attached = std::string())
    {
        // EXPECT and not ASSERT, since gtest's fatal assertions need a function that returns void.
        // The caller therefore tests the returned pointer itself.
        EXPECT_TRUE(m_app->OpenProjectByPath(path, attached));
        // The opening is queued for the next frame.
        for (int i = 0; i < 2; ++i)
            m_driver->Update();
        return m_core->GetCurrentProject();
    }
    // The types of the stacked states from the bottom up: the last entry is the front state, the
    // one that Menu() tries to cast.
    std::vector<int> Types() const
    {
        std::vector<int> types;
        for (const IState* state : m_menus->GetStates())
            types.push_back(state->GetType());
        return types;
    }
    DenseVoxelActionMenuState* Menu() const
    {
        // The cast gives null when another state is in front, for instance after a push of the
        // help menu. Tests that go on using the menu while it is covered keep their own pointer to
        // it.
        return dynamic_cast<DenseVoxelActionMenuState*>(m_menus->GetFrontState());
    }
    GUIElement* Element(const std::string& name) const
    {
        DenseVoxelActionMenuState* menu = Menu();
        // Null stands for three cases alike: no visualisation menu in front, a menu that built no
        // widgets because there is no project, and a name that is not in the tree.
        return menu && menu->GetRoot() ? menu->GetRoot()->FindElement(name) : nullptr;
    }
    template <typename T>
    T* ElementAs(const std::string& name) const
    {
        // A widget of another class gives null just as a missing one does, so an ASSERT on the
        // result checks the name and the class together.
        return dynamic_cast<T*>(Element(name));
    }
    std::string Text(const std::string& name) const
    {
        GUILabel* label = ElementAs<GUILabel>(name);
        // The placeholder turns a missing label into an ordinary text mismatch in the test's
        // report, where reading through a null pointer would end the whole run.
        return label ? label->m_text : std::string("<none>");
    }
    // Sends a key event through the application's own handler, so the bindings are exercised as
    // well. Releases go the same way as presses, and the action tells them apart.
    void Key(int key, int action)
    {
        QX::BasicEvents::OnKeyEvent event;
        event.m_key = key;
        event.m_action = action;
        m_app->OnKeyPressed(event);
    }
    // Reads the value of the first constraint of the given kind, the top edge by default; callers
    // also ask for the left edge or the height. The odd negative result marks an element without
    // such a constraint and cannot be taken for a real position.
    static float Top(GUIElement* element, int kind = GUI_CONSTRAINT_TOP)
    {
        for (const GUIConstraint& c : element->GetConstraints())
            if (c.kind == kind)
                return c.value;
        return -12345.0f;
    }

    // Both are borrowed from the core and fetched anew for each test; nothing here deletes them.
    MenuStateMachine* m_menus = nullptr;
    VirtualDisplay* m_display = nullptr;
};

// --- the project viewer ------------------------------------------------------------

TEST_F(VisualisationMenu, TheViewerOwnsItsKeysAndTurnsTheVolumeAsNumpyDoes)
{
    const std::string path = TenFrames("turns");
    ASSERT_FALSE(path.empty());
    VoxelProject* project = Open(path);
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::PROJECT_VIEWER, IState::DENSE_VOXEL_ACTION}));
    // Index 1 follows from the order just compared: idle at 0, the viewer at 1, the visualisation
    // menu on top at 2.
    auto* viewer = dynamic_cast<ProjectViewerMenuState*>(m_menus->GetStates()[1]);
    ASSERT_NE(viewer, nullptr);
    // Paused under the menu, its keys do nothing.
    Key(QX::KEY_KP_8, QX::KEY_ACTION_PRESS);
    EXPECT_EQ(viewer->GetRotationFlags(1), 0u);
    Key(QX::KEY_KP_8, QX::KEY_ACTION_RELEASE);
    m_menus->PopState();
    m_menus->OnTick(0.0f, nullptr);
    ASSERT_EQ(m_menus->GetFrontState(), viewer);

    ITransformation* placement = project->GetTransformation();
    // Keypad 8 held for 30 ticks of 1/60 s, then 4 and 6 together.
    const glm::mat4 before = placement->GetMatrix();
    // 30 ticks of 1/60 s make half a second, and the script below expects a turn of 0.5 radians
    // about y, so the speed is one radian per second. The script multiplies the rotation on the
    // right of the old matrix, which means the volume turns about its own axis and not the
    // world's.
    Key(QX::KEY_KP_8, QX::KEY_ACTION_PRESS);
    for (int i = 0; i < 30; ++i)
        m_menus->OnTick(1.0f / 60.0f, nullptr);
    Key(QX::KEY_KP_8, QX::KEY_ACTION_RELEASE);
    const glm::mat4 turned = placement->GetMatrix();
    Key(QX::KEY_KP_4, QX::KEY_ACTION_PRESS);
    Key(QX::KEY_KP_6, QX::KEY_ACTION_PRESS);
    // Each direction has its own bit: 4 and 6 held together give 1 + 2 = 3 on axis 0. Opposite
    // directions cancel, so 30 more ticks must leave the matrix where keypad 8 left it.
    EXPECT_EQ(viewer->GetRotationFlags(0), 3u);
    for (int i = 0; i < 30; ++i)
        m_menus->OnTick(1.0f / 60.0f, nullptr);
    Key(QX::KEY_KP_4, QX::KEY_ACTION_RELEASE);
    Key(QX::KEY_KP_6, QX::KEY_ACTION_RELEASE);
    EXPECT_EQ(viewer->GetRotationFlags(0), 0u);
    const glm::mat4 cancelled = placement->GetMatrix();
    // glm stores a matrix column by column while numpy fills row by row, hence the transpose after
    // the reshape. The differences are divided by the largest entry of the first matrix, so the
    // limit of 1e-5 is relative and does not depend on the volume's size.
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import sys
import numpy as np
m = [np.array([float(v) for v in a.split(',')]).reshape(4, 4).T for a in sys.argv[1:4]]
c, s = np.cos(0.5), np.sin(0.5)
ry = np.array([[c, 0, s, 0], [0, 1, 0, 0], [-s, 0, c, 0], [0, 0, 0, 1]])
scale = np.abs(m[0]).max()
print(np.abs(m[0] @ ry - m[1]).max() / scale < 1e-5, np.abs(m[2] - m[1]).max() / scale < 1e-5)
)",
                                                            {Numbers(&before[0][0], 16), Numbers(&turned[0][0], 16),
                                                             Numbers(&cancelled[0][0], 16)});
    EXPECT_EQ(check.output, "True True\n");

    // Comma steps back on its release only.
    project->LoadFrame(3, false);
    // The press must leave frame 3 in place and the release must go to 2; period then leads back
    // to 3. Acting on one of the two events makes a key stroke count once.
    Key(QX::KEY_COMMA, QX::KEY_ACTION_PRESS);
    EXPECT_EQ(project->GetCurrentFrameId(), 3);
    Key(QX::KEY_COMMA, QX::KEY_ACTION_RELEASE);
    EXPECT_EQ(project->GetCurrentFrameId(), 2);
    Key(QX::KEY_PERIOD, QX::KEY_ACTION_RELEASE);
    EXPECT_EQ(project->GetCurrentFrameId(), 3);

    // Popped: the projects close and the keys reach nothing.
    m_menus->PopState();
    // Popping the viewer leaves the core without a project, so from here on the test asks the core
    // and the input manager and no longer touches project, placement or viewer.
    EXPECT_EQ(m_core->GetProject(), nullptr);
    m_menus->OnTick(0.0f, nullptr);
    for (int key : {QX::KEY_KP_8, QX::KEY_KP_4, QX::KEY_COMMA, QX::KEY_PERIOD})
    {
        // Empty binding lists show that the viewer took its callbacks back. The keys are sent all
        // the same, so that a callback still bound to the popped state would run here and show
        // itself.
        EXPECT_TRUE(m_core->GetInputManager()->GetBindings(key).empty()) << key;
        Key(key, QX::KEY_ACTION_PRESS);
        Key(key, QX::KEY_ACTION_RELEASE);
    }
    m_menus->OnTick(1.0f / 60.0f, nullptr);
}

// Runs the host program as a child process, once on a good project and once on a file cut in half,
// and judges it from outside by exit code, library listing and error text.
TEST_F(VisualisationMenu, OrvaneViewOpensThroughTheViewerAndRefusesADamagedProjectInOneLine)
{
    const std::string good = EightBit("viewed");
    ASSERT_FALSE(good.empty());
    // The child loads and unloads the GL driver, whose allocations the leak
    // checker of a sanitizer build cannot name after the unload; our own
    // leaks are checked in process.
    const std::string host = "ASAN_OPTIONS=detect_leaks=0 " + OrvTest::ShellQuote(ORV_HOST_PATH);
    // The error stream is merged into the output so that a failing exit code is reported together
    // with what the child said.
    const OrvTest::ProcessResult shown =
        OrvTest::RunCommand(host + " view " + OrvTest::ShellQuote(good) + " --quit-after 3 2>&1");
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    // The project was recorded in the library on the way.
    const OrvTest::ProcessResult listed =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " library 2>&1");
    EXPECT_NE(listed.output.find("viewed"), std::string::npos) << listed.output;

    // Half of a real project is a file that exists and can be opened but is incomplete, so the
    // refusal has to come from reading its contents and not from a missing path.
    const std::string cut = OrvTest::MakeScratchDir("cut") + "/cut.orv";
    const std::string bytes = OrvTest::ReadFile(good);
    OrvTest::WriteFile(cut, bytes.substr(0, bytes.size() / 2));
    // The order of the redirections matters. The error stream is first pointed at the captured
    // output, then the normal output is thrown away, so the error text alone is kept. The other
    // way round both would be lost.
    const OrvTest::ProcessResult refused =
        OrvTest::RunCommand(host + " view " + OrvTest::ShellQuote(cut) + " --quit-after 2 2>&1 >/dev/null");
    EXPECT_EQ(refused.exitCode, 1);
    // The reader's own warnings aside, one line says why.
    std::vector<std::string> said;
    // rfind with start position 0 can match at the beginning of the line and nowhere else, so this
    // is a test for the prefix.
    for (const std::string& line : OrvTest::SplitLines(refused.output))
        if (line.rfind("orvane: ", 0) == 0)
            said.push_back(line);
    ASSERT_EQ(said.size(), 1u) << refused.output;
    EXPECT_NE(said[0].find("cannot be shown"), std::string::npos) << said[0];
}

// --- entry and tick ----------------------------------------------------------------

TEST_F(VisualisationMenu, EntryAndTickFitTheProject)
{
    // Without a project the state stays empty.
    m_menus->Reset();
    m_menus->PushState<IdleMenuState>();
    DenseVoxelActionMenuState* empty = m_menus->PushState<DenseVoxelActionMenuState>();
    EXPECT_EQ(empty->GetRoot(), nullptr);
    EXPECT_TRUE(empty->GetActionTable().empty());
    // The tick has to cope with a state that has no widgets at all.
    empty->OnTick(0.1f);
    m_menus->Reset();
    m_menus->PushState<IdleMenuState>();

    const std::string one = EightBit("oneframe");
    const std::string ten = TenFrames("tenframes");
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(ten.empty());
    {
        VoxelProject* project = Open(one);
        ASSERT_NE(project, nullptr);
        ASSERT_NE(Menu(), nullptr);
        m_menus->OnTick(0.016f, nullptr);
        auto* frames = ElementAs<GUIValueSlider>("FrameSlider");
        ASSERT_NE(frames, nullptr);
        // The slider runs from 0 to the frame count minus one, so a single frame gives the range 0
        // to 0 and ten frames give 0 to 9.
        EXPECT_EQ(frames->GetMin(), 0.0f);
        EXPECT_EQ(frames->GetMax(), 0.0f);
        // With one frame there is nothing to play: the segmentation tab shows at once and the
        // switch between the tabs is hidden. The ten-frame project below starts on the time series
        // tab instead.
        EXPECT_FALSE(Menu()->IsTimeSeriesTabShown());
        EXPECT_TRUE(Element("SegmentationSettings")->m_visible);
        EXPECT_FALSE(Element("TimeSeriesSettings")->m_visible);
        EXPECT_FALSE(Element("TimeSeriesSegmentationToggle")->m_visible);
        // Positions without the tab switch. When the switch is visible, the label sits 10 lower,
        // at 35, to leave room for it.
        EXPECT_EQ(Top(Element("ViewMaskDataLabel")), 25.0f);
        EXPECT_EQ(Top(Element("MaskOctreePreviewCheckbox")), 40.0f);
        EXPECT_EQ(Top(Element("ViewMaskDataDesc")), 65.0f);
        EXPECT_EQ(Element("ThumbnailBackground")->GetRenderProxy().GetColor(), Stored(Variable("Line")));
        EXPECT_FALSE(Element("SecondThumbnailBackground")->m_visible);
        const int large = TextEngine::GetInstance()->GetFontStyleIndex("Large");
        EXPECT_EQ(Text("ProjectNameLabel"),
                  TextEngine::GetInstance()->GetWordWrappedString(project->GetProjectName(), 1000, large));
    }
    {
        VoxelProject* project = Open(ten);
        ASSERT_NE(project, nullptr);
        ASSERT_EQ(project->GetFrameCount(), 10);
        m_menus->OnTick(0.016f, nullptr);
        auto* frames = ElementAs<GUIValueSlider>("FrameSlider");
        auto* alternate = ElementAs<GUIValueSlider>("AltFrameSlider");
        auto* rate = ElementAs<GUIValueSlider>("FrameHzSlider");
        ASSERT_TRUE(frames && alternate && rate);
        EXPECT_EQ(frames->GetMax(), 9.0f);
        EXPECT_EQ(alternate->GetMax(), 9.0f);
        // The maximum lies half a step below the end index, so the slider cannot reach that index,
        // which is one past the last valid rate.
        EXPECT_EQ(rate->GetMax(), static_cast<float>(project->GetFrameHzIndexEnd()) - 0.5f);
        EXPECT_EQ(Text("Framelabel"), "<b>Frame:</b> 0 ");
        EXPECT_TRUE(Element("TimeSeriesSettings")->m_visible);
        EXPECT_FALSE(Element("SegmentationSettings")->m_visible);
        EXPECT_EQ(Element("TimeSeriesTabButton")->GetRenderProxy().GetColor(), Stored(Variable("Background")));
        EXPECT_EQ(Top(Element("ViewMaskDataLabel")), 35.0f);
        // The tab flag cleared: the segmentation tab shows, the toggle stays.
        Menu()->SetTimeSeriesTabShown(false);
        m_menus->OnTick(0.016f, nullptr);
        EXPECT_TRUE(Element("SegmentationSettings")->m_visible);
        EXPECT_TRUE(Element("TimeSeriesSegmentationToggle")->m_visible);
        // The rate's text, and the frame the tick follows.
        const struct
        {
            int index;
            const char* text;
        } rates[] = {{0, "0.5 <b>Hz</b>"}, {8, "60.0 <b>Hz</b>"}};
        for (const auto& r : rates)
        {
            // The rate is set on the project directly, so a rebuild is requested to bring the text
            // and the slider up to date. The frame change further down needs no request: an
            // ordinary tick picks it up.
            project->SetFrameHzIndex(r.index, false);
            Menu()->RequestRebuild();
            m_menus->OnTick(0.016f, nullptr);
            EXPECT_EQ(Text("FrameHzLabel"), r.text);
            EXPECT_EQ(rate->GetValue(), static_cast<float>(r.index));
        }
        project->LoadFrame(4, false);
        m_menus->OnTick(0.016f, nullptr);
        EXPECT_EQ(Text("Framelabel"), "<b>Frame:</b> 4 ");
        EXPECT_EQ(frames->GetValue(), 4.0f);
    }
    {
        // Two projects: the first one's background is the accent, the name
        // wraps narrower beside the second thumbnail.
        VoxelProject* project = Open(one, ten);
        // The second path is opened as the attached project, which is what makes the second
        // thumbnail and its background appear.
        ASSERT_NE(project, nullptr);
        ASSERT_NE(m_core->GetAttachedProject(), nullptr);
        m_menus->OnTick(0.016f, nullptr);
        EXPECT_EQ(Element("ThumbnailBackground")->GetRenderProxy().GetColor(), Stored(Variable("Accent")));
        EXPECT_EQ(Element("SecondThumbnailBackground")->GetRenderProxy().GetColor(), Stored(Variable("Line")));
        EXPECT_TRUE(Element("SecondThumbnailBackground")->m_visible);
        GUIElement* name = Element("ProjectNameLabel");
        EXPECT_EQ(Top(name, GUI_CONSTRAINT_LEFT), 155.0f);
        const int large = TextEngine::GetInstance()->GetFontStyleIndex("Large");
        // Beside the second thumbnail the name starts at 155 and is wrapped at 850, where a single
        // project has 1000. The expected text comes from the text engine itself, so the check is
        // about the width and font style passed in and not about where the lines break.
        EXPECT_EQ(Text("ProjectNameLabel"),
                  TextEngine::GetInstance()->GetWordWrappedString(project->GetProjectName(), 850, large));
    }
}

// --- sliders -----------------------------------------------------------------------

TEST_F(VisualisationMenu, ValueTextsKeepTheirIntegerDigits)
{
    // Short values fill five characters, sign and point included: 0.5 gives 0.500 and -1.5 gives
    // -1.50. Surplus decimals are cut and not rounded, so 12.3456 gives 12.34 and not 12.35.
    // Integer digits are kept even beyond five, as in 123456.
    const struct
    {
        float value;
        const char* text;
    } cases[] = {{123456.0f, "123456"}, {12.3456f, "12.34"}, {0.5f, "0.500"}, {-1.5f, "-1.50"},
                 {-12345.0f, "-12345"}, {3.0f, "3.000"}};
    for (const auto& c : cases)
        EXPECT_EQ(DenseVoxelActionMenuState::ValueText(c.value), c.text) << c.value;
    // The argument is the voxel type: 0 stands for 8 bits with a top value of 2^8 - 1, and 1 for
    // 16 bits with 2^16 - 1.
    EXPECT_EQ(DenseVoxelActionMenuState::MaximumIntensity(0), 255.0);
    EXPECT_EQ(DenseVoxelActionMenuState::MaximumIntensity(1), 65535.0);
}

// Derives the expected rows from the current render and compares them with the panel, then checks
// the reversed slider and what a rebuild does to the value labels.
TEST_F(VisualisationMenu, OneChannelGetsARowPerParameterInUse)
{
    VoxelProject* project = Open(EightBit("rows"));
    ASSERT_NE(project, nullptr);
    m_menus->OnTick(0.016f, nullptr);
    RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
    // The order is part of the check: single values come first, then the two-component ones, each
    // in the render's own order. Parameters whose status is off get no row.
    std::vector<std::string> expected;
    for (const auto& p : render->GetFloatVect())
        if (p.status)
            expected.push_back(p.name);
    for (const auto& p : render->GetVect2())
        if (p.status)
            expected.push_back(p.name);
    // With fewer than two rows the spacing between rows would go untested.
    ASSERT_GE(expected.size(), 2u);
    GUIElement* panel = Element("RootAutoGeneratedSliders");
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->GetChildren().size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
    {
        GUIElement* row = panel->GetChildren()[k].get();
        // Rows start at 0.04 and follow every 0.12: 0.04, 0.16, 0.28. Each is 0.1 high, which
        // leaves a gap of 0.02.
        EXPECT_NEAR(Top(row), 0.04f + 0.12f * static_cast<float>(k), 1e-6f) << k;
        EXPECT_NEAR(Top(row, GUI_CONSTRAINT_HEIGHT), 0.1f, 1e-7f) << k;
        auto* title = dynamic_cast<GUILabel*>(row->FindElement("Title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->m_text, expected[k]);
        // The slider inside a row carries the parameter's own name, and that name is how the menu
        // and these tests find it.
        EXPECT_NE(row->FindElement(expected[k]), nullptr);
        // General rows have no histogram; the others one, hidden.
        GUIElement* histogram = row->FindElement("SliderHistogram");
        if (expected[k] == "Opacity" || expected[k] == "Quality")
            EXPECT_EQ(histogram, nullptr);
        else
        {
            ASSERT_NE(histogram, nullptr);
            EXPECT_FALSE(histogram->m_visible);
        }
    }
    EXPECT_EQ(Element("ChannelControls"), nullptr);

    // "Quality" (the shipped ray step, 0.5 to 4 voxels, 1 at first) is shown
    // reversed in the danger template.
    EXPECT_NE(std::find(expected.begin(), expected.end(), "Quality"), expected.end());
    RenderSchemes::Render::FloatParameter quality;
    quality.name = "Quality";
    quality.min = 0.5f;
    quality.max = 4.0f;
    quality.value = 1.0f;
    // The builder hands over a row that belongs to the caller, hence the unique_ptr; it is not put
    // into the panel.
    std::unique_ptr<GUIElement> row(Menu()->BuildInvertedSlider(quality, 0.16f));
    ASSERT_NE(row, nullptr);
    auto* slider = dynamic_cast<GUIValueSlider*>(row->FindElement("Quality"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetAction(), "slider_action_inverted");
    // A reversed slider shows min + max - value: 0.5 + 4 - 1 = 3.5. The label shows the reversed
    // number too, followed by a space.
    EXPECT_EQ(slider->GetValue(), 3.5f);
    EXPECT_EQ(Menu()->GetValueLabel("Quality")->m_text, "3.500 ");
    // Building a row registers its label under the parameter's name and takes the place of the
    // panel's earlier entry, so the lookup now leads to this detached row.
    EXPECT_EQ(Menu()->GetValueLabel("Quality"), row->FindElement("SliderValue"));
    EXPECT_EQ(slider->GetRenderProxy().GetColor(), Stored(Variable("RedSolid")));

    // A rebuild drops the labels of the panel it deletes: the new panel's
    // rows have their own.
    Menu()->RequestRebuild();
    m_menus->OnTick(0.016f, nullptr);
    // The detached row is still alive here, so its label's address cannot have been reused for the
    // new one, and different pointers do mean different labels.
    EXPECT_NE(Menu()->GetValueLabel("Quality"), row->FindElement("SliderValue"));
    // A single value is registered under its plain name. A two-component parameter has two labels,
    // with Min and Max added to the name, and the first of them is looked up here.
    for (const std::string& name : expected)
        EXPECT_NE(Menu()->GetValueLabel(render->FindFloatParameter(name) ? name : name + "Min"), nullptr) << name;
}

// With several channels the per-channel parameters move from the panel into the channel controls.
// The test checks where those controls stand, what the window slider says and how far it steps,
// and what selecting a channel changes.
TEST_F(VisualisationMenu, ThreeChannelsGetChannelControlsAndIntegerTexts)
{
    VoxelProject* project = Open(SixteenBitThreeChannels("channels"));
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->GetChannelCount(), 3);
    m_menus->OnTick(0.016f, nullptr);
    RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
    GUIElement* panel = Element("RootAutoGeneratedSliders");
    ASSERT_NE(panel, nullptr);
    // Only general rows above the controls.
    float general = 0.04f;
    for (const std::unique_ptr<GUIElement>& row : panel->GetChildren())
    {
        if (row->GetName() == "ChannelControls")
            continue;
        auto* title = dynamic_cast<GUILabel*>(row->FindElement("Title"));
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(title->m_text == "Quality" || title->m_text == "Opacity") << title->m_text;
        // Adds up where the next row would start; the channel controls must be anchored exactly
        // there. Two general rows give 0.04 + 2 * 0.12 = 0.28.
        general += 0.12f;
    }
    GUIElement* controls = Element("ChannelControls");
    ASSERT_NE(controls, nullptr);
    EXPECT_NEAR(Top(controls->FindElement("ChannelControlAnchor")), general, 1e-6f);
    GUIElement* sliders = controls->FindElement("ChannelSliders");
    ASSERT_FALSE(sliders->GetChildren().empty());
    EXPECT_NEAR(Top(sliders->GetChildren()[0].get()), 0.21f, 1e-6f);
    // The controls are built for four channels, so with three the fourth button stays in the tree
    // but is hidden and its box is unticked.
    GUIElement* fourth = controls->FindElement("Channel4Button");
    EXPECT_FALSE(fourth->m_visible);
    EXPECT_FALSE(dynamic_cast<GUICheckBox*>(controls->FindElement("Channel4CheckBox"))->IsChecked());
    EXPECT_TRUE(controls->FindElement("Channel3Button")->m_visible);
    EXPECT_EQ(dynamic_cast<GUILabel*>(controls->FindElement("GlobalButton")->FindElement("ChannelLabel"))->m_text,
              "<b>Global</b>");

    // The window's texts are python's round(65535 v), its steps python's
    // formula with math.log.
    const RenderSchemes::Render::Vec2Parameter* window = render->GetVec2Parameter("Window");
    ASSERT_NE(window, nullptr);
    auto* slider = dynamic_cast<GUIDoubleSlider*>(sliders->FindElement("Window"));
    ASSERT_NE(slider, nullptr);
    // The order must match the script's unpacking: both values, then both minima, then both
    // maxima.
    const float values[6] = {window->value.x, window->value.y, window->min.x, window->min.y, window->max.x,
                             window->max.y};
    // The window is stored as logarithms. With unit set, its exponentials are scaled to 0 to 1
    // between the limits, so a value at its minimum shows 0 and one at its maximum 65535. A step
    // is the change of the logarithm that moves the shown number by one, which is why up and down
    // differ and each end has its own pair.
    const OrvTest::ProcessResult python = OrvTest::RunPython(R"(
import math
import sys
vx, vy, nx, ny, xx, xy = (float(v) for v in sys.argv[1].split(','))
unit = sys.argv[2] == '1'
def user(v, lo, hi):
    return (math.exp(v) - math.exp(lo)) / (math.exp(hi) - math.exp(lo)) if unit else math.exp(v)
ux, uy = user(vx, nx, xx), user(vy, ny, xy)
M = 65535.0
h = 1 / M
def step(lo, hi, v, d):
    f = math.exp(lo)
    g = math.exp(hi) - f
    return abs(math.log((g * (v + d) + f) / (g * v + f)))
print(round(M * ux), round(M * uy))
print('%.9g %.9g %.9g %.9g' % (step(nx, xx, ux, h), step(nx, xx, ux, -h), step(ny, xy, uy, h), step(ny, xy, uy, -h)))
)",
                                                             {Numbers(values, 6), window->unit ? "1" : "0"});
    const std::vector<std::string> lines = OrvTest::SplitLines(python.output);
    ASSERT_EQ(lines.size(), 2u) << python.output;
    // The two labels are joined with a space because print separates its arguments that way.
    EXPECT_EQ(Menu()->GetValueLabel("WindowMin")->m_text + " " + Menu()->GetValueLabel("WindowMax")->m_text,
              lines[0]);
    std::istringstream steps(lines[1]);
    double want[4];
    steps >> want[0] >> want[1] >> want[2] >> want[3];
    const float got[4] = {slider->GetMinIncrement(), slider->GetMinDecrement(), slider->GetMaxIncrement(),
                          slider->GetMaxDecrement()};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], std::fabs(want[i]) * 1e-3 + 1e-9) << i;

    // Channel 3 selected: its brightness and contrast components; the
    // parameters the render lacks leave their steps alone.
    project->SetChannelControlState(static_cast<VoxelProject::ChannelControlState>(3));
    Menu()->RequestRebuild();
    m_menus->OnTick(0.016f, nullptr);
    const RenderSchemes::Render::Vec3Parameter* brightness = render->GetVec3Parameter("Brightness");
    ASSERT_NE(brightness, nullptr);
    ASSERT_NE(Menu()->GetValueLabel("Brightness"), nullptr);
    EXPECT_EQ(Menu()->GetValueLabel("Brightness")->m_text,
              DenseVoxelActionMenuState::ValueText(brightness->GetValue()[2]));
    // Looked up again after the rebuild, because the sliders found earlier belonged to the panel
    // it deleted. Searching below ChannelSliders makes sure the slider found is the channel's.
    auto* channelBrightness = dynamic_cast<GUIValueSlider*>(Element("ChannelSliders")->FindElement("Brightness"));
    ASSERT_NE(channelBrightness, nullptr);
    EXPECT_EQ(channelBrightness->GetValue(), brightness->value[2]);
    EXPECT_EQ(Element("Channel3Button")->GetRenderProxy().GetColor(), Stored(Variable("Background")));
    EXPECT_EQ(Element("GlobalButton")->GetRenderProxy().GetColor(), Stored(Variable("Button")));
    // These two calls carry no expectation of their own: they have to return without harm whether
    // or not the render has the parameter.
    Menu()->RefreshThresholdSlider(2);
    Menu()->RefreshBrightnessSlider(2);
}

// First gives the step calculation a range it cannot divide by, then takes a project's stored
// histogram away. Both cases have to end in plain defaults.
TEST_F(VisualisationMenu, StepLimitsThatAreNoNumberFallBackToTheWidgetsStep)
{
    VoxelProject* project = Open(EightBit("steps"));
    ASSERT_NE(project, nullptr);
    RenderSchemes::Render::Vec2Parameter broken;
    broken.name = "Broken";
    broken.logScale = true;
    broken.unit = true;
    // Equal limits make the scaled range exp(0) - exp(0) = 0, and dividing by it yields no usable
    // number. The steps then stay at -1, the value that leaves the step to the widget.
    broken.min = glm::vec2(0.0f);
    broken.max = glm::vec2(0.0f);
    // The steps depend on the widget and the parameter alone, so a slider outside any menu is
    // enough.
    GUIDoubleSlider slider;
    Menu()->SetDoubleSliderSteps(&slider, broken);
    EXPECT_EQ(slider.GetMinIncrement(), -1.0f);
    EXPECT_EQ(slider.GetMaxDecrement(), -1.0f);
    // The stored histogram of a 4 x 4 x 4 block of zeros, then none: 256
    // empty bins.
    const std::string small = ProjectTest::WriteSmallProjectFile("nohistogram", 1);
    VoxelProject* plain = Open(small);
    ASSERT_NE(plain, nullptr);
    // Searches afresh on every call, since a rebuild replaces the rows. Rows without a histogram,
    // such as the general ones, are passed over.
    const auto firstHistogram = [&]() -> GUIHistogram*
    {
        for (const std::unique_ptr<GUIElement>& row : Element("RootAutoGeneratedSliders")->GetChildren())
            if (auto* found = dynamic_cast<GUIHistogram*>(row->FindElement("SliderHistogram")))
                return found;
        return nullptr;
    };
    GUIHistogram* histogram = firstHistogram();
    ASSERT_NE(histogram, nullptr);
    ASSERT_EQ(histogram->GetBins().size(), 256u);
    // All 4 * 4 * 4 = 64 voxels are zero, so the first bin holds 64.
    EXPECT_EQ(histogram->GetBins()[0].x, 64.0f);
    ProjectIO::Project file = plain->GetProjectFile();
    // Removes every entry whose key starts with this prefix, so the rebuild finds no stored
    // histogram to show.
    ASSERT_TRUE(file.GetDBAccessor().DeleteWithRawPrefix("estimatedHistogram"));
    Menu()->RequestRebuild();
    m_menus->OnTick(0.016f, nullptr);
    histogram = firstHistogram();
    ASSERT_NE(histogram, nullptr);
    ASSERT_EQ(histogram->GetBins().size(), 256u);
    for (const glm::vec4& bin : histogram->GetBins())
        EXPECT_EQ(bin, glm::vec4(0.0f));
    EXPECT_TRUE(histogram->GetUseRenderScheme());
}

// --- the option strip ---------------------------------------------------------------

TEST_F(VisualisationMenu, TheStripPlacesOptionsAsTheExampleSays)
{
    VoxelProject* project = Open(EightBit("strip"));
    ASSERT_NE(project, nullptr);
    RenderSchemes::Render* first = project->GetRenderSchemes()->GetRender(0);
    std::vector<RenderSchemes::Render::Option> options;
    for (const char* name : {"A", "B", "GRAD", "D"})
    {
        RenderSchemes::Render::Option option;
        option.name = name;
        option.text = name;
        option.icon = "channels_icon.pvr";
        options.push_back(option);
    }
    first->SetOptionsAndRules(options, first->GetRules());
    // Called directly, so the new options show at once without a request and a tick.
    Menu()->BuildMaskAndSliderPanels();
    GUIElement* panel = Element("CheckBoxPanel");
    // Four options plus the fixed Surface, Average and Divider.
    ASSERT_EQ(panel->GetChildren().size(), 7u);
    // Worked out by hand with a unit of 100 / (4 + 2) = 16.667. B and GRAD swap places, then the
    // list is laid from the right end: D, B, GRAD, A. D is centred at half a unit, 8.333. GRAD
    // first skips 2.4 units for Surface, Average and the divider, so it lands at 4.9 units,
    // 81.667, and A one unit further at 98.333.
    const struct
    {
        const char* name;
        float percent;
    } places[] = {{"D", 8.333333f}, {"B", 25.0f}, {"Surface", 41.666667f}, {"Average", 58.333333f},
                  {"Divider", 70.0f}, {"GRAD", 81.666667f}, {"A", 98.333333f}};
    std::vector<std::pair<std::string, float>> got;
    for (const std::unique_ptr<GUIElement>& child : panel->GetChildren())
    {
        // The divider is placed by its left edge, the boxes by their last
        // constraint.
        const float at = child->GetName() == "Divider" ? Top(child.get(), GUI_CONSTRAINT_LEFT)
                                                       : child->GetConstraints().back().value;
        got.emplace_back(child->GetName(), at);
    }
    // The order of the children need not be the order on screen, so they are sorted by position
    // before being compared from left to right.
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(got[i].first, places[i].name);
        EXPECT_NEAR(got[i].second, places[i].percent, 1e-3f) << places[i].name;
    }
    // Two options are not swapped; nothing is lost.
    first->SetOptionsAndRules(std::vector<RenderSchemes::Render::Option>(options.begin(), options.begin() + 2),
                              first->GetRules());
    // The swap needs at least three options. With two, the panel holds those and the three fixed
    // elements, five in all. The panel itself outlives the rebuild; its children are what gets
    // replaced.
    Menu()->BuildMaskAndSliderPanels();
    EXPECT_EQ(panel->GetChildren().size(), 5u);
    EXPECT_NE(panel->FindElement("A"), nullptr);
    EXPECT_NE(panel->FindElement("B"), nullptr);
}

// The picture of view 0 as RGBA rows, bottom row first.
std::vector<uint8_t> ReadView(VirtualDisplay* display, int& width, int& height)
{
    // Reads the finished picture back from the graphics card, so the view must have been drawn
    // beforehand and the GL context must be current. Width and height are filled in from the
    // buffer.
    QX::FrameBuffer* buffer = display->GetFrameBuffer(0);
    buffer->GetSize(width, height);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    buffer->BindForRead();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Goes back to the default framebuffer, so that later GL calls do not land in this view.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return pixels;
}

// Compares the strip with an independent calculation: python reads the same scheme file and the
// table of icon colours, and each box's centre is then looked up in the rendered picture.
TEST_F(VisualisationMenu, EachIconOfTheAuthoredStripShowsItsColourWherePythonPlacesIt)
{
    VoxelProject* project = Open(SixteenBitThreeChannels("icons"));
    ASSERT_NE(project, nullptr);
    RenderSchemes* schemes = project->GetRenderSchemes();
    // Channels on: the options hidden by it are faded.
    schemes->GetCurrentRender()->EnableOption("COLORRGB", true, true);
    ASSERT_TRUE(schemes->GetCurrentRender()->IsOptionEnabled("COLORRGB"));
    // The menu has to be open and view 0 visible before the frames run. The updates rebuild and
    // lay out the strip, and the draw that follows fills the buffer that ReadView reads.
    m_menus->SetIsMenuOpen(true, false);
    m_display->SetViewVisible(0, true);
    Menu()->RequestRebuild();
    for (int i = 0; i < 3; ++i)
        m_driver->Update();
    m_app->DrawAll();

    GUIElement* panel = Element("CheckBoxPanel");
    ASSERT_NE(panel, nullptr);
    // Python reads the scheme file and the icon script and places each box.
    const OrvTest::ProcessResult python = OrvTest::RunPython(R"(
import sys
import xml.etree.ElementTree as ET
sys.path.insert(0, sys.argv[2])
import makevismenuicons
render = ET.parse(sys.argv[1]).getroot().findall('render')[0]
options = [o.attrib for o in render.findall('option')]
if len(options) >= 3:
    options[-3], options[-2] = options[-2], options[-3]
u = 1.0 / (len(options) + 2)
s = 0.0
for o in reversed(options):
    if o['name'] == 'DIFF':
        continue
    if o['name'] == 'GRAD':
        s += 2.4 * u
    colour = makevismenuicons.COLOURS[o['icon'][:-4]]
    print(o['name'], '%.6f' % (100 * s + 50 * u), *colour, o.get('hideif', ''))
    if o.get('addDivider') == 'True':
        s += 0.4 * u
    s += u
print('Surface', '%.6f' % (250 * u), *makevismenuicons.COLOURS['surface_icon'], '')
print('Average', '%.6f' % (350 * u), *makevismenuicons.COLOURS['average_icon'], '')
)",
                                                             {std::string(ORV_RESOURCES_SOURCE) + "/shaders/RenderSchemes.xml",
                                                              std::string(ORV_RESOURCES_SOURCE) + "/../resources-src"});
    ASSERT_EQ(python.exitCode, 0) << python.output;
    int width = 0;
    int height = 0;
    const std::vector<uint8_t> pixels = ReadView(m_display, width, height);
    // Layout coordinates run from -aspect to aspect across and from -1 to 1 upwards. A centre at x
    // = 0 therefore falls on pixel width / 2. The rows are read bottom first, so y needs no flip.
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const float left = panel->m_center.x - panel->m_halfSize.x;
    const float span = 2.0f * panel->m_halfSize.x;
    int checked = 0;
    for (const std::string& line : OrvTest::SplitLines(python.output))
    {
        std::istringstream words(line);
        std::string name;
        float percent = 0.0f;
        int r = 0, g = 0, b = 0;
        std::string hideif;
        // A line without a hideif word makes the last extraction fail, which leaves the string
        // empty and the values before it intact.
        words >> name >> percent >> r >> g >> b >> hideif;
        GUIElement* box = panel->FindElement(name);
        ASSERT_NE(box, nullptr) << name;
        // Where python puts it, on the laid-out strip: the box's centre.
        const float x = left + span * percent / 100.0f;
        EXPECT_NEAR(box->m_center.x, x, 1e-3f) << name;
        const int px = static_cast<int>((x + aspect) / (2.0f * aspect) * static_cast<float>(width));
        const int py = static_cast<int>((box->m_center.y + 1.0f) / 2.0f * static_cast<float>(height));
        const uint8_t* p = &pixels[(static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)) * 4];
        const bool faded = hideif == "COLORRGB";
        auto* check = dynamic_cast<GUICheckBox*>(box);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->IsEnabled(), !faded) << name;
        // Sum of the differences in red, green and blue. Up to 12 passes as the same colour, about
        // 4 per channel, while a faded icon must be more than 60 away from its full colour.
        const int distance = std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b);
        if (faded)
        {
            EXPECT_GT(distance, 60) << name;
            EXPECT_EQ(dynamic_cast<GUILabel*>(box->FindElement("CheckBoxLabel"))->m_colour,
                      glm::ivec4(30, 30, 30, 255));
        }
        else
            EXPECT_LE(distance, 12) << name << " " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
        ++checked;
    }
    // Guards against a listing so short that the loop would pass without having checked much.
    EXPECT_GE(checked, 8);

    // Render 1 fades its "GRAD" box; "Surface" follows the render's name.
    schemes->ActivateRender(1, false);
    Menu()->BuildMaskAndSliderPanels();
    EXPECT_FALSE(dynamic_cast<GUICheckBox*>(Element("CheckBoxPanel")->FindElement("GRAD"))->IsEnabled());
    EXPECT_EQ(dynamic_cast<GUICheckBox*>(Element("Surface"))->IsChecked(),
              schemes->GetCurrentRender()->GetName() == "Surface");

    // No saved preset: grey buttons but the current one, whose label is bold.
    for (int i = 1; i <= 3; ++i)
    {
        const std::string digit = std::to_string(i);
        // Presets count from 0 and buttons from 1: with preset 0 current, button 1 is the
        // brightened one and its label reads <b>1</b>. The factor 1.25 applies to all four
        // components of the colour, alpha included.
        const bool current = i == project->GetShaderPreset() + 1;
        const glm::vec4 colour = current ? Variable("Button") * 1.25f
                                         : Variable(project->HasShaderPreset(i - 1) ? "Button" : "InactiveLightGray");
        EXPECT_EQ(Element("Shader Preset " + digit)->GetRenderProxy().GetColor(), Stored(colour)) << i;
        EXPECT_EQ(Text("Preset " + digit + " Label"), current ? "<b>" + digit + "</b>" : digit);
    }
}

// --- thumbnails ---------------------------------------------------------------------

TEST_F(VisualisationMenu, ALibraryThumbnailReadsBackAsPilDecodesIt)
{
    VoxelProject* project = Open(EightBit("pictured"));
    ASSERT_NE(project, nullptr);
    const std::string folder = OrvTest::MakeScratchDir("thumbnails");
    // Writes three thumbnails as base64 text: a sound one, one cut in half, and one whose header
    // claims 10^10 pixels. The signature and header chunk of a PNG take 8 + 25 = 33 bytes, so the
    // rest is taken from there, and the checksum is computed anew so that the header itself is
    // valid. A decoder has to refuse that size before reserving memory for it.
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import base64
import io
import struct
import sys
import zlib
from PIL import Image
folder = sys.argv[1]
picture = Image.new('RGBA', (5, 3))
picture.putdata([(10 * i, 255 - 13 * i, (37 * i) % 256, 40 + 10 * i) for i in range(15)])
buffer = io.BytesIO()
picture.save(buffer, 'PNG')
png = buffer.getvalue()
open(folder + '/good.txt', 'w').write(base64.b64encode(png).decode())
open(folder + '/good.rgba', 'wb').write(picture.tobytes())
open(folder + '/cut.txt', 'w').write(base64.b64encode(png[:len(png) // 2]).decode())
# A valid header that claims 100000 x 100000 pixels.
ihdr = struct.pack('>IIBBBBB', 100000, 100000, 8, 6, 0, 0, 0)
chunk = struct.pack('>I', len(ihdr)) + b'IHDR' + ihdr + struct.pack('>I', zlib.crc32(b'IHDR' + ihdr))
huge = b'\x89PNG\r\n\x1a\n' + chunk + png[33:]
open(folder + '/huge.txt', 'w').write(base64.b64encode(huge).decode())
)",
                                                           {folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    VolumeLibrary* library = m_core->GetVolumeLibrary();
    // Fetched first so that a refused thumbnail can be recognised by identity: the menu must
    // return this very texture and not a copy.
    const std::shared_ptr<QX::Texture> fallback =
        QX::TextureManager::GetInstance()->GetTexture("defaultProjectThumbnail.pvr", true);
    ASSERT_NE(fallback, nullptr);
    for (const char* name : {"good", "cut", "huge"})
    {
        // The entry is read, given a new thumbnail and put back under the project's name, which is
        // where the menu looks it up.
        VolumeLibrary::LibraryEntry entry = library->GetEntry(project->GetProjectName());
        entry.thumbnail = OrvTest::ReadFile(folder + "/" + name + ".txt");
        library->PutEntry(entry, std::string(), false);
        const std::shared_ptr<QX::Texture> texture = Menu()->GetProjectThumbnail(false);
        ASSERT_NE(texture, nullptr);
        if (std::string(name) != "good")
        {
            EXPECT_EQ(texture, fallback) << name;
            continue;
        }
        ASSERT_NE(texture, fallback);
        texture->Bind(0);
        std::vector<uint8_t> pixels(5 * 3 * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        texture->Unbind();
        // Equal byte for byte, alpha included, so the rows are uploaded in PIL's order and the
        // colours are not altered on the way. The second pixel, for example, must come back as 10,
        // 242, 37, 50.
        EXPECT_EQ(std::string(pixels.begin(), pixels.end()), OrvTest::ReadFile(folder + "/good.rgba"));
        // The rebuild puts it on the first thumbnail.
        Menu()->BuildMaskAndSliderPanels();
        EXPECT_EQ(Element("FirstProjectThumbnail")->GetRenderProxy().GetMaterial()->GetTextures().size(), 1u);
    }
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgba;
    // Empty and unreadable input must give false and leave the output vector empty.
    EXPECT_FALSE(ThumbnailDecoder::DecodeRGBA("", w, h, rgba));
    EXPECT_FALSE(ThumbnailDecoder::DecodeRGBA("not a picture", w, h, rgba));
    EXPECT_TRUE(rgba.empty());
}

// --- pause, resume and focus -----------------------------------------------------------

TEST_F(VisualisationMenu, PausedItStillHearsTheWristMenuAndRebuildsOnResume)
{
    VoxelProject* project = Open(EightBit("paused"));
    ASSERT_NE(project, nullptr);
    // Kept in a variable because Menu() returns null while the help menu is in front.
    DenseVoxelActionMenuState* menu = Menu();
    ASSERT_NE(menu, nullptr);
    // Sends an action name the menu does not know and looks for its complaint in the log, which
    // proves that the event arrived. The capture lives for one call, so an earlier report cannot
    // satisfy a later check.
    const auto reached = [&](uint64_t mask, const char* name)
    {
        OrvTest::LogCapture log;
        Action action;
        action.m_action = name;
        m_core->GetEventManager()->Dispatch(action, mask);
        // Other menus on top may report the name too: the visualisation
        // menu's report names its source.
        const std::string text = log.Text();
        return text.find(std::string("Unknown event: ") + name) != std::string::npos &&
               text.find("File:sources/menustates/densevoxelactionmenustate") != std::string::npos;
    };
    EXPECT_TRUE(reached(1, "front_action"));
    // Pushing another state pauses the menu. From then on it must hear events sent with mask 32,
    // the wrist menu's, and no longer those sent with mask 1.
    m_menus->PushState<HelpMenuState>();
    EXPECT_TRUE(reached(32, "wrist_action"));
    EXPECT_FALSE(reached(1, "surface_action"));
    m_menus->PopState();
    // Resuming merely sets the flag; the rebuild itself happens on the next tick, which clears it.
    EXPECT_TRUE(menu->IsRebuildRequested());
    EXPECT_TRUE(reached(1, "front_again"));
    m_menus->OnTick(0.016f, nullptr);
    EXPECT_FALSE(menu->IsRebuildRequested());
}

TEST_F(VisualisationMenu, ASliderFocusHidesTheOtherViewsUntilReleaseOrLeaving)
{
    VoxelProject* project = Open(EightBit("focus"));
    ASSERT_NE(project, nullptr);
    m_menus->OnTick(0.016f, nullptr);
    DenseVoxelActionMenuState* menu = Menu();
    std::vector<bool> before;
    for (int view = 0; view < VirtualDisplay::k_viewCount; ++view)
    {
        // Hides views 1, 4, 7 and so on, so the starting pattern is mixed. Restoring by simply
        // showing every view would then fail the comparison.
        m_display->SetViewVisible(view, view % 3 != 1);
        before.push_back(m_display->IsViewVisible(view));
    }
    GUIElement* panel = Element("RootAutoGeneratedSliders");
    ASSERT_NE(panel, nullptr);
    GUIElement* kept = panel->GetChildren()[0].get();
    // The focus is addressed by parameter name, and the row's title holds it.
    const std::string name = dynamic_cast<GUILabel*>(kept->FindElement("Title"))->m_text;
    menu->FocusSlider(name, true);
    for (int view = 1; view < VirtualDisplay::k_viewCount; ++view)
        EXPECT_FALSE(m_display->IsViewVisible(view)) << view;
    EXPECT_TRUE(m_display->IsViewVisible(0));
    EXPECT_TRUE(kept->m_visible);
    for (size_t i = 1; i < panel->GetChildren().size(); ++i)
        EXPECT_FALSE(panel->GetChildren()[i]->m_visible);
    // The first row may be a general one, which has no histogram to show.
    if (GUIElement* histogram = kept->FindElement("SliderHistogram"))
    {
        EXPECT_TRUE(histogram->m_visible);
    }
    EXPECT_FALSE(Element("CheckBoxPanel")->m_visible);
    EXPECT_EQ(Element("Background")->GetRenderProxy().GetColor(), glm::vec4(0.0f));

    menu->FocusSlider(name, false);
    for (int view = 0; view < VirtualDisplay::k_viewCount; ++view)
        EXPECT_EQ(m_display->IsViewVisible(view), before[view]) << view;
    for (const std::unique_ptr<GUIElement>& row : panel->GetChildren())
        EXPECT_TRUE(row->m_visible);
    EXPECT_EQ(Element("Background")->GetRenderProxy().GetColor(), Stored(Variable("Background")));
    // A second release changes no view.
    m_display->SetViewVisible(3, !before[3]);
    menu->FocusSlider(name, false);
    EXPECT_EQ(m_display->IsViewVisible(3), !before[3]);
    m_display->SetViewVisible(3, before[3]);

    // Leaving the menu during a focus ends it.
    menu->FocusSlider(name, true);
    // The state is popped with the focus still held, so leaving the menu has to bring the views
    // back by itself; menu and panel are not used after this.
    m_menus->PopState();
    for (int view = 1; view < VirtualDisplay::k_viewCount; ++view)
        EXPECT_EQ(m_display->IsViewVisible(view), before[view]) << view;
}

// Unlike the state without any project, this menu does build its widgets. It has to get through
// its rebuild although the project's renderer handle has expired.
TEST_F(VisualisationMenu, AProjectWithoutItsRendererSkipsTheMaskTab)
{
    m_menus->Reset();
    m_menus->PushState<IdleMenuState>();
    // A project that was never initialised has no renderer.
    VoxelProject* bare = new VoxelProject(m_core, false);
    // The project is handed to the core and the test does not delete it; CloseProjects at the end
    // lets it go.
    m_core->SetProject(bare);
    ASSERT_TRUE(bare->GetDVR().expired());
    DenseVoxelActionMenuState* menu = m_menus->PushState<DenseVoxelActionMenuState>();
    ASSERT_NE(menu->GetRoot(), nullptr);
    for (int i = 0; i < 2; ++i)
        m_menus->OnTick(0.016f, nullptr);
    EXPECT_FALSE(dynamic_cast<GUICheckBox*>(menu->GetRoot()->FindElement("MaskColorsCheckbox"))->IsChecked());
    // The menu goes first and the project after it, so no state is left on the stack that could
    // still read a closed project.
    m_menus->Reset();
    m_menus->PushState<IdleMenuState>();
    m_core->CloseProjects();
}

// The menu code finds widgets by name, so a renamed element in a menu file would otherwise show up
// merely as a missing widget at run time. Numbered series are sampled by some of their members,
// such as channel buttons 1 and 4.
TEST_F(VisualisationMenu, MenuFilesPassXmllintAndLoadWithTheirElements)
{
    const struct
    {
        const char* file;
        std::vector<const char*> elements;
    } files[] = {
        {"VolumeActionMenu.xml",
         {"FrameHzSlider", "FrameSlider", "Framelabel", "AltFrameSlider", "AltFrameLabel", "CheckBoxTemplate",
          "ThumbnailBackground", "Background", "body", "SliderPanel", "SliderBox", "TimeSeriesSettings",
          "SegmentationSettings", "TimeSeriesTabButton", "SegmentationTabButton", "MaskColorsCheckbox",
          "MaskedVoxelsCheckbox", "InvisiblyMaskedVoxelsCheckbox", "UnmaskedVoxelsCheckbox",
          "ThresholdedMasksCheckbox", "MaskOctreePreviewCheckbox", "CheckBoxPanel", "ViewMaskDataLabel",
          "ViewMaskDataDesc", "TimeSeriesSegmentationToggle", "FirstProjectThumbnail", "SecondProjectThumbnail",
          "SecondThumbnailBackground", "ProjectNameLabel", "SliderTitlePanel", "LUTPanel", "LUTList", "TFCheckBox",
          "Save icon", "PlayPauseCheckBox", "LoopCheckBox", "FrameHzLabel", "Shader Preset 1", "Shader Preset 3",
          "Preset 1 Label", "Preset 3 Label", "CheckBoxLabel"}},
        {"DividerTemplate.xml", {"Divider"}},
        {"PaletteItemTemplate.xml", {"Palette"}},
        {"SliderTemplate.xml", {"ScrubbingSlider", "Title", "SliderValue", "SliderHistogram"}},
        {"DangerSliderTemplate.xml", {"ScrubbingSlider", "Title", "SliderValue", "SliderHistogram"}},
        {"DoubleSliderTemplate.xml",
         {"DoubleScrubbingSlider", "Title", "SliderValueMin", "SliderValueMax", "AutoWindowButton",
          "AutoThresholdButton", "SliderHistogram"}},
        {"ChannelControls.xml",
         {"ChannelControlAnchor", "ChannelSliders", "ChannelButtonsAnchor", "ChannelButtonBackground",
          "ChannelSelectorDivider", "GlobalButton", "Channel1Button", "Channel4Button", "Channel1ButtonStripe",
          "Channel4CheckBox", "ChannelLabel"}},
    };
    for (const auto& f : files)
        MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", f.file, f.elements);
    // The focus mode walks Background, body, SliderPanel, SliderBox.
    std::unique_ptr<GUIElement> menu(GUILoader::GetInstance()->LoadDOC("VolumeActionMenu.xml"));
    // Each search starts below the element found before it, so this checks the nesting and not
    // just that the names exist.
    EXPECT_NE(menu->FindElement("Background")->FindElement("body")->FindElement("SliderPanel")->FindElement(
                  "SliderBox"),
              nullptr);
    // The icons and the fallback picture are requested by file name from code or the scheme, so
    // their presence is checked here as well.
    for (const char* texture : {"defaultProjectThumbnail.pvr", "surface_icon.pvr", "average_icon.pvr",
                                "gradient_icon.pvr", "boundaries_icon.pvr"})
        EXPECT_NE(QX::TextureManager::GetInstance()->GetTexture(texture, true), nullptr) << texture;
}
} // namespace
