/*
 * Computes SHA-512 over a Sha512Context. The order is Sha512Init, then Sha512Update as often as
 * needed, then Sha512Final. Updating feeds 128-byte blocks to Compress and parks the remainder in
 * buf; finishing pads that remainder and writes 64 bytes. Sha512 runs all three on a local
 * context. After Sha512Final the context holds padded state, so it needs Sha512Init before the
 * next message.
 */
#include "qxframework/qxcrypto/sha512.h"

#include <cstring>

namespace
{
const uint64_t k_roundConstants[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

// n must stay in 1..63, as a shift by 64 is undefined; the amounts used here run from 1 to 61.
inline uint64_t Rotr(uint64_t x, int n)
{
    return (x >> n) | (x << (64 - n));
}

inline uint64_t LoadBigEndian(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

void Compress(uint64_t state[8], const unsigned char* block)
{
    uint64_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBigEndian(block + 8 * i);
    // Word 16 is word 0 plus the mixed word 1, word 9 and the mixed word 14. Each word needs the
    // one two places before it, so the order must be ascending.
    for (int i = 16; i < 80; ++i)
    {
        const uint64_t s0 = Rotr(w[i - 15], 1) ^ Rotr(w[i - 15], 8) ^ (w[i - 15] >> 7);
        const uint64_t s1 = Rotr(w[i - 2], 19) ^ Rotr(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 80; ++i)
    {
        const uint64_t t1 =
            h + (Rotr(e, 14) ^ Rotr(e, 18) ^ Rotr(e, 41)) + ((e & f) ^ (~e & g)) + k_roundConstants[i] + w[i];
        const uint64_t t2 = (Rotr(a, 28) ^ Rotr(a, 34) ^ Rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
        // The order from h down to a matters: each line reads a neighbour not yet overwritten, and
        // e must take d + t1 before d takes c.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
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
} // namespace

int Sha512Init(Sha512Context* md)
{
    if (!md)
        return 1;
    static const uint64_t k_initialHash[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                              0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                              0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
    md->length = 0;
    md->curlen = 0;
    std::memcpy(md->state, k_initialHash, sizeof(md->state));
    return 0;
}

int Sha512Update(Sha512Context* md, const unsigned char* in, uint64_t inlen)
{
    // A null in is refused even when inlen is 0. The curlen test stops a context with an
    // impossible fill level from being used to index buf.
    if (!md || !in || md->curlen > sizeof(md->buf))
        return 1;
    while (inlen > 0)
    {
        // With nothing buffered, whole blocks are compressed straight from the input without a
        // copy.
        if (md->curlen == 0 && inlen >= 128)
        {
            Compress(md->state, in);
            md->length += 128 * 8;
            in += 128;
            inlen -= 128;
            continue;
        }
        // Tops up the buffer to 128 bytes at most. With curlen 100 and inlen 300, 28 bytes
        // complete one block, two blocks are then read in place and 16 bytes stay.
        const uint64_t n = inlen < 128 - md->curlen ? inlen : 128 - md->curlen;
        std::memcpy(md->buf + md->curlen, in, n);
        md->curlen += n;
        in += n;
        inlen -= n;
        // Emptying a full buffer at once leaves curlen at 127 or less on return, which Sha512Final
        // requires.
        if (md->curlen == 128)
        {
            Compress(md->state, md->buf);
            md->length += 128 * 8;
            md->curlen = 0;
        }
    }
    return 0;
}

int Sha512Final(Sha512Context* md, unsigned char* out)
{
    if (!md || !out || md->curlen >= sizeof(md->buf))
        return 1;
    // length counts bits, so the pending bytes are added times 8, and before the marker byte
    // raises curlen.
    md->length += md->curlen * 8;
    md->buf[md->curlen++] = 0x80;
    // The length field takes the last 16 bytes. With 111 pending bytes the marker brings curlen to
    // 112 and one block is enough; with 112 it becomes 113, so this block is closed and the length
    // goes into another.
    if (md->curlen > 112)
    {
        std::memset(md->buf + md->curlen, 0, 128 - md->curlen);
        Compress(md->state, md->buf);
        md->curlen = 0;
    }
    // Bytes 112..119 are the upper half of the 128-bit length and stay zero.
    std::memset(md->buf + md->curlen, 0, 120 - md->curlen);
    for (int i = 0; i < 8; ++i)
        md->buf[127 - i] = static_cast<unsigned char>(md->length >> (8 * i));
    Compress(md->state, md->buf);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            out[8 * i + j] = static_cast<unsigned char>(md->state[i] >> (56 - 8 * j));
    return 0;
}

int Sha512(const unsigned char* message, uint64_t messageLength, unsigned char* out)
{
    Sha512Context md;
    if (!message)
        return 1;
    // The result can be ignored, since the only failure is a null context.
    Sha512Init(&md);
    if (Sha512Update(&md, message, messageLength) != 0)
        return 1;
    return Sha512Final(&md, out);
}
