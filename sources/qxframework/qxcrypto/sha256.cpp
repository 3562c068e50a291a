/*
 * Turns strings, memory ranges and file contents into SHA-256 digests. SHA256 gathers input in a
 * 64-byte buffer and passes complete blocks to the function held by ActiveCompression, either
 * CompressSha or CompressPortable, which yield the same state for the same blocks. final pads the
 * remainder and writes the digest big-endian. The sha256 overloads run init, update in pieces and
 * final, then return hexadecimal text. The chosen block function is shared by the whole process.
 */
#include "qxframework/qxcrypto/sha256.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "qxframework/qxcrypto/sha256compress.h"
#include "logging/logging.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define ORV_SHA256_X86 1
#endif

namespace QX
{
namespace Sha256Detail
{
namespace
{
// CompressSha reads four constants at a time with the aligned load _mm_load_si128, which faults on
// an address that is not a multiple of 16.
alignas(16) const uint32_t k_roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must stay in 1..31, since 0 would shift by 32, which is undefined for a 32-bit value.
inline uint32_t Rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

inline uint32_t LoadBigEndian(const unsigned char* p)
{
    // Shifts make this independent of host byte order and alignment: the hex bytes 61 62 63 80
    // give 0x61626380.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

#if ORV_SHA256_X86
// The target attribute enables these instructions for this function alone, so the code around it
// still runs on processors without them. Call it only through the pointer from
// HardwareCompression, which has checked the processor.
__attribute__((target("sha,sse4.1,ssse3"))) void CompressSha(uint32_t state[8], const unsigned char* blocks,
                                                           size_t blockCount)
{
    // The instructions keep the state as the word pairs ABEF and CDGH.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    // With lanes written high to low, tmp is CDAB and this gives EFGH; the next two lines
    // recombine them into ABEF and CDGH.
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);
    // Reverses the bytes inside each 32-bit lane and keeps the lane order, because message words
    // are big-endian and x86 loads are little-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

    for (size_t block = 0; block < blockCount; ++block, blocks += 64)
    {
        const __m128i savedAbef = state0;
        const __m128i savedCdgh = state1;
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byteSwap);

#pragma GCC unroll 16
        for (int group = 0; group < 16; ++group)
        {
            __m128i wk = _mm_add_epi32(w[group & 3],
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(k_roundConstants + 4 * group)));
            // Each instruction runs two rounds on the low two words of wk and returns the new
            // ABEF, while the old ABEF becomes CDGH. So the two variables swap roles here and are
            // back in place after the second call.
            state1 = _mm_sha256rnds2_epu32(state1, state0, wk);
            wk = _mm_shuffle_epi32(wk, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, wk);
            // Group 11 produces words 60..63, the last ones needed. In group 0, w[0] has already
            // gone into wk, so words 16..19 can overwrite it.
            if (group < 12)
            {
                // Schedule words 4 * (group + 4) .. +3 from the four groups before.
                __m128i next = _mm_sha256msg1_epu32(w[group & 3], w[(group + 1) & 3]);
                // The words seven places back straddle two vectors: for words 16..19 this picks
                // words 9..12 out of 8..11 and 12..15.
                next = _mm_add_epi32(next, _mm_alignr_epi8(w[(group + 3) & 3], w[(group + 2) & 3], 4));
                w[group & 3] = _mm_sha256msg2_epu32(next, w[(group + 3) & 3]);
            }
        }
        state0 = _mm_add_epi32(state0, savedAbef);
        state1 = _mm_add_epi32(state1, savedCdgh);
    }

    // Undoes the packing at the top, so state again holds a to h in order, the layout
    // CompressPortable uses.
    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}
#endif
} // namespace

