#include "platform/folders/knownfolders.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace Platform
{
namespace
{
// The XDG variables count only when they hold an absolute path.
std::string AbsoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return value;
    return std::string();
}

std::string HomeFolder()
{
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty())
        return home;
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

std::string UnderHome(const char* relative)
{
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/" + relative;
}

std::string XdgFolder(const char* variable, const char* fallback)
{
    std::string value = AbsoluteEnv(variable);
    return value.empty() ? UnderHome(fallback) : value;
}

// One entry of user-dirs.dirs: XDG_PICTURES_DIR="$HOME/Pictures".
std::string UserDir(const char* key, const char* fallback)
{
    const std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
    if (!config.empty())
    {
        std::ifstream in(config + "/user-dirs.dirs");
        std::string line;
        const std::string prefix = std::string(key) + "=\"";
        while (std::getline(in, line))
        {
            if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 1 || line.back() != '"')
                continue;
            std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
            if (value.compare(0, 5, "$HOME") == 0)
            {
                const std::string home = HomeFolder();
                if (home.empty())
                    break;
                value = home + value.substr(5);
            }
            while (value.size() > 1 && value.back() == '/')
                value.pop_back();
            if (!value.empty() && value[0] == '/')
                return value;
        }
    }
    return UnderHome(fallback);
}
} // namespace

std::string GetKnownFolder(KnownFolder folder)
{
    switch (folder)
    {
        case KnownFolder::Profile: return HomeFolder();
        case KnownFolder::LocalAppData: return XdgFolder("XDG_DATA_HOME", ".local/share");
        case KnownFolder::RoamingAppData: return XdgFolder("XDG_CONFIG_HOME", ".config");
        case KnownFolder::Documents: return UserDir("XDG_DOCUMENTS_DIR", "Documents");
        case KnownFolder::Pictures: return UserDir("XDG_PICTURES_DIR", "Pictures");
        case KnownFolder::Videos: return UserDir("XDG_VIDEOS_DIR", "Videos");
        case KnownFolder::Music: return UserDir("XDG_MUSIC_DIR", "Music");
        case KnownFolder::Temp:
        {
            std::string temp = AbsoluteEnv("TMPDIR");
            return temp.empty() ? std::string("/tmp") : temp;
        }
    }
    return std::string();
}

std::string GetModuleFolder()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&GetModuleFolder), &info) == 0 || !info.dli_fname)
        return std::string();
    char* resolved = realpath(info.dli_fname, nullptr);
    if (!resolved)
        return std::string();
    std::string path(resolved);
    std::free(resolved);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : (slash == 0 ? std::string("/") : path.substr(0, slash));
}
} // namespace Platform
