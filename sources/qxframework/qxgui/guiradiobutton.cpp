/*
 * Builds a grid of check boxes from a template and keeps one choice among them. Setting the items
 * stores grid and selection, builds new elements if their number changed, then corrects the check
 * marks. On input the boxes act first: a move gathers their hover state, and a release looks at
 * which box has toggled itself, takes it as the choice and unchecks the rest. This depends on the
 * boxes hearing each event before the group does, so a rebuild renews the group's registration.
 */
#include "qxframework/qxgui/guiradiobutton.h"

#include <algorithm>
#include <memory>

#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"

namespace
{
constexpr const char* kTemplateFile = "CheckBoxTemplate.xml";
} // namespace

GUIRadioButton::GUIRadioButton(const std::string& action, const std::string& name) : m_action(action)
{
    SetNameAndActor(name, nullptr);
}

// The fields are listed by hand: one added to the class must be added here too, or copies start
// with its default.
GUIRadioButton::GUIRadioButton(const GUIRadioButton& other)
    : GUICursorElement(other),
      m_action(other.m_action),
      m_rows(other.m_rows),
      m_columns(other.m_columns),
      m_selected(other.m_selected),
      m_count(other.m_count)
{
}

GUIRadioButton::~GUIRadioButton() = default;

GUIElement* GUIRadioButton::Copy() const
{
    return new GUIRadioButton(*this);
}

// Looks the box up by its name in the template on each call, so nothing has to be kept in step
// with the children. The result is null for an index out of range and for an item without such a
// box, so callers test it.
GUICheckBox* GUIRadioButton::GetItemCheckBox(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_children.size())
        return nullptr;
    return dynamic_cast<GUICheckBox*>(m_children[static_cast<size_t>(index)]->FindElement("CheckBox"));
}

GUILabel* GUIRadioButton::GetItemLabel(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_children.size())
        return nullptr;
    return dynamic_cast<GUILabel*>(m_children[static_cast<size_t>(index)]->FindElement("CheckBoxLabel"));
}

void GUIRadioButton::SetItems(const glm::ivec2& grid, int selected, const std::vector<std::string>& labels,
                              const glm::vec4& colour)
{
    // The marker is compared as a whole; a colour with only some components at -1 is used as it
    // is.
    const glm::vec4 itemColour =
        colour == glm::vec4(-1.0f) ? GUILoader::GetInstance()->GetColorVariable("AccentDark") : colour;
    m_rows = grid.x;
    m_columns = grid.y;
    // Grid and selection must be stored before Rebuild, because CreateItem reads them.
    m_selected = selected;
    Rebuild(labels, std::vector<glm::vec4>(labels.size(), itemColour));
    // Needed for items that Rebuild kept, whose marks still show the old choice. An index outside
    // the items leaves none checked.
    CheckOnly(selected);
}

void GUIRadioButton::SetItemsWithColors(const glm::ivec2& grid, int selected, const std::vector<std::string>& labels,
                                        const std::vector<glm::vec4>& colours)
{
    // Surplus colours are cut off, and missing ones are filled in below: three labels with one
    // colour leave the second and third with the default.
    std::vector<glm::vec4> itemColours(colours.begin(), colours.begin() + std::min(colours.size(), labels.size()));
    if (itemColours.size() < labels.size())
        itemColours.resize(labels.size(), GUILoader::GetInstance()->GetColorVariable("AccentDark"));
    m_rows = grid.x;
    m_columns = grid.y;
    m_selected = selected;
    Rebuild(labels, itemColours);
    CheckOnly(selected);
}

void GUIRadioButton::Rebuild(const std::vector<std::string>& labels, const std::vector<glm::vec4>& colours)
{
    m_count = static_cast<int32_t>(labels.size());
    // The same number of items keeps them, texts and colours included.
    if (m_children.size() == labels.size())
        return;
    DeleteChildren();
    for (size_t i = 0; i < labels.size(); ++i)
        AddChild(CreateItem(static_cast<int>(i), labels[i], colours[i]));
    // New items hear the cursor too, and before this radio button.
    if (IsRegistered())
    {
        // The group's own listeners go first, so that registering again puts them behind those of
        // the new items.
        m_eventManager->RemoveListener<QX::GUICursorMove>(this);
        m_eventManager->RemoveListener<QX::GUICursorPress>(this);
        RegisterEvents(m_eventManager, m_eventMask);
    }
}

