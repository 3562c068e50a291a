// The hands' tools in a running engine with its window and the scripted
// headset (Xvfb): slots filled from the configuration, events routed to the
// hand's active tool, cycling by button, the tool bars, tool menus and tool
// list, the saved loadout (read back by python's xml.etree) and the
// wristwatch's pose (against numpy).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <pugixml.hpp>

#include "../common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "interactiveobject/wristwatch/wristwatch.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxscene/renderproxy.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolchainclassregistry.h"
#include "toolchain/toolmenuhandler.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

namespace
{
using VRScript::HAND_LEFT;
using VRScript::HAND_RIGHT;

// A component that says its tool cannot be used.
class UnusableComponent : public ToolComponent
{
public:
    using ToolComponent::ToolComponent;
    // One such part is enough to mark its whole tool: in the grid test Tool9 carries nothing but
    // this component, and it is then expected in GetDisabledToolNames and drawn grey in the tool
    // list.
    bool IsDisabled() override { return true; }
};

// A tool part that puts the face button to use at its press or at its
// release, as its "takes" attribute says.
class FaceButtonUser : public ToolComponent
{
public:
    using ToolComponent::ToolComponent;
    // A missing attribute reads as an empty string, which, like "nothing", matches neither handler
    // below, so such a part leaves the button alone.
    void ReadParameters(const pugi::xml_node& element) override { m_takes = element.attribute("takes").value(); }
    // Returning true tells the tool chain that the press has been used. The release that follows
    // must then not change the tool either, although OnButtonUnpress of the same part answers
    // false to it.
    bool OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button) override
    {
        return button == QX::VR::BUTTON_A && m_takes == "press";
    }
    // The opposite case: the press goes unused and only the release is claimed, so the tool chain
    // has to ask the tool at the release before it cycles.
    bool OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button) override
    {
        return button == QX::VR::BUTTON_A && m_takes == "release";
    }

private:
    std::string m_takes;
};

// A tool menu that builds a tree and counts the actions it hears.
class CountingMenu : public ToolMenuHandler
{
public:
    using ToolMenuHandler::ToolMenuHandler;
    GUIElement* CreateMenu() override
    {
        m_menuRoot = new GUIElement();
        // The name is how the test recognises this tree again among the children of the panel's
        // UserContentRight element.
        m_menuRoot->SetName("CountingMenuRoot");
        return m_menuRoot;
    }
    void OnEvent(const QX::BasicEvents::GUIAction&) override { ++s_actions; }
    // Static because the tests name the class only in the tool file and never hold the handler
    // itself. The count runs over all instances, so two handlers hearing one action would add 2,
    // and a test sets it to zero before it counts.
    static int s_actions;
};
int CountingMenu::s_actions = 0;

// Builds one tool element for a fixture Toolchain.xml. The texts go in unescaped, so they must not
// hold characters special to XML. The description is made from the name: "CutplaneTool" gives
// "CutplaneTool does things", which the menu test looks for on the panel. The components text is
// placed inside the element as it stands and may be empty.
std::string FixtureTool(const std::string& name, const std::string& displayName, int order,
                        const std::string& components = "")
{
    return "<tool name=\"" + name + "\" icon=\"ToolIcons/" + name + ".pvr\" displayName=\"" + displayName +
           "\" voiceCmd=\"\" order=\"" + std::to_string(order) + "\"><description text=\"" + name +
           " does things\"/>" + components + "</tool>\n";
}

// The linear colour a panel element gets for an sRGB one.
glm::vec4 Shown(const glm::vec4& srgb)
{
    // The colour goes through a real proxy and is read back, so the expected value takes the same
    // conversion as the one on the panel, and the tests need no conversion formula of their own.
    QX::RenderProxy proxy;
    proxy.SetColor(srgb);
    return proxy.GetColor();
}

// Compares the four components one by one with a tolerance of 0.0001, so a failure tells which
// element and which component is off.
void ExpectColour(const glm::vec4& actual, const glm::vec4& expected, const std::string& what)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-4f) << what << " component " << i;
}

// A null element and an element that is not a label both give "<no label>", because dynamic_cast
// of a null pointer is null. A missing element therefore fails the text comparison instead of
// crashing the test.
std::string Text(GUIElement* element)
{
    GUILabel* label = dynamic_cast<GUILabel*>(element);
    return label ? label->m_text : std::string("<no label>");
}

