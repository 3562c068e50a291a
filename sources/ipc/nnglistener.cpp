#include "ipc/nnglistener.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

#include "ipc/ipcaddress.h"
#include "ipc/ipccommand.h"
#include "ipc/ipccommands.h"
#include "ipc/ipcfrontdoor.h"
#include "logging/logging.h"

namespace
{
constexpr const char* kSourceName = "sources\\ipc\\nnglistener";
constexpr int kReceiveTimeoutMs = 100;
// A client that stops reading ends its request after this long.
constexpr int kSendTimeoutMs = 1000;
constexpr std::chrono::milliseconds kPollStep(10);
constexpr const char* kInnerSocket = "/nng.ipc";

void LogFailure(const char* message, int line)
{
    Print(2, "%s", message);
    PrintFunc("File:%s\nline:%d\n", kSourceName, line);
}

// Only the user that runs the engine may send it commands: the front door
// lets no other user's connection through, and should anything else reach
// the private socket, its pipe is closed before a byte of it is read.
void RefuseOtherUsers(nng_pipe pipe, nng_pipe_ev, void*)
{
    uint64_t uid = 0;
    if (nng_pipe_get_uint64(pipe, NNG_OPT_IPC_PEER_UID, &uid) != 0 || uid != static_cast<uint64_t>(geteuid()))
        nng_pipe_close(pipe);
}

// The inner socket's folders are named "ipc-PID-N" in the user's private
// folder, so that one left by an engine that was killed or crashed is known
// and removed by the next.
void RemoveFoldersOfEndedEngines(const std::string& privateFolder)
{
    DIR* folder = opendir(privateFolder.c_str());
    if (!folder)
        return;
    while (const dirent* entry = readdir(folder))
    {
        const char* name = entry->d_name;
        if (std::strncmp(name, "ipc-", 4) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name + 4, &end, 10);
        if (pid <= 0 || !end || *end != '-' || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        const std::string inner = privateFolder + "/" + name;
        unlink((inner + kInnerSocket).c_str());
        rmdir(inner.c_str());
    }
    closedir(folder);
}

// A folder of this listener's own, mode 0700; empty when none can be made.
std::string MakeInnerFolder()
{
    static std::atomic<unsigned> count{0};
    const std::string privateFolder = IPC::PrivateTempFolder();
    if (privateFolder.empty())
        return std::string();
    RemoveFoldersOfEndedEngines(privateFolder);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string folder = privateFolder + "/ipc-" + std::to_string(static_cast<long>(getpid())) + "-" +
                                   std::to_string(count.fetch_add(1));
        if (mkdir(folder.c_str(), 0700) == 0)
            return folder;
        // A folder of an earlier process with this number: a name further on.
        if (errno != EEXIST)
            break;
    }
    return std::string();
}
} // namespace

NNGListener::NNGListener(Core* core) : NNGListener(core, &NNGListener::CreateCommand)
{
}

NNGListener::NNGListener(Core* core, CommandFactory factory) : m_core(core), m_factory(std::move(factory))
{
    nng_socket socket = NNG_SOCKET_INITIALIZER;
    if (nng_pair0_open(&socket) != 0)
    {
        LogFailure("Failed to open listener NNG socket with pair protocol.", __LINE__);
        return;
    }
    m_socket = socket.id;
    // The door cuts longer requests to this length; NNG drops a pipe that
    // sends more, before holding it.
    if (nng_socket_set_size(socket, NNG_OPT_RECVMAXSZ, kMaxIPCRequestBytes) != 0)
    {
        LogFailure("Failed to set the request size limit of the listening NNG socket.", __LINE__);
        return;
    }
    std::string why;
    m_address = IPC::ConfiguredAddress(&why);
    if (m_address.empty())
        Print(2, "IPC address refused: %s.", why.c_str());
    // Another engine may listen there already; asking NNG to listen would
    // test that in a way that leaves the other engine deaf.
    if (m_address.empty() || IPC::SomeoneListens(m_address))
    {
        LogFailure("Failed to begin listening on NNG socket.", __LINE__);
        return;
    }
    m_innerFolder = MakeInnerFolder();
    const std::string inner = "ipc://" + m_innerFolder + kInnerSocket;
    nng_listener listener = NNG_LISTENER_INITIALIZER;
    if (m_innerFolder.empty() || nng_pipe_notify(socket, NNG_PIPE_EV_ADD_PRE, RefuseOtherUsers, nullptr) != 0 ||
        nng_listener_create(&listener, socket, inner.c_str()) != 0 ||
        nng_listener_set_int(listener, NNG_OPT_IPC_PERMISSIONS, 0600) != 0 || nng_listener_start(listener, 0) != 0)
    {
        LogFailure("Failed to begin listening on NNG socket.", __LINE__);
        return;
    }
    m_door = std::make_unique<IPCFrontDoor>();
    if (!m_door->Start(m_address.substr(std::string("ipc://").size()), m_innerFolder + kInnerSocket, &why))
    {
        Print(2, "IPC socket %s: %s.", m_address.c_str(), why.c_str());
        LogFailure("Failed to begin listening on NNG socket.", __LINE__);
        return;
    }
    if (nng_socket_set_ms(socket, NNG_OPT_RECVTIMEO, kReceiveTimeoutMs) != 0 ||
        nng_socket_set_ms(socket, NNG_OPT_SENDTIMEO, kSendTimeoutMs) != 0)
    {
        LogFailure("Failed to set timeout for listening NNG socket.", __LINE__);
        return;
    }
    if (nng_aio_alloc(&m_receive, nullptr, nullptr) != 0)
    {
        m_receive = nullptr;
        LogFailure("Failed to prepare receiving on the listening NNG socket.", __LINE__);
        return;
    }
    m_thread = std::thread(&NNGListener::ReceiveLoop, this);
}