// One round; the callers rotate the roles of the eight working variables
// instead of moving values between them.
#define ORV_SHA256_ROUND(a, b, c, d, e, f, g, h, i)                                                        \
    do                                                                                                     \
    {                                                                                                      \
        const uint32_t wi = (i) < 16 ? w[(i)&15]                                                           \
                                     : (w[(i)&15] += (Rotr(w[((i)-2) & 15], 17) ^ Rotr(w[((i)-2) & 15], 19) ^ \
                                                      (w[((i)-2) & 15] >> 10)) +                           \
                                                     w[((i)-7) & 15] +                                     \
                                                     (Rotr(w[((i)-15) & 15], 7) ^ Rotr(w[((i)-15) & 15], 18) ^ \
                                                      (w[((i)-15) & 15] >> 3)));                           \
        const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + (g ^ (e & (f ^ g))) +           \
                            k_roundConstants[i] + wi;                                                      \
        const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) | (c & (a | b)));          \
        d += t1;                                                                                           \
        h = t1 + t2;                                                                                       \
    } while (0)

// Keeps 16 schedule words as a ring, so rounds must run in ascending order. In round 16, w[0]
// still holds word 0 and gains word 9 plus the mixed words 14 and 1, which makes it word 16.
void CompressPortable(uint32_t state[8], const unsigned char* blocks, size_t blockCount)
{
    for (size_t block = 0; block < blockCount; ++block, blocks += 64)
    {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = LoadBigEndian(blocks + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 8
        // Eight rounds bring each working variable back to its own name, so the same eight lines
        // serve every pass.
        for (int i = 0; i < 64; i += 8)
        {
            ORV_SHA256_ROUND(a, b, c, d, e, f, g, h, i);
            ORV_SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1);
            ORV_SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2);
            ORV_SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3);
            ORV_SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4);
            ORV_SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5);
            ORV_SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6);
            ORV_SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7);
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}
#undef ORV_SHA256_ROUND

CompressFunction HardwareCompression()
{
#if ORV_SHA256_X86
    // CPUID directly: not every compiler knows "sha" as a feature name.
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return nullptr;
    // These bits must be read now, because the next CPUID query overwrites ecx.
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return nullptr;
    // CompressSha also uses SSSE3 byte shuffles and SSE4.1 blends, so the SHA bit alone is not
    // enough.
    if ((ebx & bit_SHA) != 0 && sse41 && ssse3)
        return &CompressSha;
#endif
    return nullptr;
}

CompressFunction& ActiveCompression()
{
    // Chosen once, on the first call. Assigning through the returned reference changes the
    // function for all SHA256 objects, and no lock guards it, so do that while nothing is hashing.
    static CompressFunction s_active = HardwareCompression() ? HardwareCompression() : &CompressPortable;
    return s_active;
}
} // namespace Sha256Detail

std::string DigestToHex(const unsigned char* digest, size_t size)
{
    static const char k_digits[] = "0123456789abcdef";
    std::string text(2 * size, '0');
    for (size_t i = 0; i < size; ++i)
    {
        text[2 * i] = k_digits[digest[i] >> 4];
        text[2 * i + 1] = k_digits[digest[i] & 15];
    }
    return text;
}
} // namespace QX

void SHA256::init()
{
    static const uint32_t k_initialHash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(m_hash, k_initialHash, sizeof(m_hash));
    // m_block needs no clearing, because a pending length of 0 marks its contents as unused.
    m_totalLength = 0;
    m_pendingLength = 0;
}

// Fills the buffer, compresses whole blocks straight from message, then keeps the tail. With 60
// bytes pending and len 200, 4 bytes complete the buffer, 3 blocks are read in place and 4 bytes
// stay, so m_totalLength grows by 256.
void SHA256::update(const unsigned char* message, unsigned int len)
{
    const unsigned int room = BLOCK_SIZE - m_pendingLength;
    const unsigned int head = std::min(len, room);
    if (head > 0)
        std::memcpy(m_block + m_pendingLength, message, head);
    // An exact fill goes on to be compressed, which keeps m_pendingLength at 63 or less between
    // calls.
    if (len < room)
    {
        m_pendingLength += len;
        return;
    }
    const auto compress = QX::Sha256Detail::ActiveCompression();
    compress(m_hash, m_block, 1);
    const unsigned int rest = len - head;
    const unsigned int wholeBlocks = rest / BLOCK_SIZE;
    compress(m_hash, message + head, wholeBlocks);
    m_pendingLength = rest % BLOCK_SIZE;
    if (m_pendingLength > 0)
        std::memcpy(m_block, message + head + wholeBlocks * BLOCK_SIZE, m_pendingLength);
    m_totalLength += uint64_t(BLOCK_SIZE) * (wholeBlocks + 1);
}

