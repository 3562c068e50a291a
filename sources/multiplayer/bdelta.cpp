#include "multiplayer/bdelta.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "configsettings/configmanager.h"
#include "qxframework/qxassert.h"

namespace
{
constexpr uint8_t kRawForm = 0x0A;
constexpr uint8_t kOperationForm = 0x0B;

enum Operation : uint8_t
{
    OpNone = 0,
    OpCopy = 1,
    OpSkip = 2,
    OpInsert = 3,
};

enum Result
{
    Ok = 0,
    OutOfMemory = 1,
    Malformed = 2,
    PastOldData = 3,
};

// A growable byte array: starts at 16 bytes and doubles; one spare byte
// beyond the capacity holds the trailing zero of a handed-out result.
struct Buffer
{
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;

    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(data); }

    void Swap(Buffer& other)
    {
        std::swap(data, other.data);
        std::swap(size, other.size);
        std::swap(capacity, other.capacity);
    }

    bool Reserve(size_t extra)
    {
        if (!data)
        {
            data = static_cast<uint8_t*>(std::malloc(16 + 1));
            if (!data)
                return false;
            capacity = 16;
        }
        if (extra > SIZE_MAX / 4 - size)
            return false;
        size_t wanted = capacity;
        while (size + extra > wanted)
            wanted *= 2;
        if (wanted != capacity)
        {
            void* grown = std::realloc(data, wanted + 1);
            if (!grown)
                return false;
            data = static_cast<uint8_t*>(grown);
            capacity = wanted;
        }
        return true;
    }
    bool Append(const void* bytes, size_t count)
    {
        if (!Reserve(count))
            return false;
        if (count)
            std::memcpy(data + size, bytes, count);
        size += count;
        return true;
    }
    bool Byte(uint8_t value) { return Append(&value, 1); }
    // The bytes with a zero after them, owned by the caller from now on.
    uint8_t* Release()
    {
        if (!Reserve(0))
            return nullptr;
        data[size] = 0;
        uint8_t* out = data;
        data = nullptr;
        size = capacity = 0;
        return out;
    }
};

bool WriteOperation(Buffer& out, uint8_t op, size_t length, const uint8_t* literal)
{
    OVASSERT(op >= 1 && op <= 3, "");
    int lengthBytes = 4;
    if (length == 1)
        lengthBytes = 0;
    else if (length <= 0xFF)
        lengthBytes = 1;
    else if (length <= 0xFFFF)
        lengthBytes = 2;
    else if (length <= 0xFFFFFF)
        lengthBytes = 3;
    if (!out.Byte(static_cast<uint8_t>(lengthBytes * 4 + op)))
        return false;
    for (int i = lengthBytes - 1; i >= 0; --i)
        if (!out.Byte(static_cast<uint8_t>(length >> (8 * i))))
            return false;
    if (op == OpInsert)
        return out.Append(literal, length);
    return true;
}

int Decode(const uint8_t* old, size_t oldSize, const uint8_t* patch, size_t patchSize, Buffer& out)
{
    if (patchSize == 0 || (patch[0] != kRawForm && patch[0] != kOperationForm))
        return Malformed;
    if (!out.Reserve(0))
        return OutOfMemory;
    if (patch[0] == kRawForm)
        return out.Append(patch + 1, patchSize - 1) ? Ok : OutOfMemory;
    size_t at = 1;
    size_t oldAt = 0;
    while (at < patchSize)
    {
        const uint8_t head = patch[at++];
        const uint8_t op = head & 3;
        const size_t lengthBytes = head >> 2;
        if (op == OpNone || head >= 20)
            return Malformed;
        uint64_t length = 1;
        if (lengthBytes)
        {
            if (patchSize - at < lengthBytes)
                return Malformed;
            length = 0;
            for (size_t i = 0; i < lengthBytes; ++i)
                length = (length << 8) | patch[at++];
        }
        if (op == OpInsert)
        {
            if (patchSize - at < length)
                return Malformed;
            if (!out.Append(patch + at, length))
                return OutOfMemory;
            at += length;
            continue;
        }
        if (oldSize - oldAt < length)
            return PastOldData;
        if (op == OpCopy && !out.Append(old + oldAt, length))
            return OutOfMemory;
        oldAt += length;
    }
    return Ok;
}

// The furthest old positions per edit distance and diagonal, row after row
// in one array (row d: d + 1 values for k = -d, -d + 2, ..., d).
struct Triangle
{
    uint32_t* values = nullptr;
    size_t capacity = 0;
    size_t limit = 0; // values the search budget allows
    long solution_d = -1;
    long solution_k = 0;
    size_t solution_ptr = 0;

