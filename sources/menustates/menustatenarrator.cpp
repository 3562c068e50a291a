// The menu state machine's second virtual display: the narrating user's
// menus, tool menus, lasers and radial menus as that user moves them (the
// presenter of a session, or the recorded user of a narration).
#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxvr/desktopvr.h"
#include "qxframework/qxvr/vrcontroller.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "toolchain/toolmenuhandler.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using namespace PanelAccess;

constexpr int kUserSlots = 32;
// Record versions from this one on carry the hands' poses, whose pointer
// sits at the tip and is tilted.
constexpr int32_t kTippedPointerVersion = 24;
constexpr float kLaserStart = 0.05f;
constexpr float kLaserWidth = 0.002f;

bool IsMenuType(int type)
{
    return type != IState::IDLE && type != IState::PROJECT_VIEWER;
}

bool HasSlot(int user)
{
    return user >= 0 && user < kUserSlots;
}

// The user's entry of a per-user list; a list too short counts as absent.
std::string UserEntry(const std::vector<std::string>& names, int user)
{
    return HasSlot(user) && static_cast<size_t>(user) < names.size() ? names[static_cast<size_t>(user)] : std::string();
}

void DeleteHeldState(const std::shared_ptr<std::unique_ptr<IState>>& held)
{
    held->reset();
}
} // namespace

int MenuStateMachine::GetLocalUserId() const
{
    if (m_localUserIdOverride != kNoUserIdOverride)
        return m_localUserIdOverride;
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    return client ? client->GetUserId() : -1;
}

IState* MenuStateMachine::MakeNarratorState(int type)
{
    switch (type)
    {
        case IState::MAIN_MENU: return new MainMenuState(this);
        case IState::CONFIG: return new ConfigMenuState(this);
        case IState::DENSE_VOXEL_ACTION: return new DenseVoxelActionMenuState(this);
        case IState::COLOR_SWITCH: return new ColorSwitchMenuState(this);
        case IState::TRANSFER_FUNCTION: return new TransferFunctionMenuState(this);
        case IState::HELP: return new HelpMenuState(this);
        default: return nullptr;
    }
}

void MenuStateMachine::ScheduleNarratorStateDeletion()
{
    if (!m_narratorState)
        return;
    // The copy leaves the member now: a new copy or another removal before
    // the pool drains must not reach this one. Paused, it hears nothing
    // until then.
    const std::shared_ptr<std::unique_ptr<IState>> held =
        std::make_shared<std::unique_ptr<IState>>(std::move(m_narratorState));
    m_narratorStatesToDelete.erase(
        std::remove_if(m_narratorStatesToDelete.begin(), m_narratorStatesToDelete.end(),
                       [](const std::weak_ptr<std::unique_ptr<IState>>& weak) { return weak.expired(); }),
        m_narratorStatesToDelete.end());
    m_narratorStatesToDelete.push_back(held);
    TaskManager::GetInstance()->AddTask(new TaskManager::Task(
        [held](std::function<void()>& completion) { completion = [held] { DeleteHeldState(held); }; }));
}

