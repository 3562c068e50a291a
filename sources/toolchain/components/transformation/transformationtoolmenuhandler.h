#pragma once

#include <string>

#include "toolchain/toolmenuhandler.h"

class TransformationTool;

// The transformation tool's menu: point-set registration (its mode, clear
// and confirm), the project lock, surfaces-only moving and the reset.
class ORV_API TransformationToolMenuHandler : public ToolMenuHandler
{
public:
    explicit TransformationToolMenuHandler(Tool* tool);
    ~TransformationToolMenuHandler() override;

    using ToolMenuHandler::OnEvent;
    GUIElement* CreateMenu() override;
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;
    // The pending flags of this hand: leave point-set mode, set the radio
    // back to none, refresh the check boxes.
    void Update(float seconds) override;
    bool IsDisabled() override { return false; }
    // The project-dependent menus are reloaded: point-set mode ends.
    void OnProjectChanged() override;
    // The wrist menu's selection reaches the tool.
    bool ReceivesWristMenuEvents() override { return true; }
    void ResetPointSetRadio(bool setRadio);

    std::string m_pointCheckbox = "point_checkbox_0";

    // One per hand (0 primary, 1 secondary), shared by every instance: the
    // hand's menu must set its point-set choice back to none, and its tool
    // must leave point-set mode.
    static bool s_resetRadioPending[2];
    static bool s_resetModePending[2];

private:
    TransformationTool* Logic() const;
    bool IsPrimaryHand() const;
    void Confirm();
    // Bakes every moved mesh's placement into its stored vertices.
    void SaveSurfaceAlignment();
};
