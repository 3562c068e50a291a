// The menu state machine's panels: loading them, the project-dependent and
// playback panels, the prompts and the podium's labels.
#include <limits>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "learningmodules/learningmodulestate.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guidraggable.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "toolchain/toolmenuhandler.h"
#include "virtualdisplay/constants.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using namespace PanelAccess;

constexpr const char* kMenuStatePanelsSourceName = "menustatepanels";
constexpr float kTimeSentinel = -2147483648.0f;
constexpr uint64_t kPromptMask = 128;

struct PanelFile
{
    const char* file;
    uint64_t mask;
};

const glm::vec4 kModuleTickColour(0.4f, 0.4f, 0.0f, 1.0f);
const glm::vec4 kCurrentSceneColour(0.6f, 0.6f, 0.0f, 1.0f);
const glm::vec4 kCompletedSceneColour(0.0f, 0.4f, 0.0f, 1.0f);

// The flags SeekPositionToTime walks: non-zero for a scene without
// narration time.
std::vector<int> SceneFlags(const PresentationManager& presentations)
{
    return presentations.GetCurrentPresentationOrder();
}
} // namespace

void MenuStateMachine::SetLabelText(GUIElement* root, const char* name, const std::string& text)
{
    if (GUILabel* label = dynamic_cast<GUILabel*>(Find(root, name)))
        label->SetTextAndFlag(text, true);
}

// --- loading ---------------------------------------------------------------

void MenuStateMachine::ReloadToolbar(QX::EventManager* eventManager)
{
    const struct
    {
        std::unique_ptr<GUIElement>* member;
        PanelFile panel;
    } panels[] = {
        {&m_navigationBar, {"NavigationBar.xml", 2}},   {&m_toolbarRight, {"ToolbarRight.xml", 256}},
        {&m_toolbarLeft, {"ToolbarLeft.xml", 512}},     {&m_promptRoot, {"Prompt.xml", kPromptMask}},
        {&m_toolListRoot, {"ToolList.xml", kToolListMask}},      {&m_toolMenuRight, {"ToolmenuRight.xml", kToolMenuRightMask}},
        {&m_toolMenuLeft, {"ToolmenuLeft.xml", kToolMenuLeftMask}},    {&m_viewerPodium, {"ViewerPodium.xml", 2048}},
    };
    for (const auto& entry : panels)
    {
        std::unique_ptr<GUIElement>& member = *entry.member;
        if (member)
            member->UnregisterEvents();
        member.reset(GUILoader::GetInstance()->LoadDOC(entry.panel.file));
        if (member && eventManager)
            member->RegisterEvents(eventManager, entry.panel.mask);
    }
    m_toolListContainer = Find(m_toolListRoot.get(), "ToolList");
    if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(Find(m_viewerPodium.get(), "VolumeSlider")))
    {
        slider->SetRange(0.0f, 4.0f);
        slider->SetValue(ConfigManager::GetFloatVariable("globalAudioGain"));
    }
    // Display-only copies for the narrator display: never registered.
    m_narratorToolbarRight.reset(GUILoader::GetInstance()->LoadDOC("ToolbarRight.xml"));
    m_narratorToolbarLeft.reset(GUILoader::GetInstance()->LoadDOC("ToolbarLeft.xml"));
    m_narratorToolMenuRight.reset(GUILoader::GetInstance()->LoadDOC("ToolmenuRight.xml"));
    m_narratorToolMenuLeft.reset(GUILoader::GetInstance()->LoadDOC("ToolmenuLeft.xml"));
    BuildToolList();
    const glm::vec4 white = GUILoader::GetInstance()->GetColorVariable("White");
    for (GUIElement* bar : {m_narratorToolbarRight.get(), m_narratorToolbarLeft.get()})
        for (int i = 1; i <= 3; ++i)
        {
            GUIElement* button = Find(bar, "Tool" + std::to_string(i) + "Button");
            SetColour(button, glm::vec4(0.7f, 0.7f, 0.7f, 1.0f));
            if (GUIElement* label = Find(button, "ToolLabel"))
                label->m_visible = false;
            SetColour(Find(button, "Icon"), white);
            if (GUIElement* indicator = Find(bar, "Indicator" + std::to_string(i)))
                indicator->m_visible = false;
        }
}

