#pragma once

#include <functional>
#include <memory>
#include <string>

#include "menustates/actionmenustate.h"

class GUIElement;

// The help menu ("HelpMenu.xml" in view 0): the Tutorials tab lists the
// built-in tutorials, played as presentations; the Commands tab lists the
// desktop's shortcuts. Two buttons open the online tutorials or command
// list in the desktop's browser after the user agrees in a prompt; the
// pages are the configuration variables "helpTutorialsAddress" and
// "helpCommandsAddress". Main thread only.
class ORV_API HelpMenuState : public ActionMenuState
{
public:

    // Loads the button template.
    explicit HelpMenuState(MenuStateMachine* machine);

    void OnEnter() override;
    // Highlights the shown tab's button.
    void OnTick(float dt) override;
    bool IsProjectDependent() const override { return true; }
    MenuID GetType() const override { return HELP; }

    void BuildTutorialList();
    void ShowTutorialsTab();
    void ShowCommandsTab();
    // Stops what plays and plays the tutorial presentation at the path.
    void PlayTutorial(const std::string& path);
    void AskOpenOnlineTutorials();
    void AskOpenOnlineCommands();

private:
    // The prompt's "Open" opens the page of the configuration variable and
    // says so on the HUD; "Cancel" does nothing.
    void AskOpenPage(const char* title, const char* addressVariable);

    std::unique_ptr<GUIElement> m_buttonTemplate;
};
