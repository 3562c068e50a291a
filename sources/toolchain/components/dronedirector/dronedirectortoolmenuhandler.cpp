/*
 * Fills the tool's menu from the stored settings and the live teleprompter and drone camera, then
 * turns the menu's action strings back into changes to them. CreateMenu loads the layout and sets
 * the starting values, OnEvent handles one action at a time, and Update brings the widgets back in
 * line with state that changed elsewhere. The script list is not rebuilt on the spot: a flag asks
 * for it and the next Update does the work. The menus of the two hands keep each other current
 * through a pair of dirty flags held by the drone camera.
 */
#include "toolchain/components/dronedirector/dronedirectortoolmenuhandler.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "configsettings/configmanager.h"
#include "dronecamera/dronecamera.h"
#include "engine/core.h"
#include "logging/logging.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "teleprompter/teleprompter.h"
#include "toolchain/tool.h"

// Named: the unity build puts several tools in one translation unit.
namespace dronemenu
{
constexpr const char* kMenuFile = "DroneDirectorToolMenu.xml";
constexpr const char* kButtonFile = "ScriptToolButtonTemplate.xml";
constexpr const char* kList = "scripts_scrollwindow";
constexpr const char* kFontNames[] = {"Large", "Medium", "Regular", "Small", "Smaller", "Smallest"};
// Must equal the number of names in kFontNames, since the clamps on the font index rely on it to
// stay inside the array.
constexpr int kFontCount = 6;
// Distance in points from the top of one script row to the top of the next.
constexpr float kRowPitch = 85.0f;
constexpr float kLengthDeduction = 30.0f;
constexpr float kSnapLength = 75.0f;
constexpr int kValueFont = 4;
constexpr int kButtonFont = 1;

// A null root gives null silently, a missing name gives null with a warning, and an element of
// another type gives null without one. Callers therefore test the result, and a layout lacking a
// widget just loses that widget's function.
template <typename T>
T* Find(GUIElement* root, const char* name, const char* file)
{
    GUIElement* element = root ? root->FindElement(name) : nullptr;
    if (root && !element)
        Print(PRINT_WARNING, "%s has no element \"%s\"; it is skipped.", file, name);
    return dynamic_cast<T*>(element);
}

// A negative font leaves the choice of font out of the call; zero or above is passed on as a font
// index.
void SetLabel(GUIElement* root, const char* name, const std::string& text, int font = -1)
{
    if (GUILabel* label = Find<GUILabel>(root, name, kMenuFile))
    {
        if (font >= 0)
            label->SetTextAndFont(text, font, true);
        else
            label->SetTextAndFlag(text, true);
    }
}

// The text is cut at 63 characters. With "%.0f%%" the caller passes the value already times 100,
// so a speed of 0.5 comes out as "50%".
std::string Format(const char* format, float value)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

void SetChecked(GUIElement* root, const char* name, bool checked)
{
    if (GUICheckBox* box = Find<GUICheckBox>(root, name, kMenuFile))
        box->SetChecked(checked);
}

void SetSlider(GUIElement* root, const char* name, float value)
{
    if (GUIValueSlider* slider = Find<GUIValueSlider>(root, name, kMenuFile))
        slider->SetValue(value);
}
} // namespace dronemenu

// An index out of range takes the nearest end: -1 gives "Large" and 9 gives "Smallest".
const char* DroneDirectorToolMenuHandler::FontSizeName(int index)
{
    return dronemenu::kFontNames[std::clamp(index, 0, dronemenu::kFontCount - 1)];
}

// Starts with the teleprompter's current script as the chosen one, so the list can mark it. The
// row template is loaded once here, owned by this handler and cloned for each row.
DroneDirectorToolMenuHandler::DroneDirectorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
    Core* core = tool ? tool->GetCore() : nullptr;
    if (Teleprompter* teleprompter = core ? core->GetTeleprompter() : nullptr)
        m_selectedScript = teleprompter->GetScriptName();
    m_buttonTemplate.reset(GUILoader::GetInstance()->LoadDOC(dronemenu::kButtonFile));
    if (m_buttonTemplate)
        GUILoader::KeepOwnPosition(m_buttonTemplate.get());
}

DroneDirectorToolMenuHandler::~DroneDirectorToolMenuHandler() = default;

// Focus mode 0 reads "User" and any other mode "Data"; without a drone camera it reads "User". It
// uses m_tool unchecked, so callers test that first.
void DroneDirectorToolMenuHandler::SetFocusLabel()
{
    DroneCamera* drone = m_tool->GetCore()->GetDroneCamera();
    dronemenu::SetLabel(m_menuRoot, "label_focus_name", drone && drone->GetFocusMode() != 0 ? "Data" : "User");
}

