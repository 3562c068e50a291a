/*
 * Runs a radial menu from opening to selection. A touchpad press opens the view if some section
 * has an action; UpdateMenu then places the menu each frame, picks a direction from stick or tip
 * and runs the Leave, Enter and Hover actions; a release runs Select and hides the view. Whether
 * the menu is open is kept by the virtual display, not here, while the current and previous
 * directions carry the selection from frame to frame. Derived classes add the sections and choose
 * how the stick picks.
 */
#include "toolchain/components/radialmenu/radialmenubase.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "toolchain/components/locomotion/swipecontrolcomponent.h"
#include "toolchain/components/radialmenu/radialmenuviews.h"
#include "toolchain/tool.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
constexpr float kPulse = 1.0f;
constexpr int kNarrationRecording = 1;
const glm::vec4 kUnselected(40.0f / 255.0f, 40.0f / 255.0f, 40.0f / 255.0f, 1.0f);
// The menu on the controller: half size, tilted 60 degrees back, a little
// above and behind the pointer's origin.
constexpr float kControllerScale = 0.5f;
constexpr float kControllerTilt = -1.0471976f;
constexpr float kControllerUp = 0.2f;
constexpr float kControllerBack = 0.14f;

// Keeps a kind within the four tables of m_actions, which it indexes.
bool ValidKind(int kind)
{
    return kind >= RadialEventKind::Enter && kind <= RadialEventKind::Hover;
}

void Pulse(const VRHandControllerPtr& controller)
{
    if (controller)
        controller->Vibrate(kPulse, 0);
}
} // namespace

RadialMenuBase::RadialMenuBase(Tool* tool) : ToolComponent(tool), m_objectScene(new ObjectScene())
{
}

RadialMenuBase::~RadialMenuBase()
{
    // The loaded tree belongs to this object; deleting null is harmless when the file was never
    // read.
    delete m_guiRoot;
}

// Both lists grow together, so index i names the same section in each; code that adds to one must
// add to the other. The section starts disabled and stays so until UpdateMenu finds an action for
// it.
void RadialMenuBase::AddSection(int direction)
{
    const std::shared_ptr<InteractivePoint> section = std::make_shared<InteractivePoint>();
    section->SetRadius(k_sectionRadius);
    section->m_enabled = false;
    m_objectScene->AddObject(section, "Default");
    m_sectionObjects.push_back(section);
    m_sectionDirections.push_back(direction);
}

void RadialMenuBase::ReadParameters(const pugi::xml_node&)
{
    // Dropping the tree and clearing the flag makes the next GetGUIRoot load the file again. Icons
    // set on the old tree are lost with it.
    delete m_guiRoot;
    m_guiRoot = nullptr;
    m_guiRead = false;
    // Textures and programs need the context; a tool built without one has
    // a menu without pictures.
    if (QX::HasCurrentGLContext())
        m_blankIcon = QX::TextureManager::GetInstance()->GetTexture("blank.pvr", true);
}

GUIElement* RadialMenuBase::GetGUIRoot() const
{
    if (!m_guiRead)
    {
        // Marks the attempt, not its success: if loading gives null, later calls return null
        // without trying again. Both members are mutable so that this const getter can load on
        // first use.
        m_guiRead = true;
        m_guiRoot = GUILoader::GetInstance()->LoadDOC(GetGUIFileName());
    }
    return m_guiRoot;
}

bool RadialMenuBase::IsPrimaryHand() const
{
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    // The controller's own hand comes first; without a controller the tool's setting counts, and
    // without a tool the answer is false, the secondary hand.
    return controller ? controller->IsPrimary() : m_tool && m_tool->IsPrimary();
}

bool RadialMenuBase::TouchpadMode() const
{
    return ConfigManager::GetBoolVariable(IsPrimaryHand() ? "primaryRadialMenuTouchpadMode"
                                                          : "secondaryRadialMenuTouchpadMode");
}

int RadialMenuBase::View() const
{
    return IsPrimaryHand() ? RadialMenuViews::kPrimary : RadialMenuViews::kSecondary;
}

VirtualDisplay* RadialMenuBase::GetDisplay() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetVirtualDisplay() : nullptr;
}

bool RadialMenuBase::IsOpen() const
{
    const VirtualDisplay* display = GetDisplay();
    return display && display->IsViewVisible(View());
}

