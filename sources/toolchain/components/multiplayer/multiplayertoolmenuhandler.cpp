/*
 * Builds and runs the wrist menu of a shared session: a row with volume, teleport and status for
 * each other user, plus buttons for teaching, emotions, mute, display modes and leaving. Update
 * compares the client's slots, state, teacher, names and colours with what the rows were built
 * from, and rebuilds them on a difference or when this hand's dirty flag is up. OnEvent applies a
 * click to the client, the audio scene or the configuration and then marks the other hand's menu,
 * whose own Update catches up. Shared settings travel through the client and are shown from the
 * world state's global record.
 */
#include "toolchain/components/multiplayer/multiplayertoolmenuhandler.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "audio/audioscene.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "logging/logging.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/textmarkup.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/tool.h"

// Named: the unity build puts several tools in one translation unit.
namespace mpmenu
{
constexpr const char* kMenuFile = "MultiplayerToolMenu.xml";
constexpr const char* kItemFile = "MultiplayerUserItemTemplate.xml";
constexpr const char* kList = "user_volumes_scrollwindow";
constexpr const char* kRowRoot = "item_root";
constexpr float kRowPitch = 165.0f;
// One slot for each bit of the 32-bit client slot mask; also the bound for slot numbers that come
// in as menu arguments.
constexpr int kSlots = 32;
// A horizontal direction shorter than this has no usable heading, and dividing by its length would
// give huge or undefined values.
constexpr float kTinyAcross = 1e-6f;

std::string Decimal(int value)
{
    return std::to_string(value);
}

// One decimal only: a gain of 1.5 reads "1.5x", and 0.04 reads "0.0x" although the mute icon,
// which tests for exactly 0, stays hidden.
std::string GainText(float gain)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1fx", gain);
    return text;
}

// The silent lookup, for elements that may rightly be absent, such as the row of a user who has
// left. A wrong type gives null as well.
template <typename T>
T* Find(GUIElement* root, const std::string& name)
{
    return root ? dynamic_cast<T*>(root->FindElement(name)) : nullptr;
}

// Warns when a loaded document lacks the element, but stays quiet on a null root, where there is
// simply no menu yet. The result may be null in both cases.
GUIElement* Expect(GUIElement* root, const std::string& name, const char* file)
{
    GUIElement* element = root ? root->FindElement(name) : nullptr;
    if (root && !element)
        Print(PRINT_WARNING, "%s has no element \"%s\"; it is skipped.", file, name.c_str());
    return element;
}

void SetText(GUIElement* element, const std::string& text)
{
    if (GUILabel* label = dynamic_cast<GUILabel*>(element))
        label->SetTextAndFlag(text, true);
}

// One NaN or infinity among the 16 values is enough to refuse the matrix.
bool Finite(const glm::mat4& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}
} // namespace mpmenu

// The position in this list is the emotion's number in the configuration and in the shared state,
// and the name plus "_face" is its menu element. Reordering the list would change the meaning of
// stored values.
const std::vector<std::string> MultiplayerToolMenuHandler::s_emotionNames = {"neutral", "happy", "sad", "angry",
                                                                             "party"};

// The row template is loaded once and cloned for each user. If it fails to load, the menu still
// works but lists nobody.
MultiplayerToolMenuHandler::MultiplayerToolMenuHandler(Tool* tool)
    : ToolMenuHandler(tool), m_alive(std::make_shared<bool>(true))
{
    m_userItemTemplate.reset(GUILoader::GetInstance()->LoadDOC(mpmenu::kItemFile));
    if (m_userItemTemplate)
        GUILoader::KeepOwnPosition(m_userItemTemplate.get());
}

MultiplayerToolMenuHandler::~MultiplayerToolMenuHandler() = default;

bool MultiplayerToolMenuHandler::ReceivesWristMenuEvents()
{
    return true;
}

// Makes a user's name fit for a label: invalid UTF-8 is replaced first, then each '<' becomes
// U+2039, so no '<' from a name reaches the label. Going byte by byte is sound because in valid
// UTF-8 the byte of '<' never occurs inside a longer character.
std::string MultiplayerToolMenuHandler::PlainName(const std::string& name)
{
    const std::string valid = QX::ReplaceInvalidUtf8(name);
    std::string out;
    out.reserve(valid.size());
    for (char c : valid)
    {
        if (c == '<')
            out += "\xE2\x80\xB9";
        else
            out += c;
    }
    return out;
}

