/*
 * Supplies the field arithmetic under the curve code. Sums and differences settle their limbs in
 * Carry and products in ReduceProducts; both fold what passes 2^255 back in as 19 times as much,
 * since 2^255 = 19 modulo p. Results stay loosely reduced, so one value can have several limb
 * patterns. ToBytes produces the unique form, and the zero, equality and sign tests go through it.
 */
#pragma once

#include <cstdint>
#include <cstring>

// Arithmetic modulo p = 2^255 - 19 with five unsigned 51-bit limbs (128-bit
// products). Every operation runs in time independent of the values; results
// keep each limb below 2^52, which every input tolerates.
namespace QX
{
namespace Field25519
{
struct Fe
{
    // Limb i has weight 2^(51 i). The 13 spare bits of each word let sums grow before a carry is
    // needed.
    uint64_t v[5];
};

constexpr uint64_t k_mask51 = (uint64_t(1) << 51) - 1;
using u128 = unsigned __int128;

inline Fe FromInt(uint64_t small)
{
    return Fe{{small, 0, 0, 0, 0}};
}

inline void Carry(Fe& h)
{
    uint64_t c = h.v[0] >> 51;
    h.v[0] &= k_mask51;
    h.v[1] += c;
    c = h.v[1] >> 51;
    h.v[1] &= k_mask51;
    h.v[2] += c;
    c = h.v[2] >> 51;
    h.v[2] &= k_mask51;
    h.v[3] += c;
    c = h.v[3] >> 51;
    h.v[3] &= k_mask51;
    h.v[4] += c;
    c = h.v[4] >> 51;
    h.v[4] &= k_mask51;
    // Added after limb 0 was masked, so that limb may end slightly above 51 bits. One pass
    // therefore gives limbs below 2^52, not below 2^51.
    h.v[0] += 19 * c;
}

inline Fe Add(const Fe& f, const Fe& g)
{
    Fe h;
    for (int i = 0; i < 5; ++i)
        h.v[i] = f.v[i] + g.v[i];
    Carry(h);
    return h;
}

// f - g + 4p keeps every limb positive.
inline Fe Sub(const Fe& f, const Fe& g)
{
    Fe h;
    // 4p written in limbs is 2^53 - 76 and then four times 2^53 - 4. Each exceeds a limb of g,
    // which is below 2^52, so the unsigned subtraction cannot wrap.
    h.v[0] = f.v[0] + 0x1FFFFFFFFFFFB4ULL - g.v[0];
    for (int i = 1; i < 5; ++i)
        h.v[i] = f.v[i] + 0x1FFFFFFFFFFFFCULL - g.v[i];
    Carry(h);
    return h;
}

inline Fe Neg(const Fe& f)
{
    return Sub(FromInt(0), f);
}

inline Fe ReduceProducts(u128 r0, u128 r1, u128 r2, u128 r3, u128 r4)
{
    Fe h;
    r1 += uint64_t(r0 >> 51);
    h.v[0] = uint64_t(r0) & k_mask51;
    r2 += uint64_t(r1 >> 51);
    h.v[1] = uint64_t(r1) & k_mask51;
    r3 += uint64_t(r2 >> 51);
    h.v[2] = uint64_t(r2) & k_mask51;
    r4 += uint64_t(r3 >> 51);
    h.v[3] = uint64_t(r3) & k_mask51;
    const uint64_t c = uint64_t(r4 >> 51);
    h.v[4] = uint64_t(r4) & k_mask51;
    // With input limbs below 2^52, c stays below 2^56 and 19 c below 2^61, so it fits in 64 bits.
    // The next two lines move the excess on to limb 1.
    h.v[0] += c * 19;
    h.v[1] += h.v[0] >> 51;
    h.v[0] &= k_mask51;
    return h;
}

inline Fe Mul(const Fe& f, const Fe& g)
{
    const uint64_t f0 = f.v[0], f1 = f.v[1], f2 = f.v[2], f3 = f.v[3], f4 = f.v[4];
    const uint64_t g0 = g.v[0], g1 = g.v[1], g2 = g.v[2], g3 = g.v[3], g4 = g.v[4];
    // A product of limbs i and j with i + j >= 5 passes 2^255 and comes back times 19, five limbs
    // lower: f3 g4 has weight 2^357 = 2^255 * 2^102 and lands in r2.
    const uint64_t g1_19 = 19 * g1, g2_19 = 19 * g2, g3_19 = 19 * g3, g4_19 = 19 * g4;
    const u128 r0 = u128(f0) * g0 + u128(f1) * g4_19 + u128(f2) * g3_19 + u128(f3) * g2_19 + u128(f4) * g1_19;
    const u128 r1 = u128(f0) * g1 + u128(f1) * g0 + u128(f2) * g4_19 + u128(f3) * g3_19 + u128(f4) * g2_19;
    const u128 r2 = u128(f0) * g2 + u128(f1) * g1 + u128(f2) * g0 + u128(f3) * g4_19 + u128(f4) * g3_19;
    const u128 r3 = u128(f0) * g3 + u128(f1) * g2 + u128(f2) * g1 + u128(f3) * g0 + u128(f4) * g4_19;
    const u128 r4 = u128(f0) * g4 + u128(f1) * g3 + u128(f2) * g2 + u128(f3) * g1 + u128(f4) * g0;
    return ReduceProducts(r0, r1, r2, r3, r4);
}

inline Fe Square(const Fe& f)
{
    const uint64_t f0 = f.v[0], f1 = f.v[1], f2 = f.v[2], f3 = f.v[3], f4 = f.v[4];
    // Mixed products occur twice, so they are taken once with a doubled factor; 38 is 2 * 19. That
    // makes 15 wide multiplications instead of the 25 in Mul.
    const uint64_t f0_2 = 2 * f0, f1_2 = 2 * f1;
    const uint64_t f1_38 = 38 * f1, f2_38 = 38 * f2, f3_38 = 38 * f3;
    const uint64_t f3_19 = 19 * f3, f4_19 = 19 * f4;
    const u128 r0 = u128(f0) * f0 + u128(f1_38) * f4 + u128(f2_38) * f3;
    const u128 r1 = u128(f0_2) * f1 + u128(f2_38) * f4 + u128(f3_19) * f3;
    const u128 r2 = u128(f0_2) * f2 + u128(f1) * f1 + u128(f3_38) * f4;
    const u128 r3 = u128(f0_2) * f3 + u128(f1_2) * f2 + u128(f4_19) * f4;
    const u128 r4 = u128(f0_2) * f4 + u128(f1_2) * f3 + u128(f2) * f2;
    return ReduceProducts(r0, r1, r2, r3, r4);
}

// f^(2^n)
inline Fe SquareTimes(Fe f, int n)
{
    for (int i = 0; i < n; ++i)
        f = Square(f);
    return f;
}

inline Fe MulSmall(const Fe& f, uint32_t k)
{
    return ReduceProducts(u128(f.v[0]) * k, u128(f.v[1]) * k, u128(f.v[2]) * k, u128(f.v[3]) * k,
                          u128(f.v[4]) * k);
}

// z^(2^250 - 1); also hands out z^11 for the callers' last step.
inline Fe Pow2250Minus1(const Fe& z, Fe& z11)
{
    const Fe z2 = Square(z);
    // z2 squared twice is z^8, and times z it is z^9. Below, squaring n times and multiplying by a
    // 2^n - 1 power joins the runs of one bits: (2^5 - 1) * 2^5 + 2^5 - 1 = 2^10 - 1.
    const Fe z9 = Mul(SquareTimes(z2, 2), z);
    z11 = Mul(z9, z2);
    const Fe z5_0 = Mul(Square(z11), z9);           // 2^5 - 1
    const Fe z10_0 = Mul(SquareTimes(z5_0, 5), z5_0);  // 2^10 - 1
    const Fe z20_0 = Mul(SquareTimes(z10_0, 10), z10_0);
    const Fe z40_0 = Mul(SquareTimes(z20_0, 20), z20_0);
    const Fe z50_0 = Mul(SquareTimes(z40_0, 10), z10_0);
    const Fe z100_0 = Mul(SquareTimes(z50_0, 50), z50_0);
    const Fe z200_0 = Mul(SquareTimes(z100_0, 100), z100_0);
    return Mul(SquareTimes(z200_0, 50), z50_0);
}

// z^(p - 2): the inverse, and 0 for 0.
inline Fe Invert(const Fe& z)
{
    Fe z11;
    const Fe t = Pow2250Minus1(z, z11);
    // The exponent is (2^250 - 1) * 32 + 11 = 2^255 - 21, which is p - 2.
    return Mul(SquareTimes(t, 5), z11);
}

// z^((p - 5) / 8) = z^(2^252 - 3), for square roots.
inline Fe Pow22523(const Fe& z)
{
    Fe z11;
    const Fe t = Pow2250Minus1(z, z11);
    // The exponent is (2^250 - 1) * 4 + 1 = 2^252 - 3.
    return Mul(SquareTimes(t, 2), z);
}

inline uint64_t Load64(const unsigned char* p)
{
    // Put together byte by byte, so neither the alignment of p nor the machine's byte order
    // matters.
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Little-endian, bit 255 ignored; values up to 2^255 - 1 are accepted as they are.
inline Fe FromBytes(const unsigned char s[32])
{
    Fe h;
    // The limbs start at bits 0, 51, 102, 153 and 204. Bit 51 is byte 6 plus 3 bits, hence the
    // offset and shift. The last limb loads from byte 24 with a shift of 12, so the read ends at
    // byte 31.
    h.v[0] = Load64(s) & k_mask51;
    h.v[1] = (Load64(s + 6) >> 3) & k_mask51;
    h.v[2] = (Load64(s + 12) >> 6) & k_mask51;
    h.v[3] = (Load64(s + 19) >> 1) & k_mask51;
    h.v[4] = (Load64(s + 24) >> 12) & k_mask51;
    return h;
}

// Fully reduced, little-endian; bit 255 is 0.
inline void ToBytes(unsigned char s[32], const Fe& f)
{
    Fe t = f;
    Carry(t);
    Carry(t);
    // q = 1 exactly when t >= p.
    uint64_t q = (t.v[0] + 19) >> 51;
    // Follows the carry of t + 19 through the limbs: it leaves the top one exactly when t + 19 >=
    // 2^255, that is when t >= p.
    q = (t.v[1] + q) >> 51;
    q = (t.v[2] + q) >> 51;
    q = (t.v[3] + q) >> 51;
    q = (t.v[4] + q) >> 51;
    t.v[0] += 19 * q;
    t.v[1] += t.v[0] >> 51;
    t.v[0] &= k_mask51;
    t.v[2] += t.v[1] >> 51;
    t.v[1] &= k_mask51;
    t.v[3] += t.v[2] >> 51;
    t.v[2] &= k_mask51;
    t.v[4] += t.v[3] >> 51;
    t.v[3] &= k_mask51;
    // Dropping the carry out of the top limb takes away 2^255. Together with the 19 added above
    // this subtracts p: t = p becomes 2^255 and then 0.
    t.v[4] &= k_mask51;
    // Repacks 51-bit limbs into 64-bit words. Limb 1 gives its low 13 bits to w0 and the other 38
    // to w1, and so on.
    const uint64_t w0 = t.v[0] | (t.v[1] << 51);
    const uint64_t w1 = (t.v[1] >> 13) | (t.v[2] << 38);
    const uint64_t w2 = (t.v[2] >> 26) | (t.v[3] << 25);
    const uint64_t w3 = (t.v[3] >> 39) | (t.v[4] << 12);
    const uint64_t words[4] = {w0, w1, w2, w3};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            s[8 * i + j] = static_cast<unsigned char>(words[i] >> (8 * j));
}

inline bool IsZero(const Fe& f)
{
    unsigned char s[32];
    // Testing the limbs directly would miss p itself, which is zero in the field but has nonzero
    // limbs.
    ToBytes(s, f);
    unsigned char acc = 0;
    for (unsigned char b : s)
        acc |= b;
    return acc == 0;
}

inline bool Equal(const Fe& f, const Fe& g)
{
    return IsZero(Sub(f, g));
}

// The low bit of the reduced value ("negative" in RFC 8032).
inline unsigned int IsNegative(const Fe& f)
{
    unsigned char s[32];
    ToBytes(s, f);
    return s[0] & 1;
}

// Swaps f and g when bit is 1, without a branch.
inline void ConditionalSwap(Fe& f, Fe& g, uint64_t bit)
{
    // Bit 1 becomes a mask of ones and bit 0 a mask of zeros; another value would mix the two
    // numbers, so bit must be 0 or 1.
    const uint64_t mask = uint64_t(0) - bit;
    for (int i = 0; i < 5; ++i)
    {
        const uint64_t x = mask & (f.v[i] ^ g.v[i]);
        f.v[i] ^= x;
        g.v[i] ^= x;
    }
}

// f = g when bit is 1, without a branch.
inline void ConditionalMove(Fe& f, const Fe& g, uint64_t bit)
{
    // The same mask as in ConditionalSwap: with bit 0 the xor changes nothing, with bit 1 it turns
    // f into g.
    const uint64_t mask = uint64_t(0) - bit;
    for (int i = 0; i < 5; ++i)
        f.v[i] ^= mask & (f.v[i] ^ g.v[i]);
}
} // namespace Field25519
} // namespace QX
