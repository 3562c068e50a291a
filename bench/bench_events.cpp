// The event bus's dispatch next to the least it could cost: the same number
// of virtual calls over a vector of pointers. Also counts the allocations a
// dispatch makes once warmed up (there should be none), through a replaced
// operator new.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "common/allocationwatch.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

namespace
{
using QX::BasicEvents::OnKeyEvent;

constexpr int kReceivers = 50;
constexpr int kDispatches = 1000000;

// Has the same body as PlainReceiver, so the two timed loops differ in how the call arrives and
// not in what it does.
struct Receiver : public QX::EventReceiver<OnKeyEvent>
{
    void OnEvent(const OnKeyEvent& event) override { sum += event.m_key; }
    int64_t sum = 0;
};

struct Callable
{
    virtual ~Callable() = default;
    virtual void Call(const OnKeyEvent& event) = 0;
};

// The baseline's receiver: one virtual call through a Callable pointer, with no registration, mask
// or copy of a receiver list.
struct PlainReceiver : public Callable
{
    void Call(const OnKeyEvent& event) override { sum += event.m_key; }
    int64_t sum = 0;
};

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main()
{
    QX::EventManager manager;
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (int i = 0; i < kReceivers; ++i)
    {
        // Each receiver lives on the heap, so the raw pointer given to Register stays valid when
        // the vector grows and moves its unique_ptrs.
        receivers.emplace_back(new Receiver());
        manager.Register<OnKeyEvent>(receivers.back().get(), QX::k_allEventsMask);
    }
    std::vector<std::unique_ptr<PlainReceiver>> owned;
    std::vector<Callable*> plain;
    for (int i = 0; i < kReceivers; ++i)
    {
        owned.emplace_back(new PlainReceiver());
        plain.push_back(owned.back().get());
    }

    OnKeyEvent event;
    event.m_key = 3;
    event.m_action = 1;
    // Warm-up: the dispatch's working copy reaches its size.
    for (int i = 0; i < 1000; ++i)
    {
        // Every warm-up event carries key 3. Both kinds of receiver get it 1000 times and gain
        // 3000, so the comparison at the end still balances.
        manager.Dispatch(event, QX::k_allEventsMask);
        for (Callable* callable : plain)
            callable->Call(event);
    }

    const uint64_t allocationsBefore = OrvTest::AllocationCount();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kDispatches; ++i)
    {
        // The key runs through 0 to 7, which adds 28 per eight events. A million events make
        // 125,000 such rounds, or 3,500,000 per receiver. The second loop must use the same
        // expression, or the sums differ.
        event.m_key = i & 7;
        manager.Dispatch(event, QX::k_allEventsMask);
    }
    const double dispatchSeconds = Seconds(start);
    // Read before the baseline loop starts, so the difference covers the dispatch loop alone.
    const uint64_t allocations = OrvTest::AllocationCount() - allocationsBefore;

    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kDispatches; ++i)
    {
        event.m_key = i & 7;
        for (Callable* callable : plain)
            callable->Call(event);
    }
    const double plainSeconds = Seconds(start);

    int64_t check = 0;
    // Each pair contributes zero when both its receivers saw the same keys. Using the sums here
    // also keeps the work of both loops observable to the optimiser.
    for (int i = 0; i < kReceivers; ++i)
        check += receivers[i]->sum - owned[i]->sum;

    std::printf("Event dispatch, %d receivers, %d dispatches\n", kReceivers, kDispatches);
    std::printf("  EventManager::Dispatch       %8.1f ns per dispatch (%.2f ns per receiver)\n",
                dispatchSeconds * 1e9 / kDispatches, dispatchSeconds * 1e9 / kDispatches / kReceivers);
    std::printf("  virtual calls over a vector  %8.1f ns per round    (%.2f ns per receiver)  [baseline]\n",
                plainSeconds * 1e9 / kDispatches, plainSeconds * 1e9 / kDispatches / kReceivers);
    std::printf("  allocations after warm-up    %8llu\n", static_cast<unsigned long long>(allocations));
    // Both loops delivered the same events.
    if (check != 0)
    {
        std::printf("  MISMATCH: the receivers saw different events\n");
        return 1;
    }
    // An allocation after the warm-up fails the run through the exit code, so a script can tell
    // without reading the output.
    return allocations == 0 ? 0 : 1;
}
