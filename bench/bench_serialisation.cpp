// Writes the world state's fixed table and a vector of 10^6 counting points
// into a growable memory file, field by field as the serialisation does, and
// prints the cost per field and the throughput next to a plain memcpy of the
// same bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"
#include "qxframework/qxserialisation/recordlayouts.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 7;

struct Result
{
    double seconds = 1e300; // best of the runs
    size_t bytes = 0;
};

template <typename T>
Result TimeWrite(const T& value)
{
    Result result;
    for (int run = 0; run < kRuns; ++run)
    {
        QX::FileHandle handle(new QX::MemoryFileAppenable(), "bench");
        auto start = Clock::now();
        QXSerialisation::Write(handle, value);
        std::chrono::duration<double> elapsed = Clock::now() - start;
        result.seconds = std::min(result.seconds, elapsed.count());
        result.bytes = handle.GetSize();
    }
    return result;
}

double TimeMemcpy(size_t bytes)
{
    std::vector<char> source(bytes, 1), destination(bytes);
    double best = 1e300;
    unsigned sink = 0;
    for (int run = 0; run < kRuns; ++run)
    {
        source[static_cast<size_t>(run) % bytes] = static_cast<char>(run);
        auto start = Clock::now();
        std::memcpy(destination.data(), source.data(), bytes);
        std::chrono::duration<double> elapsed = Clock::now() - start;
        sink += static_cast<unsigned char>(destination[static_cast<size_t>(run) % bytes]);
        best = std::min(best, elapsed.count());
    }
    if (sink == 12345u)
        std::printf(" ");
    return best;
}

void Report(const char* name, size_t fields, const Result& r)
{
    const double memcpySeconds = TimeMemcpy(r.bytes);
    std::printf("%-28s %10zu fields %12zu bytes  %7.2f ns/field  %9.1f MB/s   memcpy %9.1f MB/s (%.1fx)\n", name,
                fields, r.bytes, r.seconds * 1e9 / static_cast<double>(fields), r.bytes / r.seconds / 1e6,
                r.bytes / memcpySeconds / 1e6, r.seconds / memcpySeconds);
}
} // namespace

int main()
{
    auto table = std::make_unique<StateSync::UserAudioRecord>();
    for (int slot = 0; slot < StateSync::UserAudioRecord::kSlots; ++slot)
    {
        for (int i = 0; i < StateSync::UserAudioRecord::kSamples; ++i)
            table->entries[slot].samples[i] = static_cast<int16_t>(slot * 31 + i);
        table->entries[slot].timeStamp = slot;
    }
    table->tail = 0;
    const size_t tableFields =
        StateSync::UserAudioRecord::kSlots * (StateSync::UserAudioRecord::kSamples + 1) + 1;

    const size_t count = 1000000;
    std::vector<CountingPointManager::ColorPoint> points(count);
    for (size_t i = 0; i < count; ++i)
        points[i] = {glm::vec3(static_cast<float>(i), 1.0f, 2.0f), static_cast<int32_t>(i % 7), static_cast<int32_t>(i)};
    const size_t pointFields = 1 + count * 5; // count, then x, y, z, colour, id

    std::printf("Serialisation into a growable memory file (best of %d runs)\n", kRuns);
    Report("world state fixed table", tableFields, TimeWrite(*table));
    Report("10^6 counting points", pointFields, TimeWrite(points));
    return 0;
}
