#pragma once

#include <functional>
#include <string>

#include "menustates/actionmenustate.h"

class GUIElement;

// The tool-selection menu ("Toolbar.xml" in view 0): one button per tool
// of the tool chain, eight to a row, each showing its icon and name. A
// press gives the tool to the hand that pressed. Every frame the buttons
// mark the tools the hands hold and grey the ones the current project
// cannot use. Main thread only.
class ORV_API ToolSelectionMenuState : public ActionMenuState
{
public:

    explicit ToolSelectionMenuState(MenuStateMachine* machine);

    void OnEnter() override;
    // Markers, colours and activity of every button.
    void OnTick(float dt) override;
    bool IsProjectDependent() const override { return true; }
    MenuID GetType() const override { return TOOL_SELECTION; }
    void OnToolsChanged() override { RefreshDisabledTools(); }

    // One button per listed tool, from the menu's template.
    void BuildToolList();
    // Has the tool chain re-read which tools the project cannot use.
    void RefreshDisabledTools();
    GUIElement* GetToolList() const { return m_toolList; }

private:
    GUIElement* m_toolList = nullptr;
};
