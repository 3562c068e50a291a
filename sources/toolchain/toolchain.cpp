/*
 * Ties each hand's controller to three tool slots and drives the tools from input, frame updates
 * and drawing. Init must come first, on an object owned by a shared_ptr; SetControllers then fills
 * a hand's slots when its controller first appears. Route passes button events to the active
 * slot's tool and may go on to CycleTool, which selects a slot and chooses its tool through the
 * menu state machine or, without one, SetHandTool. Update advances the tools and shares poses and
 * names with the multiplayer client. DrawOtherUsers draws remote hands from the shared world
 * state, using display tools and one fake controller.
 */
#include "toolchain/toolchain.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/usage/usagereporter.h"
#include "interactiveobject/flipmenu/flipmenu.h"
#include "interactiveobject/wristwatch/wristwatch.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/roommanager.h"
#include "narration/narrationplayer.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxvr/desktopvr.h"
#include "statesync/worldstate.h"
#include "toolchain/components/cutplane/cutplane.h"
#include "toolchain/components/default/defaulttooldevices.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/transformation/transformationtool.h"
#include "toolchain/controllerlabelmanager.h"
#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

namespace
{
// A grip held for less than this counts as a tap that changes the tool; Update measures the time
// and Route compares it.
constexpr float kShortGripSeconds = 0.25f;
constexpr float kCyclePulse = 0.2f;
// Where the hands are sent from in mirror mode.
const glm::vec3 kMirrorCentre(0.0f, -0.9f, 1.3f);
// DrawOtherUsers tests users as bits of a uint32_t, so 32 is the most its shift allows.
constexpr int kUserSlots = 32;
// Users whose recorded hardware type has this value get no hands drawn.
constexpr int kHeadsetlessHardware = 5;
// Distance between two heads below which a remote user's tools can be left out; see
// DrawOtherUsers.
constexpr float kCloseRange = 0.4f;

// Indexed by slot, and used by ConfigureHand when the configured name is not in the tool list.
const char* const kDefaultSlotTools[3] = {"transformTool", "CutplaneTool", "None"};

// Slot 0 of the primary hand gives "tool_0_primary". SaveToolSlots writes these keys and
// ConfigureHand reads them, so a changed format would lose the stored choices.
std::string SlotKey(int slot, bool primary)
{
    return "tool_" + std::to_string(slot) + (primary ? "_primary" : "_secondary");
}

bool Listed(const std::vector<ToolListEntry>& list, const std::string& name)
{
    for (const ToolListEntry& entry : list)
        if (entry.name == name)
            return true;
    return false;
}

std::string DisplayName(const std::shared_ptr<Tool>& tool)
{
    std::string icon;
    std::string name;
    std::string description;
    if (tool)
        tool->GetInfo(icon, name, description);
    return name;
}
} // namespace

Toolchain::Toolchain(Core* core)
    : m_toolFactory(core), m_core(core), m_labelManager(new ControllerLabelManager())
{
}

Toolchain::~Toolchain() = default;

void Toolchain::Init()
{
    // The factory is given a shared pointer to this object, so one that no shared_ptr owns cannot
    // be initialised. Checking here raises the exception before anything has been loaded.
    std::shared_ptr<Toolchain> self = weak_from_this().lock();
    if (!self)
        throw std::bad_weak_ptr();
    m_toolFactory.Load(self);
    m_labelManager->Load();
    m_fakeController = std::make_shared<NullController>("multiplayerFakeController", 0);
    // Both display tools share the one fake controller. DrawOtherUsers gives it a new pose for
    // each remote hand, so its pose means nothing between draws.
    for (bool primary : {true, false})
        if (std::shared_ptr<Tool> display = m_toolFactory.GetDisplayTool("transformTool", primary))
            display->SetController(m_fakeController);
}

// --- controllers and their buttons ------------------------------------------------

