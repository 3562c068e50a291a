#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace QX
{
// What a drawing's pixels depend on, folded into 64 bits (FNV-1a over the
// bytes given): two drawings of equal fingerprints into the same target give
// the same pixels, so the second need not be made. Values are compared as
// bytes, so a change that shows nothing may still count as a change, never
// the other way round. Volatile: something drawn depends on what cannot be
// added (a picture drawn into a texture meanwhile, a model animated in
// time); such a drawing is made every time.
class DrawFingerprint
{
public:
    void Add(const void* data, size_t size)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
        {
            m_hash ^= bytes[i];
            m_hash *= 1099511628211ull;
        }
    }
    // Trivially copyable values without padding (numbers, glm vectors and
    // matrices, pointers).
    template <typename T>
    void AddValue(const T& value)
    {
        Add(&value, sizeof value);
    }
    void AddText(const std::string& text)
    {
        AddValue(text.size());
        Add(text.data(), text.size());
    }
    void MarkVolatile() { m_volatile = true; }
    bool IsVolatile() const { return m_volatile; }
    uint64_t Value() const { return m_hash; }

private:
    uint64_t m_hash = 14695981039346656037ull;
    bool m_volatile = false;
};
} // namespace QX
