#include "projectfileio/project/minheap.h"

#include <utility>

#include "qxframework/qxassert.h"

namespace ProjectIO
{
bool MinHeap::Less(uint64_t a, uint64_t b) const
{
    // Stamps compare as unsigned numbers; entries without a stamp sort last.
    const uint64_t count = m_values->size();
    const uint64_t va = a < count ? static_cast<uint64_t>((*m_values)[a]) : UINT64_MAX;
    const uint64_t vb = b < count ? static_cast<uint64_t>((*m_values)[b]) : UINT64_MAX;
    return va < vb;
}

void MinHeap::Push(uint64_t x)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::vector<int64_t>* values = m_values;
    OVASSERT(x < values->size(), "Invalid position");
    if (x >= values->size())
        return;
    m_entries.push_back(x);
    size_t k = m_entries.size() - 1;
    while (k > 0)
    {
        const size_t parent = (k - 1) / 2;
        if (!Less(m_entries[k], m_entries[parent]))
            break;
        std::swap(m_entries[k], m_entries[parent]);
        k = parent;
    }
}

void MinHeap::SiftDown(size_t k)
{
    const size_t count = m_entries.size();
    for (;;)
    {
        size_t smallest = k;
        const size_t left = 2 * k + 1;
        const size_t right = 2 * k + 2;
        if (left < count && Less(m_entries[left], m_entries[smallest]))
            smallest = left;
        if (right < count && Less(m_entries[right], m_entries[smallest]))
            smallest = right;
        if (smallest == k)
            return;
        std::swap(m_entries[k], m_entries[smallest]);
        k = smallest;
    }
}

void MinHeap::Rebuild()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t j = m_entries.size() / 2; j-- > 0;)
        SiftDown(j);
}

void MinHeap::Pop()
{
    if (m_entries.empty())
        return;
    m_entries.front() = m_entries.back();
    m_entries.pop_back();
    if (m_entries.size() >= 2)
        SiftDown(0);
}

bool MinHeap::PopTop(uint64_t& top)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_entries.empty())
        return false;
    top = m_entries.front();
    Pop();
    return true;
}

void MinHeap::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

size_t MinHeap::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

std::vector<uint64_t> MinHeap::Entries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}
} // namespace ProjectIO