// The engine is not started in SetUp: each test calls Start itself, because some must first
// register component classes and add a folder with their own Toolchain.xml, which are read while
// the engine starts.
class HandTools : public ::testing::Test
{
protected:
    // Starts the engine; before its first frame, prepare runs (settings the
    // hands read), then the scripted headset takes the runtime's place.
    void Start(const std::function<void()>& prepare = nullptr)
    {
        m_driver = EngineTest::StartWithWindow();
        // A failed ASSERT only returns from Start, not from the test that called it. That is why
        // each test asks HasFatalFailure right after Start, before it uses the pointers set here.
        ASSERT_NE(m_driver, nullptr);
        m_app = m_driver->GetApp();
        m_core = m_app->GetCore();
        m_menus = m_core->GetMenuStateMachine();
        m_tools = m_menus->GetToolchain();
        ASSERT_NE(m_tools, nullptr);
        // At this point the tool chain exists but has no controllers yet. The hands' slots are
        // filled when the controllers arrive, so a setting written here, such as tool_1_primary,
        // is still in time.
        if (prepare)
            prepare();
        // The maker must be in place before the state is chosen, since choosing it is what makes
        // the device. The cast below then proves that the scripted device, and not the real
        // runtime, was taken.
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [](Core*) { return std::make_shared<ScriptedVR>(); });
        ASSERT_TRUE(m_core->GetVRSelector()->TrySetState(VRSelector::VR_STATE_OPENVR));
        m_vr = std::dynamic_pointer_cast<ScriptedVR>(m_core->GetVRSelector()->GetVR());
        ASSERT_NE(m_vr, nullptr);
        // These frames must run before the world transform is set to zero below; otherwise the
        // headset's first frame would overwrite it, and poses given in room coordinates would no
        // longer match world coordinates.
        Frames(2);
        // The headset's first frame puts the viewer back; the hands' poses
        // are in the runtime's room.
        m_core->GetVRWorldTransform()->SetAngle(0.0f);
        m_core->GetVRWorldTransform()->SetPosition(glm::vec3(0.0f));
    }
    // Runs even when Start failed half-way, hence the test for a null core. The device is switched
    // off while the engine still lives, then the process-wide maker and callback are cleared so
    // the next test starts without them. The shared tool chain and headset are let go before the
    // driver, so they do not outlive the engine through this fixture.
    void TearDown() override
    {
        if (m_core)
            m_core->GetVRSelector()->TrySetState(0);
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, nullptr);
        ConfigManager::SetVariableChangedCallback(nullptr);
        m_tools.reset();
        m_vr.reset();
        m_driver.reset();
    }
    // Changes made to the scripted headset are seen by the engine during the next Update, so tests
    // call this between setting an input and checking its effect.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            m_driver->Update();
    }
    // Presses and releases a button of a hand, each reported through the
    // device's poll without a frame's time passing in between.
    void Click(int hand, int button, float heldSeconds = 0.0f)
    {
        // The poll hands the event straight to the tool chain, so press and release arrive as two
        // separate events without an engine frame between them.
        m_vr->SetPressed(hand, button, true);
        m_vr->PollEvents(m_tools.get());
        // Only the tool chain's own time moves on, by exactly the given amount and with no real
        // waiting. With 0.1 a grip click counts as short, with 0.3 as held. At zero the update is
        // left out altogether.
        if (heldSeconds > 0.0f)
            m_tools->Update(heldSeconds);
        m_vr->SetPressed(hand, button, false);
        m_vr->PollEvents(m_tools.get());
    }
    // Fills a hand's slots through the menus, leaving slot 0 current.
    void SetSlots(bool primary, const std::vector<std::string>& names)
    {
        // Counts down so that the last slot chosen is slot 0, which stays current. The names list
        // must hold three entries, as it is read at 2, 1 and 0.
        for (int slot = 2; slot >= 0; --slot)
        {
            if (primary)
                m_tools->SetPrimarySlotIndex(slot);
            else
                m_tools->SetSecondarySlotIndex(slot);
            // SetTool takes no slot number: it fills the slot that is current for the hand, which
            // is why the index is set first in each round.
            m_menus->SetTool(primary, names[slot]);
        }
    }
    std::string SlotName(bool primary, int slot) const
    {
        // A slot without a tool object gives "<empty>", which keeps it apart from a slot that
        // holds the tool named "None".
        const std::shared_ptr<Tool> tool = m_tools->GetSlotTool(primary, slot);
        return tool ? tool->GetName() : std::string("<empty>");
    }

    // Owns the running engine. The application, core and menu pointers below are borrowed from it
    // and are valid only while it lives.
    std::unique_ptr<ExecutionDriver> m_driver;
    ovApplication* m_app = nullptr;
    Core* m_core = nullptr;
    MenuStateMachine* m_menus = nullptr;
    // Shared ownership, as for the headset below, so TearDown must release both before it destroys
    // the driver.
    std::shared_ptr<Toolchain> m_tools;
    std::shared_ptr<ScriptedVR> m_vr;
};

