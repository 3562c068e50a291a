#include "taskmanager/taskmanager.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "logging/logging.h"
#include "profiler/profiler.h"
#include "qxframework/qxassert.h"

namespace
{
// The pool whose worker the calling thread is, if any.
thread_local const TaskManager* t_workerOf = nullptr;

template <typename T>
void DeleteAll(std::deque<T*>& items)
{
    for (T* item : items)
        delete item;
    items.clear();
}

// Runs the entries of a list taken out of the shared one from the front
// while more() allows, at least one. The entries not run go back to the
// front of the shared list, in order, so that the next call runs them; an
// exception goes on to the caller after that.
template <typename T, typename RunFn, typename MoreFn>
void RunTaken(std::deque<T*>& taken, std::deque<T*>& shared, std::mutex& mutex, RunFn run, MoreFn more)
{
    const auto putBack = [&] {
        if (taken.empty())
            return;
        std::lock_guard<std::mutex> lock(mutex);
        shared.insert(shared.begin(), taken.begin(), taken.end());
        taken.clear();
    };
    while (!taken.empty())
    {
        std::unique_ptr<T> entry(taken.front());
        taken.pop_front();
        try
        {
            run(*entry);
        }
        catch (...)
        {
            putBack();
            throw;
        }
        if (!taken.empty() && !more())
            break;
    }
    putBack();
}
} // namespace

TaskManager::Task::Task(std::function<void(std::function<void()>&)> work) : m_work(std::move(work))
{
}

void TaskManager::Task::Run()
{
    m_work(m_completion);
}

void TaskManager::Task::RunCompletion()
{
    if (m_completion)
        m_completion();
}

bool TaskManager::Task::HasCompletion() const
{
    return static_cast<bool>(m_completion);
}

TaskManager* TaskManager::GetInstance()
{
    static TaskManager s_instance;
    return &s_instance;
}

unsigned TaskManager::DefaultThreadCount(unsigned hardwareThreads)
{
    return hardwareThreads > 1 ? hardwareThreads - 1 : 1;
}

TaskManager::TaskManager() : m_deferredCount(DefaultThreadCount(std::thread::hardware_concurrency())) {}

bool TaskManager::StartDeferred() const
{
    if (!m_deferred.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> control(m_controlMutex);
    if (!m_deferred.load(std::memory_order_relaxed))
        return false;
    // The pool's state is what the constructor owes: starting it is no change
    // a caller of a const member can see, other than the ids being filled.
    TaskManager* self = const_cast<TaskManager*>(this);
    self->StartWorkers(m_deferredCount);
    self->m_deferred.store(false, std::memory_order_release);
    return true;
}

void TaskManager::SetThreadGroupName(const std::string& name)
{
    std::lock_guard<std::mutex> control(m_controlMutex);
    m_groupName = name;
    std::vector<uint32_t> ids;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        ids = m_threadIds;
    }
    if (!ids.empty())
        Profiler::GetInstance()->RegisterThreadGroup(m_groupName, ids);
}

TaskManager::~TaskManager()
{
    Stop();
    // Tasks added after the last stop and callbacks never collected.
    DeleteAll(m_queue);
    DeleteAll(m_completed);
    DeleteAll(m_callbacks);
}

void TaskManager::AddTask(Task* task)
{
    Enqueue(task, false);
}

void TaskManager::AddTaskFront(Task* task)
{
    Enqueue(task, true);
}

void TaskManager::Enqueue(Task* task, bool front)
{
    if (!task)
        return;
    StartDeferred();
    bool wakeWaiters = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_stop)
        {
            delete task;
            return;
        }
        if (front)
            m_queue.push_front(task);
        else
            m_queue.push_back(task);
        wakeWaiters = m_waitingWorkers > 0;
    }
    m_workCondition.notify_one();
    // A worker waiting inside Wait runs queued tasks itself.
    if (wakeWaiters)
        m_idleCondition.notify_all();
}

void TaskManager::AddCallback(std::function<void()>* callback)
{
    if (!callback)
        return;
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_callbacks.push_back(callback);
}

void TaskManager::Update()
{
    RunWaiting(&m_completionBudget, true);
}

void TaskManager::Drain()
{
    RunWaiting(nullptr, true);
}

void TaskManager::DrainCompletions()
{
    RunWaiting(nullptr, false);
}