void MenuStateMachine::UpdateNarrationMenuState(uint16_t value)
{
    const int user = value >> 8;
    const int type = value & 0xFF;
    // A slot outside the 32-slot tables names no narrator.
    if (!HasSlot(user))
        return;
    if (user != m_narratorUserId || (IsMenuType(type) && !m_narratorMenuOpen))
    {
        m_narratorRightToolName.clear();
        m_narratorLeftToolName.clear();
        m_narratorUserId = user;
    }
    m_narratorMenuOpen = IsMenuType(type);
    if ((m_narratorState && m_narratorState->GetType() != type) || (!m_narratorState && type != IState::IDLE))
    {
        std::unique_ptr<IState> fresh(MakeNarratorState(type));
        if (!fresh)
        {
            ScheduleNarratorStateDeletion();
            return;
        }
        if (m_narratorState)
            Detach(m_narratorState.get());
        m_narratorState = std::move(fresh);
        m_narratorState->m_toolchain = m_toolchain;
        m_narratorState->OnEnter();
        if (m_narratorState->m_root && m_eventManager)
            m_narratorState->m_root->RegisterEvents(m_eventManager, kFrontStateMask);
        // Drawn, never reacting.
        m_narratorState->OnPause();
        return;
    }
    if (m_narratorState && m_shouldRegenerateNarratorMenu && type == IState::DENSE_VOXEL_ACTION && m_core &&
        m_core->GetCurrentProject())
    {
        if (auto* menu = dynamic_cast<DenseVoxelActionMenuState*>(m_narratorState.get()))
            menu->BuildMaskAndSliderPanels();
        m_shouldRegenerateNarratorMenu = false;
    }
}

void MenuStateMachine::SetNarratorToolName(bool right, const std::string& name)
{
    std::string& shown = right ? m_narratorRightToolName : m_narratorLeftToolName;
    if (name.empty() || name == shown)
        return;
    shown = name;
    RefreshNarratorToolMenu(right);
}

void MenuStateMachine::RefreshNarratorToolMenu(bool right)
{
    const std::string& name = right ? m_narratorRightToolName : m_narratorLeftToolName;
    GUIElement* menu = right ? m_narratorToolMenuRight.get() : m_narratorToolMenuLeft.get();
    if (name.empty() || !m_toolchain)
        return;
    ToolFactory* factory = m_toolchain->GetToolFactory();
    const std::shared_ptr<Tool> tool = right ? factory->GetPrimaryTool(name) : factory->GetSecondaryTool(name);
    if (!tool)
        return;
    std::string iconFile;
    std::string displayName;
    std::string description;
    tool->GetInfo(iconFile, displayName, description);
    SetLabelText(menu, right ? "ToolNameRight" : "ToolNameLeft", displayName);
    if (GUIElement* icon = Find(menu, right ? "ToolIconRight" : "ToolIconLeft"))
    {
        if (const std::shared_ptr<QX::Material>& material = icon->GetRenderProxy().GetMaterial())
            material->SetFirstTexture(QX::TextureManager::GetInstance()->GetTexture(iconFile, true));
        SetColour(icon, Colour("Button"));
    }
    GUIElement* content = Find(menu, right ? "UserContentRight" : "UserContentLeft");
    if (!content)
        return;
    while (!content->GetChildren().empty())
        m_detachedElements.push_back(content->DetachElement(content->GetChildren().front().get()));
    // A second copy of the tool's menu, never registered: it only shows.
    if (ToolMenuHandler* handler = tool->GetComponent<ToolMenuHandler>())
        if (GUIElement* copy = handler->CreateDetachedMenu())
            content->AddChild(copy);
}

void MenuStateMachine::DrawNarratorView(int view, GUIElement* root)
{
    VirtualDisplay* display = m_narratorVirtualDisplay;
    if (!root || !display->IsViewVisible(view))
        return;
    root->Layout(display->GetSurface(view), 0.1f, true);
    display->Bind(view);
    root->Draw(display->GetProjectionMatrix(view), true);
    TextEngine::GetInstance()->Flush();
    display->DrawCursor(view);
    display->UnBind();
}

