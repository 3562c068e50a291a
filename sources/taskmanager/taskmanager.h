#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qxframework/qxexport.h"

// A pool of worker threads. Tasks are queued at the back or the front and
// taken from the front by idle workers. A task's work may store a completion,
// which runs later on the thread that calls Update (the main thread for the
// process-wide pool), together with the plain main-thread callbacks. Update
// runs once a frame and spends a few milliseconds on completions at most:
// heavy work belongs in the task, the completion only hands its result over.
class ORV_API TaskManager
{
public:
    class ORV_API Task
    {
    public:
        // The work receives this task's completion slot and may fill it.
        explicit Task(std::function<void(std::function<void()>&)> work);

        void Run();
        void RunCompletion();
        bool HasCompletion() const;

    private:
        std::function<void(std::function<void()>&)> m_work;
        std::function<void()> m_completion;
    };

    // Built on first use with the default worker count; stopped at exit.
    static TaskManager* GetInstance();
    // Hardware threads minus one, and never fewer than one worker.
    static unsigned DefaultThreadCount(unsigned hardwareThreads);

    // The workers start with the first task (or the first GetThreadIds): a
    // pool that is never given work costs no threads.
    TaskManager();
    virtual ~TaskManager();
    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;

    // The pool owns the task from here on. While the pool stops, the task is
    // destroyed unrun.
    void AddTask(Task* task);
    void AddTaskFront(Task* task);
    // Runs on the next Update; the pool owns the function.
    void AddCallback(std::function<void()>* callback);

    // Once a frame: runs waiting completions, oldest first, until the budget
    // is spent (at least one), then the waiting callbacks, on the calling
    // thread. Completions left over run on the next calls, in order. Only one
    // thread calls it.
    virtual void Update();
    // Runs every waiting completion, then the callbacks that were waiting
    // when it began (those the completions queue wait for the next call),
    // whatever the time: for the points that need every result handed over
    // now (after Wait). The thread that calls Update.
    void Drain();
    // Runs every waiting completion but no callback: at shutdown, where the
    // frames' work is handed over and no next frame comes.
    void DrainCompletions();
    // How long one Update may spend on completions; zero runs one per call.
    void SetCompletionBudget(std::chrono::microseconds budget) { m_completionBudget = budget; }
    std::chrono::microseconds GetCompletionBudget() const { return m_completionBudget; }
    // The default budget: a small part of a 90 Hz frame.
    static constexpr std::chrono::milliseconds k_frameBudget{4};

    // Returns when the queue is empty and no worker runs a task, or when the
    // pool stops. Called from a task of this pool, it runs queued tasks itself
    // rather than blocking a worker that the queue may need.
    void Wait();
    // Wait for at most timeout: true when the queue is empty and no worker
    // runs a task, or the pool stopped. From a thread that is none of this
    // pool's workers (a worker waits for itself until the time is up).
    bool WaitFor(std::chrono::milliseconds timeout);
    // Destroys every queued task unrun.
    void ClearPending();
    // Destroys every waiting completion and callback unrun: what an engine
    // that ended left, which no later engine of the process may run.
    void ClearWaiting();
    // Waits for the running work to finish, then replaces the workers with
    // that many new ones (at least one). Queued tasks and waiting completions
    // are kept. A pool whose workers have not started yet only takes the
    // count for its start. Not from one of this pool's workers.
    void SetThreadCount(unsigned count);
    // Discards the queued tasks and waiting completions and joins the workers.
    // Tasks added afterwards wait until SetThreadCount. Not from one of this
    // pool's workers.
    void Stop();
    // The workers' profiler thread ids, in start order (starting them if
    // they have not started yet).
    std::vector<uint32_t> GetThreadIds() const;
    // The profiler's name for the workers, given to them whenever they start.
    void SetThreadGroupName(const std::string& name);

protected:
    // Takes the oldest waiting completion or callback; null when none waits.
    std::unique_ptr<Task> TakeCompletion();
    std::unique_ptr<std::function<void()>> TakeCallback();

private:
    // Completions until the time is up (none: all), then the callbacks.
    void RunWaiting(const std::chrono::microseconds* budget, bool runCallbacks);
    void Enqueue(Task* task, bool front);
    void WorkerLoop(size_t index);
    // Runs a task taken from the queue and hands over or destroys it.
    void Execute(Task* task);
    void StartWorkers(unsigned count);
    // Starts the workers the constructor put off; false when there are none
    // to start (started already, or stopped).
    bool StartDeferred() const;
    void StopWorkers(bool discard);
    void RefuseOwnWorker() const;

    std::mutex m_completionMutex;
    std::mutex m_callbackMutex;
    std::deque<Task*> m_completed;
    std::deque<std::function<void()>*> m_callbacks;
    std::chrono::microseconds m_completionBudget{k_frameBudget};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_activeWorkers{0};
    std::deque<Task*> m_queue;
    std::vector<std::unique_ptr<std::thread>> m_workers;
    mutable std::mutex m_queueMutex;
    std::condition_variable m_workCondition;
    std::condition_variable m_idleCondition;

    // Workers leave after their current task without touching the queue.
    bool m_retire = false;
    // Workers of this pool inside Wait, not running a task there.
    int m_waitingWorkers = 0;
    unsigned m_startedWorkers = 0;
    std::vector<uint32_t> m_threadIds;
    // Serialises Stop, SetThreadCount and the deferred start.
    mutable std::mutex m_controlMutex;
    // Workers to start with the first task; m_deferred while they wait.
    std::atomic<bool> m_deferred{true};
    unsigned m_deferredCount = 1;
    std::string m_groupName;
};

// A pool whose Update runs at most one completion and one callback per call,
// spreading main-thread work over frames.
class ORV_API PacedTaskManager : public TaskManager
{
public:
    void Update() override;
};