void MenuStateMachine::ReloadProjectDependentMenus(int channels)
{
    Print(PRINT_INFO, "The project's menus are reloaded for %d channels.", channels);
    ReloadWristMenu(channels, m_core && m_core->HasAttachedProject());
    ToolFactory* factory = m_toolchain ? m_toolchain->GetToolFactory() : nullptr;
    if (factory)
        for (const char* name : {"SWCTool", "transformTool", "RoiTool", "MeshCorrectorTool"})
            for (const std::shared_ptr<Tool>& tool : {factory->FindPrimaryTool(name), factory->FindSecondaryTool(name)})
                if (ToolMenuHandler* handler = tool ? tool->GetComponent<ToolMenuHandler>() : nullptr)
                    handler->OnProjectChanged();
    if (!m_toolchain)
        return;
    const std::string primary = m_toolchain->GetPrimaryToolName();
    if (!primary.empty())
        SetTool(true, primary);
    const std::string secondary = m_toolchain->GetSecondaryToolName();
    if (!secondary.empty())
        SetTool(false, secondary);
}

void MenuStateMachine::ReloadWristMenu(int channels, bool attached)
{
    if (m_wristMenuRoot)
        m_wristMenuRoot->UnregisterEvents();
    // The toggles must not keep the tree that goes.
    if (m_wristMenu)
        m_wristMenu->SetRoot(nullptr);
    m_wristMenuRoot.reset();
    if (channels >= 2 && !attached)
    {
        if (m_virtualDisplay)
        {
            m_virtualDisplay->SetViewVisible(VIEW_WRIST, true);
            m_virtualDisplay->ChangeWristMenuWidthHeight(static_cast<float>(channels) * 0.25f);
        }
        m_wristMenuRoot.reset(GUILoader::GetInstance()->LoadDOC("WristMenu.xml"));
        if (!m_wristMenuRoot)
            return;
        delete m_wristMenuRoot->DetachElementByName("CheckboxList_1");
        for (int i = channels; i <= 3; ++i)
        {
            delete m_wristMenuRoot->DetachElementByName("Checkbox" + std::to_string(i));
            delete m_wristMenuRoot->DetachElementByName("Label" + std::to_string(i));
        }
        if (m_eventManager)
            m_wristMenuRoot->RegisterEvents(m_eventManager, kWristMask);
        if (m_wristMenu)
            m_wristMenu->SetRoot(m_wristMenuRoot.get());
    }
    else if (m_virtualDisplay)
        m_virtualDisplay->SetViewVisible(VIEW_WRIST, false);
}

void MenuStateMachine::ReloadSeekableUIElements()
{
    if (!m_viewerPodium)
        return;
    const bool narrating = m_core && Narrating(m_core->GetNarrationPlayer());
    PresentationManager* presentations = m_core ? m_core->GetPresentationManager() : nullptr;
    const bool presenting = Presenting(presentations);
    GUIElement* podium = m_viewerPodium.get();
    if (GUIValueSlider* bar = dynamic_cast<GUIValueSlider*>(Find(podium, "seek_bar")))
        bar->SetValue(0.0f);
    SetActive(Find(podium, "seek_bar_background"), narrating || presenting);
    for (const char* name : {"PlayPauseButton", "BackTenButton", "ForwardTenButton", "PlaybackSpeed"})
        SetActive(Find(podium, name), narrating);
    const glm::vec4 white = GUILoader::GetInstance()->GetColorVariable("White");
    const glm::vec4 c = white * (narrating ? 1.0f : 0.4f);
    SetLabelColour(Find(podium, "PlaybackSpeedLabel"), c);
    for (const char* name :
         {"PlayPauseButton", "BackTenButton", "ForwardTenButton", "PreviousSpeedButton", "NextSpeedButton"})
        SetColour(Find(Find(podium, name), "Icon"), c);
    const float k = narrating || (presentations && presentations->GetIsSeekEnabled()) ? 1.0f : 0.4f;
    for (const char* name : {"end_time", "current_time"})
        SetLabelColour(Find(podium, name), white * k);
}

