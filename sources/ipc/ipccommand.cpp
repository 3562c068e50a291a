#include "ipc/ipccommand.h"

#include "taskmanager/taskmanager.h"

IPCCommand::IPCCommand(Core* core) : m_core(core), m_guard(std::make_shared<Guard>())
{
    m_guard->command = this;
}

IPCCommand::~IPCCommand()
{
    Abandon();
}

void IPCCommand::PushReply(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.push(text);
}

bool IPCCommand::HasReplies() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_replies.empty();
}

std::string IPCCommand::PopReply()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string text = std::move(m_replies.front());
    m_replies.pop();
    return text;
}

bool IPCCommand::IsFinished() const
{
    if (!m_finished.load())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_replies.empty();
}

void IPCCommand::SetFinished()
{
    m_finished.store(true);
}

void IPCCommand::Abandon()
{
    std::lock_guard<std::mutex> lock(m_guard->mutex);
    m_guard->command = nullptr;
}

void IPCCommand::RunOnMainThread(Step step, bool throughTask)
{
    std::shared_ptr<Guard> guard = m_guard;
    // The guard's lock is held for the step, so the receiver cannot abandon
    // and free the command half-way; the follow-up runs without it, as it
    // may end the engine and with it the receiver.
    auto run = [guard, step]() {
        std::function<void()> after;
        {
            std::lock_guard<std::mutex> lock(guard->mutex);
            if (guard->command)
                after = step(*guard->command);
        }
        if (after)
            after();
    };
    if (throughTask)
    {
        TaskManager::GetInstance()->AddTask(
            new TaskManager::Task([run](std::function<void()>& completion) { completion = run; }));
    }
    else
    {
        TaskManager::GetInstance()->AddCallback(new std::function<void()>(run));
    }
}

void IPCCommand::ReplyFromMainThread(std::function<std::string()> step, bool throughTask)
{
    RunOnMainThread(
        [step](IPCCommand& command) -> std::function<void()> {
            command.PushReply(step());
            command.SetFinished();
            return nullptr;
        },
        throughTask);
}

void IPCCommand::ReplyAfterWork(std::function<MainThreadReply()> work)
{
    std::shared_ptr<Guard> guard = m_guard;
    TaskManager::GetInstance()->AddTask(new TaskManager::Task([guard, work](std::function<void()>& completion) {
        const MainThreadReply reply = work();
        completion = [guard, reply]() {
            std::lock_guard<std::mutex> lock(guard->mutex);
            if (!guard->command)
                return;
            guard->command->PushReply(reply ? reply() : std::string());
            guard->command->SetFinished();
        };
    }));
}

void IPCCommand::WaitOnReceiver(WaitingStep step, std::chrono::milliseconds interval)
{
    std::lock_guard<std::mutex> lock(m_waitMutex);
    m_waitingStep = std::move(step);
    m_waitInterval = interval;
    m_nextWait = std::chrono::steady_clock::now() + interval;
}

void IPCCommand::RunWaitingStep()
{
    WaitingStep step;
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        const auto now = std::chrono::steady_clock::now();
        if (!m_waitingStep || m_finished.load() || now < m_nextWait)
            return;
        step = m_waitingStep;
        m_nextWait = now + m_waitInterval;
    }
    // Without the lock: the step may install the next one.
    step(*this);
}
