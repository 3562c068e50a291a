// What the machine's own panels do when pressed, in a running engine with
// its window and the scripted headset (Xvfb): the tool bars' slot and
// drop-down buttons, the tool list, the lock and pin buttons, the exit
// prompt, the podium's seek bar, the grab bar's press without a hand, and
// the wrist menu's channel boxes on a three-channel project.
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/menudriver.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "foundation/learningmodules/learningmodule.h"
#include "foundation/learningmodules/questionexercises.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "interactiveobject/interactiveobject.h"
#include "narration/narrationfile/narrationfile.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationfile/presentationfile.h"
#include "presentations/presentationmanager.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "menupanels.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "projecttestsupport.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxscene/renderproxy.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"
#include "visualisationfixtures.h"

namespace
{
using MenuPanels::kPromptMask;
using MenuPanels::kWristMask;
using VisFixture::Stored;

// Each constant is a single-bit event mask given to Dispatch, and it is not the view index the
// display uses for the same panel. The podium, for example, listens on mask 2048 but is view 6,
// and the tool list listens on 1024 but is view 8.
constexpr uint64_t kNavigationMask = 2;
constexpr uint64_t kToolMenuRightMask = 8;
constexpr uint64_t kToolbarRightMask = 256;
constexpr uint64_t kToolbarLeftMask = 512;
constexpr uint64_t kToolListMask = 1024;
constexpr uint64_t kPodiumMask = 2048;

// Every GUI action of the wrist menu's mask.
class WristRecorder : public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    // Only the wrist menu's echoes; what the test sends is left out.
    void OnEvent(const QX::BasicEvents::GUIAction& event) override
    {
        // The test's own ToggleChn and ToggleSelection actions travel on the same mask, so without
        // this filter they would be recorded too and the exact event counts checked in the wrist
        // test would be wrong.
        if (event.m_action == "checkbox_channel_select" || event.m_action == "wrist_selection_action")
            events.push_back(event);
    }
    std::vector<QX::BasicEvents::GUIAction> events;
};

// Shared ground for the panel tests. A test sends an action as if a button had been pressed, using
// Act, and then reads the result straight from the tool chain, the display or the menu state
// machine. GoogleTest builds a new fixture object for each test, so nothing kept in its members
// carries over.
class MenuActions : public MenuTest::ToolSession
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base set-up only returns from that function, so the failure has
        // to be looked up here before any frame is run on a session that did not come up.
        MenuTest::ToolSession::SetUp();
        if (HasFatalFailure())
            return;
        Frames(2);
    }
    // Sends one finished action, with m_isOngoing false, to the listeners of the mask. Most tests
    // check the outcome on the very next line, so they rely on the handlers having run by the time
    // Dispatch returns; effects that take longer are followed by Frames.
    void Act(uint64_t mask, const char* action, const std::string& argument = "", bool ticked = false,
             float value = 0.0f)
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_argument = argument;
        event.m_isChecked = ticked;
        event.m_value = value;
        event.m_isOngoing = false;
        m_core->GetEventManager()->Dispatch(event, mask);
    }
    // With no front state this gives -1 instead of dereferencing null, so an empty stack shows up
    // as a plain value in a comparison.
    int FrontType() const { return m_menus->GetFrontState() ? m_menus->GetFrontState()->GetType() : -1; }
    // Lists the state types in the order GetStates holds them, base state first, so one comparison
    // checks both the depth of the stack and its order.
    std::vector<int> Types() const
    {
        std::vector<int> types;
        for (const IState* state : m_menus->GetStates())
            types.push_back(state->GetType());
        return types;
    }
    // A slot without a tool object reads "<empty>". That is different from "None", which is the
    // name of a real tool that can be chosen from the list.
    std::string SlotName(bool primary, int slot) const
    {
        const std::shared_ptr<Tool> tool = m_tools->GetSlotTool(primary, slot);
        return tool ? tool->GetName() : std::string("<empty>");
    }
    // Returns the one texture on the icon of a button. The button and its Icon child must exist,
    // as neither lookup is checked. EXPECT does not leave the function, so an empty texture list
    // is tested again before the first entry is read.
    std::shared_ptr<QX::Texture> IconTexture(GUIElement* menu, const char* button)
    {
        GUIElement* icon = menu->FindElement(button)->FindElement("Icon");
        const std::shared_ptr<QX::Material>& material = icon->GetRenderProxy().GetMaterial();
        EXPECT_EQ(material->GetTextures().size(), 1u);
        return material->GetTextures().empty() ? nullptr : material->GetTextures()[0];
    }

};

