/*
 * Hands out bytes from a shared budget, making callers wait and purge until their request fits. A
 * granted request becomes a reservation whose last copy returns the bytes when it is destroyed. A
 * child grant returns its bytes to the grant it was carved from, while a split grant returns them
 * to wherever its source would. The budget's count and limit are guarded by one recursive mutex;
 * the size of a grant is atomic and changes without it. A limit must be set before the first
 * request, because a request is refused unless it is smaller than the limit.
 */
#include "foundation/memorymanagement/memoryreserver.h"

#include <chrono>
#include <thread>

#include "foundation/memorymanagement/memoryreserverimpl.h"
#include "profiler/profiler.h"
#include "qxframework/qxassert.h"

// DefaultMemoryReserverImpl

void DefaultMemoryReserverImpl::Reset(std::function<void()> beforeReserve, std::function<void()> purge)
{
    // These locals must stay above the lock: they are destroyed in reverse order, so the old
    // callbacks swapped into them go after the mutex is free.
    Callback before = std::make_shared<const std::function<void()>>(std::move(beforeReserve));
    Callback purgeCallback = std::make_shared<const std::function<void()>>(std::move(purge));
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_used = 0;
    Profiler::GetInstance()->SetReservedRam(0);
    m_beforeReserve.swap(before);
    m_purge.swap(purgeCallback);
    // The old callbacks die here, after the lock is released.
}

void DefaultMemoryReserverImpl::Call(const Callback& callback)
{
    // A missing callback object throws the same exception as an empty std::function inside one, so
    // callers meet a single kind of failure.
    if (!callback)
        throw std::bad_function_call();
    (*callback)();
}

bool DefaultMemoryReserverImpl::Fits(uint64_t size) const
{
    // The caller holds the mutex. Subtracting rather than adding avoids overflow, and the first
    // test keeps the subtraction from wrapping. Both tests are strict: with a limit of 100 and 60
    // in use, 39 fits and 40 does not.
    const uint64_t used = m_used;
    return size < m_limit && used < m_limit - size;
}

bool DefaultMemoryReserverImpl::Reserve(uint64_t size)
{
    // Copied under the lock but called outside it, so other threads can release bytes meanwhile,
    // and a Reset cannot destroy a callback that is running.
    Callback before;
    Callback purge;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        before = m_beforeReserve;
        purge = m_purge;
    }
    Call(before);

    uint64_t limit = 0;
    // The first turn tries without purging. Each later turn purges before it looks again, and
    // sleeps only if that was not enough.
    for (bool purged = false;; purged = true)
    {
        if (purged)
            Call(purge);
        {
            // The test and the addition share one lock, so two threads cannot be granted the same
            // room.
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (Fits(size))
            {
                m_used += size;
                Profiler::GetInstance()->SetReservedRam(m_used);
                return true;
            }
            // Read again on every turn, since SetLimit may change it while this request waits.
            limit = m_limit;
        }
        // Nothing that a purge frees can make room for this: fail now
        // rather than wait for ever.
        if (size >= limit)
            break;
        if (purged)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const uint64_t additionalSpace = size;
    const uint64_t cacheSize = limit;
    // The condition is false whenever this line is reached, so it serves as the report of the
    // refusal.
    OVASSERT(additionalSpace < cacheSize, "Critical error. Trying to allocate more memory than allowed");
    return false;
}

void DefaultMemoryReserverImpl::SetLimit(uint64_t limit)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_limit = limit;
    while (m_used > m_limit)
    {
        const uint64_t before = m_used;
        // The purge runs with the mutex held. Being recursive, it lets the purge release bytes on
        // this thread, but the purge must not wait for another thread that needs this budget.
        Call(m_purge);
        // A purge that frees nothing will not free anything the next time
        // either: the bytes in use stay above the limit until grants end.
        if (m_used >= before)
            break;
    }
}

void DefaultMemoryReserverImpl::Release(uint64_t size)
{
    uint64_t excess = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const uint64_t used = m_used;
        // Clamped so that the unsigned count cannot wrap: releasing 50 with 30 in use leaves 0 and
        // an excess of 20, reported once the lock is gone.
        if (size > used)
        {
            excess = size - used;
            size = used;
        }
        m_used = used - size;
        Profiler::GetInstance()->SetReservedRam(m_used);
    }
    OVASSERT(excess == 0, "Released %llu bytes more than the budget granted", static_cast<unsigned long long>(excess));
}

uint64_t DefaultMemoryReserverImpl::GetLimit() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_limit;
}

uint64_t DefaultMemoryReserverImpl::GetUsed() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_used;
}

// SubReservationReserverImpl

SubReservationReserverImpl::SubReservationReserverImpl(std::shared_ptr<MemoryReservation::Impl> parent)
    : m_parent(std::move(parent))
{
}

void SubReservationReserverImpl::Reset(std::function<void()>, std::function<void()>)
{
}

// Child grants are filled by Take from their parent, so there is nothing to request here.
bool SubReservationReserverImpl::Reserve(uint64_t)
{
    return false;
}

void SubReservationReserverImpl::SetLimit(uint64_t)
{
}

void SubReservationReserverImpl::Release(uint64_t size)
{
    // The bytes rejoin the parent grant, not the budget. The shared pointer keeps the parent alive
    // until its last child has ended.
    m_parent->m_reservationSize += size;
}

