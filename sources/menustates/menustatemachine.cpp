#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "menustates/thumbnaildecoder.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

#include <epoxy/gl.h>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "learningmodules/learningmodulestate.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfbo.h"
#include "interactiveobject/interactiveobject.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxscene/drawfingerprint.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/inputmanager.h"
#include "qxframework/qxgui/keys.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using namespace PanelAccess;

constexpr const char* kMenuStateMachineSourceName = "menustatemachine";

constexpr uint64_t kActionMask = 0xF9A;
constexpr uint64_t kPressMask = 0x802;
constexpr uint64_t kHoverMask = 0x800;
constexpr int kThumbnailWidth = 320;
constexpr int kThumbnailHeight = 225;
// A fifth of the preview, under its picture.
constexpr int kTimeLabelHeight = 45;

void SetTexture(GUIElement* element, const char* texture)
{
    if (!element)
        return;
    if (const std::shared_ptr<QX::Material>& material = element->GetRenderProxy().GetMaterial())
        material->SetFirstTexture(QX::TextureManager::GetInstance()->GetTexture(texture, true));
}

// A seek thumbnail (8-bit RGB, bottom row first as captured) as a texture;
// null for none or another kind of picture.
std::shared_ptr<QX::Texture> ThumbnailTexture(const Raster& raster)
{
    return ThumbnailDecoder::TextureFromRGBRaster(raster, true);
}

// A label drawn through a frame buffer (bottom row first) turned upright
// for a sprite, which shows the first row at the top.
std::shared_ptr<QX::Texture> UprightCopy(const std::shared_ptr<QX::Texture>& label, const glm::ivec2& size)
{
    if (!label || !label->bottomRowFirst)
        return label;
    const GLint width = size.x;
    const GLint height = size.y;
    GLint format = GL_RGBA8;
    label->Bind(0);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    label->Unbind();
    std::shared_ptr<QX::Texture> copy = QX::Texture::CreateDrawTarget(width, height, format);
    copy->width = static_cast<uint32_t>(width);
    copy->height = static_cast<uint32_t>(height);
    copy->mipCount = 1;
    GLint read = 0;
    GLint draw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    GLuint buffers[2] = {0, 0};
    glGenFramebuffers(2, buffers);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, buffers[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, label->name, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, buffers[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, copy->name, 0);
    glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    glDeleteFramebuffers(2, buffers);
    return copy;
}

GUIElement* Child(GUIElement* root, const std::string& name, const std::string& child)
{
    GUIElement* element = Find(root, name);
    return element ? element->FindElement(child) : nullptr;
}

void Unregister(const std::unique_ptr<GUIElement>& root)
{
    if (root)
        root->UnregisterEvents();
}

// The navigation bar's buttons, the menu shown selected with each and
// whether it needs a project; "Export" (9) is left alone by the tick.
struct NavigationButton
{
    const char* name;
    int type;
    bool needsProject;
};
const NavigationButton kNavigationButtons[] = {
    {"ProjectsButton", IState::MAIN_MENU, false},  {"ImageSettingsButton", IState::DENSE_VOXEL_ACTION, true},
    {"Export", 9, true},                           {"ExitProjectButton", IState::IDLE, true},
    {"TutorialsButton", IState::HELP, false},      {"SettingsButton", IState::CONFIG, false},
};

} // namespace

MenuStateMachine::MenuStateMachine(VirtualDisplay* virtualDisplay) : m_virtualDisplay(virtualDisplay)
{
    m_ownRadialMenuRoots[0] = Load("RadialMenu.xml");
    if (m_ownRadialMenuRoots[0])
        m_ownRadialMenuRoots[1].reset(m_ownRadialMenuRoots[0]->Clone());
    m_radialMenuRoots[0] = m_ownRadialMenuRoots[0].get();
    m_radialMenuRoots[1] = m_ownRadialMenuRoots[1].get();
    m_seekThumbnail = Load("seekThumbnail.xml");
    if (QX::HasCurrentGLContext())
    {
        m_seekThumbnailFrameBuffer.reset(new QX::FrameBuffer());
        m_seekThumbnailFrameBuffer->Create(kThumbnailWidth, kThumbnailHeight, false, true, true, false);
    }
    if (std::unique_ptr<GUIElement> document = Load("SceneChangeTickMark.xml"))
        m_sceneChangeTickMark.reset(document->DetachElementByName("tick_mark"));
    FillActionTable();
}