TEST_F(MenuActions, SlotButtonsOpenOrToggleTheToolMenuAndSelectTheSlot)
{
    // The steps below depend on this start: the right hand on slot 0 with its tool menu, view 4,
    // open. From any other start, the first press could be a toggle instead of a change of slot.
    ASSERT_EQ(m_tools->GetPrimarySlotIndex(), 0);
    ASSERT_TRUE(m_display->IsViewVisible(4));
    // Another slot with the menu open: selected, the menu stays.
    Act(kToolbarRightMask, "tool2_right");
    EXPECT_EQ(m_tools->GetPrimarySlotIndex(), 1);
    EXPECT_TRUE(m_display->IsViewVisible(4));
    // The current slot again: the menu closes (it folds away over frames).
    Act(kToolbarRightMask, "tool2_right");
    // The wait ends at the first frame that finds the view hidden, and after 200 frames at the
    // latest, so a menu that never folds away fails the next check instead of hanging the test.
    for (int i = 0; i < 200 && m_display->IsViewVisible(4); ++i)
        Frames(1);
    EXPECT_FALSE(m_display->IsViewVisible(4));
    EXPECT_EQ(m_tools->GetPrimarySlotIndex(), 1);
    // Closed, another slot opens it and selects.
    Act(kToolbarRightMask, "tool1_right");
    EXPECT_TRUE(m_display->IsViewVisible(4));
    EXPECT_EQ(m_tools->GetPrimarySlotIndex(), 0);
    Act(kToolbarLeftMask, "tool2_left");
    // The left bar moves only the secondary slot; the primary one stays at 0, where the press
    // before left it.
    EXPECT_EQ(m_tools->GetSecondarySlotIndex(), 1);
    EXPECT_EQ(m_tools->GetPrimarySlotIndex(), 0);
}

TEST_F(MenuActions, DropDownsShowTheToolListForTheirHandAndItsButtonsChoose)
{
    // Button names count from 1 and slot indices from 0, so the drop-down of tool3 selects slot 2
    // and marks ToolListDropdownButton3.
    Act(kToolbarRightMask, "tool3_dropdown_right");
    EXPECT_TRUE(m_display->IsViewVisible(8));
    EXPECT_TRUE(m_display->GetIsToolListPrimary());
    EXPECT_EQ(m_tools->GetPrimarySlotIndex(), 2);
    EXPECT_TRUE(m_menus->GetViewRoot(2)->FindElement("ToolListDropdownButton3")->m_selected);
    // The list is still open for the right hand here. The left hand's drop-down turns it over to
    // that hand, so the primary flag goes false while the right hand's slot is left alone.
    Act(kToolbarLeftMask, "tool2_dropdown_left");
    EXPECT_FALSE(m_display->GetIsToolListPrimary());
    EXPECT_EQ(m_tools->GetSecondarySlotIndex(), 1);
    EXPECT_TRUE(m_menus->GetViewRoot(3)->FindElement("ToolListDropdownButton2")->m_selected);
    Act(kToolListMask, "close_tool_list");
    EXPECT_FALSE(m_display->IsViewVisible(8));

    // A tool from the list goes into the hand's current slot; "None" then
    // moves the hand on to its next slot.
    Act(kToolbarRightMask, "tool2_dropdown_right");
    // The drop-down pressed just before made slot 1 current, which is why the tool lands there.
    // Choosing it also closes the list, as the check on view 8 shows.
    Act(kToolListMask, "tool_list_buttom_action_primary", "CutplaneTool");
    EXPECT_EQ(SlotName(true, 1), "CutplaneTool");
    EXPECT_FALSE(m_display->IsViewVisible(8));
    // Slot 0 receives "None" and the hand moves on to slot 1. That slot still holds the
    // CutplaneTool placed above, so the hand ends up with a usable tool and its name is the one
    // read back.
    Act(kToolbarRightMask, "tool1_dropdown_right");
    Act(kToolListMask, "tool_list_buttom_action_primary", "None");
    EXPECT_EQ(SlotName(true, 0), "None");
    EXPECT_EQ(m_tools->GetPrimarySlotIndex(), 1);
    EXPECT_EQ(m_tools->GetPrimaryToolName(), "CutplaneTool");
}

