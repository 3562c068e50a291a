// The visualisation menu's actions in a running engine with its window and
// the scripted headset (Xvfb), on converted projects: the table, a brightness
// drag (shares, release recompute, the uniform against numpy), the channel
// edge cases with the wrist menu listening, double sliders and step buttons,
// palettes and render modes, the mask flags and the saved configuration
// (xml.etree), frames (a painted mask block saved before the next frame
// loads), two projects, saving (python3-plyvel) and closing, and the
// tablet's placement against numpy.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/menudriver.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/tablet/tablet.h"
#include "menupanels.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "projecttestsupport.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guidoubleslider.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/renderproxy.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"
#include "visualisationfixtures.h"

namespace
{
using namespace VisFixture;
using GuiAction = QX::BasicEvents::GUIAction;
using MenuPanels::kFrontMask;
using MenuPanels::kPromptMask;
using MenuPanels::kWristMask;

// What the wrist menu hears (mask 32), but the wrist's own echoes.
class WristListener : public QX::EventReceiver<GuiAction>
{
public:
    // Events sent under the wrist's mask with other action names are dropped, among them the
    // checkbox_channel_select that one step sends there itself, so the size of the list counts
    // just the menu's answers.
    void OnEvent(const GuiAction& event) override
    {
        if (event.m_action == "wrist_slider_action" || event.m_action == "ToggleChn")
            heard.push_back(event);
    }
    // Copies in order of arrival. Steps that count events clear it right before the action they
    // study, so index 0 is the first answer to that action.
    std::vector<GuiAction> heard;
};

// Shared helpers for driving the menu at three depths: Act delivers one event and its effects can
// be read as soon as it returns, Tick runs the menu state machine alone, and Frames runs the whole
// engine. Each test opens its own project through Open.
class VisualisationActions : public MenuTest::ToolSession
{
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp returns from that function alone, so the failure has
        // to be asked for here before m_vr is used.
        MenuTest::ToolSession::SetUp();
        if (HasFatalFailure())
            return;
        // A standing user's eyes: an opened volume is in front of them.
        ASSERT_TRUE(m_vr->SetHeadPose(glm::vec3(0.0f, 1.6f, 0.1f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)));
    }
    VoxelProject* Open(const std::string& path, const std::string& attached = std::string())
    {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns a pointer. Callers check the returned project for null instead.
        // With an attached path the return value is still the current project, not the attached
        // one.
        EXPECT_TRUE(m_app->OpenProjectByPath(path, attached));
        Frames(2);
        return m_core->GetCurrentProject();
    }
    DenseVoxelActionMenuState* Menu() const { return m_menus->GetDenseVoxelActionMenuState(); }
    // Gives null when there is no menu, no root or no such name. A rebuild replaces the generated
    // panel, so look an element up again after a tick that may have rebuilt it rather than keeping
    // the pointer.
    GUIElement* Element(const std::string& name) const
    {
        DenseVoxelActionMenuState* menu = Menu();
        return menu && menu->GetRoot() ? menu->GetRoot()->FindElement(name) : nullptr;
    }
    template <typename T>
    T* ElementAs(const std::string& name) const
    {
        // Null stands both for a missing element and for one of another type, since dynamic_cast
        // passes null through.
        return dynamic_cast<T*>(Element(name));
    }
    bool Checked(const std::string& name) const
    {
        // A missing box is a failure of its own. Without that check it would read as unchecked and
        // let an EXPECT_FALSE on it pass.
        GUICheckBox* box = ElementAs<GUICheckBox>(name);
        EXPECT_NE(box, nullptr) << name;
        return box && box->IsChecked();
    }
    std::string Text(const std::string& name) const
    {
        // The placeholder matches none of the texts expected by the tests, so a missing label
        // shows up in the failure message instead of ending in a null dereference.
        GUILabel* label = Menu() ? Menu()->GetValueLabel(name) : nullptr;
        return label ? label->m_text : std::string("<none>");
    }
    // As the menu's widgets send it.
    void Act(const char* name, const std::string& argument = "", bool checked = false, float value = 0.0f,
             float value2 = 0.0f, bool ongoing = false, uint64_t mask = kFrontMask)
    {
        // With ongoing left at false, a plain slider action counts as the release. Pass true for
        // an event in the middle of a drag.
        Dispatch(m_core->GetEventManager(), name, argument, checked, value, value2, ongoing, mask);
    }
    // Time is handed in, not measured: 120 calls at the default step are two seconds for the menu,
    // without any waiting.
    void Tick(float dt = 1.0f / 60.0f) { m_menus->OnTick(dt, nullptr); }
    void Rebuild()
    {
        // A request only sets a flag and the next tick does the work, so both calls are needed.
        // Tests use this after changing the project directly, where no menu action has asked for a
        // new panel.
        Menu()->RequestRebuild();
        Tick();
    }
    RenderSchemes::Render* Render() const
    {
        // Looked up on each call because some actions switch the current render. It does not check
        // for null, so a project must be open.
        return m_core->GetCurrentProject()->GetRenderSchemes()->GetCurrentRender();
    }
    // The menu on view 0, in front of the scripted user.
    void ShowMenu()
    {
        // The scripted hand aims at view 0, so this has to run before a ControllerPointer is used
        // on it. Most tests that send their events with Act do without it.
        m_menus->SetIsMenuOpen(true, true);
        m_display->SetViewVisible(0, true);
        Frames(3);
    }
    // The tests read this colour as the mark of unsaved settings: White after a change, OffWhite
    // after a save that worked.
    glm::vec4 SaveIconColour() const { return Element("Save icon")->GetRenderProxy().GetColor(); }
};