// The event mask that ties the menu's elements to one hand. A missing tool counts as the secondary
// hand.
uint64_t MultiplayerToolMenuHandler::HandMask() const
{
    return m_tool && m_tool->IsPrimary() ? 8 : 16;
}

// Accepts null, so the result of a lookup can be passed straight in.
void MultiplayerToolMenuHandler::SetColour(GUIElement* element, const char* variable)
{
    if (element)
        element->GetRenderProxy().SetColor(GUILoader::GetInstance()->GetColorVariable(variable));
}

// The narration menu state holds the teacher's user id in its high byte and a menu state type in
// its low byte. The value 0x0503 is stored as 03 05, so the second byte gives teacher 5. Zero
// means that nobody teaches.
uint8_t MultiplayerToolMenuHandler::TeacherId() const
{
    const StateSync::WorldState* state = m_tool ? m_tool->GetCore()->GetWorldState() : nullptr;
    const StateSync::WorldState::GlobalRecord* record = state ? state->GetGlobalRecord() : nullptr;
    // The high byte of the little-endian value.
    return record ? record->NarrationMenuState[1] : 0;
}

// Sums up what the rows show of names and colours, one line for each used slot: slot 2 with colour
// 255 and the name Ann gives "2:255:Ann". Update compares it with the text kept at the last build,
// which catches a name that arrives after its user did. Needs m_tool to be set.
std::string MultiplayerToolMenuHandler::RowSignature() const
{
    Core* core = m_tool->GetCore();
    MultiplayerClient* client = core->GetMultiplayerClient();
    const StateSync::WorldState* state = core->GetWorldState();
    const StateSync::WorldState::GlobalRecord* record = state ? state->GetGlobalRecord() : nullptr;
    std::vector<std::string> names;
    if (state)
        state->GetSlot(StateSync::WorldState::UserNames, names);
    const uint32_t slots = client ? client->GetClientSlots() : 0;
    std::string signature;
    for (int slot = 0; slot < mpmenu::kSlots; ++slot)
    {
        if (!(slots & (1u << slot)))
            continue;
        signature += std::to_string(slot) + ':' + std::to_string(record ? record->UserColors[slot] : 0) + ':';
        signature += (slot < static_cast<int>(names.size()) ? names[slot] : std::string()) + '\n';
    }
    return signature;
}

// Reads the pair and raises only the other hand's half, so a request already pending for this hand
// survives. The first flag belongs to the primary hand.
void MultiplayerToolMenuHandler::MarkOtherHand()
{
    MultiplayerClient* client = m_tool ? m_tool->GetCore()->GetMultiplayerClient() : nullptr;
    if (!client)
        return;
    std::pair<bool, bool> dirty = client->GetAreMenusDirty();
    if (m_tool->IsPrimary())
        dirty.second = true;
    else
        dirty.first = true;
    client->SetAreMenusDirty(dirty);
}

// m_menuRoot must be set before the three refreshes, as they find their elements through it.
// RefreshUserList also registers the menu's events.
GUIElement* MultiplayerToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC(mpmenu::kMenuFile);
    if (!m_menuRoot)
        return nullptr;
    RefreshUserList();
    RefreshEmotionButtons();
    RefreshMuteIcon();
    return m_menuRoot;
}

// Removes only children named as row roots and leaves the list's other children alone. The list
// must not be null.
void MultiplayerToolMenuHandler::RemoveRows(GUIElement* list)
{
    // Collected first and removed afterwards, because detaching a child while ForEachChild walks
    // the children would change the list under it.
    std::vector<GUIElement*> rows;
    list->ForEachChild([&rows](GUIElement* child) {
        if (child->GetName() == mpmenu::kRowRoot)
            rows.push_back(child);
    });
    for (GUIElement* row : rows)
    {
        // Events go first, so that no registration is left pointing at the deleted row.
        row->UnregisterEvents();
        delete list->DetachElement(row);
    }
}

// Registers from the root for this hand's mask; it has to run again after rows are added, since
// new clones are not registered yet.
void MultiplayerToolMenuHandler::RegisterRoot()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (m_menuRoot && core && core->GetEventManager())
        m_menuRoot->RegisterEvents(core->GetEventManager(), HandMask());
}

