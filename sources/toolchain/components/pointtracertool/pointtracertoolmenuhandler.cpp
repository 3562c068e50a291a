/*
 * Builds the colour menu from its XML layout and keeps the radio group in step with the scene's
 * colour. A choice arrives in OnEvent as text, is checked and goes to the scene's SetColor. The
 * scene calls back SelectColorRadio, so a colour changed elsewhere, such as by leaving erase mode,
 * shows in the radio too.
 */
#include "toolchain/components/pointtracertool/pointtracertoolmenuhandler.h"

#include "logging/logging.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/components/countingtool/countingtoolmenuhandler.h"
#include "toolchain/components/pointtracertool/pointtracertoolscene.h"
#include "toolchain/tool.h"

namespace
{
const char kRadio[] = "tracer_color_radio_button";
} // namespace

PointTracerToolMenuHandler::PointTracerToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

PointTracerToolMenuHandler::~PointTracerToolMenuHandler() = default;

GUIElement* PointTracerToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("PointTracerToolMenu.xml");
    if (!m_menuRoot)
        return nullptr;
    PointTracerToolScene* scene = m_tool ? m_tool->GetComponent<PointTracerToolScene>() : nullptr;
    if (GUIRadioButton* radio = dynamic_cast<GUIRadioButton*>(m_menuRoot->FindElement(kRadio)))
        radio->SetItemsWithColors(glm::ivec2(4, 2), scene ? scene->GetColor() : 0, GetColorNames(),
                                  GetColorValues());
    return m_menuRoot;
}

// The eraser's index 7 lies past the seven items and fails the range test, which leaves the
// replaced colour checked. Before CreateMenu has run this does nothing.
void PointTracerToolMenuHandler::SelectColorRadio(int index)
{
    GUIRadioButton* radio = m_menuRoot ? dynamic_cast<GUIRadioButton*>(m_menuRoot->FindElement(kRadio)) : nullptr;
    if (radio && index >= 0 && index < radio->GetCount())
        radio->SetSelectedIndex(index);
}

void PointTracerToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    if (event.m_action != "select_tracer_color")
        return;
    int colour = 0;
    // A text that is no colour id must not reach the colour.
    if (!CountingToolMenuHandler::ParseInteger(event.m_argument, colour) || colour < 0 ||
        colour > PointTracerToolScene::kEraser)
    {
        // "0" to "7" pass; "8", "-1" or a word ends here and the colour stays as it was.
        Print(PRINT_WARNING, "select_tracer_color: ignored argument \"%s\"", event.m_argument.c_str());
        return;
    }
    if (PointTracerToolScene* scene = m_tool ? m_tool->GetComponent<PointTracerToolScene>() : nullptr)
        scene->SetColor(colour);
}
