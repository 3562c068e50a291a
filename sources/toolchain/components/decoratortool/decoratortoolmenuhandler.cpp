/*
 * Builds the decorator menu and turns its GUI actions into changes of mode, colour and
 * decorations. Choices go to the logic and the scene, and the logic calls back through
 * SyncRadioButtons when the radial menu changes the mode. The shared state is m_colorIndex, whose
 * eraser value tells the logic's Update to stay in delete mode, and the logic's m_modeRadio. Both
 * outlive the widgets, so a menu built later shows the current choice.
 */
#include "toolchain/components/decoratortool/decoratortoolmenuhandler.h"

#include <string>
#include <vector>

#include "engine/core.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/components/decoratortool/decoratortoollogic.h"
#include "toolchain/components/decoratortool/decoratortoolscene.h"
#include "toolchain/tool.h"

namespace
{
const char kColorRadio[] = "decorator_color_radio_button";
const char kModeRadio[] = "decorator_mode_radio_button";
} // namespace

DecoratorToolMenuHandler::DecoratorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

DecoratorToolMenuHandler::~DecoratorToolMenuHandler() = default;

GUIRadioButton* DecoratorToolMenuHandler::Radio(const char* name) const
{
    // Null before the menu is loaded, when the name isn't found or when the element is of another
    // type, so callers test the result.
    return m_menuRoot ? dynamic_cast<GUIRadioButton*>(m_menuRoot->FindElement(name)) : nullptr;
}

GUIElement* DecoratorToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("DecoratorToolMenu.xml");
    if (!m_menuRoot)
        return nullptr;
    if (GUIRadioButton* colors = Radio(kColorRadio))
    {
        std::vector<std::string> labels = GetColorNames();
        // The eraser is listed as one more colour after the palette's names, which is why choosing
        // it arrives as a colour action.
        labels.push_back("Eraser");
        colors->SetItemsWithColors(glm::ivec2(4, 2), m_colorIndex, labels, GetColorValues());
    }
    if (GUIRadioButton* mode = Radio(kModeRadio))
    {
        // The logic's radio value is read so that a new menu opens in the mode already in use;
        // without a logic it shows Arrow.
        const DecoratorToolLogic* logic = m_tool ? m_tool->GetComponent<DecoratorToolLogic>() : nullptr;
        mode->SetItems(glm::ivec2(1, 2), logic ? logic->m_modeRadio : 0, {"Arrow", "Box"},
                       GUILoader::GetInstance()->GetColorVariable("AccentSolid"));
    }
    return m_menuRoot;
}

void DecoratorToolMenuHandler::SelectColor(int index)
{
    // Stored even when there is no widget, since CreateMenu reads it for the first selection.
    m_colorIndex = index;
    if (GUIRadioButton* colors = Radio(kColorRadio))
        colors->SetSelectedIndex(index);
}

void DecoratorToolMenuHandler::SyncRadioButtons(int state)
{
    const bool deleting =
        state == DecoratorToolLogic::STATE_DELETE_FROM_ARROW || state == DecoratorToolLogic::STATE_DELETE_FROM_BOX;
    if (deleting)
    {
        // Besides moving the selection, this stores the eraser index, which the logic reads as a
        // request to hold delete mode.
        SelectColor(DecoratorToolScene::kEraserColor);
    }
    else if (state >= DecoratorToolLogic::STATE_ARROW && state <= DecoratorToolLogic::STATE_BOX_STARTED)
    {
        // The scene keeps the drawing colour, so it replaces the eraser as the selection once the
        // state is a placing one.
        const DecoratorToolScene* scene = m_tool ? m_tool->GetComponent<DecoratorToolScene>() : nullptr;
        SelectColor(scene ? scene->m_colorIndex : 0);
    }
    // Deleting from box mode still counts as box, so the mode radio keeps showing the mode that
    // will be returned to.
    const bool box = state == DecoratorToolLogic::STATE_BOX || state == DecoratorToolLogic::STATE_BOX_STARTED ||
                     state == DecoratorToolLogic::STATE_DELETE_FROM_BOX;
    if (GUIRadioButton* mode = Radio(kModeRadio))
        mode->SetSelectedIndex(box ? 1 : 0);
}

void DecoratorToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    if (!m_tool)
        return;
    DecoratorToolLogic* logic = m_tool->GetComponent<DecoratorToolLogic>();
    DecoratorToolScene* scene = m_tool->GetComponent<DecoratorToolScene>();
    Core* core = m_tool->GetCore();
    int value = 0;
    if (event.m_action == "select_decorator_mode")
    {
        if (!logic || !ParseMenuValue(event, 0, 1, value))
            return;
        // The toggle has no target of its own, so it may run only when the choice differs: with
        // the radio at 0, choosing 1 switches to box, and choosing 1 again does nothing.
        if ((value > 0) != (logic->m_modeRadio > 0))
        {
            logic->m_modeRadio = value > 0 ? 1 : 0;
            if (logic->m_modeToggle)
                logic->m_modeToggle();
        }
    }
    else if (event.m_action == "select_decorator_color")
    {
        // Choosing the shown colour again stops here; otherwise a second click on the eraser would
        // toggle delete mode back off.
        if (!ParseMenuValue(event, 0, DecoratorToolScene::kEraserColor, value) || value == m_colorIndex)
            return;
        if (scene)
            scene->SetColor(value);
        // Toggles on the way into the eraser and on the way out: colour 2 to the eraser toggles,
        // the eraser to colour 3 toggles, and 2 to 3 does not.
        if ((m_colorIndex == DecoratorToolScene::kEraserColor || value == DecoratorToolScene::kEraserColor) && logic)
        {
            // The eraser holds delete mode until another colour is chosen;
            // the logic reads the index to know.
            m_colorIndex = value;
            logic->ToggleDeleteMode();
        }
        m_colorIndex = value;
    }
    else if (event.m_action == "arrows_clear" || event.m_action == "boxes_clear")
    {
        MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
        if (!menus)
            return;
        const bool arrows = event.m_action == "arrows_clear";
        const char* text = arrows ? "All arrows will be deleted from the Orvane project."
                                  : "All boxes will be deleted from the Orvane project.";
        // Nothing is deleted until the prompt is confirmed; the cancel action is empty.
        menus->ShowPrompt(
            text, arrows ? "Delete all arrows?" : "Delete all boxes?", "Cancel", "Delete", "", [] {},
            [this, arrows] {
                // The project is looked up on confirmation, so the one cleared is the one current
                // then, and nothing happens if none is open.
                Core* owner = m_tool->GetCore();
                VoxelProject* project = owner ? owner->GetCurrentProject() : nullptr;
                DecoratorToolManager* decorations = project ? project->GetDecoratorToolManager() : nullptr;
                if (!decorations)
                    return;
                if (arrows)
                    decorations->ClearArrows();
                else
                    decorations->ClearBoxes();
            },
            nullptr);
    }
    else if (event.m_action == "wrist_selection_action")
    {
        // Reset returns the logic to arrow mode without calling SyncRadioButtons, so the mode
        // radio is set to Arrow here.
        if (logic)
            logic->Reset();
        if (GUIRadioButton* mode = Radio(kModeRadio))
            mode->SetSelectedIndex(0);
    }
}
