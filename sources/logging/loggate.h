#pragma once

#include <chrono>
#include <cstdint>

// Lets one log line through per interval and counts those held back
// meanwhile, so that whatever a peer does a line for cannot fill the log.
class LogGate
{
public:
    using Clock = std::chrono::steady_clock;

    explicit LogGate(Clock::duration interval = std::chrono::seconds(1)) : m_interval(interval) {}

    // Whether a line may be written at `now`; when it may, `held` is the
    // number of lines held back since the last one.
    bool Pass(Clock::time_point now, uint64_t& held)
    {
        if (m_passed && now - m_last < m_interval)
        {
            ++m_held;
            return false;
        }
        m_passed = true;
        m_last = now;
        held = m_held;
        m_held = 0;
        return true;
    }

private:
    Clock::duration m_interval;
    Clock::time_point m_last{};
    uint64_t m_held = 0;
    bool m_passed = false;
};