void MenuStateMachine::ReloadViewerPodium()
{
    UpdatePlaybackSpeed();
    ReloadSeekableUIElements();
    m_seekSegments.clear();
    GUIElement* bar = Find(m_viewerPodium.get(), "seek_bar");
    if (bar)
        bar->DeleteChildren();
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    PresentationManager* presentations = m_core ? m_core->GetPresentationManager() : nullptr;
    LearningModuleState* modules = m_core ? m_core->GetLearningModuleState() : nullptr;
    float duration = 0.0f;
    std::string title;
    if (Presenting(presentations))
    {
        duration = presentations->GetCurrentPlayingPresentationDuration();
        title = presentations->GetCurrentPresentation().header.title;
        float length = 0.0f;
        if (bar)
            length = 2.0f * bar->m_halfSize.x / bar->GetUnitsPerPixel().x * bar->GetPointsPerPixel().x;
        const SeekBarLayout layout = PlaybackLabels::LayOutSeekBar(
            length, presentations->GetCurrentPresentationOrder(),
            presentations->GetCurrentPresentationNarrationDurations(), duration,
            presentations->GetCurrentPresentationNumberOfItems());
        m_seekSegments = layout.segments;
        if (bar && m_sceneChangeTickMark)
            for (const SeekTick& tick : layout.ticks)
            {
                GUIElement* mark = m_sceneChangeTickMark->Clone();
                mark->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, tick.left);
                if (tick.scene >= 0)
                {
                    mark->SetConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_PT, tick.width);
                    SetColour(mark, kModuleTickColour);
                    mark->SetName(presentations->GetSceneName(tick.scene));
                }
                bar->AddChild(mark);
            }
    }
    else if (Narrating(narration))
    {
        duration = narration->GetPlayingNarrationDuration();
        title = narration->GetPlayingNarrationName();
    }
    else if (modules && modules->IsRunning())
        title = modules->GetCurrentLearningModuleName();
    SetLabelText(m_viewerPodium.get(), "end_time", PlaybackLabels::DurationText(duration));
    SetLabelText(m_viewerPodium.get(), "presentation_name", title);
    UpdateCurrentPresentationTime(kTimeSentinel, true, -1);
}

void MenuStateMachine::UpdateScreenSize(const QX::ScreenBufferSizes& sizes)
{
    m_screenSize = sizes;
    if (m_virtualDisplay)
        m_virtualDisplay->SetScreenSize(sizes);
}

// --- prompts ---------------------------------------------------------------

GUIElement* MenuStateMachine::OpenPrompt(const std::string& file, float timeLeft)
{
    if (!m_virtualDisplay || m_virtualDisplay->IsViewVisible(VIEW_PROMPT))
        return nullptr;
    std::unique_ptr<GUIElement> root(GUILoader::GetInstance()->LoadDOC(file));
    if (!root)
        return nullptr;
    // A tree replaced before the tick had deleted the previous one goes now:
    // only the newest replaced tree can hold the handler under way.
    if (m_oldPromptRoot)
        m_oldPromptRoot->UnregisterEvents();
    m_oldPromptRoot = std::move(m_promptRoot);
    if (m_oldPromptRoot)
        m_oldPromptRoot->UnregisterEvents();
    m_promptRoot = std::move(root);
    if (m_eventManager)
        m_promptRoot->RegisterEvents(m_eventManager, kPromptMask);
    m_promptTimeLeft = timeLeft;
    return m_promptRoot.get();
}

void MenuStateMachine::FinishPrompt(float height)
{
    m_virtualDisplay->SetPromptHeight(height, true);
    // Laid out at once, so that the buttons take cursor input from the first
    // frame on.
    m_promptRoot->Layout(m_virtualDisplay->GetSurface(VIEW_PROMPT), 0.0f, true);
    m_virtualDisplay->SetViewVisible(VIEW_PROMPT, true);
}

