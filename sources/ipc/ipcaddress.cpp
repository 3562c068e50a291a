#include "ipc/ipcaddress.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "configsettings/configmanager.h"

namespace IPC
{
namespace
{
constexpr const char* kRuntimeToken = "$XDG_RUNTIME_DIR";
constexpr const char* kScheme = "ipc://";

// Another user may have made the name first, or made it a link.
bool OursAlone(const std::string& folder)
{
    struct stat info;
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
}
} // namespace

std::string PrivateTempFolder()
{
    const std::string folder = "/tmp/orvane-" + std::to_string(static_cast<unsigned long>(geteuid()));
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    return OursAlone(folder) ? folder : std::string();
}

std::string PrivateRuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return PrivateTempFolder();
    return OursAlone(runtime) ? std::string(runtime) : std::string();
}

bool FillSocketAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

bool SomeoneListens(const std::string& address)
{
    const size_t schemeLength = std::string(kScheme).size();
    if (address.compare(0, schemeLength, kScheme) != 0)
        return false;
    sockaddr_un peer;
    if (!FillSocketAddress(address.substr(schemeLength), peer))
        return false;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    bool listening = false;
    if (connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0)
    {
        // Someone accepts; greet as a pair (version 0) peer so that it can
        // let the connection go as it does any client's.
        listening = true;
        static const unsigned char greeting[8] = {0, 'S', 'P', 0, 0, 0x10, 0, 0};
        if (send(socket, greeting, sizeof(greeting), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(greeting)))
        {
            unsigned char reply[8];
            size_t got = 0;
            pollfd wait = {socket, POLLIN, 0};
            while (got < sizeof(reply) && poll(&wait, 1, 1000) > 0)
            {
                const ssize_t n = recv(socket, reply + got, sizeof(reply) - got, 0);
                if (n <= 0)
                    break;
                got += static_cast<size_t>(n);
            }
        }
    }
    close(socket);
    return listening;
}

std::string ResolveAddress(const std::string& setting, std::string* why)
{
    std::string address = setting;
    const size_t token = address.find(kRuntimeToken);
    if (token != std::string::npos)
    {
        // A folder that others may write to would let them take the name
        // first and receive what a client sends.
        const std::string folder = PrivateRuntimeFolder();
        if (folder.empty())
        {
            if (why)
                *why = "no private folder for the IPC socket: $XDG_RUNTIME_DIR (or /tmp/orvane-UID without it) must "
                       "be a folder of this user that nobody else may enter";
            return std::string();
        }
        address.replace(token, std::string(kRuntimeToken).size(), folder);
    }
    if (address.compare(0, std::string(kScheme).size(), kScheme) != 0 || address.size() == std::string(kScheme).size())
    {
        if (why)
            *why = "only ipc:// addresses are accepted";
        return std::string();
    }
    return address;
}

std::string ConfiguredAddress(std::string* why)
{
    std::string setting;
    if (ConfigManager::IsConfigLoaded())
        setting = ConfigManager::GetStringVariable("ipcAddress");
    if (setting.empty())
        setting = kDefaultAddress;
    return ResolveAddress(setting, why);
}
} // namespace IPC