MenuStateMachine::~MenuStateMachine()
{
    for (IState* state : m_states)
    {
        Detach(state);
        state->OnExit();
        delete state;
    }
    m_states.clear();
    for (IState* state : m_statesToDelete)
        delete state;
    m_statesToDelete.clear();
    // The narrator's copies, including those the task pool still holds:
    // their destructors reach this machine.
    if (m_narratorState)
        Detach(m_narratorState.get());
    m_narratorState.reset();
    for (const std::weak_ptr<std::unique_ptr<IState>>& weak : m_narratorStatesToDelete)
        if (const std::shared_ptr<std::unique_ptr<IState>> held = weak.lock())
            held->reset();
    for (GUIElement* element : m_detachedElements)
        delete element;
    m_detachedElements.clear();
    m_wristMenu.reset();
    for (const std::unique_ptr<GUIElement>* root :
         {&m_navigationBar, &m_toolbarRight, &m_toolbarLeft, &m_toolMenuRight, &m_toolMenuLeft, &m_wristMenuRoot,
          &m_viewerPodium, &m_promptRoot, &m_oldPromptRoot, &m_toolListRoot})
        Unregister(*root);
    if (m_eventManager)
        m_eventManager->RemoveListenerFromAll(this);
    if (m_inputManager)
        m_inputManager->RemoveBindings(this);
}

void MenuStateMachine::SetNarratorVirtualDisplay(VirtualDisplay* display)
{
    m_narratorVirtualDisplay = display;
}

void MenuStateMachine::InjectCore(Core* core)
{
    m_core = core;
    if (!core)
        return;
    m_inputManager = core->GetInputManager();
    m_eventManager = core->GetEventManager();
    if (m_inputManager)
        for (int32_t key : {QX::KEY_LEFT_CONTROL, QX::KEY_RIGHT_CONTROL})
            m_inputManager->AddBinding(key, QX::KEY_ACTION_RELEASE,
                                       new MethodInputBinding<MenuStateMachine>(
                                           QX::KEY_ACTION_RELEASE, this, &MenuStateMachine::OnMenuButtonOverrideDemo));
    if (m_eventManager)
    {
        m_eventManager->Register<QX::BasicEvents::GUIAction>(this, kActionMask);
        m_eventManager->Register<QX::BasicEvents::GUIPress>(this, kPressMask);
        m_eventManager->Register<QX::BasicEvents::GUIHover>(this, kHoverMask);
    }
    m_wristMenu.reset(new WristChannelToggles(core));
}

void MenuStateMachine::SetToolchain(const std::shared_ptr<Toolchain>& toolchain)
{
    m_toolchain = toolchain;
    ReloadToolbar(m_eventManager);
}

// --- the stack -------------------------------------------------------------

void MenuStateMachine::Push(IState* state)
{
    state->m_toolchain = m_toolchain;
    std::cout << "PushState: " << m_states.size() << std::endl;
    if (!m_states.empty())
        m_states.back()->OnPause();
    m_states.push_back(state);
    state->OnEnter();
    // A state that pushed another one while entering stays paused under it:
    // its panel must not take input meanwhile.
    if (state->m_root && m_eventManager && m_states.back() == state)
        state->m_root->RegisterEvents(m_eventManager, kFrontStateMask);
    BroadcastMenuState();
}

void MenuStateMachine::Detach(IState* state)
{
    if (state->m_root)
        state->m_root->UnregisterEvents();
    if (m_inputManager)
        m_inputManager->RemoveBindings(dynamic_cast<const void*>(state));
    if (m_eventManager)
        m_eventManager->RemoveListenerFromAll(state);
}

void MenuStateMachine::PopState()
{
    // The bottom state stays: without it nothing would answer the stack's
    // queries or take the menu button.
    if (m_states.size() <= 1)
    {
        Print(PRINT_WARNING, "PopState: the last menu state stays on the stack.");
        PrintFunc("File:%s\nline:%d\n", kMenuStateMachineSourceName, __LINE__);
        return;
    }
    IState* state = m_states.back();
    std::cout << "PopState: " << m_states.size() << std::endl;
    Detach(state);
    state->OnExit();
    m_statesToDelete.push_back(state);
    m_states.pop_back();
    m_isDeleteComplete = false;
    if (!m_states.empty())
        m_states.back()->OnResume();
    BroadcastMenuState();
}