TEST_F(VisualisationActions, TheTableHoldsItsNamesInOrderAndRebuildsOncePerTick)
{
    ASSERT_NE(Open(EightBit("table")), nullptr);
    ASSERT_NE(Menu(), nullptr);
    // The vectors are compared element by element, so the order counts as well as the names. A new
    // action needs its place here and a higher count below.
    const std::vector<std::string> names = {
        "show_mask_octree", "show_mask_colors", "show_masked_voxels", "show_invisibly_masked_voxels",
        "show_unmasked_voxels", "thresholded_masks", "volaction_close", "palette", "volaction_loop", "use_alt_frame",
        "mm_help", "volaction_play_movie", "volaction_previous_frame", "volaction_next_frame", "frameHzSlider",
        "show_time_series_settings", "show_segmentation_settings", "volaction_colorSwitch",
        "volaction_transferFunction", "slider_action_frame", "slider_action_alt_frame", "volaction_regen_content",
        "close_menu", "volaction_save", "volaction_show_tablet", "channel_select", "checkbox_channel_select",
        "slider_action", "wrist_slider_action", "double_slider_action", "slider_action_inverted",
        "wrist_selection_action", "checkbox_action", "increase_increment", "increase_min_increment",
        "increase_max_increment", "decrease_increment", "decrease_min_increment", "decrease_max_increment",
        "update_shader_settings", "shader_preset", "auto_window", "auto_threshold", "first_project_settings",
        "second_project_settings"};
    EXPECT_EQ(Menu()->GetActionNames(), names);
    // The list above has 45 names. The table is counted separately, so a table and a name list
    // that drift apart are noticed.
    EXPECT_EQ(Menu()->GetActionTable().size(), 45u);

    // Three requests in one frame: one new panel at the next tick, none at
    // the one after.
    Tick();
    // The tick before this line carries out any rebuild left over from opening the project, so the
    // pointer belongs to a settled panel.
    GUIElement* before = Element("RootAutoGeneratedSliders");
    Act("volaction_regen_content");
    Act("update_shader_settings");
    Act("channel_select", "global");
    // Still the old panel after three requests: the actions must not replace widgets while an
    // event is being handled.
    EXPECT_EQ(Element("RootAutoGeneratedSliders"), before);
    Tick();
    GUIElement* rebuilt = Element("RootAutoGeneratedSliders");
    EXPECT_NE(rebuilt, before);
    EXPECT_FALSE(Menu()->IsRebuildRequested());
    Tick();
    EXPECT_EQ(Element("RootAutoGeneratedSliders"), rebuilt);

    // Arguments that are no decimal integer do nothing.
    const int preset = m_core->GetCurrentProject()->GetShaderPreset();
    // "2x" and " 2" are the telling cases: std::stoi would read both as 2, since it skips leading
    // blanks and stops at the first character that is no digit. The action has to reject the
    // argument as a whole.
    for (const char* argument : {"", "2x", " 2", "x"})
        Act("shader_preset", argument);
    EXPECT_EQ(m_core->GetCurrentProject()->GetShaderPreset(), preset);
    EXPECT_FALSE(Menu()->IsRebuildRequested());
}

TEST_F(VisualisationActions, ABrightnessDragSharesFourTimesASecondAndRecomputesOnRelease)
{
    VoxelProject* project = Open(EightBit("drag"));
    ASSERT_NE(project, nullptr);
    ShowMenu();
    // The scripted hand drags the slider on view 0: the value reaches the
    // render through the menu's own path.
    RenderSchemes::Render::FloatParameter* brightness = Render()->FindFloatParameter("Brightness");
    // The pointer refers to the render's own parameter, so later reads through it see what the
    // menu has written.
    ASSERT_NE(brightness, nullptr);
    const float start = brightness->value;
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f));
    // The hand moves from x = -0.8 to x = 0.8, so the value has to end above its start. The exact
    // value is left open here; the event loop further down sets exact ones.
    ASSERT_TRUE(hand.Drag(0, "Brightness", glm::vec2(-0.8f, 0.0f), glm::vec2(0.8f, 0.0f), 6));
    EXPECT_GT(brightness->value, start);
    EXPECT_EQ(SaveIconColour(), Stored(Variable("White")));
    EXPECT_FALSE(project->GetIsAdjustingUniforms());

    // Two seconds of events at 60 per second after a quiet while.
    for (int i = 0; i < 30; ++i)
        Tick();
    GUIElement* panel = Element("RootAutoGeneratedSliders");
    // Both counters are taken as baselines because the hand's drag above may already have raised
    // them. Everything below is compared as a difference.
    const int shares = Menu()->GetUniformShareCount();
    const int recomputes = Menu()->GetReleaseRecomputeCount();
    float value = 0.0f;
    for (int i = 0; i < 120; ++i)
    {
        // Sweeps from -1 at i = 0 to 1.5 at i = 119, so each event brings a new value.
        value = -1.0f + 2.5f * static_cast<float>(i) / 119.0f;
        Act("slider_action", "Brightness", false, value, 0.0f, true);
        EXPECT_TRUE(project->GetIsAdjustingUniforms());
        Tick();
    }
    const int during = Menu()->GetUniformShareCount() - shares;
    // 120 ticks of 1/60 s are two seconds, and four shares a second make eight. A ninth is allowed
    // because the first event may be shared at once, before a quarter second has passed.
    EXPECT_TRUE(during == 8 || during == 9) << during;
    EXPECT_EQ(Menu()->GetReleaseRecomputeCount(), recomputes);
    EXPECT_EQ(Element("RootAutoGeneratedSliders"), panel);
    // The same value again, now with ongoing false: this is the release. It has to add exactly one
    // share and one recompute, even though the value itself did not change.
    Act("slider_action", "Brightness", false, value);
    EXPECT_EQ(Menu()->GetUniformShareCount() - shares, during + 1);
    EXPECT_EQ(Menu()->GetReleaseRecomputeCount(), recomputes + 1);
    EXPECT_FALSE(project->GetIsAdjustingUniforms());
    // The panel pointer is the same as before the drag. A rebuild here would replace the very
    // slider that is being dragged.
    EXPECT_EQ(Element("RootAutoGeneratedSliders"), panel);
    EXPECT_FALSE(Menu()->IsRebuildRequested());
    EXPECT_EQ(SaveIconColour(), Stored(Variable("White")));
    // No recompute for the general sliders.
    for (const char* general : {"Opacity", "Quality"})
    {
        // Quality goes through the inverted slider action and Opacity through the normal one. Both
        // events are releases, so an unwanted recompute would raise the counter above the one
        // counted for Brightness.
        Act(general == std::string("Quality") ? "slider_action_inverted" : "slider_action", general, false, 0.5f);
        EXPECT_EQ(Menu()->GetReleaseRecomputeCount(), recomputes + 1) << general;
    }

    // What the program holds after the next frame: numpy's e^value. The
    // controls leave every sample as it is: the lean build drew it.
    Frames(1);
    // Uniforms are read from the program itself, so a frame has to be drawn first to bring the new
    // value there.
    Shader* shader = Render()->GetShader(true);
    ASSERT_NE(shader, nullptr);
    const GLint location = glGetUniformLocation(shader->GetProgram(), "u_intensity");
    // OpenGL returns -1 for a name that is not an active uniform, for instance one the linker has
    // removed. Without this check the comparison would be made against the initial 0.
    ASSERT_GE(location, 0);
    GLfloat uniform = 0.0f;
    glGetUniformfv(shader->GetProgram(), location, &uniform);
    // Computed in float32, like the uniform, so that rounding in double precision does not enter
    // the comparison.
    const OrvTest::ProcessResult numpy = OrvTest::RunPython(R"(
import sys
import numpy as np
print(repr(float(np.exp(np.float32(sys.argv[1]), dtype=np.float32))))
)",
                                                            {Numbers(&value, 1)});
    ASSERT_EQ(numpy.exitCode, 0) << numpy.output;
    // The last value sent was 1.5, so about 4.4817 is expected. The tolerance is relative, here
    // about 4.5e-6, which is some nine steps of a float of that size.
    EXPECT_NEAR(uniform, std::stof(numpy.output), 1e-6f * std::stof(numpy.output));
}