GUIElement* GUIRadioButton::CreateItem(int index, const std::string& label, const glm::vec4& colour)
{
    std::unique_ptr<GUIElement> root(GUILoader::GetInstance()->LoadDOC(kTemplateFile));
    GUIElement* item = nullptr;
    // Detaching takes the item out of root, which is destroyed on return and would take an
    // attached child with it.
    if (root && !root->GetChildren().empty())
        item = root->DetachElement(root->GetChildren().front().get());
    if (!item)
    {
        // The template's failure is logged; an empty item keeps the indices.
        item = new GUIElement();
        item->SetNameAndActor("", nullptr);
    }
    if (GUICheckBox* box = dynamic_cast<GUICheckBox*>(item->FindElement("CheckBox")))
    {
        box->SetChecked(index == m_selected);
        box->GetRenderProxy().SetColor(colour);
        box->SetAction(m_action);
        box->SetArgument(std::to_string(index));
    }
    // Grids of no rows or columns hold one.
    const int rows = std::max(m_rows, 1);
    const int columns = std::max(m_columns, 1);
    // Items fill a column before starting the next: index / rows is the column and index % rows
    // the row. With 3 rows and 2 columns, item 4 lands in column 1, row 1, at 50% from the left
    // and 33.3% from the top.
    item->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_REL,
                        static_cast<float>(index / rows) * 100.0f / static_cast<float>(columns));
    item->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_REL,
                        static_cast<float>(index % rows) * 100.0f / static_cast<float>(rows));
    if (GUILabel* text = dynamic_cast<GUILabel*>(item->FindElement("CheckBoxLabel")))
        text->SetTextAndFlag(label, true);
    return item;
}

void GUIRadioButton::SetAction(const std::string& action)
{
    m_action = action;
    for (int i = 0; i < static_cast<int>(m_children.size()); ++i)
        if (GUICheckBox* box = GetItemCheckBox(i))
            box->SetAction(action);
}

// Writes every box, so it also repairs groups with several marks or none.
void GUIRadioButton::CheckOnly(int index)
{
    for (int i = 0; i < static_cast<int>(m_children.size()); ++i)
        if (GUICheckBox* box = GetItemCheckBox(i))
            box->SetChecked(i == index);
}

// Touches only the old and the new box, relying on the others being unchecked already.
void GUIRadioButton::SetSelectedIndex(int index)
{
    if (index == m_selected || index < 0 || index >= m_count)
        return;
    if (GUICheckBox* box = GetItemCheckBox(m_selected))
        box->SetChecked(false);
    m_selected = index;
    if (GUICheckBox* box = GetItemCheckBox(m_selected))
        box->SetChecked(true);
}

void GUIRadioButton::SetLabelPlacement(int side)
{
    glm::vec2 offset(75.0f, 0.0f);
    if (side == GUI_CONSTRAINT_LEFT)
        offset = glm::vec2(-75.0f, 0.0f);
    else if (side == GUI_CONSTRAINT_TOP)
        offset = glm::vec2(0.0f, -60.0f);
    else if (side == GUI_CONSTRAINT_BOTTOM)
        offset = glm::vec2(0.0f, 60.0f);
    for (int i = 0; i < static_cast<int>(m_children.size()); ++i)
        if (GUILabel* label = GetItemLabel(i))
        {
            // Both offsets are set whichever side is chosen; otherwise going from the top to the
            // left would leave the label 60 points too high.
            label->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, offset.x);
            label->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, offset.y);
        }
}

// With 5 items and n = 2, items 0 to 2 show and 3 and 4 go. The selection stays as it is, even
// when it is among the hidden ones.
void GUIRadioButton::HideLastItems(int n)
{
    for (int i = 0; i < static_cast<int>(m_children.size()); ++i)
    {
        const bool shown = i < m_count - n;
        m_children[static_cast<size_t>(i)]->m_visible = shown;
        // Set besides the visibility, so that a hidden item is switched off for input as well.
        m_children[static_cast<size_t>(i)]->SetActive(shown);
    }
}

void GUIRadioButton::OnEvent(const QX::GUICursorMove& event)
{
    const int hand = event.m_hand & 1;
    // Cleared before the active test, so a deactivated group does not keep an old hover.
    m_hovered[hand] = false;
    if (!m_active)
        return;
    // Only the boxes count: a cursor over a gap between items does not hover the group.
    for (int i = 0; i < static_cast<int>(m_children.size()); ++i)
        if (GUICheckBox* box = GetItemCheckBox(i))
            m_hovered[hand] = m_hovered[hand] || box->m_hovered[hand];
}

void GUIRadioButton::OnEvent(const QX::GUICursorPress& event)
{
    const int hand = event.m_hand & 1;
    // A press that began on a box is dropped if the release comes elsewhere, and the choice stays.
    if (!m_hovered[hand] || !m_active)
    {
        m_pressed = false;
        return;
    }
    if (event.m_isPressed)
    {
        m_pressed = true;
        return;
    }
    if (m_pressed)
    {
        // The box under the cursor toggled itself on this release already:
        // the last checked one besides the old choice wins.
        int chosen = m_selected;
        // With item 1 chosen, a click on item 3 leaves both checked, so 3 is found and CheckOnly
        // clears 1. A click on item 1 itself unchecks it and finds no other, so chosen stays 1 and
        // CheckOnly sets its mark again.
        for (int i = 0; i < static_cast<int>(m_children.size()); ++i)
        {
            GUICheckBox* box = GetItemCheckBox(i);
            if (box && i != m_selected && box->IsChecked())
                chosen = i;
        }
        m_selected = chosen;
        CheckOnly(chosen);
    }
    m_pressed = false;
}
