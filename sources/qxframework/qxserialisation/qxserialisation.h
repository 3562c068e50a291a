#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "qxframework/qxfilesystem/filehandle.h"

// The engine's binary encoding: a value is its fields in order, little-endian,
// without tags, padding or versions. Strings, vectors and maps carry a signed
// 32-bit count first. Every failed read or write throws std::runtime_error
// "IO Error. Failed on <operation> in QXSerialisation line <number>".
//
// A record type is made serialisable by one function found by argument-
// dependent lookup, which handles both directions through Field:
//     void Serialise(QXSerialisation::Serialiser& s, Record& r)
//     { s.Field(r.position); s.Field(r.id); }
namespace QXSerialisation
{
[[noreturn]] void Fail(const char* operation, int number);
// A collection too long for a 32-bit count.
[[noreturn]] void FailTooLong(size_t count, int number);

namespace Detail
{
// The operation and failure number of each basic type's write and read.
template <typename T>
struct Basic;
#define QXS_BASIC(Type, WriteOp, WriteNumber, ReadOp, ReadNumber)                                         \
    template <>                                                                                        \
    struct Basic<Type>                                                                                 \
    {                                                                                                  \
        static constexpr const char* writeOp = WriteOp;                                                \
        static constexpr int writeNumber = WriteNumber;                                                \
        static constexpr const char* readOp = ReadOp;                                                  \
        static constexpr int readNumber = ReadNumber;                                                  \
    };
QXS_BASIC(int8_t, "WriteByte", 54, "ReadByte", 167)
QXS_BASIC(uint8_t, "WriteByte", 62, "ReadByte", 175)
QXS_BASIC(char, "WriteByte", 70, "ReadByte", 183)
QXS_BASIC(int32_t, "WriteInt", 78, "ReadInt", 191)
QXS_BASIC(uint32_t, "WriteUInt", 86, "ReadUInt", 199)
QXS_BASIC(int16_t, "WriteInt16", 94, "ReadInt16", 207)
QXS_BASIC(uint16_t, "WriteUInt16", 102, "ReadUInt16", 215)
QXS_BASIC(int64_t, "WriteInt64", 110, "ReadInt64", 223)
QXS_BASIC(uint64_t, "WriteUInt64", 118, "ReadUInt64", 231)
QXS_BASIC(float, "WriteFloat", 126, "ReadFloat", 239)
QXS_BASIC(double, "WriteDouble", 134, "ReadDouble", 247)
QXS_BASIC(bool, "WriteBool", 142, "ReadBool", 255)
#undef QXS_BASIC

// The fewest bytes one element can take, to refuse counts the rest of the
// file cannot hold. Records count as one byte.
template <typename T>
struct MinSize
{
    static constexpr size_t value = std::is_arithmetic<T>::value ? sizeof(T) : 1;
};
template <>
struct MinSize<std::string>
{
    static constexpr size_t value = 4;
};
template <typename T, typename A>
struct MinSize<std::vector<T, A>>
{
    static constexpr size_t value = 4;
};
template <typename K, typename V, typename C, typename A>
struct MinSize<std::map<K, V, C, A>>
{
    static constexpr size_t value = 4;
};
template <typename F, typename S>
struct MinSize<std::pair<F, S>>
{
    static constexpr size_t value = MinSize<F>::value + MinSize<S>::value;
};
template <glm::length_t L>
struct MinSize<glm::vec<L, float, glm::defaultp>>
{
    static constexpr size_t value = 4 * L;
};
template <glm::length_t L>
struct MinSize<glm::vec<L, int32_t, glm::defaultp>>
{
    static constexpr size_t value = 4 * L;
};
template <>
struct MinSize<glm::quat>
{
    static constexpr size_t value = 16;
};
template <>
struct MinSize<glm::mat4>
{
    static constexpr size_t value = 64;
};

// Arithmetic types whose bytes in memory are their encoding.
template <typename T>
struct IsPlain
{
    static constexpr bool value = std::is_arithmetic<T>::value && !std::is_same<T, bool>::value;
};
} // namespace Detail

class Serialiser
{
public:
    Serialiser(const QX::FileHandle& handle_, bool writing_)
        : handle(handle_), writing(writing_), reading(!writing_)
    {
    }

    QX::FileHandle handle;
    bool writing;
    bool reading;