void RadialMenuBase::RunAction(int direction, int kind)
{
    // The direction needs no check, since one without an entry, such as None on a closed menu,
    // does nothing. The kind is used as an index unchecked, so it must be 0 to 3.
    const auto found = m_actions[kind].find(direction);
    if (found == m_actions[kind].end())
        return;
    // The action may replace itself.
    const Action action = found->second;
    action();
}

void RadialMenuBase::SetAction(int direction, int kind, const Action& action)
{
    if (!ValidKind(kind))
        return;
    if (action)
        m_actions[kind][direction] = action;
    else
        m_actions[kind].erase(direction);
}

void RadialMenuBase::SetIcon(int direction, const std::shared_ptr<QX::Texture>& icon)
{
    const std::shared_ptr<QX::Texture> shown = icon ? icon : m_blankIcon;
    const std::string name = RadialDirectionName(direction);
    if (GUIElement* root = GetGUIRoot())
        root->ForEachChild([&](GUIElement* child) {
            // Elements are matched by direction name, so the GUI file must name a section's
            // element "UpLeft" for UpLeft to receive its icon.
            if (child->GetName() != name)
                return;
            Shader* program = QX::HasCurrentGLContext()
                                  ? QX::ShaderManager::GetInstance()->GetShader("SpriteTexturedUndoGamma.fs",
                                                                                "SpriteTexturedUndoGamma.vs", "")
                                  : nullptr;
            const std::shared_ptr<QX::MaterialTemplate> materialTemplate =
                QX::MaterialManager::GetInstance()->CreateTemplate("Radial Icon Material", program);
            const std::shared_ptr<QX::Material> material = materialTemplate->CreateMaterial(name);
            // With neither an icon nor a blank one, as when the tool was built without a context,
            // the material simply has no texture.
            if (shown)
                material->GetTextures().push_back(shown);
            // One material is shared by all direct children of the section's element; the element
            // itself keeps its own, which SetSelectedSection tints.
            child->ForEachChild([&](GUIElement* part) { part->GetRenderProxy().SetMaterial(material); });
        });
    PublishMenu(m_tool && m_tool->IsPrimary());
}

void RadialMenuBase::SetLabel(int direction, const std::string& text)
{
    m_labels[direction] = text;
}

std::string RadialMenuBase::GetLabel(int direction) const
{
    const auto found = m_labels.find(direction);
    return found == m_labels.end() ? std::string() : found->second;
}

void RadialMenuBase::ClearSection(int direction)
{
    SetIcon(direction, nullptr);
    for (std::map<int, Action>& table : m_actions)
        table.erase(direction);
    m_labels[direction] = "";
}

void RadialMenuBase::PublishMenu(bool primary)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
        menus->SetRadialMenuRoot(GetGUIRoot(), primary);
}

void RadialMenuBase::SetSelectedSection(int direction, bool primary)
{
    // The display is told even when there is no GUI tree to colour.
    if (VirtualDisplay* display = GetDisplay())
        display->SetSelectedRadial(direction, primary);
    GUIElement* root = GetGUIRoot();
    if (!root)
        return;
    const std::string name = RadialDirectionName(direction);
    const glm::vec4 lit = GUILoader::GetInstance()->GetColorVariable("AccentSolid");
    root->ForEachChild([&](GUIElement* child) {
        // Every other top-level element goes back to grey, so at most the elements with this one
        // name are lit. Center lights an element named "Center".
        child->GetRenderProxy().SetColor(child->GetName() == name ? lit : kUnselected);
    });
}

// Bit n stands for direction n. Actions on Left (2) and DownRight (7) give 4 + 128 = 132, whatever
// their kinds. Center is not counted, so a menu with actions only there yields 0 and does not
// open.
bool RadialMenuBase::UpdateActiveSections()
{
    int32_t mask = 0;
    for (int direction = 0; direction < RadialDirection::Center; ++direction)
        for (const std::map<int, Action>& table : m_actions)
            if (table.count(direction))
                mask |= 1 << direction;
    m_activeSections = mask;
    if (VirtualDisplay* display = GetDisplay())
        display->SetActiveRadialSections(IsPrimaryHand(), mask);
    return mask != 0;
}