void TaskManager::RunWaiting(const std::chrono::microseconds* budget, bool runCallbacks)
{
    // Entries run outside the locks, so that they may queue more work; what
    // they queue on the same list runs on the next call.
    const auto start = std::chrono::steady_clock::now();
    std::deque<std::function<void()>*> callbacks;
    const auto takeCallbacks = [&] {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        callbacks.swap(m_callbacks);
    };
    // Drain runs the callbacks that waited when it began: what its
    // completions queue is a later frame's work, and at shutdown (the wait
    // for the pool drains until no work runs) no frame comes.
    const bool callbacksFirst = runCallbacks && !budget;
    if (callbacksFirst)
        takeCallbacks();
    std::deque<Task*> completions;
    {
        std::lock_guard<std::mutex> lock(m_completionMutex);
        completions.swap(m_completed);
    }
    try
    {
        RunTaken(
            completions, m_completed, m_completionMutex, [](Task& task) { task.RunCompletion(); },
            [&] { return !budget || std::chrono::steady_clock::now() - start < *budget; });
    }
    catch (...)
    {
        // The callbacks taken wait for the next call, ahead of any queued
        // since.
        if (!callbacks.empty())
        {
            std::lock_guard<std::mutex> lock(m_callbackMutex);
            m_callbacks.insert(m_callbacks.begin(), callbacks.begin(), callbacks.end());
        }
        throw;
    }
    if (!runCallbacks)
        return;
    if (!callbacksFirst)
        takeCallbacks();
    RunTaken(
        callbacks, m_callbacks, m_callbackMutex, [](std::function<void()>& callback) { callback(); },
        [] { return true; });
}

std::unique_ptr<TaskManager::Task> TaskManager::TakeCompletion()
{
    std::lock_guard<std::mutex> lock(m_completionMutex);
    if (m_completed.empty())
        return nullptr;
    std::unique_ptr<Task> task(m_completed.front());
    m_completed.pop_front();
    return task;
}

std::unique_ptr<std::function<void()>> TaskManager::TakeCallback()
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (m_callbacks.empty())
        return nullptr;
    std::unique_ptr<std::function<void()>> callback(m_callbacks.front());
    m_callbacks.pop_front();
    return callback;
}

void PacedTaskManager::Update()
{
    if (std::unique_ptr<Task> task = TakeCompletion())
        task->RunCompletion();
    if (std::unique_ptr<std::function<void()>> callback = TakeCallback())
        (*callback)();
}

bool TaskManager::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    return m_idleCondition.wait_for(lock, timeout,
                                    [this] { return m_stop || (m_queue.empty() && m_activeWorkers == 0); });
}

void TaskManager::Wait()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    if (t_workerOf != this)
    {
        m_idleCondition.wait(lock, [this] { return m_stop || (m_queue.empty() && m_activeWorkers == 0); });
        return;
    }

    // Called from a task of this pool: blocking here could starve the queue
    // (with one worker, for ever). Run the queued tasks on this thread until
    // only workers that wait like this one are still active.
    ++m_waitingWorkers;
    m_idleCondition.notify_all();
    while (!m_stop)
    {
        if (!m_queue.empty())
        {
            Task* task = m_queue.front();
            m_queue.pop_front();
            --m_waitingWorkers;
            lock.unlock();
            Execute(task);
            lock.lock();
            ++m_waitingWorkers;
            m_idleCondition.notify_all();
            continue;
        }
        if (m_activeWorkers == m_waitingWorkers)
            break;
        m_idleCondition.wait(lock);
    }
    --m_waitingWorkers;
}

void TaskManager::ClearPending()
{
    std::deque<Task*> pending;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        pending.swap(m_queue);
    }
    DeleteAll(pending);
    m_workCondition.notify_all();
    m_idleCondition.notify_all();
}

void TaskManager::ClearWaiting()
{
    std::deque<Task*> completions;
    {
        std::lock_guard<std::mutex> lock(m_completionMutex);
        completions.swap(m_completed);
    }
    std::deque<std::function<void()>*> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        callbacks.swap(m_callbacks);
    }
    DeleteAll(completions);
    DeleteAll(callbacks);
}

void TaskManager::SetThreadCount(unsigned count)
{
    RefuseOwnWorker();
    std::lock_guard<std::mutex> control(m_controlMutex);
    if (m_deferred.load(std::memory_order_relaxed))
    {
        m_deferredCount = std::max(count, 1u);
        return;
    }
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        if (!m_workers.empty())
            m_idleCondition.wait(lock, [this] { return m_stop || (m_queue.empty() && m_activeWorkers == 0); });
    }
    StopWorkers(false);
    StartWorkers(std::max(count, 1u));
}

void TaskManager::Stop()
{
    RefuseOwnWorker();
    std::lock_guard<std::mutex> control(m_controlMutex);
    // Tasks added after a stop wait for SetThreadCount, also in a pool that
    // never started.
    m_deferred.store(false, std::memory_order_release);
    StopWorkers(true);
}

std::vector<uint32_t> TaskManager::GetThreadIds() const
{
    StartDeferred();
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_threadIds;
}

