/*
 * Replaces both of the button's cursor handlers to toggle a state on each completed click, reusing
 * the button's PublishAction, and copies that state into the material's floats.
 */
#include "qxframework/qxgui/guicheckbox.h"

GUIElement* GUICheckBox::Copy() const
{
    return new GUICheckBox(*this);
}

void GUICheckBox::RegisterEvents(QX::EventManager* manager, uint64_t mask)
{
    GUIButton::RegisterEvents(manager, mask);
    RefreshShaderValues();
}

void GUICheckBox::SetChecked(bool checked)
{
    m_checked = checked;
    RefreshShaderValues();
}

void GUICheckBox::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    // Both cursor handlers test m_active, so a disabled box loses its hover at the next move and
    // starts no click.
    m_active = enabled;
    RefreshShaderValues();
}

void GUICheckBox::RefreshShaderValues()
{
    QX::Material* material = m_renderProxy.GetMaterial().get();
    SetMaterialFloat(material, "u_checked", m_checked ? 1.0f : 0.0f);
    SetMaterialFloat(material, "u_enabled", m_enabled ? 1.0f : 0.0f);
}

void GUICheckBox::OnEvent(const QX::GUICursorMove& event)
{
    m_hovered[event.m_hand & 1] = m_active && HitTest(event.m_x, event.m_y);
}

void GUICheckBox::OnEvent(const QX::GUICursorPress& event)
{
    const int hand = event.m_hand & 1;
    if (m_hovered[hand] && m_active)
    {
        if (event.m_isPressed)
        {
            m_pressed = true;
            // Returns before the reset at the end, which would forget the press.
            return;
        }
        if (m_pressed)
        {
            // Toggled first, so an unchecked box publishes true. The refresh after it also shows a
            // SetChecked made by a receiver meanwhile.
            m_checked = !m_checked;
            PublishAction(m_checked, 0.0f, 0.0f, false, event.m_hand);
            RefreshShaderValues();
        }
    }
    m_pressed = false;
}