void SHA256::final(unsigned char* digest)
{
    // The marker byte and the length take 9 bytes: 55 pending bytes still fit in one block, 56
    // need a second, for which m_block has room.
    const unsigned int blocks = m_pendingLength <= BLOCK_SIZE - 9 ? 1 : 2;
    const unsigned int end = blocks * BLOCK_SIZE;
    std::memset(m_block + m_pendingLength, 0, end - m_pendingLength);
    m_block[m_pendingLength] = 0x80;
    // The full 64-bit bit count, big-endian, in the last eight bytes.
    const uint64_t bits = (m_totalLength + m_pendingLength) * 8;
    for (int i = 0; i < 8; ++i)
        m_block[end - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    QX::Sha256Detail::ActiveCompression()(m_hash, m_block, blocks);
    for (int i = 0; i < 8; ++i)
    {
        digest[4 * i] = static_cast<unsigned char>(m_hash[i] >> 24);
        digest[4 * i + 1] = static_cast<unsigned char>(m_hash[i] >> 16);
        digest[4 * i + 2] = static_cast<unsigned char>(m_hash[i] >> 8);
        digest[4 * i + 3] = static_cast<unsigned char>(m_hash[i]);
    }
}

std::string sha256(std::string input)
{
    return sha256(reinterpret_cast<const unsigned char*>(input.data()), input.size());
}

std::string sha256(const unsigned char* data, uint64_t length)
{
    // Whole blocks per piece, so no piece leaves bytes behind in the buffer.
    constexpr uint64_t k_piece = uint64_t(1) << 30;
    SHA256 digest;
    digest.init();
    while (length > 0)
    {
        // The limit also keeps the piece within the unsigned int that update takes. A length of 0
        // skips the loop and gives the digest of the empty message.
        const unsigned int piece = static_cast<unsigned int>(std::min(length, k_piece));
        digest.update(data, piece);
        data += piece;
        length -= piece;
    }
    unsigned char bytes[SHA256::DIGEST_SIZE];
    digest.final(bytes);
    return QX::DigestToHex(bytes, sizeof(bytes));
}

std::string sha256(QX::FileHandle file, uint64_t length)
{
    // A full piece is 1023 blocks and 63 bytes; SHA256 carries the remainder over to the next
    // update.
    constexpr size_t k_piece = 65535;
    if (!file.Valid())
    {
        Print(PRINT_ERROR, "sha256: no file to read (%s)", file.GetPath().string().c_str());
        return std::string();
    }
    const size_t start = file.Tell();
    file.Seek(0);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[k_piece]);
    SHA256 digest;
    digest.init();
    uint64_t done = 0;
    while (done < length)
    {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(length - done, k_piece));
        size_t got = 0;
        file.Read(reinterpret_cast<char*>(buffer.get()), wanted, &got);
        if (got != wanted)
        {
            done += got;
            break;
        }
        digest.update(buffer.get(), static_cast<unsigned int>(wanted));
        done += wanted;
    }
    // Restored before the length check, so success and a short read both leave the position as it
    // was.
    file.Seek(start);
    if (done < length)
    {
        Print(PRINT_ERROR, "sha256: %s gave %llu of the %llu bytes to hash", file.GetPath().string().c_str(),
              static_cast<unsigned long long>(done), static_cast<unsigned long long>(length));
        return std::string();
    }
    unsigned char bytes[SHA256::DIGEST_SIZE];
    digest.final(bytes);
    return QX::DigestToHex(bytes, sizeof(bytes));
}
