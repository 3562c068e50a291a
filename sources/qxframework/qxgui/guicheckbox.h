#pragma once

#include "qxframework/qxgui/guibutton.h"

// A check box (XML class "CheckBox"): every completed click toggles it and
// publishes GUIAction with the new state (not ongoing). No hover or press
// events. Its look is the shader values u_checked and u_enabled.
class ORV_API GUICheckBox : public GUIButton
{
public:
    GUICheckBox() = default;

    // As the button's, then the shader values are refreshed.
    void RegisterEvents(QX::EventManager* manager, uint64_t mask) override;
    GUIElement* Copy() const override;

    void OnEvent(const QX::GUICursorMove& event) override;
    void OnEvent(const QX::GUICursorPress& event) override;

    // Silent: publishes nothing.
    void SetChecked(bool checked);
    bool IsChecked() const { return m_checked; }
    // Also makes the box take input or not.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }

protected:
    GUICheckBox(const GUICheckBox& other) = default;

    void RefreshShaderValues();

    bool m_enabled = true;
    bool m_checked = false;
};
