#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <vector>

#include "ipc/ipcprotocol.h"
#include "qxframework/qxexport.h"

class Core;

// One request of a controlling process. Execute parses the argument and does
// or queues the work; the work pushes reply texts and marks the command
// finished once, after its last reply. Replies are sent in push order.
class ORV_API IPCCommand
{
public:
    explicit IPCCommand(Core* core);
    IPCCommand(const IPCCommand&) = delete;
    IPCCommand& operator=(const IPCCommand&) = delete;

    // data: the request's bytes after the command number, length counting
    // them with the terminating byte; the text is the first length - 1
    // bytes. The caller keeps data alive until the command is finished.
    virtual void Execute(const void* data, size_t length) = 0;

    void PushReply(const std::string& text);
    bool HasReplies() const;
    // Only after HasReplies returned true.
    std::string PopReply();
    // Finished and every reply taken.
    bool IsFinished() const;
    void SetFinished();

    // Steps queued for the main thread after this do nothing: the receiver
    // stopped waiting for the command (the engine is going away).
    void Abandon();

    // The receiver's turn, between two looks at the replies: runs the
    // waiting step when it is due. Receive thread only.
    void RunWaitingStep();

protected:
    // Commands live in a shared_ptr made for their own class.
    ~IPCCommand();

    // Runs the step on the main thread with this command, unless the command
    // was abandoned first: through a pool task whose completion runs it, or
    // as a plain main-thread callback. What the step returns runs after it,
    // when the command may already be gone (it must not touch it).
    using Step = std::function<std::function<void()>(IPCCommand&)>;
    void RunOnMainThread(Step step, bool throughTask);
    // The same for a step whose text is the command's one reply.
    void ReplyFromMainThread(std::function<std::string()> step, bool throughTask);

    // Work that waits (for a conversion, for a project to open) runs as a
    // step on the receive thread, every interval from now on until the
    // command is finished or abandoned, and never on a pool worker, which a
    // pool of one would need for the work waited for. Each run returns
    // promptly: the receiver sends the replies and sees its stop between
    // runs. A new step replaces the one before; any thread.
    using WaitingStep = std::function<void(IPCCommand&)>;
    // Work that waits on the network runs on a pool worker, off the frame
    // and the receiver; the step it returns runs on the main thread (unless
    // the command was abandoned) and gives the command's one reply.
    using MainThreadReply = std::function<std::string()>;
    void ReplyAfterWork(std::function<MainThreadReply()> work);
    void WaitOnReceiver(WaitingStep step, std::chrono::milliseconds interval);

    Core* m_core;

private:
    struct Guard
    {
        std::mutex mutex;
        IPCCommand* command;
    };

    std::atomic<bool> m_finished{false};
    std::queue<std::string> m_replies;
    mutable std::mutex m_mutex;
    std::shared_ptr<Guard> m_guard;

    std::mutex m_waitMutex;
    WaitingStep m_waitingStep;
    std::chrono::milliseconds m_waitInterval{0};
    std::chrono::steady_clock::time_point m_nextWait;
};
