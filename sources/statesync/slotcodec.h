#pragma once

// The encodings of the slot values and of the items that carry them, over
// the annotation managers' own Serialise functions. Decoding refuses a count
// that the bytes left cannot hold as whole records before anything grows:
// the bytes come from peers and from files.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"
#include "statesync/worldstate.h"

namespace StateSync
{
namespace SlotCodec
{
// The fewest bytes one record takes on the wire.
template <typename T>
struct RecordSize;
template <>
struct RecordSize<CountingPointManager::ColorPoint>
{
    static constexpr size_t value = 20;
};
template <>
struct RecordSize<DecoratorToolManager::Arrow>
{
    static constexpr size_t value = DecoratorToolManager::k_arrowRecordSize;
};
template <>
struct RecordSize<DecoratorToolManager::Box>
{
    static constexpr size_t value = DecoratorToolManager::k_boxRecordSize;
};
template <>
struct RecordSize<MeasuringToolManager::AngleAnchor>
{
    static constexpr size_t value = 40;
};
template <>
struct RecordSize<MeasuringToolManager::Anchor>
{
    static constexpr size_t value = 20;
};
template <>
struct RecordSize<WhiteboardStroke>
{
    static constexpr size_t value = 36;
};
template <>
struct RecordSize<MaskStroke>
{
    static constexpr size_t value = 84;
};
template <>
struct RecordSize<DrawingManager::DrawingNode>
{
    static constexpr size_t value = 50;
};
// position, an empty text, scale
template <>
struct RecordSize<LabelManager::PlacedLabelInfo>
{
    static constexpr size_t value = 12 + 4 + 4;
};
// version, position, an empty text, scale, second position
template <>
struct RecordSize<LabelManager::PlacedLeaderLabelInfo>
{
    static constexpr size_t value = 4 + 12 + 4 + 4 + 12;
};

// The count of a list (ReadInt 191), refused when the bytes left cannot
// hold that many records of at least minSize bytes.
inline size_t ReadCount(QXSerialisation::Serialiser& s, size_t minSize)
{
    return s.ReadCount(QXSerialisation::Detail::Basic<int32_t>::readNumber, minSize);
}

template <typename T>
void ReadRecords(QXSerialisation::Serialiser& s, std::vector<T>& value)
{
    std::vector<T> records(ReadCount(s, RecordSize<T>::value));
    for (T& record : records)
        s.Read(record);
    value.swap(records);
}

// Values the serialisation's own readers already check.
inline void Decode(QXSerialisation::Serialiser& s, std::string& v) { s.Read(v); }
inline void Decode(QXSerialisation::Serialiser& s, std::vector<std::string>& v) { s.Read(v); }
inline void Decode(QXSerialisation::Serialiser& s, std::map<std::string, float>& v) { s.Read(v); }
inline void Decode(QXSerialisation::Serialiser& s, std::map<std::string, glm::mat4>& v) { s.Read(v); }
inline void Decode(QXSerialisation::Serialiser& s, std::map<int32_t, int32_t>& v) { s.Read(v); }
inline void Decode(QXSerialisation::Serialiser& s, std::vector<std::pair<float, glm::vec3>>& v) { s.Read(v); }
inline void Decode(QXSerialisation::Serialiser& s, std::vector<std::pair<float, float>>& v) { s.Read(v); }
inline void Decode(QXSerialisation::Serialiser& s, std::vector<std::pair<uint16_t, uint32_t>>& v) { s.Read(v); }
inline void Decode(QXSerialisation::Serialiser& s, Raster& v) { s.Read(v); }

// Lists of records.
template <typename T>
void Decode(QXSerialisation::Serialiser& s, std::vector<T>& v)
{
    ReadRecords(s, v);
}

inline void Decode(QXSerialisation::Serialiser& s, std::vector<MeasuringToolManager::Measurement>& v)
{
    std::vector<MeasuringToolManager::Measurement> lists(ReadCount(s, 4));
    for (MeasuringToolManager::Measurement& list : lists)
        ReadRecords(s, list);
    v.swap(lists);
}

// Per series: the id, the colour (3 int32), then the frame map (a count and
// 16 bytes per frame). A repeated id keeps the later series.
inline void Decode(QXSerialisation::Serialiser& s, std::map<int32_t, OnionTrackingManager::OnionPointSeries>& v)
{
    const size_t count = ReadCount(s, 4 + 12 + 4);
    std::map<int32_t, OnionTrackingManager::OnionPointSeries> series;
    for (size_t i = 0; i < count; ++i)
    {
        int32_t id = 0;
        OnionTrackingManager::OnionPointSeries one;
        s.Read(id);
        s.Read(one);
        series[id] = std::move(one);
    }
    v.swap(series);
}

inline void Encode(QXSerialisation::Serialiser& s, const std::map<int32_t, OnionTrackingManager::OnionPointSeries>& v)
{
    s.WriteCount(v.size());
    for (const auto& entry : v)
    {
        s.Write(entry.first);
        s.Write(entry.second);
    }
}

template <typename T>
void Encode(QXSerialisation::Serialiser& s, const T& v)
{
    s.Write(v);
}

template <typename T>
std::string Encode(const T& value)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "");
    QXSerialisation::Serialiser s(file, true);
    Encode(s, value);
    return std::string(file.GetPointerConst(), file.GetSize());
}

// A value decoded from the bytes' start; throws the serialisation error
// when they do not hold one.
template <typename T>
void DecodeBytes(const char* data, size_t size, T& value)
{
    QX::FileHandle view(new QX::MemoryFileNoCopy(data, size), "");
    QXSerialisation::Serialiser s(view, false);
    Decode(s, value);
}
} // namespace SlotCodec
} // namespace StateSync
