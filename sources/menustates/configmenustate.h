#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "menustates/istate.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

class GUIElement;

// One entry of a capture mode's resolution list; "videoCaptureResolution"
// stores its height.
struct CaptureResolution
{
    std::string label;
    int width = 0;
    int height = 0;
};

// "%d" of the value.
ORV_API std::string FormatInteger(int value);
// Three decimals and one trailing blank ("0.500 ").
ORV_API std::string FormatWorkingSetSize(float value);

// The settings menu ("ConfigMenu.xml" in view 0): five tabs (General,
// Rendering, Video, Audio, Controller), each a GUI file of its own whose
// "ScrollingList" moves into the frame's "TabContent" while it is shown.
// Every build fills the shown tab's controls from the configuration and the
// live services and binds the frame's actions and the shown tab's; a control
// stores its variable at once through ConfigManager. Main thread only.
class ORV_API ConfigMenuState : public IState, public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    using Action = std::function<void(const QX::BasicEvents::GUIAction&)>;

    // Loads nothing.
    explicit ConfigMenuState(MenuStateMachine* machine);
    ~ConfigMenuState() override;

    // Loads the eight GUI files, registers the receiver and shows the
    // General tab.
    void OnEnter() override;
    // Tab button colours; the General tab's shared cut offset and microphone
    // meter; the Audio tab's device checks five times a second.
    void OnTick(float dt) override;
    bool IsProjectDependent() const override { return true; }
    MenuID GetType() const override { return CONFIG; }
    // The handler of the action's name; an unknown name is reported.
    void OnEvent(const QX::BasicEvents::GUIAction& action) override;

    // Shows the current tab again from what is stored and rebinds the
    // actions. Other subsystems call it only while this is the front state.
    void BuildTabs();
    // Every tab button "Transparent"; with resetCaptions also the plain
    // captions.
    void ResetTabButtons(bool resetCaptions);
    // The current mode's resolution list and the Video tab's three labels.
    void RefreshCaptureLabels();
    // The Audio tab's device lists and level meter.
    void RebuildInputDeviceList();
    void RebuildOutputDeviceList();
    void UpdateInputLevelBars();

    int GetCurrentTab() const { return m_currentTab; }
    const std::map<std::string, Action>& GetActionTable() const { return m_actions; }
    const std::vector<CaptureResolution>& GetResolutions() const { return m_resolutions; }
    // The root of a tab's file (0 to 4); null before OnEnter.
    GUIElement* GetTabRoot(int tab) const;
    // An element of the shown tab or of the frame; null when there is none.
    GUIElement* FindShown(const std::string& name) const;

    // --- value rules, pure --------------------------------------------------
    // An id outside -2 to 7 counts as -1 (no skybox).
    static int SanitisedSkybox(int id);
    // "Nebulae" ... "Courtroom" for 0 to 7, "None" for -1, "Green Screen"
    // for -2.
    static std::string SkyboxName(int id);
    static int NextSkybox(int id);
    static int PreviousSkybox(int id);
    // The shared skybox item carries the keep-TV-and-floor flag in bit 3.
    static int EncodeSharedSkybox(int id, bool keep);
    static void DecodeSharedSkybox(int shared, int& id, bool& keep);
    static uint8_t StepTableMode(uint8_t mode, bool next);
    // The chair count a table mode allows: 0 for none, at most 10 at the
    // conference table, 12 at the round table, 2 at the interview; another
    // mode keeps the count.
    static int ChairsForMode(uint8_t mode, int count);
    // "OFF", "Conference", "Round Table", "Interview"; empty for another mode.
    static std::string TableModeName(uint8_t mode);
    // The shown part of a device name: from its first opening parenthesis,
    // without it and without a closing one at the end (for output devices
    // the closing one is required); empty when there is none.
    static std::string DeviceDisplayName(const std::string& name, bool output);
    // Whole UTF-8 characters come off the end while measure says the text
    // is wider than limit; "..." follows when any came off.
    static std::string ShortenToWidth(const std::string& text, const std::function<int(const std::string&)>& measure,
                                      int limit);
    // The resolution list of a capture mode (any unknown text: the flat one).
    static std::vector<CaptureResolution> ResolutionsForMode(const std::string& mode);
    // The word of a voxel render target size ("Low", "Mid", "High").
    static std::string TargetSizeName(int size);

private:
    void BindFrameActions();
    void BuildGeneralDisplay();
    void BindGeneralTab();
    void BindRenderingTab();
    // The rendering tab's parts, in the order it binds them.
    void BindWorkingSetAndDepth();
    // The sky, the room and the green screen: the session's while connected.
    void BindRoomAndSky();
    void BindRoomBrightness();
    void BindFoveation();
    // Interpolation, and the depth hint of the opened projects.
    void BindVoxelDetail();
    // The table and its chairs, refused in mirror mode.
    void BindFurniture();
    void BindVideoTab();
    void BindAudioTab();
    void BindControllerTab();
    void ShowTab(int tab);
    // Binds a check box that stores one bool variable and shows it.
    void BindCheckBox(const char* element, const char* action, const char* variable);
    // Binds a slider that stores one float on commit and shows it in its
    // label; extra runs after the store.
    void BindSlider(const char* action, const char* variable, const char* label, const char* slider,
                    const char* format, float labelScale, std::function<void(float)> extra = nullptr);
    // The Yes/No prompt of a group reset.
    void BindReset(const char* action, const std::string& group, const std::vector<const char*>& variables);
    void RebuildDeviceList(bool output);
    void SetChecked(const std::string& name, bool checked) const;
    void SetLabel(const std::string& name, const std::string& text) const;
    void SetValueLabel(const std::string& name, const std::string& text) const;
    void SetSliderValue(const std::string& name, float value) const;
    // Connected to a session, and active (connected or recording).
    bool IsConnected() const;
    bool IsSessionActive() const;
    // The skybox and keep flag: the shared item while connected, else the
    // configuration and the room.
    void CurrentSkybox(int& id, bool& keep) const;

    std::vector<CaptureResolution> m_resolutions;
    std::map<std::string, Action> m_actions;
    int m_currentTab = 0;
    std::unique_ptr<GUIElement> m_tabs[5];
    // The row templates (each a copy root for a device row).
    std::unique_ptr<GUIElement> m_inputItemTemplate;
    std::unique_ptr<GUIElement> m_outputItemTemplate;
    // The list moved into "TabContent" and the tab-file element it came
    // from: it goes back there before the next one moves in.
    GUIElement* m_shownList = nullptr;
    GUIElement* m_shownListHome = nullptr;
    bool m_inputListDirty = false;
    bool m_outputListDirty = false;
    float m_devicePollTime = 0.0f;
    int m_inputDeviceCount = 0;
    std::string m_currentInputDevice;
    int m_outputDeviceCount = 0;
    std::string m_currentOutputDevice;
};