TEST_F(MenuActions, LockAndPinButtonsSwapTheirLooks)
{
    // The icons are compared by texture pointer, not by picture. This works as long as the manager
    // hands out the same object for the same name and flag.
    QX::TextureManager* textures = QX::TextureManager::GetInstance();
    GUIElement* toolMenu = m_menus->GetToolMenuRoot(true);
    // The button toggles the lock, so the two presses only mean lock and then unlock if the view
    // starts unlocked.
    ASSERT_FALSE(m_display->IsViewLocked(4));
    Act(kToolMenuRightMask, "lock_right_tool_menu");
    EXPECT_TRUE(m_display->IsViewLocked(4));
    EXPECT_EQ(IconTexture(toolMenu, "LockButtonRight"), textures->GetTexture("lock_visible.pvr", true));
    Act(kToolMenuRightMask, "lock_right_tool_menu");
    EXPECT_FALSE(m_display->IsViewLocked(4));
    EXPECT_EQ(IconTexture(toolMenu, "LockButtonRight"), textures->GetTexture("visible.pvr", true));
    // 16 is the mask the left tool menu listens on, and its view is 5. View 4 was unlocked just
    // above, so checking it again shows that the two locks are independent.
    Act(16, "lock_left_tool_menu");
    EXPECT_TRUE(m_display->IsViewLocked(5));
    EXPECT_FALSE(m_display->IsViewLocked(4));

    GUIElement* pin = m_menus->GetViewRoot(1)->FindElement("PinIcon");
    ASSERT_FALSE(m_display->GetIsLocationLocked());
    Act(kNavigationMask, "lock_menu_position");
    EXPECT_TRUE(m_display->GetIsLocationLocked());
    // The colour variable is passed through Stored so that it can be compared exactly with the
    // colour read back from the render proxy.
    EXPECT_EQ(pin->GetRenderProxy().GetColor(), Stored(GUILoader::GetInstance()->GetColorVariable("Accent")));
    Act(kNavigationMask, "lock_menu_position");
    EXPECT_FALSE(m_display->GetIsLocationLocked());
    EXPECT_EQ(pin->GetRenderProxy().GetColor(), Stored(GUILoader::GetInstance()->GetColorVariable("OffWhite")));
}

TEST_F(MenuActions, ExitProjectAsksAndSaveAndExitClosesOnALaterFrame)
{
    // Without a project there is nothing to leave.
    Act(kNavigationMask, "exit_project");
    EXPECT_FALSE(m_display->IsViewVisible(7));
    // Image settings also need a project, so without one the press must not bring the dense voxel
    // state to the front.
    Act(kNavigationMask, "image_settings");
    EXPECT_NE(FrontType(), IState::DENSE_VOXEL_ACTION);

    ASSERT_NE(OpenProject(ProjectTest::WriteSmallProjectFile("exit", 1)), nullptr);
    // Brings the stack to a known shape, the base state with the project viewer on top, whatever
    // opening the project left there. The exact lists compared below depend on it.
    m_menus->PopToBase();
    m_menus->PushState<ProjectViewerMenuState>();
    Frames(2);
    ASSERT_EQ(Types(), std::vector<int>({IState::IDLE, IState::PROJECT_VIEWER}));
    Act(kNavigationMask, "exit_project");
    ASSERT_TRUE(m_display->IsViewVisible(7));
    for (const char* button : {"Option1Button", "Option2Button", "Option3Button"})
        EXPECT_NE(m_menus->GetPromptRoot()->FindElement(button), nullptr) << button;
    // The prompt closes at once, but the states are still unchanged when the action returns and
    // only switch during the next frame. Checking the list on both sides of Frames(1) pins that
    // order; code that reads the states right after the press still sees the project viewer.
    Act(kPromptMask, "promptOption3");
    EXPECT_FALSE(m_display->IsViewVisible(7));
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::PROJECT_VIEWER}));
    Frames(1);
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::MAIN_MENU}));
}

TEST_F(MenuActions, TheSeekBarGrowsWhileHoveredAndAReleasePastItsEndIsHarmless)
{
    GUIElement* bar = m_menus->GetViewRoot(6)->FindElement("seek_bar");
    ASSERT_NE(bar, nullptr);
    // Collects the bar's top and bottom constraints that are given in points and skips those in
    // other units. Comparing the whole list also catches a missing or an extra inset, since its
    // length would no longer be two.
    const auto insets = [bar] {
        std::vector<float> values;
        for (const GUIConstraint& constraint : bar->GetConstraints())
            if ((constraint.kind == GUI_CONSTRAINT_TOP || constraint.kind == GUI_CONSTRAINT_BOTTOM) &&
                constraint.unit == GUI_UNIT_PT)
                values.push_back(constraint.value);
        return values;
    };
    QX::BasicEvents::GUIHover hover;
    hover.m_action = "viewer_podium_seek";
    hover.m_isHovered = true;
    hover.m_value = 0.4f;
    m_core->GetEventManager()->Dispatch(hover, kPodiumMask);
    // Smaller insets make a thicker bar: going from 15 to 5 points at both the top and the bottom
    // adds 20 points of height while it is hovered.
    EXPECT_EQ(insets(), std::vector<float>({5.0f, 5.0f}));
    hover.m_isHovered = false;
    m_core->GetEventManager()->Dispatch(hover, kPodiumMask);
    EXPECT_EQ(insets(), std::vector<float>({15.0f, 15.0f}));
    // The bar is made thick again first, otherwise the thin insets expected after the release
    // would already be there and the check would prove nothing.
    hover.m_isHovered = true;
    m_core->GetEventManager()->Dispatch(hover, kPodiumMask);
    // Released beyond the bar's end with nothing playing: the bar only
    // thins again.
    Act(kPodiumMask, "viewer_podium_seek", "", false, 1.5f);
    EXPECT_EQ(insets(), std::vector<float>({15.0f, 15.0f}));
}

