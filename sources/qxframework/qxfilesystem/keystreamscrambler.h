#pragma once

#include <cstddef>
#include <cstdint>

#include "qxframework/qxexport.h"

namespace QX
{
// XORs bytes in place with the keystream of a xorshift128+ generator; the same
// call scrambles and unscrambles. Byte p of a stream always meets byte p % 8
// (little-endian) of keystream word p / 8, so a stream scrambled in pieces
// matches one scrambled whole only when every piece but the last is a
// multiple of 8 bytes long. Copies continue the same keystream independently.
class ORV_API KeystreamScrambler
{
public:
    // The seeds under which a key text is hashed (XXH64) into the state.
    // Part of the stored-data format: data scrambled with a key can be read
    // back only by a build that uses the same two values.
    static constexpr uint64_t kFirstKeySeed = 0x9E3779B97F4A7C15ull;
    static constexpr uint64_t kSecondKeySeed = 0xC2B2AE3D27D4EB4Full;

    KeystreamScrambler(uint64_t seed0, uint64_t seed1);

    // State from the key's bytes (an empty key is a key like any other).
    static KeystreamScrambler SeedFromKey(const char* key);

    uint64_t Next();
    // Consumes ceil(length / 8) words.
    void Apply(void* data, size_t length);

    // A fresh keystream on every call.
    static void ApplyWithKey(void* data, size_t length, const char* key);
    static void ApplyWithSeeds(void* data, size_t length, uint64_t seed0, uint64_t seed1);

    uint64_t s0;
    uint64_t s1;
};
} // namespace QX
