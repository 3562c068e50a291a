/*
 * Fills the ray caster tool's menu from the project's ray caster and the tool's logic component,
 * and passes the menu's actions back to them. CreateMenu loads the layout, then the Refresh
 * methods look elements up by name under m_menuRoot and skip those they can't find. OnEvent
 * changes the ray caster and, for settings that both hands' menus show, raises its refresh flags;
 * Update in each menu sees its own flag, clears it and refreshes.
 */
#include "toolchain/components/raycaster/raycastertoolmenuhandler.h"

#include <algorithm>
#include <cstdio>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "projects/raycaster.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guidoubleslider.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guihistogram.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/components/blockselector/menuarguments.h"
#include "toolchain/components/raycaster/raycastertoollogic.h"
#include "toolchain/tool.h"

namespace
{
template <typename T>
T* Find(GUIElement* root, const char* name)
{
    // A null root or an element of another type gives null, which callers take as nothing to fill
    // in.
    return root ? dynamic_cast<T*>(root->FindElement(name)) : nullptr;
}

std::string UnitOf(VoxelProject* project)
{
    const std::string unit = project ? project->GetProjectUnit() : std::string();
    return unit.empty() ? "units" : unit;
}

float LargestStackSide(VoxelProject* project)
{
    // Without a project the side is 0, and the box scale text then shows 0.00.
    const glm::vec3 stack = project ? project->GetStackSize() : glm::vec3(0.0f);
    return std::max(stack.x, std::max(stack.y, stack.z));
}

void SetText(GUIElement* root, const char* name, const std::string& text)
{
    if (GUILabel* label = Find<GUILabel>(root, name))
        label->SetTextAndFlag(text, true);
}

} // namespace

RayCasterToolMenuHandler::RayCasterToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

RayCasterToolMenuHandler::~RayCasterToolMenuHandler() = default;

std::string RayCasterToolMenuHandler::BoxScaleText(float width, float largestSide, const std::string& unit)
{
    char text[128];
    // The width is taken as a half side, so the area is (2 * width * largestSide) squared. Width
    // 0.015 with a largest side of 10 and the unit mm gives 0.3 by 0.3, shown as 0.09 mm2.
    // snprintf cuts an overlong unit to fit the buffer.
    std::snprintf(text, sizeof text, "%.2f %s2",
                  4.0 * static_cast<double>(width) * width * largestSide * largestSide, unit.c_str());
    return text;
}

std::string RayCasterToolMenuHandler::ThicknessText(float thickness, const std::string& unit)
{
    char text[128];
    std::snprintf(text, sizeof text, "Thickness: %.2f %s", static_cast<double>(thickness), unit.c_str());
    return text;
}

std::string RayCasterToolMenuHandler::VolumeText(float volume, const std::string& unit)
{
    char text[128];
    std::snprintf(text, sizeof text, "Volume: %.2f cubic %s", static_cast<double>(volume), unit.c_str());
    return text;
}

VoxelProject* RayCasterToolMenuHandler::Project() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetCurrentProject() : nullptr;
}

RayCaster* RayCasterToolMenuHandler::Caster() const
{
    VoxelProject* project = Project();
    return project ? project->GetRayCaster() : nullptr;
}

GUIElement* RayCasterToolMenuHandler::CreateMenu()
{
    // m_menuRoot must be set before the refreshes, which search under it. RefreshAll leaves out
    // the lock modes and the launch check box, so both are filled here separately.
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("RayCasterToolMenu.xml");
    RefreshAll();
    RefreshLockModes();
    if (GUICheckBox* box = Find<GUICheckBox>(m_menuRoot, "auto_ray_cast_checkbox"))
        box->SetChecked(ConfigManager::GetBoolVariable("rayCastOnLaunch"));
    return m_menuRoot;
}

void RayCasterToolMenuHandler::RefreshAll()
{
    RefreshHistogram();
    RefreshReadouts();
    RefreshCheckBoxes();
    RefreshBoxScale();
}

