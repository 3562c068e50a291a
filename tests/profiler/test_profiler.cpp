#include <gtest/gtest.h>

#include <set>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "profiler/profiler.h"

TEST(Profiler, RegisteringAGroupAgainReplacesItsThreadsAndResetsThemToWaiting)
{
    Profiler* profiler = Profiler::GetInstance();
    profiler->SetThreadState(11, Profiler::THREAD_WORKING);
    profiler->SetThreadState(12, Profiler::THREAD_THROTTLED);
    profiler->RegisterThreadGroup("Pool", {11, 12});
    EXPECT_EQ(profiler->GetThreadStates().at(11), Profiler::THREAD_WAITING);
    EXPECT_EQ(profiler->GetThreadStates().at(12), Profiler::THREAD_WAITING);

    profiler->SetThreadState(13, Profiler::THREAD_WORKING);
    profiler->RegisterThreadGroup("Pool", {13});
    EXPECT_EQ(profiler->GetThreadGroups().at("Pool"), std::vector<uint32_t>{13});
    EXPECT_EQ(profiler->GetThreadStates().at(13), Profiler::THREAD_WAITING);
    // A thread outside every group keeps its recorded state.
    profiler->SetThreadState(99, Profiler::THREAD_THROTTLED);
    EXPECT_EQ(profiler->GetThreadStates().at(99), Profiler::THREAD_THROTTLED);
}

TEST(Profiler, ThreadIdsDifferBetweenThreads)
{
    // Threads stay alive until all have recorded their id: the kernel reuses
    // ids only of threads that have ended.
    std::set<uint32_t> ids;
    std::mutex mutex;
    std::condition_variable allIn;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            std::unique_lock<std::mutex> lock(mutex);
            ids.insert(Profiler::CurrentThreadId());
            allIn.notify_all();
            allIn.wait(lock, [&] { return ids.size() == 4; });
        });
    for (auto& t : threads)
        t.join();
    ids.insert(Profiler::CurrentThreadId());
    EXPECT_EQ(ids.size(), 5u);
}
