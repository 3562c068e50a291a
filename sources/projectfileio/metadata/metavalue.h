#pragma once

// The binary image of one metadata value: little-endian numbers, fields back
// to back, no tags. Byte strings, vectors and maps carry an i32 length or
// count first; glm vectors and matrices are their components in memory order
// (matrices column by column). Decoding failures throw std::runtime_error
// with the same texts as the engine's file serialisation.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "qxframework/qxexport.h"

namespace Json
{
class Value;
}
class Raster;

namespace ProjectIO
{
// Appends encoded values to a byte string.
class ORV_API ValueWriter
{
public:
    void WriteBytes(const void* data, size_t size);
    const std::string& Bytes() const { return m_bytes; }
    std::string TakeBytes() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

// Decodes values from the front of a byte range it does not own.
class ORV_API ValueReader
{
public:
    ValueReader(const char* data, size_t size) : m_data(data), m_size(size) {}
    explicit ValueReader(const std::string& bytes) : m_data(bytes.data()), m_size(bytes.size()) {}

    // Copies exactly size bytes or throws "IO Error. Failed on <operation> in
    // QXSerialisation line <line>" and consumes nothing.
    void ReadBytes(void* out, size_t size, const char* operation, int line);
    // Reads an i32 length or count for elements of at least one byte each;
    // throws when it is negative or larger than what is left.
    size_t ReadCount(const char* operation, int line);
    size_t Remaining() const { return m_size - m_position; }
    size_t Position() const { return m_position; }

private:
    const char* m_data;
    size_t m_size;
    size_t m_position = 0;
};

ORV_API void WriteValue(ValueWriter& w, bool v);
ORV_API void WriteValue(ValueWriter& w, char v);
ORV_API void WriteValue(ValueWriter& w, int8_t v);
ORV_API void WriteValue(ValueWriter& w, uint8_t v);
ORV_API void WriteValue(ValueWriter& w, int16_t v);
ORV_API void WriteValue(ValueWriter& w, uint16_t v);
ORV_API void WriteValue(ValueWriter& w, int32_t v);
ORV_API void WriteValue(ValueWriter& w, uint32_t v);
ORV_API void WriteValue(ValueWriter& w, int64_t v);
ORV_API void WriteValue(ValueWriter& w, uint64_t v);
ORV_API void WriteValue(ValueWriter& w, float v);
ORV_API void WriteValue(ValueWriter& w, double v);
ORV_API void WriteValue(ValueWriter& w, const std::string& v);
inline void WriteValue(ValueWriter& w, const char* v) { WriteValue(w, std::string(v)); }
// The compact one-line JSON text followed by a line feed, as a byte string.
ORV_API void WriteValue(ValueWriter& w, const Json::Value& v);
// i32 data type, i32 x, y, z, then the voxel bytes as held (padded rows).
ORV_API void WriteValue(ValueWriter& w, const Raster& v);

ORV_API void ReadValue(ValueReader& r, bool& v);
ORV_API void ReadValue(ValueReader& r, char& v);
ORV_API void ReadValue(ValueReader& r, int8_t& v);
ORV_API void ReadValue(ValueReader& r, uint8_t& v);
ORV_API void ReadValue(ValueReader& r, int16_t& v);
ORV_API void ReadValue(ValueReader& r, uint16_t& v);
ORV_API void ReadValue(ValueReader& r, int32_t& v);
ORV_API void ReadValue(ValueReader& r, uint32_t& v);
ORV_API void ReadValue(ValueReader& r, int64_t& v);
ORV_API void ReadValue(ValueReader& r, uint64_t& v);
ORV_API void ReadValue(ValueReader& r, float& v);
ORV_API void ReadValue(ValueReader& r, double& v);
ORV_API void ReadValue(ValueReader& r, std::string& v);
// Comments are accepted; text that does not parse throws.
ORV_API void ReadValue(ValueReader& r, Json::Value& v);
// A new zero-filled raster of the stored type and size, filled from the
// bytes. A type outside the enumeration, a negative extent or voxels beyond
// the end of the value throw before anything is allocated.
ORV_API void ReadValue(ValueReader& r, Raster& v);

template <glm::length_t L, typename T, glm::qualifier Q>
void WriteValue(ValueWriter& w, const glm::vec<L, T, Q>& v);
template <glm::length_t C, glm::length_t R, typename T, glm::qualifier Q>
void WriteValue(ValueWriter& w, const glm::mat<C, R, T, Q>& m);
template <typename A, typename B>
void WriteValue(ValueWriter& w, const std::pair<A, B>& p);
template <typename T, typename Alloc>
void WriteValue(ValueWriter& w, const std::vector<T, Alloc>& v);
template <typename K, typename V, typename Cmp, typename Alloc>
void WriteValue(ValueWriter& w, const std::map<K, V, Cmp, Alloc>& m);

template <glm::length_t L, typename T, glm::qualifier Q>
void ReadValue(ValueReader& r, glm::vec<L, T, Q>& v);
template <glm::length_t C, glm::length_t R, typename T, glm::qualifier Q>
void ReadValue(ValueReader& r, glm::mat<C, R, T, Q>& m);
template <typename A, typename B>
void ReadValue(ValueReader& r, std::pair<A, B>& p);
template <typename T, typename Alloc>
void ReadValue(ValueReader& r, std::vector<T, Alloc>& v);
template <typename K, typename V, typename Cmp, typename Alloc>
void ReadValue(ValueReader& r, std::map<K, V, Cmp, Alloc>& m);

template <glm::length_t L, typename T, glm::qualifier Q>
void WriteValue(ValueWriter& w, const glm::vec<L, T, Q>& v)
{
    for (glm::length_t i = 0; i < L; ++i)
        WriteValue(w, v[i]);
}

template <glm::length_t C, glm::length_t R, typename T, glm::qualifier Q>
void WriteValue(ValueWriter& w, const glm::mat<C, R, T, Q>& m)
{
    for (glm::length_t c = 0; c < C; ++c)
        WriteValue(w, m[c]);
}

template <typename A, typename B>
void WriteValue(ValueWriter& w, const std::pair<A, B>& p)
{
    WriteValue(w, p.first);
    WriteValue(w, p.second);
}

template <typename T, typename Alloc>
void WriteValue(ValueWriter& w, const std::vector<T, Alloc>& v)
{
    WriteValue(w, static_cast<int32_t>(v.size()));
    for (const auto& element : v)
        WriteValue(w, static_cast<const T&>(element));
}

template <typename K, typename V, typename Cmp, typename Alloc>
void WriteValue(ValueWriter& w, const std::map<K, V, Cmp, Alloc>& m)
{
    WriteValue(w, static_cast<int32_t>(m.size()));
    for (const auto& entry : m)
    {
        WriteValue(w, entry.first);
        WriteValue(w, entry.second);
    }
}

template <glm::length_t L, typename T, glm::qualifier Q>
void ReadValue(ValueReader& r, glm::vec<L, T, Q>& v)
{
    for (glm::length_t i = 0; i < L; ++i)
        ReadValue(r, v[i]);
}

template <glm::length_t C, glm::length_t R, typename T, glm::qualifier Q>
void ReadValue(ValueReader& r, glm::mat<C, R, T, Q>& m)
{
    for (glm::length_t c = 0; c < C; ++c)
        ReadValue(r, m[c]);
}

template <typename A, typename B>
void ReadValue(ValueReader& r, std::pair<A, B>& p)
{
    ReadValue(r, p.first);
    ReadValue(r, p.second);
}

template <typename T, typename Alloc>
void ReadValue(ValueReader& r, std::vector<T, Alloc>& v)
{
    // Every element takes at least one byte, so a count beyond the bytes
    // left is malformed and must not size the vector.
    v.clear();
    v.resize(r.ReadCount("ReadInt", 191));
    for (size_t i = 0; i < v.size(); ++i)
    {
        T value{};
        ReadValue(r, value);
        v[i] = std::move(value);
    }
}

template <typename K, typename V, typename Cmp, typename Alloc>
void ReadValue(ValueReader& r, std::map<K, V, Cmp, Alloc>& m)
{
    m.clear();
    size_t count = r.ReadCount("ReadInt", 191);
    for (size_t i = 0; i < count; ++i)
    {
        K key{};
        V value{};
        ReadValue(r, key);
        ReadValue(r, value);
        m[std::move(key)] = std::move(value);
    }
}

// The encoded image of one value.
template <typename T>
std::string EncodeValue(const T& value)
{
    ValueWriter w;
    WriteValue(w, value);
    return w.TakeBytes();
}
} // namespace ProjectIO