TEST_F(VisualisationActions, ChannelEdgeCasesWithTheWristListening)
{
    VoxelProject* project = Open(SixteenBitThreeChannels("channels"));
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->GetChannelCount(), 3);
    Frames(2);
    // This pointer is used by the steps through the whole test, which therefore relies on the
    // wrist menu not being reloaded in between.
    GUIElement* wrist = m_menus->GetWristMenu()->GetRoot();
    ASSERT_NE(wrist, nullptr);
    WristListener listener;
    m_core->GetEventManager()->Register<GuiAction>(&listener, kWristMask);
    RenderSchemes::Render* render = Render();
    RenderSchemes::Render::Vec3Parameter* brightness = render->GetVec3Parameter("Brightness");
    RenderSchemes::Render::Vec4Parameter* low = render->GetVec4Parameter("RGBA Threshold Low");
    ASSERT_TRUE(brightness && low);
    // A copy taken before the first step, so later checks can tell whether a low threshold was
    // left alone or restored.
    const glm::vec4 thresholds = low->value;
    // Sets the state on the project directly, past the menu, which is why the panel has to be
    // rebuilt. States count from one where the vectors count from zero: state 2 makes the sliders
    // write index 1.
    const auto select = [&](int channel) {
        project->SetChannelControlState(static_cast<VoxelProject::ChannelControlState>(channel));
        Rebuild();
    };

    // The steps run in order and build on each other: the 0.5 set for channel 2 in the second is
    // still expected in the third. Do not reorder them or run one alone.
    const struct Step
    {
        const char* what;
        std::function<void()> act;
        std::function<void()> check;
    } steps[] = {
        {"channel 2 to its minimum",
         [&] {
             select(2);
             // A channel's slider at its minimum counts as switching the channel off, so the box
             // in the menu and the one on the wrist both have to clear. The wrist counts from
             // zero: its Checkbox1 belongs to Channel2CheckBox.
             Act("slider_action", "Brightness", false, brightness->min[1]);
         },
         [&] {
             EXPECT_FALSE(Checked("Channel2CheckBox"));
             EXPECT_FALSE(dynamic_cast<GUICheckBox*>(wrist->FindElement("Checkbox1"))->IsChecked());
             EXPECT_EQ(brightness->value[1], brightness->min[1]);
         }},
        {"channel 2 up again",
         [&] { Act("slider_action", "Brightness", false, 0.5f); },
         [&] {
             // Any value above the minimum has to bring both boxes back without touching the
             // channel's low threshold.
             EXPECT_TRUE(Checked("Channel2CheckBox"));
             EXPECT_TRUE(dynamic_cast<GUICheckBox*>(wrist->FindElement("Checkbox1"))->IsChecked());
             EXPECT_EQ(low->value[1], thresholds[1]);
             EXPECT_EQ(brightness->value[1], 0.5f);
         }},
        {"channel 4 selected",
         [&] {
             // The three-part parameter has no place for a fourth channel, so its brightness lives
             // in a float parameter of its own. The checks make sure that the write does not spill
             // into the first two channels.
             select(4);
             Act("slider_action", "Brightness", false, 1.25f);
         },
         [&] {
             // The two blanks in the middle are part of the parameter's name; with one blank the
             // lookup would look for a different name.
             EXPECT_EQ(render->FindFloatParameter("Brightness  Ch. 4")->value, 1.25f);
             EXPECT_EQ(brightness->value[0], 0.0f);
             EXPECT_EQ(brightness->value[1], 0.5f);
         }},
        {"channel 1 unchecked in the menu",
         [&] {
             select(0);
             listener.heard.clear();
             // Written straight to the parameter, as a value that appears nowhere else in the
             // test. Finding 0.75 among the saved slider values then proves that it was stored
             // before the channel was switched off.
             brightness->value[0] = 0.75f;
             Act("checkbox_channel_select", "0", false);
         },
         [&] {
             EXPECT_EQ(render->GetSliderValues()[0], 0.75f);
             // An unchecked channel is pushed to -19 in brightness and -4 in low threshold, while
             // the user's own brightness waits in the saved slider values.
             EXPECT_EQ(brightness->value[0], -19.0f);
             EXPECT_EQ(low->value[0], -4.0f);
             EXPECT_FALSE(Checked("Channel1CheckBox"));
             // Two messages in a fixed order: the new slider value first, then the toggle. The
             // toggle carries -999 as its value, and the last step but one sends that number back
             // as a second value from the wrist.
             ASSERT_EQ(listener.heard.size(), 2u);
             EXPECT_EQ(listener.heard[0].m_action, "wrist_slider_action");
             EXPECT_EQ(listener.heard[0].m_argument, "0");
             EXPECT_EQ(listener.heard[0].m_value, -19.0f);
             EXPECT_EQ(listener.heard[1].m_action, "ToggleChn");
             EXPECT_EQ(listener.heard[1].m_argument, "0");
             EXPECT_FALSE(listener.heard[1].m_isChecked);
             EXPECT_EQ(listener.heard[1].m_value, -999.0f);
         }},
        {"channel 1 on again, then off from the wrist",
         [&] {
             Act("checkbox_channel_select", "0", true);
             // Checking the box fetches the saved 0.75 back. If that failed, the rest of the step
             // would start from the wrong state, hence ASSERT, which leaves just this lambda.
             ASSERT_EQ(brightness->value[0], 0.75f);
             listener.heard.clear();
             // The wrist already switched it: only the box moves.
             render->SaveSliderValue(0);
             Act("checkbox_channel_select", "0", false, -19.0f, -999.0f, false, kWristMask);
         },
         [&] {
             EXPECT_FALSE(Checked("Channel1CheckBox"));
             // The low threshold keeps its original value instead of dropping to -4 as it did when
             // the menu's own box was unchecked. That difference shows that the menu did not
             // switch the channel off a second time.
             EXPECT_EQ(low->value[0], thresholds[0]);
             EXPECT_EQ(render->GetSliderValues()[0], 0.75f);
             // The slider message alone, with no ToggleChn: answering the wrist with a toggle
             // would send its own event back to it.
             ASSERT_EQ(listener.heard.size(), 1u);
             EXPECT_EQ(listener.heard[0].m_action, "wrist_slider_action");
             EXPECT_EQ(brightness->value[0], -19.0f);
         }},
        {"no such channel",
         [&] {
             listener.heard.clear();
             // 4 and -1 are numbers outside the channel range, the others are not whole decimal
             // numbers. "01x" begins like a valid one, so a parser that stops at the first bad
             // character would take it for channel 1.
             for (const char* argument : {"4", "-1", "x", "", "01x"})
                 Act("checkbox_channel_select", argument, false);
         },
         [&] { EXPECT_TRUE(listener.heard.empty()); }},
    };
    for (const Step& step : steps)
    {
        // Adds the step's name to each failure below, since the checks run inside lambdas and
        // their own locations say little about the order.
        SCOPED_TRACE(step.what);
        step.act();
        step.check();
    }
    // The listener lives on this function's stack and must be taken off before it goes. An ASSERT
    // in a step returns from its lambda only, so the loop still ends here.
    m_core->GetEventManager()->RemoveListenerFromAll(&listener);
}

