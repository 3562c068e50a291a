/*
 * Loads the coordinate tool's panel from its menu document, keeps the root in m_menuRoot and
 * returns it; actions coming from the panel are accepted and dropped.
 */
#include "toolchain/components/coordinatetool/coordinatetoolmenuhandler.h"

#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"

CoordinateToolMenuHandler::CoordinateToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

CoordinateToolMenuHandler::~CoordinateToolMenuHandler() = default;

GUIElement* CoordinateToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("CoordinateToolMenu.xml");
    return m_menuRoot;
}

void CoordinateToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction&)
{
}