void Toolchain::SetControllers(const VRControllerList& devices, const VRControllerPtr& secondary,
                               const VRControllerPtr& primary)
{
    // A device that is not a hand controller casts to null and is treated like an absent hand.
    const VRHandControllerPtr secondaryHand = std::dynamic_pointer_cast<QX::VR::IHandController>(secondary);
    const VRHandControllerPtr primaryHand = std::dynamic_pointer_cast<QX::VR::IHandController>(primary);
    // Nothing below runs, storing the device list included, unless one of the two hands has
    // changed.
    if (secondaryHand == m_secondaryController && primaryHand == m_primaryController)
        return;
    // A caller may pass the member list itself, and then there is nothing to copy.
    if (&devices != &m_allControllers)
        m_allControllers = devices;
    m_secondaryController = secondaryHand;
    m_primaryController = primaryHand;
    if (VirtualDisplay* display = m_core ? m_core->GetVirtualDisplay() : nullptr)
        display->SetControllers(m_primaryController, m_secondaryController);
    // Slots are filled once per hand, and only after the controller member is set, because
    // SetHandTool stores nothing for a hand without a controller. The flag stays set, so a
    // controller that comes back does not cause the configuration to be read again.
    if (!m_secondaryConfigured && m_secondaryController)
    {
        ConfigureHand(false);
        m_secondaryConfigured = true;
    }
    if (!m_primaryConfigured && m_primaryController)
    {
        ConfigureHand(true);
        m_primaryConfigured = true;
    }
    if (m_primaryController)
        m_primaryController->SetPrimary(true);
    if (m_secondaryController)
        m_secondaryController->SetPrimary(false);
    // Tools already in the slots still hold the previous controller, so each gets the current one,
    // which is null when the hand has gone.
    for (int slot = 0; slot < 3; ++slot)
    {
        if (m_primarySlots[slot])
            m_primarySlots[slot]->SetController(m_primaryController);
        if (m_secondarySlots[slot])
            m_secondarySlots[slot]->SetController(m_secondaryController);
    }
    // Goes through every listed tool and not just those in slots, so that a tool chosen later
    // already has the current devices. These components receive the pointers as passed in, not the
    // hand casts.
    for (const ToolListEntry& entry : m_toolFactory.GetToolList())
        for (const std::shared_ptr<Tool>& tool :
             {m_toolFactory.GetPrimaryTool(entry.name), m_toolFactory.GetSecondaryTool(entry.name)})
            if (DefaultToolDevices* devicesComponent = tool ? tool->GetComponent<DefaultToolDevices>() : nullptr)
                devicesComponent->SetControllers(m_allControllers, secondary, primary);
}

void Toolchain::ConfigureHand(bool primary)
{
    // All three names are read before the first choice is made, so nothing a choice sets off can
    // alter what is restored.
    const std::vector<ToolListEntry> list = m_toolFactory.GetToolList();
    std::string names[3];
    for (int slot = 0; slot < 3; ++slot)
        names[slot] = ConfigManager::GetStringVariable(SlotKey(slot, primary).c_str());
    // Counting down from 2 leaves slot 0 as the active one. The index moves before each choice
    // because SetHandTool writes to the slot the index points at.
    for (int slot = 2; slot >= 0; --slot)
    {
        (primary ? m_primarySlotIndex : m_secondarySlotIndex) = static_cast<uint64_t>(slot);
        ChooseTool(primary, Listed(list, names[slot]) ? names[slot] : kDefaultSlotTools[slot]);
    }
}

// The name carries no slot. On the direct path it lands in the slot the hand's index points at,
// which is why ConfigureHand and SelectSlot move the index before calling this.
void Toolchain::ChooseTool(bool primary, const std::string& name)
{
    if (MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr)
        menus->SetTool(primary, name);
    else if (primary)
        SetPrimaryTool(name);
    else
        SetSecondaryTool(name);
}

// Answers true when there is no selector or no device, so the grip changes tools only on a device
// known to lack the button.
bool Toolchain::HasAButton() const
{
    VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
    const std::shared_ptr<VRDevice> device = selector ? selector->GetVR() : nullptr;
    return !device || device->HasAButton();
}

void Toolchain::OnButtonPress(const VRControllerPtr& controller, const VRControllerPtr& other, int button)
{
    Route(PRESS, controller, other, button);
}

