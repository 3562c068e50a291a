/*
 * Exercises a shared memory budget through its two handle types: MemoryReserver admits a request
 * when it fits, and the MemoryReservation it returns holds the bytes until the last copy goes.
 * When a request does not fit, the reserver runs a purge callback on the requesting thread and
 * tries again, so most tests pair it with a cache of grants that the callback can evict. Grants
 * can also be carved into children or split into independent pieces, and the tests follow where
 * those bytes return. Refusals and misuse are checked through the captured log, thread states and
 * cache figures through the process-wide Profiler instance.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "foundation/memorymanagement/memoryreserver.h"
#include "profiler/profiler.h"
#include "taskmanager/taskhelpers.h"

namespace
{
const char* const kTooLarge = "Critical error. Trying to allocate more memory than allowed";
const char* const kUninitialized = "Uninitialized MemoryReservation was used!";
const char* const kNotEnough = "Initial reservation happened to be not enough.";

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A budget whose cache is a list of grants; the purge callback evicts the
// oldest one, as a block cache does.
struct CachedBudget
{
    // Guards the cache alone. The counters are atomics because the callbacks run on whichever
    // thread is reserving, while other threads read them.
    std::mutex mutex;
    std::deque<MemoryReservation> cache;
    std::atomic<int> purges{0};
    std::atomic<int> beforeCalls{0};
    // 255 stands for no purge yet, or for a purging thread that has no entry in the profiler.
    std::atomic<uint8_t> stateDuringPurge{255};
    // Both callbacks capture this, so the object must stay at its address. Declared last, the
    // reserver is built after the members its callbacks touch and destroyed before them, so grants
    // still cached are dropped after this handle has gone.
    MemoryReserver reserver{[this] { ++beforeCalls; }, [this] { Purge(); }};

    void Purge()
    {
        ++purges;
        const auto states = Profiler::GetInstance()->GetThreadStates();
        const auto own = states.find(Profiler::CurrentThreadId());
        stateDuringPurge = own == states.end() ? 255 : own->second;
        // Declared outside the locked block so that it is destroyed after the mutex is released.
        // Popping removes the cache's handle, and if this copy is then the last one, the bytes
        // return to the budget without the cache lock held.
        MemoryReservation evicted;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // A purge that finds nothing has already been counted above, and the tests on waiting
            // and on lowering the limit rely on that.
            if (cache.empty())
                return;
            evicted = cache.front();
            cache.pop_front();
        }
    }
    // Stores a copy, so the bytes stay in use after the caller's handle goes, until a purge evicts
    // this one.
    void Keep(const MemoryReservation& grant)
    {
        std::lock_guard<std::mutex> lock(mutex);
        cache.push_back(grant);
    }
};

// Counts what a budget is asked to release.
class RecordingBudget final : public IMemoryReserverImpl
{
public:
    void Reset(std::function<void()>, std::function<void()>) override {}
    bool Reserve(uint64_t) override { return true; }
    void SetLimit(uint64_t) override {}
    // Sizes are kept as they come, zero included, so a release of nothing would show up as an
    // extra element.
    void Release(uint64_t size) override { released.push_back(size); }
    uint64_t GetLimit() const override { return 0; }
    uint64_t GetUsed() const override { return 0; }
    std::vector<uint64_t> released;
};
} // namespace

TEST(MemoryReserver, RequestFitsOnlyWhileBytesInUseStayStrictlyBelowTheLimit)
{
    CachedBudget budget;
    budget.reserver.SetLimit(1000);
    EXPECT_EQ(Profiler::GetInstance()->GetCacheSize(), 1000u);
    budget.Keep(budget.reserver.Reserve(500));
    budget.Keep(budget.reserver.Reserve(400));
    EXPECT_EQ(budget.reserver.GetUsed(), 900u);
    EXPECT_EQ(Profiler::GetInstance()->GetReservedRam(), 900u);

    // 900 + 99 = 999 is still below 1000, so no purge is needed.
    MemoryReservation fits = budget.reserver.Reserve(99);
    EXPECT_EQ(fits.GetSize(), 99u);
    EXPECT_EQ(budget.purges, 0);
    EXPECT_EQ(budget.reserver.GetUsed(), 999u);
    fits = MemoryReservation();
    EXPECT_EQ(budget.reserver.GetUsed(), 900u);

    // 100 more would reach the limit: the oldest cached grant is purged.
    MemoryReservation waited = budget.reserver.Reserve(100);
    EXPECT_EQ(waited.GetSize(), 100u);
    // 900 + 100 = 1000 is not below the limit. One purge evicts the 500-byte grant, and 400 + 100
    // = 500 then fits.
    EXPECT_EQ(budget.purges, 1);
    EXPECT_EQ(budget.reserver.GetUsed(), 500u);
    // Four requests, four calls: the callback runs once per request, not again when the request is
    // retried after a purge.
    EXPECT_EQ(budget.beforeCalls, 4);
    // The thread is marked throttled while it purges for room and is back to working once the
    // request is served.
    EXPECT_EQ(budget.stateDuringPurge, Profiler::THREAD_THROTTLED);
    EXPECT_EQ(Profiler::GetInstance()->GetThreadStates().at(Profiler::CurrentThreadId()), Profiler::THREAD_WORKING);
}

TEST(MemoryReserver, RequestWaitsForGrantsReleasedOnOtherThreads)
{
    CachedBudget budget; // nothing cached: purges free nothing
    budget.reserver.SetLimit(1000);
    // Held through a pointer so that the other thread can drop the grant at a chosen moment. 800 +
    // 300 exceeds 1000, so the request cannot succeed before that.
    auto held = std::make_unique<MemoryReservation>(budget.reserver.Reserve(800));
    std::thread releaser([&] {
        // Waits for three fruitless purges, which proves that the request keeps retrying. If it
        // gave up after one, this loop would never end.
        while (budget.purges < 3)
            std::this_thread::yield();
        held.reset();
    });
    MemoryReservation granted = budget.reserver.Reserve(300);
    releaser.join();
    EXPECT_EQ(granted.GetSize(), 300u);
    EXPECT_EQ(budget.reserver.GetUsed(), 300u);
}

TEST(MemoryReserver, RequestThatCanNeverFitFailsAtOnceAndGrantsNothing)
{
    struct Case
    {
        uint64_t limit;
        uint64_t size;
    };
    // Each size is at or above its limit, even 0 against 0, because the comparison is strict. The
    // largest value guards against wraparound: added to the 10 bytes in use it would become 9 and
    // seem to fit.
    const Case cases[] = {{0, 0}, {0, 1}, {1000, 1000}, {1000, 5000}, {1000, ~uint64_t(0)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + ", size " + std::to_string(c.size));
        OrvTest::LogCapture log;
        CachedBudget budget;
        budget.reserver.SetLimit(c.limit);
        // With a limit of 0 even these 10 bytes would be refused, and the extra assertion would
        // spoil the count of one below.
        MemoryReservation kept = c.limit > 10 ? budget.reserver.Reserve(10) : MemoryReservation();
        const uint64_t usedBefore = budget.reserver.GetUsed();
        MemoryReservation grant;
        // Bounded in time because no purge could ever make room, so a request that waited would
        // never return.
        TaskTest::FinishesWithin(std::chrono::seconds(60), [&] { grant = budget.reserver.Reserve(c.size); });
        EXPECT_EQ(grant.GetSize(), 0u);
        EXPECT_EQ(budget.purges, 0);
        EXPECT_EQ(budget.reserver.GetUsed(), usedBefore);
        EXPECT_EQ(Count(log.Text(), "OVASSERT failed"), 1) << log.Text();
        EXPECT_NE(log.Text().find(kTooLarge), std::string::npos);
        EXPECT_NE(log.Text().find("additionalSpace < cacheSize"), std::string::npos);
        // Dropping the refused grant must not give back bytes that were never taken.
        grant = MemoryReservation();
        EXPECT_EQ(budget.reserver.GetUsed(), usedBefore);
    }
}

TEST(MemoryReserver, EmptyCallbackThrowsAndTheFailedRequestReleasesNothing)
{
    for (bool emptyBefore : {true, false})
    {
        SCOPED_TRACE(emptyBefore ? "before-reserve" : "purge");
        // A std::function built from nullptr is empty, and calling it throws
        // std::bad_function_call.
        MemoryReserver reserver = emptyBefore ? MemoryReserver(nullptr, [] {}) : MemoryReserver([] {}, nullptr);
        reserver.SetLimit(1000);
        MemoryReservation kept;
        if (!emptyBefore)
            kept = reserver.Reserve(600);
        const uint64_t usedBefore = reserver.GetUsed();
        // 10 bytes would fit, so only the first callback can throw. 600 + 500 exceeds 1000, so the
        // other case reaches the empty purge callback.
        EXPECT_THROW(reserver.Reserve(emptyBefore ? 10 : 500), std::bad_function_call);
        EXPECT_EQ(reserver.GetUsed(), usedBefore);
        // The working state must be restored on the exception path too, not just after a
        // successful purge.
        EXPECT_EQ(Profiler::GetInstance()->GetThreadStates().at(Profiler::CurrentThreadId()),
                  Profiler::THREAD_WORKING);
        // Only this case has bytes in use: 600 against a new limit of 100 forces a purge, so
        // SetLimit throws as well.
        if (!emptyBefore)
        {
            EXPECT_THROW(reserver.SetLimit(100), std::bad_function_call);
        }
    }
}

TEST(MemoryReserver, LoweringTheLimitPurgesUntilWithinItAndEndsWhenNothingIsLeft)
{
    CachedBudget budget;
    budget.reserver.SetLimit(10000);
    for (int i = 0; i < 5; ++i)
        budget.Keep(budget.reserver.Reserve(1000));
    MemoryReservation pinned = budget.reserver.Reserve(2000); // not in the cache
    EXPECT_EQ(budget.reserver.GetUsed(), 7000u);

    budget.reserver.SetLimit(4500);
    // Each purge frees 1000: 7000, 6000, 5000, then 4000, which is within 4500.
    EXPECT_EQ(budget.purges, 3);
    EXPECT_EQ(budget.reserver.GetUsed(), 4000u);
    EXPECT_EQ(budget.reserver.GetLimit(), 4500u);
    EXPECT_EQ(Profiler::GetInstance()->GetCacheSize(), 4500u);

    // Only the pinned grant would be left over the limit: purging stops once
    // it frees nothing.
    TaskTest::FinishesWithin(std::chrono::seconds(60), [&] { budget.reserver.SetLimit(1000); });
    EXPECT_EQ(budget.reserver.GetUsed(), 2000u);
    // Two more purges empty the cache and leave 2000, and a third frees nothing and ends the loop:
    // 3 + 3 = 6.
    EXPECT_EQ(budget.purges, 6);
}

TEST(MemoryReserver, CopiesOfAGrantShareItsBytesUntilTheLastGoes)
{
    CachedBudget budget;
    budget.reserver.SetLimit(1000);
    MemoryReservation copy;
    {
        MemoryReservation grant = budget.reserver.Reserve(400);
        copy = grant;
        // A copied reserver refers to the same budget, so it sees the 400 bytes, and its end does
        // not disturb them.
        MemoryReserver reserverCopy = budget.reserver;
        EXPECT_EQ(reserverCopy.GetUsed(), 400u);
    }
    EXPECT_EQ(budget.reserver.GetUsed(), 400u);
    // The returned piece is discarded at once, so its 100 bytes go straight back to the budget.
    copy.SplitOff(100);
    EXPECT_EQ(copy.GetSize(), 300u);
    EXPECT_EQ(budget.reserver.GetUsed(), 300u);
    copy = MemoryReservation();
    EXPECT_EQ(budget.reserver.GetUsed(), 0u);
}

TEST(MemoryReservation, ChildGrantsReturnTheirBytesToTheParentAndTheParentToTheBudget)
{
    CachedBudget budget;
    budget.reserver.SetLimit(5000);
    auto parent = std::make_unique<MemoryReservation>(budget.reserver.Reserve(1000));
    auto child = std::make_unique<MemoryReservation>(parent->MakeAReservation(300));
    EXPECT_EQ(parent->GetSize(), 700u);
    EXPECT_EQ(child->GetSize(), 300u);
    MemoryReservation grandchild = child->MakeAReservation(100);
    EXPECT_EQ(child->GetSize(), 200u);
    grandchild = MemoryReservation();
    EXPECT_EQ(child->GetSize(), 300u);
    child.reset();
    EXPECT_EQ(parent->GetSize(), 1000u);
    // Carving moves bytes between parent and child only, so the budget's total stays at 1000
    // throughout.
    EXPECT_EQ(budget.reserver.GetUsed(), 1000u);
    parent.reset();
    EXPECT_EQ(budget.reserver.GetUsed(), 0u);

    // The parent's bytes stay with the budget while a child outlives the
    // parent's last handle.
    parent = std::make_unique<MemoryReservation>(budget.reserver.Reserve(1000));
    MemoryReservation orphan = parent->MakeAReservation(250);
    // Unlike a child, a split piece has no tie to the grant it came from. The parent now holds
    // 500, the orphan 250 and this piece 250.
    MemoryReservation split = parent->SplitOff(250);
    parent.reset();
    EXPECT_EQ(budget.reserver.GetUsed(), 1000u);
    split = MemoryReservation();
    // The split piece returns its own 250 directly. The other 750 wait for the orphan, which hands
    // its 250 back to the parent's share before all of it is released.
    EXPECT_EQ(budget.reserver.GetUsed(), 750u);
    orphan = MemoryReservation();
    EXPECT_EQ(budget.reserver.GetUsed(), 0u);
}

TEST(MemoryReservation, MisuseIsReportedAndNeverTakesMoreThanTheGrantHolds)
{
    struct Case
    {
        const char* name;
        bool split;
        uint64_t held; // 0: a default-constructed grant
        uint64_t size;
        const char* assertion; // null: none
        uint64_t expectedNew;
    };
    // Too large a request is reported and cut to what is held, so 500 from 300 yields 300. On an
    // empty grant the two operations differ at size 0: splitting is silent, carving is reported.
    const Case cases[] = {
        {"split 0 off an empty grant", true, 0, 0, nullptr, 0},
        {"split 5 off an empty grant", true, 0, 5, kUninitialized, 0},
        {"split more than held", true, 300, 500, kNotEnough, 300},
        {"split all", true, 300, 300, nullptr, 300},
        {"carve from an empty grant", false, 0, 0, kUninitialized, 0},
        {"carve 5 from an empty grant", false, 0, 5, kUninitialized, 0},
        {"carve more than held", false, 300, 500, kNotEnough, 300},
        {"carve all", false, 300, 300, nullptr, 300},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OrvTest::LogCapture log;
        CachedBudget budget;
        budget.reserver.SetLimit(1000);
        {
            MemoryReservation grant = c.held ? budget.reserver.Reserve(c.held) : MemoryReservation();
            MemoryReservation result = c.split ? grant.SplitOff(c.size) : grant.MakeAReservation(c.size);
            EXPECT_EQ(result.GetSize(), c.expectedNew);
            EXPECT_EQ(grant.GetSize(), c.held - c.expectedNew);
            // Both handles are alive here, so the budget still counts the full amount however it
            // was divided.
            EXPECT_EQ(budget.reserver.GetUsed(), c.held);
            const std::string text = log.Text();
            EXPECT_EQ(Count(text, "OVASSERT failed"), c.assertion ? 1 : 0) << text;
            if (c.assertion)
            {
                EXPECT_NE(text.find(c.assertion), std::string::npos) << text;
            }
        }
        EXPECT_EQ(budget.reserver.GetUsed(), 0u);
    }
}

TEST(MemoryReservation, GrantOfZeroBytesReleasesNothing)
{
    auto budget = std::make_shared<RecordingBudget>();
    MemoryReserver reserver(budget);
    {
        MemoryReservation empty = reserver.Reserve(0);
        MemoryReservation grant = reserver.Reserve(64);
        MemoryReservation piece = grant.SplitOff(64);
        EXPECT_EQ(grant.GetSize(), 0u);
    }
    // The braces make a list of one element, 64. The piece releases it, while the grant left with
    // 0 bytes and the empty one add no entry.
    EXPECT_EQ(budget->released, std::vector<uint64_t>{64});
}

// Threads reserve, carve, split and drop grants against a small budget that
// a cache fills; a purge evicts from the cache. The bytes in use never reach
// the limit, and everything comes back.
TEST(MemoryReserver, ManyThreadsShareOneBudget)
{
    CachedBudget budget;
    constexpr uint64_t kLimit = 64 * 1024;
    budget.reserver.SetLimit(kLimit);
    std::atomic<int> overLimit{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            // Fixed seeds repeat each thread's choices from run to run, though not how the threads
            // interleave.
            std::mt19937 random(1234 + t);
            for (int i = 0; i < 300; ++i)
            {
                // Sizes run from 256 to 8447. A thread holds no grant of its own when it asks, and
                // six of the largest make 50,682, below 65,536, so emptying the cache can always
                // make room.
                const uint64_t size = 256 + random() % 8192;
                MemoryReservation grant = budget.reserver.Reserve(size);
                if (grant.GetSize() != size)
                    ++failed;
                if (budget.reserver.GetUsed() >= kLimit)
                    ++overLimit;
                MemoryReservation block = grant.MakeAReservation(size / 2);
                MemoryReservation piece = grant.SplitOff(size / 4);
                // Caching any one of the three keeps bytes in use after the iteration. A cached
                // block also keeps the bytes left in its parent.
                switch (random() % 3)
                {
                    case 0: budget.Keep(grant); break;
                    case 1: budget.Keep(block); break;
                    default: budget.Keep(piece); break;
                }
                // Setting the same limit again runs SetLimit alongside other threads'
                // reservations.
                if (i % 50 == 0)
                    budget.reserver.SetLimit(kLimit);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(overLimit, 0);
    // Each iteration caches at least 64 bytes, so 1800 of them add up to 115,200 or more, beyond
    // the limit, and purging is certain.
    EXPECT_GT(budget.purges, 0);
    {
        std::lock_guard<std::mutex> lock(budget.mutex);
        // The cached grants are the last handles left, so clearing them must bring the use back to
        // zero.
        budget.cache.clear();
    }
    EXPECT_EQ(budget.reserver.GetUsed(), 0u);
}
