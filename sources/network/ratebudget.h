#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

// A token bucket: `burst` at once, then `perSecond`; what is over is
// refused and counted. The caller gives the time, so that a test's clock
// drives it.
class RateBudget
{
public:
    using Clock = std::chrono::steady_clock;

    RateBudget() = default;
    RateBudget(double perSecond, double burst) : m_perSecond(perSecond), m_burst(burst), m_left(burst) {}

    // Whether one more may be taken at `now`.
    bool Take(Clock::time_point now)
    {
        Refill(now);
        if (m_left >= 1.0)
        {
            m_left -= 1.0;
            return true;
        }
        ++m_refused;
        return false;
    }
    // Whether nothing was taken for long enough that the bucket is full
    // again at `now`.
    bool Full(Clock::time_point now) const
    {
        return m_left + m_perSecond * Seconds(now) >= m_burst;
    }
    // The refusals since the last call.
    uint64_t TakeRefused()
    {
        const uint64_t refused = m_refused;
        m_refused = 0;
        return refused;
    }

private:
    double Seconds(Clock::time_point now) const
    {
        // A clock that went back gives nothing.
        return now > m_at ? std::chrono::duration<double>(now - m_at).count() : 0.0;
    }
    void Refill(Clock::time_point now)
    {
        if (m_started)
            m_left = std::min(m_burst, m_left + m_perSecond * Seconds(now));
        if (!m_started || now > m_at)
            m_at = now;
        m_started = true;
    }

    double m_perSecond = 0.0;
    double m_burst = 0.0;
    double m_left = 0.0;
    Clock::time_point m_at{};
    bool m_started = false;
    uint64_t m_refused = 0;
};

// Budgets per source (a key such as an address) under one budget for all
// of them: a source over its own share costs the others nothing, and many
// sources together get no more than the whole. At most `sources` are kept;
// those whose budget is full again are forgotten first.
class SourceBudgets
{
public:
    using Clock = RateBudget::Clock;

    SourceBudgets(double perSecond, double burst, double allPerSecond, double allBurst, size_t sources)
        : m_perSecond(perSecond), m_burst(burst), m_all(allPerSecond, allBurst), m_sources(sources)
    {
    }

    // Whether one more from `source` may be taken at `now`: its own budget
    // first, so that what it has spent never reaches the whole.
    bool Take(uint64_t source, Clock::time_point now)
    {
        auto found = m_budgets.find(source);
        if (found == m_budgets.end())
        {
            if (m_budgets.size() >= m_sources)
                Forget(now);
            if (m_budgets.size() >= m_sources)
            {
                ++m_refused;
                return false;
            }
            found = m_budgets.emplace(source, RateBudget(m_perSecond, m_burst)).first;
        }
        if (!found->second.Take(now))
        {
            ++m_refused;
            return false;
        }
        if (!m_all.Take(now))
        {
            ++m_refused;
            return false;
        }
        return true;
    }
    // The refusals since the last call.
    uint64_t TakeRefused()
    {
        const uint64_t refused = m_refused;
        m_refused = 0;
        return refused;
    }
    size_t Sources() const { return m_budgets.size(); }

private:
    void Forget(Clock::time_point now)
    {
        // Once a second at most: a flood of new sources gets refused rather
        // than a sweep each.
        if (m_swept && now - m_lastSweep < std::chrono::seconds(1))
            return;
        m_swept = true;
        m_lastSweep = now;
        for (auto it = m_budgets.begin(); it != m_budgets.end();)
            it = it->second.Full(now) ? m_budgets.erase(it) : std::next(it);
    }

    double m_perSecond;
    double m_burst;
    RateBudget m_all;
    size_t m_sources;
    std::unordered_map<uint64_t, RateBudget> m_budgets;
    Clock::time_point m_lastSweep{};
    bool m_swept = false;
    uint64_t m_refused = 0;
};