void Toolchain::OnButtonUnpress(const VRControllerPtr& controller, const VRControllerPtr& other, int button)
{
    Route(UNPRESS, controller, other, button);
}

void Toolchain::OnButtonTouch(const VRControllerPtr& controller, const VRControllerPtr& other, int button)
{
    Route(TOUCH, controller, other, button);
}

void Toolchain::OnButtonUntouch(const VRControllerPtr& controller, const VRControllerPtr& other, int button)
{
    Route(UNTOUCH, controller, other, button);
}

// Offers one event to the active tool of the controller's hand, then decides whether it also
// changes the tool. While key frames are being captured the event is dropped whole, so neither the
// tool nor the flags below see it.
void Toolchain::Route(Kind kind, const VRControllerPtr& controller, const VRControllerPtr& other, int button)
{
    const VRHandControllerPtr hand = std::dynamic_pointer_cast<QX::VR::IHandController>(controller);
    if (!hand)
        return;
    KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
    if (keyFrames && keyFrames->GetIsCapturing())
        return;
    const VRHandControllerPtr otherHand = std::dynamic_pointer_cast<QX::VR::IHandController>(other);
    const bool primary = hand->IsPrimary();
    const bool handled =
        Tool::Dispatch(GetActiveTool(primary), [&](const std::shared_ptr<ToolComponent>& component) {
            switch (kind)
            {
                case PRESS: return component->OnButtonPress(hand, otherHand, button);
                case UNPRESS: return component->OnButtonUnpress(hand, otherHand, button);
                case TOUCH: return component->OnButtonTouch(hand, otherHand, button);
                default: return component->OnButtonUntouch(hand, otherHand, button);
            }
        });
    // A face button press the tool put to use is the tool's alone: its
    // release does not also change the tool.
    bool& faceUsed = primary ? m_primaryFaceUsed : m_secondaryFaceUsed;
    // The release arrives as a separate event, so the answer to the press is kept per hand until
    // the next A press. Other events leave it alone.
    if (button == QX::VR::BUTTON_A && kind == PRESS)
        faceUsed = handled;
    bool& gripHeld = primary ? m_primaryGripHeld : m_secondaryGripHeld;
    float& gripTime = primary ? m_primaryGripTime : m_secondaryGripTime;
    // Starts the clock: Update adds frame time for a hand only while this flag is set.
    if (kind == PRESS && button == QX::VR::BUTTON_GRIP && !HasAButton())
        gripHeld = true;
    if (kind != UNPRESS)
        return;
    // An A release changes the tool only if the components used neither the press nor the release;
    // handled is here the answer to the release.
    bool cycle = button == QX::VR::BUTTON_A && !faceUsed && !handled;
    if (button == QX::VR::BUTTON_GRIP && !HasAButton())
    {
        // Copied before the reset, which makes the next grip start from zero. A release after 0.1
        // s with the trigger up changes the tool; one after exactly 0.25 s does not, as the
        // comparison is strict. Unlike for A, the tool's own answer has no say here.
        const float held = gripTime;
        gripHeld = false;
        gripTime = 0.0f;
        const bool triggerHeld = (hand->GetButton(QX::VR::BUTTON_TRIGGER) & QX::VR::k_buttonPressed) != 0;
        cycle = held < kShortGripSeconds && !triggerHeld;
    }
    // In demo mode the tool has still received the event; just the change of tool and its pulse
    // are held back.
    if (cycle && !ConfigManager::GetBoolVariable("demoMode"))
    {
        CycleTool(primary);
        hand->Vibrate(kCyclePulse, 0);
    }
}

// --- tools and slots ----------------------------------------------------------------