void MenuStateMachine::PopToBase()
{
    const int base = m_core && m_core->GetCurrentProject() ? IState::PROJECT_VIEWER : IState::IDLE;
    while (m_states.size() > 1 && m_states.back()->GetType() != base)
        PopState();
}

void MenuStateMachine::Reset()
{
    while (!m_states.empty())
    {
        IState* state = m_states.back();
        Detach(state);
        state->OnExit();
        m_states.pop_back();
        delete state;
    }
}

void MenuStateMachine::CloseProject()
{
    Unregister(m_wristMenuRoot);
    if (m_core)
    {
        // In a session the shared state closes the project for everyone.
        if (StopPlaybackAndLeaveSession(m_core->GetNarrationPlayer(), m_core->GetPresentationManager(),
                                        m_core->GetMultiplayerClient()))
            return;
        // Without a project there is no playback to stop.
        if (VoxelProject* project = m_core->GetCurrentProject())
            project->SetPlayState(false, true);
    }
    while (m_states.size() > 1 && m_states.back()->GetType() != IState::IDLE)
        PopState();
    PushState<MainMenuState>();
    VirtualDisplay* display = m_core ? m_core->GetVirtualDisplay() : m_virtualDisplay;
    if (display)
        display->SetViewVisible(VIEW_STATE, true);
}

bool MenuStateMachine::IsGivenState(int type) const
{
    return !m_states.empty() && m_states.back()->GetType() == type;
}

DenseVoxelActionMenuState* MenuStateMachine::GetDenseVoxelActionMenuState() const
{
    return m_states.empty() ? nullptr : dynamic_cast<DenseVoxelActionMenuState*>(m_states.back());
}

void MenuStateMachine::BroadcastMenuState()
{
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    if (!client || m_states.empty())
        return;
    const uint16_t type = m_states.back()->GetType();
    if (client->GetState() == MultiplayerClient::Recording)
    {
        client->UpdateNarrationMenuState(type);
        client->UpdateAreMenusOpen(0, m_isMenuOpen);
    }
    else if (client->GetState() == MultiplayerClient::Connected)
    {
        const StateSync::WorldState::GlobalRecord* shared =
            m_core->GetWorldState() ? m_core->GetWorldState()->GetGlobalRecord() : nullptr;
        if (shared && client->GetUserId() == shared->NarrationMenuState[1])
            client->UpdateNarrationMenuState(static_cast<uint16_t>(client->GetUserId() * 256 + type));
    }
}

// --- menu button -----------------------------------------------------------

void MenuStateMachine::SetIsMenuOpen(bool open, bool resetPosition)
{
    if (resetPosition && m_core && m_core->GetVirtualDisplay())
        m_core->GetVirtualDisplay()->ResetPosition(false, false);
    if (m_virtualDisplay)
        m_virtualDisplay->SetViewVisible(VIEW_TOOL_LIST, false);
    m_isMenuOpen = open;
}

void MenuStateMachine::OnMenuButton()
{
    if (!m_isMenuButtonEnabled)
        return;
    if (m_core && m_core->GetVirtualDisplay())
        m_core->GetVirtualDisplay()->ResetPosition(false, false);
    if (m_virtualDisplay)
        m_virtualDisplay->SetViewVisible(VIEW_TOOL_LIST, false);
    m_isMenuOpen = !m_isMenuOpen;
    if (m_virtualDisplay)
        m_virtualDisplay->ResetPosition(false, false);
    if (IsGivenState(IState::IDLE))
        PushState<MainMenuState>();
    else if (IsGivenState(IState::PROJECT_VIEWER))
        PushState<DenseVoxelActionMenuState>();
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    if (client && (client->GetState() == MultiplayerClient::Connected ||
                   client->GetState() == MultiplayerClient::Recording))
    {
        const StateSync::WorldState::GlobalRecord* shared =
            m_core->GetWorldState() ? m_core->GetWorldState()->GetGlobalRecord() : nullptr;
        if (shared)
            client->UpdateAreMenusOpen(shared->AreMenusOpen, m_isMenuOpen);
    }
}

void MenuStateMachine::OnMenuButtonOverrideDemo()
{
    const bool demo = ConfigManager::GetBoolVariable("demoMode");
    if (demo)
        ConfigManager::SetBoolVariable("demoMode", false);
    OnMenuButton();
    if (demo)
        ConfigManager::SetBoolVariable("demoMode", true);
}