// Rebuilds the rows from scratch instead of patching them, then sets the session buttons and
// registers the events. Without a list element there is nothing to build here, and only the other
// hand's menu is marked.
void MultiplayerToolMenuHandler::RefreshUserList()
{
    GUIElement* found = m_menuRoot ? m_menuRoot->FindElement(mpmenu::kList) : nullptr;
    if (!found)
    {
        MarkOtherHand();
        return;
    }
    RemoveRows(found);
    // Stored with the build, so the next Update sees a difference only if a name, a colour or the
    // set of slots has changed since.
    m_rowSignature = RowSignature();
    Core* core = m_tool->GetCore();
    MultiplayerClient* client = core->GetMultiplayerClient();
    const StateSync::WorldState* state = core->GetWorldState();
    const StateSync::WorldState::GlobalRecord* record = state ? state->GetGlobalRecord() : nullptr;
    std::vector<std::string> names;
    if (state)
        state->GetSlot(StateSync::WorldState::UserNames, names);
    const int own = client ? client->GetUserId() : 0;
    const uint32_t slots = client ? client->GetClientSlots() : 0;
    const bool connected = client && client->GetState() == MultiplayerClient::Connected;
    const int teacher = TeacherId();
    AudioScene* audio = core->GetAudioScene();

    int rows = 0;
    if (connected && m_userItemTemplate)
    {
        for (int slot = 0; slot < mpmenu::kSlots; ++slot)
        {
            // The user has no row for themselves. With slots 0, 1 and 3 in use and own id 0, rows
            // appear for 1 and 3.
            if (slot == own || !(slots & (1u << slot)))
                continue;
            // The clone is owned here until AddChild hands it to the list; RemoveRows deletes it
            // later. The root's name is what RemoveRows looks for.
            GUIElement* row = m_userItemTemplate->Clone();
            row->SetName(mpmenu::kRowRoot);
            const std::string name = slot < static_cast<int>(names.size()) ? names[slot] : std::string();
            mpmenu::SetText(mpmenu::Expect(row, "username", mpmenu::kItemFile), PlainName(name));
            // Both hands build again once the name has arrived.
            if (name.empty())
                client->SetAreMenusDirty(std::make_pair(true, true));
            if (GUIElement* colour = mpmenu::Expect(row, "user_color", mpmenu::kItemFile))
            {
                // The colour is packed as 0xRRGGBB: 0xFF8000 gives red 1.0, green 128/255 or about
                // 0.5, and blue 0. Without a record the swatch is black.
                const uint32_t c = record ? record->UserColors[slot] : 0;
                colour->GetRenderProxy().SetColor(glm::vec4(((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f,
                                                            (c & 255) / 255.0f, 1.0f));
            }
            const float gain = audio ? audio->GetUserGain(slot) : 1.0f;
            if (GUIValueSlider* slider =
                    dynamic_cast<GUIValueSlider*>(mpmenu::Expect(row, "user_volume_slider", mpmenu::kItemFile)))
            {
                // The slot travels as the argument of the slider's events, which is how OnEvent
                // knows whose volume changed.
                slider->SetArgument(mpmenu::Decimal(slot));
                slider->SetValue(gain);
            }
            if (GUIElement* value = mpmenu::Expect(row, "user_volume_value", mpmenu::kItemFile))
            {
                mpmenu::SetText(value, mpmenu::GainText(gain));
                // The slot number makes the name unique among the rows, so OnEvent can find this
                // label from the event's argument. It must follow the lookup by the template's
                // name.
                value->SetName("user_volume_value_" + mpmenu::Decimal(slot));
            }
            if (GUIButton* teleport =
                    dynamic_cast<GUIButton*>(mpmenu::Expect(row, "multiplayer_teleport_button", mpmenu::kItemFile)))
                teleport->SetArgument(mpmenu::Decimal(slot));
            if (GUIElement* mute = mpmenu::Expect(row, "mute_icon", mpmenu::kItemFile))
            {
                // Besides letting OnEvent find it, the new name keeps the row's icon apart from
                // the menu's own "mute_icon", which RefreshMuteIcon looks up from the root.
                mute->SetName("mute_icon_" + mpmenu::Decimal(slot));
                mute->m_visible = gain == 0.0f;
            }
            if (GUIElement* leader = mpmenu::Expect(row, "leader_icon", mpmenu::kItemFile))
                leader->m_visible = slot == teacher;
            // Placed by the count of rows and not by the slot, so unused slots leave no gaps: the
            // third row sits at 330 points whatever its slot.
            row->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, static_cast<float>(rows) * mpmenu::kRowPitch);
            ++rows;
            found->AddChild(row);
        }
    }
    // The scroll range must match the rows just built: 4 rows give 660 points, none gives 0.
    if (GUIScrollWindow* window = dynamic_cast<GUIScrollWindow*>(found))
        window->SetInternalLength(static_cast<float>(rows) * mpmenu::kRowPitch);

    const auto button = [this](const char* name, bool active) {
        if (GUIElement* element = mpmenu::Expect(m_menuRoot, name, mpmenu::kMenuFile))
        {
            element->SetActive(active);
            SetColour(element, active ? "Accent" : "InactiveLightGray");
        }
    };
    button("set_teacher_button", teacher == 0);
    button("reset_teacher_button", own == teacher);
    button("disconnect_server_button", connected);
    // Comes after the rows are in place, so that their sliders and buttons receive events too.
    RegisterRoot();
}

// Colours the chosen face and turns the others white. A configured number outside the list leaves
// them all white.
void MultiplayerToolMenuHandler::RefreshEmotionButtons()
{
    const int emotion = ConfigManager::GetIntVariable("avatarEmotion");
    for (size_t k = 0; k < s_emotionNames.size(); ++k)
        SetColour(mpmenu::Expect(m_menuRoot, s_emotionNames[k] + "_face", mpmenu::kMenuFile),
                  static_cast<int>(k) == emotion ? "AccentSolid" : "White");
}

void MultiplayerToolMenuHandler::RefreshMuteIcon()
{
    MultiplayerClient* client = m_tool ? m_tool->GetCore()->GetMultiplayerClient() : nullptr;
    SetColour(mpmenu::Expect(m_menuRoot, "mute_icon", mpmenu::kMenuFile),
              client && client->GetIsMuted() ? "LightRedSolid" : "White");
}

// Finds changes by comparing with the values of the last build, then copies the shared modes into
// the checkboxes. Without a client nothing is refreshed.
void MultiplayerToolMenuHandler::Update(float)
{
    if (!m_menuRoot || !m_tool)
        return;
    Core* core = m_tool->GetCore();
    MultiplayerClient* client = core->GetMultiplayerClient();
    if (!client)
        return;
    const uint32_t slots = client->GetClientSlots();
    const uint8_t clientState = static_cast<uint8_t>(client->GetState());
    const std::pair<bool, bool> dirty = client->GetAreMenusDirty();
    const uint8_t teacher = TeacherId();
    const bool primary = m_tool->IsPrimary();
    // This branch renews only the user list and leaves the dirty flag up, so a pending request is
    // still served on a later frame.
    if (slots != m_lastClientSlots || clientState != m_lastClientState || teacher != m_lastTeacherId)
    {
        m_lastClientSlots = slots;
        m_lastClientState = clientState;
        m_lastTeacherId = teacher;
        RefreshUserList();
    }
    // A name or colour arriving after the rows were built shows at once:
    // the request an empty name makes is replaced by the write-back below.
    else if ((primary ? dirty.first : dirty.second) || RowSignature() != m_rowSignature)
    {
        RefreshUserList();
        RefreshEmotionButtons();
        RefreshMuteIcon();
        // Starts from the flags read before the rebuild and lowers this hand's half only. Reading
        // them afresh would keep the request made for an empty name, and the list would be rebuilt
        // each frame until the name came.
        std::pair<bool, bool> cleared = dirty;
        (primary ? cleared.first : cleared.second) = false;
        client->SetAreMenusDirty(cleared);
    }
    const StateSync::WorldState* state = core->GetWorldState();
    const StateSync::WorldState::GlobalRecord* record = state ? state->GetGlobalRecord() : nullptr;
    if (!record)
        return;
    // Written each frame, so the box follows the shared record whoever changed it.
    if (GUICheckBox* mirror = mpmenu::Find<GUICheckBox>(m_menuRoot, "enable_mirror_mode_checkbox"))
        mirror->SetChecked(record->IsMirrorModeEnabled);
    if (GUICheckBox* passthrough = mpmenu::Find<GUICheckBox>(m_menuRoot, "enable_passthrough_mode_checkbox"))
        passthrough->SetChecked(record->IsPassthroughModeEnabled);
}

void MultiplayerToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    if (!m_tool)
        return;
    Core* core = m_tool->GetCore();
    MultiplayerClient* client = core->GetMultiplayerClient();
    const std::string& action = event.m_action;
    if (action == "user_volume")
    {
        int slot = 0;
        // The argument must name a slot from 0 to 31; it then indexes the gains and forms the
        // element names below.
        if (!ParseMenuValue(event, 0, mpmenu::kSlots - 1, slot))
            return;
        // Keeps NaN and infinity out of the audio scene and the label.
        if (!std::isfinite(event.m_value))
        {
            Print(PRINT_WARNING, "Menu action \"user_volume\": a gain that is not a number is ignored.");
            return;
        }
        if (AudioScene* audio = core->GetAudioScene())
            audio->SetUserGain(slot, event.m_value);
        mpmenu::SetText(mpmenu::Find<GUIElement>(m_menuRoot, "user_volume_value_" + event.m_argument),
                mpmenu::GainText(event.m_value));
        if (GUIElement* mute = mpmenu::Find<GUIElement>(m_menuRoot, "mute_icon_" + event.m_argument))
            mute->m_visible = event.m_value == 0.0f;
        // During a drag only this hand's label and icon follow; the other hand's menu is asked to
        // rebuild once, at the release.
        if (!event.m_isOngoing)
            MarkOtherHand();
    }
    else if (action == "disconnect_multiplayer")
    {
        // The callback may run after the menu handler is gone, so it holds a weak reference and
        // checks it before using this object.
        const std::weak_ptr<bool> alive = m_alive;
        // Never inside the dispatch of the click that asked for it.
        TaskManager::GetInstance()->AddCallback(new std::function<void()>([this, alive] {
            if (alive.lock())
                DisconnectFromSession();
        }));
    }
    else if (action == "teleport_to")
    {
        int slot = 0;
        if (!ParseMenuValue(event, 0, mpmenu::kSlots - 1, slot))
            return;
        if (MenuStateMachine* menus = core->GetMenuStateMachine())
            menus->OnMenuButton();
        if (client && client->GetState() == MultiplayerClient::Connected)
            TeleportTo(slot);
    }
    else if (action == "emotion")
    {
        // An argument that matches no name falls back to 0, which is "neutral".
        int emotion = 0;
        for (size_t k = 0; k < s_emotionNames.size(); ++k)
            if (s_emotionNames[k] == event.m_argument)
                emotion = static_cast<int>(k);
        ConfigManager::SetIntVariable("avatarEmotion", emotion);
        RefreshEmotionButtons();
        if (client)
            client->UpdateAvatarEmotion(static_cast<uint8_t>(emotion));
        MarkOtherHand();
    }
    else if (action == "mute")
    {
        if (client)
            client->SetIsMuted(!client->GetIsMuted());
        RefreshMuteIcon();
        MarkOtherHand();
    }
    else if (action == "set_teacher")
    {
        // Only while nobody teaches; the server takes it only naming its
        // sender.
        if (!client || TeacherId() != 0)
            return;
        MenuStateMachine* menus = core->GetMenuStateMachine();
        const IState* front = menus ? menus->GetFrontState() : nullptr;
        const uint8_t type = front ? static_cast<uint8_t>(front->GetType()) : 0;
        // Packs the user id into the high byte and the front menu's type into the low byte: user 5
        // with type 3 gives 0x0503, from which TeacherId reads 5. With no front menu the low byte
        // is 0.
        client->UpdateNarrationMenuState(static_cast<uint16_t>(((client->GetUserId() & 255) << 8) | type));
    }
    else if (action == "reset_teacher")
    {
        // Only the teacher lets go.
        const uint8_t teacher = TeacherId();
        // Zero clears the teacher and the menu type together.
        if (client && teacher != 0 && client->GetUserId() == teacher)
            client->UpdateNarrationMenuState(0);
    }
    else if (action == "enable_mirror_mode")
    {
        if (client)
        {
            // The table and chair values go out with the mode whether it is switched on or off.
            client->UpdateIsMirrorModeEnabled(event.m_isChecked);
            client->UpdateConferenceTableID(1);
            client->UpdateChairCount(10);
        }
        // The box shows the shared value only.
        if (GUICheckBox* box = mpmenu::Find<GUICheckBox>(m_menuRoot, "enable_mirror_mode_checkbox"))
            box->SetChecked(!event.m_isChecked);
    }
    else if (action == "enable_passthrough_mode")
    {
        if (client)
            client->UpdateIsPassthroughModeEnabled(event.m_isChecked);
        // Takes back the click's own change, as for mirror mode; Update shows the new value once
        // the record holds it.
        if (GUICheckBox* box = mpmenu::Find<GUICheckBox>(m_menuRoot, "enable_passthrough_mode_checkbox"))
            box->SetChecked(!event.m_isChecked);
    }
}