std::shared_ptr<Tool> Toolchain::CycleTool(bool primary)
{
    // Looks for the next usable slot, wrapping after 2. From slot 0, with "None" in slot 1 and a
    // tool in slot 2, next becomes 1, then 2, and the loop stops. If neither other slot is usable,
    // the third step arrives back at the current one and the tool stays as it is.
    const std::shared_ptr<Tool>* slots = primary ? m_primarySlots : m_secondarySlots;
    const uint64_t current = primary ? m_primarySlotIndex : m_secondarySlotIndex;
    uint64_t next = current;
    for (int step = 0; step < 3; ++step)
    {
        next = (next + 1) % 3;
        // A slot not filled yet is passed over like "None".
        if (slots[next] && slots[next]->GetName() != "None")
            break;
    }
    std::shared_ptr<Tool> result = next == current ? slots[current] : SelectSlot(primary, next);
    // Sent even when the slot did not change.
    SendToolNames(GetSecondaryToolName(), GetPrimaryToolName());
    return result;
}

std::shared_ptr<Tool> Toolchain::SelectSlot(bool primary, uint64_t slot)
{
    // An out-of-range slot is refused before the index is written, which keeps the unchecked array
    // accesses elsewhere valid.
    if (slot > 2)
        return nullptr;
    std::shared_ptr<Tool> tool = (primary ? m_primarySlots : m_secondarySlots)[slot];
    (primary ? m_primarySlotIndex : m_secondarySlotIndex) = slot;
    // An empty slot still becomes the active one; there is just no tool to choose, and the caller
    // gets null.
    if (tool)
        ChooseTool(primary, tool->GetName());
    return tool;
}

std::shared_ptr<Tool> Toolchain::SetPrimaryTool(const std::string& name)
{
    return SetHandTool(true, name);
}

std::shared_ptr<Tool> Toolchain::SetSecondaryTool(const std::string& name)
{
    return SetHandTool(false, name);
}

// Puts the named tool into the hand's active slot. The factory's tool is returned even when
// nothing was stored, so a non-null result does not prove that the hand now holds it: without a
// controller the slot is left alone.
std::shared_ptr<Tool> Toolchain::SetHandTool(bool primary, const std::string& name)
{
    std::shared_ptr<Tool> tool = primary ? m_toolFactory.GetPrimaryTool(name) : m_toolFactory.GetSecondaryTool(name);
    const VRHandControllerPtr& controller = primary ? m_primaryController : m_secondaryController;
    if (!controller)
        return tool;
    std::shared_ptr<Tool>& slot =
        primary ? m_primarySlots[m_primarySlotIndex] : m_secondarySlots[m_secondarySlotIndex];
    // A tool that is already there is not announced again to the multiplayer client, and a null
    // one never replaces what the slot holds.
    if (slot == tool || !tool)
        return tool;
    // Asks about the tool being put away, so it has to come before the slot is overwritten. The
    // match is on the display name, not on the name used as a key.
    if (slot && DisplayName(slot) == "KeyFrame Tool")
        if (KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr)
            keyFrames->SetPlayIntroSequence(false);
    tool->SetController(controller);
    tool->SetPrimary(primary);
    slot = tool;
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    if (!client)
        return tool;
    // The client takes the secondary name first and the primary second, whichever hand has
    // changed. The other hand's name is empty if it has no controller.
    if (primary)
        client->UpdateToolNames(GetSecondaryToolName(), tool->GetName());
    else
    {
        client->UpdateToolNames(tool->GetName(), GetPrimaryToolName());
        // The client was obtained through m_core, so m_core cannot be null here.
        VRSelector* selector = m_core->GetVRSelector();
        if (const std::shared_ptr<VRDevice> device = selector ? selector->GetVR() : nullptr)
            client->UpdateHardwareType(static_cast<uint8_t>(device->GetHardwareType()));
    }
    // DrawOtherUsers reads each user's blade angle from the shared record; the configured angle is
    // sent whenever a hand takes up this tool.
    if (tool->GetName() == "CutplaneTool")
        client->UpdateCutplaneAngleOffset(ConfigManager::GetFloatVariable("cutplaneAngleOffset"));
    return tool;
}

void Toolchain::SendToolNames(const std::string& secondary, const std::string& primary) const
{
    if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
        client->UpdateToolNames(secondary, primary);
}