TEST_F(HandTools, TheHandsStartWithTheConfiguredToolsAndTheirPanelsShowThem)
{
    // No tool has this name. The slot must not stay empty because of it: slot 1 of the primary
    // hand is still expected to hold CutplaneTool below, just like the secondary hand's slot 1,
    // whose key was not touched.
    Start([] { ConfigManager::SetStringVariable("tool_1_primary", "NoSuchTool"); });
    ASSERT_FALSE(HasFatalFailure());
    // The headset's right hand is the primary one.
    EXPECT_EQ(m_tools->GetPrimaryController(), m_vr->GetHand(HAND_RIGHT));
    EXPECT_EQ(m_tools->GetSecondaryController(), m_vr->GetHand(HAND_LEFT));
    EXPECT_TRUE(m_vr->GetHand(HAND_RIGHT)->IsPrimary());
    EXPECT_FALSE(m_vr->GetHand(HAND_LEFT)->IsPrimary());
    for (bool primary : {true, false})
    {
        EXPECT_EQ(SlotName(primary, 0), "transformTool") << primary;
        EXPECT_EQ(SlotName(primary, 1), "CutplaneTool") << primary;
        EXPECT_EQ(SlotName(primary, 2), "None") << primary;
    }
    EXPECT_EQ(m_tools->GetPrimarySlotIndex(), 0);
    EXPECT_EQ(m_tools->GetSecondarySlotIndex(), 0);
    EXPECT_EQ(m_tools->GetPrimaryToolName(), "transformTool");

    const std::shared_ptr<Tool> transform = m_tools->GetSlotTool(true, 0);
    // GetInfo fills these by reference. The display name and the icon path are then compared with
    // what the tool bar button shows.
    std::string icon, displayName, description;
    transform->GetInfo(icon, displayName, description);
    EXPECT_EQ(displayName, "Transform");
    GUIElement* toolbar = m_menus->GetViewRoot(2);
    ASSERT_NE(toolbar, nullptr);
    // Elements of the tool bar are numbered from 1 while slots count from 0, so Tool1Button and
    // Indicator1 belong to slot 0.
    GUIElement* button = toolbar->FindElement("Tool1Button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(Text(button->FindElement("Name")), displayName);
    const std::shared_ptr<QX::Material> material = button->FindElement("Icon")->GetRenderProxy().GetMaterial();
    ASSERT_NE(material, nullptr);
    ASSERT_FALSE(material->GetTextures().empty());
    // Asks the texture manager for the icon path the tool gave and expects the very texture on the
    // button's material, so a placeholder or another tool's icon would be noticed.
    EXPECT_EQ(material->GetTextures()[0], QX::TextureManager::GetInstance()->GetTexture(icon, true));
    // With the right tool menu open the slot's button is selected and no
    // marker shows; closed, the current slot's marker shows.
    VirtualDisplay* display = m_core->GetVirtualDisplay();
    ASSERT_TRUE(display->IsViewVisible(4));
    EXPECT_TRUE(button->m_selected);
    EXPECT_FALSE(toolbar->FindElement("Indicator1")->m_visible);
    display->SetViewVisible(4, false);
    // Choosing the tool the slot already holds changes no tool, but it makes the menus bring the
    // button's selection up to date after the view was hidden. The selection is checked at once,
    // the markers only after a frame.
    m_menus->SetTool(true, "transformTool");
    EXPECT_FALSE(button->m_selected);
    Frames(1);
    EXPECT_TRUE(toolbar->FindElement("Indicator1")->m_visible);
    EXPECT_FALSE(toolbar->FindElement("Indicator2")->m_visible);
    EXPECT_FALSE(toolbar->FindElement("Indicator3")->m_visible);
    EXPECT_TRUE(button->FindElement("ToolLabel")->m_visible);
    EXPECT_FALSE(toolbar->FindElement("Tool2Button")->FindElement("ToolLabel")->m_visible);

    // The transform tool's own menu shows.
    GUIElement* content = m_menus->GetToolMenuRoot(true)->FindElement("UserContentRight");
    ASSERT_NE(content, nullptr);
    // The size is asserted first because the next check reads child 0, which would be out of range
    // on an empty panel.
    ASSERT_EQ(content->GetChildren().size(), 1u);
    EXPECT_NE(content->GetChildren()[0]->FindElement("point_set_radio_button"), nullptr);
    EXPECT_EQ(Text(m_menus->GetToolMenuRoot(true)->FindElement("ToolNameRight")), displayName);
}

TEST_F(HandTools, CyclingSkipsEmptySlots)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    // Each case gives the slots, the slot to start from and the slot expected after one cycle.
    // With only slot 0 filled the search comes round to 0 again. From 1 with slot 2 "None" it
    // passes 2 and wraps to 0. From 2 with slot 0 "None" it passes 0 and stops at 1.
    const struct
    {
        std::vector<std::string> slots;
        int from;
        int to;
    } cases[] = {
        {{"transformTool", "None", "None"}, 0, 0},
        {{"transformTool", "None", "CutplaneTool"}, 0, 2},
        {{"transformTool", "CutplaneTool", "None"}, 1, 0},
        {{"None", "CutplaneTool", "MeasuringTool"}, 2, 1},
    };
    // The markers on the tool bar stay hidden while the right tool menu is open, so it is closed
    // before they are checked.
    m_core->GetVirtualDisplay()->SetViewVisible(4, false);
    for (const auto& c : cases)
    {
        SetSlots(true, c.slots);
        // SetSlots leaves slot 0 current, so the starting slot of the case has to be chosen after
        // it.
        m_tools->SelectSlot(true, c.from);
        const std::shared_ptr<Tool> active = m_tools->CycleTool(true);
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(m_tools->GetPrimarySlotIndex(), c.to) << c.slots[0] << c.slots[1] << c.slots[2];
        EXPECT_EQ(active->GetName(), c.slots[c.to]);
        EXPECT_EQ(m_tools->GetPrimaryToolName(), c.slots[c.to]);
        Frames(1);
        // The tool bar follows: the current slot's marker only.
        GUIElement* toolbar = m_menus->GetViewRoot(2);
        for (int slot = 0; slot < 3; ++slot)
            EXPECT_EQ(toolbar->FindElement("Indicator" + std::to_string(slot + 1))->m_visible, slot == c.to);
    }

    // Releasing the face button cycles, with a pulse; the press alone does not.
    SetSlots(true, {"transformTool", "None", "CutplaneTool"});
    m_vr->SetPressed(HAND_RIGHT, QX::VR::BUTTON_A, true);
    Frames(1);
    EXPECT_EQ(m_tools->GetPrimarySlotIndex(), 0);
    m_vr->SetPressed(HAND_RIGHT, QX::VR::BUTTON_A, false);
    Frames(1);
    EXPECT_EQ(m_tools->GetPrimarySlotIndex(), 2);
    EXPECT_EQ(m_tools->GetSecondarySlotIndex(), 0);
    // The list holds all pulses of this hand so far. That it has just one also shows that the four
    // direct CycleTool calls above gave none: the pulse belongs to the button, not to the cycling.
    const std::vector<std::pair<float, int>> pulses = m_vr->GetHand(HAND_RIGHT)->GetVibrations();
    ASSERT_EQ(pulses.size(), 1u);
    EXPECT_FLOAT_EQ(pulses[0].first, 0.2f);
    EXPECT_EQ(pulses[0].second, 0);
}

