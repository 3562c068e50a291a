/*
 * Checks that the millisecond and microsecond readings share one clock that does not run
 * backwards, within a thread and across sleeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "qxframework/qxtimer.h"

TEST(Timer, ReadingsNeverGoBackAcrossThreads)
{
    // Four threads may count a step back at the same moment, so the counter is atomic.
    std::atomic<int> backwards{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            uint64_t lastMs = QX::GetTimeMilliseconds();
            uint64_t lastUs = QX::GetTimeMicroseconds();
            for (int i = 0; i < 100000; ++i)
            {
                const uint64_t ms = QX::GetTimeMilliseconds();
                const uint64_t us = QX::GetTimeMicroseconds();
                if (ms < lastMs || us < lastUs)
                    ++backwards;
                lastMs = ms;
                lastUs = us;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(backwards.load(), 0);
}

TEST(Timer, MillisecondsAreTruncatedMicrosecondsOfOneClock)
{
    for (int i = 0; i < 1000; ++i)
    {
        // The millisecond reading is bracketed by two microsecond readings. With 5999 before and
        // 6001 after, it may be 5 or 6 but nothing else.
        const uint64_t before = QX::GetTimeMicroseconds();
        const uint64_t ms = QX::GetTimeMilliseconds();
        const uint64_t after = QX::GetTimeMicroseconds();
        ASSERT_LE(before / 1000, ms);
        ASSERT_LE(ms, after / 1000);
    }
}

TEST(Timer, ASleepOfTwoAndAHalfMillisecondsShowsAsAtLeastTwo)
{
    const uint64_t ms = QX::GetTimeMilliseconds();
    const uint64_t us = QX::GetTimeMicroseconds();
    std::this_thread::sleep_for(std::chrono::microseconds(2500));
    // Truncation can hide part of the sleep: from 10.1 to 12.6 ms the readings are 10 and 12, a
    // difference of 2.
    EXPECT_GE(QX::GetTimeMilliseconds() - ms, 2u);
    EXPECT_GE(QX::GetTimeMicroseconds() - us, 2500u);
}
