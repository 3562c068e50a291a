/*
 * Binds one direction of the tool's radial menu to showing or hiding the scatter plot of the
 * current data source. The set-up runs once, from whichever of ReadParameters, Update or
 * OnButtonPress first finds the radial menu. After that, a touchpad press rebinds icon, action and
 * label from the plot as it is then. IsDisabled works apart from this and looks for a source that
 * has variables.
 */
#include "toolchain/components/multivariatedata/multivariatedatatoollogic.h"

#include <functional>

#include "engine/core.h"
#include "foundation/multivariatedata/visualization/mvdvisualization.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxvr/vrcontroller.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/tool.h"

// Named: the unity build puts several tools in one translation unit.
namespace mvdlogic
{
constexpr int kDirection = RadialDirection::Up;
constexpr const char* kHideLabel = "Hide Scatter Plot";
constexpr const char* kShowLabel = "Show Scatter Plot";
} // namespace mvdlogic

MultivariateDataToolLogic::MultivariateDataToolLogic(Tool* tool) : ToolComponent(tool)
{
}

MultivariateDataToolLogic::~MultivariateDataToolLogic() = default;

void MultivariateDataToolLogic::ReadParameters(const pugi::xml_node&)
{
    // Both icons must be loaded before the set-up, which hands m_hideIcon to the menu.
    m_showIcon = ToolIcons::Get("show.pvr");
    m_hideIcon = ToolIcons::Get("hide.pvr");
    SetUpRadialMenu();
}

void MultivariateDataToolLogic::SetUpRadialMenu()
{
    // The radial menu comes after this component in the tool's file: it may
    // not exist yet when the parameters are read.
    RadialMenuComponent* menu = m_tool ? m_tool->GetComponent<RadialMenuComponent>() : nullptr;
    if (m_radialReady || !menu)
        return;
    // Set on the first success, because Update keeps calling this: a second run would replace the
    // last press's action with the empty one.
    m_radialReady = true;
    menu->SetIcon(mvdlogic::kDirection, m_hideIcon);
    menu->SetAction(mvdlogic::kDirection, RadialEventKind::Select, [] {});
    menu->SetLabel(mvdlogic::kDirection, mvdlogic::kHideLabel);
}

void MultivariateDataToolLogic::Update(float)
{
    SetUpRadialMenu();
}

bool MultivariateDataToolLogic::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (button != QX::VR::BUTTON_TOUCHPAD)
        return false;
    // Comes before the binding below; otherwise a set-up still pending could run at a later Update
    // and overwrite it.
    SetUpRadialMenu();
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    RadialMenuComponent* menu = m_tool ? m_tool->GetComponent<RadialMenuComponent>() : nullptr;
    if (!project || !menu)
        return false;
    // The index operator adds an empty entry when the map has none for this source; the null check
    // below handles it.
    const std::shared_ptr<MVD::Visualization> plot =
        project->GetMultivariateDataMap()[project->GetCurrentMultivariateDataSource()];
    if (!plot)
    {
        // Without this, the action of an earlier press would stay bound and keep its plot alive.
        menu->SetIcon(mvdlogic::kDirection, nullptr);
        menu->SetAction(mvdlogic::kDirection, RadialEventKind::Select, nullptr);
        menu->SetLabel(mvdlogic::kDirection, "");
        return false;
    }
    // The action keeps its own reference: the plot may leave the project's
    // map before the radial menu runs it.
    const bool visible = plot->IsVisible();
    menu->SetIcon(mvdlogic::kDirection, visible ? m_hideIcon : m_showIcon);
    // The target state is fixed at the press: a plot visible then is hidden, even if its
    // visibility changes before the action runs.
    menu->SetAction(mvdlogic::kDirection, RadialEventKind::Select, [plot, visible] { plot->SetVisible(!visible); });
    menu->SetLabel(mvdlogic::kDirection, visible ? mvdlogic::kHideLabel : mvdlogic::kShowLabel);
    return false;
}

bool MultivariateDataToolLogic::IsDisabled()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
    if (!project)
        return true;
    auto& plots = project->GetMultivariateDataMap();
    // One source with a variable is enough to enable the tool. Looking up with find leaves the map
    // without new empty entries.
    for (MVD::DataSource source : {MVD::NONE, MVD::ANNOTATION, MVD::MASK_STATISTICS, MVD::MASKS_ANNOTATIONS})
    {
        const auto found = plots.find(source);
        if (found != plots.end() && found->second && !found->second->GetDataSet().variables.empty())
            return false;
    }
    return true;
}