// The seek bar's hovered values, as the podium sends them.
class HoverRecorder : public QX::EventReceiver<QX::BasicEvents::GUIHover>
{
public:
    void OnEvent(const QX::BasicEvents::GUIHover& event) override
    {
        // Events that end a hover are left out, so the last entry is always the last position
        // reported while the pointer was on the bar.
        if (event.m_action == "viewer_podium_seek" && event.m_isHovered)
            values.push_back(event.m_value);
    }
    std::vector<float> values;
};

// Level 0 of the texture, RGBA, rows as they were uploaded.
OrvTest::Pixels<uint8_t> TexturePixels(QX::Texture& texture)
{
    // The read-back works on whichever 2D texture is bound, so the texture has to be bound around
    // the call.
    texture.Bind(0);
    OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    texture.Unbind();
    return pixels;
}

std::string Bytes(const OrvTest::Pixels<uint8_t>& pixels)
{
    // Built from the iterator range, not from a C string, so zero bytes in the picture do not cut
    // it short.
    return std::string(pixels.data.begin(), pixels.data.end());
}

// The scripted right hand hovers the podium's seek bar of a paused
// narration at two places: the preview shows the seek thumbnail of each
// time (red up to 4 s, blue after, both upright) over its "m:ss", which python
// reads by matching PIL's DejaVu renderings of every time of the narration,
// and the headset's eye shows it.
TEST_F(MenuActions, HoveringTheSeekBarPreviewsThePictureAndTimeThere)
{
    // Ten seconds of empty records, a thumbnail at 4 s and one at 10 s.
    std::string stream;
    // Eleven records, for seconds 0 to 10 inclusive. Each is 12 bytes, an 8-byte time followed by
    // a 4-byte count of zero, which makes 132 bytes in all.
    for (int second = 0; second <= 10; ++second)
    {
        const double t = second;
        const uint32_t n = 0;
        stream += std::string(reinterpret_cast<const char*>(&t), 8) + std::string(reinterpret_cast<const char*>(&n), 4);
    }
    NarrationFile narration;
    narration.header.formatVersion = NarrationFile::k_currentFormatVersion;
    narration.narration.recording = QX::FileHandle(new QX::MemoryFileAppenable(), "");
    narration.narration.recording.Write(stream.data(), stream.size());
    narration.narration.narrationDurationSeconds = 10;
    const std::pair<double, glm::ivec3> colours[] = {{4.0, glm::ivec3(230, 20, 20)}, {10.0, glm::ivec3(20, 20, 230)}};
    for (const auto& [time, colour] : colours)
    {
        // Bottom row first, as captured: the picture's bottom third white.
        Raster thumbnail = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(160, 90, 1));
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 160; ++x)
                for (int c = 0; c < 3; ++c)
                    thumbnail.GetScanLinePtr(y, 0)[x * 3 + c] = static_cast<unsigned char>(y < 30 ? 255 : colour[c]);
        // The key is the last time a picture stands for, not the first: the red one at 4.0 covers
        // 0 to 4 s and the blue one at 10.0 covers the rest.
        narration.seekThumbnails[time] = thumbnail;
    }
    // An empty result means the file was not created. The name given here is the one Play looks up
    // next.
    ASSERT_FALSE(m_core->GetNarrationLibrary()->CreateNarrationFile(narration, "Seek").empty());
    NarrationPlayer* player = m_core->GetNarrationPlayer();
    ASSERT_TRUE(player->Play("Seek"));
    // Both conditions are needed before pausing: the player has reached state 2 and the podium,
    // view 6, is on display. The limit of 100 frames turns a stuck start into a failed assertion.
    for (int i = 0; i < 100 && !(player->GetState() == 2 && m_display->IsViewVisible(6)); ++i)
        Frames(1);
    ASSERT_TRUE(m_display->IsViewVisible(6));
    // Paused, so that playback does not move on during the many frames the hand needs to aim and
    // hover.
    player->PausePlaying();
    Frames(2);
    ASSERT_EQ(player->GetState(), 3);
    // No preview exists before the first hover, so any texture found later must come from the hand
    // pointing at the bar.
    ASSERT_EQ(m_menus->GetSeekPreviewTexture(), nullptr);

    HoverRecorder hovers;
    m_core->GetEventManager()->Register<QX::BasicEvents::GUIHover>(&hovers, kPodiumMask);
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, MenuPanels::kRightHand);
    const std::string folder = OrvTest::MakeScratchDir("seekpreview");
    // The scratch folder is the first argument, which is why the script starts reading its specs
    // at sys.argv[2].
    std::vector<std::string> args = {folder};
    int shot = 0;
    for (float offset : {-0.7f, 0.5f})
    {
        SCOPED_TRACE(offset);
        // Values from the previous place are dropped, so that the wait below ends on a hover
        // reported for this one.
        hovers.values.clear();
        ASSERT_TRUE(hand.Aim(6, "seek_bar", glm::vec2(offset, 0.0f)));
        std::shared_ptr<QX::Texture> preview;
        // The texture is only fetched once a hover has arrived. At the second place the texture of
        // the first may still be there, so it alone would not show that the new hover was handled.
        for (int i = 0; i < 30 && (hovers.values.empty() || !(preview = m_menus->GetSeekPreviewTexture())); ++i)
            hand.Frame();
        ASSERT_FALSE(hovers.values.empty());
        ASSERT_TRUE(preview);
        // One more frame lets the preview and the eye picture catch up with the last hover, and
        // the texture is fetched again in case it was replaced.
        hand.Frame();
        preview = m_menus->GetSeekPreviewTexture();
        // The script reshapes the raw bytes to 225 rows of 320 pixels, so these sizes and the ones
        // in the script have to change together.
        EXPECT_EQ(preview->width, 320u);
        EXPECT_EQ(preview->height, 225u);
        const OrvTest::Pixels<uint8_t> pixels = TexturePixels(*preview);
        // What the left eye sees, bottom row first.
        std::shared_ptr<QX::Texture> eye = m_vr->GetEyeTexture(0);
        ASSERT_TRUE(eye);
        const OrvTest::Pixels<uint8_t> seen = TexturePixels(*eye);
        const int eyeWidth = seen.width;
        const int eyeHeight = seen.height;
        OrvTest::WriteFile(folder + "/eye" + std::to_string(shot) + ".rgba", Bytes(seen));
        // The counter goes up here, after the eye file has been named, so the argument built below
        // refers to the eye file with shot - 1.
        const std::string name = folder + "/preview" + std::to_string(shot++) + ".rgba";
        OrvTest::WriteFile(name, Bytes(pixels));
        // The hovered time, whole seconds, as the bar maps its value.
        const float value = std::min(1.0f, std::max(0.0f, hovers.values.back()));
        // A spec is path, second, eye path, width and height joined by colons, so the paths must
        // not contain one. The second is cut, not rounded: on this 10 s narration a value of 0.43
        // gives 4.3 and is passed as 4, to be read as "0:04".
        args.push_back(name + ":" + std::to_string(static_cast<int>(value * 10.0f)) + ":" + folder + "/eye" +
                       std::to_string(shot - 1) + ".rgba:" + std::to_string(eyeWidth) + ":" +
                       std::to_string(eyeHeight));
    }
    // Prints four words per spec: the picture's colour, the best matching label, the expected
    // label and the colour seen by the eye. Scaled to 320 columns the thumbnail would be 180 rows
    // with white from row 120, so rows 0 to 109 and 125 to 175 stay clear of that edge. Each
    // candidate time is stretched to the size of the dark text found and scored by shared pixels
    // over combined pixels, so the font size does not matter.
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import sys
import numpy as np
from PIL import Image, ImageDraw, ImageFont
font = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'