TEST_F(HandTools, AFaceButtonPressTheToolUsesDoesNotAlsoChangeTheTool)
{
    // Must come before Start, since the tool file names the class as text and the parts are made
    // from the registered classes.
    ToolchainClassRegistry::Register<FaceButtonUser>("TestFaceButtonUser");
    const auto user = [](const char* takes) {
        return std::string("<component class=\"TestFaceButtonUser\" inputmode=\"queue\" priority=\"10\" takes=\"") +
               takes + "\"/>";
    };
    const std::string folder = OrvTest::MakeScratchDir("facebuttontools");
    OrvTest::WriteFile(folder + "/Toolchain.xml",
                       "<tools>\n" + FixtureTool("transformTool", "Transform", 1) +
                           FixtureTool("CutplaneTool", "Cut Plane", 2) +
                           FixtureTool("PressUser", "Press User", 3, user("press")) +
                           FixtureTool("ReleaseUser", "Release User", 4, user("release")) +
                           FixtureTool("Bystander", "Bystander", 5, user("nothing")) +
                           // The skeleton tool without a project has nothing
                           // to do with its buttons.
                           FixtureTool("SWCTool", "Skeleton", 6,
                                       "<component class=\"SWCToolLogic\" inputmode=\"queue\" priority=\"10\"/>") +
                           FixtureTool("None", "No Tool", 99) + "</tools>\n");
    // The folder has to be on the search path before the engine starts and reads Toolchain.xml.
    // The size check after Start proves that this file, with its 7 tools, was the one read.
    QX::FileSystem::AddResourcesSearchPath(folder);
    Start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(m_tools->GetToolFactory()->GetToolList().size(), 7u);
    m_core->GetVirtualDisplay()->SetViewVisible(4, false);
    // A tool without such a part, or whose part refuses the button, lets the click cycle from slot
    // 0 to CutplaneTool in slot 1. A tool that uses either half of the click keeps its place in
    // the hand.
    const struct
    {
        const char* tool;
        bool cycles;
    } cases[] = {
        {"transformTool", true}, {"Bystander", true}, {"SWCTool", true}, {"PressUser", false}, {"ReleaseUser", false},
    };
    for (const auto& c : cases)
    {
        SetSlots(true, {c.tool, "CutplaneTool", "None"});
        // Pulses pile up over the whole run, so each case compares with the number before its
        // click: one more when it cycles, the same when it does not.
        const size_t pulses = m_vr->GetHand(HAND_RIGHT)->GetVibrations().size();
        Click(HAND_RIGHT, QX::VR::BUTTON_A);
        EXPECT_EQ(m_tools->GetPrimaryToolName(), c.cycles ? "CutplaneTool" : c.tool) << c.tool;
        EXPECT_EQ(m_vr->GetHand(HAND_RIGHT)->GetVibrations().size(), pulses + (c.cycles ? 1 : 0)) << c.tool;
    }
}

