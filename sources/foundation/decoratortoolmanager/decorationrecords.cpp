#include <cmath>
#include <cstring>

#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "logging/logging.h"

namespace
{
// Fixed-size little-endian fields, as the records lay them out.
class Reader
{
public:
    explicit Reader(const char* data) : m_at(data) {}
    template <typename T>
    T Get()
    {
        T value;
        std::memcpy(&value, m_at, sizeof(T));
        m_at += sizeof(T);
        return value;
    }
    glm::vec4 Vec4()
    {
        glm::vec4 v;
        for (int i = 0; i < 4; ++i)
            v[i] = Get<float>();
        return v;
    }
    glm::ivec4 IVec4()
    {
        glm::ivec4 v;
        for (int i = 0; i < 4; ++i)
            v[i] = Get<int32_t>();
        return v;
    }

private:
    const char* m_at;
};

class Writer
{
public:
    template <typename T>
    void Put(T value)
    {
        m_bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
    }
    void Vec4(const glm::vec4& v)
    {
        for (int i = 0; i < 4; ++i)
            Put<float>(v[i]);
    }
    void IVec4(const glm::ivec4& v)
    {
        for (int i = 0; i < 4; ++i)
            Put<int32_t>(v[i]);
    }
    std::string& Bytes() { return m_bytes; }

private:
    std::string m_bytes;
};

bool Finite(const glm::vec4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

bool Finite(const DecoratorToolManager::Arrow& arrow)
{
    return Finite(arrow.a) && Finite(arrow.b) && std::isfinite(arrow.threshold_along.x) &&
           std::isfinite(arrow.threshold_along.y) && std::isfinite(arrow.length) && std::isfinite(arrow.aRadius) &&
           std::isfinite(arrow.bRadius);
}

bool Finite(const DecoratorToolManager::Box& box)
{
    return Finite(box.min) && Finite(box.max) && std::isfinite(box.edgeRadius);
}

// The count of a shared list, or -1 when it is negative or promises more
// records than the bytes hold.
int64_t ListCount(const std::string& bytes, size_t recordSize)
{
    if (bytes.size() < sizeof(int32_t))
        return -1;
    int32_t count = 0;
    std::memcpy(&count, bytes.data(), sizeof(count));
    if (count < 0 || static_cast<uint64_t>(count) > (bytes.size() - sizeof(int32_t)) / recordSize)
        return -1;
    return count;
}

template <typename Record, typename Decode>
bool DecodeList(const std::string& bytes, size_t recordSize, Decode decode, std::vector<Record>& out)
{
    out.clear();
    const int64_t count = ListCount(bytes, recordSize);
    if (count < 0)
        return false;
    out.reserve(static_cast<size_t>(count));
    const char* at = bytes.data() + sizeof(int32_t);
    for (int64_t i = 0; i < count; ++i, at += recordSize)
    {
        Record record;
        decode(at, recordSize, record);
        if (Finite(record))
            out.push_back(record);
    }
    return true;
}

template <typename Record, typename Encode>
std::string EncodeList(const std::vector<Record>& records, Encode encode)
{
    std::string bytes(sizeof(int32_t), '\0');
    const int32_t count = static_cast<int32_t>(records.size());
    std::memcpy(&bytes[0], &count, sizeof(count));
    for (const Record& record : records)
        bytes += encode(record);
    return bytes;
}

template <typename Record, typename Decode>
bool GetRecords(const ProjectIO::DBAccessor& db, const std::string& prefix, size_t recordSize, Decode decode,
                std::vector<std::pair<std::string, Record>>& out)
{
    out.clear();
    ProjectIO::DBAccessor::PrefixIterator it(db, prefix);
    for (; it.Valid(); it.Next())
    {
        if (it.HasEmptyValue())
            continue;
        ProjectIO::ValueReader value = it.GetValue();
        std::string bytes(value.Remaining(), '\0');
        if (!bytes.empty())
            value.ReadBytes(&bytes[0], bytes.size(), "ReadRecord", __LINE__);
        Record record;
        if (!decode(bytes.data(), bytes.size(), record))
        {
            Print(PRINT_WARNING, "The decoration \"%s\" holds %zu bytes, not a record of %zu; it is left out.",
                  it.GetKey().c_str(), bytes.size(), recordSize);
            continue;
        }
        out.emplace_back(it.GetKey(), record);
    }
    return it.Ok();
}
} // namespace

namespace Decorations
{
bool DecodeArrow(const char* data, size_t size, DecoratorToolManager::Arrow& arrow)
{
    if (size < DecoratorToolManager::k_arrowRecordSize)
        return false;
    Reader r(data);
    arrow = DecoratorToolManager::Arrow();
    arrow.a = r.Vec4();
    arrow.b = r.Vec4();
    arrow.threshold_along.x = r.Get<float>();
    arrow.threshold_along.y = r.Get<float>();
    arrow.color = r.IVec4();
    arrow.alternativeColor = r.IVec4();
    arrow.length = r.Get<float>();
    arrow.aRadius = r.Get<float>();
    arrow.bRadius = r.Get<float>();
    arrow.id = r.Get<int32_t>();
    return true;
}

bool DecodeBox(const char* data, size_t size, DecoratorToolManager::Box& box)
{
    if (size < DecoratorToolManager::k_boxRecordSize)
        return false;
    Reader r(data);
    box = DecoratorToolManager::Box();
    box.min = r.Vec4();
    box.max = r.Vec4();
    box.color = r.IVec4();
    box.alternativeColor = r.IVec4();
    box.edgeRadius = r.Get<float>();
    box.id = r.Get<int32_t>();
    return true;
}

std::string EncodeArrow(const DecoratorToolManager::Arrow& arrow)
{
    Writer w;
    w.Vec4(arrow.a);
    w.Vec4(arrow.b);
    w.Put<float>(arrow.threshold_along.x);
    w.Put<float>(arrow.threshold_along.y);
    w.IVec4(arrow.color);
    w.IVec4(arrow.alternativeColor);
    w.Put<float>(arrow.length);
    w.Put<float>(arrow.aRadius);
    w.Put<float>(arrow.bRadius);
    w.Put<int32_t>(arrow.id);
    return std::move(w.Bytes());
}

std::string EncodeBox(const DecoratorToolManager::Box& box)
{
    Writer w;
    w.Vec4(box.min);
    w.Vec4(box.max);
    w.IVec4(box.color);
    w.IVec4(box.alternativeColor);
    w.Put<float>(box.edgeRadius);
    w.Put<int32_t>(box.id);
    return std::move(w.Bytes());
}

bool DecodeArrowList(const std::string& bytes, std::vector<DecoratorToolManager::Arrow>& arrows)
{
    return DecodeList(bytes, DecoratorToolManager::k_arrowRecordSize, DecodeArrow, arrows);
}

bool DecodeBoxList(const std::string& bytes, std::vector<DecoratorToolManager::Box>& boxes)
{
    return DecodeList(bytes, DecoratorToolManager::k_boxRecordSize, DecodeBox, boxes);
}

std::string EncodeArrowList(const std::vector<DecoratorToolManager::Arrow>& arrows)
{
    return EncodeList(arrows, EncodeArrow);
}

std::string EncodeBoxList(const std::vector<DecoratorToolManager::Box>& boxes)
{
    return EncodeList(boxes, EncodeBox);
}
} // namespace Decorations

namespace ProjectIO
{
bool DBGetArrows(const DBAccessor& db, const std::string& prefix,
                 std::vector<std::pair<std::string, DecoratorToolManager::Arrow>>& out)
{
    return GetRecords(db, prefix, DecoratorToolManager::k_arrowRecordSize, Decorations::DecodeArrow, out);
}

bool DBGetBoxes(const DBAccessor& db, const std::string& prefix,
                std::vector<std::pair<std::string, DecoratorToolManager::Box>>& out)
{
    return GetRecords(db, prefix, DecoratorToolManager::k_boxRecordSize, Decorations::DecodeBox, out);
}

bool DBPutArrow(DBAccessor& db, const std::string& key, const DecoratorToolManager::Arrow& arrow)
{
    return db.PutRaw(key, Decorations::EncodeArrow(arrow));
}

bool DBPutBox(DBAccessor& db, const std::string& key, const DecoratorToolManager::Box& box)
{
    return db.PutRaw(key, Decorations::EncodeBox(box));
}
} // namespace ProjectIO