def mask_box(mask):
    ys, xs = np.nonzero(mask)
    return mask[ys.min():ys.max() + 1, xs.min():xs.max() + 1]

def rendered(text, height):
    f = ImageFont.truetype(font, 64)
    img = Image.new('L', (400, 120), 0)
    ImageDraw.Draw(img).text((10, 10), text, font=f, fill=255)
    m = mask_box(np.asarray(img) > 127)
    return np.asarray(Image.fromarray(m.astype(np.uint8) * 255).resize((height[1], height[0]))) > 127

for spec in sys.argv[2:]:
    path, second, eye, width, height = spec.split(':')
    second = int(second)
    # The scene: the preview's pure red or blue pixels over the podium.
    seen = np.frombuffer(open(eye, 'rb').read(), np.uint8).reshape(int(height), int(width), 4)[:, :, :3].astype(int)
    reds = int(((seen[:, :, 0] > 150) & (seen[:, :, 1] < 80) & (seen[:, :, 2] < 80)).sum())
    blues = int(((seen[:, :, 2] > 150) & (seen[:, :, 0] < 80) & (seen[:, :, 1] < 80)).sum())
    # Drawn through a frame buffer: the first row is the bottom one.
    shot = np.flipud(np.frombuffer(open(path, 'rb').read(), np.uint8).reshape(225, 320, 4))
    picture = shot[:110, :, :3].reshape(-1, 3).mean(axis=0)
    below = shot[125:176, :, :3].reshape(-1, 3).mean(axis=0)
    assert below.min() > 200, ('the picture is not upright', below)
    label = shot[182:, :, :3].astype(int)
    text = mask_box(label.max(axis=2) < 25)
    scores = {}
    for s in range(0, 11):
        t = '0:%02d' % s
        r = rendered(t, text.shape)
        scores[t] = (r & text).sum() / float((r | text).sum())
    best = max(scores, key=scores.get)
    print('%s %s %s %s' % ('red' if picture[0] > 150 and picture[2] < 80 else
                           'blue' if picture[2] > 150 and picture[0] < 80 else 'other:%s' % picture.round(),
                           best, '0:%02d' % second,
                           'red' if reds > 30 and blues == 0 else 'blue' if blues > 30 and reds == 0 else
                           'other:%d,%d' % (reds, blues)))
)",
                                                           args);
    // A failed assert in the script, such as the one for an upside-down picture, ends python with
    // a non-zero code; its output is then shown as the message.
    ASSERT_EQ(read.exitCode, 0) << read.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(read.output);
    ASSERT_EQ(lines.size(), 2u) << read.output;
    // Left of 4 s the red thumbnail, right of it the blue one; the label
    // reads the hovered second.
    const std::vector<std::string> left = OrvTest::Words(lines[0]);
    const std::vector<std::string> right = OrvTest::Words(lines[1]);
    // An unrecognised picture prints its mean colour, which can contain spaces and so change the
    // number of words. The count is therefore checked before words are picked by position.
    ASSERT_EQ(left.size(), 4u);
    ASSERT_EQ(right.size(), 4u);
    EXPECT_EQ(left[0], "red");
    EXPECT_EQ(right[0], "blue");
    // And the headset shows it above the bar.
    EXPECT_EQ(left[3], "red");
    EXPECT_EQ(right[3], "blue");
    // The second word is what was read from the picture, the third what the hovered value should
    // give.
    EXPECT_EQ(left[1], left[2]);
    EXPECT_EQ(right[1], right[2]);
    // The two places must fall on different seconds, otherwise a label that never changes could
    // pass both comparisons above.
    EXPECT_NE(left[2], right[2]);
    player->StopPlaying();
}