TEST_F(HandTools, AShortGripClickCyclesOnlyOnControllersWithoutAnAButton)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    // The first case is the one that cycles: no A button, grip held 0.1 seconds, no trigger, no
    // demo mode. Each of the next three changes one thing, namely 0.3 seconds, the trigger down
    // and demo mode. The last two have an A button and must not cycle, even when the click takes
    // no time at all.
    const struct
    {
        bool aButton;
        float held;
        bool trigger;
        bool demo;
        bool cycles;
    } cases[] = {
        {false, 0.1f, false, false, true},  {false, 0.3f, false, false, false}, {false, 0.1f, true, false, false},
        {false, 0.1f, false, true, false},  {true, 0.1f, false, false, false},  {true, 0.0f, false, false, false},
    };
    for (const auto& c : cases)
    {
        m_vr->SetHasAButton(c.aButton);
        ConfigManager::SetBoolVariable("demoMode", c.demo);
        // Every case starts from slot 0 with the default tools, so one cycle ends at slot 1 and no
        // cycle leaves 0.
        m_tools->SelectSlot(true, 0);
        const size_t pulses = m_vr->GetHand(HAND_RIGHT)->GetVibrations().size();
        if (c.trigger)
        {
            // The trigger goes down before the grip and comes up after it, so it is held during
            // the whole grip click.
            m_vr->SetPressed(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
            m_vr->PollEvents(m_tools.get());
        }
        Click(HAND_RIGHT, QX::VR::BUTTON_GRIP, c.held);
        if (c.trigger)
        {
            m_vr->SetPressed(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
            m_vr->PollEvents(m_tools.get());
        }
        const std::string what = std::string("A button ") + (c.aButton ? "yes" : "no") + ", held " +
                                 std::to_string(c.held) + (c.trigger ? ", trigger" : "") + (c.demo ? ", demo" : "");
        EXPECT_EQ(m_tools->GetPrimarySlotIndex(), c.cycles ? 1 : 0) << what;
        EXPECT_EQ(m_vr->GetHand(HAND_RIGHT)->GetVibrations().size(), pulses + (c.cycles ? 1 : 0)) << what;
    }
    // Without an A button the face button still cycles.
    m_vr->SetHasAButton(false);
    ConfigManager::SetBoolVariable("demoMode", false);
    m_tools->SelectSlot(true, 0);
    Click(HAND_RIGHT, QX::VR::BUTTON_A);
    EXPECT_EQ(m_tools->GetPrimarySlotIndex(), 1);
    ConfigManager::SetBoolVariable("demoMode", false);
}

TEST_F(HandTools, EventsReachTheActiveToolOfTheirHand)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    // Reads whether the touchpad shows as touched in the scene of the tool that is active in the
    // given hand. It is false as well when the tool has no such scene.
    const auto pip = [this](bool primary) {
        DefaultToolScene* scene = m_tools->GetActiveTool(primary)->GetComponent<DefaultToolScene>();
        return scene && scene->GetModel().touchpadTouched;
    };
    // Makes sure the left hand's tool has the scene, so that a false from the lambda for that hand
    // means an untouched pad and not a missing scene.
    ASSERT_NE(m_tools->GetActiveTool(false)->GetComponent<DefaultToolScene>(), nullptr);
    m_vr->SetTouched(HAND_LEFT, QX::VR::BUTTON_TOUCHPAD, true);
    Frames(1);
    EXPECT_TRUE(pip(false));
    EXPECT_FALSE(pip(true));
    m_vr->SetTouched(HAND_LEFT, QX::VR::BUTTON_TOUCHPAD, false);
    Frames(1);
    EXPECT_FALSE(pip(false));

    // The same controllers again change nothing; new ones are taken without
    // reading the slot keys again.
    SetSlots(true, {"MeasuringTool", "CutplaneTool", "None"});
    // These are the devices and hands the tool chain already has, so passing them again must leave
    // the tool just put into slot 0 alone.
    const VRControllerList devices = m_vr->GetDevices();
    m_tools->SetControllers(devices, m_vr->GetHand(HAND_LEFT), m_vr->GetHand(HAND_RIGHT));
    EXPECT_EQ(SlotName(true, 0), "MeasuringTool");
    // The key now differs from the tool in the slot. If the slots were read again when the hand
    // comes back, slot 0 would become CutplaneTool, so finding MeasuringTool there shows that they
    // were not.
    ConfigManager::SetStringVariable("tool_0_primary", "CutplaneTool");
    ASSERT_TRUE(m_vr->SetHandPresent(HAND_RIGHT, false));
    ASSERT_TRUE(m_vr->SetHandPresent(HAND_RIGHT, true));
    Frames(1);
    // Fetched again after the hand went away and came back, so the checks compare with the present
    // controller and not with an earlier one.
    const std::shared_ptr<ScriptedController> right = m_vr->GetHand(HAND_RIGHT);
    EXPECT_EQ(m_tools->GetPrimaryController(), right);
    EXPECT_TRUE(right->IsPrimary());
    EXPECT_EQ(SlotName(true, 0), "MeasuringTool");
    // The tool in the slot survives the change, so it must also have been given the new
    // controller; otherwise it would go on following the old one.
    EXPECT_EQ(m_tools->GetSlotTool(true, 0)->GetController(), right);

    // One hand only.
    m_menus->SetTool(true, "CutplaneTool");
    ASSERT_TRUE(m_vr->SetHandPresent(HAND_LEFT, false));
    Frames(1);
    EXPECT_EQ(m_tools->GetSecondaryController(), nullptr);
    // The name joins both hands' tools with the endings R and L. A hand without a controller
    // counts as NoTool, whatever its slots held before.
    EXPECT_EQ(m_tools->GetUsageReportName(), "CutplaneToolR_NoToolL");
    // An event of a hand without a tool chain's controller reaches nothing.
    EXPECT_EQ(m_tools->GetActiveTool(VRControllerPtr()), nullptr);
}