void RayCasterToolMenuHandler::RefreshHistogram()
{
    RayCaster* caster = Caster();
    if (!caster)
        return;
    const glm::vec2 range = caster->GetAnalysisRange();
    if (GUIHistogram* histogram = Find<GUIHistogram>(m_menuRoot, "IntensityVsDisHistogram"))
    {
        histogram->SetBins(caster->GetIntensityVsDistance());
        histogram->SetXThresholds(range);
    }
    if (GUIDoubleSlider* slider = Find<GUIDoubleSlider>(m_menuRoot, "RayThresholdsSlider"))
    {
        slider->SetValueA(range.x);
        slider->SetValueB(range.y);
    }
}

void RayCasterToolMenuHandler::RefreshReadouts()
{
    RayCaster* caster = Caster();
    if (!caster)
        return;
    const glm::vec2 range = caster->GetAnalysisRange();
    const glm::vec3 size = caster->GetBoxSize();
    // The range holds fractions of the box's y side, so 0.25 to 0.75 of a box sized (2, 4, 3) is 2
    // thick, and its volume is 3 * 2 * 2 = 12.
    const float thickness = (range.y - range.x) * size.y;
    const std::string unit = UnitOf(Project());
    SetText(m_menuRoot, "ThicknessText", ThicknessText(thickness, unit));
    SetText(m_menuRoot, "VolumeText", VolumeText(size.z * size.x * thickness, unit));
}

void RayCasterToolMenuHandler::RefreshCheckBoxes()
{
    RayCaster* caster = Caster();
    if (!caster)
        return;
    if (GUICheckBox* box = Find<GUICheckBox>(m_menuRoot, "show_ray_checkbox"))
        box->SetChecked(caster->GetShowRays() != 0);
    if (GUICheckBox* box = Find<GUICheckBox>(m_menuRoot, "skip_preview_checkbox"))
        box->SetChecked(caster->GetAutoSave() != 0);
}

void RayCasterToolMenuHandler::RefreshBoxScale()
{
    const RayCasterToolLogic* logic = m_tool ? m_tool->GetComponent<RayCasterToolLogic>() : nullptr;
    VoxelProject* project = Project();
    if (!logic || !project)
        return;
    SetText(m_menuRoot, "boxScaleValue", BoxScaleText(logic->GetBoxWidth(), LargestStackSide(project),
                                                      UnitOf(project)));
    if (GUISlider* slider = Find<GUISlider>(m_menuRoot, "boxScaleSlider"))
        slider->SetValue(logic->GetBoxWidth());
}

void RayCasterToolMenuHandler::RefreshLockModes()
{
    const RayCasterToolLogic* logic = m_tool ? m_tool->GetComponent<RayCasterToolLogic>() : nullptr;
    // The selected index is the LockMode value, so the four names must stay in the enum's order;
    // without the logic component, Unlocked is selected.
    if (GUIRadioButton* radio = Find<GUIRadioButton>(m_menuRoot, "ray_lock_radio_button"))
        radio->SetItems(glm::ivec2(2, 2), logic ? logic->GetLockMode() : 0,
                        {"Unlocked", "Axial", "Sagittal", "Coronal"},
                        GUILoader::GetInstance()->GetColorVariable("AccentSolid"));
}

void RayCasterToolMenuHandler::Update(float)
{
    if (RayCaster* caster = Caster())
    {
        const glm::u8vec2 flags = caster->GetRefreshFlags();
        const bool primary = m_tool->IsPrimary();
        // x belongs to the primary hand's menu and y to the other. Each clears its own flag and
        // writes the other back unchanged: (1, 1) becomes (0, 1) after the primary menu and (0, 0)
        // after the second.
        if (primary && flags.x)
        {
            caster->SetRefreshFlags(0, flags.y);
            RefreshAll();
        }
        else if (!primary && flags.y)
        {
            caster->SetRefreshFlags(flags.x, 0);
            RefreshAll();
        }
    }
    // Read again each frame because this setting lives in the configuration, and the ray caster's
    // refresh flags don't cover it.
    if (GUICheckBox* box = Find<GUICheckBox>(m_menuRoot, "auto_ray_cast_checkbox"))
        box->SetChecked(ConfigManager::GetBoolVariable("rayCastOnLaunch"));
}

void RayCasterToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    const std::string& action = event.m_action;
    RayCasterToolLogic* logic = m_tool ? m_tool->GetComponent<RayCasterToolLogic>() : nullptr;
    if (action == "select_ray_lock_mode")
    {
        int mode = 0;
        if (!ParseDecimalArgument(event.m_argument, "lock mode", mode))
            return;
        if (mode < RayCasterToolLogic::LOCK_NONE || mode > RayCasterToolLogic::LOCK_CORONAL)
        {
            Print(PRINT_WARNING, "Ignored the lock mode %d: not one of 0 to 3.", mode);
            return;
        }
        if (logic)
            logic->SetLockMode(mode);
        return;
    }
    if (action == "cast_ray_on_launching")
    {
        // Saves and calls the variable-changed callback.
        ConfigManager::SetBoolVariable("rayCastOnLaunch", event.m_isChecked);
        return;
    }
    // The actions above work without a ray caster; those below need one and are dropped without
    // it.
    RayCaster* caster = Caster();
    if (!caster)
        return;
    if (action == "ray_distance_thresholds")
    {
        // The two values may arrive in either order: 0.7 and 0.3 are stored as (0.3, 0.7), so the
        // thickness doesn't come out negative.
        caster->SetAnalysisRange(glm::vec2(std::min(event.m_value, event.m_value2),
                                           std::max(event.m_value, event.m_value2)));
        // This menu is brought up to date at once; the flags let the other hand's menu follow in
        // its next Update.
        RefreshHistogram();
        caster->SetRefreshFlags(1, 1);
        RefreshReadouts();
    }
    else if (action == "select_ray_map_mode")
    {
        int mode = 0;
        if (!ParseDecimalArgument(event.m_argument, "map mode", mode))
            return;
        caster->SetPlaneColorMapMode(mode);
        caster->SetRefreshFlags(1, 1);
    }
    else if (action == "export")
        caster->RequestExport(1);
    else if (action == "deleteSavedSites")
    {
        Core* core = m_tool->GetCore();
        MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
        if (!menus)
            return;
        menus->ShowPrompt(
            "This will permanently delete the saved sites.", "Delete saved sites?", "Cancel", "Delete", "", [] {},
            [core] {
                // The project is looked up again when the action runs, since the one open at the
                // click may have been replaced by then. core is captured as a plain pointer and
                // must outlive the prompt.
                VoxelProject* project = core->GetCurrentProject();
                if (RayCaster* current = project ? project->GetRayCaster() : nullptr)
                {
                    // Sites and their labels go together, otherwise labels would stay behind for
                    // sites that no longer exist.
                    current->DeleteSavedSites();
                    current->ClearSiteLabels();
                }
            },
            nullptr);
    }
    else if (action == "show_rays")
    {
        caster->SetShowRays(event.m_isChecked ? 1 : 0);
        caster->SetRefreshFlags(1, 1);
    }
    else if (action == "skip_preview")
    {
        // The logic component reads this setting at the next trigger release to decide whether the
        // cast also updates its remembered sizes.
        caster->SetAutoSave(event.m_isChecked ? 1 : 0);
        caster->SetRefreshFlags(1, 1);
    }
    else if (action == "boxScale")
    {
        const float width = event.m_value;
        // The text uses the slider's own value; SetBoxWidth then snaps the width to whole voxels,
        // and the next RefreshBoxScale shows the snapped one.
        SetText(m_menuRoot, "boxScaleValue", BoxScaleText(width, LargestStackSide(Project()), UnitOf(Project())));
        if (logic)
            logic->SetBoxWidth(width);
    }
}
