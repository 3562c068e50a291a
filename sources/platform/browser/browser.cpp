#include "platform/browser/browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "logging/logging.h"

extern char** environ;

namespace Platform
{
namespace
{
constexpr const char* kBrowserSourceName = "sources/platform/browser/browser";

std::mutex& HandlerMutex()
{
    static std::mutex* s_mutex = new std::mutex;
    return *s_mutex;
}

std::function<bool(const std::string&)>& Handler()
{
    static std::function<bool(const std::string&)>* s_handler = new std::function<bool(const std::string&)>;
    return *s_handler;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// Only web pages: xdg-open would also open (and may run) local files and
// take a leading '-' for an option.
bool IsWebAddress(const std::string& url)
{
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 32 || c == 127)
            return false;
    return (StartsWithNoCase(url, "https://") && url.size() > 8) || (StartsWithNoCase(url, "http://") && url.size() > 7);
}

bool SpawnXdgOpen(const std::string& url)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The browser may outlive this process: it must not hold on to any of
    // our descriptors beyond the standard three.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {&program[0], &argument[0], nullptr};
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
    {
        Print(PRINT_WARNING, "The browser could not be started (xdg-open: %s)", std::strerror(error));
        PrintFunc("File:%s\nline:%d\n", kBrowserSourceName, __LINE__);
        return false;
    }
    // The browser may live on; only xdg-open itself is reaped.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return true;
}
} // namespace

bool OpenUrl(const std::string& url)
{
    if (!IsWebAddress(url))
    {
        // The address stays out of the log: it may carry more than a host.
        Print(PRINT_WARNING, "Only http:// and https:// addresses are opened in the browser");
        PrintFunc("File:%s\nline:%d\n", kBrowserSourceName, __LINE__);
        return false;
    }
    std::function<bool(const std::string&)> handler;
    {
        std::lock_guard<std::mutex> lock(HandlerMutex());
        handler = Handler();
    }
    return handler ? handler(url) : SpawnXdgOpen(url);
}

void SetOpenUrlHandler(const std::function<bool(const std::string&)>& handler)
{
    std::lock_guard<std::mutex> lock(HandlerMutex());
    Handler() = handler;
}
} // namespace Platform
