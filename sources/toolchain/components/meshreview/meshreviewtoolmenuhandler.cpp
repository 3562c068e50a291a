/*
 * Loads the tool's menu and routes its GUI actions to whoever owns the setting: the marker colour
 * to the scene component, the laser switch to the logic component and the label colouring to the
 * configuration. The handler stores none of these itself, so CreateMenu reads the colour and the
 * label colouring back from their owners. Starting a review is the one action with a sequence of
 * its own, in BeginReview.
 */
#include "toolchain/components/meshreview/meshreviewtoolmenuhandler.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/meshset/meshset.h"
#include "logging/logging.h"
#include "menustates/meshreviewmenustate.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/components/meshreview/meshreviewtoollogic.h"
#include "toolchain/components/meshreview/meshreviewtoolscene.h"
#include "toolchain/components/meshselector/meshselectortoolmenuhandler.h"
#include "toolchain/tool.h"

namespace
{
// The shared palette's colours and the eraser's grey.
const glm::vec4 kColours[] = {
    {200.0f / 255.0f, 10.0f / 255.0f, 10.0f / 255.0f, 1.0f},   {215.0f / 255.0f, 120.0f / 255.0f, 60.0f / 255.0f, 1.0f},
    {200.0f / 255.0f, 200.0f / 255.0f, 10.0f / 255.0f, 1.0f},  {40.0f / 255.0f, 160.0f / 255.0f, 40.0f / 255.0f, 1.0f},
    {0.0f, 150.0f / 255.0f, 200.0f / 255.0f, 1.0f},            {30.0f / 255.0f, 30.0f / 255.0f, 150.0f / 255.0f, 1.0f},
    {140.0f / 255.0f, 80.0f / 255.0f, 215.0f / 255.0f, 1.0f},  {0.5098f, 0.5098f, 0.5098f, 1.0f},
};
// Paired by index with kColours, and the index is the colour id given to the scene, so both tables
// must keep the same order and length. The last entry, 7, has to remain
// MeshReviewToolScene::kEraser.
const char* const kNames[] = {"Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet", "Eraser"};

} // namespace

MeshReviewToolMenuHandler::MeshReviewToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

MeshReviewToolMenuHandler::~MeshReviewToolMenuHandler() = default;

GUIElement* MeshReviewToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("MeshReviewToolMenu.xml");
    if (!m_menuRoot)
        return nullptr;
    MeshReviewToolScene* scene = m_tool ? m_tool->GetComponent<MeshReviewToolScene>() : nullptr;
    // An element that is missing or of another type makes the cast null and is skipped, so the
    // rest of the menu still works. The eight entries fill the 4 by 2 grid.
    if (GUIRadioButton* radio =
            dynamic_cast<GUIRadioButton*>(m_menuRoot->FindElement("mesh_review_color_radio_button")))
        radio->SetItemsWithColors(glm::ivec2(4, 2), scene ? scene->GetReviewColor() : 0,
                                  std::vector<std::string>(std::begin(kNames), std::end(kNames)),
                                  std::vector<glm::vec4>(std::begin(kColours), std::end(kColours)));
    if (GUICheckBox* box = dynamic_cast<GUICheckBox*>(m_menuRoot->FindElement("color_all_supervoxels")))
        box->SetChecked(ConfigManager::GetBoolVariable("colorMeshesByLabel"));
    return m_menuRoot;
}

void MeshReviewToolMenuHandler::BeginReview()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (!project || !menus)
        return;
    // Stops at the project's base state or at the last remaining state, so the stack is never
    // emptied here.
    while (!menus->IsProjectBaseState() && menus->GetStates().size() > 1)
        menus->PopState();
    const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr();
    // By now the menus are already closed: if meshes are still pending, the user is left in the
    // base menu and no review starts.
    if (!set || !set->GetPendingNames().empty())
        return;
    if (MeshReviewPointManager* points = project->GetMeshReviewPointManager())
    {
        // A marker or grade of a review left before the next frame is not
        // written yet; the reload would drop it.
        points->StoreChanges();
        points->LoadFromDB(project);
    }
    // Review mode goes on before the push, so whatever the new menu state runs on entry already
    // sees it.
    set->SetReviewMode(true);
    menus->PushState<MeshReviewMenuState>();
}

void MeshReviewToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (IsBlocked() || !core || !core->GetCurrentProject())
        return;
    if (event.m_action == "begin_mesh_review")
        BeginReview();
    else if (event.m_action == "select_review_color")
    {
        MeshReviewToolScene* scene = m_tool->GetComponent<MeshReviewToolScene>();
        try
        {
            // A malformed argument throws before the setter is reached, so the old colour stays
            // and only a log line results. The range is not checked here; GetReviewColor reduces
            // the id, so 9 reads back as 1.
            const int colour = MeshSelectorToolMenuHandler::DecimalArgument(event.m_argument);
            if (scene)
                scene->SetReviewColor(colour);
        }
        catch (const std::exception&)
        {
            Print(1, "Mesh review menu: \"select_review_color\" needs a decimal argument, not \"%s\"",
                  event.m_argument.c_str());
        }
    }
    else if (event.m_action == "laser_mode")
    {
        if (MeshReviewToolLogic* logic = m_tool->GetComponent<MeshReviewToolLogic>())
            logic->SetLaserMode(event.m_isChecked);
    }
    else if (event.m_action == "color_all_supervoxels")
        ConfigManager::SetBoolVariable("colorMeshesByLabel", event.m_isChecked);
}
