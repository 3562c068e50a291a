// `orvane settings`: the user's settings ("config.xml") listed, read, set
// and reset from a terminal, without running the engine and editing the
// file by hand.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "engine/ovapplication.h"
#include "qxframework/qxfilesystem/filesystem.h"

#include "commands.h"

namespace OrvaneHost
{
namespace
{
using Setting = ConfigManager::Setting;

// What a secret shows unless asked for: whether it holds anything.
constexpr const char* kHidden = "********";

struct SettingsArguments
{
    std::vector<std::string> words;
    bool showSecrets = false;
};

// The settings of that name (one for each kind that declares it).
std::vector<Setting> SettingsNamed(const std::vector<Setting>& settings, const std::string& name)
{
    std::vector<Setting> named;
    for (const Setting& setting : settings)
        if (setting.name == name)
            named.push_back(setting);
    return named;
}

std::string Shown(const Setting& setting, const std::string& value, bool showSecrets)
{
    return setting.secret && !showSecrets && !value.empty() ? kHidden : value;
}

// "name = value  (kind, default: text)", or "(kind, no default)"; a
// secret's value and default hidden unless shown.
std::string SettingLine(const Setting& setting, bool showSecrets)
{
    return setting.name + " = " + Shown(setting, setting.value, showSecrets) + "  (" + setting.kind +
           (setting.secret ? ", secret" : "") +
           (setting.hasDefault ? ", default: " + Shown(setting, setting.defaultValue, showSecrets)
                               : std::string(", no default")) +
           ")";
}

// A "config.xml" that does not read is neither shown as defaults nor
// written over: a failure line.
bool ConfigFileReads()
{
    std::string problem;
    if (ConfigManager::CheckConfigFile(problem))
        return true;
    const std::string path = QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
    Fail("%s does not read (%s); it is left as it is: mend it, or move it away to start from the defaults",
         path.c_str(), problem.c_str());
    return false;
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

int ListSettings(bool showSecrets)
{
    for (const Setting& setting : ConfigManager::ReadSettings())
        Say("%s\n", SettingLine(setting, showSecrets).c_str());
    return kStatusDone;
}

int GetSetting(const std::string& name, bool showSecrets)
{
    Setting setting;
    if (!FindSetting(name, setting))
        return 1;
    Say("%s\n", Shown(setting, setting.value, showSecrets).c_str());
    return kStatusDone;
}

// Changes the setting in the user's file: what prepare gives, or the reason
// it gives none, is known before the file is loaded (a refused change
// writes nothing, not even a first config.xml); loaded first, the save keeps
// every other setting. Prints the setting's line as the file then holds it.
using Store = std::function<void()>;
int ChangeSetting(const std::string& name, bool showSecrets,
                  const std::function<Store(const Setting&, std::string& why)>& prepare)
{
    Setting setting;
    if (!FindSetting(name, setting))
        return 1;
    std::string why;
    const Store store = prepare(setting, why);
    if (!store)
        return Fail("%s", why.c_str());
    ConfigManager::LoadConfig();
    // Every setter saves; a save that fails says so in the log.
    const int errors = g_errorsLogged.load();
    ForgetEngineError();
    store();
    if (g_errorsLogged.load() != errors)
        return Fail("config.xml could not be written%s", EngineReason().c_str());
    FindSetting(name, setting);
    Say("%s\n", SettingLine(setting, showSecrets).c_str());
    return kStatusDone;
}

int SetSetting(const std::string& name, const std::string& text, bool showSecrets)
{
    return ChangeSetting(name, showSecrets, [&](const Setting& setting, std::string& why) -> Store {
        if (ConfigManager::Accepts(setting, text))
            return [setting, text] { ConfigManager::SetFromText(setting, text); };
        why = name + " takes " + ConfigManager::Takes(setting);
        // A refused secret is not repeated on the terminal.
        if (!setting.secret)
            why += ", not \"" + text + "\"";
        return nullptr;
    });
}

// One line from standard input: typed unseen at a terminal, after a prompt
// on standard error. False when nothing came.
bool ReadSecret(const std::string& name, std::string& value)
{
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0)
    {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        std::fprintf(stderr, "%s: ", name.c_str());
        std::fflush(stderr);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool got = static_cast<bool>(std::getline(std::cin, value)) || !value.empty();
    if (terminal)
    {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!value.empty() && value.back() == '\r')
        value.pop_back();
    return got;
}

int ResetSetting(const std::string& name, bool showSecrets)
{
    return ChangeSetting(name, showSecrets, [&](const Setting& setting, std::string& why) -> Store {
        if (!setting.hasDefault)
            return why = name + " has no default to go back to", nullptr;
        // Saves when that changes the file.
        return [name] { ConfigManager::ResetVariable(name.c_str()); };
    });
}

const std::vector<std::string> kSettingsVerbs = {"list", "get", "set", "reset"};

int Settings(const SettingsArguments& arguments)
{
    const std::vector<std::string>& words = arguments.words;
    // The defaults are in the resources; the engine itself is not started,
    // as its start would load (and first write) the user's file.
    if (!ovApplication::AddResourceArchive())
        return Fail("the engine's resources (data.qx) cannot be found");
    const std::string verb = words.empty() ? std::string() : words[0];
    if (!IsVerb(kSettingsVerbs, verb))
        return UsageError("settings", "unknown verb %s", verb.c_str());
    const size_t takes = verb == "list" ? 1 : verb == "set" ? 3 : 2;
    // A secret's value may come on standard input instead, out of the
    // command line and the shell's history.
    const bool fromInput = verb == "set" && words.size() == 2;
    if (words.size() != takes && !fromInput)
        return UsageError("settings", "%s", verb == "list"  ? "list takes nothing more"
                                            : verb == "set" ? "set takes a name and a value"
                                                            : (verb + " takes one name").c_str());
    if (!ConfigFileReads())
        return 1;
    if (verb == "list")
        return ListSettings(arguments.showSecrets);
    if (verb == "get")
        return GetSetting(words[1], arguments.showSecrets);
    if (verb == "reset")
        return ResetSetting(words[1], arguments.showSecrets);
    if (!fromInput)
        return SetSetting(words[1], words[2], arguments.showSecrets);
    Setting setting;
    if (!FindSetting(words[1], setting))
        return 1;
    if (!setting.secret)
        return UsageError("settings", "set takes a name and a value (only a secret setting reads its value from "
                                      "standard input)");
    std::string value;
    if (!ReadSecret(words[1], value))
        return Fail("no value for %s came on standard input", words[1].c_str());
    return SetSetting(words[1], value, arguments.showSecrets);
}
} // namespace

Command AddSettings(CLI::App& app)
{
    auto arguments = std::make_shared<SettingsArguments>();
    CLI::App* command = app.add_subcommand("settings", "list, read, set or reset the user's settings (config.xml)");
    command->add_option("WORDS", arguments->words, "list, get NAME, set NAME [VALUE] or reset NAME")->required();
    command->add_flag("--show-secrets", arguments->showSecrets, "list and get: show tokens, passwords and keys");
    command->footer(
        "settings list\n"
        "    one line a setting: name = value  (kind, default: value).\n"
        "settings get NAME\n"
        "    prints the setting's value.\n"
        "settings set NAME VALUE\n"
        "    stores the value, checked against the setting's kind and range: True or\n"
        "    False, a whole number, a number, two or three numbers such as 0.5,-0.3,\n"
        "    or one of the setting's choices.\n"
        "settings set NAME\n"
        "    a secret setting: reads its value from standard input.\n"
        "settings reset NAME\n"
        "    gives the setting its default again.\n"
        "list and get write nothing and hide secrets (tokens, passwords, keys) unless\n"
        "--show-secrets; set and reset keep every other setting.");
    return {command, [arguments] { return Settings(*arguments); }, kSettingsVerbs, 0};
}
} // namespace OrvaneHost
