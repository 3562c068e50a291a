#pragma once

// Entry numbers of cached blocks, least recently stamped on top. The stamps
// live in a vector owned by the block index; an entry may occur more than
// once. The heap's own mutex is taken inside the cache lock or alone.

#include <cstdint>
#include <mutex>
#include <vector>

namespace ProjectIO
{
class MinHeap
{
public:
    explicit MinHeap(const std::vector<int64_t>* values) : m_values(values) {}
    MinHeap(const MinHeap&) = delete;
    MinHeap& operator=(const MinHeap&) = delete;

    // Each takes the heap's mutex.
    void Push(uint64_t x);
    void Rebuild();
    // Removes the top and returns it; false when the heap is empty.
    bool PopTop(uint64_t& top);
    void Clear();
    size_t Count() const;
    // The entries in heap order.
    std::vector<uint64_t> Entries() const;
    std::mutex& GetMutex() const { return m_mutex; }

    // The caller holds the mutex.
    void SiftDown(size_t k);
    void Pop();

private:
    bool Less(uint64_t a, uint64_t b) const;

    const std::vector<int64_t>* m_values;
    std::vector<uint64_t> m_entries;
    mutable std::mutex m_mutex;
};
} // namespace ProjectIO