// In a presentation, the bar's span of a learning module previews the
// module's name instead of a thumbnail (python matches PIL's renderings of
// the scenes' names); the narration's span shows its thumbnail.
TEST_F(MenuActions, APresentationsModuleSpanPreviewsTheModulesName)
{
    std::string stream;
    for (int second = 0; second <= 6; ++second)
    {
        const double t = second;
        const uint32_t n = 0;
        stream += std::string(reinterpret_cast<const char*>(&t), 8) + std::string(reinterpret_cast<const char*>(&n), 4);
    }
    PresentationFile::Narration scene;
    scene.narrationName = "Intro";
    scene.narrationDurationSeconds = 6;
    scene.narrationFormatVersion = NarrationFile::k_currentFormatVersion;
    scene.narrationRecording = QX::FileHandle(new QX::MemoryFileAppenable(), "");
    scene.narrationRecording.Write(stream.data(), stream.size());
    // Writing leaves the position at the end of the data, so the recording is rewound before it is
    // handed over.
    scene.narrationRecording.Seek(0);
    NarrationFile::NarrationIndexEntry start;
    scene.narrationIndex[-1.0] = start;
    Raster green = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(160, 90, 1));
    // Here x counts bytes, not pixels: 480 per row, with the remainder 1 being the green channel,
    // so each pixel becomes 20, 230, 20.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160 * 3; ++x)
            green.GetScanLinePtr(y, 0)[x] = static_cast<unsigned char>(x % 3 == 1 ? 230 : 20);
    // Keyed at the end of the 6 s narration, so this one picture stands for its whole span.
    scene.seekThumbnails[6.0] = green;
    LearningModule module("Quiz");
    LearningModule::ExerciseInfo info;
    info.type = IExercise::MULTIPLE_CHOICE;
    info.exercise = std::make_shared<MultipleChoiceExercise>(nullptr, "Which?", "", 1,
                                                             std::vector<std::string>{"Heart", "Lung"}, "Heart");
    module.AddExercise(info);
    // The list of item kinds sets the playing order, with the scene and the module taken from the
    // two lists after it. The narration therefore fills the start of the bar and the module its
    // end.
    ASSERT_FALSE(m_core->GetPresentationLibrary()
                     ->CreatePresentationFile("Lesson", "", "", 0, {}, {},
                                              {PresentationFile::NarrationItem, PresentationFile::LearningModuleItem},
                                              {scene}, {module})
                     .empty());
    PresentationManager* presentations = m_core->GetPresentationManager();
    ASSERT_TRUE(presentations->PlayPresentation("Lesson"));
    NarrationPlayer* player = m_core->GetNarrationPlayer();
    // Playing the presentation starts the narration through the same player, so the wait can watch
    // the player exactly as in the test above.
    for (int i = 0; i < 100 && !(player->GetState() == 2 && m_display->IsViewVisible(6)); ++i)
        Frames(1);
    ASSERT_TRUE(m_display->IsViewVisible(6));
    player->PausePlaying();
    Frames(2);
    ASSERT_EQ(presentations->GetState(), 1);

    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, MenuPanels::kRightHand);
    const std::string folder = OrvTest::MakeScratchDir("modulepreview");
    std::vector<std::string> shots;
    // The first place lies well inside the narration, the second almost at the right end of the
    // bar, where the module's span is.
    for (float offset : {-0.5f, 0.995f})
    {
        SCOPED_TRACE(offset);
        ASSERT_TRUE(hand.Aim(6, "seek_bar", glm::vec2(offset, 0.0f)));
        // The wait is for a texture other than the one shown before the move. Holding the old one
        // in a shared pointer keeps it alive, so a new texture cannot turn up at the same address
        // and look unchanged. Should no new one appear within 30 frames, the old picture is saved
        // and the script's answer comes out wrong.
        const std::shared_ptr<QX::Texture> before = m_menus->GetSeekPreviewTexture();
        std::shared_ptr<QX::Texture> preview;
        for (int i = 0; i < 30 && (preview = m_menus->GetSeekPreviewTexture()) == before; ++i)
            hand.Frame();
        hand.Frame();
        preview = m_menus->GetSeekPreviewTexture();
        ASSERT_TRUE(preview);
        shots.push_back(folder + "/shot" + std::to_string(shots.size()) + ".rgba");
        OrvTest::WriteFile(shots.back(), Bytes(TexturePixels(*preview)));
    }
    // Prints one line per picture. A mostly green picture is the thumbnail; otherwise the dark
    // text is compared with the names of the module, the narration and the presentation, so
    // showing the name of the wrong item is told apart from showing the right one.
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import sys
import numpy as np
from PIL import Image, ImageDraw, ImageFont
font = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 64)

