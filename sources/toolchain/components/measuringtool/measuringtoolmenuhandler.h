#pragma once

#include "toolchain/toolmenuhandler.h"

class MeasuringToolManager;
class MeasuringToolScene;

// The measuring tool's menu: deleting the last or all distances and angles
// (each asked first), the angle mode and the two measuring options. The two
// hands' menus keep their check boxes in step through the measurements'
// pair of tool flags. Main thread.
class ORV_API MeasuringToolMenuHandler : public ToolMenuHandler
{
public:
    explicit MeasuringToolMenuHandler(Tool* tool);
    ~MeasuringToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    void Update(float seconds) override;
    // The wrist menu's choice of this tool refreshes the angle box.
    bool ReceivesWristMenuEvents() override;

    // Checks the angle box by the current mode and resets the tablet to it.
    void RefreshAngleCheckbox();

private:
    MeasuringToolManager* Manager() const;
    MeasuringToolScene* Scene() const;
    void SetChecked(const char* name, bool checked);
    void SetOptionBoxes();
    // Sets the option and marks the other hand's menu for a refresh.
    void SetOption(const char* variable, bool value);
    // Asks, then runs the deletion on the project current at that moment.
    void AskToDelete(const char* title, const char* message, void (MeasuringToolManager::*deletion)(),
                     bool resetLengths);
};
