// QXSerialisation reads of every record kind. The first byte picks the kind;
// the rest is read as one value, and as a vector of values. A value that
// reads cleanly is written, read back and written again: the two writes must
// be the same bytes.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "fuzzsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"
#include "qxframework/qxserialisation/recordlayouts.h"

namespace
{
template <typename T>
std::string Encode(const T& value)
{
    QX::FileHandle out(new QX::MemoryFileAppenable(), "out");
    QXSerialisation::Write(out, value);
    return std::string(out.GetPointerConst(), out.GetSize());
}

template <typename T>
void Try(const uint8_t* data, size_t size)
{
    T value{};
    try
    {
        QX::FileHandle in(new QX::MemoryFileNoCopy(reinterpret_cast<const char*>(data), size), "in");
        QXSerialisation::Read(in, value);
    }
    catch (const std::runtime_error&)
    {
        return;
    }
    const std::string once = Encode(value);
    T again{};
    QX::FileHandle in(new QX::MemoryFileNoCopy(once.data(), once.size()), "again");
    QXSerialisation::Read(in, again);
    if (Encode(again) != once)
        std::abort();
}

template <typename T>
void TryBoth(const uint8_t* data, size_t size)
{
    Try<T>(data, size);
    Try<std::vector<T>>(data, size);
}

// A fixed-size record too big for a local: read into the heap.
void TryAudio(const uint8_t* data, size_t size)
{
    auto value = std::make_unique<StateSync::UserAudioRecord>();
    try
    {
        QX::FileHandle in(new QX::MemoryFileNoCopy(reinterpret_cast<const char*>(data), size), "in");
        QXSerialisation::Read(in, *value);
    }
    catch (const std::runtime_error&)
    {
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t kind = data[0];
    ++data;
    --size;
    switch (kind % 20)
    {
    case 0: TryBoth<CountingPointManager::ColorPoint>(data, size); break;
    case 1: TryBoth<MeasuringToolManager::Anchor>(data, size); break;
    case 2: TryBoth<MeasuringToolManager::AngleAnchor>(data, size); break;
    case 3: TryBoth<DecoratorToolManager::Arrow>(data, size); break;
    case 4: TryBoth<DecoratorToolManager::Box>(data, size); break;
    case 5: TryBoth<LabelManager::PlacedLeaderLabelInfo>(data, size); break;
    case 6: TryBoth<LabelManager::PlacedLabelInfo>(data, size); break;
    case 7: TryBoth<DrawingManager::DrawingNode>(data, size); break;
    case 8: TryBoth<OnionTrackingManager::OnionPointSeries>(data, size); break;
    case 9: TryBoth<MaskStroke>(data, size); break;
    case 10: TryBoth<WhiteboardStroke>(data, size); break;
    case 11: TryAudio(data, size); break;
    case 12: TryBoth<Raster>(data, size); break;
    case 13: TryBoth<std::string>(data, size); break;
    case 14: Try<std::vector<std::vector<MeasuringToolManager::Anchor>>>(data, size); break;
    case 15: Try<std::map<std::string, std::vector<float>>>(data, size); break;
    case 16: Try<std::map<int32_t, std::vector<DrawingManager::DrawingNode>>>(data, size); break;
    case 17: TryBoth<glm::mat4>(data, size); break;
    case 18: TryBoth<glm::quat>(data, size); break;
    case 19: TryBoth<std::pair<int64_t, double>>(data, size); break;
    }
    return 0;
}