    // Basic types.
    void Write(int8_t value) { Check(handle.WriteByte(value), value); }
    void Write(uint8_t value) { Check(handle.WriteByte(static_cast<int8_t>(value)), value); }
    void Write(char value) { Check(handle.WriteByte(static_cast<int8_t>(value)), value); }
    void Write(int32_t value) { Check(handle.WriteInt(value), value); }
    void Write(uint32_t value) { Check(handle.WriteUInt(value), value); }
    void Write(int16_t value) { Check(handle.WriteInt16(value), value); }
    void Write(uint16_t value) { Check(handle.WriteUInt16(value), value); }
    void Write(int64_t value) { Check(handle.WriteInt64(value), value); }
    void Write(uint64_t value) { Check(handle.WriteUInt64(value), value); }
    void Write(float value) { Check(handle.WriteFloat(value), value); }
    void Write(double value) { Check(handle.WriteDouble(value), value); }
    void Write(bool value) { Check(handle.WriteBool(value), value); }

    void Read(int8_t& value) { CheckRead(handle.ReadByte(value), value); }
    void Read(uint8_t& value) { ReadAs<int8_t>(value); }
    void Read(char& value) { ReadAs<int8_t>(value); }
    void Read(int32_t& value) { CheckRead(handle.ReadInt(value), value); }
    void Read(uint32_t& value) { CheckRead(handle.ReadUInt(value), value); }
    void Read(int16_t& value) { CheckRead(handle.ReadInt16(value), value); }
    void Read(uint16_t& value) { CheckRead(handle.ReadUInt16(value), value); }
    void Read(int64_t& value) { CheckRead(handle.ReadInt64(value), value); }
    void Read(uint64_t& value) { CheckRead(handle.ReadUInt64(value), value); }
    void Read(float& value) { CheckRead(handle.ReadFloat(value), value); }
    void Read(double& value) { CheckRead(handle.ReadDouble(value), value); }
    void Read(bool& value) { CheckRead(handle.ReadBool(value), value); }

    // Strings: a count, then the characters.
    void Write(const std::string& value);
    // Count, then the characters as chars (ReadInt 191, ReadByte 183).
    void Read(std::string& value);
    // The same bytes, the characters in one read (ReadInt 152, Read 159).
    void ReadInOne(std::string& value);

    // glm values: their floats in memory order; a mat4 column by column.
    void Write(const glm::vec2& value) { WriteFloats(&value.x, 2); }
    void Write(const glm::vec3& value) { WriteFloats(&value.x, 3); }
    void Write(const glm::vec4& value) { WriteFloats(&value.x, 4); }
    void Write(const glm::quat& value);
    void Write(const glm::mat4& value);
    void Read(glm::vec2& value) { ReadFloats(&value.x, 2); }
    void Read(glm::vec3& value) { ReadFloats(&value.x, 3); }
    void Read(glm::vec4& value) { ReadFloats(&value.x, 4); }
    void Read(glm::quat& value);
    void Read(glm::mat4& value);
    // Integer vectors (colours, pixel positions): their int32 components.
    template <glm::length_t L>
    void Write(const glm::vec<L, int32_t, glm::defaultp>& value)
    {
        for (glm::length_t i = 0; i < L; ++i)
            Write(static_cast<int32_t>(value[i]));
    }
    template <glm::length_t L>
    void Read(glm::vec<L, int32_t, glm::defaultp>& value)
    {
        for (glm::length_t i = 0; i < L; ++i)
            Read(value[i]);
    }

    template <typename F, typename S>
    void Write(const std::pair<F, S>& value)
    {
        Write(value.first);
        Write(value.second);
    }
    template <typename F, typename S>
    void Read(std::pair<F, S>& value)
    {
        Read(value.first);
        Read(value.second);
    }

    template <typename T, typename A>
    void Write(const std::vector<T, A>& value);
    template <typename T, typename A>
    void Read(std::vector<T, A>& value);

    // Entries in key order: key, then value. Reading replaces the map.
    template <typename K, typename V, typename C, typename A>
    void Write(const std::map<K, V, C, A>& value);
    template <typename K, typename V, typename C, typename A>
    void Read(std::map<K, V, C, A>& value);

    // Records, through their Serialise function.
    template <typename T>
    void Write(const T& record)
    {
        // Serialise only reads the fields in writing mode.
        if (writing)
        {
            Serialise(*this, const_cast<T&>(record));
        }
        else
        {
            Serialiser writer(handle, true);
            Serialise(writer, const_cast<T&>(record));
        }
    }
    template <typename T>
    void Read(T& record)
    {
        if (reading)
        {
            Serialise(*this, record);
        }
        else
        {
            Serialiser reader(handle, false);
            Serialise(reader, record);
        }
    }

    // One field of a record, in this serialiser's direction.
    template <typename T>
    void Field(T& value)
    {
        if (writing)
            Write(static_cast<const T&>(value));
        else
            Read(value);
    }

