#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "configsettings/variableconfigurations.h"

// Reaches the private stores of ConfigManager.
struct ConfigManagerTestAccess
{
    static VariableConfigurations& Variables() { return ConfigManager::Variables(); }
    static VariableConfigurations& Constants() { return ConfigManager::Constants(); }
};

namespace ConfigTest
{
// Python helpers prepended to every check script: the kind order, the key of
// a name (Debian's python3-xxhash) and the (kind, name, value) triples of a
// configuration file, parsed by Python's own XML parser.
extern const char* const kPythonPrelude;

// A fresh local application data folder for this test (XDG_DATA_HOME), the
// loose resource folder registered once per process and emptied, fresh
// stores and no callback.
void FreshSetup(const std::string& testName);
// The folder of "config.xml" and friends, and a path in it.
std::string ConfigFolder();
std::string ConfigPath(const std::string& name);
// The loose resource folder and a path in it.
std::string ResourcePath(const std::string& name);
// A configuration document with the given children (one line each).
std::string Document(const std::vector<std::string>& children);
// 0 when the file is missing.
ino_t Inode(const std::string& path);
bool Exists(const std::string& path);
// Runs kPythonPrelude + script; fails the test unless it exits with 0.
std::string CheckWithPython(const std::string& script, const std::vector<std::string>& args = {});
} // namespace ConfigTest