void MenuStateMachine::DrawNarratorLasers(const StateSync::WorldState::GlobalRecord& shared)
{
    const int user = m_narratorUserId;
    const QX::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr;
    GeometryRenderer* geometry = m_core ? m_core->GetGeometryRenderer() : nullptr;
    KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
    const bool menuOpen = ((shared.AreMenusOpen >> user) & 1u) != 0;
    const bool drawn = ConfigManager::GetBoolVariable("RenderToolsForScreenshot") ||
                       !(keyFrames && keyFrames->GetIsCapturing());
    const glm::ivec3 colour(glm::vec3(GUILoader::GetInstance()->GetColorVariable("Accent")) * 255.0f);
    const glm::mat3 tilt(QX::VR::k_pointerTilt);
    for (int hand = 0; hand < 2; ++hand)
    {
        // The record keeps the left hand first; hand 0 is the right one.
        const glm::mat4& m = shared.HandleTransforms[hand == 0 ? 1 : 0][user];
        glm::vec3 origin(m[3]);
        glm::vec3 direction = -glm::vec3(m[2]);
        if (shared.Version >= kTippedPointerVersion && world)
        {
            const glm::vec3 local = world->WorldToLocal(origin);
            const glm::mat3 rotation(world->RotateToLocal(m));
            origin = world->LocalToWorld(local + rotation * tilt * QX::VR::k_pointerOffset);
            direction = -(glm::mat3(m) * tilt)[2];
        }
        const float distance =
            m_narratorVirtualDisplay->GetIntersection(origin, direction, hand, menuOpen, true).distance;
        if (distance > 0.0f && drawn && geometry)
        {
            geometry->AddOpaqueVertex(origin + kLaserStart * direction, kLaserWidth, colour);
            geometry->AddOpaqueVertex(origin + distance * direction, kLaserWidth, colour);
            geometry->EndLineStrip();
        }
    }
}

void MenuStateMachine::OnNarratorUIPreRender()
{
    if (!m_narratorVirtualDisplay)
        return;
    if (!m_narratorState || !m_narratorMenuOpen)
    {
        m_narratorMenuShown = m_narratorMenuOpen;
        return;
    }
    // A presenter does not mirror itself.
    if (m_narratorUserId == GetLocalUserId())
        return;
    StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
    const StateSync::WorldState::GlobalRecord* shared = world ? world->GetGlobalRecord() : nullptr;
    // Without a shared record there is nothing to place the panels, aim the
    // lasers or name the tools by.
    if (shared)
    {
        if (m_narratorMenuShown)
        {
            m_narratorVirtualDisplay->SetHandleObjectTransform(shared->NarrationMenuTransform);
            DrawNarratorLasers(*shared);
        }
        else
        {
            // The panels' first frame: out of sight until they are placed.
            m_narratorVirtualDisplay->SetHandleObjectTransform(glm::mat4(1.0f) * 0.001f);
        }
        std::vector<std::string> primary;
        std::vector<std::string> secondary;
        world->GetSlot(StateSync::WorldState::PrimaryToolNames, primary);
        world->GetSlot(StateSync::WorldState::SecondaryToolNames, secondary);
        SetNarratorToolName(true, UserEntry(primary, m_narratorUserId));
        SetNarratorToolName(false, UserEntry(secondary, m_narratorUserId));
    }
    m_narratorMenuShown = true;
    if (!m_narratorState->m_root)
    {
        // A copy without GUI is made again every frame.
        const int type = m_narratorState->GetType();
        Detach(m_narratorState.get());
        m_narratorState.reset();
        UpdateNarrationMenuState(static_cast<uint16_t>(m_narratorUserId * 256 + type));
    }
    for (int view = 0; view <= 5; ++view)
    {
        GUIElement* root = nullptr;
        if (view == 0)
            root = m_narratorState ? m_narratorState->GetRoot() : nullptr;
        else if (view == 1)
            root = m_navigationBar.get();
        else
            root = GetNarratorPanel(view);
        DrawNarratorView(view, root);
    }
    DrawNarratorView(VIEW_TOOL_LIST, m_toolListRoot.get());
}