TEST_F(HandTools, TheSameToolTwiceLeavesOneMenuAndTheOldToolsMenuIsMuted)
{
    ToolchainClassRegistry::Register<CountingMenu>("TestCountingMenu");
    const std::string folder = OrvTest::MakeScratchDir("menutools");
    OrvTest::WriteFile(folder + "/Toolchain.xml",
                       "<tools>\n" + FixtureTool("transformTool", "Transform", 1) +
                           FixtureTool("CutplaneTool", "Cut Plane", 2) +
                           FixtureTool("MenuTool", "Menu Tool", 3, "<component class=\"TestCountingMenu\"/>") +
                           FixtureTool("None", "No Tool", 99) + "</tools>\n");
    QX::FileSystem::AddResourcesSearchPath(folder);
    Start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(m_tools->GetToolFactory()->GetToolList().size(), 4u);
    GUIElement* content = m_menus->GetToolMenuRoot(true)->FindElement("UserContentRight");
    ASSERT_NE(content, nullptr);
    m_menus->SetTool(true, "MenuTool");
    // The second call with the same name must replace the first menu or keep it, but never add
    // another beside it, hence the count of one child below.
    m_menus->SetTool(true, "MenuTool");
    ASSERT_EQ(content->GetChildren().size(), 1u);
    EXPECT_EQ(content->GetChildren()[0]->GetName(), "CountingMenuRoot");
    // The count is checked again after a frame, so a menu that would be added or removed only
    // during the update is noticed too.
    Frames(1);
    ASSERT_EQ(content->GetChildren().size(), 1u);

    CountingMenu::s_actions = 0;
    QX::BasicEvents::GUIAction action;
    // The text does not matter, because the counting menu counts each action it hears without
    // looking at it.
    action.m_action = "anything";
    // The second argument is the mask that says which receivers are meant: 8 reaches the right
    // hand's menu, 16 does not.
    m_core->GetEventManager()->Dispatch(action, 8);
    EXPECT_EQ(CountingMenu::s_actions, 1);
    // The left hand's mask does not reach the right hand's menu.
    m_core->GetEventManager()->Dispatch(action, 16);
    EXPECT_EQ(CountingMenu::s_actions, 1);

    m_menus->SetTool(true, "CutplaneTool");
    m_core->GetEventManager()->Dispatch(action, 8);
    // Still 1: the menu of the tool that left the hand must no longer react, although the action
    // carries the right hand's mask.
    EXPECT_EQ(CountingMenu::s_actions, 1);
    ASSERT_EQ(content->GetChildren().size(), 1u);
    // A tool that brings no menu of its own gets its description text as the only content of the
    // panel.
    EXPECT_EQ(Text(content->GetChildren()[0].get()), "CutplaneTool does things");
    EXPECT_EQ(Text(m_menus->GetToolMenuRoot(true)->FindElement("ToolNameRight")), "Cut Plane");

    // A name no tool has changes neither the slot nor the menu.
    m_menus->SetTool(true, "NoSuchTool");
    EXPECT_EQ(m_tools->GetPrimaryToolName(), "CutplaneTool");
    EXPECT_EQ(Text(content->GetChildren()[0].get()), "CutplaneTool does things");

    // Back in the hand, its menu hears its actions again.
    m_menus->SetTool(true, "MenuTool");
    m_core->GetEventManager()->Dispatch(action, 8);
    // From 1 to 2, so exactly one handler heard the action. Had the repeated choices of the tool
    // left an extra listener behind, the count would be higher.
    EXPECT_EQ(CountingMenu::s_actions, 2);
}

