/*
 * Builds the tool's menu from an XML layout and carries its actions to where the state lives.
 * Colour and frame skip go to this tool's scene and colour-series mode to its logic, while four
 * settings are configuration variables shared by both hands. Changing a shared one marks the other
 * hand's menu dirty in the onion manager, and that menu's Update then reloads its check boxes. A
 * control absent from the layout is skipped.
 */
#include "toolchain/components/oniontrackertool/oniontrackertoolmenuhandler.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "logging/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/components/countingtool/countingtoolmenuhandler.h"
#include "toolchain/components/oniontrackertool/oniontrackertoollogic.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolscene.h"
#include "toolchain/tool.h"

namespace
{
// Action, check box, configuration variable.
const struct
{
    // Compared with the action of an incoming event in OnEvent.
    const char* action;
    // Must match the element's name in the menu layout; otherwise RefreshCheckboxes passes over
    // the row.
    const char* element;
    const char* variable;
} kSharedSettings[] = {
    {"onion_series_numbers", "show_series_numbers_checkbox", "showOnionSeriesNumbers"},
    {"onion_trails", "onion_trails_checkbox", "showOnionTrails"},
    {"advance_frame", "advance_frame_checkbox", "advanceFrameOnRelease"},
    {"erase_mode", "erase_mode_checkbox", "eraseEntireOnionSeries"},
};

template <typename T>
T* Find(GUIElement* root, const char* name)
{
    // The result is null for a null root, an unknown name or an element of another type, so
    // callers test just the one pointer.
    return root ? dynamic_cast<T*>(root->FindElement(name)) : nullptr;
}
} // namespace

OnionTrackerToolMenuHandler::OnionTrackerToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

OnionTrackerToolMenuHandler::~OnionTrackerToolMenuHandler() = default;

OnionTrackingManager* OnionTrackerToolMenuHandler::Manager() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
    return project ? project->GetOnionTrackingManager() : nullptr;
}

void OnionTrackerToolMenuHandler::SetFrameSkipText(int skip)
{
    // The longest int takes 11 characters, so with two spaces and the terminator 14 of the 32 are
    // used.
    char text[32];
    std::snprintf(text, sizeof text, " %d ", skip);
    if (GUILabel* label = Find<GUILabel>(m_menuRoot, "frame_skip_value"))
        label->SetTextAndFont(text, TextEngine::GetInstance()->GetFontStyleIndex("Large"), true);
}

GUIElement* OnionTrackerToolMenuHandler::CreateMenu()
{
    // Stored before anything else, because Find and the helpers below search from m_menuRoot.
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("OnionTrackerToolMenu.xml");
    if (!m_menuRoot)
        return nullptr;
    OnionTrackerToolLogic* logic = m_tool ? m_tool->GetComponent<OnionTrackerToolLogic>() : nullptr;
    OnionTrackerToolScene* scene = m_tool ? m_tool->GetComponent<OnionTrackerToolScene>() : nullptr;
    if (GUICheckBox* box = Find<GUICheckBox>(m_menuRoot, "color_series_checkbox"))
        box->SetChecked(logic && logic->GetColorSeriesMode());
    // Controls start from the current state, so a menu that is built again shows the values in
    // use. Without a scene, the skip falls back to 1.
    const int skip = scene ? scene->GetFrameSkip() : 1;
    if (GUISlider* slider = Find<GUISlider>(m_menuRoot, "frame_skip_slider"))
        slider->SetValue(static_cast<float>(skip));
    SetFrameSkipText(skip);
    if (GUIRadioButton* radio = Find<GUIRadioButton>(m_menuRoot, "onion_color_radio_button"))
        radio->SetItemsWithColors(glm::ivec2(4, 2), scene ? scene->GetColor() : 0, GetColorNames(),
                                  GetColorValues());
    RefreshCheckboxes();
    return m_menuRoot;
}

void OnionTrackerToolMenuHandler::RefreshCheckboxes()
{
    // Before CreateMenu has loaded a root, Find yields null for each row and nothing happens.
    for (const auto& setting : kSharedSettings)
        if (GUICheckBox* box = Find<GUICheckBox>(m_menuRoot, setting.element))
            box->SetChecked(ConfigManager::GetBoolVariable(setting.variable));
}

void OnionTrackerToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    const std::string& action = event.m_action;
    for (const auto& setting : kSharedSettings)
        if (action == setting.action)
        {
            // The variable is written before the other menu is marked dirty, so that menu reads
            // the new value when it refreshes.
            ConfigManager::SetBoolVariable(setting.variable, event.m_isChecked);
            if (OnionTrackingManager* manager = Manager())
            {
                const bool primary = m_tool && m_tool->IsPrimary();
                // The first flag belongs to the primary hand and the second to the other one. A
                // change made by the primary hand gives {false, true}, so just the other menu
                // refreshes.
                manager->SetAreMenusDirty({!primary, primary});
            }
            return;
        }
    OnionTrackerToolScene* scene = m_tool ? m_tool->GetComponent<OnionTrackerToolScene>() : nullptr;
    if (action == "onion_color_series")
    {
        if (OnionTrackerToolLogic* logic = m_tool ? m_tool->GetComponent<OnionTrackerToolLogic>() : nullptr)
            logic->SetColorSeriesMode(event.m_isChecked);
    }
    else if (action == "onion_frame_skip")
    {
        // NaN and infinity are refused before the conversion, and the upper limit keeps the
        // rounded value well inside an int. The lower limit of 1 means a step always changes the
        // frame number.
        if (!std::isfinite(event.m_value) || event.m_value < 1.0f || event.m_value > 1e6f)
        {
            Print(PRINT_WARNING, "onion_frame_skip: ignored value %g", static_cast<double>(event.m_value));
            return;
        }
        // Rounds to the nearest whole number, so 2.6 becomes 3, and the label shows the value the
        // scene receives.
        const int skip = static_cast<int>(std::lround(event.m_value));
        if (scene)
            scene->SetFrameSkip(skip);
        SetFrameSkipText(skip);
    }
    else if (action == "select_onion_color")
    {
        // The eraser's id is accepted too, as the upper bound is inclusive.
        int colour = 0;
        // A text that is no colour id must not reach the colour.
        if (!CountingToolMenuHandler::ParseInteger(event.m_argument, colour) || colour < 0 ||
            colour > OnionTrackerToolScene::kEraser)
        {
            Print(PRINT_WARNING, "select_onion_color: ignored argument \"%s\"", event.m_argument.c_str());
            return;
        }
        if (scene)
            scene->SetColor(colour);
    }
}

void OnionTrackerToolMenuHandler::Update(float)
{
    OnionTrackingManager* manager = Manager();
    if (!manager)
        return;
    std::pair<bool, bool> dirty = manager->GetAreMenusDirty();
    // Refers into the local copy of the pair, so clearing it below leaves the other hand's flag as
    // it was read.
    bool& mine = m_tool && m_tool->IsPrimary() ? dirty.first : dirty.second;
    if (!mine)
        return;
    RefreshCheckboxes();
    mine = false;
    // Writing the pair back is what clears the flag in the manager; without it the check boxes
    // would be reloaded on each update.
    manager->SetAreMenusDirty(dirty);
}
