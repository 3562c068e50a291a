#include "engine/aboutjsonparser.h"

#include <memory>
#include <sstream>

#include <json/json.h>

#include "logging/logging.h"
#include "misc/jsontext.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
constexpr const char* kAboutJSONParserSourceName = "engine/aboutjsonparser";
constexpr const char* kLicensesFile = "licenses.json";

// A key that is missing or holds no text reads as an empty text.
std::string Text(const Json::Value& object, const char* key)
{
    const Json::Value& value = object.get(key, Json::Value());
    return value.isConvertibleTo(Json::stringValue) ? value.asString() : std::string();
}
} // namespace

void AboutJSONParser::ParseAboutInfo()
{
    m_licenses.clear();
    Print(PRINT_INFO, "Reading Licenses JSON file: %s", kLicensesFile);
    QX::FileHandle file = QX::FileSystem::OpenFile(kLicensesFile, QX::IFile::FILE_READ, QX::Location::Resources);
    if (!file.Valid())
    {
        Print(PRINT_WARNING, "Missing About JSON file: %s", kLicensesFile);
        PrintFunc("File:%s\nline:%d\n", kAboutJSONParserSourceName, __LINE__);
        return;
    }
    const std::string text = file.ReadAll();

    Json::Value root;
    std::string errors;
    if (!ParseJson(text, root, &errors, JsonComments::Dropped))
    {
        Print(PRINT_WARNING, "Failed to parse licenses.json: %s", errors.c_str());
        PrintFunc("File:%s\nline:%d\n", kAboutJSONParserSourceName, __LINE__);
        return;
    }
    // Valid JSON of another shape is as broken for the About page.
    const Json::Value libraries = root.isObject() ? root.get("OrvaneLibs", Json::Value()) : Json::Value();
    if (!root.isObject() || !(libraries.isNull() || libraries.isArray()))
    {
        Print(PRINT_WARNING, "Failed to parse licenses.json: %s",
              root.isObject() ? "\"OrvaneLibs\" is not an array" : "the document is not an object");
        PrintFunc("File:%s\nline:%d\n", kAboutJSONParserSourceName, __LINE__);
        return;
    }
    for (const Json::Value& library : libraries)
    {
        if (!library.isObject())
            continue;
        AboutLicenseEntry entry;
        entry.license = Text(library, "license");
        entry.name = Text(library, "name");
        entry.website = Text(library, "website");
        m_licenses.push_back(entry);
    }
}

std::vector<AboutJSONParser::AboutLicenseEntry> AboutJSONParser::GetLicenseList() const
{
    return m_licenses;
}

AboutJSONParser::AboutLicenseEntry AboutJSONParser::GetLicenseEntry(const std::string& name) const
{
    for (const AboutLicenseEntry& entry : m_licenses)
        if (entry.name == name)
            return entry;
    return AboutLicenseEntry();
}
