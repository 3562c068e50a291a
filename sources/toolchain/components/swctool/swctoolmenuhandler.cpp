#include "toolchain/components/swctool/swctoolmenuhandler.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/tool.h"

namespace
{
const char* const kChannelLabels[] = {"None", "Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4"};
const char* const kTabHeaders[] = {"manualTab", "assistedTab"};
const char* const kTabContents[] = {"manualTabContent", "assistedTabContent"};
const char* const kTabLabels[] = {"ManualLabel", "AssistedLabel"};
const char* const kPlainTabTexts[] = {"Manual", "Assisted"};
const char* const kBoldTabTexts[] = {"<b>Manual</b>", "<b>Assisted</b>"};
// The controls a running helper-graph calculation must not be disturbed by.
const char* const kCalculationControls[] = {"edit_node_type_checkbox", "sholl_analysis_checkbox", "knn_slider",
                                            "calculate_nodes",         "clear_nodes",             "linker_type_checkbox"};
constexpr int kPatchFont = 4;
constexpr int kKnnFont = 1;
constexpr float kTypeRowPoints = 70.0f;
constexpr float kChannelItemWidth = 20.0f;
constexpr int kLabelPlacement = 5;

// A whole decimal number and nothing else.
bool ParseDecimal(const std::string& text, int& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(begin, &end, 10);
    if (text.empty() || end == begin || *end != '\0' || errno == ERANGE ||
        std::isspace(static_cast<unsigned char>(*begin)) || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true)
    {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

using PanelAccess::Colour;
using PanelAccess::Formatted;
using PanelAccess::SetChecked;
using PanelAccess::SetColour;
using PanelAccess::SetText;
using PanelAccess::Show;

std::string WholeText(int value)
{
    return std::to_string(value);
}
} // namespace

SWCToolMenuHandler::SWCToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

SWCToolMenuHandler::~SWCToolMenuHandler() = default;

Core* SWCToolMenuHandler::GetCore() const
{
    return m_tool ? m_tool->GetCore() : nullptr;
}

VoxelProject* SWCToolMenuHandler::Project() const
{
    Core* core = GetCore();
    return core ? core->GetCurrentProject() : nullptr;
}

SWCManager* SWCToolMenuHandler::BoundManager() const
{
    Core* core = GetCore();
    BaseProject* bound = core ? core->GetProject() : nullptr;
    return bound ? bound->GetSWCManager() : nullptr;
}

SWCToolLogic* SWCToolMenuHandler::Logic() const
{
    return m_tool ? m_tool->GetComponent<SWCToolLogic>() : nullptr;
}

bool SWCToolMenuHandler::IsPrimary() const
{
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    return controller ? controller->IsPrimary() : (m_tool && m_tool->IsPrimary());
}

const char* SWCToolMenuHandler::HandVariable(const char* right, const char* left) const
{
    return IsPrimary() ? right : left;
}

GUIElement* SWCToolMenuHandler::Find(const char* name) const
{
    return m_menuRoot ? m_menuRoot->FindElement(name) : nullptr;
}

std::vector<SWCToolMenuHandler::NodeType> SWCToolMenuHandler::ParseTypes(const std::string& types)
{
    std::vector<NodeType> parsed;
    for (const std::string& entry : Split(types, ';'))
    {
        const size_t colon = entry.find(':');
        NodeType type;
        if (colon == std::string::npos || !ParseDecimal(entry.substr(0, colon), type.id))
        {
            Print(PRINT_WARNING, "swcTypes: the entry \"%s\" is not an id, a colon and a name; skipped.",
                  entry.c_str());
            continue;
        }
        // The name ends at a second colon, if any.
        type.name = Split(entry.substr(colon + 1), ':').front();
        type.colour = GetVec4Color(type.id) * (1.0f / 255.0f);
        parsed.push_back(type);
    }
    return parsed;
}

GUIElement* SWCToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("SWCToolMenu.xml");
    if (!m_menuRoot)
        return nullptr;
    SWCToolLogic* logic = Logic();
    const int mode = logic ? logic->GetMode() : 0;
    VoxelProject* project = Project();
    SetChecked(Find("trace_cut_checkbox"), ConfigManager::GetBoolVariable(HandVariable("swcCutR", "swcCutL")));
    SetChecked(Find("edit_node_type_checkbox"), mode == SWCToolLogic::MODE_EDIT_TYPE);
    SetChecked(Find("linker_type_checkbox"),
               mode == SWCToolLogic::MODE_LINKING || mode == SWCToolLogic::MODE_LINKING_TRACE);
    if (project)
        if (CountingPointManager* points = project->GetCountingPointManager())
            SetChecked(Find("show_counting_points_checkbox"), points->GetShowCount());
    SetChecked(Find("sholl_analysis_checkbox"), mode == SWCToolLogic::MODE_SHOLL);
    SetChecked(Find("swctool_lockRadius"), ConfigManager::GetBoolVariable(HandVariable("lockRadiusR", "lockRadiusL")));

    if (GUIRadioButton* channels = dynamic_cast<GUIRadioButton*>(Find("swc_channel_radio_button")))
    {
        int count = project ? project->GetChannelCount() + 1 : 1;
        count = std::max(1, std::min(count, static_cast<int>(std::size(kChannelLabels))));
        channels->SetItems(glm::ivec2(1, count),
                           ConfigManager::GetIntVariable(HandVariable("assistedTracingCh.R", "assistedTracingCh.L")),
                           std::vector<std::string>(kChannelLabels, kChannelLabels + count), glm::vec4(-1.0f));
        channels->m_visible = true;
        channels->SetActive(true);
        channels->SetConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_REL, static_cast<float>(count) * kChannelItemWidth);
        channels->SetLabelPlacement(kLabelPlacement);
    }

