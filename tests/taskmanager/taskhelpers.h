#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace TaskTest
{
// How long a test waits for work before calling it a hang.
inline constexpr std::chrono::seconds kHang{60};

// Runs fn on its own thread. A hang is a failure: report it and end the
// process rather than leave the test blocked for good.
inline void FinishesWithin(std::chrono::seconds limit, std::function<void()> fn)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread runner([fn, done] {
        fn();
        done->set_value();
    });
    if (finished.wait_for(limit) != std::future_status::ready)
    {
        std::fprintf(stderr, "did not finish within %lld s\n", static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::abort();
    }
    runner.join();
}

// A door that tasks wait at until the test opens it.
class Gate
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_condition.notify_all();
    }
    void Pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_arrived;
        m_condition.notify_all();
        m_condition.wait(lock, [this] { return m_open; });
    }
    // Blocks until count tasks are waiting at (or went through) the gate.
    void AwaitArrivals(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_condition.wait(lock, [&] { return m_arrived >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
    int m_arrived = 0;
};

// Calls its function when destroyed; captured by a task to see where and
// when the task is destroyed.
struct DestroyProbe
{
    explicit DestroyProbe(std::function<void()> onDestroy) : m_onDestroy(std::move(onDestroy)) {}
    ~DestroyProbe() { m_onDestroy(); }
    std::function<void()> m_onDestroy;
};
} // namespace TaskTest
