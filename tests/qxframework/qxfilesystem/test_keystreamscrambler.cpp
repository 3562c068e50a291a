/*
 * Compares the scrambler's output with a reference script run in Python, first word by word and
 * then for whole buffers scrambled under a text key. The other tests need no reference: they set
 * two scramblers with the same state side by side to show how many words a call draws, and where a
 * buffer may be split between calls. A scrambler carries its state from one Apply to the next,
 * while the static calls start a new stream each time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/keystreamscrambler.h"

using QX::KeystreamScrambler;

namespace
{
// xorshift128+ (23, 17, 26) as published, and the key seeding through the
// python xxhash module: the expectation never comes from our own code.
const char* kReference = R"(
import sys, xxhash
M = (1 << 64) - 1
def stream(s0, s1):
    while True:
        a, b = s0, s1
        s0 = b
        a ^= (a << 23) & M
        s1 = a ^ b ^ (a >> 17) ^ (b >> 26)
        yield (s1 + b) & M
def scramble(data, s0, s1):
    out = bytearray(data)
    g = stream(s0, s1)
    for w in range((len(out) + 7) // 8):
        k = next(g)
        for j in range(8):
            if 8 * w + j < len(out):
                out[8 * w + j] ^= (k >> (8 * j)) & 0xFF
    return bytes(out)
mode = sys.argv[1]
if mode == 'words':
    g = stream(int(sys.argv[2]), int(sys.argv[3]))
    print(' '.join(str(next(g)) for _ in range(int(sys.argv[4]))))
else:
    key = bytes.fromhex(sys.argv[2])
    s0 = xxhash.xxh64_intdigest(key, seed=int(sys.argv[3]))
    s1 = xxhash.xxh64_intdigest(key, seed=int(sys.argv[4]))
    print(scramble(bytes.fromhex(sys.argv[5]), s0, s1).hex())
)";

// The newline that print adds is cut off, so the result compares directly with our text. For zero
// bytes of data that leaves an empty string.
std::string ReferencePython(const std::vector<std::string>& args)
{
    OrvTest::ProcessResult result = OrvTest::RunPython(kReference, args);
    EXPECT_EQ(result.exitCode, 0);
    std::string out = result.output;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The loop variable is unsigned on purpose: a byte such as 0xc3 would be negative as a signed
// char, and the shift would then give an index below zero. Here it gives 12 and 3, hence "c3".
std::string Hex(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes)
    {
        static const char* digits = "0123456789abcdef";
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Repeatable test bytes, starting 11, 48, 85. As 37 is odd, the first 256 bytes all differ, so a
// swapped or shifted byte shows up.
std::string Pattern(size_t length)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return bytes;
}
} // namespace

TEST(KeystreamScrambler, WordsMatchThePublishedGenerator)
{
    // The last state has all bits set in one half, so sums and shifts run past 64 bits. C++ wraps
    // them silently, while the script has to mask them.
    const std::vector<std::pair<uint64_t, uint64_t>> states = {
        {1, 2}, {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull}, {~0ull, 1}};
    for (const auto& state : states)
    {
        KeystreamScrambler scrambler(state.first, state.second);
        std::string ours;
        // Builds the same layout as the script's join: decimal numbers with single spaces and none
        // in front.
        for (int i = 0; i < 20; ++i)
            ours += (i ? " " : "") + std::to_string(scrambler.Next());
        EXPECT_EQ(ours, ReferencePython({"words", std::to_string(state.first), std::to_string(state.second), "20"}));
    }
}

// The whole path: key text -> XXH64 under both seeds -> keystream -> XOR,
// for lengths around the 8-byte word and an empty key.
TEST(KeystreamScrambler, KeyedScramblingMatchesTheReference)
{
    for (const std::string& key : {std::string("QuietHarborLanternMoss"), std::string(""), std::string("k\xc3\xa9y")})
    {
        for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 1000u})
        {
            std::string bytes = Pattern(length);
            const std::string original = bytes;
            // For length 0 the expression &bytes[0] is still valid, as it refers to the string's
            // terminating zero, and a size of 0 goes with it.
            KeystreamScrambler::ApplyWithKey(&bytes[0], bytes.size(), key.c_str());
            // Any mode other than "words" leads into the script's hashing branch. The seeds come
            // from the class's own constants, so the comparison covers how they are used and not
            // their values.
            EXPECT_EQ(Hex(bytes), ReferencePython({"key", Hex(key), std::to_string(KeystreamScrambler::kFirstKeySeed),
                                                   std::to_string(KeystreamScrambler::kSecondKeySeed), Hex(original)}))
                << "key '" << key << "' length " << length;
            KeystreamScrambler::ApplyWithKey(&bytes[0], bytes.size(), key.c_str());
            EXPECT_EQ(bytes, original) << "scrambling twice gives the bytes back";
        }
    }
}

TEST(KeystreamScrambler, DrawsOneWordPerStartedEightBytes)
{
    // Pairs of a length and the words it costs, rounded up: 9 bytes take (9 + 7) / 8 = 2.
    for (const auto& c : std::vector<std::pair<size_t, int>>{{0, 0}, {1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}})
    {
        KeystreamScrambler used(5, 6);
        KeystreamScrambler reference(5, 6);
        std::string bytes(c.first, 'x');
        used.Apply(bytes.empty() ? nullptr : &bytes[0], bytes.size());
        for (int i = 0; i < c.second; ++i)
            reference.Next();
        // The streams agree here only if both have moved on by the same number of words.
        EXPECT_EQ(used.Next(), reference.Next()) << c.first << " bytes";
    }
    // Only the lowest byte of the second word reaches a ninth byte.
    std::string nine(9, '\0');
    // XOR with zero bytes leaves the keystream itself in the buffer, and index 8 is the first byte
    // under the second word.
    KeystreamScrambler(5, 6).Apply(&nine[0], 9);
    KeystreamScrambler words(5, 6);
    words.Next();
    EXPECT_EQ(static_cast<unsigned char>(nine[8]), words.Next() & 0xFF);
}

TEST(KeystreamScrambler, PiecesAlignedToWordsMatchOneApply)
{
    const std::string original = Pattern(16);
    std::string whole = original;
    KeystreamScrambler(7, 8).Apply(&whole[0], 16);

    std::string aligned = original;
    KeystreamScrambler s(7, 8);
    s.Apply(&aligned[0], 8);
    s.Apply(&aligned[8], 8);
    EXPECT_EQ(aligned, whole);

    std::string unaligned = original;
    KeystreamScrambler t(7, 8);
    // Five bytes use up a whole word and its other three bytes are lost, so the next call starts
    // byte 5 with the second word. Pieces must therefore be split at multiples of 8.
    t.Apply(&unaligned[0], 5);
    t.Apply(&unaligned[5], 11);
    EXPECT_NE(unaligned, whole);
}

TEST(KeystreamScrambler, KeysGiveDifferentStreams)
{
    const std::string original = Pattern(64);
    std::string a = original, b = original, empty = original;
    KeystreamScrambler::ApplyWithKey(&a[0], a.size(), "first");
    KeystreamScrambler::ApplyWithKey(&b[0], b.size(), "second");
    KeystreamScrambler::ApplyWithKey(&empty[0], empty.size(), "");
    EXPECT_NE(a, b);
    EXPECT_NE(empty, original);
    // Seeds given directly: a fresh stream on every call.
    std::string c = original, d = original;
    KeystreamScrambler::ApplyWithSeeds(&c[0], c.size(), 1, 2);
    KeystreamScrambler::ApplyWithSeeds(&d[0], d.size(), 1, 2);
    EXPECT_EQ(c, d);
    EXPECT_NE(c, original);
}
