/*
 * Loads the tool's panel and turns menu actions and project changes into calls on the logic
 * component, which is looked up through the tool each time, so without a tool or logic nothing
 * happens.
 */
#include "toolchain/components/meshcorrector/meshcorrectortoolmenuhandler.h"

#include "logging/logging.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/components/meshcorrector/meshcorrectortoollogic.h"
#include "toolchain/tool.h"

MeshCorrectorToolMenuHandler::MeshCorrectorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

MeshCorrectorToolMenuHandler::~MeshCorrectorToolMenuHandler() = default;

GUIElement* MeshCorrectorToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("MeshCorrectorToolMenu.xml");
    return m_menuRoot;
}

void MeshCorrectorToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    // Returns early so that this action is not logged as unexpected below.
    if (event.m_action == "mesh_bounded_slice")
        return;
    if (event.m_action == "wrist_selection_action")
    {
        // The logic can note a cancel while it is busy and apply it once idle, so its state may be
        // unchanged on return.
        if (MeshCorrectorToolLogic* logic = m_tool ? m_tool->GetComponent<MeshCorrectorToolLogic>() : nullptr)
            logic->Cancel();
        return;
    }
    Print(PRINT_INFO, "Unexpected event %s", event.m_action.c_str());
}

void MeshCorrectorToolMenuHandler::OnProjectChanged()
{
    ResetTool();
}

void MeshCorrectorToolMenuHandler::ResetTool()
{
    if (MeshCorrectorToolLogic* logic = m_tool ? m_tool->GetComponent<MeshCorrectorToolLogic>() : nullptr)
        logic->ResetState();
}
