#pragma once

#include <string>

namespace Platform
{
// The standard folders of the user and the machine, as this system names them.
enum class KnownFolder
{
    Profile,        // $HOME
    LocalAppData,   // $XDG_DATA_HOME, else ~/.local/share
    RoamingAppData, // $XDG_CONFIG_HOME, else ~/.config
    Documents,      // the xdg-user-dirs folders, else ~/Documents etc.
    Pictures,
    Videos,
    Music,
    Temp,           // $TMPDIR, else /tmp
};

// Absolute folder, or empty when the system cannot give one.
std::string GetKnownFolder(KnownFolder folder);

// Folder of the binary (shared library or executable) that holds this code.
std::string GetModuleFolder();
} // namespace Platform
