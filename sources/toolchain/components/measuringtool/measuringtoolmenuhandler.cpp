/*
 * Turns the menu's named actions into changes of the current project's measurements and of two
 * stored options, and keeps the check boxes matching them. Events arrive in OnEvent: deletions go
 * through a prompt whose answer comes later, while the angle mode and the options change at once.
 * The manager and the scene are looked up at the time of use and may be null, so callers test them
 * first. An option change raises a flag in the manager that both hands' handlers share, and Update
 * on the other hand's handler sees it and rereads the options.
 */
#include "toolchain/components/measuringtool/measuringtoolmenuhandler.h"

#include <memory>
#include <utility>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/components/measuringtool/measuringtoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace
{
const char* const kLineSegments = "measureLineSegments";
const char* const kWithinCutplanes = "measureWithinCutplanes";
} // namespace

MeasuringToolMenuHandler::MeasuringToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

MeasuringToolMenuHandler::~MeasuringToolMenuHandler() = default;

MeasuringToolManager* MeasuringToolMenuHandler::Manager() const
{
    // Resolved anew on each call, because the current project can change between two events; null
    // when the tool, the core or the project is absent.
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    return project ? project->GetMeasuringToolManager() : nullptr;
}

MeasuringToolScene* MeasuringToolMenuHandler::Scene() const
{
    return m_tool ? m_tool->GetComponent<MeasuringToolScene>() : nullptr;
}

bool MeasuringToolMenuHandler::ReceivesWristMenuEvents()
{
    return true;
}

void MeasuringToolMenuHandler::SetChecked(const char* name, bool checked)
{
    // Does nothing before the menu is loaded, when no element has this name, or when the element
    // is not a check box.
    if (GUICheckBox* box = m_menuRoot ? dynamic_cast<GUICheckBox*>(m_menuRoot->FindElement(name)) : nullptr)
        box->SetChecked(checked);
}

void MeasuringToolMenuHandler::SetOptionBoxes()
{
    SetChecked("measure_line_segments_checkbox", ConfigManager::GetBoolVariable(kLineSegments));
    SetChecked("measure_within_cutplanes_checkbox", ConfigManager::GetBoolVariable(kWithinCutplanes));
}

GUIElement* MeasuringToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("MeasuringToolMenu.xml");
    if (!m_menuRoot)
        return nullptr;
    // m_menuRoot has to be set by now: both calls look their boxes up through it.
    SetOptionBoxes();
    RefreshAngleCheckbox();
    return m_menuRoot;
}

void MeasuringToolMenuHandler::RefreshAngleCheckbox()
{
    if (!m_menuRoot)
        return;
    GUICheckBox* box = dynamic_cast<GUICheckBox*>(m_menuRoot->FindElement("angle_tool_checkbox"));
    MeasuringToolManager* manager = Manager();
    if (!box || !manager)
        return;
    // A side effect to know about: creating the menu or choosing the tool on the wrist menu also
    // makes hidden measurements visible again.
    manager->SetShowMeasurements(true);
    const bool angle = manager->GetIsAngleMode();
    box->SetChecked(angle);
    if (MeasuringToolScene* scene = Scene())
    {
        scene->SetIsAngleMode(angle ? 1 : 0);
        scene->SetAngle(0.0f);
        scene->SetLocalLength(0.0f);
        scene->SetTotalLength(0.0f);
    }
}

void MeasuringToolMenuHandler::SetOption(const char* variable, bool value)
{
    MeasuringToolManager* manager = Manager();
    if (!manager)
        return;
    ConfigManager::SetBoolVariable(variable, value);
    // The pair reads {primary menu is stale, other menu is stale}. A change made on the primary
    // hand stores {false, true}, so the other hand's Update refreshes its boxes and this one,
    // already showing the new value, does not.
    const bool primary = m_tool && m_tool->IsPrimary();
    manager->SetToolFlags({!primary, primary});
}