// Choosing the cut plane first makes the second choice a real change. If "transformTool" were
// already in the slot, SetHandTool would return early and skip the controller assignment and the
// client updates.
void Toolchain::ResetHandTools()
{
    for (bool primary : {false, true})
        if (primary ? m_primaryController : m_secondaryController)
        {
            ChooseTool(primary, "CutplaneTool");
            ChooseTool(primary, "transformTool");
        }
}

void Toolchain::SaveToolSlots()
{
    // Empty slots are passed over, so whatever the configuration holds for them stays.
    for (bool primary : {true, false})
        for (int slot = 0; slot < 3; ++slot)
            if (const std::shared_ptr<Tool>& tool = (primary ? m_primarySlots : m_secondarySlots)[slot])
                ConfigManager::SetStringVariable(SlotKey(slot, primary).c_str(), tool->GetName());
}

// Only marks the instances of both hands; the work itself is done by a later
// Tool::EnsureInitialized.
void Toolchain::ResetAllTools()
{
    for (const ToolListEntry& entry : m_toolFactory.GetToolList())
        for (const std::shared_ptr<Tool>& tool :
             {m_toolFactory.GetPrimaryTool(entry.name), m_toolFactory.GetSecondaryTool(entry.name)})
            if (tool)
                tool->SetNeedsInitialization(true);
}

void Toolchain::RefreshDisabledTools()
{
    m_disabledToolNames.clear();
    VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
    const bool headset = selector && selector->ShouldUseVirtualDisplay();
    for (const ToolListEntry& entry : m_toolFactory.GetToolList())
    {
        const std::shared_ptr<Tool> tool = m_toolFactory.GetPrimaryTool(entry.name);
        if (!tool)
            continue;
        tool->SetNeedsInitialization(!headset);
        // One disabled component is enough to list the tool, and the break keeps its name from
        // being added twice. The list holds display names, taken from the primary hand's
        // instances.
        for (const std::shared_ptr<ToolComponent>& component : tool->GetComponents())
            if (component && component->IsDisabled())
            {
                m_disabledToolNames.push_back(DisplayName(tool));
                break;
            }
    }
}

// --- queries -------------------------------------------------------------------------

std::shared_ptr<Tool> Toolchain::GetActiveTool(bool primary) const
{
    // The index is not checked here: SelectSlot refuses values above 2 and ConfigureHand counts
    // from 2 to 0.
    return primary ? m_primarySlots[m_primarySlotIndex] : m_secondarySlots[m_secondarySlotIndex];
}

std::shared_ptr<Tool> Toolchain::GetActiveTool(const VRControllerPtr& controller) const
{
    const VRHandControllerPtr hand = std::dynamic_pointer_cast<QX::VR::IHandController>(controller);
    return hand ? GetActiveTool(hand->IsPrimary()) : nullptr;
}

std::shared_ptr<Tool> Toolchain::GetSlotTool(bool primary, uint64_t slot) const
{
    return slot > 2 ? nullptr : (primary ? m_primarySlots : m_secondarySlots)[slot];
}

// Returns a reference, so the empty answer needs a string that outlives the call. A hand without a
// controller answers empty even if its slot still holds a tool. Otherwise the reference points
// into the tool and is good only while that tool lives.
const std::string& Toolchain::GetPrimaryToolName() const
{
    static const std::string s_none;
    const std::shared_ptr<Tool> tool = GetActiveTool(true);
    return m_primaryController && tool ? tool->GetName() : s_none;
}

const std::string& Toolchain::GetSecondaryToolName() const
{
    static const std::string s_none;
    const std::shared_ptr<Tool> tool = GetActiveTool(false);
    return m_secondaryController && tool ? tool->GetName() : s_none;
}

// With "transformTool" in the primary hand and no secondary controller the result is
// "transformToolR_NoToolL".
std::string Toolchain::GetUsageReportName() const
{
    const std::string& primary = GetPrimaryToolName();
    const std::string& secondary = GetSecondaryToolName();
    return (primary.empty() ? std::string("NoTool") : primary) + "R_" +
           (secondary.empty() ? std::string("NoTool") : secondary) + "L";
}

