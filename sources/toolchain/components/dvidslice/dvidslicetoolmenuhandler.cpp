/*
 * Loads the slice tool's menu from its XML file, fills the sliders and labels from two per-hand
 * integer config variables, and writes slider changes back to them. CreateMenu reads and OnEvent
 * writes through the same HandKey helper, so both address the current hand's setting. The config
 * variables are the only store: the handler keeps no copy of the numbers, and it does not touch a
 * slice itself.
 */
#include "toolchain/components/dvidslice/dvidslicetoolmenuhandler.h"

#include <cmath>
#include <cstdio>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/tool.h"

// Named: the unity build puts several tools in one translation unit.
namespace dvidmenu
{
constexpr const char* kMenuFile = "DvidSliceToolMenu.xml";
// The text engine's style the value labels are set in.
constexpr int kValueFont = 4;

template <class T>
T* FindIn(GUIElement* root, const char* name)
{
    // The cast gives null for an element of another type, so a wrong kind is logged and skipped
    // like a missing name. A null root returns null without a log line.
    T* found = root ? dynamic_cast<T*>(root->FindElement(name)) : nullptr;
    if (root && !found)
        Print(PRINT_WARNING, "%s has no element \"%s\"; skipped.", kMenuFile, name);
    return found;
}
} // namespace dvidmenu

DVIDSliceToolMenuHandler::DVIDSliceToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

DVIDSliceToolMenuHandler::~DVIDSliceToolMenuHandler() = default;

std::string DVIDSliceToolMenuHandler::ValueText(int value)
{
    // An int of 32 bits prints in at most 11 characters, so with both spaces and the terminator 14
    // bytes are enough.
    char text[32];
    std::snprintf(text, sizeof text, " %d ", value);
    return text;
}

std::string DVIDSliceToolMenuHandler::HandKey(const char* stem) const
{
    // The held controller decides the hand; without one the tool's own flag does, and without a
    // tool the key ends in L.
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    const bool primary = controller ? controller->IsPrimary() : (m_tool && m_tool->IsPrimary());
    return std::string(stem) + (primary ? "R" : "L");
}

GUIElement* DVIDSliceToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC(dvidmenu::kMenuFile);
    if (!m_menuRoot || !m_tool || !m_tool->GetController())
        return m_menuRoot;
    const int side = ConfigManager::GetIntVariable(HandKey("sliceSize").c_str());
    const int distance = ConfigManager::GetIntVariable(HandKey("sliceDist").c_str());
    if (GUIValueSlider* slider = dvidmenu::FindIn<GUIValueSlider>(m_menuRoot, "slice_size_slider"))
        slider->SetValue(static_cast<float>(side));
    if (GUIValueSlider* slider = dvidmenu::FindIn<GUIValueSlider>(m_menuRoot, "slice_cutplane_dist"))
        slider->SetValue(static_cast<float>(distance));
    if (GUILabel* label = dvidmenu::FindIn<GUILabel>(m_menuRoot, "slice_size_value"))
        label->SetTextAndFlag(ValueText(side), true);
    if (GUILabel* label = dvidmenu::FindIn<GUILabel>(m_menuRoot, "slice_dist_value"))
        label->SetTextAndFlag(ValueText(distance), true);
    return m_menuRoot;
}

void DVIDSliceToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    const char* stem = nullptr;
    const char* shown = nullptr;
    if (event.m_action == "slice_size")
    {
        stem = "sliceSize";
        shown = "slice_size_value";
    }
    else if (event.m_action == "slice_dist")
    {
        stem = "sliceDist";
        shown = "slice_dist_value";
    }
    else
        return;
    const float raw = event.m_value;
    // This check must come before the cast, since converting a float outside the int range is
    // undefined. The limit is 2^31, which a float holds exactly; the next float below it,
    // 2147483520, still fits.
    if (!std::isfinite(raw) || std::fabs(raw) >= 2147483648.0f)
    {
        Print(PRINT_WARNING, "Menu action \"%s\": value %g is no number of voxels; ignored.", event.m_action.c_str(),
              static_cast<double>(raw));
        return;
    }
    const int value = static_cast<int>(raw); // truncated towards zero
    ConfigManager::SetIntVariable(HandKey(stem).c_str(), value);
    // The value is stored by now, so a missing label costs only the display. A raw 12.9 is stored
    // as 12 and shown as " 12 ".
    if (GUILabel* label = dvidmenu::FindIn<GUILabel>(m_menuRoot, shown))
        label->SetTextAndFont(ValueText(value), dvidmenu::kValueFont, true);
}