    const float patch = ConfigManager::GetFloatVariable(HandVariable("patchSizeR", "patchSizeL"));
    if (GUISlider* slider = dynamic_cast<GUISlider*>(Find("patch_size_slider")))
        slider->SetValue(patch);
    SetText(Find("patch_size_value"), Formatted("%.2f", patch), kPatchFont);

    const std::vector<NodeType> types = ParseTypes(ConfigManager::GetStringVariable("swcTypes"));
    const int nodeType = logic ? logic->GetNodeType() : 0;
    int selected = 0;
    std::vector<std::string> names;
    std::vector<glm::vec4> colours;
    for (size_t i = 0; i < types.size(); ++i)
    {
        if (types[i].id == nodeType)
            selected = static_cast<int>(i);
        names.push_back(types[i].name);
        colours.push_back(types[i].colour);
    }
    const float length = static_cast<float>(types.size()) * kTypeRowPoints;
    if (GUIScrollWindow* window = dynamic_cast<GUIScrollWindow*>(Find("swc_types_scrollwindow")))
        window->SetInternalLength(length);
    if (GUIRadioButton* radio = dynamic_cast<GUIRadioButton*>(Find("swc_color_radio_button")))
    {
        radio->SetConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_PT, length);
        radio->SetItemsWithColors(glm::ivec2(static_cast<int>(types.size()), 1), selected, names, colours);
    }

    ResetTabs();
    SetText(Find(kTabLabels[m_currentTab]), kBoldTabTexts[m_currentTab]);
    ShowCurrentTab();
    return m_menuRoot;
}

void SWCToolMenuHandler::ResetTabs()
{
    for (int tab = 0; tab < 2; ++tab)
    {
        SetColour(Find(kTabHeaders[tab]), Colour("Transparent"));
        Show(Find(kTabContents[tab]), false);
        SetText(Find(kTabLabels[tab]), kPlainTabTexts[tab]);
    }
}

void SWCToolMenuHandler::ShowCurrentTab()
{
    SetColour(Find(kTabHeaders[m_currentTab]), Colour("Background"));
    Show(Find(kTabContents[m_currentTab]), true);
    if (m_currentTab == 1)
        if (SWCManager* manager = BoundManager())
        {
            const int radius = static_cast<int>(manager->GetHelperGraphRadius());
            SetText(Find("knn_value"), WholeText(radius), kKnnFont);
            if (GUISlider* slider = dynamic_cast<GUISlider*>(Find("knn_slider")))
                slider->SetValue(static_cast<float>(radius));
        }
    SWCToolLogic* logic = Logic();
    SetControlsEnabled(!(logic && logic->IsCalculating()));
}