// Builds translation times rotation, so the hand is turned about its own origin and then moved.
// Without a world transform the controller's local pose is used as it is, and without a controller
// the result is the identity.
glm::mat4 Toolchain::HandMatrix(const VRHandControllerPtr& controller) const
{
    const QX::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr;
    if (!controller)
        return glm::mat4(1.0f);
    if (!world)
        return glm::translate(glm::mat4(1.0f), controller->GetPosition()) * controller->GetOrientation();
    return glm::translate(glm::mat4(1.0f), world->LocalToWorld(controller->GetPosition())) *
           world->RotateToWorld(controller->GetOrientation());
}

// --- per frame -------------------------------------------------------------------------

void Toolchain::Update(float seconds)
{
    // With a headset the whole first branch runs and returns; the menu handling at the end is for
    // running without one.
    VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
    if (selector && selector->ShouldUseVirtualDisplay())
    {
        // Index 0 is the secondary hand and 1 the primary, the order in which DrawOtherUsers reads
        // the transforms back.
        glm::mat4 hands[2] = {glm::mat4(1.0f), glm::mat4(1.0f)};
        for (bool primary : {true, false})
        {
            const VRHandControllerPtr& controller = primary ? m_primaryController : m_secondaryController;
            if (!controller)
                continue;
            hands[primary ? 1 : 0] = HandMatrix(controller);
            const std::shared_ptr<Tool> tool = GetActiveTool(primary);
            if (!tool)
                continue;
            for (const std::shared_ptr<ToolComponent>& component : tool->GetComponents())
                if (component)
                    component->Update(seconds);
            m_labelManager->Update(controller, tool);
        }
        if (m_usageReporter)
            m_usageReporter->UpdateLogTime(GetUsageReportName(), seconds);
        // The selector came from m_core, so m_core is not null in this branch.
        MultiplayerClient* client = m_core->GetMultiplayerClient();
        StateSync::WorldState* world = m_core->GetWorldState();
        if (client && client->IsActiveState())
        {
            // Column 3 is the translation, and the offset's w of 0 leaves the matrix's w
            // untouched. A hand at (0.2, 0.3, 1.0) is sent as (0.2, 1.2, -0.3).
            if (world && world->IsMirrorModeEnabled())
                for (glm::mat4& hand : hands)
                    hand[3] -= glm::vec4(kMirrorCentre, 0.0f);
            client->UpdateHandleTransforms(hands[0], hands[1]);
        }
        m_renderList.UpdateTime();
        if (client && client->IsActiveState() && client->GetUserId() != -1 && world)
        {
            const int user = client->GetUserId();
            std::vector<std::string> primaryNames;
            std::vector<std::string> secondaryNames;
            world->GetSlot(StateSync::WorldState::PrimaryToolNames, primaryNames);
            world->GetSlot(StateSync::WorldState::SecondaryToolNames, secondaryNames);
            // A name is missing when the shared list is too short to reach this user or the entry
            // is empty.
            const auto missing = [user](const std::vector<std::string>& names) {
                return user < 0 || static_cast<size_t>(user) >= names.size() || names[user].empty();
            };
            // Sends both names again on every frame in which the shared state lacks either of
            // them.
            if (missing(primaryNames) || missing(secondaryNames))
                client->UpdateToolNames(GetSecondaryToolName(), GetPrimaryToolName());
        }
        // Adds up the time between the grip press and release seen by Route. At 90 frames per
        // second a grip of 20 frames comes to about 0.22 s and still counts as short.
        if (!HasAButton())
        {
            if (m_primaryGripHeld)
                m_primaryGripTime += seconds;
            if (m_secondaryGripHeld)
                m_secondaryGripTime += seconds;
        }
        return;
    }
    // Without a headset the tools' components are not updated as a whole; just the active tools'
    // menu handlers run, and only while the menu is open.
    MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr;
    if (!menus || !menus->IsMenuOpen())
        return;
    for (bool primary : {true, false})
        if (const std::shared_ptr<Tool> tool = GetActiveTool(primary))
            if (ToolMenuHandler* handler = tool->GetComponent<ToolMenuHandler>())
                handler->Update(seconds);
}