TEST_F(HandTools, TheToolListPlacesItsButtonsInTheGrid)
{
    ToolchainClassRegistry::Register<UnusableComponent>("TestUnusableComponent");
    // 26 listed tools: the hands' defaults, two torch-mode tools (one of
    // them opening column 2), two-word names at the line-break places, the
    // one set apart at 24 and "None" last.
    std::vector<std::pair<std::string, std::string>> tools;
    // Each tool starts as "Tool" with its index, without a space in the name and with one in the
    // display name. The lines below then replace the entries that need a special role at a fixed
    // index, so the indexes must agree with the grid rule.
    for (int i = 0; i < 26; ++i)
        tools.push_back({"Tool" + std::to_string(i), "Tool " + std::to_string(i)});
    tools[0] = {"transformTool", "Transform"};
    tools[1] = {"CutplaneTool", "Cut Plane"};
    tools[4] = {"BlockSelectorTool", "Block Selector"};
    tools[7] = {"AutoTrackingTool", "Auto Tracking"};
    tools[12] = {"AutoSegmentTool", "Auto Segment"};
    tools[18] = {"TwoWordTool", "Two Words"};
    tools[25] = {"None", "No Tool"};
    std::string xml = "<tools>\n";
    // The order follows the index, starting at 1, and "None" gets 99 so that it sorts last. Index
    // 9 is given the unusable part.
    for (size_t i = 0; i < tools.size(); ++i)
        xml += FixtureTool(tools[i].first, tools[i].second, static_cast<int>(i == 25 ? 99 : i + 1),
                           i == 9 ? "<component class=\"TestUnusableComponent\"/>" : "");
    xml += "</tools>\n";
    const std::string folder = OrvTest::MakeScratchDir("gridtools");
    OrvTest::WriteFile(folder + "/Toolchain.xml", xml);
    QX::FileSystem::AddResourcesSearchPath(folder);
    Start();
    ASSERT_FALSE(HasFatalFailure());
    // The two torch-mode tools, 4 and 7, are left out of the list only while this mode is off. All
    // 26 tools are still known to the factory, but only 24 buttons are expected.
    ASSERT_FALSE(m_core->GetTorchMode());
    ASSERT_EQ(m_tools->GetToolFactory()->GetToolList().size(), 26u);

    // The grid rule, as python computes it.
    const OrvTest::ProcessResult grid = OrvTest::RunPython(R"(
def column(i):
    return 0 if i < 2 else 1 if i < 7 else 2 if i < 14 else 3 if i < 17 else 4
row, last = 0, None
for i in range(26):
    c = column(i)
    if c != last:
        row, last = 0, c
    if i in (4, 7):
        continue
    if i == 24:
        print(i, -125, 65)
        continue
    print(i, 85 + 211 * c, 65 + 129 * row)
    row += 1
)");
    ASSERT_EQ(grid.exitCode, 0) << grid.output;
    GUIElement* list = m_menus->GetViewRoot(8)->FindElement("ToolList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetChildren().size(), 24u);
    std::istringstream lines(grid.output);
    int i = 0;
    float x = 0.0f;
    float y = 0.0f;
    int checked = 0;
    while (lines >> i >> x >> y)
    {
        std::string name = tools[i].second;
        // At these indexes the space in the label becomes a line break, and the element's name
        // changes with it, so the button must be looked up by the changed name: "Tool 19" is found
        // as "Tool\n19", while "Tool 20" keeps its space.
        if (i == 12 || i == 18 || i == 19 || i == 22 || i == 23)
            std::replace(name.begin(), name.end(), ' ', '\n');
        GUIElement* button = nullptr;
        for (const std::unique_ptr<GUIElement>& child : list->GetChildren())
            if (child->GetName() == name)
                button = child.get();
        ASSERT_NE(button, nullptr) << name;
        ASSERT_GE(button->GetConstraints().size(), 4u);
        // Exact comparison works here because the positions are whole numbers small enough for a
        // float to hold without rounding.
        EXPECT_EQ(button->GetConstraints()[2].value, x) << name;
        EXPECT_EQ(button->GetConstraints()[3].value, y) << name;
        EXPECT_EQ(Text(button->FindElement("ToolButtomLabel")), name);
        // The argument carries the tool's internal name, not the label, so a line break in the
        // label cannot affect which tool is chosen.
        EXPECT_EQ(dynamic_cast<GUIButton*>(button)->GetArgument(), tools[i].first);
        // Only "Auto Segment" moves its label up.
        float bottom = 4.0f;
        for (const GUIConstraint& constraint : button->FindElement("ToolButtomLabel")->GetConstraints())
            if (constraint.kind == GUI_CONSTRAINT_BOTTOM)
                bottom = constraint.value;
        EXPECT_EQ(bottom, i == 12 ? -15.0f : 4.0f) << name;
        ++checked;
    }
    // Without this count the loop could end early, or never run, on output it cannot read, and the
    // test would pass with little or nothing checked.
    EXPECT_EQ(checked, 24);
    EXPECT_NE(list->FindElement("Tool 20"), nullptr) << "spaces stay away from the line-break places";

    // A drop-down of the left tool bar retargets the list and lights the
    // left hand's tool; the unusable tool is grey.
    m_core->GetVirtualDisplay()->SetToolListPrimary(false);
    m_menus->SetToolListHand(false);
    Frames(1);
    GUILoader* loader = GUILoader::GetInstance();
    for (const std::unique_ptr<GUIElement>& child : list->GetChildren())
    {
        GUIButton* button = dynamic_cast<GUIButton*>(child.get());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetAction(), "tool_list_buttom_action_secondary");
        // Three cases: the left hand's current tool gets the accent colour times 1.5, the unusable
        // Tool9 is grey and the rest are off-white. These are sRGB values, so they pass through
        // Shown before they are compared with the proxy's colour.
        const glm::vec4 expected = button->GetArgument() == "transformTool" ? loader->GetColorVariable("Accent") * 1.5f
                                   : button->GetArgument() == "Tool9"       ? glm::vec4(0.3f, 0.3f, 0.3f, 1.0f)
                                                                            : loader->GetColorVariable("OffWhite");
        ExpectColour(child->FindElement("icon")->GetRenderProxy().GetColor(), Shown(expected), child->GetName());
        ExpectColour(child->GetRenderProxy().GetColor(),
                     Shown(button->GetArgument() == "Tool9" ? glm::vec4(0.25f, 0.25f, 0.25f, 1.0f) : glm::vec4(1.0f)),
                     child->GetName());
        // The list now belongs to the left hand, so no button may carry the right hand's label,
        // not even that of the tool the right hand holds.
        EXPECT_FALSE(child->FindElement("RightToolLabel")->m_visible);
    }
    const std::vector<std::string> disabled = m_tools->GetDisabledToolNames();
    // The list holds display names, hence "Tool 9" with a space, where the button's argument is
    // "Tool9".
    EXPECT_EQ(disabled, std::vector<std::string>{"Tool 9"});
    // Turning the list back must change the action of each button again, so that a click goes to
    // the primary hand.
    m_menus->SetToolListHand(true);
    for (const std::unique_ptr<GUIElement>& child : list->GetChildren())
        EXPECT_EQ(dynamic_cast<GUIButton*>(child.get())->GetAction(), "tool_list_buttom_action_primary");
}

TEST_F(HandTools, TheLoadoutIsSavedToTheConfiguration)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    // Both hands get loadouts that differ from the defaults and from each other, so swapped hands,
    // swapped slots or unsaved defaults would show in the file.
    SetSlots(true, {"CutplaneTool", "MeasuringTool", "transformTool"});
    SetSlots(false, {"transformTool", "None", "RoiTool"});
    int changes = 0;
    ConfigManager::SetVariableChangedCallback([&changes] { ++changes; });
    m_tools->SaveToolSlots();
    // One change for each slot key: three slots for each of two hands.
    EXPECT_EQ(changes, 6);
    ConfigManager::SetVariableChangedCallback(nullptr);
    // XDG_DATA_HOME must be set, because getenv returns null for an unset variable and a
    // std::string cannot be built from null.
    const std::string config = std::string(std::getenv("XDG_DATA_HOME")) + "/Orvane/config.xml";
    // Collects the name and value of each element that has a name, then prints one line for each
    // hand with its slots in order, so the whole loadout can be compared as one text.
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import sys
import xml.etree.ElementTree as ET
values = {e.get('name'): e.get('value') for e in ET.parse(sys.argv[1]).getroot().iter() if e.get('name')}
for hand in ('primary', 'secondary'):
    print(' '.join(values['tool_%d_%s' % (i, hand)] for i in range(3)))
)",
                                                           {config});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(read.output, "CutplaneTool MeasuringTool transformTool\ntransformTool None RoiTool\n");

    // A tool chain whose hands never had a controller saves nothing and
    // cycles to nothing.
    std::shared_ptr<Toolchain> idle = std::make_shared<Toolchain>(m_core);
    idle->Init();
    ConfigManager::SetVariableChangedCallback([&changes] { ++changes; });
    idle->SaveToolSlots();
    // The count stays at the 6 changes of the first save, so the idle tool chain wrote no key and
    // could not overwrite the saved loadout with empty slots.
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(idle->CycleTool(true), nullptr);
    EXPECT_EQ(idle->CycleTool(false), nullptr);
    EXPECT_EQ(idle->GetUsageReportName(), "NoToolR_NoToolL");
    // Outside a shared pointer it cannot start.
    Toolchain loose(m_core);
    // std::bad_weak_ptr is what the standard library throws when a shared pointer is asked of an
    // object that no shared_ptr owns, as with this one on the stack.
    EXPECT_THROW(loose.Init(), std::bad_weak_ptr);
}