void MenuStateMachine::OnAction()
{
    if (IState* front = GetFrontState())
        front->OnAction();
    if (!m_eventManager)
        return;
    QX::GUICursorPress release;
    release.m_isPressed = false;
    release.m_hand = 0;
    m_eventManager->Dispatch(release, QX::k_allEventsMask);
}

// --- accessors -------------------------------------------------------------

GUIElement* MenuStateMachine::GetViewRoot(int view) const
{
    switch (view)
    {
        case VIEW_STATE: return m_states.empty() ? nullptr : m_states.back()->GetRoot();
        case VIEW_NAVIGATION: return m_navigationBar.get();
        case VIEW_TOOLBAR_RIGHT: return m_toolbarRight.get();
        case VIEW_TOOLBAR_LEFT: return m_toolbarLeft.get();
        case VIEW_TOOLMENU_RIGHT: return m_toolMenuRight.get();
        case VIEW_TOOLMENU_LEFT: return m_toolMenuLeft.get();
        case VIEW_PODIUM: return m_viewerPodium.get();
        case VIEW_PROMPT: return m_promptRoot.get();
        case VIEW_TOOL_LIST: return m_toolListRoot.get();
        case VIEW_WRIST: return m_wristMenuRoot.get();
        case VIEW_RADIAL_SECONDARY: return m_radialMenuRoots[0];
        case VIEW_RADIAL_PRIMARY: return m_radialMenuRoots[1];
        default: return nullptr;
    }
}

GUIElement* MenuStateMachine::GetNarratorPanel(int view) const
{
    switch (view)
    {
        case VIEW_TOOLBAR_RIGHT: return m_narratorToolbarRight.get();
        case VIEW_TOOLBAR_LEFT: return m_narratorToolbarLeft.get();
        case VIEW_TOOLMENU_RIGHT: return m_narratorToolMenuRight.get();
        case VIEW_TOOLMENU_LEFT: return m_narratorToolMenuLeft.get();
        default: return nullptr;
    }
}

void MenuStateMachine::SetRadialMenuRoot(GUIElement* root, bool primary)
{
    m_radialMenuRoots[primary ? 1 : 0] = root;
}

void MenuStateMachine::DeleteLater(GUIElement* element)
{
    if (element)
        m_detachedElements.push_back(element);
}

// --- per frame -------------------------------------------------------------

void MenuStateMachine::OnTick(float dt, QX::Camera*)
{
    m_oldPromptRoot.reset();
    MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    if (client && client->IsActiveState())
        PublishMenuPanelVisibility();
    else
        m_menuPanelVisibility = 0xFFFFFFFFu;
    const StateSync::WorldState::GlobalRecord* shared =
        m_core && m_core->GetWorldState() ? m_core->GetWorldState()->GetGlobalRecord() : nullptr;
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    if (m_narratorVirtualDisplay && shared &&
        ((narration && narration->GetState() == 2) ||
         (client && client->GetState() == MultiplayerClient::Connected)))
    {
        const uint32_t v = shared->MenuPanelVisibility;
        const std::pair<int, int> mirrored[] = {{0, 0}, {1, 1}, {4, 3}, {5, 4}, {2, 8}, {3, 9}, {8, 10}};
        for (const auto& entry : mirrored)
            m_narratorVirtualDisplay->SetViewVisible(entry.first, ((v >> entry.second) & 1u) != 0);
        if (v & (1u << 10))
        {
            const bool primary = (v & (1u << 30)) != 0;
            m_narratorVirtualDisplay->SetToolListPrimary(primary);
            m_narratorVirtualDisplay->SetViewVisible(primary ? VIEW_TOOLMENU_RIGHT : VIEW_TOOLMENU_LEFT, false);
        }
    }
    if (m_states.empty())
        return;
    // The project went away under the viewer: back to the main menu.
    if (IsProjectViewerState() && !(m_core && m_core->GetCurrentProject()))
    {
        PopToBase();
        PushState<MainMenuState>();
    }
    m_states.back()->OnTick(dt);
    TickPanels();
    if (m_virtualDisplay)
        for (int view = 0; view < VirtualDisplay::k_viewCount; ++view)
            if (GUIElement* root = GetViewRoot(view))
                if (m_virtualDisplay->IsViewVisible(view))
                    root->Layout(m_virtualDisplay->GetSurface(view), dt, true);
    if (m_virtualDisplay)
        m_virtualDisplay->SetEnabled(m_isMenuOpen || m_virtualDisplay->IsViewVisible(VIEW_PODIUM));
    while (!m_statesToDelete.empty())
    {
        delete m_statesToDelete.back();
        m_statesToDelete.pop_back();
        m_isDeleteComplete = true;
    }
    for (GUIElement* element : m_detachedElements)
        delete element;
    m_detachedElements.clear();
    if (m_areHiddenToolsDirty)
    {
        RefreshToolList();
        m_areHiddenToolsDirty = false;
    }
    if (client && shared && client->GetState() == MultiplayerClient::Connected && client->GetUserId() >= 0 &&
        client->GetUserId() < 32)
    {
        const uint32_t open = shared->AreMenusOpen;
        if ((((open >> client->GetUserId()) & 1u) != 0) != m_isMenuOpen)
            client->UpdateAreMenusOpen(open, m_isMenuOpen);
    }
    if (m_toolListContainer && m_toolListButtonStyler)
        m_toolListContainer->ForEachChild(m_toolListButtonStyler);
    if (m_promptTimeLeft > 0.0f)
    {
        m_promptTimeLeft -= dt;
        if (m_promptTimeLeft <= 0.0f && m_virtualDisplay)
            m_virtualDisplay->SetViewVisible(VIEW_PROMPT, false);
    }
    TickViewerPodium();
}