void TaskManager::RefuseOwnWorker() const
{
    // Joining the calling thread could never end; refuse before touching
    // anything, so the pool goes on working.
    if (t_workerOf == this)
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                "a pool cannot be stopped or resized from its own worker");
}

void TaskManager::StartWorkers(unsigned count)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_threadIds.assign(count, 0);
        m_startedWorkers = 0;
    }
    try
    {
        for (unsigned i = 0; i < count; ++i)
            m_workers.push_back(std::make_unique<std::thread>(&TaskManager::WorkerLoop, this, i));
    }
    catch (...)
    {
        // Keep the workers that did start.
        std::unique_lock<std::mutex> lock(m_queueMutex);
        const size_t started = m_workers.size();
        m_idleCondition.wait(lock, [&] { return m_startedWorkers == started; });
        m_threadIds.resize(started);
        throw;
    }
    // Workers publish their ids as they start; wait so GetThreadIds is complete.
    std::vector<uint32_t> ids;
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        m_idleCondition.wait(lock, [&] { return m_startedWorkers == count; });
        ids = m_threadIds;
    }
    if (!m_groupName.empty())
        Profiler::GetInstance()->RegisterThreadGroup(m_groupName, ids);
}

void TaskManager::StopWorkers(bool discard)
{
    if (m_workers.empty())
        return;
    std::deque<Task*> droppedQueue;
    std::deque<Task*> droppedCompletions;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (discard)
        {
            // Set before the completed list is emptied: a worker checks the
            // flag under the completion lock before handing a task over.
            m_stop = true;
            {
                std::lock_guard<std::mutex> completionLock(m_completionMutex);
                droppedCompletions.swap(m_completed);
            }
            droppedQueue.swap(m_queue);
        }
        else
        {
            m_retire = true;
        }
    }
    m_workCondition.notify_all();
    m_idleCondition.notify_all();
    DeleteAll(droppedQueue);
    DeleteAll(droppedCompletions);

    for (auto& worker : m_workers)
    {
        m_workCondition.notify_all();
        worker->join();
    }
    m_workers.clear();

    std::lock_guard<std::mutex> lock(m_queueMutex);
    OVASSERT(m_activeWorkers == 0, "Workers still active after they were joined");
    m_activeWorkers = 0;
    m_threadIds.clear();
    m_retire = false;
    m_stop = false;
}

void TaskManager::WorkerLoop(size_t index)
{
    t_workerOf = this;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_threadIds[index] = Profiler::CurrentThreadId();
        ++m_startedWorkers;
    }
    m_idleCondition.notify_all();

    // The profiler hears of a change only: Working when a task starts on an
    // idle worker, Waiting once the queue is found empty after a task.
    Profiler* profiler = Profiler::GetInstance();
    const uint32_t threadId = Profiler::CurrentThreadId();
    bool working = false;
    std::unique_lock<std::mutex> lock(m_queueMutex);
    while (!m_stop && !m_retire)
    {
        if (m_queue.empty())
        {
            m_idleCondition.notify_all();
            m_workCondition.wait(lock);
            continue;
        }
        Task* task = m_queue.front();
        m_queue.pop_front();
        ++m_activeWorkers;
        lock.unlock();
        if (!working)
        {
            profiler->SetThreadState(threadId, Profiler::THREAD_WORKING);
            working = true;
        }
        // Any completion is handed over before the worker counts as idle, so
        // Update after Wait finds it.
        Execute(task);
        lock.lock();
        if (m_queue.empty() || m_stop || m_retire)
        {
            // Before the worker counts as idle, so that Wait sees it Waiting.
            profiler->SetThreadState(threadId, Profiler::THREAD_WAITING);
            working = false;
        }
        --m_activeWorkers;
        m_idleCondition.notify_all();
    }
    OVASSERT(m_activeWorkers >= 0, "m_activeWorkers >= 0");
    lock.unlock();
    m_idleCondition.notify_all();
    t_workerOf = nullptr;
}

void TaskManager::Execute(Task* rawTask)
{
    std::unique_ptr<Task> task(rawTask);
    bool ran = false;
    try
    {
        task->Run();
        ran = true;
    }
    catch (const std::exception& e)
    {
        Print(PRINT_ERROR, "Task failed: %s", e.what());
    }
    catch (...)
    {
        Print(PRINT_ERROR, "Task failed with an unknown exception");
    }

    // A failed task's completion is dropped: its work did not finish.
    if (ran && task->HasCompletion())
    {
        std::lock_guard<std::mutex> lock(m_completionMutex);
        if (!m_stop)
            m_completed.push_back(task.release());
    }
    // Otherwise the task is destroyed here, on the worker, outside every lock.
}