void RadialMenuBase::AnchorAtTip()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    // The old placement is saved before it is overwritten, because PlaceSections moves the section
    // objects only when it sees a difference.
    m_previousRotation = m_rotation;
    m_previousAnchor = m_anchor;
    m_anchor = GetControllerTip(m_tool ? m_tool->GetController() : nullptr);
    const glm::vec3 toHead = (world ? world->GetHeadInWorld() : glm::vec3(0.0f)) - m_anchor;
    glm::vec2 h(toHead.x, toHead.y);
    // Only the horizontal part of the direction counts, z being up. A head 3 along x and 4 along y
    // from the tip gives (0.6, 0.8). Straight above or below the tip the length is 0 and
    // normalising would divide by zero, so a fixed direction is used.
    h = glm::length(h) > 0.0f ? glm::normalize(h) : glm::vec2(0.0f, 1.0f);
    // Local z towards the head, local y the world's up.
    m_rotation = glm::mat4(1.0f);
    // Local x is the heading turned a quarter: (0.6, 0.8) gives (-0.8, 0.6, 0), which with the
    // other two columns forms a right-handed set of unit axes.
    m_rotation[0] = glm::vec4(-h.y, h.x, 0.0f, 0.0f);
    m_rotation[1] = glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
    m_rotation[2] = glm::vec4(h.x, h.y, 0.0f, 0.0f);
    if (VirtualDisplay* display = GetDisplay())
    {
        glm::mat4 placed = m_rotation;
        // The position goes only into the copy for the display. m_rotation must stay without
        // translation, because PlaceSections adds its last column to the anchor.
        placed[3] = glm::vec4(m_anchor, 1.0f);
        display->SetRadialTransform(placed, IsPrimaryHand());
    }
}

void RadialMenuBase::PlaceSections()
{
    // Either change moves the sections: a menu anchored again at the same
    // turn still moves.
    if (m_anchor == m_previousAnchor && m_rotation == m_previousRotation)
        return;
    const glm::vec3 x(m_rotation[0]);
    const glm::vec3 y(m_rotation[1]);
    const glm::vec3 centre = m_anchor + glm::vec3(m_rotation[3]);
    for (size_t i = 0; i < m_sectionObjects.size(); ++i)
    {
        const glm::vec2 v = RadialDirectionVector2D(m_sectionDirections[i]);
        // UpRight, (0.55, 1), lands 0.055 along the menu's x and 0.1 along its y from the centre.
        m_sectionObjects[i]->SetTransform(centre + k_sectionSpacing * (v.x * x + v.y * y), glm::mat4(1.0f));
    }
    m_previousRotation = m_rotation;
    m_previousAnchor = m_anchor;
}

void RadialMenuBase::PlaceOnController()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    // Without a tracked pose the display keeps the last transform.
    if (!world || !controller)
        return;
    glm::mat4 m = world->RotateToWorld(controller->GetPointerOrientation());
    // Scaling the axes first also halves the offsets below, which are measured along them: with
    // unit axes from the pointer, 0.2 up becomes 0.1 and 0.14 back becomes 0.07 world units.
    for (int c = 0; c < 3; ++c)
        m[c] *= kControllerScale;
    // Must precede the offsets, since they run along the tilted axes.
    m = glm::rotate(m, kControllerTilt, glm::vec3(1.0f, 0.0f, 0.0f));
    const glm::vec3 origin = world->LocalToWorld(controller->GetPointerOrigin());
    m[3] = glm::vec4(origin + glm::vec3(m[3]) + kControllerUp * glm::vec3(m[1]) + kControllerBack * glm::vec3(m[2]),
                     1.0f);
    if (VirtualDisplay* display = GetDisplay())
        display->SetRadialTransform(m, IsPrimaryHand());
}

int RadialMenuBase::PickByDot(const glm::vec2& stick, const int* order, int count)
{
    const float length = glm::length(stick);
    // Written as a negated >= because comparisons with NaN are false; length < k_deadZone would
    // let such a stick through.
    if (!(length >= k_deadZone))
        return RadialDirection::Center;
    int best = RadialDirection::Center;
    float bestDot = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float dot = glm::dot(stick, RadialDirectionVector2D(order[i]));
        // The first entry is taken whatever its sign, so negative products cannot leave Center as
        // the answer. For the stick (0.5, 0.5), UpRight scores 0.775 against 0.5 for Right. The
        // diagonal vectors are longer than 1, which widens their share of the circle.
        if (i == 0 || dot >= bestDot)
        {
            best = order[i];
            bestDot = dot;
        }
    }
    return best;
}

