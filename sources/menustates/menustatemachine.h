#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/screenbuffersizes.h"
#include "menustates/istate.h"
#include "menustates/menustates.h"
#include "menustates/playbacklabels.h"
#include "menustates/wristchanneltoggles.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "statesync/worldstate.h"

class Core;
class GUIElement;
class Raster;
class NullController;
class InputManager;
class Toolchain;
class VirtualDisplay;
namespace QX
{
class Camera;
class EventManager;
class FrameBuffer;
class Texture;
} // namespace QX

// The engine's one owner of which menu is open: a stack of menu states (the
// idle state or the project viewer at the bottom, the open menu on top), the
// fixed panels of the main virtual display (navigation bar, tool bars, tool
// menus, tool list, prompt, viewer podium, wrist menu, radial menus) and the
// receivers of their events. Main thread only.
class ORV_API MenuStateMachine : public QX::EventReceiver<QX::BasicEvents::GUIAction>,
                                 public QX::EventReceiver<QX::BasicEvents::GUIPress>,
                                 public QX::EventReceiver<QX::BasicEvents::GUIHover>
{
public:
    // Takes the main virtual display (may be null: nothing is shown then)
    // and loads the radial menu, the seek thumbnail and the scene tick mark.
    explicit MenuStateMachine(VirtualDisplay* virtualDisplay = nullptr);
    // Deletes the states still on the stack, after taking their bindings and
    // registrations away, then the panels.
    ~MenuStateMachine() override;
    MenuStateMachine(const MenuStateMachine&) = delete;
    MenuStateMachine& operator=(const MenuStateMachine&) = delete;

    // Stores the narrator display.
    void SetNarratorVirtualDisplay(VirtualDisplay* display);
    // Wires the machine to the core's input and event managers: both Control
    // keys (on release) open and close the menus, the three receivers listen
    // to the panels' masks, and the wrist menu's toggles are made.
    void InjectCore(Core* core);
    // Stores the tool chain and loads the panels.
    void SetToolchain(const std::shared_ptr<Toolchain>& toolchain);

    // --- the stack ---------------------------------------------------------
    // Makes a new state of type T the front state and returns it.
    template <class T>
    T* PushState()
    {
        T* state = new T(this);
        Push(state);
        return state;
    }
    // Removes the front state; it is deleted by the next tick. The last
    // state is never removed.
    void PopState();
    // Pops down to the base state (the project viewer with a project, else
    // the idle state).
    void PopToBase();
    // Removes and deletes every state at once; the caller pushes a new base.
    void Reset();
    // Leaves the open project through the menus: playback stops, the stack
    // goes down to the idle state and the main menu opens.
    void CloseProject();
    // Null on an empty stack.
    IState* GetFrontState() const { return m_states.empty() ? nullptr : m_states.back(); }
    bool IsBaseState() const { return m_states.size() == 1; }
    bool IsGivenState(int type) const;
    bool IsProjectBaseState() const { return IsGivenState(IState::DENSE_VOXEL_ACTION); }
    bool IsProjectViewerState() const { return IsGivenState(IState::PROJECT_VIEWER); }
    bool IsDeleteComplete() const { return m_isDeleteComplete; }
    // The stack, bottom first.
    const std::vector<IState*>& GetStates() const { return m_states; }
    // The front state as the visualisation menu; null when it is another.
    DenseVoxelActionMenuState* GetDenseVoxelActionMenuState() const;

    // --- menu button -------------------------------------------------------
    bool IsMenuOpen() const { return m_isMenuOpen; }
    void SetIsMenuOpen(bool open, bool resetPosition = true);
    void SetMenuButtonEnabled(bool enabled) { m_isMenuButtonEnabled = enabled; }
    bool IsMenuButtonEnabled() const { return m_isMenuButtonEnabled; }
    // Opens or closes the menus: the main menu over the idle state, the
    // visualisation menu over the project viewer.
    void OnMenuButton();
    // The same while the configuration is in demo mode (both Control keys).
    void OnMenuButtonOverrideDemo();
    // The host's generic action: the front state's, then every pressed GUI
    // element is released.
    void OnAction();

    // --- events -------------------------------------------------------------
    // The panels' actions (mask 0xF9A): the navigation bar opens menus, the
    // tool bars and menus choose, open and lock tools, the prompt's options
    // run their callbacks, the podium drives playback. Unknown names: nothing.
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    // The navigation bar's and podium's presses (mask 0x802): the grab bar
    // hands the display's handle to the pressing hand's object mover.
    void OnEvent(const QX::BasicEvents::GUIPress& event) override;
    // The podium's hovers (mask 0x800): the seek bar grows while hovered.
    void OnEvent(const QX::BasicEvents::GUIHover& event) override;

    // --- per frame ----------------------------------------------------------
    // Deferred deletions, the panels' state and layout, the front state's
    // tick, the prompt timer and the viewer podium.
    void OnTick(float dt, QX::Camera* camera);
    // Draws the shown panels into their views, then the front state's.
    void OnUIPreRender();
    // Per eye: the main display with its panels while a menu is open, else
    // with what is held at hand, then the front state.
    void OnUIRender(QX::Camera* camera);
    // The topmost state above the bottom one that wants to draw into the
    // scene.
    void OnNonUIRender(QX::Camera* camera);

    // --- the narrator display -------------------------------------------------
    // Follows the narrating user's front menu: the menu state type in the low
    // byte, the narrating user's slot in the high byte. Types 1 to 6 keep a
    // display-only copy of that menu (paused: it never reacts); any other
    // type removes the copy when the task pool next drains its completions.
    void UpdateNarrationMenuState(uint16_t value);
    // After OnUIPreRender: the narrating user's panels into the narrator
    // display's views, with the copy's lasers and tool menus while a shared
    // record is there. A presenter does not mirror itself.
    void OnNarratorUIPreRender();
    // Per eye: the narrator display's panels while the narrating user has a
    // menu open, then the remote users' radial menus.
    void OnNarratorUIRender(QX::Camera* camera);
    // The hand's narrator tool menu shows that tool (primary: the right
    // menu): a name that is empty or already shown changes nothing.
    void SetNarratorToolName(bool right, const std::string& name);
    const std::string& GetNarratorToolName(bool right) const
    {
        return right ? m_narratorRightToolName : m_narratorLeftToolName;
    }
    IState* GetNarratorState() const { return m_narratorState.get(); }
    int GetNarratorUserId() const { return m_narratorUserId; }
    bool IsNarratorMenuOpen() const { return m_narratorMenuOpen; }
    VirtualDisplay* GetNarratorVirtualDisplay() const { return m_narratorVirtualDisplay; }
    // The local user's slot as the narrator display compares it: the
    // multiplayer client's (-1 outside a session) unless one was set here.
    int GetLocalUserId() const;
    void SetLocalUserIdOverride(int id) { m_localUserIdOverride = id; }
    void ClearLocalUserIdOverride() { m_localUserIdOverride = kNoUserIdOverride; }

    // --- panels -------------------------------------------------------------
    // Loads every panel but the wrist menu, each under its view's mask, and
    // fresh display-only copies of the tool bars and menus for the narrator.
    void ReloadToolbar(QX::EventManager* eventManager);
    // Rebuilds the wrist menu and the tool menus for the current project.
    void ReloadProjectDependentMenus(int channels);
    // The wrist menu with a check box per channel, for 2 to 4 channels of
    // a single project; none (view 9 hidden) otherwise.
    void ReloadWristMenu(int channels, bool attached);
    // Rebuilds the podium's seek bar, title and end time for what plays.
    void ReloadViewerPodium();
    // Greys the podium's controls that what plays cannot use.
    void ReloadSeekableUIElements();
    void UpdateScreenSize(const QX::ScreenBufferSizes& sizes);

    // --- prompts (view 7) ---------------------------------------------------
    // Each refuses (false, nothing changes) while view 7 is visible.
    // Loads "Prompt.xml" with the texts and up to three option buttons; a
    // button shows only when its callback is set.
    bool ShowPrompt(const std::string& label, const std::string& title, const std::string& option1Text,
                    const std::string& option2Text, const std::string& option3Text,
                    const std::function<void()>& option1, const std::function<void()>& option2,
                    const std::function<void()>& option3, const std::shared_ptr<QX::Texture>& icon = nullptr);
    // A message without buttons that hides after the seconds.
    bool ShowPrompt(const std::string& text, float seconds);
    // The caller's GUI file; its "prompt_setter" events go to setter.
    bool ShowSetterPrompt(const std::string& file, const std::function<void()>& option1,
                          const std::function<void()>& option2,
                          const std::function<void(const QX::BasicEvents::GUIAction&)>& setter);
    bool ShowVoicePrompt(const std::string& label, const std::string& option1Text, const std::string& option2Text,
                         const std::function<void()>& option1, const std::function<void()>& option2);
    // The text of a label of the shown prompt tree; an unknown name is
    // ignored.
    void UpdateSetterPromptLabels(const std::pair<std::string, std::string>& label);
    // A value of an element of the prompt tree by kind: 0 slider value, 1
    // drag offset, 2 the material's "u_color", 3 the element's colour. Too
    // few values for the kind: ignored with a warning.
    void UpdateSetterPromptParameter(const std::pair<std::string, std::vector<float>>& parameter, int kind);
    // The podium's current time (the sentinel -2147483648 reads the
    // player's), the thumb when asked and the scene ticks' colours.
    void UpdateCurrentPresentationTime(float time, bool moveThumb, int currentScene);
    // The podium's playback speed text.
    void UpdatePlaybackSpeed();
    // The seek bar position's (scene index, time) and back, for what plays.
    std::pair<int, float> SeekPositionToTime(float position) const;
    float TimeToSeekPosition(float time) const;

    // --- accessors ----------------------------------------------------------
    Core* GetCore() const { return m_core; }
    QX::EventManager* GetEventManager() const { return m_eventManager; }
    InputManager* GetInputManager() const { return m_inputManager; }
    VirtualDisplay* GetVirtualDisplay() const { return m_virtualDisplay; }
    // How many times the view was drawn into its panel (a panel whose
    // drawing would not change is not drawn again).
    int GetViewDrawCount(int view) const;
    // The seek preview composed last (320 x 225): what the podium shows
    // above the hovered point of its seek bar; null before the first.
    const std::shared_ptr<QX::Texture>& GetSeekPreviewTexture() const { return m_seekPreviewTexture; }
    const std::shared_ptr<Toolchain>& GetToolchain() const { return m_toolchain; }
    WristChannelToggles* GetWristMenu() const { return m_wristMenu.get(); }
    GUIElement* GetPromptRoot() const { return m_promptRoot.get(); }
    GUIElement* GetToolMenuRoot(bool right) const { return right ? m_toolMenuRight.get() : m_toolMenuLeft.get(); }
    // The tree drawn into a view (0 the front state's root, 1 to 11 the
    // panels); null for none.
    GUIElement* GetViewRoot(int view) const;
    // Not owned: the radial menu components keep their roots.
    void SetRadialMenuRoot(GUIElement* root, bool primary);
    GUIElement* GetNarratorPanel(int view) const;
    const std::vector<SeekSegment>& GetSeekSegments() const { return m_seekSegments; }
    uint32_t GetMenuPanelVisibility() const { return m_menuPanelVisibility; }
    void SetAreHiddenToolsDirty(bool dirty) { m_areHiddenToolsDirty = dirty; }
    // The narrator's visualisation menu copy rebuilds its panels at the next
    // update with the same type.
    void SetShouldRegenerateNarratorMenu() { m_shouldRegenerateNarratorMenu = true; }
    // Kept until the next tick (a handler may still run inside it).
    void DeleteLater(GUIElement* element);

    // --- the tool choice's ---------------------------------------------------
    // Gives the hand the tool of that name, in its current slot, and brings
    // the hand's tool bar, tool menu and radial menu along. A name no tool
    // has leaves the tool menu as it was.
    void SetTool(bool primary, const std::string& name);
    // Clears the selected flag of the tool bars' drop-down buttons.
    void ToolListClosed();
    // Retargets the tool list's buttons to the hand (what the tool bars'
    // drop-downs do); nothing before the list is built.
    void SetToolListHand(bool primary);

private:
    using GuiAction = std::function<void(const QX::BasicEvents::GUIAction&)>;
    // What each action of the machine's own panels does (OnEvent), by name.
    void FillActionTable();
    // The tool bars' slot buttons ("tool2_left") and drop-downs
    // ("tool1_dropdown_right"); false for another action.
    bool OnToolSlotAction(const QX::BasicEvents::GUIAction& event);
    // A menu of the navigation bar: toggled when it is in front, else
    // opened over the base.
    void OpenNavigationMenu(int type, const std::function<void()>& push);
    void ExitProjectAction();
    void MoveMenuReleased(int hand);
    void LockToolMenuAction(bool right);
    void PodiumVolumeAction();
    // The podium's seek bar moved or was let go.
    void OnSeek(const QX::BasicEvents::GUIAction& event);
    // The third option of the exit prompt.
    void SaveAndExit();
    void Push(IState* state);
    // Takes the state's root, bindings and registrations away.
    void Detach(IState* state);
    void BroadcastMenuState();
    void PublishMenuPanelVisibility();
    // One button per listed tool in the tool list's grid.
    void BuildToolList();
    // Darkens the buttons of the tools the tool chain reports unusable.
    void RefreshToolList();
    // The per-frame look of a tool list button.
    void StyleToolListButton(GUIElement* button);
    // The hand's current tool's menu stops hearing its events.
    void BlockToolMenuHandler(bool primary);
    void TickPanels();
    void TickViewerPodium();
    // The picture of the hovered time and its "m:ss", composed off screen
    // and drawn above the seek bar.
    void DrawSeekPreview();
    // The preview of what the key names, into m_seekPreviewTexture.
    struct SeekPreviewKey;
    void ComposeSeekPreview(const SeekPreviewKey& key);
    // Draws the view's tree and cursors into its panel unless they would
    // draw what the panel shows already.
    void DrawView(int view, GUIElement* root, bool cursor);
    // Replaces the prompt tree with the file's, registered under mask 128;
    // null when view 7 shows or the file does not load.
    GUIElement* OpenPrompt(const std::string& file, float timeLeft);
    void FinishPrompt(float height);
    static void SetLabelText(GUIElement* root, const char* name, const std::string& text);
    // The narrator's tool menu of that hand shows its tool's name, icon and
    // a detached copy of its menu.
    void RefreshNarratorToolMenu(bool right);
    // A new display-only copy of the menu state type; null for the types
    // without one.
    IState* MakeNarratorState(int type);
    // Hands the copy to the task pool, whose completion deletes it.
    void ScheduleNarratorStateDeletion();
    void DrawNarratorView(int view, GUIElement* root);
    // The narrating user's lasers at the narrator display.
    void DrawNarratorLasers(const StateSync::WorldState::GlobalRecord& shared);
    // Remote hands and radial menus on the narrator display.
    void UpdateRemoteHands(const StateSync::WorldState::GlobalRecord& shared, int user, uint32_t bit);

    std::function<void()> m_promptOption1Callback;
    std::function<void()> m_promptOption2Callback;
    std::function<void()> m_promptOption3Callback;
    std::function<void(const QX::BasicEvents::GUIAction&)> m_setterPromptCallback;
    std::vector<IState*> m_states;
    std::vector<IState*> m_statesToDelete;
    InputManager* m_inputManager = nullptr;
    QX::EventManager* m_eventManager = nullptr;
    VirtualDisplay* m_virtualDisplay = nullptr;
    VirtualDisplay* m_narratorVirtualDisplay = nullptr;
    std::unique_ptr<WristChannelToggles> m_wristMenu;
    QX::ScreenBufferSizes m_screenSize{};
    bool m_viewsPreRendered = false;
    // Per view of the virtual display: the fingerprint of its last drawing,
    // kept when it can stand for the pixels, and the drawings made.
    struct ViewDrawing
    {
        bool kept = false;
        uint64_t fingerprint = 0;
        int draws = 0;
    };
    static constexpr int kPanelViews = 14;
    std::array<ViewDrawing, kPanelViews> m_viewDrawings{};
    Core* m_core = nullptr;
    std::unique_ptr<GUIElement> m_navigationBar;
    std::unique_ptr<GUIElement> m_toolbarRight;
    std::unique_ptr<GUIElement> m_toolbarLeft;
    std::unique_ptr<GUIElement> m_toolMenuRight;
    std::unique_ptr<GUIElement> m_toolMenuLeft;
    std::unique_ptr<GUIElement> m_wristMenuRoot;
    // The machine's own radial roots, and the ones shown (a radial menu
    // component may put its own there).
    std::unique_ptr<GUIElement> m_ownRadialMenuRoots[2];
    GUIElement* m_radialMenuRoots[2] = {nullptr, nullptr};
    std::unique_ptr<GUIElement> m_viewerPodium;
    std::unique_ptr<GUIElement> m_promptRoot;
    // The tree a new prompt replaced: the button that opened the new prompt
    // may belong to it, so it lives until the next tick.
    std::unique_ptr<GUIElement> m_oldPromptRoot;
    std::unique_ptr<GUIElement> m_toolListRoot;
    std::shared_ptr<Toolchain> m_toolchain;
    GUIElement* m_toolListContainer = nullptr;
    std::function<void(GUIElement*)> m_toolListButtonStyler;
    std::function<void(bool)> m_setToolListHand;
    bool m_areHiddenToolsDirty = false;
    bool m_isDeleteComplete = true;
    std::vector<GUIElement*> m_detachedElements;
    bool m_narratorMenuOpen = false;
    bool m_narratorMenuShown = false;
    // 0 to 255 as peers send it; 32 and above name no user slot.
    int m_narratorUserId = 0;
    bool m_shouldRegenerateNarratorMenu = false;
    std::unique_ptr<IState> m_narratorState;
    // Copies handed to the task pool and not yet deleted there: what is
    // left when the machine goes is deleted with it.
    std::vector<std::weak_ptr<std::unique_ptr<IState>>> m_narratorStatesToDelete;
    std::string m_narratorRightToolName;
    std::string m_narratorLeftToolName;
    std::shared_ptr<NullController> m_narratorLeftController;
    std::shared_ptr<NullController> m_narratorRightController;
    glm::mat4 m_userLeftControllers[32];
    glm::mat4 m_userRightControllers[32];
    uint32_t m_leftControllerUsers = 0;
    uint32_t m_rightControllerUsers = 0;
    static constexpr int kNoUserIdOverride = -1000;
    int m_localUserIdOverride = kNoUserIdOverride;
    std::unique_ptr<GUIElement> m_narratorToolbarRight;
    std::unique_ptr<GUIElement> m_narratorToolbarLeft;
    std::unique_ptr<GUIElement> m_narratorToolMenuRight;
    std::unique_ptr<GUIElement> m_narratorToolMenuLeft;
    // No value sent yet: every bit set forces the next send.
    uint32_t m_menuPanelVisibility = 0xFFFFFFFFu;
    bool m_isMenuOpen = false;
    bool m_isMenuButtonEnabled = true;
    float m_promptTimeLeft = -1.0f;
    bool m_isSeekBarHovered = false;
    int m_seekBarHoverHand = 0;
    float m_seekBarPosition = 0.0f;
    // The gain the podium's mute button restores.
    float m_savedAudioGain = 0.0f;
    std::map<std::string, GuiAction> m_actions;
    std::unique_ptr<QX::FrameBuffer> m_seekThumbnailFrameBuffer;
    std::unique_ptr<GUIElement> m_seekThumbnail;
    std::shared_ptr<QX::Texture> m_seekPreviewTexture;
    // What the preview shows: a module scene's name, or the seek thumbnail
    // (held, so its pixels' address names it), and the time under it. The
    // preview is composed again only when one of them changes.
    struct SeekPreviewKey
    {
        std::string scene;
        std::shared_ptr<Raster> picture;
        std::string elapsed;
    };
    SeekPreviewKey m_seekPreviewKey;
    std::unique_ptr<GUIElement> m_sceneChangeTickMark;
    std::vector<SeekSegment> m_seekSegments;
};
