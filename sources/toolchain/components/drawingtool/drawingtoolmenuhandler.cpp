/*
 * Builds the drawing menu and keeps its two radios and the hand's settings in the DrawingManager
 * in step. OnEvent carries a choice from the menu to the manager; Update carries changes of brush
 * and colour back to the radios. Both radios are looked up by name under m_menuRoot, so until
 * CreateMenu has loaded it there is nothing to update.
 */
#include "toolchain/components/drawingtool/drawingtoolmenuhandler.h"

#include <string>
#include <vector>

#include "engine/core.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/tool.h"

namespace
{
const char kColorRadio[] = "count_color_radio_button";
const char kBrushRadio[] = "brush_radio_button";
} // namespace

DrawingToolMenuHandler::DrawingToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

DrawingToolMenuHandler::~DrawingToolMenuHandler() = default;

DrawingManager* DrawingToolMenuHandler::Drawings() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    return project ? project->GetDrawingManager() : nullptr;
}

bool DrawingToolMenuHandler::Hand() const
{
    return m_tool && m_tool->IsPrimary();
}

GUIRadioButton* DrawingToolMenuHandler::Radio(const char* name) const
{
    // Null before the menu is loaded, when no element has the name, or when the element is not a
    // radio button.
    return m_menuRoot ? dynamic_cast<GUIRadioButton*>(m_menuRoot->FindElement(name)) : nullptr;
}

GUIElement* DrawingToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("DrawingToolMenu.xml");
    if (!m_menuRoot)
        return nullptr;
    DrawingManager* drawings = Drawings();
    if (GUIRadioButton* colors = Radio(kColorRadio))
    {
        // The eraser goes after the colours, so its position in the list serves as its index.
        std::vector<std::string> labels = GetColorNames();
        labels.push_back("Eraser");
        colors->SetItemsWithColors(glm::ivec2(4, 2), drawings ? drawings->GetColorIndex(Hand()) : 0, labels,
                                   GetColorValues());
    }
    if (GUIRadioButton* brush = Radio(kBrushRadio))
        brush->SetItems(glm::ivec2(1, 2), drawings ? drawings->GetBrushType(Hand()) : 0, {"Plane", "Cube"},
                        GUILoader::GetInstance()->GetColorVariable("AccentDark"));
    return m_menuRoot;
}

void DrawingToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    DrawingManager* drawings = Drawings();
    if (!drawings)
        return;
    int value = 0;
    if (event.m_action == "select_count_color")
    {
        // A value that does not parse or lies outside the range changes nothing.
        if (!ParseMenuValue(event, 0, DrawingManager::k_eraserIndex, value))
            return;
        // Saved as well, so that a chosen eraser lasts.
        drawings->SelectColor(value, Hand());
        drawings->SetSavedColorIndex(Hand(), value);
        // A choice by the primary hand gives (0, 1), which Update reads as a refresh for the
        // secondary hand's menu, and the reverse. The menu where the choice was made already shows
        // it.
        drawings->SetMenuRefreshFlags(Hand() ? 0 : 1, Hand() ? 1 : 0);
    }
    else if (event.m_action == "select_brush_type")
    {
        if (!ParseMenuValue(event, 0, 1, value))
            return;
        drawings->SetBrushType(Hand(), value);
        // Noted at once, so that Update does not select the radio again for a change made here.
        m_shownBrushType = value;
    }
}

void DrawingToolMenuHandler::Update(float)
{
    DrawingManager* drawings = Drawings();
    if (!drawings)
        return;
    const int brush = drawings->GetBrushType(Hand());
    if (brush != m_shownBrushType)
    {
        m_shownBrushType = brush;
        if (GUIRadioButton* radio = Radio(kBrushRadio))
            radio->SetSelectedIndex(brush);
    }
    const std::pair<uint8_t, uint8_t> flags = drawings->GetMenuRefreshFlags();
    // The saved index is shown, not the current one, so holding the grip to erase does not move
    // the selection to the eraser.
    if ((flags.first && Hand()) || (flags.second && !Hand()))
        if (GUIRadioButton* colors = Radio(kColorRadio))
            colors->SetSelectedIndex(drawings->GetSavedColorIndex(Hand()));
}
