// Task pool throughput and completion round trip, each next to a plain
// std::thread + queue baseline measured in the same run.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "taskmanager/taskmanager.h"

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The baseline: workers popping std::function values from one locked queue,
// with a result list that the main thread polls.
class PlainPool
{
public:
    // The threads start in the body, when all members are already constructed, including those
    // declared after m_threads.
    explicit PlainPool(unsigned workers)
    {
        for (unsigned i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { Loop(); });
    }
    // The flag is set under the mutex, so a worker cannot miss it between its check and its wait.
    // Tasks still queued are dropped, because Loop looks at the flag first; call Wait beforehand
    // to have them all run.
    ~PlainPool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_all();
        for (auto& t : m_threads)
            t.join();
    }
    void Add(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(task));
        }
        // Notified after the lock is released, so the woken worker does not run straight into a
        // held mutex.
        m_work.notify_one();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // An empty queue is not enough, since the last tasks may still be running; m_active counts
        // those already taken out.
        m_idle.wait(lock, [this] { return m_queue.empty() && m_active == 0; });
    }
    void PostResult(std::function<void()> result)
    {
        // Results have their own mutex, so posting one does not compete with workers fetching
        // tasks.
        std::lock_guard<std::mutex> lock(m_resultMutex);
        m_results.push_back(std::move(result));
    }
    void RunResults()
    {
        std::deque<std::function<void()>> results;
        {
            std::lock_guard<std::mutex> lock(m_resultMutex);
            // The list is swapped out and run without the lock, so a result may post another,
            // which waits for the next call. With nothing posted the call returns at once.
            results.swap(m_results);
        }
        for (auto& r : results)
            r();
    }

private:
    // Holds the mutex all the time except while waiting and while a task runs.
    void Loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            if (m_stop)
                return;
            if (m_queue.empty())
            {
                // A worker gets here after its last task too, so Wait is woken once nothing is
                // left. An earlier wake-up, with another task still running, fails Wait's
                // condition and it sleeps on.
                m_idle.notify_all();
                // Needs no condition of its own: a spurious wake-up goes back to the top, where
                // the flag and the queue are checked again.
                m_work.wait(lock);
                continue;
            }
            std::function<void()> task = std::move(m_queue.front());
            m_queue.pop_front();
            // Counted under the same lock as the pop, so Wait never sees an empty queue and no
            // active worker while a task is in hand.
            ++m_active;
            lock.unlock();
            task();
            lock.lock();
            --m_active;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    int m_active = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
    std::mutex m_resultMutex;
    std::deque<std::function<void()>> m_results;
};

// The unit depends on the function that fills it: tasks per second, where more is better, or
// microseconds per round trip, where less is.
struct Figure
{
    double pool;
    double baseline;
};

// Each pool has its own block, so the first is destroyed before the second starts its workers. The
// clock starts after the pool is set up and covers both queueing and running: 1,000,000 tasks in
// 0.5 s are 2,000,000 a second.
Figure EmptyTasksPerSecond(unsigned workers, int count)
{
    Figure f{};
    {
        TaskManager pool;
        pool.SetThreadCount(workers);
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i)
            pool.AddTask(new TaskManager::Task([](std::function<void()>&) {}));
        pool.Wait();
        f.pool = count / Seconds(start);
    }
    {
        PlainPool plain(workers);
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i)
            plain.Add([] {});
        plain.Wait();
        f.baseline = count / Seconds(start);
    }
    return f;
}

// One task at a time: queue it, let its completion come back, and poll on
// this thread until it has run. Microseconds per round trip.
Figure CompletionRoundTrip(unsigned workers, int count)
{
    Figure f{};
    {
        TaskManager pool;
        pool.SetThreadCount(workers);
        bool done = false;
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i)
        {
            done = false;
            pool.AddTask(new TaskManager::Task([&done](std::function<void()>& completion) {
                completion = [&done] { done = true; };
            }));
            // Polls without sleeping, so no timer granularity enters the round trip; this thread
            // keeps a core busy meanwhile.
            while (!done)
                pool.Update();
        }
        f.pool = Seconds(start) * 1e6 / count;
    }
    {
        PlainPool plain(workers);
        // A plain bool is enough: the worker only posts the closure, and RunResults sets the flag
        // on this thread.
        bool done = false;
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i)
        {
            done = false;
            plain.Add([&plain, &done] { plain.PostResult([&done] { done = true; }); });
            while (!done)
                plain.RunResults();
        }
        f.baseline = Seconds(start) * 1e6 / count;
    }
    return f;
}
} // namespace

int main(int argc, char** argv)
{
    const int tasks = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int roundTrips = argc > 2 ? std::atoi(argv[2]) : 20000;
    // Both pools get this same count, so the figures differ by the pool and not by the number of
    // threads.
    const unsigned workers = TaskManager::DefaultThreadCount(std::thread::hardware_concurrency());

    std::printf("workers: %u\n", workers);
    const Figure throughput = EmptyTasksPerSecond(workers, tasks);
    std::printf("%d empty tasks:       TaskManager %12.0f tasks/s   std::thread+queue %12.0f tasks/s\n", tasks,
                throughput.pool, throughput.baseline);
    const Figure roundTrip = CompletionRoundTrip(workers, roundTrips);
    std::printf("completion round trip: TaskManager %12.2f us        std::thread+queue %12.2f us\n", roundTrip.pool,
                roundTrip.baseline);
    return 0;
}