int RadialMenuBase::PickFromTip()
{
    const glm::vec3 tip = GetControllerTip(m_tool ? m_tool->GetController() : nullptr);
    const std::shared_ptr<InteractiveObject> found = m_objectScene->GetClosestObject(tip, 0.0f);
    int direction = m_currentDirection;
    if (!found || !found->m_enabled)
        direction = RadialDirection::Center;
    else if (found != m_hoveredObject)
        for (size_t i = 0; i < m_sectionObjects.size(); ++i)
            if (m_sectionObjects[i] == found)
                direction = m_sectionDirections[i];
    m_hoveredObject = found;
    return direction;
}

bool RadialMenuBase::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    if (ConfigManager::GetBoolVariable("demoMode") || !controller)
        return false;
    const bool primary = controller->IsPrimary();
    const int view = primary ? RadialMenuViews::kPrimary : RadialMenuViews::kSecondary;
    VirtualDisplay* display = GetDisplay();
    if (button == QX::VR::BUTTON_TRIGGER)
    {
        // A trigger press is claimed only while the menu shows; otherwise it is left to others.
        if (!display || !display->IsViewVisible(view))
            return false;
        // A release selects only after a press made while the menu was open, so a trigger already
        // held during opening does nothing here.
        m_triggerArmed = true;
        return true;
    }
    if (button != QX::VR::BUTTON_TOUCHPAD || !display)
        return false;
    PublishMenu(primary);
    if (display->IsViewVisible(view))
    {
        // This press landed on an open menu, so its release closes it even over Center. The press
        // that opened the menu does not set this, which lets the menu stay open after that
        // release.
        m_closeOnRelease = true;
        return false;
    }
    const VRHandControllerPtr own = m_tool->GetController();
    const bool grip = own && (own->GetButton(QX::VR::BUTTON_GRIP) & QX::VR::k_buttonPressed) != 0;
    const bool teleport = ConfigManager::GetBoolVariable(m_tool->IsPrimary() ? "primaryTeleport" : "secondaryTeleport");
    // A menu without any section action never opens. This also refreshes the mask before the first
    // frame.
    if (!UpdateActiveSections())
        return false;
    SwipeControlComponent* swipe = m_tool->GetComponent<SwipeControlComponent>();
    // With the touchpad scheme a gripped touchpad press aims the teleport.
    if (grip && teleport && swipe && !swipe->UsesThumbstick())
        return false;
    // Touchpad mode needs no anchor, as UpdateMenu puts the menu on the controller each frame.
    if (!TouchpadMode())
        AnchorAtTip();
    display->SetViewVisible(view, true);
    display->StartScaleTimer(primary);
    RunAction(m_currentDirection, RadialEventKind::Leave);
    // None in both makes the first UpdateMenu see a change even when the pick is Center, so the
    // highlight is set afresh and Center's Enter runs.
    m_currentDirection = m_previousDirection = RadialDirection::None;
    if (swipe)
        swipe->CancelSwipe();
    return false;
}

void RadialMenuBase::SelectAndClose(const VRHandControllerPtr& controller)
{
    Pulse(controller);
    // Select must run before the direction is reset to None, or its action would no longer be
    // found.
    RunAction(m_currentDirection, RadialEventKind::Select);
    SetSelectedSection(RadialDirection::Center, controller ? controller->IsPrimary() : IsPrimaryHand());
    m_currentDirection = RadialDirection::None;
    m_triggerArmed = false;
    if (VirtualDisplay* display = GetDisplay())
        display->SetViewVisible(
            controller && controller->IsPrimary() ? RadialMenuViews::kPrimary : RadialMenuViews::kSecondary, false);
}