TEST_F(HandTools, TheWristwatchSitsOnTheChosenWrist)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Wristwatch* watch = m_core->GetWristwatch();
    ASSERT_NE(watch->GetRoot(), nullptr);
    // The offset below is asked for the same hardware type, 0, so the two must be changed
    // together.
    watch->SetHardwareType(0);
    // Both hands get a position off the origin and a turn about a slanted axis, so a wrong order
    // of the rotations or a mixed-up hand changes the result. The axes are normalised because
    // angleAxis expects unit length.
    ASSERT_TRUE(m_vr->SetHandPose(HAND_RIGHT, glm::vec3(0.25f, 1.1f, -0.3f),
                                  glm::angleAxis(0.7f, glm::normalize(glm::vec3(0.2f, 1.0f, -0.4f)))));
    ASSERT_TRUE(m_vr->SetHandPose(HAND_LEFT, glm::vec3(-0.3f, 1.0f, -0.2f),
                                  glm::angleAxis(-1.1f, glm::normalize(glm::vec3(1.0f, 0.3f, 0.5f)))));
    for (bool secondaryWrist : {false, true})
    {
        ConfigManager::SetBoolVariable("isPrimaryWristHand", secondaryWrist);
        Frames(2);
        // With the setting true the watch is expected on the left, secondary hand, and with false
        // on the right one.
        const std::shared_ptr<ScriptedController> hand = m_vr->GetHand(secondaryWrist ? HAND_LEFT : HAND_RIGHT);
        // The offset comes from the class itself, so the numpy check covers how pose, rotations
        // and offset are combined, not the offset's own numbers.
        const glm::vec3 offset = Wristwatch::Offset(0, secondaryWrist);
        // The order of the arguments is fixed by the script: the wrist at 0, the position at 1 to
        // 3, the orientation at 4 to 19 and the offset at 20 to 22.
        std::vector<std::string> args = {secondaryWrist ? "secondary" : "primary"};
        for (int i = 0; i < 3; ++i)
            args.push_back(std::to_string(hand->GetPosition()[i]));
        // glm indexes the column first, so the matrix is written column by column. The script
        // fills its rows with these numbers and therefore has to transpose.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                args.push_back(std::to_string(hand->GetOrientation()[c][r]));
        for (int i = 0; i < 3; ++i)
            args.push_back(std::to_string(offset[i]));
        // The rotations are multiplied on the right, so each one turns about the axes left by
        // those before it. The offset, with 1.0 as its fourth part, goes through the finished
        // matrix and becomes the new translation, so it is measured in the watch's turned axes.
        // The result is printed from the transpose, which gives column order again.
        const OrvTest::ProcessResult expected = OrvTest::RunPython(R"(
import sys
import numpy as np
a = sys.argv[1:]
p = np.array([float(v) for v in a[1:4]])
o = np.array([float(v) for v in a[4:20]]).reshape(4, 4).T
offset = np.array([float(v) for v in a[20:23]] + [1.0])
def rot(axis, degrees):
    t = np.radians(degrees)
    c, s = np.cos(t), np.sin(t)
    m = np.eye(4)
    i, j = {'x': (1, 2), 'y': (2, 0), 'z': (0, 1)}[axis]
    m[i, i], m[i, j], m[j, i], m[j, j] = c, -s, s, c
    return m
t = np.eye(4)
t[:3, 3] = p
m = t @ o
steps = [('y', 240), ('x', -70), ('z', -60)] if a[0] == 'primary' else [('x', -90), ('y', 20)]
for axis, degrees in steps:
    m = m @ rot(axis, degrees)
m[:, 3] = m @ offset
print(' '.join('%.6f' % v for v in m.T.flatten()))
)",
                                                               args);
        ASSERT_EQ(expected.exitCode, 0) << expected.output;
        const std::vector<std::string> values = OrvTest::Words(expected.output);
        ASSERT_EQ(values.size(), 16u);
        const glm::mat4 actual = watch->GetTransform();
        // Value c * 4 + r is column c, row r of the printed matrix. The tolerance of 0.0002 leaves
        // room for the six decimals of the arguments and the output and for the engine's float
        // arithmetic.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_NEAR(actual[c][r], std::stof(values[c * 4 + r]), 2e-4f)
                    << (secondaryWrist ? "left" : "right") << " wrist, column " << c << " row " << r;
    }
    ConfigManager::SetBoolVariable("isPrimaryWristHand", false);
}
} // namespace