TEST_F(VisualisationActions, DoubleSlidersOrderOrSplitTheirHandlesAndStepsStayInRange)
{
    {
        // Each block has its own project, and the braces take its parameter pointers out of scope
        // before the next project is opened.
        VoxelProject* project = Open(EightBit("pairs"));
        ASSERT_NE(project, nullptr);
        Tick();
        RenderSchemes::Render::Vec2Parameter* threshold = Render()->GetVec2Parameter("Threshold");
        ASSERT_NE(threshold, nullptr);
        // a lies at 80 per cent of the range and b at 20, so the handles arrive crossed. The
        // action has to store the smaller one first.
        const float a = threshold->min.x + 0.8f * (threshold->max.x - threshold->min.x);
        const float b = threshold->min.x + 0.2f * (threshold->max.x - threshold->min.x);
        Act("double_slider_action", "Threshold", false, a, b);
        EXPECT_EQ(threshold->value, glm::vec2(b, a));
        // GetValue can differ from the stored value, and the labels follow GetValue. For eight-bit
        // data they show it times 255 and rounded: 0.2 and 0.8 would read 51 and 204.
        const glm::vec2 user = threshold->GetValue();
        const float pair[2] = {user.x, user.y};
        const OrvTest::ProcessResult python = OrvTest::RunPython(R"(
import sys
lo, hi = (float(v) for v in sys.argv[1].split(','))
print(round(255 * lo), round(255 * hi))
)",
                                                                 {Numbers(pair, 2)});
        // Python's print puts one blank between the numbers and a newline at the end, so the two
        // labels are joined in the same form.
        EXPECT_EQ(Text("ThresholdMin") + " " + Text("ThresholdMax") + "\n", python.output);

        // A step at the maximum stays there and still applies.
        GUIValueSlider* opacity = ElementAs<GUIValueSlider>("Opacity");
        ASSERT_NE(opacity, nullptr);
        // Slider and render are set apart on purpose: the slider at its maximum, the parameter at
        // 0. The step cannot move the slider, so the parameter reaches the maximum only if the
        // value is sent on regardless.
        opacity->SetValue(opacity->GetMax());
        Render()->FindFloatParameter("Opacity")->value = 0.0f;
        Act("increase_increment", "Opacity");
        EXPECT_EQ(opacity->GetValue(), opacity->GetMax());
        EXPECT_EQ(Render()->FindFloatParameter("Opacity")->value, opacity->GetMax());
        // The low handle one step down, forwarded with both values.
        GUIDoubleSlider* pairSlider = ElementAs<GUIDoubleSlider>("Threshold");
        ASSERT_NE(pairSlider, nullptr);
        const float lowBefore = pairSlider->GetValueA();
        Act("increase_min_increment", "Threshold");
        EXPECT_GT(pairSlider->GetValueA(), lowBefore);
        EXPECT_EQ(threshold->value, glm::vec2(pairSlider->GetValueA(), pairSlider->GetValueB()));
        // A step button for a slider the menu lacks does nothing.
        Act("increase_increment", "NoSuchSlider");
    }
    {
        VoxelProject* project = Open(FloatStack("floats"));
        ASSERT_NE(project, nullptr);
        Tick();
        RenderSchemes::Render::Vec2Parameter* window = Render()->GetVec2Parameter("Window");
        ASSERT_NE(window, nullptr);
        Act("double_slider_action", "Window", false, window->min.x, window->max.x);
        // Float data is shown as it is, with three decimals and a closing blank, so 0.5 reads
        // "0.500 ". No factor of 255 is applied as for eight-bit data.
        char low[32];
        char high[32];
        std::snprintf(low, sizeof low, "%.3f ", static_cast<double>(window->GetValue().x));
        std::snprintf(high, sizeof high, "%.3f ", static_cast<double>(window->GetValue().y));
        EXPECT_EQ(Text("WindowMin"), low);
        EXPECT_EQ(Text("WindowMax"), high);
    }
    {
        VoxelProject* project = Open(SixteenBitThreeChannels("split"));
        ASSERT_NE(project, nullptr);
        project->SetChannelControlState(static_cast<VoxelProject::ChannelControlState>(2));
        Rebuild();
        // Crossed handles again, now with channel 2 selected. The pair is ordered and then split
        // over two parameters, 0.1 to index 1 of the low one and 0.9 to index 1 of the high one.
        Act("double_slider_action", "Threshold", false, 0.9f, 0.1f);
        EXPECT_EQ(Render()->GetVec4Parameter("RGBA Threshold Low")->value[1], 0.1f);
        EXPECT_EQ(Render()->GetVec4Parameter("RGBA Threshold High")->value[1], 0.9f);
    }
}

