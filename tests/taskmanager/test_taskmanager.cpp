/*
 * Exercises TaskManager and PacedTaskManager with real threads: tasks go into a queue, workers run
 * them, and what a task leaves in its slot waits until the test thread calls Update, Drain or
 * DrainCompletions. Most tests build a private pool of fixed size, where a single worker makes the
 * order exact and a Gate can hold that worker while more is queued. Wait comes before results are
 * checked, since it returns once the tasks are done, yet it runs no completion. Completions and
 * callbacks may therefore write plain locals, while tasks need atomics, a mutex or a lone worker.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "profiler/profiler.h"
#include "taskmanager/taskmanager.h"
#include "taskhelpers.h"

using TaskTest::DestroyProbe;
using TaskTest::FinishesWithin;
using TaskTest::Gate;
using TaskTest::kHang;
using Task = TaskManager::Task;

namespace
{
// The slot parameter stays unnamed and untouched, so the pool sees a task without a completion.
// The caller hands over the raw pointer and must not delete it; the pool destroys the task whether
// or not it ran.
Task* MakeTask(std::function<void()> work)
{
    return new Task([work](std::function<void()>&) { work(); });
}

// The slot is filled after work returns. If work throws, the slot stays empty and the completion
// never runs, which the test of failing tasks relies on.
Task* MakeTask(std::function<void()> work, std::function<void()> completion)
{
    return new Task([work, completion](std::function<void()>& slot) {
        work();
        slot = completion;
    });
}

// A pool with a fixed number of workers, whatever the machine has.
template <typename Pool = TaskManager>
std::unique_ptr<Pool> MakePool(unsigned workers)
{
    auto pool = std::make_unique<Pool>();
    // Set before the first task is added, so the order and thread counts checked later don't
    // depend on the hardware.
    pool->SetThreadCount(workers);
    return pool;
}
} // namespace

TEST(TaskManager, DefaultWorkerCountLeavesOneHardwareThreadAndNeverDropsToZero)
{
    // hardware_concurrency may answer 0 when it can't tell, so 0 must still give one worker. 1
    // stays at 1 instead of falling to 0, and from 2 on one thread is left free: 8 gives 7.
    const std::pair<unsigned, unsigned> cases[] = {{0, 1}, {1, 1}, {2, 1}, {8, 7}, {64, 63}};
    for (const auto& c : cases)
        EXPECT_EQ(TaskManager::DefaultThreadCount(c.first), c.second) << "hardware threads " << c.first;

    TaskManager* instance = TaskManager::GetInstance();
    EXPECT_EQ(instance, TaskManager::GetInstance());
    // No task was given to the pool in this test, yet the ids must already be complete.
    const std::vector<uint32_t> ids = instance->GetThreadIds();
    EXPECT_EQ(ids.size(), TaskManager::DefaultThreadCount(std::thread::hardware_concurrency()));
    // The set drops duplicates, so equal sizes mean that no two workers share an id.
    EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), ids.size());
}

TEST(TaskManager, OneWorkerRunsTasksInQueueOrderAndFrontTasksFirst)
{
    auto pool = MakePool(1);
    Gate gate;
    std::vector<int> order; // written by the single worker only
    pool->AddTask(MakeTask([&] { gate.Pass(); }));
    // The worker must already hold the gate task before anything else is queued. Otherwise a front
    // task could overtake the gate and run before the later ones are in the queue, and the order
    // would be left to chance.
    gate.AwaitArrivals(1);
    for (int i = 0; i < 10; ++i)
        pool->AddTask(MakeTask([&order, i] { order.push_back(i); }));
    // Each front task goes ahead of the one put there before it, so 101 ends up before 100, and
    // both before 0 to 9.
    pool->AddTaskFront(MakeTask([&order] { order.push_back(100); }));
    pool->AddTaskFront(MakeTask([&order] { order.push_back(101); }));
    gate.Open();
    pool->Wait();
    EXPECT_EQ(order, (std::vector<int>{101, 100, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(TaskManager, TaskWithoutCompletionDiesOnWorkerAndOneWithCompletionAfterItOnUpdateThread)
{
    auto pool = MakePool(2);
    const std::vector<uint32_t> workers = pool->GetThreadIds();
    std::mutex mutex;
    // Both workers and the test thread append here, hence the mutex in record.
    std::vector<std::pair<std::string, uint32_t>> events;
    auto record = [&](const char* what) {
        std::lock_guard<std::mutex> lock(mutex);
        events.emplace_back(what, Profiler::CurrentThreadId());
    };

    // The probe is owned by the task's closure, so its action runs when the task itself is
    // destroyed. A shared_ptr keeps the closure copyable, as std::function demands, and copies
    // share one probe, so the event is recorded once.
    pool->AddTask(new Task([probe = std::make_shared<DestroyProbe>([&] { record("plain destroyed"); })](
                               std::function<void()>&) {}));
    // Here too the probe sits in the task and not in the completion. Its event coming after
    // "completion" shows that the pool keeps the whole task alive until its completion has run.
    pool->AddTask(new Task([&, probe = std::make_shared<DestroyProbe>([&] { record("completed destroyed"); })](
                               std::function<void()>& slot) { slot = [&] { record("completion"); }; }));
    pool->Wait();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Both tasks have run by now, but the second one is still held with its completion, so a
        // single event is there. ASSERT guards the index below.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, "plain destroyed");
        EXPECT_NE(std::find(workers.begin(), workers.end(), events[0].second), workers.end());
    }
    // The remaining two events happen inside this call, on the calling thread: first the
    // completion, then the end of its task. With no worker busy, events can be read without the
    // lock from here on.
    pool->Update();
    const uint32_t self = Profiler::CurrentThreadId();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], std::make_pair(std::string("completion"), self));
    EXPECT_EQ(events[2], std::make_pair(std::string("completed destroyed"), self));
}

TEST(TaskManager, DrainRunsAllWaitingCompletionsAtOnceAndPacedPoolOnePerUpdate)
{
    for (bool paced : {false, true})
    {
        SCOPED_TRACE(paced ? "paced" : "base");
        std::unique_ptr<TaskManager> pool = paced ? std::unique_ptr<TaskManager>(MakePool<PacedTaskManager>(3))
                                                  : MakePool<TaskManager>(3);
        // Plain vectors will do, because completions and callbacks run on the thread that calls
        // Update or Drain.
        std::vector<int> completions;
        std::vector<int> callbacks;
        for (int i = 0; i < 5; ++i)
        {
            pool->AddTask(MakeTask([] {}, [&completions, i] { completions.push_back(i); }));
            pool->AddCallback(new std::function<void()>([&callbacks, i] { callbacks.push_back(i); }));
        }
        pool->Wait();
        int calls = 0;
        // The cap of 100 calls turns a lost completion into a failed check instead of an endless
        // loop.
        while (completions.size() < 5 && calls < 100)
        {
            if (paced)
                pool->Update();
            else
                pool->Drain();
            ++calls;
            if (paced)
            {
                // The paced pool takes one callback per Update as well as one completion, so after
                // the third call three callbacks have run.
                EXPECT_EQ(callbacks.size(), static_cast<size_t>(calls));
            }
        }
        // Five completions at one per Update need five calls; a single Drain of the base pool
        // takes them all.
        EXPECT_EQ(calls, paced ? 5 : 1);
        EXPECT_EQ(callbacks, (std::vector<int>{0, 1, 2, 3, 4}));
        // Three workers may finish in any order, so the completions are sorted before comparing.
        // The callbacks were queued by this thread alone, and their order must hold as it is.
        std::sort(completions.begin(), completions.end());
        EXPECT_EQ(completions, (std::vector<int>{0, 1, 2, 3, 4}));
        // One more call must find nothing left, so no completion runs twice.
        pool->Update();
        EXPECT_EQ(completions.size(), 5u);
    }
}

// Update runs completions, oldest first, until its budget is spent (at
// least one), and leaves the rest for the next calls in the same order;
// callbacks are not held back. Drain runs everything whatever the budget,
// DrainCompletions the completions alone.
TEST(TaskManager, UpdateKeepsToItsBudgetAndTheRestFollowInOrderNoneLost)
{
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    struct Case
    {
        const char* what;
        microseconds budget;
        milliseconds cost;
    };
    // Both cases lead to one completion per Update. With a zero budget it is spent at once, and
    // with 1000 microseconds the first completion alone sleeps 3 milliseconds, so only the
    // guaranteed one runs.
    for (const Case& c : {Case{"zero budget", microseconds(0), milliseconds(0)},
                          Case{"each completion outlasts the budget", microseconds(1000), milliseconds(3)}})
    {
        SCOPED_TRACE(c.what);
        // One worker hands the completions over in queue order.
        auto pool = MakePool(1);
        // A new pool starts with the frame budget, checked before the case replaces it.
        EXPECT_EQ(pool->GetCompletionBudget(), TaskManager::k_frameBudget);
        pool->SetCompletionBudget(c.budget);
        constexpr int kCount = 8;
        std::vector<int> ran;
        int callbacks = 0;
        for (int i = 0; i < kCount; ++i)
            pool->AddTask(MakeTask([] {}, [&ran, i, cost = c.cost] {
                std::this_thread::sleep_for(cost);
                ran.push_back(i);
            }));
        // All three callbacks must run in the first Update, though the budget is already spent by
        // one completion. That is why the count is 3 after each round of the loop below.
        for (int i = 0; i < 3; ++i)
            pool->AddCallback(new std::function<void()>([&callbacks] { ++callbacks; }));
        pool->Wait();
        std::vector<int> expected;
        for (int update = 1; update <= kCount; ++update)
        {
            pool->Update();
            // The expected list grows by one for each call: after update 3 it is 0, 1, 2.
            // Comparing the whole list catches a wrong order as well as a wrong number.
            expected.push_back(update - 1);
            EXPECT_EQ(ran, expected) << "after update " << update;
            EXPECT_EQ(callbacks, 3);
        }
        // A ninth call has nothing to run, and the count must stay at 8.
        pool->Update();
        EXPECT_EQ(ran.size(), static_cast<size_t>(kCount));

        // Completions queued behind those left over come after them.
        for (int i = 0; i < kCount; ++i)
            pool->AddTask(MakeTask([] {}, [&ran, i, cost = c.cost] {
                std::this_thread::sleep_for(cost);
                ran.push_back(100 + i);
            }));
        pool->Wait();
        // This call runs 100 and leaves 101 to 107 waiting. The next batch, 108 to 115, then has
        // to line up behind them.
        pool->Update();
        for (int i = kCount; i < 2 * kCount; ++i)
            pool->AddTask(MakeTask([] {}, [&ran, i] { ran.push_back(100 + i); }));
        pool->Wait();
        // Drain ignores the budget and takes the remaining fifteen completions in one call.
        pool->Drain();
        // Eight from the first part and sixteen from this one make 24. The ASSERT keeps the
        // indexing below inside the vector.
        ASSERT_EQ(ran.size(), static_cast<size_t>(3 * kCount));
        for (int i = 0; i < 2 * kCount; ++i)
            EXPECT_EQ(ran[static_cast<size_t>(kCount + i)], 100 + i) << "completion " << i;

        // At shutdown: every completion, and no callback.
        for (int i = 0; i < kCount; ++i)
            pool->AddTask(MakeTask([] {}, [&ran, i] { ran.push_back(200 + i); }));
        pool->AddCallback(new std::function<void()>([&callbacks] { ++callbacks; }));
        pool->Wait();
        // The completions 200 to 207 all run despite the budget, while the callback queued above
        // stays waiting: the count is still 3 until the Update that follows makes it 4.
        pool->DrainCompletions();
        EXPECT_EQ(ran.size(), static_cast<size_t>(4 * kCount));
        EXPECT_EQ(ran.back(), 200 + kCount - 1);
        EXPECT_EQ(callbacks, 3);
        pool->Update();
        EXPECT_EQ(callbacks, 4);
    }
}

TEST(TaskManager, UpdateLetsCompletionsAndCallbacksQueueMoreWork)
{
    auto pool = MakePool(1);
    std::vector<std::string> log;
    // This completion calls back into the pool while Update is running, so Update can't hold a
    // lock that AddCallback or AddTask needs. The pool outlives the lambdas, which capture it by
    // reference.
    pool->AddTask(MakeTask([] {}, [&] {
        log.push_back("completion");
        pool->AddCallback(new std::function<void()>([&] { log.push_back("callback from completion"); }));
        pool->AddTask(MakeTask([] {}, [&] { log.push_back("second completion"); }));
    }));
    pool->AddCallback(new std::function<void()>([&] {
        log.push_back("callback");
        pool->AddCallback(new std::function<void()>([&] { log.push_back("callback from callback"); }));
    }));
    pool->Wait();
    // The time limit turns a deadlock between Update and the calls made from inside it into a
    // failure.
    FinishesWithin(kHang, [&] { pool->Update(); });
    // Update runs completions first and then the callbacks waiting at that point, so one queued by
    // a completion still gets its turn. The callback queued by a callback is left for the next
    // call, and so is the second completion, even if the worker has already finished its task.
    EXPECT_EQ(log, (std::vector<std::string>{"completion", "callback", "callback from completion"}));
    pool->Wait();
    // The leftovers run now, again with the completion ahead of the callback.
    pool->Update();
    EXPECT_EQ(log, (std::vector<std::string>{"completion", "callback", "callback from completion",
                                             "second completion", "callback from callback"}));
}

// The engine's end drains until no work runs: a callback that a completion
// queues there is a frame's work, which must wait for a next call that never
// comes, while the callbacks already waiting (steps running work waits for)
// run. A failing completion loses none of them.
TEST(TaskManager, DrainRunsOnlyTheCallbacksThatWaitedWhenItBegan)
{
    auto pool = MakePool(1);
    std::vector<std::string> log;
    pool->AddTask(MakeTask([] {}, [&] {
        log.push_back("completion");
        pool->AddCallback(new std::function<void()>([&] { log.push_back("callback from completion"); }));
    }));
    pool->AddCallback(new std::function<void()>([&] { log.push_back("callback"); }));
    pool->Wait();
    pool->Drain();
    // Unlike Update in the test above, Drain leaves out the callback that its own completion
    // queued; the second Drain picks it up.
    EXPECT_EQ(log, (std::vector<std::string>{"completion", "callback"}));
    pool->Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"completion", "callback", "callback from completion"}));

    log.clear();
    pool->AddTask(MakeTask([] {}, [] { throw std::runtime_error("completion failed"); }));
    pool->AddTask(MakeTask([] {}, [&] { log.push_back("second completion"); }));
    pool->AddCallback(new std::function<void()>([&] { log.push_back("first callback"); }));
    pool->Wait();
    // The exception reaches the caller of Drain, but what was waiting behind the failed completion
    // must not vanish with it.
    EXPECT_THROW(pool->Drain(), std::runtime_error);
    pool->AddCallback(new std::function<void()>([&] { log.push_back("later callback"); }));
    pool->Drain();
    // The log is read after the second Drain, so it doesn't matter which of the two calls ran an
    // entry, as long as each ran once and in this order.
    EXPECT_EQ(log, (std::vector<std::string>{"second completion", "first callback", "later callback"}));
}

TEST(TaskManager, ExceptionFromCompletionReachesTheCallerAndTheOthersRunNextUpdate)
{
    auto pool = MakePool(1);
    std::vector<int> ran;
    pool->AddTask(MakeTask([] {}, [&] { ran.push_back(1); }));
    pool->AddTask(MakeTask([] {}, [] { throw std::runtime_error("completion failed"); }));
    pool->AddTask(MakeTask([] {}, [&] { ran.push_back(3); }));
    pool->AddCallback(new std::function<void()>([&] { ran.push_back(4); }));
    pool->Wait();
    // Update runs 1, then the second completion throws, which ends the call at once: 3 and the
    // callback haven't run yet.
    EXPECT_THROW(pool->Update(), std::runtime_error);
    EXPECT_EQ(ran, (std::vector<int>{1}));
    // The failed completion isn't tried again; the call goes on with 3 and then the callback.
    pool->Update();
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
}

TEST(TaskManager, ExceptionEscapingATaskIsLoggedAndTheWorkerLivesOn)
{
    OrvTest::LogCapture log;
    auto pool = MakePool(1);
    // Kept to show later that the same thread survived, not a replacement for it.
    const uint32_t worker = pool->GetThreadIds().at(0);
    std::atomic<bool> completionRan{false};
    std::atomic<uint32_t> laterThread{0};
    // The throw comes before MakeTask fills the slot, so completionRan must stay false even after
    // Update.
    pool->AddTask(MakeTask([] { throw std::runtime_error("disk on fire"); }, [&] { completionRan = true; }));
    // An int isn't a std::exception and has no text to log, so it takes the path with the fixed
    // message.
    pool->AddTask(MakeTask([] { throw 42; }));
    // Calling an empty std::function throws std::bad_function_call, so a task without a body
    // counts as a failed task like the others.
    pool->AddTask(new Task(std::function<void(std::function<void()>&)>()));
    pool->AddTask(MakeTask([&] { laterThread = Profiler::CurrentThreadId(); }));
    pool->Wait();
    pool->Update();
    // One worker ran all four tasks in order; reaching the last on the same thread means that none
    // of the three failures ended it.
    EXPECT_EQ(laterThread, worker);
    EXPECT_FALSE(completionRan);
    const std::string text = log.Text();
    EXPECT_NE(text.find("E: Task failed: disk on fire\n"), std::string::npos) << text;
    EXPECT_NE(text.find("E: Task failed with an unknown exception\n"), std::string::npos) << text;
    EXPECT_NE(text.find("bad_function_call"), std::string::npos) << text;
}

TEST(TaskManager, WaitOnAnIdlePoolReturnsAtOnce)
{
    auto pool = MakePool(2);
    // The pool was never given a task, so Wait can't rely on a finishing worker to wake it. The
    // second Wait checks the same once work has been there.
    FinishesWithin(kHang, [&] { pool->Wait(); });
    pool->AddTask(MakeTask([] {}));
    FinishesWithin(kHang, [&] { pool->Wait(); });
}

TEST(TaskManager, WaitForAnswersWhetherThePoolWentIdleWithinItsTime)
{
    auto pool = MakePool(1);
    // A zero timeout still answers true when nothing is queued or running.
    EXPECT_TRUE(pool->WaitFor(std::chrono::milliseconds(0)));
    Gate gate;
    pool->AddTask(MakeTask([&] { gate.Pass(); }));
    pool->AddTask(MakeTask([] {}));
    // The gate holds the only worker, so the pool can't go idle in these 30 milliseconds, however
    // fast the machine.
    EXPECT_FALSE(pool->WaitFor(std::chrono::milliseconds(30))) << "a task runs and another waits";
    gate.Open();
    EXPECT_TRUE(pool->WaitFor(kHang));
    pool->Stop();
    EXPECT_TRUE(pool->WaitFor(std::chrono::milliseconds(0))) << "a stopped pool runs nothing more";
}

TEST(TaskManager, TaskWaitingOnItsOwnPoolMakesProgressWithOneWorker)
{
    auto pool = MakePool(1);
    std::atomic<int> subtasks{0};
    std::atomic<bool> sawAllDone{false};
    pool->AddTask(MakeTask([&] {
        for (int i = 0; i < 5; ++i)
            pool->AddTask(MakeTask([&] { ++subtasks; }));
        // The only worker is the one waiting here, so the subtasks can run only if Wait takes them
        // from the queue itself. The waiting task must also not count as running work, or it would
        // wait for its own end.
        pool->Wait();
        sawAllDone = subtasks == 5;
    }));
    FinishesWithin(kHang, [&] { pool->Wait(); });
    EXPECT_TRUE(sawAllDone);
}

// Tasks wait at two levels, more of them than there are workers. If Wait counted other waiting
// tasks as busy, two parents would wait for each other forever.
TEST(TaskManager, NestedWaitsInSeveralWorkersAllReturnWhenTheirWorkIsDone)
{
    auto pool = MakePool(3);
    std::atomic<int> leaves{0};
    std::atomic<int> parentsSatisfied{0};
    for (int p = 0; p < 6; ++p)
        pool->AddTask(MakeTask([&] {
            for (int i = 0; i < 20; ++i)
                pool->AddTask(MakeTask([&] {
                    pool->AddTask(MakeTask([&] { ++leaves; }));
                    pool->Wait();
                }));
            pool->Wait();
            // Nothing else may be queued or running once a waiting task goes on,
            // apart from other waiting tasks.
            ++parentsSatisfied;
        }));
    FinishesWithin(kHang, [&] { pool->Wait(); });
    // Six parents with twenty children each, and one leaf per child, make 120.
    EXPECT_EQ(leaves, 120);
    EXPECT_EQ(parentsSatisfied, 6);
}

TEST(TaskManager, StopOrResizeFromOwnWorkerIsRefusedAndThePoolGoesOn)
{
    auto pool = MakePool(1);
    std::vector<std::string> errors;
    pool->AddTask(MakeTask([&] {
        // Both calls would have to wait for the very thread that makes them, so the pool must
        // refuse with resource_deadlock_would_occur instead of blocking.
        for (auto call : {std::function<void()>([&] { pool->Stop(); }),
                          std::function<void()>([&] { pool->SetThreadCount(3); })})
        {
            try
            {
                call();
                // Reached only if the call wasn't refused, so a missing exception shows up in the
                // comparison below.
                errors.push_back("none");
            }
            catch (const std::system_error& e)
            {
                errors.push_back(e.code() == std::errc::resource_deadlock_would_occur ? "deadlock" : "other");
            }
        }
    }));
    std::atomic<bool> later{false};
    pool->AddTask(MakeTask([&] { later = true; }));
    pool->Wait();
    EXPECT_EQ(errors, (std::vector<std::string>{"deadlock", "deadlock"}));
    EXPECT_TRUE(later);
    // The refused SetThreadCount(3) must leave the old count of one in place.
    EXPECT_EQ(pool->GetThreadIds().size(), 1u);
}

TEST(TaskManager, SetThreadCountKeepsQueuedTasksAndWaitingCompletions)
{
    auto pool = MakePool(1);
    std::atomic<int> ran{0};
    int completions = 0;
    pool->AddTask(MakeTask([] {}, [&] { ++completions; }));
    // Wait finishes the task but runs no completion, so this one is still waiting when Stop comes
    // and discards it.
    pool->Wait();

    // Stopped pool: tasks wait for workers, and SetThreadCount starts them.
    pool->Stop();
    EXPECT_TRUE(pool->GetThreadIds().empty());
    pool->AddTask(MakeTask([] {}, [&] { ++completions; }));
    for (int i = 0; i < 50; ++i)
        pool->AddTask(MakeTask([&] { ++ran; }));
    // Starts two workers for the 51 tasks queued while the pool was stopped.
    pool->SetThreadCount(2);
    pool->Wait();
    EXPECT_EQ(ran, 50);
    EXPECT_EQ(pool->GetThreadIds().size(), 2u);

    // Tasks just queued, not yet taken by a worker.
    pool->AddTask(MakeTask([] {}, [&] { ++completions; }));
    pool->Wait();
    for (int round = 0; round < 100; ++round)
    {
        for (int i = 0; i < 10; ++i)
            pool->AddTask(MakeTask([&] { ++ran; }));
        // The count cycles through 1, 2 and 3 while the ten tasks just added may still be queued
        // or running, so a resize that dropped any of them would show in the total of 1050.
        pool->SetThreadCount(1 + round % 3);
    }
    pool->Wait();
    EXPECT_EQ(ran, 50 + 1000);
    // The completion from the stopped stretch and the one queued before the loop have both waited
    // through a hundred resizes.
    pool->Drain();
    EXPECT_EQ(completions, 2); // the one before Stop was discarded by it
}

TEST(TaskManager, SetThreadCountWaitsUntilRunningAndQueuedWorkIsDone)
{
    auto pool = MakePool(1);
    Gate gate;
    std::atomic<int> ran{0};
    pool->AddTask(MakeTask([&] {
        gate.Pass();
        ++ran;
    }));
    for (int i = 0; i < 5; ++i)
        pool->AddTask(MakeTask([&] { ++ran; }));
    // From here on one task is running and five are queued, so the resize meets both kinds of
    // unfinished work.
    gate.AwaitArrivals(1);
    std::atomic<bool> returned{false};
    std::atomic<int> ranAtReturn{-1};
    // SetThreadCount blocks until the work is done, and the work is held by the gate, so it needs
    // a thread of its own while this one opens the gate.
    std::thread resizer([&] {
        pool->SetThreadCount(4);
        // Read at the moment the call returns: the gated task and the five queued ones must
        // already be counted, which makes 6.
        ranAtReturn = ran.load();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    gate.Open();
    resizer.join();
    EXPECT_EQ(ranAtReturn, 6);
    EXPECT_EQ(pool->GetThreadIds().size(), 4u);
}

TEST(TaskManager, StopDiscardsQueuedTasksAndWaitingCompletionsButNotCallbacks)
{
    auto pool = MakePool(1);
    std::atomic<int> destroyedUnrun{0};
    int completions = 0;
    bool callback = false;
    pool->AddTask(MakeTask([] {}, [&] { ++completions; }));
    // Leaves the completion waiting, with its task done, when Stop is called.
    pool->Wait();
    pool->AddCallback(new std::function<void()>([&] { callback = true; }));

    Gate gate;
    pool->AddTask(MakeTask([&] { gate.Pass(); }));
    // With the worker held at the gate, the three tasks added next stay in the queue.
    gate.AwaitArrivals(1);
    std::atomic<bool> ranQueued{false};
    for (int i = 0; i < 3; ++i)
        pool->AddTask(new Task([&, probe = std::make_shared<DestroyProbe>([&] { ++destroyedUnrun; })](
                                   std::function<void()>&) { ranQueued = true; }));
    // Stop waits for the task that is running, which stands at the gate, so another thread has to
    // open it. The delay gives Stop time to act on the queue before the worker is free to take
    // from it.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.Open();
    });
    pool->Stop();
    opener.join();
    EXPECT_FALSE(ranQueued);
    // Each queued task was destroyed exactly once without being run.
    EXPECT_EQ(destroyedUnrun, 3);
    EXPECT_TRUE(pool->GetThreadIds().empty());
    // Update still works on a stopped pool: it finds no completion but runs the callback that Stop
    // left alone.
    pool->Update();
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(callback);
}

TEST(TaskManager, ClearPendingDestroysQueuedTasksUnrun)
{
    auto pool = MakePool(1);
    Gate gate;
    pool->AddTask(MakeTask([&] { gate.Pass(); }));
    gate.AwaitArrivals(1);
    std::atomic<int> ran{0};
    std::atomic<int> destroyed{0};
    for (int i = 0; i < 4; ++i)
        pool->AddTask(new Task([&, probe = std::make_shared<DestroyProbe>([&] { ++destroyed; })](
                                   std::function<void()>&) { ++ran; }));
    // The queued tasks are destroyed inside this call, while the running one is still at the gate;
    // the count is therefore checked before the gate opens.
    pool->ClearPending();
    EXPECT_EQ(destroyed, 4);
    gate.Open();
    pool->Wait();
    EXPECT_EQ(ran, 0);
}

TEST(TaskManager, ClearWaitingDestroysWaitingCompletionsAndCallbacksUnrunAndKeepsQueuedWork)
{
    auto pool = MakePool(1);
    bool completed = false;
    bool called = false;
    pool->AddTask(MakeTask([] {}, [&] { completed = true; }));
    pool->Wait();
    pool->AddCallback(new std::function<void()>([&] { called = true; }));
    // One completion and one callback are waiting here, and both go without running. Drain then
    // finds nothing.
    pool->ClearWaiting();
    pool->Drain();
    EXPECT_FALSE(completed);
    EXPECT_FALSE(called);
    // The pool goes on: later work and its completion run as before.
    pool->AddTask(MakeTask([] {}, [&] { completed = true; }));
    pool->Wait();
    pool->Drain();
    EXPECT_TRUE(completed);
}

TEST(TaskManager, DestroyingAPoolDropsWaitingCallbacksUncalled)
{
    bool called = false;
    bool destroyed = false;
    {
        auto pool = MakePool(1);
        // The probe tells destruction from running: called must stay false, while destroyed shows
        // that the pool frees the callback it was given.
        pool->AddCallback(new std::function<void()>(
            [&, probe = std::make_shared<DestroyProbe>([&] { destroyed = true; })] { called = true; }));
    }
    EXPECT_FALSE(called);
    EXPECT_TRUE(destroyed);
}

TEST(TaskManager, WorkersReportWorkingWhileRunningAndWaitingAfter)
{
    auto pool = MakePool(2);
    const std::vector<uint32_t> ids = pool->GetThreadIds();
    std::mutex mutex;
    std::set<uint32_t> seen;
    std::vector<uint8_t> statesInside;
    for (int i = 0; i < 20; ++i)
        pool->AddTask(MakeTask([&] {
            const uint32_t self = Profiler::CurrentThreadId();
            // A thread unknown to the profiler makes at() throw. The pool would log that as a
            // failed task, and statesInside would end up with fewer than 20 entries.
            const uint8_t state = Profiler::GetInstance()->GetThreadStates().at(self);
            std::lock_guard<std::mutex> lock(mutex);
            seen.insert(self);
            statesInside.push_back(state);
        }));
    pool->Wait();
    // Only ids in seen are checked, since one worker may have taken all twenty tasks and the other
    // none.
    for (uint32_t id : seen)
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end());
    EXPECT_EQ(statesInside, std::vector<uint8_t>(20, Profiler::THREAD_WORKING));
    // A worker must have switched back to waiting before Wait returns, or this read could still
    // find it working.
    const auto states = Profiler::GetInstance()->GetThreadStates();
    for (uint32_t id : seen)
        EXPECT_EQ(states.at(id), Profiler::THREAD_WAITING);
}

// Producers queue tasks at both ends while the owner thread runs Update,
// waits and resizes the pool: every task, completion and callback runs
// exactly once, and completions run on the owner's thread.
class TaskManagerStress : public testing::TestWithParam<bool>
{
};

TEST_P(TaskManagerStress, EveryTaskCompletionAndCallbackRunsExactlyOnce)
{
    const bool paced = GetParam();
    std::unique_ptr<TaskManager> pool =
        paced ? std::unique_ptr<TaskManager>(MakePool<PacedTaskManager>(3)) : MakePool<TaskManager>(3);
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 1500;
    constexpr int kTotal = kProducers * kPerProducer;
    // Counted on worker threads, so atomic; one slot per task id shows a task run twice as well as
    // one never run.
    std::vector<std::atomic<int>> runs(kTotal);
    std::vector<int> completions(kTotal, 0); // owner thread only
    int completionsDone = 0;
    std::atomic<int> callbacks{0};
    const uint32_t owner = Profiler::CurrentThreadId();
    std::atomic<int> wrongThread{0};

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
            {
                // Unique across producers: task 5 of producer 2 gets 2 * 1500 + 5 = 3005.
                const int id = p * kPerProducer + i;
                Task* task = new Task([&, id](std::function<void()>& slot) {
                    ++runs[id];
                    // Even ids leave a completion, which makes 3000 of the 6000. It writes plain
                    // ints, so running on a thread other than the owner's would be both counted
                    // and a data race.
                    if (id % 2 == 0)
                        slot = [&, id] {
                            if (Profiler::CurrentThreadId() != owner)
                                ++wrongThread;
                            ++completions[id];
                            ++completionsDone;
                        };
                    // Queued from a worker thread, so AddCallback competes with the owner's
                    // Update.
                    if (id % 7 == 0)
                        pool->AddCallback(new std::function<void()>([&] { ++callbacks; }));
                });
                if (i % 3 == 0)
                    pool->AddTaskFront(task);
                else
                    pool->AddTask(task);
            }
        });

    std::thread joiner([&] {
        for (auto& producer : producers)
            producer.join();
    });
    for (int round = 0; round < 40; ++round)
    {
        pool->Update();
        if (round % 10 == 5)
            pool->Wait();
        // Rounds 9, 19, 29 and 39 resize to 2, 4, 2 and 4 workers while producers may still be
        // adding tasks.
        if (round % 10 == 9)
            pool->SetThreadCount(1 + round % 4);
        std::this_thread::yield();
    }
    // After this no more tasks are added from outside, so the Wait that follows leaves none
    // unfinished. Before it, tasks could still arrive after a Wait had returned.
    joiner.join();
    pool->Wait();
    // Rounds up, because id 0 counts as a multiple of 7: 6006 / 7 = 858, for the ids 0, 7 and so
    // on up to 5999.
    const int expectedCallbacks = (kTotal + 6) / 7;
    const int expectedCompletions = kTotal / 2;
    // The paced pool takes one completion per Update, so up to 3000 calls may be needed. The cap
    // of 24000 ends the loop if something was lost, and the checks below then fail.
    for (int guard = 0; guard < 4 * kTotal; ++guard)
    {
        if (completionsDone == expectedCompletions && callbacks == expectedCallbacks)
            break;
        pool->Update();
    }
    for (int id = 0; id < kTotal; ++id)
    {
        ASSERT_EQ(runs[id], 1) << id;
        ASSERT_EQ(completions[id], id % 2 == 0 ? 1 : 0) << id;
    }
    EXPECT_EQ(callbacks, expectedCallbacks);
    EXPECT_EQ(wrongThread, 0);
}

INSTANTIATE_TEST_SUITE_P(Pools, TaskManagerStress, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Paced" : "Base"; });

namespace
{
// The threads of this process, from the kernel's list.
size_t ProcessThreads()
{
    size_t count = 0;
    // Linux lists each thread of a process as a directory here, so the count covers all threads
    // and not just a pool's.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        count += entry.is_directory() ? 1 : 0;
    return count;
}
} // namespace

TEST(TaskManager, APoolStartsItsWorkersWithItsFirstTaskAndNotBefore)
{
    // Threads that exist already, the test's own among them, are part of the baseline, so only
    // differences from it are compared.
    const size_t before = ProcessThreads();
    {
        // Never given work (an empty project's pools): no thread at all, also
        // after a new count.
        TaskManager idle;
        idle.SetThreadCount(3);
        EXPECT_EQ(ProcessThreads(), before);
        // Waiting on an empty pool must return without starting workers just to find that there is
        // nothing to do.
        idle.Wait();
        EXPECT_TRUE(idle.WaitFor(std::chrono::milliseconds(1)));
        EXPECT_EQ(ProcessThreads(), before);
    }
    EXPECT_EQ(ProcessThreads(), before);

    TaskManager pool;
    pool.SetThreadCount(3);
    std::atomic<int> ran{0};
    pool.AddTask(MakeTask([&] { ++ran; }));
    pool.Wait();
    EXPECT_EQ(ran, 1);
    // The first task starts the full count of three, not just the one worker it needs.
    EXPECT_EQ(ProcessThreads(), before + 3);
    EXPECT_EQ(pool.GetThreadIds().size(), 3u);

    // A pool stopped before any work keeps later tasks until its count is set.
    TaskManager stopped;
    stopped.Stop();
    stopped.AddTask(MakeTask([&] { ++ran; }));
    // Without workers the queued task can't run, so the pool isn't idle and the wait times out. A
    // stopped pool with an empty queue would answer true.
    EXPECT_FALSE(stopped.WaitFor(std::chrono::milliseconds(50)));
    EXPECT_EQ(ran, 1);
    // Setting the count ends the stopped state and starts a worker for the task that was kept.
    stopped.SetThreadCount(1);
    stopped.Wait();
    EXPECT_EQ(ran, 2);
}
