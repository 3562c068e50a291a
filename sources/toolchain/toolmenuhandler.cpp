#include "toolchain/toolmenuhandler.h"

#include <cerrno>
#include <cstdlib>

#include "logging/logging.h"

namespace
{
struct PaletteEntry
{
    const char* name;
    int red;
    int green;
    int blue;
};

const PaletteEntry kPalette[] = {
    {"Red", 200, 10, 10},  {"Orange", 215, 120, 60}, {"Yellow", 200, 200, 10}, {"Green", 40, 160, 40},
    {"Cyan", 0, 150, 200}, {"Blue", 30, 30, 150},    {"Violet", 140, 80, 215},
};

// Built once, at start-up.
const std::vector<glm::vec4> s_colorValues = [] {
    std::vector<glm::vec4> values;
    for (const PaletteEntry& entry : kPalette)
        values.emplace_back(entry.red / 255.0f, entry.green / 255.0f, entry.blue / 255.0f, 1.0f);
    return values;
}();
const std::vector<std::string> s_colorNames = [] {
    std::vector<std::string> names;
    for (const PaletteEntry& entry : kPalette)
        names.emplace_back(entry.name);
    return names;
}();
} // namespace

ToolMenuHandler::ToolMenuHandler(Tool* tool) : ToolComponent(tool)
{
}

// Each receiver base leaves the event manager it was registered with.
ToolMenuHandler::~ToolMenuHandler() = default;

GUIElement* ToolMenuHandler::CreateDetachedMenu()
{
    GUIElement* kept = m_menuRoot;
    GUIElement* built = CreateMenu();
    m_menuRoot = kept;
    return built;
}

void ToolMenuHandler::OnProjectChanged()
{
}

bool ToolMenuHandler::ReceivesWristMenuEvents()
{
    return false;
}

bool ToolMenuHandler::ReceivesMainPanelEvents()
{
    return false;
}

std::vector<glm::vec4> ToolMenuHandler::GetColorValues()
{
    return s_colorValues;
}

std::vector<std::string> ToolMenuHandler::GetColorNames()
{
    return s_colorNames;
}

void ToolMenuHandler::OnEvent(const QX::BasicEvents::GUIPress&)
{
}

bool ToolMenuHandler::ParseMenuValue(const QX::BasicEvents::GUIAction& event, int low, int high, int& value)
{
    const std::string& text = event.m_argument;
    char* end = nullptr;
    errno = 0;
    const long parsed = text.empty() ? 0 : std::strtol(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || *end != '\0' || parsed < low || parsed > high)
    {
        Print(PRINT_WARNING, "Menu action \"%s\": value \"%s\" is not a number from %d to %d; ignored.",
              event.m_action.c_str(), text.c_str(), low, high);
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}