def box(mask):
    ys, xs = np.nonzero(mask)
    return mask[ys.min():ys.max() + 1, xs.min():xs.max() + 1]

def match(text, found):
    img = Image.new('L', (600, 120), 0)
    ImageDraw.Draw(img).text((10, 10), text, font=font, fill=255)
    m = box(np.asarray(img) > 127).astype(np.uint8) * 255
    r = np.asarray(Image.fromarray(m).resize((found.shape[1], found.shape[0]))) > 127
    return (r & found).sum() / float((r | found).sum())

for path in sys.argv[1:]:
    shot = np.flipud(np.frombuffer(open(path, 'rb').read(), np.uint8).reshape(225, 320, 4))[:, :, :3].astype(int)
    picture = shot[:176]
    mean = picture.reshape(-1, 3).mean(axis=0)
    if mean[1] > 150 and mean[0] < 80:
        print('thumbnail')
        continue
    dark = picture.max(axis=2) < 25
    if not dark.any():
        print('other %s' % mean.round())
        continue
    scores = {name: match(name, box(dark)) for name in ('Quiz', 'Intro', 'Lesson')}
    print(max(scores, key=scores.get))
)",
                                                           shots);
    ASSERT_EQ(read.exitCode, 0) << read.output;
    // Comparing the whole output checks the number of pictures and their order as well as what
    // they show.
    EXPECT_EQ(read.output, "thumbnail\nQuiz\n");
    presentations->StopPlaying();
}

TEST_F(MenuActions, TheGrabBarPressOfAHandWithoutAControllerIsIgnored)
{
    const std::shared_ptr<InteractivePoint> handle = m_display->GetHandleObject();
    ASSERT_NE(handle, nullptr);
    // The scripted left hand is taken away and two frames are run so that the engine can notice
    // before the press is sent.
    ASSERT_TRUE(m_vr->SetHandPresent(VRScript::HAND_LEFT, false));
    Frames(2);
    QX::BasicEvents::GUIPress press;
    press.m_action = "move_menu";
    press.m_hand = 1;
    // The press being ignored depends on the hand having no controller, so it is sent only when
    // the tool chain in fact reports none.
    if (!m_tools->GetSecondaryController())
    {
        m_core->GetEventManager()->Dispatch(press, kNavigationMask);
        EXPECT_FALSE(handle->m_isGrabbed);
    }
    // A hand with a mover takes the handle.
    press.m_hand = 0;
    m_core->GetEventManager()->Dispatch(press, kNavigationMask);
    EXPECT_TRUE(handle->m_isGrabbed);
    // The grab starts with a GUIPress and ends with a finished GUIAction of the same name, which
    // is the event Act sends.
    Act(kNavigationMask, "move_menu");
    EXPECT_FALSE(handle->m_isGrabbed);
}

