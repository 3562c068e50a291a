#pragma once

#include <atomic>
#include <mutex>

#include "foundation/memorymanagement/memoryreserver.h"

// The budget every MemoryReserver creates.
class DefaultMemoryReserverImpl final : public IMemoryReserverImpl
{
public:
    void Reset(std::function<void()> beforeReserve, std::function<void()> purge) override;
    bool Reserve(uint64_t size) override;
    void SetLimit(uint64_t limit) override;
    void Release(uint64_t size) override;
    uint64_t GetLimit() const override;
    uint64_t GetUsed() const override;

private:
    using Callback = std::shared_ptr<const std::function<void()>>;
    static void Call(const Callback& callback);
    // Whether size more bytes keep the bytes in use strictly below the limit.
    bool Fits(uint64_t size) const;

    uint64_t m_limit = 0;
    // Recursive: SetLimit purges with the lock held, and the purge releases
    // grants on the same thread.
    mutable std::recursive_mutex m_mutex;
    std::atomic<uint64_t> m_used{0};
    // Shared so that a request can call them without holding the lock.
    Callback m_beforeReserve;
    Callback m_purge;
};

// The budget of a child grant: bytes released go back to the parent grant.
class SubReservationReserverImpl final : public IMemoryReserverImpl
{
public:
    explicit SubReservationReserverImpl(std::shared_ptr<MemoryReservation::Impl> parent);

    void Reset(std::function<void()> beforeReserve, std::function<void()> purge) override;
    // Grants nothing: a child's bytes come from its parent only.
    bool Reserve(uint64_t size) override;
    void SetLimit(uint64_t limit) override;
    void Release(uint64_t size) override;
    uint64_t GetLimit() const override;
    uint64_t GetUsed() const override;

private:
    std::shared_ptr<MemoryReservation::Impl> m_parent;
};

// The record that the copies of one grant share.
struct MemoryReservation::Impl
{
    Impl(uint64_t size, std::shared_ptr<IMemoryReserverImpl> reserver);
    // Gives the bytes still held back to the reserver.
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Takes up to size bytes out of this grant and returns how many it took.
    uint64_t Take(uint64_t size);

    // Atomic because a child may end on another thread than its parent.
    std::atomic<uint64_t> m_reservationSize;
    std::shared_ptr<IMemoryReserverImpl> m_reserver; // may be empty
};