void MenuStateMachine::TickPanels()
{
    if (!m_virtualDisplay)
        return;
    GUILoader* loader = GUILoader::GetInstance();
    const glm::vec4 white = loader->GetColorVariable("White");
    const glm::vec4 inactive = loader->GetColorVariable("InactiveLightGray");
    const glm::vec4 offWhite = loader->GetColorVariable("OffWhite");
    const bool project = m_core && m_core->GetCurrentProject();
    const bool leftMenu = m_virtualDisplay->IsViewVisible(VIEW_TOOLMENU_LEFT);
    const bool rightMenu = m_virtualDisplay->IsViewVisible(VIEW_TOOLMENU_RIGHT);
    const int primarySlot = m_toolchain ? m_toolchain->GetPrimarySlotIndex() : -1;
    const int secondarySlot = m_toolchain ? m_toolchain->GetSecondarySlotIndex() : -1;

    const bool locked = m_virtualDisplay->GetIsLocationLocked();
    for (GUIElement* root : {m_navigationBar.get(), m_viewerPodium.get()})
        if (GUIElement* pin = Find(root, "PinIcon"))
        {
            SetColour(pin, locked ? white : offWhite);
            SetTexture(pin, locked ? "pin_off.pvr" : "pin.pvr");
        }
    const bool podium = m_virtualDisplay->IsViewVisible(VIEW_PODIUM);
    Show(Find(m_navigationBar.get(), "LockButton"), !podium);
    Show(Find(m_navigationBar.get(), "GrabBar"), !podium);
    // Without a tool chain no slot is current: no indicator shows.
    for (int i = 0; i < 3; ++i)
    {
        const std::string name = "Indicator" + std::to_string(i + 1);
        if (GUIElement* indicator = Find(m_toolbarLeft.get(), name))
            indicator->m_visible = secondarySlot == i && !leftMenu;
        if (GUIElement* indicator = Find(m_toolbarRight.get(), name))
            indicator->m_visible = primarySlot == i && !rightMenu;
    }
    const int front = m_states.back()->GetType();
    const bool mainView = m_virtualDisplay->IsViewVisible(VIEW_STATE);
    for (const NavigationButton& button : kNavigationButtons)
    {
        if (button.type == 9)
            continue;
        GUIElement* element = Find(m_navigationBar.get(), button.name);
        if (!element)
            continue;
        if (button.needsProject && !project)
        {
            element->m_selected = false;
            element->SetActive(false);
            SetColour(element->FindElement("Icon"), inactive);
        }
        else
        {
            element->m_selected = front == button.type && mainView;
            element->SetActive(true);
            SetColour(element->FindElement("Icon"), white);
        }
    }
}