    explicit Triangle(size_t budget) : limit(budget / sizeof(uint32_t)) {}
    Triangle(const Triangle&) = delete;
    Triangle& operator=(const Triangle&) = delete;
    ~Triangle() { std::free(values); }

    // Room for `count` values; false past the budget or when memory ran out.
    bool Hold(size_t count)
    {
        if (count <= capacity)
            return true;
        if (count > limit)
            return false;
        size_t wanted = capacity ? capacity : 16;
        while (wanted < count)
            wanted *= 2;
        if (wanted > limit)
            wanted = limit;
        void* grown = std::realloc(values, wanted * sizeof(uint32_t));
        if (!grown)
            return false;
        values = static_cast<uint32_t*>(grown);
        capacity = wanted;
        return true;
    }
};

size_t RowStart(long d)
{
    return static_cast<size_t>(d) * static_cast<size_t>(d + 1) / 2;
}

// Whether the furthest point of (d, k) came down from diagonal k + 1 (an
// insertion) rather than right from k - 1 (a deletion).
bool CameDown(const uint32_t* previousRow, long d, long k)
{
    const long i = (k + d) / 2;
    return k == -d || (k != d && previousRow[i - 1] < previousRow[i]);
}

// The operation form, or false when it cannot be made (sizes out of range,
// search budget spent, memory ran out).
bool EncodeOperations(const uint8_t* old, size_t oldSize, const uint8_t* new_, size_t newSize, size_t budget,
                      uint64_t steps, Buffer& out)
{
    const uint64_t limit32 = 0xFFFFFFFFull;
    const uint64_t limit31 = 0x7FFFFFFFull;
    if (oldSize >= limit32 || newSize >= limit32 - oldSize || oldSize >= limit31 || newSize >= limit31 - oldSize)
        return false;
    const long N = static_cast<long>(oldSize);
    const long M = static_cast<long>(newSize);

    Triangle triangle(budget);
    if (!triangle.Hold(1))
        return false;
    long prefix = 0;
    while (prefix < N && prefix < M && old[prefix] == new_[prefix])
        ++prefix;
    triangle.values[0] = static_cast<uint32_t>(prefix);
    if (prefix == N && prefix == M)
    {
        triangle.solution_d = 0;
        triangle.solution_k = 0;
        triangle.solution_ptr = 0;
    }
    for (long d = 1; triangle.solution_d < 0 && d <= N + M; ++d)
    {
        const size_t rowStart = RowStart(d);
        if (!triangle.Hold(rowStart + d + 1))
            return false;
        const uint32_t* previous = triangle.values + RowStart(d - 1);
        uint32_t* row = triangle.values + rowStart;
        for (long k = -d; k <= d; k += 2)
        {
            const long i = (k + d) / 2;
            long x = CameDown(previous, d, k) ? previous[i] : previous[i - 1] + 1;
            long y = x - k;
            const long from = x;
            while (x < N && y < M && old[x] == new_[y])
            {
                ++x;
                ++y;
            }
            // Repetitive bytes let every diagonal run far, O(N * D) in all:
            // past the step budget the raw form is cheaper than the wait.
            const uint64_t spent = 1 + static_cast<uint64_t>(x - from);
            if (spent > steps)
                return false;
            steps -= spent;
            row[i] = static_cast<uint32_t>(x);
            if (x >= N && y >= M)
            {
                OVASSERT(x == N && y == M, "");
                triangle.solution_d = d;
                triangle.solution_k = k;
                triangle.solution_ptr = rowStart + i;
                break;
            }
        }
    }
    OVASSERT(triangle.solution_d >= 0, "");
    if (triangle.solution_d < 0)
        return false;
    const long D = triangle.solution_d;

    // Trace the path back: one byte per step, an insertion or a deletion.
    uint8_t* path = static_cast<uint8_t*>(std::malloc(D + 1));
    if (!path)
        return false;
    long k = triangle.solution_k;
    for (long d = D; d >= 1; --d)
    {
        const bool down = CameDown(triangle.values + RowStart(d - 1), d, k);
        path[d] = down ? OpInsert : OpSkip;
        k += down ? 1 : -1;
    }

    // Emit the steps forward; equal neighbouring steps merge into one
    // operation, which a diagonal run (a copy) ends.
    bool ok = out.Byte(kOperationForm);
    const uint8_t* newAt = new_;
    const uint8_t* const newEnd = new_ + newSize;
    if (ok && prefix > 0)
    {
        ok = WriteOperation(out, OpCopy, prefix, nullptr);
        newAt += prefix;
    }
    uint8_t pending = OpNone;
    size_t pendingCount = 0;
    auto flush = [&]() {
        if (pending == OpNone)
            return true;
        const bool written = WriteOperation(out, pending, pendingCount, newAt);
        if (pending == OpInsert)
            newAt += pendingCount;
        pending = OpNone;
        pendingCount = 0;
        return written;
    };
    long d = 0;
    k = 0;
    size_t p = 0;
    for (d = 1; ok && d <= D; ++d)
    {
        const uint8_t op = path[d];
        const long fromK = k;
        k += op == OpInsert ? -1 : 1;
        const uint32_t* from = triangle.values + RowStart(d - 1) + (fromK + d - 1) / 2;
        const uint32_t* p2 = triangle.values + RowStart(d) + (k + d) / 2;
        p = static_cast<size_t>(p2 - triangle.values);
        size_t start = *from;
        if (op == OpSkip)
        {
            OVASSERT(*p2 > *from, "");
            ++start;
        }
        else
        {
            OVASSERT(*p2 >= *from, "");
        }
        const size_t run = *p2 >= start ? *p2 - start : 0;
        if (op == pending)
        {
            ++pendingCount;
        }
        else
        {
            ok = flush();
            pending = op;
            pendingCount = 1;
        }
        if (ok && run > 0)
        {
            ok = flush() && WriteOperation(out, OpCopy, run, nullptr);
            newAt += run;
        }
    }
    std::free(path);
    if (!ok)
        return false;
    // A trailing skip is dropped: the decoder need not use up the old data.
    if (pending == OpInsert && !flush())
        return false;
    if (D > 0)
    {
        OVASSERT(d - 1 == triangle.solution_d, "");
        OVASSERT(k == triangle.solution_k, "");
        OVASSERT(p == triangle.solution_ptr, "");
    }
    OVASSERT(newAt == newEnd, "");
    return true;
}

