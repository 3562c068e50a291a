/*
 * Runs queued tasks one at a time on a single worker thread. AddTask hands a task to the queue,
 * WorkerLoop takes it from the front and Execute runs and destroys it without holding m_mutex, so
 * a task may add more work. The queue and the flags change under that mutex; one condition wakes
 * the worker, the other wakes callers waiting for idleness or for the thread to start. A
 * thread-local pointer tells Wait and Stop that they were called from the worker itself, where
 * blocking or joining could not end.
 */
#include "taskmanager/serialtaskqueue.h"

#include <exception>

#include "logging/logging.h"
#include "profiler/profiler.h"

namespace
{
// The queue whose thread the calling thread is, if any.
thread_local const SerialTaskQueue* t_threadOf = nullptr;
} // namespace

SerialTaskQueue::SerialTaskQueue()
{
    m_hasThread = true;
    m_thread = std::make_unique<std::thread>(&SerialTaskQueue::WorkerLoop, this);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The worker publishes its id before setting m_started, so GetThreadIds is complete once the
    // constructor returns.
    m_idleCondition.wait(lock, [this] { return m_started; });
}

SerialTaskQueue::~SerialTaskQueue()
{
    Stop();
    for (std::function<void()>* task : m_queue)
        delete task;
}

void SerialTaskQueue::AddTask(std::function<void()>* task)
{
    if (!task)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Without a running thread the task would never run: drop it now.
        if (m_stop || !m_hasThread)
        {
            delete task;
            return;
        }
        m_queue.push_back(task);
    }
    m_workCondition.notify_one();
    // The thread may be waiting inside Wait, running the queue itself.
    m_idleCondition.notify_all();
}

void SerialTaskQueue::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (t_threadOf == this)
    {
        // Blocking here would wait for this very thread: run the queue instead.
        while (!m_stop && !m_queue.empty())
        {
            std::function<void()>* task = m_queue.front();
            m_queue.pop_front();
            // The lock is released so that the task can call AddTask; the loop then runs what it
            // added too.
            lock.unlock();
            Execute(task);
            lock.lock();
        }
        return;
    }
    // An empty queue is not enough, since a task leaves the queue before it runs; m_busy covers
    // that time.
    m_idleCondition.wait(lock, [this] { return m_stop || (m_queue.empty() && !m_busy); });
}

void SerialTaskQueue::Stop()
{
    std::deque<std::function<void()>*> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_hasThread)
            return;
        // Taken out under the lock but deleted after it, so a task's destructor can call the queue
        // without deadlock.
        dropped.swap(m_queue);
        m_stop = true;
    }
    m_workCondition.notify_all();
    m_idleCondition.notify_all();
    for (std::function<void()>* task : dropped)
        delete task;
    // A thread cannot join itself. m_stop and m_hasThread stay true, so a later Stop from another
    // thread gets past the first check and joins.
    if (t_threadOf == this)
        return;

    // m_mutex must not be held during the join, because the worker needs it to leave its loop. A
    // second caller waits here and then finds m_thread empty.
    std::lock_guard<std::mutex> join(m_joinMutex);
    if (m_thread)
    {
        m_workCondition.notify_all();
        m_thread->join();
        m_thread.reset();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hasThread = false;
    m_threadId = 0;
    // Clearing the flag does not reopen the queue, as AddTask also checks m_hasThread. A waiter
    // that wakes this late still returns, since the queue is empty and m_busy is false.
    m_stop = false;
}

std::vector<uint32_t> SerialTaskQueue::GetThreadIds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hasThread)
        return {};
    return {m_threadId};
}

void SerialTaskQueue::WorkerLoop()
{
    t_threadOf = this;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threadId = Profiler::CurrentThreadId();
        m_started = true;
    }
    m_idleCondition.notify_all();

    // The profiler hears of a change only, as for the pool's workers.
    Profiler* profiler = Profiler::GetInstance();
    const uint32_t threadId = Profiler::CurrentThreadId();
    bool working = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop)
    {
        if (m_queue.empty())
        {
            m_idleCondition.notify_all();
            // Wakeups without work are harmless: the loop checks m_stop and the queue again.
            m_workCondition.wait(lock);
            continue;
        }
        std::function<void()>* task = m_queue.front();
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        if (!working)
        {
            profiler->SetThreadState(threadId, Profiler::THREAD_WORKING);
            working = true;
        }
        Execute(task);
        lock.lock();
        if (m_queue.empty() || m_stop)
        {
            // Reported before m_busy is cleared, so a caller returning from Wait finds the thread
            // marked as waiting. Three tasks queued together cause one change to working and one
            // back.
            profiler->SetThreadState(threadId, Profiler::THREAD_WAITING);
            working = false;
        }
        m_busy = false;
        m_idleCondition.notify_all();
    }
    m_busy = false;
    lock.unlock();
    m_idleCondition.notify_all();
    t_threadOf = nullptr;
}

void SerialTaskQueue::Execute(std::function<void()>* rawTask)
{
    // Owns the task, so it is destroyed on this thread whether it returns or throws. An exception
    // leaving the thread function would end the program, hence the handlers below.
    std::unique_ptr<std::function<void()>> task(rawTask);
    try
    {
        (*task)();
    }
    catch (const std::exception& e)
    {
        Print(PRINT_ERROR, "Task failed: %s", e.what());
    }
    catch (...)
    {
        Print(PRINT_ERROR, "Task failed with an unknown exception");
    }
}