void MenuStateMachine::TickViewerPodium()
{
    if (!m_core)
        return;
    NarrationPlayer* narration = m_core->GetNarrationPlayer();
    LearningModuleState* modules = m_core->GetLearningModuleState();
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    const bool playing = Narrating(narration) || (modules && modules->IsRunning());
    if (m_virtualDisplay)
        m_virtualDisplay->SetViewVisible(VIEW_PODIUM, playing && !(keyFrames && keyFrames->GetIsCapturing()));
    if (!playing || !m_viewerPodium)
        return;
    const float gain = ConfigManager::GetFloatVariable("globalAudioGain");
    if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(Find(m_viewerPodium.get(), "VolumeSlider")))
        slider->SetValue(gain);
    const int state = narration ? narration->GetState() : 0;
    if (GUIElement* button = Find(m_viewerPodium.get(), "PlayPauseButton"))
    {
        button->SetActive(state == 2 || state == 3);
        if (state == 2 || state == 3)
            SetTexture(button->FindElement("Icon"), state == 3 ? "play_icon_white.pvr" : "pause_icon_white.pvr");
    }
    SetTexture(Child(m_viewerPodium.get(), "VolumeButton", "Icon"), gain == 0.0f ? "mute.pvr" : "sound.pvr");
    if (state == 2)
        UpdateCurrentPresentationTime(-2147483648.0f, true, -1);
    PresentationManager* presentations = m_core->GetPresentationManager();
    if (m_isSeekBarHovered && (Presenting(presentations) || state == 2 || state == 3))
        DrawSeekPreview();
}