bool RadialMenuBase::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    if (!controller)
        return false;
    const bool primary = controller->IsPrimary();
    VirtualDisplay* display = GetDisplay();
    const bool open =
        display && display->IsViewVisible(primary ? RadialMenuViews::kPrimary : RadialMenuViews::kSecondary);
    if (button == QX::VR::BUTTON_TRIGGER)
    {
        if (!TouchpadMode())
            AnchorAtTip();
        if (!open || !m_triggerArmed)
            return false;
        SelectAndClose(controller);
        return true;
    }
    if (button != QX::VR::BUTTON_TOUCHPAD)
        return false;
    PublishMenu(primary);
    // Releasing over a section selects it, even on the press that opened the menu. Over Center the
    // menu closes only if the press found it already open; Center's Select action, if there is
    // one, then runs.
    if (open && (m_closeOnRelease || m_currentDirection != RadialDirection::Center))
    {
        SelectAndClose(controller);
        m_closeOnRelease = false;
    }
    return true;
}

bool RadialMenuBase::OnButtonUntouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    // The current direction is left alone here, so the next UpdateMenu may run the same Leave
    // again when the pick changes; Leave actions must bear repeats.
    if (button == QX::VR::BUTTON_TOUCHPAD && IsOpen())
        RunAction(m_currentDirection, RadialEventKind::Leave);
    return false;
}

void RadialMenuBase::Update(float)
{
    PublishState();
}

void RadialMenuBase::PublishState()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VirtualDisplay* display = GetDisplay();
    const bool primary = m_tool && m_tool->IsPrimary();
    // Open implies a tool, since GetDisplay gives null without one; the swipe lookup at the end
    // relies on that.
    const bool open =
        display && display->IsViewVisible(primary ? RadialMenuViews::kPrimary : RadialMenuViews::kSecondary);
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    NarrationPlayer* narration = core ? core->GetNarrationPlayer() : nullptr;
    // State is also passed on during a narration recording, even if the client itself is not
    // active.
    if (client && (client->IsActiveState() || (narration && narration->GetState() == kNarrationRecording)))
    {
        // The directions run from 0 to 9, None included, so the narrowing loses nothing.
        const uint8_t selection = static_cast<uint8_t>(m_currentDirection);
        if (primary)
        {
            client->UpdateAreRightRadialMenusOpen(open);
            client->UpdateRightRadialSelection(selection);
        }
        else
        {
            client->UpdateAreLeftRadialMenusOpen(open);
            client->UpdateLeftRadialSelection(selection);
        }
    }
    // Stick movement on an open menu never moves or turns the user.
    if (open)
        if (SwipeControlComponent* swipe = m_tool->GetComponent<SwipeControlComponent>())
            swipe->CancelSwipe();
}

void RadialMenuBase::UpdateMenu()
{
    VirtualDisplay* display = GetDisplay();
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    if (!display || !controller || !display->IsViewVisible(View()))
    {
        // A closed menu's sections must not be picked by the tip, so they are disabled, and the
        // closed state is still published.
        for (const std::shared_ptr<InteractivePoint>& section : m_sectionObjects)
            section->m_enabled = false;
        PublishState();
        return;
    }
    const bool primary = controller->IsPrimary();
    // Repeated each frame because actions may be set or cleared while the menu is open.
    UpdateActiveSections();
    const bool touchpad = TouchpadMode();
    if (touchpad)
        PlaceOnController();
    else
    {
        PlaceSections();
        if (glm::distance(GetControllerTip(controller), m_anchor) > k_closeDistance)
        {
            // Moving away cancels: the view is hidden without running Select.
            display->SetViewVisible(View(), false);
            return;
        }
    }
    if (touchpad)
    {
        const std::pair<float, float> axis = controller->GetAxis(0);
        m_currentDirection = PickFromStick(glm::vec2(axis.first, axis.second));
    }
    else
        m_currentDirection = PickFromTip();
    if (m_currentDirection != m_previousDirection)
    {
        Pulse(controller);
        // Leave of the old direction comes before Enter of the new one, and the previous direction
        // is updated in between, so each change is handled once.
        RunAction(m_previousDirection, RadialEventKind::Leave);
        SetSelectedSection(m_currentDirection, primary);
        m_previousDirection = m_currentDirection;
        PublishMenu(primary);
        RunAction(m_currentDirection, RadialEventKind::Enter);
    }
    // Hover also runs in the frame of the change, right after Enter.
    RunAction(m_currentDirection, RadialEventKind::Hover);
    for (size_t i = 0; i < m_sectionObjects.size(); ++i)
        m_sectionObjects[i]->m_enabled = (m_activeSections >> m_sectionDirections[i]) & 1;
    // Comes last so that the shared selection is this frame's pick.
    PublishState();
}