void DroneDirectorToolMenuHandler::SetFontLabel(int index)
{
    dronemenu::SetLabel(m_menuRoot, "label_font_name", FontSizeName(index));
}

// Returns null when the layout fails to load. Without a tool the layout is returned with its
// values unfilled, because they need the core.
GUIElement* DroneDirectorToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC(dronemenu::kMenuFile);
    if (!m_menuRoot || !m_tool)
        return m_menuRoot;
    Core* core = m_tool->GetCore();
    SetFocusLabel();
    const float speed = ConfigManager::GetFloatVariable("scrollSpeed");
    dronemenu::SetLabel(m_menuRoot, "scrollSpeedValue", dronemenu::Format("%.0f%%", speed * 100.0f),
                        dronemenu::kValueFont);
    dronemenu::SetSlider(m_menuRoot, "scrollSpeedSlider", speed);
    const float mirror = ConfigManager::GetFloatVariable("mirrorSize");
    dronemenu::SetLabel(m_menuRoot, "mirrorSizeValue", dronemenu::Format("%.2f", mirror), dronemenu::kValueFont);
    dronemenu::SetSlider(m_menuRoot, "mirrorSizeSlider", mirror);
    Teleprompter* teleprompter = core->GetTeleprompter();
    dronemenu::SetChecked(m_menuRoot, "check_enable_teleprompter", teleprompter && teleprompter->GetIsEnabled());
    // A stored size outside 0 to 5 reads as the nearest one.
    SetFontLabel(Teleprompter::GetFontSizeIndex());
    // The stored setting wins over the teleprompter's own state, which is changed only when the
    // two differ.
    const bool single = ConfigManager::GetBoolVariable("SingleScript");
    dronemenu::SetChecked(m_menuRoot, "toggle_single_script", single);
    if (teleprompter && single != teleprompter->GetSingleScript())
        teleprompter->SetSingleScript(single);
    // Leaves the filling of the script list to the first Update.
    m_rebuildList = true;
    return m_menuRoot;
}

// The sizes run from largest to smallest, so a step of -1 makes the text bigger. At either end the
// index stays put: 5 + 1 is clamped back to 5. The new index is stored before the script is
// reloaded.
void DroneDirectorToolMenuHandler::StepFontSize(int step)
{
    const int index = std::clamp(Teleprompter::GetFontSizeIndex() + step, 0, dronemenu::kFontCount - 1);
    ConfigManager::SetIntVariable("teleprompterFontSize", index);
    SetFontLabel(index);
    if (Teleprompter* teleprompter = m_tool->GetCore()->GetTeleprompter())
        teleprompter->ReloadScript();
}

// Dispatches on the action string; an unknown action does nothing. Settings are stored even when
// there is no teleprompter to receive them.
void DroneDirectorToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    if (!m_tool)
        return;
    Core* core = m_tool->GetCore();
    DroneCamera* drone = core->GetDroneCamera();
    Teleprompter* teleprompter = core->GetTeleprompter();
    const std::string& action = event.m_action;
    if (action == "swap_focus_mode")
    {
        if (!drone)
            return;
        drone->SetFocusMode(drone->GetFocusMode() == 0 ? 1 : 0);
        SetFocusLabel();
        // The other hand's menu follows at its next update.
        std::pair<bool, bool> dirty = drone->GetAreMenusDirty();
        (m_tool->IsPrimary() ? dirty.second : dirty.first) = true;
        drone->SetAreMenusDirty(dirty);
    }
    else if (action == "selected_script")
    {
        if (teleprompter)
            teleprompter->SetScript(event.m_argument);
        m_selectedScript = event.m_argument;
        // The rebuild deletes every row, and this event may come from a row's own button, so it
        // waits for the next Update instead of running inside the handler.
        m_rebuildList = true;
    }
    else if (action == "scrollSpeed")
    {
        const float v = event.m_value;
        dronemenu::SetLabel(m_menuRoot, "scrollSpeedValue", dronemenu::Format("%.0f%%", v * 100.0f),
                            dronemenu::kValueFont);
        dronemenu::SetSlider(m_menuRoot, "scrollSpeedSlider", v);
        ConfigManager::SetFloatVariable("scrollSpeed", v);
        if (teleprompter)
            teleprompter->SetScrollSpeed(v);
    }
    else if (action == "toggleTeleprompter")
    {
        dronemenu::SetChecked(m_menuRoot, "check_enable_teleprompter", event.m_isChecked);
        if (teleprompter)
            teleprompter->SetIsEnabled(event.m_isChecked);
    }
    else if (action == "font_bigger")
        StepFontSize(-1);
    else if (action == "font_smaller")
        StepFontSize(1);
    else if (action == "singleScript")
    {
        if (teleprompter && event.m_isChecked != teleprompter->GetSingleScript())
            teleprompter->SetSingleScript(event.m_isChecked);
        ConfigManager::SetBoolVariable("SingleScript", event.m_isChecked);
    }
    else if (action == "droneToggle")
    {
        // Flips the camera's present state and ignores the event's checked value; Update then sets
        // the check box to match.
        if (drone)
            drone->SetDroneEnabled(!drone->GetIsDroneEnabled());
    }
    else if (action == "mirrorsize")
    {
        const float v = event.m_value;
        dronemenu::SetLabel(m_menuRoot, "mirrorSizeValue", dronemenu::Format("%.2f", v), dronemenu::kValueFont);
        dronemenu::SetSlider(m_menuRoot, "mirrorSizeSlider", v);
        ConfigManager::SetFloatVariable("mirrorSize", v);
    }
}