void MenuStateMachine::UpdateRemoteHands(const StateSync::WorldState::GlobalRecord& shared, int user, uint32_t bit)
{
    const QX::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr;
    if (!m_narratorLeftController)
    {
        m_narratorLeftController = std::make_shared<NullController>("NarratorLeft", 0u);
        m_narratorRightController = std::make_shared<NullController>("NarratorRight", 1u);
        m_narratorRightController->SetPrimary(true);
        for (int i = 0; i < kUserSlots; ++i)
            m_userLeftControllers[i] = m_userRightControllers[i] = glm::mat4(1.0f);
    }
    const glm::mat4& left = shared.HandleTransforms[0][user];
    const glm::mat4& right = shared.HandleTransforms[1][user];
    // A radial menu stays where its user opened it.
    if (!(m_leftControllerUsers & bit) && (shared.AreLeftRadialMenusOpen & bit))
        m_userLeftControllers[user] = left;
    m_leftControllerUsers = (m_leftControllerUsers & ~bit) | (shared.AreLeftRadialMenusOpen & bit);
    if (!(m_rightControllerUsers & bit) && (shared.AreRightRadialMenusOpen & bit))
        m_userRightControllers[user] = right;
    m_rightControllerUsers = (m_rightControllerUsers & ~bit) | (shared.AreRightRadialMenusOpen & bit);
    for (const auto& pair : {std::make_pair(m_narratorLeftController.get(), &left),
                             std::make_pair(m_narratorRightController.get(), &right)})
    {
        const glm::mat4& pose = *pair.second;
        pair.first->SetPosition(world ? world->WorldToLocal(glm::vec3(pose[3])) : glm::vec3(pose[3]));
        pair.first->SetOrientation(world ? world->RotateToLocal(pose) : pose);
    }
    VirtualDisplay* display = m_narratorVirtualDisplay;
    const bool leftOpen = (shared.AreLeftRadialMenusOpen & bit) != 0;
    const bool rightOpen = (shared.AreRightRadialMenusOpen & bit) != 0;
    display->SetViewVisible(VIEW_RADIAL_LEFT, leftOpen);
    display->SetViewVisible(VIEW_RADIAL_RIGHT, rightOpen);
    const int leftSelection = shared.AreLeftRadialMenusOpen ? shared.LeftRadialMenuSelection[user] : 0;
    const int rightSelection = shared.AreRightRadialMenusOpen ? shared.RightRadialMenuSelection[user] : 0;
    if (leftOpen)
    {
        const bool flag = m_narratorLeftController->IsPrimary();
        display->SetActiveRadialSections(flag, 15);
        display->SetSelectedRadial(leftSelection, flag);
        display->SetRadialTransform(m_userLeftControllers[user], flag);
    }
    if (rightOpen)
    {
        const bool flag = m_narratorRightController->IsPrimary();
        display->SetActiveRadialSections(flag, 15);
        display->SetSelectedRadial(rightSelection, flag);
        display->SetRadialTransform(m_userRightControllers[user], flag);
    }
}

void MenuStateMachine::OnNarratorUIRender(QX::Camera* camera)
{
    VirtualDisplay* display = m_narratorVirtualDisplay;
    if (!display)
        return;
    const int local = GetLocalUserId();
    if (m_narratorUserId != local && m_narratorMenuOpen)
        display->Draw(camera, true, true);
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    const bool session = client && (client->GetState() == MultiplayerClient::Connected ||
                                     client->GetState() == MultiplayerClient::Paused);
    const bool playing = narration && narration->GetState() == 2;
    StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
    const StateSync::WorldState::GlobalRecord* shared = world ? world->GetGlobalRecord() : nullptr;
    if (!(session || playing) || !shared)
        return;
    const uint32_t slots = client ? client->GetClientSlots() : 0u;
    for (int user = 0; user < kUserSlots; ++user)
    {
        const uint32_t bit = 1u << user;
        // The recorded user of a narration is slot 0, in no client slot.
        if (!((user != local && (slots & bit)) || (playing && user == 0)))
            continue;
        UpdateRemoteHands(*shared, user, bit);
        display->SetControllers(m_narratorRightController, m_narratorLeftController);
        display->Draw(camera, false, true);
    }
}
