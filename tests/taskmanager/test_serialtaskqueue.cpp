/*
 * Checks the contract of a queue that runs its tasks on a single thread: arrival order, what Wait
 * and Stop promise, calls made from inside a task, and exceptions. A Gate holds a task in mid-run
 * so that the test can queue more work, wait or stop at a known moment, and FinishesWithin turns a
 * deadlock into an abort. Plain vectors are filled on the queue's thread and read only after Wait
 * has returned; other results are atomics.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "profiler/profiler.h"
#include "taskhelpers.h"
#include "taskmanager/serialtaskqueue.h"

using TaskTest::DestroyProbe;
using TaskTest::FinishesWithin;
using TaskTest::Gate;
using TaskTest::kHang;

namespace
{
// Returns an owning raw pointer, the form AddTask takes. The tests never delete it: the queue
// must, whether the task runs or is dropped.
std::function<void()>* MakeQueueTask(std::function<void()> work)
{
    return new std::function<void()>(std::move(work));
}
} // namespace

TEST(SerialTaskQueue, RunsTasksOneAtATimeInArrivalOrderOnItsOwnThread)
{
    SerialTaskQueue queue;
    const std::vector<uint32_t> ids = queue.GetThreadIds();
    ASSERT_EQ(ids.size(), 1u);

    constexpr int kProducers = 4;
    constexpr int kPerProducer = 2000;
    std::vector<std::vector<int>> seen(kProducers); // written by the queue's thread only
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> foreignThread{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
                queue.AddTask(MakeQueueTask(
                    [&, p, i]
                    {
                        // A task that started before another had finished would see 2 here.
                        if (++running != 1)
                            ++overlaps;
                        if (Profiler::CurrentThreadId() != ids[0])
                            ++foreignThread;
                        // Producers interleave freely, so order is only defined within one
                        // producer and each gets its own list.
                        seen[p].push_back(i);
                        --running;
                    }));
        });
    for (auto& producer : producers)
        producer.join();
    // The producers are joined first; otherwise Wait could find the queue empty while tasks were
    // still being added.
    queue.Wait();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(foreignThread, 0);
    for (int p = 0; p < kProducers; ++p)
    {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kPerProducer));
        for (int i = 0; i < kPerProducer; ++i)
            ASSERT_EQ(seen[p][i], i) << "producer " << p;
    }
    EXPECT_EQ(Profiler::GetInstance()->GetThreadStates().at(ids[0]), Profiler::THREAD_WAITING);
}

TEST(SerialTaskQueue, WaitReturnsOnlyAfterTheRunningAndQueuedTasksFinished)
{
    SerialTaskQueue queue;
    FinishesWithin(kHang, [&] { queue.Wait(); });
    Gate gate;
    std::atomic<int> ran{0};
    queue.AddTask(MakeQueueTask(
        [&]
        {
            gate.Pass();
            ++ran;
        }));
    queue.AddTask(MakeQueueTask([&] { ++ran; }));
    // From here the first task is surely running and the second still queued, so the waiter faces
    // both.
    gate.AwaitArrivals(1);
    // -1 stands for "Wait has not returned", as the counter itself starts at 0.
    std::atomic<int> ranAtReturn{-1};
    std::thread waiter([&] {
        queue.Wait();
        ranAtReturn = ran.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ranAtReturn, -1);
    gate.Open();
    waiter.join();
    EXPECT_EQ(ranAtReturn, 2);
}

TEST(SerialTaskQueue, StopDropsQueuedTasksLetsTheRunningOneFinishAndDropsLaterOnes)
{
    SerialTaskQueue queue;
    Gate gate;
    std::atomic<bool> runningFinished{false};
    std::atomic<int> destroyedUnrun{0};
    std::atomic<bool> queuedRan{false};
    queue.AddTask(MakeQueueTask(
        [&]
        {
            gate.Pass();
            runningFinished = true;
        }));
    // Without this, Stop could drop the first task before it started.
    gate.AwaitArrivals(1);
    // std::function needs a copyable callable. The shared pointer lets copies share one probe, so
    // each task counts once.
    for (int i = 0; i < 3; ++i)
        queue.AddTask(MakeQueueTask([&, probe = std::make_shared<DestroyProbe>([&] { ++destroyedUnrun; })]
                                    { queuedRan = true; }));
    // Stop waits for the running task, so another thread must open the gate. The delay lets Stop
    // begin first, before the queued tasks get a chance to run.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.Open();
    });
    queue.Stop();
    opener.join();
    EXPECT_TRUE(runningFinished);
    EXPECT_FALSE(queuedRan);
    EXPECT_EQ(destroyedUnrun, 3);
    EXPECT_TRUE(queue.GetThreadIds().empty());

    // No thread is left to run it: dropped at once, and Wait does not hang.
    queue.AddTask(
        MakeQueueTask([&, probe = std::make_shared<DestroyProbe>([&] { ++destroyedUnrun; })] { queuedRan = true; }));
    EXPECT_EQ(destroyedUnrun, 4);
    FinishesWithin(kHang, [&] { queue.Wait(); });
    EXPECT_FALSE(queuedRan);
}

TEST(SerialTaskQueue, StopFromItsOwnTaskEndsTheQueueWithoutJoining)
{
    // Outlives the inner block, whose end destroys the queue, so the last check also covers tasks
    // run during destruction. The distinct amounts tell which task ran: 11 would mean the queued
    // one did.
    std::atomic<int> ran{0};
    {
        SerialTaskQueue queue;
        queue.AddTask(MakeQueueTask(
            [&]
            {
                // Counted first: Wait returns once the queue stops, while
                // this task still runs.
                ++ran;
                // A thread cannot join itself, so its id is still listed below.
                queue.Stop();
                queue.AddTask(MakeQueueTask([&] { ran += 100; }));
            }));
        queue.AddTask(MakeQueueTask([&] { ran += 10; }));
        FinishesWithin(kHang, [&] { queue.Wait(); });
        EXPECT_EQ(ran, 1);
        queue.AddTask(MakeQueueTask([&] { ran += 1000; }));
        EXPECT_EQ(queue.GetThreadIds().size(), 1u); // not yet joined
    }
    EXPECT_EQ(ran, 1);
}

TEST(SerialTaskQueue, WaitFromItsOwnTaskRunsTheQueueInsteadOfBlocking)
{
    SerialTaskQueue queue;
    std::vector<int> order; // queue thread only
    queue.AddTask(MakeQueueTask(
        [&]
        {
            queue.AddTask(MakeQueueTask([&] { order.push_back(2); }));
            queue.AddTask(MakeQueueTask([&] { order.push_back(3); }));
            // Blocking here would wait for the very task that is calling. Instead the two queued
            // tasks run inside this call, before 1 is added.
            queue.Wait();
            order.push_back(1);
        }));
    FinishesWithin(kHang, [&] { queue.Wait(); });
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
}

TEST(SerialTaskQueue, ExceptionEscapingATaskIsLoggedAndTheThreadGoesOn)
{
    // Declared before the queue and so destroyed after it, which keeps the capture in place while
    // the thread can still log.
    OrvTest::LogCapture log;
    SerialTaskQueue queue;
    std::atomic<bool> later{false};
    queue.AddTask(MakeQueueTask([] { throw std::runtime_error("bad block"); }));
    // Not a std::exception, so there is no message to log.
    queue.AddTask(MakeQueueTask([] { throw 7; }));
    // Calling an empty function throws std::bad_function_call, which must be caught like a task's
    // own exception.
    queue.AddTask(new std::function<void()>());
    queue.AddTask(MakeQueueTask([&] { later = true; }));
    queue.Wait();
    EXPECT_TRUE(later);
    const std::string text = log.Text();
    EXPECT_NE(text.find("E: Task failed: bad block\n"), std::string::npos) << text;
    EXPECT_NE(text.find("E: Task failed with an unknown exception\n"), std::string::npos) << text;
    EXPECT_NE(text.find("bad_function_call"), std::string::npos) << text;
}