uint64_t ConfiguredStepBudget()
{
    if (!ConfigManager::IsConfigLoaded())
        return k_bdeltaDefaultStepBudget;
    const int steps = ConfigManager::GetIntVariable("deltaSearchSteps");
    return steps > 0 ? static_cast<uint64_t>(steps) : 0;
}

size_t ConfiguredSearchBudget()
{
    if (!ConfigManager::IsConfigLoaded())
        return k_bdeltaDefaultSearchBudget;
    const int kilobytes = ConfigManager::GetIntVariable("deltaSearchBudgetKB");
    return kilobytes > 0 ? static_cast<size_t>(kilobytes) * 1024 : 0;
}

void Clear(void** out, size_t* outSize)
{
    if (out)
        *out = nullptr;
    if (outSize)
        *outSize = 0;
}

void HandOut(Buffer& buffer, void** out, size_t* outSize)
{
    const size_t size = buffer.size;
    if (out)
        *out = buffer.Release();
    if (outSize)
        *outSize = size;
}
} // namespace

int bdelta_diff(const void* oldData, size_t oldSize, const void* newData, size_t newSize, void** patch,
                size_t* patchSize)
{
    return bdelta_diff_budget(oldData, oldSize, newData, newSize, patch, patchSize, ConfiguredSearchBudget(),
                              ConfiguredStepBudget());
}

int bdelta_diff_budget(const void* oldData, size_t oldSize, const void* newData, size_t newSize, void** patch,
                       size_t* patchSize, size_t searchBudget, uint64_t stepBudget)
{
    Clear(patch, patchSize);
    const uint8_t* old = static_cast<const uint8_t*>(oldData);
    const uint8_t* new_ = static_cast<const uint8_t*>(newData);
    Buffer result;
    if (newSize == 0)
    {
        if (!result.Byte(kRawForm))
            return OutOfMemory;
        HandOut(result, patch, patchSize);
        return Ok;
    }
    Buffer operations;
    if (EncodeOperations(old, oldSize, new_, newSize, searchBudget, stepBudget, operations) && operations.size <= newSize)
    {
        // Every patch is proven by decoding it before it leaves.
        Buffer check;
        const int decoded = Decode(old, oldSize, operations.data, operations.size, check);
        if (decoded == OutOfMemory)
            return OutOfMemory;
        if (decoded == Ok && check.size == newSize && std::memcmp(check.data, new_, newSize) == 0)
            result.Swap(operations);
        else
            OVASSERT(0, "");
    }
    if (result.size == 0 && !(result.Byte(kRawForm) && result.Append(new_, newSize)))
        return OutOfMemory;
    HandOut(result, patch, patchSize);
    return Ok;
}

int bdelta_patch(const void* oldData, size_t oldSize, const void* patch, size_t patchSize, void** result,
                 size_t* resultSize)
{
    Clear(result, resultSize);
    Buffer out;
    const int status = Decode(static_cast<const uint8_t*>(oldData), oldSize, static_cast<const uint8_t*>(patch),
                              patchSize, out);
    if (status != Ok)
        return status;
    if (result && !out.Reserve(0))
        return OutOfMemory;
    HandOut(out, result, resultSize);
    return Ok;
}
