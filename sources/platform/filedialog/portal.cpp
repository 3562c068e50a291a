#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "logging/logging.h"
#include "platform/filedialog/filedialog.h"

namespace Platform
{
namespace
{
const char* const kPortalName = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";

struct BusDeleter
{
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter
{
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotDeleter
{
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

struct Answer
{
    bool arrived = false;
    uint32_t response = 2;
    std::vector<std::string> uris;
};

int OnResponse(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    Answer* answer = static_cast<Answer*>(userdata);
    answer->arrived = true;
    if (sd_bus_message_read(message, "u", &answer->response) < 0)
    {
        answer->response = 2;
        return 0;
    }
    if (sd_bus_message_enter_container(message, 'a', "{sv}") <= 0)
        return 0;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0)
    {
        const char* key = nullptr;
        if (sd_bus_message_read(message, "s", &key) < 0)
            break;
        if (std::strcmp(key, "uris") == 0 && sd_bus_message_enter_container(message, 'v', "as") > 0)
        {
            char** list = nullptr;
            if (sd_bus_message_read_strv(message, &list) >= 0 && list)
            {
                for (char** item = list; *item; ++item)
                {
                    answer->uris.push_back(*item);
                    free(*item);
                }
                free(list);
            }
            sd_bus_message_exit_container(message);
        }
        else
            sd_bus_message_skip(message, "v");
        sd_bus_message_exit_container(message);
    }
    return 0;
}

// One portal filter: (name, [(0 = glob, pattern)]).
int AppendFilter(sd_bus_message* m, const std::pair<std::string, std::string>& filter)
{
    int r = sd_bus_message_open_container(m, 'r', "sa(us)");
    if (r >= 0)
        r = sd_bus_message_append(m, "s", filter.first.c_str());
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'a', "(us)");
    for (const std::string& pattern : SplitFilterPatterns(filter.second))
        if (r >= 0)
            r = sd_bus_message_append(m, "(us)", 0u, pattern.c_str());
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

int AppendOptions(sd_bus_message* m, const FileDialogRequest& request, const std::string& token)
{
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0)
        r = sd_bus_message_append(m, "{sv}", "handle_token", "s", token.c_str());
    if (r >= 0)
        r = sd_bus_message_append(m, "{sv}", "modal", "b", 1);
    if (r >= 0 && !request.filters.empty())
    {
        r = sd_bus_message_open_container(m, 'e', "sv");
        if (r >= 0)
            r = sd_bus_message_append(m, "s", "filters");
        if (r >= 0)
            r = sd_bus_message_open_container(m, 'v', "a(sa(us))");
        if (r >= 0)
            r = sd_bus_message_open_container(m, 'a', "(sa(us))");
        for (size_t i = 0; r >= 0 && i < request.filters.size(); ++i)
            r = AppendFilter(m, request.filters[i]);
        for (int level = 0; r >= 0 && level < 3; ++level)
            r = sd_bus_message_close_container(m);
        if (r >= 0)
            r = sd_bus_message_open_container(m, 'e', "sv");
        if (r >= 0)
            r = sd_bus_message_append(m, "s", "current_filter");
        if (r >= 0)
            r = sd_bus_message_open_container(m, 'v', "(sa(us))");
        if (r >= 0)
            r = AppendFilter(m, request.filters.front());
        for (int level = 0; r >= 0 && level < 2; ++level)
            r = sd_bus_message_close_container(m);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

// The request object's path the portal will use for this token.
std::string RequestPath(sd_bus* bus, const std::string& token)
{
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus, &unique) < 0 || !unique)
        return std::string();
    std::string sender = unique[0] == ':' ? unique + 1 : unique;
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

sd_bus_slot* WatchResponse(sd_bus* bus, const std::string& path, Answer* answer)
{
    sd_bus_slot* slot = nullptr;
    if (sd_bus_match_signal(bus, &slot, nullptr, path.c_str(), "org.freedesktop.portal.Request", "Response",
                            OnResponse, answer) < 0)
        return nullptr;
    return slot;
}
} // namespace

DesktopFileDialogProvider::Outcome DesktopFileDialogProvider::ShowPortal(const FileDialogRequest& request,
                                                                         std::string& path) const
{
    sd_bus* rawBus = nullptr;
    if (sd_bus_open_user(&rawBus) < 0)
        return Outcome::Unavailable;
    std::unique_ptr<sd_bus, BusDeleter> bus(rawBus);
    static std::atomic<unsigned> s_counter{0};
    const std::string token = "orvane" + std::to_string(getpid()) + "_" + std::to_string(++s_counter);
    Answer answer;
    // Listen before asking: the answer may come before the call returns.
    const std::string expected = RequestPath(bus.get(), token);
    std::unique_ptr<sd_bus_slot, SlotDeleter> slot(WatchResponse(bus.get(), expected, &answer));
    if (!slot)
        return Outcome::Unavailable;

    sd_bus_message* rawCall = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &rawCall, kPortalName, kPortalPath,
                                       "org.freedesktop.portal.FileChooser",
                                       request.save ? "SaveFile" : "OpenFile") < 0)
        return Outcome::Unavailable;
    std::unique_ptr<sd_bus_message, MessageDeleter> call(rawCall);
    const std::string parent = m_parentWindow ? "x11:" + [](unsigned long id) {
        char text[32];
        std::snprintf(text, sizeof text, "%lx", id);
        return std::string(text);
    }(m_parentWindow)
                                              : std::string();
    if (sd_bus_message_append(call.get(), "ss", parent.c_str(), request.title.c_str()) < 0 ||
        AppendOptions(call.get(), request, token) < 0)
        return Outcome::Unavailable;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* rawReply = nullptr;
    if (sd_bus_call(bus.get(), call.get(), 0, &error, &rawReply) < 0)
    {
        // No portal on this bus (or one without a file chooser).
        sd_bus_error_free(&error);
        return Outcome::Unavailable;
    }
    std::unique_ptr<sd_bus_message, MessageDeleter> reply(rawReply);
    const char* handle = nullptr;
    if (sd_bus_message_read(reply.get(), "o", &handle) < 0 || !handle)
        return Outcome::Unavailable;
    std::unique_ptr<sd_bus_slot, SlotDeleter> otherSlot;
    if (expected != handle)
    {
        // An old portal that does not take the token.
        otherSlot.reset(WatchResponse(bus.get(), handle, &answer));
        if (!otherSlot)
            return Outcome::Unavailable;
    }
    // Modal: the frame loop waits for the user.
    while (!answer.arrived)
    {
        const int r = sd_bus_process(bus.get(), nullptr);
        if (r < 0)
        {
            Print(PRINT_WARNING, "The file chooser portal went away: %s", std::strerror(-r));
            return Outcome::Cancelled;
        }
        if (r > 0)
            continue;
        if (sd_bus_wait(bus.get(), UINT64_MAX) < 0)
            return Outcome::Cancelled;
    }
    if (answer.response != 0 || answer.uris.size() != 1)
        return Outcome::Cancelled;
    const std::string chosen = PathFromFileUri(answer.uris.front());
    if (chosen.empty())
    {
        Print(PRINT_WARNING, "The file chooser answered %s, which is no local file", answer.uris.front().c_str());
        return Outcome::Cancelled;
    }
    path = chosen;
    return Outcome::Chosen;
}
} // namespace Platform