void DroneDirectorToolMenuHandler::Update(float)
{
    if (!m_menuRoot || !m_tool)
        return;
    Core* core = m_tool->GetCore();
    DroneCamera* drone = core->GetDroneCamera();
    if (drone)
    {
        std::pair<bool, bool> dirty = drone->GetAreMenusDirty();
        // The first flag belongs to the primary hand's menu, the second to the other hand's. This
        // is a reference into the local copy, so clearing it takes effect only once the pair is
        // handed back to the drone camera.
        bool& own = m_tool->IsPrimary() ? dirty.first : dirty.second;
        if (own)
        {
            SetFocusLabel();
            own = false;
            m_rebuildList = true;
        }
        drone->SetAreMenusDirty(dirty);
    }
    if (m_rebuildList)
    {
        RebuildScriptList();
        m_rebuildList = false;
    }
    // Read back at each update because the teleprompter and the camera can also be switched from
    // outside this menu.
    if (Teleprompter* teleprompter = core->GetTeleprompter())
        dronemenu::SetChecked(m_menuRoot, "check_enable_teleprompter", teleprompter->GetIsEnabled());
    if (drone)
        dronemenu::SetChecked(m_menuRoot, "toggle_drone_camera", drone->GetIsDroneEnabled());
}

// Empties the list and makes one row per script name, marking the chosen one. Needs m_tool, which
// Update has checked.
void DroneDirectorToolMenuHandler::RebuildScriptList()
{
    GUIScrollWindow* list = dronemenu::Find<GUIScrollWindow>(m_menuRoot, dronemenu::kList, dronemenu::kMenuFile);
    if (!list)
        return;
    // Events are unregistered while the old rows still exist, and registered again at the end,
    // once the new rows are in place.
    list->UnregisterEvents();
    list->DeleteChildren();
    Core* core = m_tool->GetCore();
    Teleprompter* teleprompter = core->GetTeleprompter();
    const std::vector<std::string> names = teleprompter ? teleprompter->GetScriptNames() : std::vector<std::string>();
    if (GUIElement* empty = dronemenu::Find<GUIElement>(m_menuRoot, "default_text", dronemenu::kMenuFile))
        empty->m_visible = names.empty();
    float y = 0.0f;
    const glm::vec4 marked = GUILoader::GetInstance()->GetColorVariable("Background");
    for (const std::string& name : names)
    {
        if (!m_buttonTemplate)
            break;
        // With none chosen the last script shows as chosen, not loaded.
        if (m_selectedScript.empty())
            m_selectedScript = names.back();
        // Each row is a fresh copy handed to the list, which deletes it at the next rebuild; the
        // template itself stays with this handler.
        GUIElement* row = m_buttonTemplate->Clone();
        row->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, y);
        if (GUIButton* button = dronemenu::Find<GUIButton>(row, "Button", dronemenu::kButtonFile))
        {
            button->SetAction("selected_script");
            button->SetArgument(name);
            // Rows are matched by name, so two scripts of the same name would both be marked.
            if (name == m_selectedScript)
                button->GetRenderProxy().SetColor(marked);
        }
        if (GUILabel* label = dronemenu::Find<GUILabel>(row, "ButtonLabel", dronemenu::kButtonFile))
            label->SetTextAndFont(name, dronemenu::kButtonFont, true);
        list->AddChild(row);
        y += dronemenu::kRowPitch;
    }
    // Three rows leave y at 255 and give a length of 225. With no rows the result would be -30, so
    // it is held at 0.
    list->SetInternalLength(std::max(0.0f, y - dronemenu::kLengthDeduction));
    list->SetSnapSpacing(dronemenu::kSnapLength);
    if (QX::EventManager* events = core->GetEventManager())
        list->RegisterEvents(events, m_tool->IsPrimary() ? 8 : 16);
}
