/*
 * Runs one hand's voice recorder menu, turning its button actions into recorder calls and showing
 * the recorder's state and recordings. CreateMenu loads the layout and requests a list; Update
 * then reads the recorder's state to set the buttons and caption, and calls RebuildList when a
 * rebuild is pending. A stop raises both dirty flags in the recorder, and each hand's menu clears
 * just its own, so one menu cannot swallow the other's refresh.
 */
#include "toolchain/components/voicerecorder/voicerecordertoolmenuhandler.h"

#include <algorithm>
#include <vector>

#include "audio/audiorecorder.h"
#include "engine/core.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/tool.h"

namespace
{
const char* const kVoiceNoteIdleText = "<b><c#FFFFFF88>IDLE</c></b>";
const char* const kVoiceNoteRecordingText = "<b><c#FFFFFF88>RECORDING</c></b>";
// Distance between the tops of neighbouring rows, so the third row starts at 170.
constexpr float kVoiceRowPitch = 85.0f;
} // namespace

VoiceRecorderToolMenuHandler::VoiceRecorderToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
    m_rowTemplate.reset(GUILoader::GetInstance()->LoadDOC("NarratorToolButtonTemplate.xml"));
    // Without the template RebuildList returns early, while the buttons and the caption still
    // work.
    if (!m_rowTemplate)
    {
        Print(PRINT_WARNING, "NarratorToolButtonTemplate.xml did not load: the voice notes are not listed.");
        return;
    }
    GUILoader::KeepOwnPosition(m_rowTemplate.get());
    // A detached element no longer goes with its parent and is deleted here; deleting null does
    // nothing. Stripping the template once spares each clone the work.
    delete m_rowTemplate->DetachElementByName("ButtonIconOpen");
    delete m_rowTemplate->DetachElementByName("ButtonIconClosed");
    // Notes are not renamed here.
    delete m_rowTemplate->DetachElementByName("RenameButton");
}

VoiceRecorderToolMenuHandler::~VoiceRecorderToolMenuHandler() = default;

AudioRecorder* VoiceRecorderToolMenuHandler::Recorder() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetAudioRecorder() : nullptr;
}

void VoiceRecorderToolMenuHandler::ReadParameters(const pugi::xml_node&)
{
}

GUIElement* VoiceRecorderToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("VoiceRecorderToolMenu.xml");
    // Makes the first Update list the recordings that already exist, even if no dirty flag is set.
    // Both buttons stay inactive until that Update has read the state.
    m_rebuildList = true;
    SetStopButtonEnabled(false);
    SetCaptureButtonEnabled(false);
    return m_menuRoot;
}

void VoiceRecorderToolMenuHandler::SetButton(const char* name, bool enabled)
{
    GUIElement* button = m_menuRoot ? m_menuRoot->FindElement(name) : nullptr;
    if (!button)
        return;
    button->SetActive(enabled);
    button->GetRenderProxy().SetColor(
        GUILoader::GetInstance()->GetColorVariable(enabled ? "White" : "InactiveLightGray"));
}

void VoiceRecorderToolMenuHandler::SetCaptureButtonEnabled(bool enabled)
{
    SetButton("recording_capture_button", enabled);
}

void VoiceRecorderToolMenuHandler::SetStopButtonEnabled(bool enabled)
{
    SetButton("recording_stop_button", enabled);
}

void VoiceRecorderToolMenuHandler::SetStateDescription(const std::string& text)
{
    GUILabel* label = m_menuRoot ? dynamic_cast<GUILabel*>(m_menuRoot->FindElement("state_description")) : nullptr;
    if (label && label->m_text != text)
        label->SetTextAndFlag(text, true);
}

void VoiceRecorderToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    AudioRecorder* recorder = Recorder();
    if (!recorder)
        return;
    if (event.m_action == "recording_capture")
    {
        // The state is checked again because the button reflects the last Update, and the recorder
        // may have changed since.
        if (recorder->m_state == 0)
            recorder->StartNewRecording();
    }
    else if (event.m_action == "recording_stop")
    {
        if (recorder->m_state == 0)
            OVASSERT(false, "Cannot stop recording in current state.");
        else if (recorder->m_state == 1)
        {
            recorder->StopRecording();
            m_rebuildList = true;
            // The first flag is for the primary hand, the second for the other. If the primary
            // menu updates next, it writes back {false, true} and rebuilds once; the other menu
            // then finds its own flag still set.
            recorder->SetAreMenusDirty({true, true});
        }
    }
}

void VoiceRecorderToolMenuHandler::Update(float)
{
    AudioRecorder* recorder = Recorder();
    if (!recorder || !m_menuRoot)
        return;
    switch (recorder->m_state)
    {
    case 0:
        SetStopButtonEnabled(false);
        SetCaptureButtonEnabled(true);
        SetStateDescription(kVoiceNoteIdleText);
        break;
    case 1:
        SetStopButtonEnabled(true);
        SetCaptureButtonEnabled(false);
        SetStateDescription(kVoiceNoteRecordingText);
        break;
    // An unknown state leaves the buttons and caption as they were and logs on each Update.
    default:
        Print(PRINT_ERROR, "Unhandled state in VoiceRecorderToolMenuHandler::Update()");
        PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
        break;
    }
    std::pair<bool, bool> dirty = recorder->GetAreMenusDirty();
    const bool primary = m_tool->IsPrimary();
    // This refers into the local pair, so the cleared flag reaches the recorder only through
    // SetAreMenusDirty.
    bool& own = primary ? dirty.first : dirty.second;
    if (own)
    {
        own = false;
        m_rebuildList = true;
        recorder->SetAreMenusDirty(dirty);
    }
    if (m_rebuildList)
    {
        RebuildList();
        m_rebuildList = false;
    }
}

void VoiceRecorderToolMenuHandler::RebuildList()
{
    AudioRecorder* recorder = Recorder();
    GUIScrollWindow* list =
        m_menuRoot ? dynamic_cast<GUIScrollWindow*>(m_menuRoot->FindElement("recordings_scrollwindow")) : nullptr;
    if (!recorder || !list || !m_rowTemplate)
        return;
    ++m_rebuilds;
    // Time-stamp names: by name is oldest first.
    std::vector<std::string> names = recorder->GetRecordings();
    std::sort(names.begin(), names.end());
    // Events are unregistered before the old rows are deleted and registered again once the new
    // rows are in place.
    list->UnregisterEvents();
    list->DeleteChildren();
    float y = 0.0f;
    for (const std::string& name : names)
    {
        GUIElement* row = m_rowTemplate->Clone();
        row->SetName(name);
        row->ClearConstraints();
        row->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_ABS, 0.0f);
        row->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, y);
        row->AddConstraint(GUI_CONSTRAINT_RIGHT, GUI_UNIT_ABS, 0.0f);
        row->AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_ABS, 0.15f);
        if (GUILabel* label = dynamic_cast<GUILabel*>(row->FindElement("ButtonLabel")))
            label->SetTextAndFont(name, 1, true);
        list->AddChild(row);
        y += kVoiceRowPitch;
    }
    // After three rows y is 255, which gives a length of 225.
    list->SetInternalLength(y - 30.0f);
    list->SetSnapSpacing(75.0f);
    Core* core = m_tool->GetCore();
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (QX::EventManager* events = menus ? menus->GetEventManager() : nullptr)
        list->RegisterEvents(events, m_tool->IsPrimary() ? 8 : 16);
}
