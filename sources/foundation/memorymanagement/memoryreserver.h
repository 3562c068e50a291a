#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "qxframework/qxexport.h"

// A byte budget. The owning handle destroys the concrete type.
class ORV_API IMemoryReserverImpl
{
public:
    // Replaces both callbacks: one called at the start of every request, one
    // asked to free memory while the budget is full.
    virtual void Reset(std::function<void()> beforeReserve, std::function<void()> purge) = 0;
    // Grants size bytes, waiting and purging until they fit. Returns false,
    // granting nothing, for a request that can never fit.
    virtual bool Reserve(uint64_t size) = 0;
    virtual void SetLimit(uint64_t limit) = 0;
    virtual void Release(uint64_t size) = 0;
    virtual uint64_t GetLimit() const = 0;
    virtual uint64_t GetUsed() const = 0;

protected:
    ~IMemoryReserverImpl() = default;
};

// One grant from a budget, shared by its copies. Its bytes go back when the
// last copy (and the last grant carved from it) is gone.
class ORV_API MemoryReservation
{
public:
    struct Impl;

    // An empty grant: no bytes, no budget.
    MemoryReservation();

    // A child grant carved out of this one; its bytes come back to this grant.
    MemoryReservation MakeAReservation(uint64_t size);
    // An independent grant split off this one; its bytes go straight back to
    // the budget. Never takes more than this grant holds.
    MemoryReservation SplitOff(uint64_t size);
    // Bytes this grant still holds.
    uint64_t GetSize() const;

private:
    friend class MemoryReserver;
    explicit MemoryReservation(std::shared_ptr<Impl> impl);

    std::shared_ptr<Impl> m_impl;
};

// A shared handle to one budget; copies share it.
class ORV_API MemoryReserver
{
public:
    // A handle without a budget; requests on it are refused.
    MemoryReserver();
    // A new budget with limit 0: the owner sets the limit right away.
    MemoryReserver(std::function<void()> beforeReserve, std::function<void()> purge);
    // A handle over a given budget.
    explicit MemoryReserver(std::shared_ptr<IMemoryReserverImpl> impl);

    // Waits until size bytes fit and returns them as a grant. A request of at
    // least the whole limit can never fit: it is reported and an empty grant
    // comes back at once.
    MemoryReservation Reserve(uint64_t size);
    // Sets the limit, purging while more is in use, and publishes it.
    void SetLimit(uint64_t limit);
    uint64_t GetLimit() const;
    uint64_t GetUsed() const;

private:
    std::shared_ptr<IMemoryReserverImpl> m_impl;
};