void Toolchain::UpdateWristwatchPose()
{
    // True selects the secondary controller and false the primary one.
    const bool secondaryWrist = ConfigManager::GetBoolVariable("isPrimaryWristHand");
    const VRHandControllerPtr& wrist = secondaryWrist ? m_secondaryController : m_primaryController;
    if (!wrist)
        return;
    glm::mat4 m = HandMatrix(wrist);
    const glm::vec3 x(1.0f, 0.0f, 0.0f);
    const glm::vec3 y(0.0f, 1.0f, 0.0f);
    const glm::vec3 z(0.0f, 0.0f, 1.0f);
    // glm::rotate multiplies on the right, so each turn is about axes already moved by the turns
    // before it. Reordering the calls gives a different pose even with the same angles.
    if (wrist == m_primaryController)
    {
        m = glm::rotate(m, glm::radians(240.0f), y);
        m = glm::rotate(m, glm::radians(-70.0f), x);
        m = glm::rotate(m, glm::radians(-60.0f), z);
    }
    else
    {
        m = glm::rotate(m, glm::radians(-90.0f), x);
        m = glm::rotate(m, glm::radians(20.0f), y);
    }
    Wristwatch* watch = m_core ? m_core->GetWristwatch() : nullptr;
    if (!watch)
        return;
    // The flip menu takes the transform the watch reports, so the watch has to be placed first.
    watch->SetWristTransform(m);
    if (FlipMenu* flip = m_core->GetFlipMenu())
        flip->SetTransform(watch->GetTransform());
}

void Toolchain::DrawLocalTools(QX::Camera& camera)
{
    // Cleared ahead of the early return, so that hidden tools do not leave an earlier frame's
    // entries in the list.
    m_renderList.Clear();
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
    // Hides the tools during a capture preview, and during a capture only while the narration is
    // in state 2.
    if (keyFrames && ((narration && narration->GetState() == 2 && keyFrames->GetIsCapturing()) ||
                      keyFrames->GetIsCapturingPreview()))
        return;
    for (bool primary : {true, false})
    {
        // The slot keeps its tool when the controller goes, so the controller has to be tested
        // separately.
        if (!(primary ? m_primaryController : m_secondaryController))
            continue;
        const std::shared_ptr<Tool> tool = GetActiveTool(primary);
        DefaultToolScene* scene = tool ? tool->GetComponent<DefaultToolScene>() : nullptr;
        if (scene && !scene->IsHidden())
            scene->Draw(m_renderList, camera);
    }
}

void Toolchain::Draw(QX::Camera& camera)
{
    m_renderList.Clear();
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    const bool narrating = narration && (narration->GetState() == 2 || narration->GetState() == 3);
    const bool session =
        client && (client->GetState() == MultiplayerClient::Connected || client->GetState() == MultiplayerClient::Paused);
    // Either condition implies a non-null m_core, which DrawOtherUsers uses without checking.
    if (narrating || session)
        DrawOtherUsers(camera, narrating);
}