bool MenuStateMachine::ShowPrompt(const std::string& label, const std::string& title, const std::string& option1Text,
                                  const std::string& option2Text, const std::string& option3Text,
                                  const std::function<void()>& option1, const std::function<void()>& option2,
                                  const std::function<void()>& option3, const std::shared_ptr<QX::Texture>& icon)
{
    GUIElement* root = OpenPrompt("Prompt.xml", -1.0f);
    if (!root)
        return false;
    m_promptOption1Callback = option1;
    m_promptOption2Callback = option2;
    m_promptOption3Callback = option3;
    GUIElement* button1 = root->FindElement("Option1Button");
    GUIElement* button2 = root->FindElement("Option2Button");
    Show(button1, static_cast<bool>(option1));
    Show(button2, static_cast<bool>(option2));
    const bool three = static_cast<bool>(option3);
    Show(root->FindElement("Option3Button"), three);
    const float width = three ? 270.0f : 400.0f;
    if (button1)
        button1->SetConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_PT, width);
    if (button2)
    {
        button2->SetConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_PT, width);
        button2->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, three ? 355.0f : 500.0f);
    }
    SetLabelText(root, "promptLabel", label);
    SetLabelText(root, "promptTitle", title);
    SetLabelText(root, "option1Label", option1Text);
    SetLabelText(root, "option2Label", option2Text);
    SetLabelText(root, "option3Label", option3Text);
    GUIElement* iconElement = root->FindElement("Icon");
    float height = Constants::confirmationPromptHeight;
    if (icon && iconElement)
    {
        iconElement->m_visible = true;
        if (const std::shared_ptr<QX::Material>& material = iconElement->GetRenderProxy().GetMaterial())
            material->SetFirstTexture(icon);
        height *= 1.5f;
    }
    else if (iconElement)
        iconElement->m_visible = false;
    FinishPrompt(height);
    return true;
}

bool MenuStateMachine::ShowPrompt(const std::string& text, float seconds)
{
    GUIElement* root = OpenPrompt("Prompt.xml", seconds);
    if (!root)
        return false;
    SetLabelText(root, "promptTitle", text);
    SetLabelText(root, "promptLabel", "");
    for (const char* name : {"Option1Button", "Option2Button", "Option3Button"})
        if (GUIElement* button = root->FindElement(name))
            button->m_visible = false;
    if (GUIElement* icon = root->FindElement("Icon"))
        icon->m_visible = false;
    FinishPrompt(0.06f);
    return true;
}

bool MenuStateMachine::ShowSetterPrompt(const std::string& file, const std::function<void()>& option1,
                                        const std::function<void()>& option2,
                                        const std::function<void(const QX::BasicEvents::GUIAction&)>& setter)
{
    if (!OpenPrompt(file, -1.0f))
        return false;
    m_promptOption1Callback = option1;
    m_promptOption2Callback = option2;
    m_setterPromptCallback = setter;
    FinishPrompt(Constants::confirmationPromptHeight * 1.5f);
    return true;
}

bool MenuStateMachine::ShowVoicePrompt(const std::string& label, const std::string& option1Text,
                                       const std::string& option2Text, const std::function<void()>& option1,
                                       const std::function<void()>& option2)
{
    GUIElement* root = OpenPrompt("VoicePrompt.xml", -1.0f);
    if (!root)
        return false;
    m_promptOption1Callback = option1;
    m_promptOption2Callback = option2;
    SetLabelText(root, "promptLabel", label);
    SetLabelText(root, "option1Label", option1Text);
    SetLabelText(root, "option2Label", option2Text);
    FinishPrompt(Constants::confirmationPromptHeight * 0.8f);
    Show(root->FindElement("RemoveTextButton"), false);
    return true;
}

void MenuStateMachine::UpdateSetterPromptLabels(const std::pair<std::string, std::string>& label)
{
    if (GUILabel* element = dynamic_cast<GUILabel*>(Find(m_promptRoot.get(), label.first)))
        element->SetTextAndFlag(label.second, true);
}