void SWCToolMenuHandler::SetControlsEnabled(bool enabled)
{
    if (!m_menuRoot)
        return;
    GUIElement* shownTab = Find(kTabContents[m_currentTab]);
    for (const char* name : kCalculationControls)
    {
        GUIElement* element = Find(name);
        if (!element)
            continue;
        // A control of the hidden tab must not take clicks meant for the
        // shown one in its place.
        const bool shown = shownTab && shownTab->FindElement(name);
        if (GUICheckBox* box = dynamic_cast<GUICheckBox*>(element))
        {
            box->SetEnabled(enabled);
            if (!shown)
                box->SetActive(false);
        }
        else
            element->SetActive(enabled && shown);
    }
}

void SWCToolMenuHandler::SyncCheckboxes()
{
    if (!m_menuRoot)
        return;
    SWCToolLogic* logic = Logic();
    const int mode = logic ? logic->GetMode() : 0;
    Core* core = GetCore();
    if (core && core->GetProject())
        SetChecked(Find("edit_node_type_checkbox"), mode == SWCToolLogic::MODE_EDIT_TYPE);
    SetChecked(Find("sholl_analysis_checkbox"), mode == SWCToolLogic::MODE_SHOLL);
    SetChecked(Find("linker_type_checkbox"),
               mode == SWCToolLogic::MODE_LINKING || mode == SWCToolLogic::MODE_LINKING_TRACE);
}

void SWCToolMenuHandler::Update(float)
{
    if (!m_menuRoot)
        return;
    for (int tab = 0; tab < 2; ++tab)
        SetColour(Find(kTabHeaders[tab]), Colour(tab == m_currentTab ? "Background" : "Transparent"));
    VoxelProject* project = Project();
    CountingPointManager* points = project ? project->GetCountingPointManager() : nullptr;
    if (!points)
        return;
    std::pair<bool, bool> dirty = points->GetAreMenusDirty();
    bool& mine = IsPrimary() ? dirty.first : dirty.second;
    if (!mine)
        return;
    SetChecked(Find("show_counting_points_checkbox"), points->GetShowCount());
    mine = false;
    points->SetAreMenusDirty(dirty);
}

void SWCToolMenuHandler::OnProjectReload()
{
    ConfigManager::SetIntVariable("assistedTracingCh.L", 0);
    ConfigManager::SetIntVariable("assistedTracingCh.R", 0);
    if (SWCToolLogic* logic = Logic())
        logic->StopTool();
}

void SWCToolMenuHandler::SelectTab(int tab)
{
    ResetTabs();
    SetText(Find(kTabLabels[tab]), kBoldTabTexts[tab]);
    m_currentTab = tab;
    ShowCurrentTab();
}

void SWCToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    if (!m_menuRoot)
        return;
    if (m_currentTab == 0)
        OnManualAction(event);
    else
        OnAssistedAction(event);
    const std::string& action = event.m_action;
    if (action == "manualTab")
        SelectTab(0);
    else if (action == "assistedTab")
        SelectTab(1);
    else if (action == "wrist_selection_action")
        if (SWCToolLogic* logic = Logic())
            logic->StopTool();
}