void Toolchain::DrawOtherUsers(QX::Camera& camera, bool narration)
{
    StateSync::WorldState* world = m_core->GetWorldState();
    const StateSync::WorldState::GlobalRecord* record = world ? world->GetGlobalRecord() : nullptr;
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    const QX::VRWorldTransform* transform = m_core->GetVRWorldTransform();
    // The fake controller exists only after Init, so nothing is drawn before that.
    if (!record || !client || !transform || !m_fakeController)
        return;
    const int self = client->GetUserId();
    const uint32_t slots = client->GetClientSlots();
    const bool mirror = world->IsMirrorModeEnabled();
    std::vector<std::string> names[2];
    world->GetSlot(StateSync::WorldState::SecondaryToolNames, names[0]);
    world->GetSlot(StateSync::WorldState::PrimaryToolNames, names[1]);
    const glm::vec3 head = transform->GetHeadInWorld();
    for (int user = 0; user < kUserSlots; ++user)
    {
        // Each bit of slots stands for one user. With bits 0 and 2 set and self equal to 2, only
        // user 0 is drawn. A narration adds user 0 even when that is the local user or the bit is
        // clear.
        const bool drawn = (narration && user == 0) || (user != self && ((slots >> user) & 1u) != 0);
        if (!drawn)
            continue;
        // Mirror mode handles users 0 to 10 and ends the loop at the first one drawn above that.
        if (user > 10 && mirror)
            break;
        for (int k = 0; k < 2; ++k)
        {
            glm::mat4 hand = record->HandleTransforms[k][user];
            // An exact identity matrix is taken to mean that the user has no such hand.
            if (hand == glm::mat4(1.0f) || record->HardwareType[user] == kHeadsetlessHardware)
                continue;
            if (mirror)
            {
                // Seated with the user's head: the hand keeps its place
                // relative to the head, turned to the seat.
                hand[3] -= glm::vec4(glm::vec3(record->HeadTransform[user][3]), 0.0f);
                // Works on the offset from the head left by the subtraction, so the order of these
                // two steps matters.
                GetSeatHandTransform(hand, user, self, m_core->GetRoom());
            }
            // The translation is cleared so that the orientation conversion gets a pure rotation;
            // the position is converted on its own.
            glm::mat4 pose = hand;
            pose[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
            // Controllers hold local poses, as HandMatrix shows, so the world pose is converted
            // back with this viewer's transform.
            m_fakeController->SetPosition(transform->WorldToLocal(glm::vec3(hand[3])));
            m_fakeController->SetOrientation(transform->RotateToLocal(pose));
            m_fakeController->SetPrimary(k == 1);
            const glm::mat4& userHead = record->HeadTransform[user];
            const glm::vec3 position(userHead[3]);
            // Column 2 is the head's z axis, and its negative is the direction the user faces.
            const glm::vec3 direction = -glm::vec3(userHead[2]);
            // Leaves out the tools of a user standing face to face with the viewer. For a head at
            // the origin facing -z, a viewer at (0, 0, -0.3) gives a dot product of 0.3 and a
            // distance of 0.3, so the hand is skipped; at (0, 0, 0.3) the product is negative and
            // it is drawn. The narration's user 0 and mirror mode are exempt.
            if (glm::dot(head - position, direction) > 0.0f && glm::distance(head, position) < kCloseRange &&
                !(narration && user == 0) && !mirror)
                continue;
            // Names from the shared state are only keys: an unknown one
            // draws nothing.
            const std::string name = static_cast<size_t>(user) < names[k].size() ? names[k][user] : std::string();
            if (name.empty())
                continue;
            const std::shared_ptr<Tool> tool = m_toolFactory.GetDisplayTool(name, k == 1);
            if (!tool)
                continue;
            // One display tool per name and hand serves all users in turn, so its controller is
            // set again before each draw.
            tool->SetController(m_fakeController);
            DefaultToolScene* scene = tool->GetComponent<DefaultToolScene>();
            if (scene && !scene->IsHidden())
            {
                tool->SetPrimary(k == 1);
                scene->Draw(m_renderList, camera);
            }
            // These extras do not depend on the scene, so they are drawn even when it is hidden or
            // absent.
            if (name == "transformTool")
            {
                if (TransformationTool* transformation = tool->GetComponent<TransformationTool>())
                    transformation->DrawMoveGizmo(user);
            }
            else if (name == "CutplaneTool")
            {
                if (CutPlane* cutPlane = tool->GetComponent<CutPlane>())
                {
                    const int hardware = record->HardwareType[user];
                    // Orientation and position are switched together, so the blades' angle and
                    // origin always come from the same pose: the controller's own for types 1 and
                    // 6, the pointer's for the rest.
                    const bool raw = hardware == 1 || hardware == 6;
                    cutPlane->DrawBlades(record->CutplaneAngleOffset[user],
                                          raw ? m_fakeController->GetOrientation()
                                              : m_fakeController->GetPointerOrientation(),
                                          raw ? m_fakeController->GetPosition() : m_fakeController->GetPointerOrigin(),
                                          m_fakeController->IsPrimary(), user);
                }
            }
        }
    }
}
