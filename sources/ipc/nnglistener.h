#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "qxframework/qxexport.h"

class Core;
class IPCCommand;
class IPCFrontDoor;
struct nng_aio;

// Takes commands from other processes of the same user: a pair socket that
// listens behind a front door (IPCFrontDoor) on the "ipcAddress" setting's
// IPC address, and one receive thread that serves one request at a time. A request is a 32-bit little-endian
// command number, the argument text and a terminating byte; each reply text
// goes out with a 0 byte, and a tab with a 0 byte ends the answer.
class ORV_API NNGListener
{
public:
    // The command of a number, or empty for "Unknown command".
    using CommandFactory = std::function<std::shared_ptr<IPCCommand>(int id, Core* core)>;

    // Start-up failures are logged; the engine runs on without IPC.
    explicit NNGListener(Core* core);
    // The same with the commands of another factory (CreateCommand's own
    // table otherwise): tests serve commands of their own through it.
    NNGListener(Core* core, CommandFactory factory);
    // Stops the receive thread (within about 100 ms when idle) and closes the
    // socket.
    ~NNGListener();
    NNGListener(const NNGListener&) = delete;
    NNGListener& operator=(const NNGListener&) = delete;

    // A new command of that number, or empty for numbers without one. Any
    // thread, no lock.
    static std::shared_ptr<IPCCommand> CreateCommand(int id, Core* core);

    // The address listened on; empty when start-up failed before listening.
    const std::string& GetAddress() const { return m_address; }
    bool IsListening() const { return m_thread.joinable(); }

private:
    void ReceiveLoop();
    // One request's bytes (NNG's message already freed).
    void Serve(const std::string& request);
    // False when the send failed (logged): the client went away.
    bool Send(const std::string& text);

    Core* m_core;
    CommandFactory m_factory;
    uint32_t m_socket = 0;
    // The receive the thread waits on; stopped to end the wait at once.
    nng_aio* m_receive = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::string m_address;
    // The private folder of the socket NNG listens on, and the door that
    // takes the clients at m_address.
    std::string m_innerFolder;
    std::unique_ptr<IPCFrontDoor> m_door;
};