bool SWCToolMenuHandler::OnManualAction(const QX::BasicEvents::GUIAction& event)
{
    const std::string& action = event.m_action;
    SWCToolLogic* logic = Logic();
    if (action == "swctool_snapping")
    {
        int channel = 0;
        if (!ParseDecimal(event.m_argument, channel))
        {
            Print(PRINT_WARNING, "Menu action \"swctool_snapping\": \"%s\" is not a channel number; ignored.",
                  event.m_argument.c_str());
            return true;
        }
        ConfigManager::SetIntVariable(HandVariable("assistedTracingCh.R", "assistedTracingCh.L"), channel);
    }
    else if (action == "swctool_cut")
        ConfigManager::SetBoolVariable(HandVariable("swcCutR", "swcCutL"), event.m_isChecked);
    else if (action == "swc_patch_size")
    {
        ConfigManager::SetFloatVariable(HandVariable("patchSizeR", "patchSizeL"), event.m_value);
        SetText(Find("patch_size_value"), Formatted("%.2f", event.m_value), kPatchFont);
    }
    else if (action == "swctool_lockRadius")
        ConfigManager::SetBoolVariable(HandVariable("lockRadiusR", "lockRadiusL"), event.m_isChecked);
    else if (action == "select_swc_color")
    {
        // The items the menu shows: entries that do not parse are not among them.
        const std::vector<NodeType> types = ParseTypes(ConfigManager::GetStringVariable("swcTypes"));
        int index = 0;
        if (!ParseDecimal(event.m_argument, index) || index < 0 || static_cast<size_t>(index) >= types.size())
        {
            Print(PRINT_WARNING, "Menu action \"select_swc_color\": \"%s\" is no entry of swcTypes; ignored.",
                  event.m_argument.c_str());
            return true;
        }
        const int id = types[static_cast<size_t>(index)].id;
        if (logic)
            logic->SetNodeType(id);
    }
    else if (action == "edit_node_type" || action == "sholl_analysis")
    {
        if (Project() && logic)
            logic->SetMode(event.m_isChecked
                               ? (action == "edit_node_type" ? SWCToolLogic::MODE_EDIT_TYPE : SWCToolLogic::MODE_SHOLL)
                               : SWCToolLogic::MODE_IDLE);
    }
    else
        return false;
    return true;
}

bool SWCToolMenuHandler::OnAssistedAction(const QX::BasicEvents::GUIAction& event)
{
    const std::string& action = event.m_action;
    SWCToolLogic* logic = Logic();
    if (action == "linker_type")
    {
        if (Project() && logic)
            logic->SetMode(event.m_isChecked ? SWCToolLogic::MODE_LINKING : SWCToolLogic::MODE_IDLE);
    }
    else if (action == "show_counting_points")
    {
        VoxelProject* project = Project();
        if (CountingPointManager* points = project ? project->GetCountingPointManager() : nullptr)
            points->SetShowCount(event.m_isChecked, std::make_pair(true, true));
    }
    else if (action == "calculate_nodes")
    {
        if (BoundManager() && logic)
        {
            const int mode = logic->GetMode();
            logic->StopTool();
            logic->StartHelperGraphCalculation();
            if (mode == SWCToolLogic::MODE_LINKING || mode == SWCToolLogic::MODE_LINKING_TRACE)
                logic->SetMode(SWCToolLogic::MODE_LINKING);
        }
    }
    else if (action == "set_knn_radius")
    {
        if (SWCManager* manager = BoundManager())
        {
            manager->SetHelperGraphRadius(event.m_value);
            SetText(Find("knn_value"), WholeText(static_cast<int>(event.m_value)), kKnnFont);
        }
        else if (GUISlider* slider = dynamic_cast<GUISlider*>(Find("knn_slider")))
            slider->SetValue(1.0f);
    }
    else if (action == "clear_nodes")
        ConfirmClearNodes();
    else
        return false;
    return true;
}

void SWCToolMenuHandler::ConfirmClearNodes()
{
    Core* core = GetCore();
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (!menus)
        return;
    // The handler may be gone when the answer comes: the tool is found again.
    Tool* tool = m_tool;
    menus->ShowPrompt(
        "All nodes will be deleted from the Orvane project.", "Delete all nodes?", "Cancel", "Delete", "", [] {},
        [core, tool] {
            BaseProject* bound = core->GetProject();
            SWCManager* manager = bound ? bound->GetSWCManager() : nullptr;
            if (!manager)
                return;
            manager->SetVisualizeHelperGraph(false);
            if (SWCToolLogic* logic = tool ? tool->GetComponent<SWCToolLogic>() : nullptr)
                logic->StopTool();
        },
        nullptr);
}
