#include "qxframework/qxfilesystem/memoryfile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace QX
{
namespace
{
constexpr size_t kInitialCapacity = 50;

bool BoundedRead(const char* data, size_t size, size_t& position, char* destination, size_t count, size_t* read)
{
    size_t copied = 0;
    bool ok = false;
    if (data && position <= size && count <= size - position)
    {
        copied = count;
        ok = true;
    }
    else
    {
        copied = data && position < size ? size - position : 0;
    }
    if (copied != 0)
        std::memcpy(destination, data + position, copied);
    position = ok ? position + count : size;
    if (read)
        *read = copied;
    return ok;
}

bool BoundedWrite(char* data, size_t size, size_t& position, const char* source, size_t count)
{
    if (!data || position > size || count > size - position)
        return false;
    if (count != 0)
        std::memcpy(data + position, source, count);
    position += count;
    return true;
}

// The smallest power of two greater than value; 0 when there is none that
// an allocation can have (at most PTRDIFF_MAX bytes).
size_t PowerOfTwoAbove(size_t value)
{
    size_t p = 1;
    while (p <= value)
    {
        if (p > static_cast<size_t>(PTRDIFF_MAX) / 2)
            return 0;
        p <<= 1;
    }
    return p;
}
} // namespace

MemoryFile::MemoryFile(const char* source, size_t size) : m_data(new (std::nothrow) char[size]()), m_size(size)
{
    if (!m_data)
        m_size = 0;
    else if (source && size != 0)
        std::memcpy(m_data.get(), source, size);
}

bool MemoryFile::Read(char* destination, size_t count, size_t* read) const
{
    return BoundedRead(m_data.get(), m_size, m_position, destination, count, read);
}

bool MemoryFile::Write(const char* source, size_t count)
{
    return BoundedWrite(m_data.get(), m_size, m_position, source, count);
}

MemoryFileAppenable::MemoryFileAppenable()
    : m_data(static_cast<char*>(std::calloc(kInitialCapacity, 1))), m_size(0),
      m_capacity(m_data ? kInitialCapacity : 0)
{
}

MemoryFileAppenable::MemoryFileAppenable(size_t size)
    : m_data(static_cast<char*>(std::calloc(size == 0 ? 1 : size, 1))), m_size(m_data ? size : 0),
      m_capacity(m_data ? size : 0)
{
}

MemoryFileAppenable::MemoryFileAppenable(char* data, size_t size)
    : m_data(data), m_size(data ? size : 0), m_capacity(data ? size : 0)
{
}

MemoryFileAppenable::~MemoryFileAppenable()
{
    std::free(m_data);
}

bool MemoryFileAppenable::Read(char* destination, size_t count, size_t* read) const
{
    return BoundedRead(m_data, m_size, m_position, destination, count, read);
}

bool MemoryFileAppenable::Write(const char* source, size_t count)
{
    if (!m_data || count > ~size_t(0) - m_position)
        return false;
    const size_t end = m_position + count;
    if (end >= m_size)
    {
        if (m_capacity < end + 1)
        {
            const size_t capacity = PowerOfTwoAbove(end);
            if (capacity == 0)
                return false;
            char* grown = static_cast<char*>(std::realloc(m_data, capacity));
            if (!grown)
                return false;
            m_data = grown;
            m_capacity = capacity;
        }
        // Bytes skipped by a seek past the end read as zero, not as old heap.
        if (m_position > m_size)
            std::memset(m_data + m_size, 0, m_position - m_size);
        m_size = end;
    }
    if (count != 0)
        std::memcpy(m_data + m_position, source, count);
    m_position = end;
    return true;
}

MemoryFileNoCopy::MemoryFileNoCopy(char* data, size_t size)
    : m_data(data), m_writable(data), m_size(data ? size : 0)
{
}

MemoryFileNoCopy::MemoryFileNoCopy(const char* data, size_t size)
    : m_data(data), m_writable(nullptr), m_size(data ? size : 0)
{
}

bool MemoryFileNoCopy::Read(char* destination, size_t count, size_t* read) const
{
    return BoundedRead(m_data, m_size, m_position, destination, count, read);
}

bool MemoryFileNoCopy::Write(const char* source, size_t count)
{
    return BoundedWrite(m_writable, m_size, m_position, source, count);
}
} // namespace QX