NNGListener::~NNGListener()
{
    // Clients first: a command running now finds its client gone.
    if (m_door)
        m_door->Stop();
    m_stop.store(true);
    // Stopping the receive ends its wait at once, and any receive begun
    // after it (the thread sees the stop then): waiting for the receive's
    // time-out held every engine's end by up to 100 ms.
    if (m_receive != nullptr)
        nng_aio_stop(m_receive);
    if (m_thread.joinable())
        m_thread.join();
    if (m_receive != nullptr)
        nng_aio_free(m_receive);
    if (m_socket != 0)
    {
        nng_socket socket;
        socket.id = m_socket;
        nng_close(socket);
    }
    if (!m_innerFolder.empty())
    {
        unlink((m_innerFolder + kInnerSocket).c_str());
        rmdir(m_innerFolder.c_str());
    }
}

std::shared_ptr<IPCCommand> NNGListener::CreateCommand(int id, Core* core)
{
    switch (id)
    {
    case 0:
        return std::make_shared<OpenProjectsCommand>(core);
    case 1:
        return std::make_shared<CreateProjectCommand>(core);
    case 2:
        return std::make_shared<ImportShaderSettingsCommand>(core);
    case 3:
        return std::make_shared<ExportShaderSettingsCommand>(core);
    case 4:
        return std::make_shared<RefreshCommand>(core);
    case 5:
        return std::make_shared<PlayPresentationCommand>(core);
    case 6:
        return std::make_shared<MultiplayerCommand>(core);
    case 7:
        return std::make_shared<ConfettiCommand>(core);
    case 8:
        return std::make_shared<MessageCommand>(core);
    case 9:
        return std::make_shared<AuthenticateCommand>(core);
    case 10:
        return std::make_shared<ShutDownCommand>(core);
    case 11:
        return std::make_shared<CloseProjectsCommand>(core);
    case 12:
        return std::make_shared<RecordPresentationCommand>(core);
    case 13:
        return std::make_shared<FindCellsCommand>(core);
    case 14:
        return std::make_shared<TVSlideCommand>(core);
    default:
        return nullptr;
    }
}

void NNGListener::ReceiveLoop()
{
    nng_socket socket;
    socket.id = m_socket;
    while (!m_stop.load())
    {
        nng_recv_aio(socket, m_receive);
        nng_aio_wait(m_receive);
        if (nng_aio_result(m_receive) != 0)
            continue;
        nng_msg* message = nng_aio_get_msg(m_receive);
        std::string request(static_cast<const char*>(nng_msg_body(message)), nng_msg_len(message));
        nng_msg_free(message);
        Serve(request);
    }
}

void NNGListener::Serve(const std::string& request)
{
    bool clientThere = true;
    // Shorter than a number and a terminating byte: nothing to run.
    int32_t id = 0;
    std::string argument;
    if (ParseIPCRequest(request, id, argument))
    {
        std::shared_ptr<IPCCommand> command = m_factory ? m_factory(id, m_core) : nullptr;
        if (!command)
        {
            clientThere = Send("Unknown command");
        }
        else if (IsIPCArgumentTooLong(id, argument.size()))
        {
            clientThere = Send(kIPCTooLongReply);
        }
        else
        {
            command->Execute(argument.data(), argument.size());
            while (!command->IsFinished())
            {
                // Work that waits for a main thread that is going away would
                // hold the engine's shutdown.
                if (m_stop.load())
                {
                    command->Abandon();
                    return;
                }
                // After a failed send the rest of the answer is dropped.
                if (command->HasReplies())
                {
                    const std::string reply = command->PopReply();
                    if (clientThere)
                        clientThere = Send(reply);
                    continue;
                }
                command->RunWaitingStep();
                std::this_thread::sleep_for(kPollStep);
            }
        }
    }
    if (clientThere)
        Send("\t");
}

bool NNGListener::Send(const std::string& text)
{
    nng_socket socket;
    socket.id = m_socket;
    // The text and its 0 byte.
    if (nng_send(socket, const_cast<char*>(text.c_str()), text.size() + 1, 0) != 0)
    {
        printf("ERROR: Failed to send message via NNG.\n");
        fflush(stdout);
        return false;
    }
    return true;
}
