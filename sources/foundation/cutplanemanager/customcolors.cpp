#include "foundation/cutplanemanager/customcolors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include <pugixml.hpp>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
const char* const k_configNames[2] = {"bin/Orvane.exe.config", "build/Debug/OrvaneUIShell.exe.config"};
const char* const k_colorKey = "CustomColor";
constexpr int32_t k_defaultColor = 0xFFFFFF;
constexpr size_t k_defaultCount = 16;
// Keeps what a host may have put in its file besides the elements.
constexpr unsigned int k_parseOptions =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;

bool IsColorEntry(const pugi::xml_node& add)
{
    const pugi::xml_attribute first = add.first_attribute();
    return first && std::strcmp(first.name(), "key") == 0 && std::strcmp(first.value(), k_colorKey) == 0;
}

// Decimal with leading blanks and a sign, trailing characters ignored, as
// the host's own reader takes it.
bool ToInt32(const char* text, int32_t& value)
{
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || parsed < std::numeric_limits<int32_t>::min() ||
        parsed > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

bool ReadWhole(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}
} // namespace

namespace CustomColors
{
std::string FindConfigFile()
{
    const boost::filesystem::path folder = QX::FileSystem::GetLocationPath(QX::Location::InstallationDir);
    for (const char* name : k_configNames)
    {
        const std::string path = (folder / name).string();
        if (std::ifstream(path, std::ios::binary))
            return path;
    }
    return std::string();
}

bool ParseColors(const std::string& text, const std::string& source, std::vector<int32_t>& colors)
{
    colors.clear();
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size(), k_parseOptions))
        return false;
    const pugi::xml_node settings = document.child("configuration").child("appSettings");
    for (pugi::xml_node add = settings.child("add"); add; add = add.next_sibling("add"))
    {
        if (!IsColorEntry(add))
            continue;
        const pugi::xml_attribute valueAttribute = add.first_attribute().next_attribute();
        const char* value = valueAttribute ? valueAttribute.value() : "";
        int32_t color = 0;
        if (!ToInt32(value, color))
        {
            Print(PRINT_WARNING, "The custom colour \"%s\" in %s is not a number of 32 bits; it is left out.", value,
                  source.c_str());
            continue;
        }
        colors.push_back(color);
    }
    return true;
}

bool ReplaceColors(const std::string& text, const std::vector<int32_t>& colors, std::string& out)
{
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size(), k_parseOptions))
        return false;
    pugi::xml_node configuration = document.child("configuration");
    if (!configuration)
        return false;
    pugi::xml_node settings = configuration.child("appSettings");
    if (!settings)
        settings = configuration.append_child("appSettings");
    for (pugi::xml_node add = settings.child("add"); add;)
    {
        const pugi::xml_node next = add.next_sibling("add");
        if (IsColorEntry(add))
            settings.remove_child(add);
        add = next;
    }
    for (int32_t color : colors)
    {
        pugi::xml_node add = settings.append_child("add");
        add.append_attribute("key") = k_colorKey;
        add.append_attribute("value") = std::to_string(color).c_str();
    }
    std::ostringstream written;
    document.save(written, "\t", pugi::format_default, pugi::encoding_utf8);
    out = written.str();
    return true;
}
} // namespace CustomColors

std::vector<int32_t> GetCustomColorsFromConfig()
{
    std::vector<int32_t> colors;
    const std::string path = CustomColors::FindConfigFile();
    std::string text;
    if (path.empty() || !ReadWhole(path, text))
        Print(PRINT_WARNING, "No configuration file with custom colours can be read; the default palette is used.");
    else if (!CustomColors::ParseColors(text, path, colors))
        Print(PRINT_WARNING, "The configuration file %s does not parse; the default palette is used.", path.c_str());
    if (colors.empty())
        colors.assign(k_defaultCount, k_defaultColor);
    return colors;
}

void SaveCustomColorsToConfig(std::vector<int32_t> colors)
{
    const std::string path = CustomColors::FindConfigFile();
    std::string text;
    if (path.empty() || !ReadWhole(path, text))
    {
        Print(PRINT_ERROR, "The custom colours were not saved: no configuration file can be read.");
        return;
    }
    std::string replaced;
    if (!CustomColors::ReplaceColors(text, colors, replaced))
    {
        Print(PRINT_ERROR, "The custom colours were not saved: %s does not parse or has no configuration element.",
              path.c_str());
        return;
    }
    QX::AtomicFileWriter writer(path);
    if (!writer.Valid() || !writer.GetHandle().Write(replaced.data(), replaced.size()) || !writer.Commit())
        Print(PRINT_ERROR, "The custom colours were not saved to %s: %s", path.c_str(),
              writer.GetError().empty() ? "the write failed" : writer.GetError().c_str());
}