TEST_F(VisualisationActions, PalettesRenderModesAndPresets)
{
    VoxelProject* project = Open(EightBit("looks"));
    ASSERT_NE(project, nullptr);
    RenderSchemes* schemes = project->GetRenderSchemes();
    // The palette list is looked up after this option is on and a tick has rebuilt the panel. No
    // further tick runs until the last use of the list, as a rebuild could replace it.
    Act("checkbox_action", "COLORMAP", true);
    Tick();
    ASSERT_TRUE(Render()->IsOptionEnabled("COLORMAP"));
    GUIElement* list = Element("LUTList");
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->GetChildren().size(), 2u);
    const std::string id = dynamic_cast<GUICheckBox*>(list->GetChildren()[1].get())->GetArgument();
    Act("palette", id, true);
    EXPECT_EQ(schemes->GetCurrentPaletteID(), id);
    // Pressed again (the box unchecks itself): it stays checked.
    Act("palette", id, false);
    for (const std::unique_ptr<GUIElement>& child : list->GetChildren())
    {
        auto* item = dynamic_cast<GUICheckBox*>(child.get());
        // Exactly the boxes with the chosen id may be checked, so this covers both the pressed box
        // staying on and the others being off.
        EXPECT_EQ(item->IsChecked(), item->GetArgument() == id);
    }
    EXPECT_EQ(schemes->GetCurrentPaletteID(), id);
    // The transfer function: no item checked, its menu on top.
    DenseVoxelActionMenuState* menu = Menu();
    Act("volaction_transferFunction");
    EXPECT_EQ(schemes->GetCurrentPaletteID(), RenderSchemes::k_transferFunctionPaletteID);
    for (const std::unique_ptr<GUIElement>& child : list->GetChildren())
        EXPECT_FALSE(dynamic_cast<GUICheckBox*>(child.get())->IsChecked());
    EXPECT_TRUE(dynamic_cast<GUICheckBox*>(menu->GetRoot()->FindElement("TFCheckBox"))->IsChecked());
    EXPECT_EQ(m_menus->GetFrontState()->GetType(), IState::TRANSFER_FUNCTION);
    // The transfer function menu is the front state until it is popped. The actions below are
    // meant for the visualisation menu, which has to be in front again.
    m_menus->PopState();
    Tick();

    // "ZMAP" keeps the render and its cut-plane state.
    schemes->ActivateRender(1, false);
    Render()->EnableOption("COLORMAP", false, true);
    // Together with render 1 this is the starting state that the ZMAP action must leave alone, so
    // it is checked before the action.
    ASSERT_FALSE(Render()->IsOptionEnabled("CUT_PLANE"));
    Act("checkbox_action", "ZMAP", true);
    EXPECT_EQ(schemes->GetCurrentRenderID(), 1);
    EXPECT_TRUE(Render()->IsOptionEnabled("ZMAP"));
    EXPECT_FALSE(Render()->IsOptionEnabled("CUT_PLANE"));
    EXPECT_EQ(SaveIconColour(), Stored(Variable("White")));
    Act("checkbox_action", "ZMAP", false);
    EXPECT_EQ(schemes->GetCurrentRenderID(), 1);
    EXPECT_FALSE(Render()->IsOptionEnabled("ZMAP"));
    // Another option: render 0, the cut-plane state carried over.
    Render()->EnableOption("CUT_PLANE", true, false);
    ASSERT_TRUE(Render()->IsOptionEnabled("CUT_PLANE"));
    Act("checkbox_action", "MAXPROJECTION", true);
    EXPECT_EQ(schemes->GetCurrentRenderID(), 0);
    EXPECT_TRUE(Render()->IsOptionEnabled("MAXPROJECTION"));
    EXPECT_TRUE(Render()->IsOptionEnabled("CUT_PLANE"));
    // The SURFACE box chooses the render by its state: checked gives render 1, unchecked gives
    // render 0. The cut plane set on the earlier render has to follow the switch.
    Act("checkbox_action", "SURFACE", true);
    EXPECT_EQ(schemes->GetCurrentRenderID(), 1);
    EXPECT_TRUE(Render()->IsOptionEnabled("CUT_PLANE"));
    Act("checkbox_action", "SURFACE", false);
    EXPECT_EQ(schemes->GetCurrentRenderID(), 0);
    EXPECT_TRUE(Menu()->IsRebuildRequested());

    // The scripted hand presses preset 2.
    ShowMenu();
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f));
    // The labels count from one and the stored preset from zero, so "Shader Preset 2" gives 1.
    ASSERT_TRUE(hand.Click(0, "Shader Preset 2"));
    EXPECT_EQ(project->GetShaderPreset(), 1);
}