    // The element count of a collection (WriteInt 78).
    void WriteCount(size_t count);
    // A stored count (ReadInt at number). One that is negative, or that the
    // rest of the file cannot hold as elements of at least minSize bytes,
    // fails as that ReadInt before any container grows: the bytes may come
    // from the network.
    size_t ReadCount(int number, size_t minSize);
    // Bytes between the position and the end of the file.
    size_t Remaining() const;

private:
    template <typename T>
    void Check(bool ok, T)
    {
        if (!ok)
            Fail(Detail::Basic<T>::writeOp, Detail::Basic<T>::writeNumber);
    }
    template <typename T>
    void CheckRead(bool ok, const T&)
    {
        if (!ok)
            Fail(Detail::Basic<T>::readOp, Detail::Basic<T>::readNumber);
    }
    template <typename Stored, typename T>
    void ReadAs(T& value)
    {
        Stored stored;
        if (!handle.ReadByte(stored))
            Fail(Detail::Basic<T>::readOp, Detail::Basic<T>::readNumber);
        value = static_cast<T>(stored);
    }
    // A string length (ReadInt at countNumber); characters the rest of the
    // file cannot hold fail as their own read would.
    size_t ReadLength(int countNumber, const char* charactersOp, int charactersNumber);
    void WriteFloats(const float* values, int count);
    void ReadFloats(float* values, int count);
};

template <typename T, typename A>
void Serialiser::Write(const std::vector<T, A>& value)
{
    WriteCount(value.size());
    if constexpr (Detail::IsPlain<T>::value)
    {
        // Same bytes as element by element, in one write.
        if (!value.empty() && !handle.Write(reinterpret_cast<const char*>(value.data()), value.size() * sizeof(T)))
            Fail(Detail::Basic<T>::writeOp, Detail::Basic<T>::writeNumber);
    }
    else
    {
        for (const auto& element : value)
            Write(element);
    }
}

template <typename T, typename A>
void Serialiser::Read(std::vector<T, A>& value)
{
    const size_t count = ReadCount(Detail::Basic<int32_t>::readNumber, Detail::MinSize<T>::value);
    value.resize(count);
    if constexpr (Detail::IsPlain<T>::value)
    {
        size_t got = 0;
        if (count != 0 && !handle.Read(reinterpret_cast<char*>(value.data()), count * sizeof(T), &got))
        {
            // As element by element: whole elements read are kept, a partly
            // read one is not.
            if (got % sizeof(T) != 0)
                value[got / sizeof(T)] = T();
            Fail(Detail::Basic<T>::readOp, Detail::Basic<T>::readNumber);
        }
    }
    else
    {
        for (auto& element : value)
            Read(element);
    }
}

template <typename K, typename V, typename C, typename A>
void Serialiser::Write(const std::map<K, V, C, A>& value)
{
    WriteCount(value.size());
    for (const auto& entry : value)
    {
        Write(entry.first);
        Write(entry.second);
    }
}

template <typename K, typename V, typename C, typename A>
void Serialiser::Read(std::map<K, V, C, A>& value)
{
    const size_t count =
        ReadCount(Detail::Basic<int32_t>::readNumber, Detail::MinSize<K>::value + Detail::MinSize<V>::value);
    value.clear();
    for (size_t i = 0; i < count; ++i)
    {
        K key{};
        V mapped{};
        Read(key);
        Read(mapped);
        value[std::move(key)] = std::move(mapped);
    }
}

// Writes value at the handle's position through a writing serialiser.
template <typename T>
void Write(QX::FileHandle handle, const T& value)
{
    Serialiser serialiser(handle, true);
    serialiser.Write(value);
}

// Reads value from the handle's position through a reading serialiser.
template <typename T>
void Read(QX::FileHandle handle, T& value)
{
    Serialiser serialiser(handle, false);
    serialiser.Read(value);
}

// A string on its own has its characters read in one go.
inline void Read(QX::FileHandle handle, std::string& value)
{
    Serialiser serialiser(handle, false);
    serialiser.ReadInOne(value);
}

// Failure numbers of a raster's voxel bytes, written and read in one piece.
constexpr int k_rasterVoxelsWriteNumber = 146;
constexpr int k_rasterVoxelsReadNumber = 263;
} // namespace QXSerialisation

class Raster;
// The Raster record: i32 data type, i32 x, y, z (WriteInt 78 / ReadInt 191),
// then the voxel bytes exactly as held, GetDataSize() bytes with the row
// padding ("Write" 146 / "Read" 263). Reading replaces the raster with a new
// zero-filled one of the stored type and size before filling it; a type
// outside the enumeration or a negative extent fails as its ReadInt, and
// voxels the rest of the file cannot hold fail before anything is allocated.
void Serialise(QXSerialisation::Serialiser& s, Raster& raster);
