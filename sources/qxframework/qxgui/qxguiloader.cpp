#include "qxframework/qxgui/qxguiloader.h"

#include <cmath>
#include <locale>
#include <sstream>
#include <vector>

#include <pugixml.hpp>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guiactor.h"
#include "qxframework/qxgui/highlightgrowbutton.h"
#include "qxframework/qxgui/navbarbutton.h"
#include "qxframework/qxgui/slidingbutton.h"
#include "qxframework/qxgui/transparentbackgroundbutton.h"

namespace
{
constexpr const char* kSourceName = "sources/qxframework/qxgui/qxguiloader";
constexpr const char* kColorVariableFile = "_ColorVariables.xml";
constexpr float kByteScale = 0.003921569f;

// Parts between commas; a trailing empty part is not one.
std::vector<std::string> SplitAtCommas(const std::string& text)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, ','))
        parts.push_back(part);
    return parts;
}

// A component of a colour variable: trimmed, then a decimal number read in
// the C locale (whatever follows the number is ignored). False when there
// is no number or it is beyond the float range.
bool ReadComponent(const std::string& text, float& value)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> std::ws >> value;
    return !in.fail() && std::isfinite(value);
}

// The engine's actors, registered while the library loads, before any GUI
// file can be read.
struct ActorRegistration
{
    ActorRegistration()
    {
        GUILoader* loader = GUILoader::GetInstance();
        loader->RegisterActor("SlidingButton", std::unique_ptr<GUIActor>(new SlidingButton()));
        loader->RegisterActor("HighlightGrowButton", std::unique_ptr<GUIActor>(new HighlightGrowButton()));
        loader->RegisterActor("VRSelectorButtom", std::unique_ptr<GUIActor>(new HighlightGrowButton()));
        loader->RegisterActor("NavBarButton", std::unique_ptr<GUIActor>(new NavBarButton()));
        loader->RegisterActor("TransparentBackgroundButton",
                              std::unique_ptr<GUIActor>(new TransparentBackgroundButton()));
    }
};
const ActorRegistration s_actorRegistration;
} // namespace

GUILoader::GUILoader() = default;
GUILoader::~GUILoader() = default;

GUILoader* GUILoader::GetInstance()
{
    static GUILoader loader;
    return &loader;
}

void GUILoader::SetBaseDirectory(const std::string& directory)
{
    m_baseDirectory = directory;
    LoadColorVariables();
}

void GUILoader::LoadColorVariables()
{
    m_colors.clear();
    m_colorTexts.clear();
    QX::FileHandle file = QX::FileSystem::OpenFile(m_baseDirectory + kColorVariableFile);
    if (!file.Valid())
        return;
    const std::string text = file.ReadAll();
    pugi::xml_document document;
    document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    const pugi::xml_node first = document.first_child().first_child();
    for (pugi::xml_node entry = first; entry; entry = entry.next_sibling("color"))
    {
        if (entry.type() != pugi::node_element)
            continue;
        const std::string name = entry.attribute("name").value();
        const std::string value = entry.attribute("value").value();
        const std::vector<std::string> parts = SplitAtCommas(value);
        glm::vec4 colour(0.0f);
        bool valid = parts.size() >= 4;
        for (int i = 0; valid && i < 4; ++i)
            valid = ReadComponent(parts[static_cast<size_t>(i)], colour[i]);
        if (!valid)
        {
            Print(PRINT_ERROR, "Color variable %s has the value \"%s\", not four numbers; it is left out.",
                  name.c_str(), value.c_str());
            PrintFunc("File:%s\nline:%d\n", kSourceName, __LINE__);
            continue;
        }
        m_colors[name] = colour * kByteScale;
        m_colorTexts[name] = value;
    }
}

glm::vec4 GUILoader::GetColorVariable(const std::string& name) const
{
    const auto found = m_colors.find(name);
    if (found != m_colors.end())
        return found->second;
    Print(PRINT_ERROR, "Unknown color variable %s requested.", name.c_str());
    PrintFunc("File:%s\nline:%d\n", kSourceName, __LINE__);
    return glm::vec4(0.0f);
}

bool GUILoader::GetColorVariableText(const std::string& name, std::string& text) const
{
    const auto found = m_colorTexts.find(name);
    if (found == m_colorTexts.end())
        return false;
    text = found->second;
    return true;
}

void GUILoader::RegisterActor(const std::string& name, std::unique_ptr<GUIActor> prototype)
{
    Print(PRINT_INFO, "Registered GUI actor %s class", name.c_str());
    m_actors[name] = std::move(prototype);
}

GUIActor* GUILoader::CreateActor(const std::string& name) const
{
    const auto found = m_actors.find(name);
    return found == m_actors.end() || !found->second ? nullptr : found->second->Clone();
}