void MenuStateMachine::UpdateSetterPromptParameter(const std::pair<std::string, std::vector<float>>& parameter,
                                                   int kind)
{
    GUIElement* element = Find(m_promptRoot.get(), parameter.first);
    if (!element || kind < 0 || kind > 3)
        return;
    const std::vector<float>& v = parameter.second;
    const size_t needed = static_cast<size_t>(kind) + 1;
    if (v.size() < needed)
    {
        Print(PRINT_WARNING, "UpdateSetterPromptParameter: %s of kind %d needs %zu values, got %zu; ignored.",
              parameter.first.c_str(), kind, needed, v.size());
        PrintFunc("File:%s\nline:%d\n", kMenuStatePanelsSourceName, __LINE__);
        return;
    }
    switch (kind)
    {
        case 0:
            if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(element))
                slider->SetValue(v[0]);
            break;
        case 1:
            if (GUIDraggable* draggable = dynamic_cast<GUIDraggable*>(element))
                draggable->SetOffset(glm::vec2(v[0], v[1]));
            break;
        case 2:
            if (const std::shared_ptr<QX::Material>& material = element->GetRenderProxy().GetMaterial())
                material->SetVec3("u_color", glm::vec3(v[0], v[1], v[2]));
            break;
        default: element->GetRenderProxy().SetColor(glm::vec4(v[0], v[1], v[2], v[3])); break;
    }
}

void MenuStateMachine::UpdateCurrentPresentationTime(float time, bool moveThumb, int currentScene)
{
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    PresentationManager* presentations = m_core ? m_core->GetPresentationManager() : nullptr;
    const bool presenting = Presenting(presentations);
    if (time == kTimeSentinel)
        time = presenting ? presentations->GetElapsedSeconds() : (narration ? narration->GetElapsedSeconds() : 0.0f);
    GUIElement* bar = Find(m_viewerPodium.get(), "seek_bar");
    if (presenting)
    {
        if (currentScene == -1)
            currentScene = presentations->GetPresentationIndex();
        const std::vector<int> order = presentations->GetCurrentPresentationOrder();
        for (size_t i = 0; i < order.size(); ++i)
        {
            const int scene = static_cast<int>(i);
            GUIElement* tick = Find(bar, presentations->GetSceneName(scene));
            if (!tick || tick == bar)
                continue;
            SetColour(tick, scene == currentScene                     ? kCurrentSceneColour
                            : presentations->IsSceneCompleted(scene) ? kCompletedSceneColour
                                                                      : kModuleTickColour);
        }
    }
    if (moveThumb)
        if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(bar))
            slider->SetValue(TimeToSeekPosition(time));
    SetLabelText(m_viewerPodium.get(), "current_time", PlaybackLabels::ElapsedText(time));
}

void MenuStateMachine::UpdatePlaybackSpeed()
{
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    SetLabelText(m_viewerPodium.get(), "PlaybackSpeedLabel",
                 PlaybackLabels::SpeedText(narration ? narration->GetNextTimeMultiplier() : 1.0f));
}

std::pair<int, float> MenuStateMachine::SeekPositionToTime(float position) const
{
    PresentationManager* presentations = m_core ? m_core->GetPresentationManager() : nullptr;
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    if (position > 1.0f)
        return {-1, std::numeric_limits<float>::max()};
    if (Presenting(presentations))
        return PlaybackLabels::PresentationPositionToTime(position, m_seekSegments, SceneFlags(*presentations),
                                                          presentations->GetCurrentPresentationNarrationDurations());
    if (Narrating(narration))
        return PlaybackLabels::NarrationPositionToTime(position, narration->GetPlayingNarrationDuration());
    return {0, 0.0f};
}

float MenuStateMachine::TimeToSeekPosition(float time) const
{
    PresentationManager* presentations = m_core ? m_core->GetPresentationManager() : nullptr;
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    if (Presenting(presentations) && !m_seekSegments.empty())
        return PlaybackLabels::PresentationTimeToPosition(time, m_seekSegments, SceneFlags(*presentations),
                                                          presentations->GetCurrentPresentationNarrationDurations());
    if (Narrating(narration))
        return PlaybackLabels::NarrationTimeToPosition(time, narration->GetPlayingNarrationDuration());
    return 0.0f;
}