// Turns the user to face where the other user's head faces, then moves the world transform so that
// both heads share one position. Returns false without a record, a transform, a valid slot or
// finite numbers.
bool MultiplayerToolMenuHandler::TeleportTo(int slot)
{
    Core* core = m_tool->GetCore();
    const StateSync::WorldState* state = core->GetWorldState();
    const StateSync::WorldState::GlobalRecord* record = state ? state->GetGlobalRecord() : nullptr;
    QX::VRWorldTransform* world = core->GetVRWorldTransform();
    if (!record || !world || slot < 0 || slot >= mpmenu::kSlots)
        return false;
    const glm::mat4 head = record->HeadTransform[slot];
    if (!mpmenu::Finite(head))
    {
        Print(PRINT_WARNING, "The head of user %d is not a finite pose; no teleport.", slot);
        return false;
    }
    // Column 2 of the head matrix is its backward axis, so the negated x and y give the looking
    // direction on the floor plane. Column 3 is the head's position.
    const glm::vec3 f(head[2]);
    const glm::vec3 p(head[3]);
    const glm::vec2 aRaw(-f.x, -f.y);
    // The tracked space's forward (the runtime's -z, tracked +y) in the world.
    const glm::vec3 forward = glm::vec3(world->RotateToWorld(glm::mat4(1.0f)) * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    const glm::vec2 bRaw(forward.x, forward.y);
    const float aLength = std::sqrt(aRaw.x * aRaw.x + aRaw.y * aRaw.y);
    const float bLength = std::sqrt(bRaw.x * bRaw.x + bRaw.y * bRaw.y);
    // A head looking straight up or down gives no direction: the yaw stays.
    if (aLength >= mpmenu::kTinyAcross && bLength >= mpmenu::kTinyAcross)
    {
        const glm::vec2 a = aRaw / aLength;
        const glm::vec2 b = bRaw / bLength;
        // For unit vectors this is the sine of the turn from b to a: b = (0, 1) and a = (-1, 0)
        // give 1, a quarter turn to the left. Rounding can push it slightly past 1, where asin
        // would return NaN, hence the clamp.
        const float cross = std::fmax(-1.0f, std::fmin(1.0f, a.y * b.x - a.x * b.y));
        float angle = std::asin(cross);
        // The arcsine covers only a quarter turn to each side. A negative dot product means the
        // two directions are further apart: a sine of 0.5 then stands for 150 degrees, not 30, and
        // exactly opposite directions give 180.
        if (a.x * b.x + a.y * b.y < 0.0f)
            angle = 3.1415927f - angle;
        world->SetAngle(angle);
    }
    // Read after the turn, because turning the world also moves the user's head in it.
    const glm::vec3 q = world->GetHeadInWorld();
    // Shifts the transform by the gap between the heads, not onto the target itself. With the
    // transform at x = 2, the own head at 3 and the other at 10, the new x is 9, which brings the
    // head to 10.
    const glm::vec3 target = world->GetPosition() + (p - q);
    if (!std::isfinite(target.x) || !std::isfinite(target.y) || !std::isfinite(target.z))
        return false;
    world->SetPosition(target);
    world->StopAnimation();
    return true;
}

// Runs from the task manager's callback, so the state is tested again: the session may have ended
// since the click.
void MultiplayerToolMenuHandler::DisconnectFromSession()
{
    MultiplayerClient* client = m_tool ? m_tool->GetCore()->GetMultiplayerClient() : nullptr;
    if (!client || client->GetState() == MultiplayerClient::Disconnected)
        return;
    client->Disconnect();
    client->Deinit();
    // The rows go at once, without waiting for Update to notice the changed client state and
    // rebuild the list and its buttons.
    if (GUIElement* list = m_menuRoot ? m_menuRoot->FindElement(mpmenu::kList) : nullptr)
        RemoveRows(list);
    RegisterRoot();
}
