#include "qxframework/qxfilesystem/keystreamscrambler.h"

#include <xxhash.h>

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "keystream words are applied little-endian");

namespace QX
{
KeystreamScrambler::KeystreamScrambler(uint64_t seed0, uint64_t seed1) : s0(seed0), s1(seed1)
{
}

KeystreamScrambler KeystreamScrambler::SeedFromKey(const char* key)
{
    const char* text = key ? key : "";
    const size_t length = std::strlen(text);
    return KeystreamScrambler(XXH64(text, length, kFirstKeySeed), XXH64(text, length, kSecondKeySeed));
}

uint64_t KeystreamScrambler::Next()
{
    uint64_t a = s0;
    const uint64_t b = s1;
    s0 = b;
    a ^= a << 23;
    s1 = a ^ b ^ (a >> 17) ^ (b >> 26);
    return s1 + b;
}

void KeystreamScrambler::Apply(void* data, size_t length)
{
    unsigned char* bytes = static_cast<unsigned char*>(data);
    const size_t words = length / 8;
    for (size_t i = 0; i < words; ++i)
    {
        uint64_t word;
        std::memcpy(&word, bytes + 8 * i, 8);
        word ^= Next();
        std::memcpy(bytes + 8 * i, &word, 8);
    }
    const size_t tail = length % 8;
    if (tail == 0)
        return;
    const uint64_t k = Next();
    for (size_t j = 0; j < tail; ++j)
        bytes[8 * words + j] ^= static_cast<unsigned char>(k >> (8 * j));
}

void KeystreamScrambler::ApplyWithKey(void* data, size_t length, const char* key)
{
    SeedFromKey(key).Apply(data, length);
}

void KeystreamScrambler::ApplyWithSeeds(void* data, size_t length, uint64_t seed0, uint64_t seed1)
{
    KeystreamScrambler(seed0, seed1).Apply(data, length);
}
} // namespace QX