TEST_F(MenuActions, WristBoxesTurnChannelsOffAndOnAndEchoThem)
{
    VoxelProject* project = OpenProject(ProjectTest::WriteSmallProjectFile("wrist", 3));
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->GetChannelCount(), 3);
    // The menu is rebuilt for the project's three channels first, so that the boxes looked up
    // below, Checkbox0 to Checkbox2, are there.
    m_menus->ReloadWristMenu(project->GetChannelCount(), false);
    Frames(2);
    WristChannelToggles* toggles = m_menus->GetWristMenu();
    GUIElement* root = toggles->GetRoot();
    ASSERT_NE(root, nullptr);
    RenderSchemes::Render* render = m_core->GetCurrentProject()->GetRenderSchemes()->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    ASSERT_TRUE(render->IsChannelEnabled(1));
    // Both thresholds are copied, because the parameters they come from are overwritten when the
    // channel is switched off and the old values are needed to check that they come back.
    const glm::vec4 high = render->GetVec4Parameter("RGBA Threshold High")->value;
    const glm::vec4 low = render->GetVec4Parameter("RGBA Threshold Low")->value;
    WristRecorder recorder;
    m_core->GetEventManager()->Register<QX::BasicEvents::GUIAction>(&recorder, kWristMask);

    // Unticked: the channel's intensity and thresholds go off, the slider
    // is kept, and the box's state is echoed.
    Act(kWristMask, "ToggleChn", "1", false, 0.0f);
    EXPECT_FALSE(render->IsChannelEnabled(1));
    // Both thresholds at the render's "off" value.
    EXPECT_NE(high[1], -4.0f);
    EXPECT_EQ(render->GetVec4Parameter("RGBA Threshold High")->value[1], -4.0f);
    EXPECT_EQ(render->GetVec4Parameter("RGBA Threshold Low")->value[1], -4.0f);
    // Only the named channel goes off; its neighbour stays on.
    EXPECT_TRUE(render->IsChannelEnabled(0));
    ASSERT_EQ(recorder.events.size(), 1u);
    const QX::BasicEvents::GUIAction off = recorder.events[0];
    EXPECT_EQ(off.m_action, "checkbox_channel_select");
    EXPECT_EQ(off.m_argument, "1");
    EXPECT_FALSE(off.m_isChecked);
    // The echo of an unticked box carries this fixed value, while that of a ticked one carries the
    // channel's slider value, as checked further down.
    EXPECT_EQ(off.m_value, -19.0f);
    EXPECT_EQ(off.m_value2, -999.0f);
    EXPECT_FALSE(off.m_isOngoing);
    // Ticked: back as it was, the echo carries the slider's value.
    Act(kWristMask, "ToggleChn", "1", true, 0.0f);
    EXPECT_TRUE(render->IsChannelEnabled(1));
    EXPECT_EQ(render->GetVec4Parameter("RGBA Threshold High")->value[1], high[1]);
    EXPECT_EQ(render->GetVec4Parameter("RGBA Threshold Low")->value[1], low[1]);
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_TRUE(recorder.events[1].m_isChecked);
    EXPECT_EQ(recorder.events[1].m_value, render->GetSliderValues()[1]);

    // The visualisation menu's echo only sets the box.
    GUICheckBox* box = dynamic_cast<GUICheckBox*>(root->FindElement("Checkbox2"));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->IsChecked());
    // The value tells the two senders apart: with 0 the same action switches the channel and is
    // echoed, with -999 it only changes the tick. The count staying at 2 matters, since an echo
    // answered by another echo could go back and forth between the menus without end.
    Act(kWristMask, "ToggleChn", "2", false, -999.0f);
    EXPECT_FALSE(box->IsChecked());
    EXPECT_TRUE(render->IsChannelEnabled(2));
    EXPECT_EQ(recorder.events.size(), 2u);

    // Arguments that name no channel are ignored.
    for (const char* argument : {"4", "-1", "x", "", "1x", "99999999999"})
        Act(kWristMask, "ToggleChn", argument, false, 0.0f);
    // A valid argument with these values would switch a channel off and add an echo, so both the
    // count and the channels are checked. The list covers a number out of range, a negative one,
    // plain text, an empty string, trailing text and a number too large for 32 bits; reading "1x"
    // as 1, for example, would turn channel 1 off.
    EXPECT_EQ(recorder.events.size(), 2u);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_TRUE(render->IsChannelEnabled(channel)) << channel;

    // Only channels 0 to 3 can be checked from outside.
    const glm::vec4 sliders = render->GetSliderValues();
    // The sliders are a vec4 with components 0 to 3, so index 4 lies just past the end and must
    // leave all of them as they were.
    toggles->SetChannelChecked(4, true);
    EXPECT_EQ(render->GetSliderValues(), sliders);
    toggles->SetChannelChecked(0, true);
    EXPECT_EQ(render->GetSliderValues()[0], 3.0f);
    EXPECT_FALSE(dynamic_cast<GUICheckBox*>(root->FindElement("Checkbox0"))->IsChecked());

    // Choosing a project without an attached one: the missing one is
    // skipped, the choice is echoed.
    Act(kWristMask, "ToggleSelection", "1");
    ASSERT_EQ(recorder.events.size(), 3u);
    EXPECT_EQ(recorder.events[2].m_action, "wrist_selection_action");
    EXPECT_EQ(recorder.events[2].m_argument, "1");
    // Nothing is attached, so the current project is still the main one after the choice.
    EXPECT_EQ(m_core->GetCurrentProject(), m_core->GetProject());
    // The recorder is a local object and the event manager was given its address, so it is taken
    // off before it goes out of scope.
    m_core->GetEventManager()->RemoveListenerFromAll(&recorder);
}
} // namespace