TEST_F(VisualisationActions, MaskFlagsAndTheSavedThresholdedMasksSetting)
{
    VoxelProject* project = Open(EightBit("masks"));
    ASSERT_NE(project, nullptr);
    // The project hands out a weak pointer. Locking it keeps the renderer alive for the length of
    // the test.
    std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
    ASSERT_NE(renderer, nullptr);
    // Pairs each action with the getter that must follow it. A new flag needs one more row and no
    // further code.
    const struct
    {
        const char* action;
        bool (DenseVoxelRenderer::*getter)() const;
    } flags[] = {{"show_mask_colors", &DenseVoxelRenderer::GetShowMaskColors},
                 {"show_masked_voxels", &DenseVoxelRenderer::GetShowMaskedVoxels},
                 {"show_unmasked_voxels", &DenseVoxelRenderer::GetShowUnmaskedVoxels},
                 {"show_invisibly_masked_voxels", &DenseVoxelRenderer::GetShowInvisiblyMaskedVoxels}};
    for (const auto& flag : flags)
        for (bool on : {true, false, true})
        {
            // The sequence true, false, true forces at least two changes whatever the flag's first
            // state was, so a handler that ignores its argument is caught.
            Act(flag.action, "", on);
            // The outer parentheses are needed: a call binds tighter than the .* operator.
            EXPECT_EQ(((*renderer).*flag.getter)(), on) << flag.action;
        }
    EXPECT_FALSE(Menu()->IsRebuildRequested());

    for (bool on : {true, false})
    {
        Act("thresholded_masks", "", on);
        // A second process reads the file, so the setting has to be on disk when the action
        // returns. Printing the list of matches also catches a missing entry or one written twice,
        // as the text must be exactly one 'True' or 'False'.
        const OrvTest::ProcessResult python = OrvTest::RunPython(R"(
import os
import xml.etree.ElementTree as ET
root = ET.parse(os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane', 'config.xml')).getroot()
print([e.get('value') for e in root if e.get('name') == 'showThresholdedMasks'])
)");
        EXPECT_EQ(python.output, on ? "['True']\n" : "['False']\n") << python.output;
    }
}

TEST_F(VisualisationActions, FramesStepPlayLoopAndSwapAndSaveMaskBlocksFirst)
{
    VoxelProject* project = Open(TenFrames("frames"));
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->GetFrameCount(), 10);
    Act("volaction_next_frame");
    EXPECT_EQ(project->GetCurrentFrameId(), 1);
    Act("volaction_previous_frame");
    EXPECT_EQ(project->GetCurrentFrameId(), 0);
    Act("volaction_play_movie");
    EXPECT_TRUE(project->GetPlayState());
    Act("volaction_play_movie");
    EXPECT_FALSE(project->GetPlayState());
    const bool looping = project->IsLooping();
    Act("volaction_loop");
    EXPECT_NE(project->IsLooping(), looping);
    // Right after the action the box reads as the old looping state, the opposite of what the
    // project now reports.
    EXPECT_EQ(Checked("LoopCheckBox"), looping);
    const int end = project->GetFrameHzIndexEnd();
    // The slider's value is not the index itself. A value two past the end has to come out as
    // index 2: with an end of 5, the slider sends 7.
    Act("frameHzSlider", "", false, static_cast<float>(end + 2));
    EXPECT_EQ(project->GetFrameHzIndex(), 2);

    // The frame slider loads on release only.
    Act("slider_action_frame", "", false, 5.0f, 0.0f, true);
    EXPECT_TRUE(Menu()->IsFrameSliderHeld());
    EXPECT_EQ(project->GetCurrentFrameId(), 0);
    // The label follows the drag although the project still shows frame 0, so the user can see
    // which frame a release would load.
    EXPECT_EQ(dynamic_cast<GUILabel*>(Element("Framelabel"))->m_text, "<b>Frame:</b> 5 ");
    Act("slider_action_frame", "", false, 5.0f);
    EXPECT_FALSE(Menu()->IsFrameSliderHeld());
    EXPECT_EQ(project->GetCurrentFrameId(), 5);
    Act("slider_action_alt_frame", "", false, 2.0f);
    EXPECT_EQ(project->GetAltFrameId(), 2);
    EXPECT_EQ(dynamic_cast<GUILabel*>(Element("AltFrameLabel"))->m_text, "<b>Alt.:</b> 2 ");
    // Swapped: the frame slider showed 5, the alternate one 2.
    ElementAs<GUIValueSlider>("AltFrameSlider")->SetValue(2.0f);
    Act("use_alt_frame");
    // The two frames trade places: 5 and 2 become 2 and 5.
    EXPECT_EQ(project->GetCurrentFrameId(), 2);
    EXPECT_EQ(project->GetAltFrameId(), 5);
}