void MenuStateMachine::ComposeSeekPreview(const SeekPreviewKey& key)
{
    TextEngine* text = TextEngine::GetInstance();
    LabelTextureFactory* labels = m_core->GetLabelTextureFactory();
    const int large = text->GetFontStyleIndex("Large");
    const glm::vec4 ink(0.0f, 0.0f, 0.0f, 255.0f);
    const glm::vec4 background(0.23f, 0.23f, 0.23f, 1.0f);
    const glm::ivec2 dpi = text->GetDPI();
    std::shared_ptr<QX::Texture> picture;
    if (!key.scene.empty())
    {
        text->SetDPI(72, 72);
        const std::string name = text->GetWordWrappedString(key.scene, kThumbnailWidth, large);
        const glm::ivec2 size(kThumbnailWidth, kThumbnailHeight);
        picture = UprightCopy(labels->GetLabelTexture(name, ink, background, large, size, false), size);
    }
    else if (key.picture)
        picture = ThumbnailTexture(*key.picture);
    const glm::ivec2 labelSize(kThumbnailWidth, kTimeLabelHeight);
    const std::shared_ptr<QX::Texture> time = UprightCopy(
        labels->GetLabelTexture(key.elapsed, ink, background, large, labelSize, false), labelSize);

    // Composed off screen into a texture of its own: the one drawn last
    // frame may still be queued.
    GUIElement* image = Find(m_seekThumbnail.get(), "Image");
    if (image)
    {
        image->m_visible = picture != nullptr;
        if (picture)
            if (const std::shared_ptr<QX::Material>& material = image->GetRenderProxy().GetMaterial())
                material->SetFirstTexture(picture);
    }
    if (GUIElement* label = Find(m_seekThumbnail.get(), "TimeLabel"))
        if (const std::shared_ptr<QX::Material>& material = label->GetRenderProxy().GetMaterial())
            material->SetFirstTexture(time);
    std::shared_ptr<QX::Texture> composed = QX::Texture::CreateDrawTarget(kThumbnailWidth, kThumbnailHeight, GL_RGBA8);
    composed->width = kThumbnailWidth;
    composed->height = kThumbnailHeight;
    composed->mipCount = 1;
    composed->bottomRowFirst = true;
    m_seekThumbnailFrameBuffer->AttachTexture(composed);

    GUILayoutContext context;
    context.aspect = static_cast<float>(kThumbnailWidth) / static_cast<float>(kThumbnailHeight);
    context.widthPixels = kThumbnailWidth;
    context.heightPixels = kThumbnailHeight;
    m_seekThumbnail->Layout(context, 0.0f, true);
    GLint drawBuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    m_seekThumbnailFrameBuffer->Bind();
    glViewport(0, 0, kThumbnailWidth, kThumbnailHeight);
    glClear(GL_COLOR_BUFFER_BIT);
    text->SetScreenSize(kThumbnailWidth, kThumbnailHeight);
    text->SetDPI(72, 72);
    glm::mat4 projection(1.0f);
    projection[0][0] = static_cast<float>(kThumbnailHeight) / static_cast<float>(kThumbnailWidth);
    m_seekThumbnail->Draw(projection, true);
    text->Flush();
    m_seekThumbnailFrameBuffer->Unbind();
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(drawBuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (culling)
        glEnable(GL_CULL_FACE);
    text->SetDPI(dpi.x, dpi.y);
    m_seekPreviewTexture = composed;
}

void MenuStateMachine::DrawSeekPreview()
{
    TextEngine* text = TextEngine::GetInstance();
    LabelTextureFactory* labels = m_core->GetLabelTextureFactory();
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    if (!m_virtualDisplay || !m_seekThumbnail || !m_seekThumbnailFrameBuffer || !text || !labels || !geometry)
        return;
    NarrationPlayer* narration = m_core->GetNarrationPlayer();
    PresentationManager* presentations = m_core->GetPresentationManager();

    // What the hovered time shows: a module's scene its name, else the seek
    // thumbnail there.
    const std::pair<int, float> target = SeekPositionToTime(m_seekBarPosition);
    float duration = 0.0f;
    SeekPreviewKey key;
    if (Presenting(presentations))
    {
        duration = presentations->GetCurrentPlayingPresentationDuration();
        const std::vector<int> order = presentations->GetCurrentPresentationOrder();
        if (target.first >= 0 && target.first < static_cast<int>(order.size()) && order[target.first] == 1)
            key.scene = presentations->GetSceneName(target.first);
        else
            key.picture = std::make_shared<Raster>(presentations->GetSeekThumbnail(target.second));
    }
    else if (narration)
    {
        duration = narration->GetPlayingNarrationDuration();
        key.picture = std::make_shared<Raster>(narration->GetSeekThumbnail(target.second));
    }
    key.elapsed = PlaybackLabels::ElapsedText(std::max(0.0f, std::min(target.second, duration)));
    const auto pixels = [](const SeekPreviewKey& k) { return k.picture ? k.picture->GetData() : nullptr; };
    if (!m_seekPreviewTexture || key.scene != m_seekPreviewKey.scene || key.elapsed != m_seekPreviewKey.elapsed ||
        pixels(key) != pixels(m_seekPreviewKey))
    {
        ComposeSeekPreview(key);
        m_seekPreviewKey = key;
    }
    const std::shared_ptr<QX::Texture> composed = m_seekPreviewTexture;

    // Above the hovered point of the bar, on the podium.
    const float W = 0.8f * m_virtualDisplay->GetSize().x;
    const float x = W * (0.1f + 0.8f * m_seekBarPosition) - 0.5f * W;
    const float half = 0.125f * W;
    const float bottom = 0.09f;
    const float top = 0.09f + 0.25f * W * 0.703125f;
    const glm::mat4 podium = m_virtualDisplay->GetViewerPodiumTransform();
    const auto corner = [&podium](float cx, float cy) { return glm::vec3(podium * glm::vec4(cx, cy, 0.01f, 1.0f)); };
    const glm::ivec4 white(255);
    geometry->SetQuadTexture(composed, glm::ivec2(0), glm::ivec2(0));
    // Drawn through a frame buffer, the picture's first row is its bottom.
    geometry->AddVertex(corner(x - half, bottom), 0.05f, white);
    geometry->AddVertex(corner(x + half, bottom), 0.05f, white);
    geometry->AddVertex(corner(x - half, top), 0.05f, white);
    geometry->EndRoundedPlanes();
}

void MenuStateMachine::PublishMenuPanelVisibility()
{
    if (!m_virtualDisplay)
        return;
    const VirtualDisplay& d = *m_virtualDisplay;
    auto bit = [](bool on, int n) { return on ? (1u << n) : 0u; };
    uint32_t v = 0;
    bool toolList = true;
    if (m_isMenuOpen)
        v = bit(d.IsViewVisible(0), 0) | bit(d.IsViewVisible(1), 1) | bit(d.IsViewVisible(4), 3) |
            bit(d.IsViewVisible(5), 4) | bit(d.IsViewVisible(2), 8) | bit(d.IsViewVisible(3), 9);
    else if (!d.IsViewLocked(4) && !d.IsViewLocked(5))
        toolList = false;
    else
    {
        if (d.IsViewLocked(4))
            v |= bit(true, 8) | bit(d.IsViewVisible(4), 3);
        if (d.IsViewLocked(5))
            v |= bit(true, 9) | bit(d.IsViewVisible(5), 4);
    }
    if (toolList && d.IsViewVisible(VIEW_TOOL_LIST))
        v |= bit(true, 10) | bit(d.GetIsToolListPrimary(), 30);
    if (v != m_menuPanelVisibility)
    {
        if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
            client->UpdateMenuPanelVisibility(v);
        m_menuPanelVisibility = v;
    }
}

void MenuStateMachine::DrawView(int view, GUIElement* root, bool cursor)
{
    static_assert(kPanelViews == VirtualDisplay::k_viewCount, "one drawing record per view");
    if (!root || view < 0 || view >= kPanelViews || !m_virtualDisplay->IsViewVisible(view))
        return;
    // A panel whose drawing would be the last one's keeps its pixels: the
    // menus' panels are most of a frame's drawing, and most frames change
    // none of them.
    QX::DrawFingerprint fingerprint;
    m_virtualDisplay->AddViewToFingerprint(view, fingerprint, cursor);
    fingerprint.AddValue(root);
    root->AddToFingerprint(fingerprint, true);
    ViewDrawing& last = m_viewDrawings[static_cast<size_t>(view)];
    const bool unchanged = last.kept && !fingerprint.IsVolatile() && last.fingerprint == fingerprint.Value();
    if (unchanged)
    {
        m_virtualDisplay->KeepView(view);
        return;
    }
    last.kept = !fingerprint.IsVolatile();
    last.fingerprint = fingerprint.Value();
    ++last.draws;
    m_virtualDisplay->Bind(view);
    root->Draw(m_virtualDisplay->GetProjectionMatrix(view), true);
    TextEngine::GetInstance()->Flush();
    if (cursor)
        m_virtualDisplay->DrawCursor(view);
    m_virtualDisplay->UnBind();
}

int MenuStateMachine::GetViewDrawCount(int view) const
{
    return view >= 0 && view < kPanelViews ? m_viewDrawings[static_cast<size_t>(view)].draws : 0;
}

void MenuStateMachine::OnUIPreRender()
{
    if (m_states.empty() || !m_virtualDisplay)
        return;
    if (!m_isMenuOpen && !m_virtualDisplay->IsViewLocked(4) && !m_virtualDisplay->IsViewLocked(5))
        m_viewsPreRendered = false;
    else
    {
        if (!m_viewsPreRendered)
            m_virtualDisplay->TrigerFadeOut();
        for (int view = VIEW_STATE; view <= VIEW_PODIUM; ++view)
            DrawView(view, GetViewRoot(view), true);
        m_viewsPreRendered = true;
    }
    DrawView(VIEW_WRIST, m_wristMenuRoot.get(), true);
    DrawView(VIEW_RADIAL_SECONDARY, m_radialMenuRoots[0], false);
    DrawView(VIEW_RADIAL_PRIMARY, m_radialMenuRoots[1], false);
    DrawView(VIEW_PROMPT, m_promptRoot.get(), true);
    DrawView(VIEW_TOOL_LIST, m_toolListRoot.get(), true);
    DrawView(VIEW_PODIUM, m_viewerPodium.get(), true);
    m_states.back()->OnUIPreRender();
    if (!m_isMenuOpen || !m_core)
        return;
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    const std::shared_ptr<InteractivePoint> handle = m_virtualDisplay->GetHandleObject();
    if (!client || !handle)
        return;
    const StateSync::WorldState::GlobalRecord* shared =
        m_core->GetWorldState() ? m_core->GetWorldState()->GetGlobalRecord() : nullptr;
    if (client->GetState() == MultiplayerClient::Recording ||
        (client->GetState() == MultiplayerClient::Connected && shared &&
         client->GetUserId() == shared->NarrationMenuState[1]))
        client->UpdateNarrationMenuTransform(handle->GetModelMatrix());
}

void MenuStateMachine::OnUIRender(QX::Camera* camera)
{
    if (m_states.empty())
        return;
    if (m_virtualDisplay)
    {
        if (m_isMenuOpen)
            m_virtualDisplay->Draw(camera, true, false);
        else if (m_virtualDisplay->HasHandleMenu())
            m_virtualDisplay->Draw(camera, false, false);
    }
    m_states.back()->OnUIRender(camera);
}

void MenuStateMachine::OnNonUIRender(QX::Camera* camera)
{
    for (size_t i = m_states.size(); i > 1; --i)
        if (m_states[i - 1]->WantsNonUIRender())
        {
            m_states[i - 1]->OnNonUIRender(camera);
            return;
        }
}
