#include "projectfileio/metadata/metavalue.h"

#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <json/json.h>

#include "foundation/voxels/raster/raster.h"
#include "misc/jsontext.h"

namespace ProjectIO
{
namespace
{
[[noreturn]] void Fail(const char* operation, int line)
{
    throw std::runtime_error(std::string("IO Error. Failed on ") + operation + " in QXSerialisation line " +
                             std::to_string(line));
}

template <typename T>
void Put(ValueWriter& w, T v)
{
    // The engine runs on little-endian machines only; memory order is file order.
    static_assert(sizeof(T) <= 8, "basic values only");
    w.WriteBytes(&v, sizeof(T));
}

template <typename T>
void Get(ValueReader& r, T& v, const char* operation, int line)
{
    r.ReadBytes(&v, sizeof(T), operation, line);
}
} // namespace

void ValueWriter::WriteBytes(const void* data, size_t size)
{
    m_bytes.append(static_cast<const char*>(data), size);
}

void ValueReader::ReadBytes(void* out, size_t size, const char* operation, int line)
{
    if (size > Remaining())
        Fail(operation, line);
    if (size)
        std::memcpy(out, m_data + m_position, size);
    m_position += size;
}

size_t ValueReader::ReadCount(const char* operation, int line)
{
    int32_t count = 0;
    ReadBytes(&count, sizeof(count), operation, line);
    if (count < 0 || static_cast<size_t>(count) > Remaining())
        Fail(operation, line);
    return static_cast<size_t>(count);
}

void WriteValue(ValueWriter& w, bool v)
{
    Put<uint8_t>(w, v ? 1 : 0);
}
void WriteValue(ValueWriter& w, char v) { Put(w, v); }
void WriteValue(ValueWriter& w, int8_t v) { Put(w, v); }
void WriteValue(ValueWriter& w, uint8_t v) { Put(w, v); }
void WriteValue(ValueWriter& w, int16_t v) { Put(w, v); }
void WriteValue(ValueWriter& w, uint16_t v) { Put(w, v); }
void WriteValue(ValueWriter& w, int32_t v) { Put(w, v); }
void WriteValue(ValueWriter& w, uint32_t v) { Put(w, v); }
void WriteValue(ValueWriter& w, int64_t v) { Put(w, v); }
void WriteValue(ValueWriter& w, uint64_t v) { Put(w, v); }
void WriteValue(ValueWriter& w, float v) { Put(w, v); }
void WriteValue(ValueWriter& w, double v) { Put(w, v); }

void WriteValue(ValueWriter& w, const std::string& v)
{
    Put(w, static_cast<int32_t>(v.size()));
    w.WriteBytes(v.data(), v.size());
}

void WriteValue(ValueWriter& w, const Json::Value& v)
{
    // The compact form: no indentation, no spaces, one line feed at the end.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    std::string text = Json::writeString(builder, v);
    text += '\n';
    WriteValue(w, text);
}

void ReadValue(ValueReader& r, bool& v)
{
    uint8_t byte = 0;
    Get(r, byte, "ReadBool", 255);
    v = byte != 0;
}
void ReadValue(ValueReader& r, char& v) { Get(r, v, "ReadByte", 183); }
void ReadValue(ValueReader& r, int8_t& v) { Get(r, v, "ReadByte", 167); }
void ReadValue(ValueReader& r, uint8_t& v) { Get(r, v, "ReadByte", 175); }
void ReadValue(ValueReader& r, int16_t& v) { Get(r, v, "ReadInt16", 207); }
void ReadValue(ValueReader& r, uint16_t& v) { Get(r, v, "ReadUInt16", 215); }
void ReadValue(ValueReader& r, int32_t& v) { Get(r, v, "ReadInt", 191); }
void ReadValue(ValueReader& r, uint32_t& v) { Get(r, v, "ReadUInt", 199); }
void ReadValue(ValueReader& r, int64_t& v) { Get(r, v, "ReadInt64", 223); }
void ReadValue(ValueReader& r, uint64_t& v) { Get(r, v, "ReadUInt64", 231); }
void ReadValue(ValueReader& r, float& v) { Get(r, v, "ReadFloat", 239); }
void ReadValue(ValueReader& r, double& v) { Get(r, v, "ReadDouble", 247); }

void ReadValue(ValueReader& r, std::string& v)
{
    int32_t length = 0;
    Get(r, length, "ReadInt", 152);
    if (length < 0 || static_cast<size_t>(length) > r.Remaining())
        Fail("Read", 159);
    v.resize(static_cast<size_t>(length));
    r.ReadBytes(v.empty() ? nullptr : &v[0], v.size(), "Read", 159);
}

void WriteValue(ValueWriter& w, const Raster& v)
{
    Put(w, static_cast<int32_t>(v.GetDataType()));
    const glm::ivec3 size = v.GetSize();
    Put(w, size.x);
    Put(w, size.y);
    Put(w, size.z);
    if (v.GetData())
        w.WriteBytes(v.GetData(), static_cast<size_t>(v.GetDataSize()));
}

void ReadValue(ValueReader& r, Raster& v)
{
    int32_t type = 0;
    glm::ivec3 size(0);
    Get(r, type, "ReadInt", 191);
    Get(r, size.x, "ReadInt", 191);
    Get(r, size.y, "ReadInt", 191);
    Get(r, size.z, "ReadInt", 191);
    if (type < 0 || type > 19 || size.x < 0 || size.y < 0 || size.z < 0)
        Fail("ReadInt", 191);
    // Checked before the raster is allocated (numbers as the file serialisation).
    const Raster::DataType dataType = static_cast<Raster::DataType>(type);
    const unsigned __int128 length =
        static_cast<unsigned __int128>((static_cast<uint64_t>(size.x) * Raster::GetBytesPerVoxel(dataType) + 3) &
                                       ~uint64_t(3)) *
        static_cast<uint64_t>(size.y) * static_cast<uint64_t>(size.z);
    if (length > r.Remaining())
        Fail("Read", 263);
    Raster raster = Raster::ConstructEmpty(dataType, size);
    if (raster.GetDataSize() != static_cast<uint64_t>(length))
        Fail("Read", 263);
    r.ReadBytes(raster.GetData(), static_cast<size_t>(length), "Read", 263);
    v = std::move(raster);
}

void ReadValue(ValueReader& r, Json::Value& v)
{
    std::string text;
    ReadValue(r, text);
    Json::Value parsed;
    std::string errors;
    if (!ParseJson(text, parsed, &errors))
        throw std::runtime_error("Malformed JSON document: " + errors);
    v = std::move(parsed);
}
} // namespace ProjectIO
