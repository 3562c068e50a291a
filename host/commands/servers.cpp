// `orvane servers`: the session servers that answer a discovery.

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/istateprocessor.h"

#include "commands.h"

namespace OrvaneHost
{
// What the command line of servers gave.
struct ServersArguments
{
    std::string address;
    long long port = 0;
};

int Servers(const ServersArguments& arguments)
{
    in_addr parsed{};
    if (!arguments.address.empty() && inet_pton(AF_INET, arguments.address.c_str(), &parsed) != 1)
        return UsageError("servers", "--address needs a dotted IPv4 address, not %s", arguments.address.c_str());
    g_showInfo = false;
    // A discovery needs the settings and a socket, no window.
    LoadSettings();
    if (arguments.port != 0)
        ConfigManager::OverrideIntVariable("serverUDP", static_cast<int>(arguments.port));
    MultiplayerClient client;
    const std::string ours = StateProcessorRegister::GetProcessorHash();
    MultiplayerClient::SendFailure failure;
    // The answers of the servers that answer at all come within this.
    for (const ServerInfo& server :
         client.DiscoverAndList(arguments.address, std::chrono::milliseconds(300), &failure))
        Say("%s\t%s\t%s\n", server.name.c_str(), Dotted(server.address).c_str(),
            server.procHash == ours ? "same build" : "another build");
    std::fflush(g_out);
    // A discovery that never left (a broadcast address this machine has no
    // network for, say) is no empty list.
    if (failure.error != 0)
        return Fail("cannot ask at %s: %s", Dotted(failure.address).c_str(), std::strerror(failure.error));
    return 0;
}

Command AddServers(CLI::App& app)
{
    auto arguments = std::make_shared<ServersArguments>();
    CLI::App* command = app.add_subcommand("servers", "list the session servers that answer a discovery");
    command->add_option("--address", arguments->address,
                        "ask at this dotted IPv4 address alone (default: the setting discoveryAddress and this "
                        "machine)")
        ->type_name("ADDR");
    AddNumber(command, "--port", arguments->port, 1, 65535, "needs a port from 1 to 65535",
              "the servers' UDP port (default: the setting serverUDP)")
        ->type_name("PORT");
    command->footer("One line per server that answered: its name, its address and whether it runs\n"
                    "this build (only the same build can be joined). None answering: no lines. A\n"
                    "discovery that cannot be sent (a broadcast address of no network of this\n"
                    "machine's) is one line and status 1.\n");
    return {command, [arguments] { return Servers(*arguments); }};
}

} // namespace OrvaneHost
