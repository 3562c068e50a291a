#pragma once

#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

class VariableConfigurations;

// The engine's user settings: typed variables by name, kept in memory and in
// "config.xml" in the local application data folder. Defaults come from
// "DefaultVarConfig.xml" in the resources; a variable the user's file lacks
// is fetched from there when it is first read. Every setter saves the whole
// file at once (once LoadConfig has run: never before) and then calls the
// variable-changed callback.
//
// Start-up: LoadConfig once the resource archive is registered, then Init.
// Everything is static and may be called from any thread.
class ORV_API ConfigManager
{
public:
    // Drops the variable-changed callback (nothing else).
    static void Init();
    // Loads "config.xml" into the variables, or, when there is none, writes a
    // fresh one holding every default; then loads "ConstantsConfig.xml". A
    // "config.xml" that does not read is first kept as "config.xml.corrupt"
    // (one line says so, and where the parser stopped); the settings then
    // start from the defaults. When no copy can be kept, nothing is saved
    // over it in this run.
    static void LoadConfig();
    // Whether "config.xml" reads as a settings file (true when there is
    // none); false, with why and where the parser stopped, when it does not.
    static bool CheckConfigFile(std::string& problem);
    // Whether LoadConfig has run in this process: without it a setter's save
    // would replace the user's file with what little is in memory.
    static bool IsConfigLoaded();
    // Writes the variables to "config.tmp", flushes it to disk and renames it
    // over "config.xml". False (and "config.xml" untouched) when the file
    // could not be written completely.
    static bool SaveConfig();
    // Every variable the defaults declare takes its default; others keep
    // their values. Saves as SaveConfig does.
    static bool ResetConfig();
    // The first default of that name takes effect; saves when that changed
    // anything and the configuration was loaded.
    static void ResetVariable(const char* name);
    // Copies "config.xml" to "temp_config.xml" and returns the copy's
    // absolute path, for a transfer that must not see later changes.
    static boost::filesystem::path CreateTempConfig();
    // Copies "temp_config.xml" over "config.xml". The variables in memory stay
    // as they are: the next LoadConfig reads the copy, the next save replaces it.
    static void CopyTempToConfig();
    // One setting as the files give it: its kind ("bool", "int", "float",
    // "vec2", "vec3", "string", ...), name, the value "config.xml" holds (the
    // default where it holds none), the default, and what its declaration in
    // the defaults says of the values it takes.
    struct Setting
    {
        std::string kind;
        std::string name;
        std::string value;
        std::string defaultValue;
        bool hasDefault = false; // the defaults declare it
        bool stored = false;     // "config.xml" holds it
        // A number from minimum to maximum (texts as declared; empty: no
        // bound), a whole one a multiple of multipleOf (0: any).
        std::string minimum;
        std::string maximum;
        long long multipleOf = 0;
        // A text of these alone (none: any text).
        std::vector<std::string> choices;
        // A token, password or key: shown only when asked for.
        bool secret = false;
    };
    // Every setting the defaults declare, in their order, then those only
    // "config.xml" holds. Reads the files as they are on disk, whether or not
    // LoadConfig ran, and writes nothing.
    static std::vector<Setting> ReadSettings();
    // What the setting takes, in words: "True or False", "a whole number
    // from 1 to 240", "one of Normal, Anaglyph", "any text".
    static std::string Takes(const Setting& setting);
    // Whether the text is a value the setting takes: of its kind (a bool as
    // True, False, true, false, 1 or 0; numbers whole and finite; two or
    // three numbers apart by spaces or commas), in its range, one of its
    // choices.
    static bool Accepts(const Setting& setting, const std::string& text);
    // Sets the variable from a text it accepts, as its kind's setter does;
    // false (nothing set) for one it does not.
    static bool SetFromText(const Setting& setting, const std::string& text);
    // The variable's value now against what its declaration says it takes:
    // empty when it is such a value (or nothing is declared), else why not,
    // as "captureFrameRate is 0; it takes a whole number from 1 to 240".
    static std::string CheckVariable(const char* name);

    // Called after each setter's save, on the setter's thread.
    static void SetVariableChangedCallback(const std::function<void()>& callback);

    static bool GetBoolVariable(const char* name);
    static int GetIntVariable(const char* name);
    static float GetFloatVariable(const char* name);
    static std::string GetStringVariable(const char* name);
    static glm::vec2 GetVec2Variable(const char* name);
    static glm::vec3 GetVec3Variable(const char* name);
    // The value "DefaultVarConfig.xml" gives the variable: whether the user's
    // own value is a choice of theirs.
    static int GetDefaultIntVariable(const char* name);

    // Store the value, save (when loaded), then call the variable-changed
    // callback.
    static void SetBoolVariable(const char* name, bool value);
    static void SetIntVariable(const char* name, int value);
    // Changes the value for this run only, and the callback runs: no save
    // writes it (the file keeps the saved value), and a setter of the same
    // name, ResetVariable or LoadConfig ends it.
    static void SetIntVariableInMemory(const char* name, int value);
    // The value the variable reads as for the rest of this run, whatever is
    // set or saved meanwhile; never written to "config.xml" (a command-line
    // option). The callback runs.
    static void OverrideIntVariable(const char* name, int value);
    // As SetIntVariableInMemory.
    static void SetBoolVariableInMemory(const char* name, bool value);
    static void SetFloatVariable(const char* name, float value);
    static void SetStringVariable(const char* name, const std::string& value);
    static void SetVec2Variable(const char* name, const glm::vec2& value);
    static void SetVec3Variable(const char* name, const glm::vec3& value);

private:
    friend struct ConfigManagerTestAccess;
    static VariableConfigurations& Variables();
    static VariableConfigurations& Constants();
    static void Changed();
};