// A stroke painted into frame 0 is in the mask file when the next frame is
// asked for, before any frame of the engine runs again.
TEST_F(VisualisationActions, APaintedMaskBlockIsInTheMaskFileBeforeTheNextFrameLoads)
{
    VoxelProject* project = Open(TenFrames("paintedframes"));
    ASSERT_NE(project, nullptr);
    std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
    OctreeDriver* octree = project->GetOctree();
    // Masks of the whole volume, shown and editable.
    octree->ToggleMaskPreviewMode(true);
    // The id the stroke is painted with. The query below searches the file for the same 9, so the
    // two have to change together.
    renderer->SetCurrentMaskID(9);
    Frames(2);
    // Taken after frames have run, because the list holds what was drawn. It supplies a place for
    // the stroke that is certain to be on a loaded block.
    const std::vector<OctreeDriver::DrawnEntry> drawn = octree->GetDrawnList();
    ASSERT_FALSE(drawn.empty());
    const OctreeDriver::Box box = drawn.front().box;
    // Centred in the box, with a fifth of its diagonal as the size. For a cube of side 1 that is
    // about 0.35, less than the half side of 0.5, so a sphere of that radius stays inside the
    // block.
    ASSERT_TRUE(renderer->SetBrushStroke((box.min + box.max) * 0.5f, glm::length(box.max - box.min) * 0.2f, false,
                                         DenseVoxelRenderer::k_brushSphere));
    // As the painting tool does: blocks open for one edit pass, a frame, then
    // the edited blocks queued.
    octree->ResetMaskRasterUpdated(false);
    Frames(1);
    octree->HandleUpdatedMaskBlocks(true);
    // Without a queued block the checks after the frame change would say nothing about saving, so
    // this has to hold first.
    ASSERT_TRUE(octree->HasMaskBlocksToSave());
    const std::string ovk = project->GetProjectFile().GetPathToOvkFile().string();
    // The frame-0 records that hold id 9, and the file's problems.
    const std::string query =
        "/usr/bin/python3 " + OrvTest::ShellQuote(ORV_ORVREADER) + " " + OrvTest::ShellQuote(ovk) +
        " | /usr/bin/python3 -c \"import json,sys; d=json.load(sys.stdin); "
        "print([r['p'] for r in d['records'] if r['t'] == 0 and 9 in r['ids']], d['problems'])\" 2>&1";
    const OrvTest::ProcessResult before = OrvTest::RunCommand(query);
    // The query prints two lists with a blank between them: the records found, then the file's
    // problems. Text that begins with "[] " therefore means that no record holds the id yet; rfind
    // from position 0 is a test for a prefix.
    EXPECT_EQ(before.output.rfind("[] ", 0), 0u) << "nothing is written while the frame stays: " << before.output;

    Act("volaction_next_frame");
    EXPECT_EQ(project->GetCurrentFrameId(), 1);
    EXPECT_FALSE(octree->HasMaskBlocksToSave());
    const OrvTest::ProcessResult after = OrvTest::RunCommand(query);
    // Checked before the text, since an error message would also fail to begin with "[] " and
    // could pass for a painted record.
    EXPECT_EQ(after.exitCode, 0) << after.output;
    EXPECT_NE(after.output.rfind("[] ", 0), 0u) << after.output;
    // The end of the first list followed by an empty second one: records were found and the reader
    // reports no problems.
    EXPECT_NE(after.output.find("] []"), std::string::npos) << "a sound file: " << after.output;
}

TEST_F(VisualisationActions, TheSecondProjectBecomesCurrentWithItsChannels)
{
    VoxelProject* bound = Open(EightBit("bound"), SixteenBitThreeChannels("attached"));
    ASSERT_NE(bound, nullptr);
    VoxelProject* attached = m_core->GetAttachedProject();
    ASSERT_NE(attached, nullptr);
    ASSERT_EQ(attached->GetChannelCount(), 3);
    Tick();
    // A wrist menu from before goes: two projects show none.
    m_menus->ReloadWristMenu(3, false);
    // There has to be a wrist menu at this point, or its absence after the switch would prove
    // nothing.
    ASSERT_NE(m_menus->GetWristMenu()->GetRoot(), nullptr);
    Act("second_project_settings", "1");
    EXPECT_EQ(m_core->GetCurrentProject(), attached);
    EXPECT_EQ(Menu()->GetProject(), attached);
    EXPECT_EQ(m_menus->GetWristMenu()->GetRoot(), nullptr);
    EXPECT_FALSE(m_display->IsViewVisible(9));
    EXPECT_EQ(Element("SecondThumbnailBackground")->GetRenderProxy().GetColor(), Stored(Variable("Accent")));
    EXPECT_EQ(Element("ThumbnailBackground")->GetRenderProxy().GetColor(), Stored(Variable("Line")));
    // The rebuild is asked for but not yet done, as no tick has run since the switch.
    EXPECT_TRUE(Menu()->IsRebuildRequested());
    Act("first_project_settings", "0");
    EXPECT_EQ(m_core->GetCurrentProject(), bound);
    EXPECT_EQ(Element("ThumbnailBackground")->GetRenderProxy().GetColor(), Stored(Variable("Accent")));
}

