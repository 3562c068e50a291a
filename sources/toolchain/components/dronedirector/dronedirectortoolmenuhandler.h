#pragma once

#include <memory>
#include <string>

#include "toolchain/toolmenuhandler.h"

// The drone director tool's menu: the teleprompter's script list, scroll
// speed, font size, single-script mode and visibility, the studio mirror's
// size, the studio camera's focus mode and its switch.
class ORV_API DroneDirectorToolMenuHandler : public ToolMenuHandler
{
public:
    // The names of the teleprompter's font sizes, largest first.
    static const char* FontSizeName(int index);

    explicit DroneDirectorToolMenuHandler(Tool* tool);
    ~DroneDirectorToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void Update(float seconds) override;

    const std::string& GetSelectedScript() const { return m_selectedScript; }

private:
    void RebuildScriptList();
    void SetFocusLabel();
    void SetFontLabel(int index);
    void StepFontSize(int step);

    std::string m_selectedScript;
    bool m_rebuildList = false;
    std::unique_ptr<GUIElement> m_buttonTemplate;
};