void MeasuringToolMenuHandler::AskToDelete(const char* title, const char* message,
                                           void (MeasuringToolManager::*deletion)(), bool resetLengths)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    // A null tool leads to null menus, so m_tool can be dereferenced below this check.
    if (!menus)
        return;
    // The tool may be gone when the answer comes: its hand's active tool is
    // looked up then.
    const std::weak_ptr<Toolchain> chain = m_tool->GetToolchain();
    const bool primary = m_tool->IsPrimary();
    // Captures no this, because the handler may be gone by the time the user answers. The core is
    // held as a plain pointer and must outlive the prompt.
    const auto confirmed = [core, chain, primary, deletion, resetLengths] {
        VoxelProject* project = core->GetCurrentProject();
        MeasuringToolManager* manager = project ? project->GetMeasuringToolManager() : nullptr;
        if (!manager)
            return;
        (manager->*deletion)();
        // Only the distance deletions reset the lengths; the two angle deletions pass false and
        // leave the tablet's numbers alone.
        if (!resetLengths)
            return;
        const std::shared_ptr<Toolchain> tools = chain.lock();
        // If the toolchain is gone or the hand now holds a tool without this scene, the deletion
        // has still been done and just the read-outs are skipped.
        const std::shared_ptr<Tool> tool = tools ? tools->GetActiveTool(primary) : nullptr;
        if (MeasuringToolScene* scene = tool ? tool->GetComponent<MeasuringToolScene>() : nullptr)
        {
            scene->SetTotalLength(0.0f);
            scene->SetLocalLength(0.0f);
        }
    };
    // ShowPrompt takes the message before the title, the reverse of this method's own parameters.
    menus->ShowPrompt(message, title, "Delete", "Cancel", "", confirmed, [] {}, nullptr);
}

void MeasuringToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    if (IsBlocked())
        return;
    const std::string& action = event.m_action;
    if (action == "measuring_undo")
        AskToDelete("Delete the last measurement?", "The last measurement will be deleted from the Orvane project.",
                    &MeasuringToolManager::RemoveLastDistanceMeasurement, true);
    else if (action == "measuring_clear")
        AskToDelete("Delete all measurements?", "All measurements will be deleted from the Orvane project.",
                    &MeasuringToolManager::ClearDistanceMeasurements, true);
    else if (action == "angle_undo")
        AskToDelete("Delete the last angle?", "The last angle will be deleted from the Orvane project.",
                    &MeasuringToolManager::RemoveLastAngleMeasurement, false);
    else if (action == "angle_clear")
        AskToDelete("Delete all angles?", "All angles will be deleted from the Orvane project.",
                    &MeasuringToolManager::ClearAngleMeasurements, false);
    else if (action == "angle_tool")
    {
        if (MeasuringToolManager* manager = Manager())
        {
            // Toggles the manager's mode rather than taking the event's checked state, so the mode
            // in the project decides.
            const bool angle = !manager->GetIsAngleMode();
            manager->SetIsAngleMode(angle);
            if (MeasuringToolScene* scene = Scene())
                scene->SetIsAngleMode(angle ? 1 : 0);
        }
    }
    else if (action == "wrist_selection_action")
        RefreshAngleCheckbox();
    else if (action == "measure_within_cutplanes")
        SetOption(kWithinCutplanes, event.m_isChecked);
    else if (action == "measure_line_segments")
        SetOption(kLineSegments, event.m_isChecked);
}

void MeasuringToolMenuHandler::Update(float)
{
    MeasuringToolManager* manager = Manager();
    if (!m_menuRoot || !manager)
        return;
    const std::pair<bool, bool> dirty = manager->GetToolFlags();
    const bool primary = m_tool && m_tool->IsPrimary();
    // Each hand tests its own half of the pair; with neither half set, the config is not reread.
    if (!(primary ? dirty.first : dirty.second))
        return;
    SetOptionBoxes();
    manager->SetToolFlags({false, false});
}
