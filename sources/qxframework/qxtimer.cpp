#include "qxframework/qxtimer.h"

#include <chrono>

namespace QX
{
// The steady clock counts in nanoseconds in 64 bits, which lasts centuries,
// and its conversion to coarser units truncates, so a reading never runs
// ahead of the clock.
uint64_t GetTimeMilliseconds()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t GetTimeMicroseconds()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace QX