uint64_t SubReservationReserverImpl::GetLimit() const
{
    return 0;
}

uint64_t SubReservationReserverImpl::GetUsed() const
{
    return 0;
}

// MemoryReservation

MemoryReservation::Impl::Impl(uint64_t size, std::shared_ptr<IMemoryReserverImpl> reserver)
    : m_reservationSize(size), m_reserver(std::move(reserver))
{
}

MemoryReservation::Impl::~Impl()
{
    // Empty grants have no bytes or no reserver and give nothing back. For a child, the bytes
    // reach the parent here, before m_reserver is destroyed and can let the parent go.
    const uint64_t size = m_reservationSize;
    if (size != 0 && m_reserver)
        m_reserver->Release(size);
}

uint64_t MemoryReservation::Impl::Take(uint64_t size)
{
    uint64_t held = m_reservationSize;
    uint64_t taken = 0;
    do
    {
        // A failed exchange reloads held, so the amount is worked out again from the current size.
        // Asking for 130 from a grant of 100 takes 100 and leaves 0.
        taken = size < held ? size : held;
    } while (!m_reservationSize.compare_exchange_weak(held, held - taken));
    return taken;
}

MemoryReservation::MemoryReservation() : m_impl(std::make_shared<Impl>(0, nullptr))
{
}

MemoryReservation::MemoryReservation(std::shared_ptr<Impl> impl) : m_impl(std::move(impl))
{
}

MemoryReservation MemoryReservation::MakeAReservation(uint64_t size)
{
    // The branches only choose the message; neither returns, and the amount is limited by Take.
    if (m_impl->m_reservationSize == 0)
        OVASSERT(m_impl->m_reservationSize != 0, "Uninitialized MemoryReservation was used!");
    else
        OVASSERT(size <= m_impl->m_reservationSize, "Initial reservation happened to be not enough.");
    // The child never holds more than this grant had.
    auto child = std::make_shared<Impl>(0, std::make_shared<SubReservationReserverImpl>(m_impl));
    // Taken only after both objects exist, so a failed allocation cannot lose bytes. A grant of
    // 100 with a child of 30 holds 70 until the child ends, then 100 again.
    child->m_reservationSize = m_impl->Take(size);
    return MemoryReservation(std::move(child));
}

MemoryReservation MemoryReservation::SplitOff(uint64_t size)
{
    // Unlike MakeAReservation, splitting nothing off an empty grant is accepted without a report.
    if (m_impl->m_reservationSize == 0)
        OVASSERT(m_impl->m_reservationSize != 0 || size == 0, "Uninitialized MemoryReservation was used!");
    else
        OVASSERT(size <= m_impl->m_reservationSize, "Initial reservation happened to be not enough.");
    // Sharing the source's reserver makes the two grants independent. When the source is itself a
    // child, the bytes go back to its parent.
    auto split = std::make_shared<Impl>(0, m_impl->m_reserver);
    split->m_reservationSize = m_impl->Take(size);
    return MemoryReservation(std::move(split));
}

uint64_t MemoryReservation::GetSize() const
{
    return m_impl->m_reservationSize;
}

// MemoryReserver

MemoryReserver::MemoryReserver() = default;

MemoryReserver::MemoryReserver(std::function<void()> beforeReserve, std::function<void()> purge)
    : m_impl(std::make_shared<DefaultMemoryReserverImpl>())
{
    m_impl->Reset(std::move(beforeReserve), std::move(purge));
}

MemoryReserver::MemoryReserver(std::shared_ptr<IMemoryReserverImpl> impl) : m_impl(std::move(impl))
{
}

MemoryReservation MemoryReserver::Reserve(uint64_t size)
{
    OVASSERT(m_impl != nullptr, "MemoryReserver without a budget was used!");
    if (!m_impl)
        return MemoryReservation();

    // Made before the request, so that nothing can fail between the grant
    // and the record that gives it back; it holds bytes only once granted.
    auto record = std::make_shared<MemoryReservation::Impl>(0, m_impl);

    // The destructor sets the thread back to working on every way out of the scope, including a
    // refusal or a callback that throws.
    struct ThrottledState
    {
        Profiler* profiler = Profiler::GetInstance();
        uint32_t threadId = Profiler::CurrentThreadId();
        ThrottledState() { profiler->SetThreadState(threadId, Profiler::THREAD_THROTTLED); }
        ~ThrottledState() { profiler->SetThreadState(threadId, Profiler::THREAD_WORKING); }
    };
    {
        ThrottledState state;
        if (!m_impl->Reserve(size))
            return MemoryReservation();
    }
    // On refusal this is not reached, so the record ends with a size of 0 and releases nothing.
    record->m_reservationSize = size;
    return MemoryReservation(std::move(record));
}

void MemoryReserver::SetLimit(uint64_t limit)
{
    OVASSERT(m_impl != nullptr, "MemoryReserver without a budget was used!");
    if (!m_impl)
        return;
    m_impl->SetLimit(limit);
    // Published only after the purging in SetLimit has finished.
    Profiler::GetInstance()->SetCacheSize(limit);
}

uint64_t MemoryReserver::GetLimit() const
{
    return m_impl ? m_impl->GetLimit() : 0;
}

uint64_t MemoryReserver::GetUsed() const
{
    return m_impl ? m_impl->GetUsed() : 0;
}