TEST_F(VisualisationActions, CancelWritesNothingSaveWritesAndAFailedWriteSaysSo)
{
    VoxelProject* project = Open(EightBit("saving"));
    ASSERT_NE(project, nullptr);
    ShowMenu();
    ProjectIO::Project file = project->GetProjectFile();
    // OnStore supplies key, db and problems. The script reports the number of render keys, whether
    // any belongs to MultipurposeShader, and a hash over all keys and values, so two equal reports
    // mean unchanged settings.
    const std::string keys = R"(
import hashlib
prefix = key('renders')
found = sorted((k, v) for k, v in db if k.startswith(prefix) or k == key('activeRenderer'))
shader = any(k.startswith(key('renders::MultipurposeShader::')) for k, v in found)
problems.append('%d %s %s' % (len(found), shader, hashlib.sha256(repr(found).encode()).hexdigest()))
)";
    const auto storeKeys = [&] {
        ProjectIO::Project handle = project->GetProjectFile();
        return ProjectTest::OnStore(handle, keys);
    };
    // Needs both the prompt's view and its title. A hidden view gives the placeholder even if the
    // old title text is still in the element.
    const auto notice = [this] {
        GUILabel* title = dynamic_cast<GUILabel*>(m_menus->GetPromptRoot()->FindElement("promptTitle"));
        return m_display->IsViewVisible(7) && title ? title->m_text : std::string("<no notice>");
    };
    const std::string before = storeKeys();
    Act("slider_action", "Opacity", false, 0.5f);
    ASSERT_EQ(SaveIconColour(), Stored(Variable("White")));

    Act("volaction_save");
    ASSERT_TRUE(m_display->IsViewVisible(7));
    // The prompt listens under its own mask, not the menu's. Its first option is the cancel.
    Act("promptOption1", "", false, 0.0f, 0.0f, false, kPromptMask);
    // The option's callback runs from the main-thread list.
    TaskManager::GetInstance()->Update();
    EXPECT_EQ(storeKeys(), before);
    EXPECT_EQ(SaveIconColour(), Stored(Variable("White")));

    Act("volaction_save");
    Act("promptOption2", "", false, 0.0f, 0.0f, false, kPromptMask);
    TaskManager::GetInstance()->Update();
    // Read right after the callback and kept, because the notice closes itself after a while.
    const std::string saved = notice();
    EXPECT_NE(storeKeys(), before);
    // The middle field of the report, so the blanks on both sides matter: it says that keys of the
    // shader are in the store.
    EXPECT_NE(storeKeys().find(" True "), std::string::npos) << storeKeys();
    EXPECT_EQ(SaveIconColour(), Stored(Variable("OffWhite")));
    EXPECT_NE(saved.find("Settings saved"), std::string::npos) << saved;
    // The notice goes after its second.
    for (int i = 0; i < 30; ++i)
        m_menus->OnTick(0.05f, nullptr);
    // 30 ticks of 0.05 s are 1.5 seconds, half a second more than the notice stays.
    EXPECT_FALSE(m_display->IsViewVisible(7));

    // A store that refuses writes: the failure is said, the icon stays.
    Act("slider_action", "Opacity", false, 0.25f);
    // Closing through this accessor also takes the store away from the project, which is what
    // makes the next save fail.
    ProjectIO::DBAccessor db = file.GetDBAccessor();
    db.Close();
    Act("volaction_save");
    Act("promptOption2", "", false, 0.0f, 0.0f, false, kPromptMask);
    TaskManager::GetInstance()->Update();
    EXPECT_NE(notice().find("Settings could not be saved"), std::string::npos) << notice();
    EXPECT_EQ(SaveIconColour(), Stored(Variable("White")));
    leveldb::Options options = db.GetOptions();
    // LevelDB refuses to open an existing database while this option is set. The store is opened
    // again so that the project is left with a working one.
    options.error_if_exists = false;
    ASSERT_TRUE(db.Open(options));
}

TEST_F(VisualisationActions, ClosingPopsTwoStatesAndTheTabletStandsWhereNumpyPutsIt)
{
    VoxelProject* project = Open(EightBit("closing"));
    ASSERT_NE(project, nullptr);
    Act("volaction_show_tablet", "", true);
    Tablet* tablet = m_core->GetTablet();
    ASSERT_TRUE(tablet->IsVisible());
    ASSERT_NE(tablet->GetGrabObject(), nullptr);
    // Both matrices are read with no frame in between, so the tablet's pose and the camera's
    // belong to the same moment.
    const glm::mat4 placed = tablet->GetGrabObject()->GetModelMatrix();
    const glm::mat4 view = m_core->GetCamera()->GetViewMatrix();
    // glm stores matrices by columns, so the 16 numbers are reshaped and then transposed. The
    // expected pose lies 0.05 to the left of the camera, 0.4 below and 0.75 ahead, turned by 72
    // degrees about x, then 200 about y, then 180 about z.
    const OrvTest::ProcessResult numpy = OrvTest::RunPython(R"(
import sys
import numpy as np
view, placed = (np.array([float(v) for v in a.split(',')]).reshape(4, 4).T for a in sys.argv[1:3])
def rot(axis, a):
    c, s = np.cos(a), np.sin(a)
    m = np.eye(4)
    i, j = [(1, 2), (2, 0), (0, 1)][axis]
    m[i, i], m[i, j], m[j, i], m[j, j] = c, -s, s, c
    return m
t = np.eye(4)
t[:3, 3] = [-0.05, -0.4, -0.75]
want = np.linalg.inv(view) @ t @ rot(2, 3.1415927) @ rot(1, 3.4906588) @ rot(0, 1.2566371)
print(np.abs(want - placed).max() < 1e-4)
)",
                                                            {Numbers(&view[0][0], 16), Numbers(&placed[0][0], 16)});
    EXPECT_EQ(numpy.output, "True\n");
    Act("volaction_show_tablet", "", false);
    EXPECT_FALSE(tablet->IsVisible());

    const size_t depth = m_menus->GetStates().size();
    // The visualisation menu has to be on top, otherwise the two states popped below would not be
    // the ones meant.
    ASSERT_EQ(m_menus->GetFrontState()->GetType(), IState::DENSE_VOXEL_ACTION);
    Act("volaction_close");
    EXPECT_EQ(m_menus->GetStates().size(), depth - 2);
    // Leaving the viewer closed the project (it stopped playing first): it is
    // gone, not to be read again.
    EXPECT_EQ(m_core->GetCurrentProject(), nullptr);
    // Runs the engine with no project open, so code that still reaches for the closed one fails
    // here.
    Frames(2);
}
} // namespace
