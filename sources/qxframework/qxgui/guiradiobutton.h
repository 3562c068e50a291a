#pragma once

#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxgui/guicursorelement.h"

class GUICheckBox;
class GUILabel;

// A group of check boxes of which exactly one is checked (XML class
// "RadioButton"). Its items are copies of "CheckBoxTemplate.xml" made by
// code from a list of labels, in a grid that runs down each column first.
// Each item's check box publishes the radio button's action with the item's
// index as argument; the radio button only keeps the choice exclusive.
// Its items register before it, so their check boxes hear every cursor
// event first.
class ORV_API GUIRadioButton : public GUICursorElement
{
public:
    GUIRadioButton(const std::string& action, const std::string& name);
    ~GUIRadioButton() override;

    GUIElement* Copy() const override;

    void OnEvent(const QX::GUICursorMove& event) override;
    void OnEvent(const QX::GUICursorPress& event) override;

    // With as many items as labels already, only the check marks move;
    // otherwise the items are built anew. A colour of four -1 means the
    // colour variable "AccentDark".
    void SetItems(const glm::ivec2& grid, int selected, const std::vector<std::string>& labels,
                  const glm::vec4& colour);
    // One colour per label; labels beyond the colour list get "AccentDark".
    void SetItemsWithColors(const glm::ivec2& grid, int selected, const std::vector<std::string>& labels,
                            const std::vector<glm::vec4>& colours);
    int GetSelectedIndex() const { return m_selected; }
    // An index outside the items is ignored.
    void SetSelectedIndex(int index);
    // Where each label sits beside its box: GUI_CONSTRAINT_LEFT, TOP or
    // BOTTOM; anything else puts it to the right.
    void SetLabelPlacement(int side);
    // Hides and deactivates the last n items; 0 shows them all.
    void HideLastItems(int n);

    const std::string& GetAction() const { return m_action; }
    // The action the items publish from now on, the built ones included.
    void SetAction(const std::string& action);
    int GetCount() const { return m_count; }
    // The check box and the label of item i (null when there is none).
    GUICheckBox* GetItemCheckBox(int index) const;
    GUILabel* GetItemLabel(int index) const;

protected:
    GUIRadioButton(const GUIRadioButton& other);

    // The items for the labels with a colour each; size and order match.
    void Rebuild(const std::vector<std::string>& labels, const std::vector<glm::vec4>& colours);
    GUIElement* CreateItem(int index, const std::string& label, const glm::vec4& colour);
    void CheckOnly(int index);

    std::string m_action;
    int32_t m_rows = 1;
    int32_t m_columns = 1;
    int32_t m_selected = 0;
    int32_t m_count = 0;
};
