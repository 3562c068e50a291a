// `orvane server`: hosts a session room from a terminal until the time is up
// or a signal ends it.
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/sessionkeys.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "statesync/worldstate.h"

#include "commands.h"

namespace OrvaneHost
{
namespace
{
constexpr int k_tcpPorts = 32;

struct ServerArguments
{
    std::string name;
    long long port = -1;
    long long tcpBase = -1;
    long long seconds = 0;
    bool network = false;
    std::string tokenFile;
    std::string stateFile;
};

volatile std::sig_atomic_t g_stopServer = 0;

void StopServer(int) { g_stopServer = 1; }

// The token as hex digits on one line: it can be copied and shown safely,
// and its reader takes the 32 bytes back from them.
bool WriteHostToken(const std::string& path, const std::string& token, std::string& error)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : token)
    {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    text += '\n';
    // Only its owner may read it: whoever holds it joins as the host.
    QX::AtomicFileWriter writer(path, 0600);
    if (!writer.Valid() || !writer.GetHandle().Write(text.data(), text.size()) || !writer.Commit())
    {
        error = writer.GetError().empty() ? "cannot write it" : writer.GetError();
        return false;
    }
    return true;
}

bool SaveWorldState(const std::string& path, const StateSync::WorldState& state, std::string& error)
{
    QX::AtomicFileWriter writer(path);
    if (!writer.Valid())
    {
        error = writer.GetError().empty() ? "cannot write it" : writer.GetError();
        return false;
    }
    try
    {
        QXSerialisation::WriteWorldState(writer.GetHandle(), state);
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return false;
    }
    if (!writer.Commit())
    {
        error = writer.GetError();
        return false;
    }
    return true;
}

int Serve(const ServerArguments& arguments)
{
    // Not an option: a command line is readable by every user of the machine.
    const char* given = std::getenv("ORVANE_ACCESS_CODE");
    std::string code = given ? given : "";
    // Without one the room gets a code nobody guesses; a short one can be
    // tried online, however slowly.
    const bool drawn = code.empty();
    if (drawn)
        code = SessionKeys::NewAccessCode(SessionKeys::k_goodCodeLength);
    if (code.empty())
    {
        return Fail("cannot draw an access code from the system's random source");
    }
    if (code.size() < SessionKeys::k_goodCodeLength)
        Tell("orvane: warning: the access code has %zu characters; one of at least %zu keeps guessers out\n",
             code.size(), SessionKeys::k_goodCodeLength);
    LoadSettings();
    if (arguments.port >= 0)
        ConfigManager::SetIntVariableInMemory("serverUDP", static_cast<int>(arguments.port));
    if (arguments.tcpBase >= 0)
        ConfigManager::SetIntVariableInMemory("slotTCPBase", static_cast<int>(arguments.tcpBase));
    // --network opens the room for this run; without it the user's setting
    // decides.
    if (arguments.network)
        ConfigManager::SetBoolVariableInMemory("multiplayerServerOnNetwork", true);
    const bool network = ConfigManager::GetBoolVariable("multiplayerServerOnNetwork");
    const int udpPort = ConfigManager::GetIntVariable("serverUDP");
    const int tcpBase = ConfigManager::GetIntVariable("slotTCPBase");

    g_stopServer = 0;
    std::signal(SIGINT, StopServer);
    std::signal(SIGTERM, StopServer);
    MultiplayerServer server;
    server.SetAccessCode(code);
    if (arguments.name.empty())
        server.Run();
    else
        server.Run(arguments.name);
    if (!server.IsRunning())
    {
        return Fail("cannot bind the server's ports (UDP %d, TCP %d to %d)%s", udpPort, tcpBase,
                    tcpBase + k_tcpPorts - 1, EngineReason().c_str());
    }
    std::string error;
    if (!arguments.tokenFile.empty() && !WriteHostToken(arguments.tokenFile, server.GetHostToken(), error))
    {
        server.Stop();
        return Fail("cannot write the host token to %s: %s", arguments.tokenFile.c_str(), error.c_str());
    }
    Say("Serving %s on UDP port %d and TCP ports %d to %d, %s; Ctrl-C stops.\n", server.GetServerName().c_str(),
        udpPort, tcpBase, tcpBase + k_tcpPorts - 1,
        network ? "open to the network" : "on this machine only");
    // Shown on the terminal alone, never logged: those who join need it.
    if (drawn)
        Say("Access code: %s (joining engines take it from ORVANE_ACCESS_CODE)\n", code.c_str());
    std::fflush(g_out);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(arguments.seconds);
    while (!g_stopServer && (arguments.seconds == 0 || std::chrono::steady_clock::now() < end))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const size_t clients = server.GetClientInfo().size();
    // The loop thread has ended before the state is read.
    server.Stop();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (!arguments.stateFile.empty() && !SaveWorldState(arguments.stateFile, server.GetWorldState(), error))
    {
        return Fail("cannot save the world state to %s: %s", arguments.stateFile.c_str(), error.c_str());
    }
    Say("Stopped with %s.\n", Counted(clients, "client", "clients").c_str());
    return kStatusDone;
}
} // namespace

Command AddServer(CLI::App& app)
{
    auto arguments = std::make_shared<ServerArguments>();
    CLI::App* command = app.add_subcommand("server", "host a session room that other engines join");
    command->add_option("--name", arguments->name, "the name joining users see (the user's login name)")
        ->type_name("NAME");
    AddNumber(command, "--port", arguments->port, 1, 65535, "needs a UDP port, 1 to 65535",
              "the UDP port (the setting serverUDP)");
    AddNumber(command, "--tcp-base", arguments->tcpBase, 1, 65535 - (k_tcpPorts - 1),
              "needs the first of 32 TCP ports, 1 to 65504",
              "the first of the 32 TCP ports, one a slot (the setting slotTCPBase)");
    command->add_flag("--network", arguments->network,
                      "take joins from other machines too (else the setting multiplayerServerOnNetwork decides)");
    AddNumber(command, "--seconds", arguments->seconds, 1, 1000000000, "needs a whole number of seconds above 0",
              "stop after this many seconds (else at Ctrl-C or SIGTERM)");
    command->add_option("--host-token-file", arguments->tokenFile,
                        "write the host token, which joins as the session's host, to this file (mode 0600)")
        ->type_name("FILE");
    command->add_option("--save-world-state", arguments->stateFile, "save the room's state to this file on exit")
        ->type_name("FILE");
    command->footer(
        "The access code comes from the environment variable ORVANE_ACCESS_CODE; without\n"
        "one the server draws a code of 12 characters and prints it. A joining engine\n"
        "proves the code without sending it. The host token file holds 64 hex digits;\n"
        "keep it private.");
    return {command, [arguments] { return Serve(*arguments); }};
}
} // namespace OrvaneHost
