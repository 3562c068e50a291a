#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qxframework/qxexport.h"

// One thread that runs tasks one after another, in the order they arrive.
class ORV_API SerialTaskQueue
{
public:
    // Starts the thread.
    SerialTaskQueue();
    ~SerialTaskQueue();
    SerialTaskQueue(const SerialTaskQueue&) = delete;
    SerialTaskQueue& operator=(const SerialTaskQueue&) = delete;

    // The queue owns the task from here on. Once the queue stops, or after it
    // has stopped, the task is destroyed unrun.
    void AddTask(std::function<void()>* task);
    // Returns when the queue is empty and no task runs, or when the queue
    // stops. Called from a task of this queue, it runs the queued tasks itself.
    void Wait();
    // Destroys the queued tasks unrun, lets the running one finish and joins
    // the thread. Called from the queue's own thread it only stops the queue;
    // a later Stop from another thread joins the thread.
    void Stop();
    // The thread's profiler id; empty once the thread is joined.
    std::vector<uint32_t> GetThreadIds() const;

private:
    void WorkerLoop();
    void Execute(std::function<void()>* task);

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_busy{false};
    std::deque<std::function<void()>*> m_queue;
    std::unique_ptr<std::thread> m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_workCondition;
    std::condition_variable m_idleCondition;

    // Guarded by m_mutex: the thread runs (or has not been joined yet).
    bool m_hasThread = false;
    bool m_started = false;
    uint32_t m_threadId = 0;
    // Serialises the joins of concurrent Stop calls.
    std::mutex m_joinMutex;
};
