// `orvane settings`: the user's settings ("config.xml") listed, read, set
// and reset from a terminal, without running the engine and editing the
// file by hand.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "configsettings/configmanager.h"
#include "engine/ovapplication.h"

#include "commands.h"

namespace OrvaneHost
{
namespace
{
using Setting = ConfigManager::Setting;

// The settings of that name (one for each kind that declares it).
std::vector<Setting> SettingsNamed(const std::vector<Setting>& settings, const std::string& name)
{
    std::vector<Setting> named;
    for (const Setting& setting : settings)
        if (setting.name == name)
            named.push_back(setting);
    return named;
}

// "name = value  (kind, default: text)", or "(kind, no default)".
std::string SettingLine(const Setting& setting)
{
    return setting.name + " = " + setting.value + "  (" + setting.kind +
           (setting.hasDefault ? ", default: " + setting.defaultValue : std::string(", no default")) + ")";
}

bool SettingFloat(const std::string& text, float& value)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    const float parsed = std::strtof(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// count numbers apart by spaces or commas.
bool SettingNumbers(std::string text, size_t count, std::vector<float>& values)
{
    for (char& c : text)
        if (c == ',')
            c = ' ';
    std::istringstream words(text);
    std::string word;
    values.clear();
    while (words >> word)
    {
        float value = 0.0f;
        if (!SettingFloat(word, value))
            return false;
        values.push_back(value);
    }
    return values.size() == count;
}

// How the text is stored as the setting's kind; empty, with what the kind
// takes, for a text that is not one.
using Store = std::function<void()>;
Store StoreOf(const Setting& setting, const std::string& text, std::string& takes)
{
    const std::string name = setting.name;
    const std::string& kind = setting.kind;
    if (kind == "bool")
    {
        takes = "True or False";
        if (text == "True" || text == "true" || text == "1" || text == "False" || text == "false" || text == "0")
        {
            const bool value = text == "True" || text == "true" || text == "1";
            return [name, value] { ConfigManager::SetBoolVariable(name.c_str(), value); };
        }
        return nullptr;
    }
    if (kind == "int")
    {
        takes = "a whole number";
        char* end = nullptr;
        errno = 0;
        const long long value = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || errno != 0 || *end != '\0' ||
            value < -2147483648LL || value > 2147483647LL)
            return nullptr;
        return [name, value] { ConfigManager::SetIntVariable(name.c_str(), static_cast<int>(value)); };
    }
    if (kind == "float")
    {
        takes = "a number";
        float value = 0.0f;
        if (!SettingFloat(text, value))
            return nullptr;
        return [name, value] { ConfigManager::SetFloatVariable(name.c_str(), value); };
    }
    std::vector<float> values;
    if (kind == "vec2")
    {
        takes = "two numbers, such as 0.5,-0.3";
        if (!SettingNumbers(text, 2, values))
            return nullptr;
        const glm::vec2 value(values[0], values[1]);
        return [name, value] { ConfigManager::SetVec2Variable(name.c_str(), value); };
    }
    if (kind == "vec3")
    {
        takes = "three numbers, such as 0,1.5,-2";
        if (!SettingNumbers(text, 3, values))
            return nullptr;
        const glm::vec3 value(values[0], values[1], values[2]);
        return [name, value] { ConfigManager::SetVec3Variable(name.c_str(), value); };
    }
    if (kind == "string")
        return [name, text] { ConfigManager::SetStringVariable(name.c_str(), text); };
    takes = "nothing from the command line (a " + kind + ")";
    return nullptr;
}

// The one setting of that name, or a failure line.
bool FindSetting(const std::string& name, Setting& found)
{
    const std::vector<Setting> named = SettingsNamed(ConfigManager::ReadSettings(), name);
    if (named.empty())
        return Fail("there is no setting named %s (orvane settings list shows them)", name.c_str()), false;
    // A name that two kinds declare: the one the defaults give first.
    found = named.front();
    return true;
}

int ListSettings()
{
    for (const Setting& setting : ConfigManager::ReadSettings())
        Say("%s\n", SettingLine(setting).c_str());
    return kStatusDone;
}

int GetSetting(const std::string& name)
{
    Setting setting;
    if (!FindSetting(name, setting))
        return 1;
    Say("%s\n", setting.value.c_str());
    return kStatusDone;
}

// Changes the setting in the user's file: what prepare gives, or the reason
// it gives none, is known before the file is loaded (a refused change
// writes nothing, not even a first config.xml); loaded first, the save keeps
// every other setting. Prints the setting's line as the file then holds it.
int ChangeSetting(const std::string& name, const std::function<Store(const Setting&, std::string& why)>& prepare)
{
    Setting setting;
    if (!FindSetting(name, setting))
        return 1;
    std::string why;
    const Store store = prepare(setting, why);
    if (!store)
        return Fail("%s", why.c_str()), 1;
    ConfigManager::LoadConfig();
    // Every setter saves; a save that fails says so in the log.
    const int errors = g_errorsLogged.load();
    ForgetEngineError();
    store();
    if (g_errorsLogged.load() != errors)
        return Fail("config.xml could not be written%s", EngineReason().c_str()), 1;
    FindSetting(name, setting);
    Say("%s\n", SettingLine(setting).c_str());
    return kStatusDone;
}

int SetSetting(const std::string& name, const std::string& text)
{
    return ChangeSetting(name, [&](const Setting& setting, std::string& why) {
        std::string takes;
        Store store = StoreOf(setting, text, takes);
        if (!store)
            why = name + " takes " + takes + ", not \"" + text + "\"";
        return store;
    });
}

int ResetSetting(const std::string& name)
{
    return ChangeSetting(name, [&](const Setting& setting, std::string& why) -> Store {
        if (!setting.hasDefault)
            return why = name + " has no default to go back to", nullptr;
        // Saves when that changes the file.
        return [name] { ConfigManager::ResetVariable(name.c_str()); };
    });
}

const std::vector<std::string> kSettingsVerbs = {"list", "get", "set", "reset"};

int Settings(const std::vector<std::string>& words)
{
    // The defaults are in the resources; the engine itself is not started,
    // as its start would load (and first write) the user's file.
    if (!ovApplication::AddResourceArchive())
        return Fail("the engine's resources (data.qx) cannot be found"), 1;
    const std::string verb = words.empty() ? std::string() : words[0];
    if (!IsVerb(kSettingsVerbs, verb))
        return UsageError("settings", "unknown verb %s", verb.c_str());
    const size_t takes = verb == "list" ? 1 : verb == "set" ? 3 : 2;
    if (words.size() != takes)
        return UsageError("settings", "%s", verb == "list"  ? "list takes nothing more"
                                            : verb == "set" ? "set takes a name and a value"
                                                            : (verb + " takes one name").c_str());
    if (verb == "list")
        return ListSettings();
    if (verb == "get")
        return GetSetting(words[1]);
    if (verb == "set")
        return SetSetting(words[1], words[2]);
    return ResetSetting(words[1]);
}
} // namespace

Command AddSettings(CLI::App& app)
{
    auto words = std::make_shared<std::vector<std::string>>();
    CLI::App* command = app.add_subcommand("settings", "list, read, set or reset the user's settings (config.xml)");
    command->add_option("WORDS", *words, "list, get NAME, set NAME VALUE or reset NAME")->required();
    command->footer(
        "settings list\n"
        "    one line a setting: name = value  (kind, default: value).\n"
        "settings get NAME\n"
        "    prints the setting's value.\n"
        "settings set NAME VALUE\n"
        "    stores the value, checked against the setting's kind: True or False, a\n"
        "    whole number, a number, or two or three numbers such as 0.5,-0.3.\n"
        "settings reset NAME\n"
        "    gives the setting its default again.\n"
        "list and get write nothing; set and reset keep every other setting.");
    return {command, [words] { return Settings(*words); }, kSettingsVerbs, 0};
}
} // namespace OrvaneHost
