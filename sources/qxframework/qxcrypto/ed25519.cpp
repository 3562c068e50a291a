/*
 * Creates Ed25519 key pairs, checks signatures and agrees on X25519 secrets, on top of the
 * Field25519 arithmetic and SHA-512. Key creation multiplies the base point through table lookups
 * whose pattern does not depend on the scalar, while verification handles public values and takes
 * faster, variable-time routes. Both read one set of curve constants and tables, built on first
 * use and constant afterwards. Key exchange leaves the Edwards formulas aside and runs a
 * Montgomery ladder on the u coordinate alone.
 */
#include "qxframework/qxcrypto/ed25519.h"

#include <cstring>

#include "qxframework/qxcrypto/field25519.h"
#include "qxframework/qxcrypto/sha512.h"

using namespace QX::Field25519;

namespace
{
// Points of the twisted Edwards curve -x^2 + y^2 = 1 + d x^2 y^2.
// Extended coordinates: x = X/Z, y = Y/Z, x y = T/Z.
struct Point
{
    // T Z = X Y must hold wherever a point enters an addition, since the addition formulas read T;
    // doubling and encoding do not.
    Fe X, Y, Z, T;
};

// A point prepared as an addend: Y+X, Y-X, Z, 2dT.
struct CachedPoint
{
    // Storing the sums and 2dT once saves that work each time the same addend is used again.
    Fe YplusX, YminusX, Z, T2d;
};

// An affine point prepared as an addend: y+x, y-x, 2dxy.
struct AffinePoint
{
    // Z is 1 here and left out, which saves one more multiplication per addition than CachedPoint.
    Fe yplusx, yminusx, xy2d;
};

// Derived from the curve's definition on first use.
struct CurveConstants
{
    Fe d, d2, sqrtm1;
    Point base;
    // baseTable[i][j] = (j + 1) * 256^i * B, for the fixed-base multiplication.
    AffinePoint baseTable[32][8];
    // Odd multiples B, 3B, ..., 15B for the verification's double multiplication.
    AffinePoint baseOdd[8];
};

Point Identity()
{
    return Point{FromInt(0), FromInt(1), FromInt(1), FromInt(0)};
}

AffinePoint AffineIdentity()
{
    // The identity is x = 0, y = 1, so sum and difference are both 1 and the product is 0.
    return AffinePoint{FromInt(1), FromInt(1), FromInt(0)};
}

// 2P. T of the result is computed only when an addition follows.
Point Double(const Point& p, bool withT)
{
    const Fe a = Square(p.X);
    const Fe b = Square(p.Y);
    const Fe zz = Square(p.Z);
    const Fe c = Add(zz, zz);
    const Fe h = Add(a, b);
    // Equals -2XY, found with a squaring instead of a multiplication. The signs of f, g and h are
    // chosen to match, so the pairwise products below come out right.
    const Fe e = Sub(h, Square(Add(p.X, p.Y)));
    const Fe g = Sub(a, b);
    const Fe f = Add(c, g);
    Point r;
    r.X = Mul(e, f);
    r.Y = Mul(g, h);
    r.Z = Mul(f, g);
    // Without T the result may go into another Double or into Encode, but not into an addition:
    // the zero stored here breaks T Z = X Y.
    r.T = withT ? Mul(e, h) : FromInt(0);
    return r;
}

// The common end of the four addition variants. The sum is x = e/g and y = h/f; multiplying out to
// the shared denominator f g avoids an inversion, and e h is then the matching T.
Point Finish(const Fe& a, const Fe& b, const Fe& c, const Fe& d)
{
    const Fe e = Sub(b, a);
    const Fe f = Sub(d, c);
    const Fe g = Add(d, c);
    const Fe h = Add(b, a);
    return Point{Mul(e, f), Mul(g, h), Mul(f, g), Mul(e, h)};
}

// P + Q and P - Q (unified formulas: also right for P = Q and the identity).
Point AddCached(const Point& p, const CachedPoint& q)
{
    const Fe a = Mul(Sub(p.Y, p.X), q.YminusX);
    const Fe b = Mul(Add(p.Y, p.X), q.YplusX);
    const Fe c = Mul(p.T, q.T2d);
    const Fe zz = Mul(p.Z, q.Z);
    return Finish(a, b, c, Add(zz, zz));
}

// Subtracting adds -Q, whose x and T change sign. Negating x swaps Y+X with Y-X, so crossing the
// two factors and negating c is enough.
Point SubCached(const Point& p, const CachedPoint& q)
{
    const Fe a = Mul(Sub(p.Y, p.X), q.YplusX);
    const Fe b = Mul(Add(p.Y, p.X), q.YminusX);
    const Fe c = Neg(Mul(p.T, q.T2d));
    const Fe zz = Mul(p.Z, q.Z);
    return Finish(a, b, c, Add(zz, zz));
}

Point AddAffine(const Point& p, const AffinePoint& q)
{
    const Fe a = Mul(Sub(p.Y, p.X), q.yminusx);
    const Fe b = Mul(Add(p.Y, p.X), q.yplusx);
    const Fe c = Mul(p.T, q.xy2d);
    return Finish(a, b, c, Add(p.Z, p.Z));
}

Point SubAffine(const Point& p, const AffinePoint& q)
{
    const Fe a = Mul(Sub(p.Y, p.X), q.yplusx);
    const Fe b = Mul(Add(p.Y, p.X), q.yminusx);
    const Fe c = Neg(Mul(p.T, q.xy2d));
    return Finish(a, b, c, Add(p.Z, p.Z));
}

// Reads p.T, so p must come from a step that computed it.
CachedPoint ToCached(const Point& p, const Fe& d2)
{
    return CachedPoint{Add(p.Y, p.X), Sub(p.Y, p.X), p.Z, Mul(p.T, d2)};
}

AffinePoint ToAffine(const Point& p, const Fe& d2)
{
    // An inversion costs about as much as 250 squarings, so this form is used for the tables that
    // are built once and not inside the multiplication loops.
    const Fe zInverse = Invert(p.Z);
    const Fe x = Mul(p.X, zInverse);
    const Fe y = Mul(p.Y, zInverse);
    return AffinePoint{Add(y, x), Sub(y, x), Mul(Mul(x, y), d2)};
}

Point Negate(const Point& p)
{
    return Point{Neg(p.X), p.Y, p.Z, Neg(p.T)};
}

void Encode(unsigned char s[32], const Point& p)
{
    const Fe zInverse = Invert(p.Z);
    const Fe x = Mul(p.X, zInverse);
    const Fe y = Mul(p.Y, zInverse);
    ToBytes(s, y);
    // ToBytes leaves bit 255 clear, so the parity of x can be put there with an or. The parity
    // tells the two roots x and -x apart.
    s[31] |= static_cast<unsigned char>(IsNegative(x) << 7);
}

// y < p, reading bits 0..254.
bool IsCanonicalFieldEncoding(const unsigned char s[32])
{
    // In bytes, p is 0xed, then thirty 0xff, then 0x7f. A smaller byte above the lowest settles
    // it; otherwise a low byte of 0xec is p - 1 and passes, while 0xed is p itself and fails.
    if ((s[31] & 0x7f) != 0x7f)
        return true;
    for (int i = 30; i >= 1; --i)
        if (s[i] != 0xff)
            return true;
    return s[0] < 0xed;
}

// RFC 8032 section 5.1.3, strict: y must be below p, and x = 0 must come
// with a clear sign bit. Public input only; not constant-time.
bool Decode(Point& p, const unsigned char s[32], const CurveConstants& k)
{
    if (!IsCanonicalFieldEncoding(s))
        return false;
    const unsigned int sign = s[31] >> 7;
    const Fe y = FromBytes(s);
    const Fe yy = Square(y);
    // Solving the curve equation for x gives x^2 = u / v with u = y^2 - 1 and v = d y^2 + 1.
    const Fe u = Sub(yy, FromInt(1));
    const Fe v = Add(Mul(k.d, yy), FromInt(1));
    // x = u v^3 (u v^7)^((p - 5) / 8)
    const Fe v3 = Mul(Square(v), v);
    // The exponentiation below yields a candidate for the root of u / v without a separate
    // inversion of v.
    const Fe v7 = Mul(Square(v3), v);
    Fe x = Mul(Mul(u, v3), Pow22523(Mul(u, v7)));
    // Three cases: v x^2 = u means x is a root; v x^2 = -u means x times sqrt(-1) is one;
    // otherwise no point has this y.
    const Fe vxx = Mul(v, Square(x));
    if (!Equal(vxx, u))
    {
        if (!Equal(vxx, Neg(u)))
            return false;
        x = Mul(x, k.sqrtm1);
    }
    // Has to come before the sign fix: negating 0 gives 0 again, so a set sign bit would go
    // unnoticed and one point would have two encodings.
    if (IsZero(x) && sign)
        return false;
    if (IsNegative(x) != sign)
        x = Neg(x);
    // p is written on success alone; a false return leaves it untouched. With Z = 1, T is simply x
    // y.
    p = Point{x, y, FromInt(1), Mul(x, y)};
    return true;
}

CurveConstants BuildConstants()
{
    // The order of the steps matters: Decode reads d and sqrtm1, and the tables need d2 and the
    // decoded base point.
    CurveConstants k;
    // d = -121665 / 121666
    k.d = Neg(Mul(FromInt(121665), Invert(FromInt(121666))));
    k.d2 = Add(k.d, k.d);
    // sqrt(-1) = 2^((p - 1) / 4) = 2^(2^253 - 5)
    {
        const Fe two = FromInt(2);
        Fe two11;
        const Fe t = Pow2250Minus1(two, two11);
        // t is 2^(2^250 - 1). Three squarings make the exponent 2^253 - 8, and the factor 2^3
        // brings it to 2^253 - 5.
        k.sqrtm1 = Mul(SquareTimes(t, 3), Mul(Square(two), two));
    }
    // B: y = 4/5, x even.
    unsigned char baseEncoding[32];
    // The top bit of 0x66 is clear, so Decode picks the even x.
    std::memset(baseEncoding, 0x66, sizeof(baseEncoding));
    baseEncoding[0] = 0x58;
    Decode(k.base, baseEncoding, k);

    Point row = k.base; // 256^i B
    for (int i = 0; i < 32; ++i)
    {
        const CachedPoint rowCached = ToCached(row, k.d2);
        Point multiple = row;
        for (int j = 0; j < 8; ++j)
        {
            k.baseTable[i][j] = ToAffine(multiple, k.d2);
            multiple = AddCached(multiple, rowCached);
        }
        // Eight doublings multiply by 256 and lead to the next row. T is kept because ToCached
        // reads it.
        for (int s = 0; s < 8; ++s)
            row = Double(row, true);
    }
    // Adding 2B each time steps through the odd multiples; entry j holds (2j + 1) B.
    const CachedPoint twoB = ToCached(Double(k.base, true), k.d2);
    Point odd = k.base;
    for (int j = 0; j < 8; ++j)
    {
        k.baseOdd[j] = ToAffine(odd, k.d2);
        odd = AddCached(odd, twoB);
    }
    return k;
}

const CurveConstants& Constants()
{
    // A function-local static is initialized once, even when several threads arrive together;
    // later calls just return it.
    static const CurveConstants s_constants = BuildConstants();
    return s_constants;
}

// ---- Secret-side helpers: no branch and no memory index depends on a secret.

void Wipe(void* p, size_t n)
{
    // Writes through a volatile pointer may not be optimized away, as plain stores to a buffer
    // about to go out of scope could be.
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(p);
    while (n--)
        *bytes++ = 0;
}

void ConditionalMove(AffinePoint& t, const AffinePoint& u, uint64_t bit)
{
    QX::Field25519::ConditionalMove(t.yplusx, u.yplusx, bit);
    QX::Field25519::ConditionalMove(t.yminusx, u.yminusx, bit);
    QX::Field25519::ConditionalMove(t.xy2d, u.xy2d, bit);
}

uint64_t EqualMask(uint32_t a, uint32_t b)
{
    // Gives 1 or 0, not a full mask. Equal inputs make 0 - 1 wrap round, which sets bit 63; a
    // nonzero 32-bit difference minus 1 leaves that bit clear.
    return (uint64_t(a ^ b) - 1) >> 63;
}

// digit * 256^position * B for a digit in -8..8, reading every table entry.
AffinePoint SelectBaseMultiple(const AffinePoint row[8], int8_t digit)
{
    // Absolute value without a branch. For digit -3 the sign bit gives negative = 1, inverting the
    // bits gives 2, and adding 1 gives 3. A digit of 0 matches no entry, so the identity stays.
    const uint32_t negative = uint32_t(uint8_t(digit)) >> 7;
    const uint32_t magnitude = uint32_t(digit) ^ (0u - negative);
    const uint32_t absolute = (magnitude + negative) & 0xff;
    AffinePoint t = AffineIdentity();
    for (uint32_t j = 0; j < 8; ++j)
        ConditionalMove(t, row[j], EqualMask(absolute, j + 1));
    // Built for positive digits as well, so that the same work is done whatever the sign.
    const AffinePoint minus{t.yminusx, t.yplusx, Neg(t.xy2d)};
    ConditionalMove(t, minus, negative);
    return t;
}

// a B for a scalar a < 2^255.
Point ScalarMultiplyBase(const unsigned char a[32])
{
    const CurveConstants& k = Constants();
    int8_t e[64];
    for (int i = 0; i < 32; ++i)
    {
        e[2 * i] = static_cast<int8_t>(a[i] & 15);
        e[2 * i + 1] = static_cast<int8_t>(a[i] >> 4);
    }
    // Signed digits in -8..7 (the last one in 0..8).
    int8_t carry = 0;
    for (int i = 0; i < 63; ++i)
    {
        e[i] = static_cast<int8_t>(e[i] + carry);
        // Digit 13 gives (13 + 8) >> 4 = 1 and becomes 13 - 16 = -3 with a carry of 1; digit 7
        // gives 0 and stays. The value is unchanged while the digits shrink to what an 8-entry row
        // can serve.
        carry = static_cast<int8_t>((e[i] + 8) >> 4);
        e[i] = static_cast<int8_t>(e[i] - carry * 16);
    }
    // Takes the last carry and passes none on. A scalar below 2^255 has a top digit of at most 7,
    // so the result is at most 8, still within the table.
    e[63] = static_cast<int8_t>(e[63] + carry);

    // There are 64 digits of weight 16^i but rows for powers of 256. The odd digits are summed
    // first, four doublings multiply that sum by 16, and the even digits then use the same rows.
    Point h = Identity();
    for (int i = 1; i < 64; i += 2)
        h = AddAffine(h, SelectBaseMultiple(k.baseTable[i / 2], e[i]));
    h = Double(h, false);
    h = Double(h, false);
    h = Double(h, false);
    // The last doubling computes T because an addition follows.
    h = Double(h, true);
    for (int i = 0; i < 64; i += 2)
        h = AddAffine(h, SelectBaseMultiple(k.baseTable[i / 2], e[i]));
    // The digits give away the scalar, so they are cleared before the stack space is reused.
    Wipe(e, sizeof(e));
    return h;
}

void Clamp(unsigned char s[32])
{
    // Clearing the low three bits makes the scalar a multiple of 8, which cancels small-order
    // parts of a point. The other two lines clear bit 255 and set bit 254, so the value stays
    // below the 2^255 that ScalarMultiplyBase needs.
    s[0] &= 248;
    s[31] &= 63;
    s[31] |= 64;
}

// ---- Scalars modulo L = 2^252 + 27742317777372353535851937790883648493 (public values only).

const uint64_t k_order[4] = {0x5812631a5cf5d3edULL, 0x14def9dea2f79cd6ULL, 0, 0x1000000000000000ULL};

void LoadScalar(uint64_t out[4], const unsigned char s[32])
{
    for (int i = 0; i < 4; ++i)
        out[i] = Load64(s + 8 * i);
}

bool LessThanOrder(const uint64_t s[4])
{
    for (int i = 3; i >= 0; --i)
    {
        if (s[i] != k_order[i])
            return s[i] < k_order[i];
    }
    // Equal to L counts as not less: Verify then refuses S = L, and ReduceModOrder subtracts once
    // more to reach 0.
    return false;
}

// A 512-bit little-endian number modulo L, by binary long division.
void ReduceModOrder(uint64_t out[4], const unsigned char h[64])
{
    uint64_t r[4] = {0, 0, 0, 0};
    for (int bit = 511; bit >= 0; --bit)
    {
        // r < L < 2^253, so the shifted value still fits.
        r[3] = (r[3] << 1) | (r[2] >> 63);
        r[2] = (r[2] << 1) | (r[1] >> 63);
        r[1] = (r[1] << 1) | (r[0] >> 63);
        r[0] = (r[0] << 1) | ((h[bit / 8] >> (bit % 8)) & 1);
        // Before the shift r < L, so afterwards r < 2L and a single subtraction restores the
        // bound.
        if (!LessThanOrder(r))
        {
            unsigned __int128 borrow = 0;
            for (int i = 0; i < 4; ++i)
            {
                const unsigned __int128 d = (unsigned __int128)r[i] - k_order[i] - borrow;
                r[i] = uint64_t(d);
                // A negative difference wraps in 128 bits and sets bit 64, which is the borrow for
                // the next word.
                borrow = (d >> 64) & 1;
            }
        }
    }
    std::memcpy(out, r, sizeof(r));
}

// Width-5 non-adjacent form: digits 0 or odd in -15..15, digit i of weight 2^i.
void NonAdjacentForm(int8_t naf[256], const uint64_t scalar[4])
{
    uint64_t k[5] = {scalar[0], scalar[1], scalar[2], scalar[3], 0};
    std::memset(naf, 0, 256);
    for (int i = 0; i < 256 && (k[0] | k[1] | k[2] | k[3] | k[4]); ++i)
    {
        if (k[0] & 1)
        {
            // For k = 23 the digit is 23 - 32 = -9 and k becomes 32, so the next nonzero digit is
            // 1 at position 5: -9 + 32 = 23. Taking the digit off clears the low five bits, so at
            // least four zeros follow it.
            int digit = int(k[0] & 31);
            if (digit >= 16)
                digit -= 32;
            naf[i] = static_cast<int8_t>(digit);
            // k -= digit
            if (digit > 0)
            {
                uint64_t borrow = uint64_t(digit);
                for (int w = 0; w < 5 && borrow; ++w)
                {
                    const uint64_t before = k[w];
                    k[w] -= borrow;
                    borrow = before < borrow ? 1 : 0;
                }
            }
            else
            {
                uint64_t carry = uint64_t(-digit);
                for (int w = 0; w < 5 && carry; ++w)
                {
                    k[w] += carry;
                    // An unsigned sum smaller than what was added has wrapped, so a carry moves on
                    // to the next word.
                    carry = k[w] < carry ? 1 : 0;
                }
            }
        }
        for (int w = 0; w < 4; ++w)
            k[w] = (k[w] >> 1) | (k[w + 1] << 63);
        k[4] >>= 1;
    }
}

// a A + b B, variable time.
Point DoubleScalarMultiply(const uint64_t a[4], const Point& A, const uint64_t b[4])
{
    // Both scalars share one run of doublings, which costs far less than two separate
    // multiplications.
    const CurveConstants& k = Constants();
    int8_t aDigits[256], bDigits[256];
    NonAdjacentForm(aDigits, a);
    NonAdjacentForm(bDigits, b);

    CachedPoint aOdd[8]; // A, 3A, ..., 15A
    aOdd[0] = ToCached(A, k.d2);
    const CachedPoint twoA = ToCached(Double(A, true), k.d2);
    Point multiple = A;
    for (int j = 1; j < 8; ++j)
    {
        multiple = AddCached(multiple, twoA);
        aOdd[j] = ToCached(multiple, k.d2);
    }

    // Leading positions where both digits are zero would just double the identity, so they are
    // skipped. If both scalars are 0, the loop below does not run and the identity is returned.
    int top = 255;
    while (top >= 0 && aDigits[top] == 0 && bDigits[top] == 0)
        --top;
    Point r = Identity();
    for (int i = top; i >= 0; --i)
    {
        // T is worth computing just where an addition follows at this position. Odd digits index
        // the tables by half: 5 / 2 = 2 picks 5A.
        r = Double(r, aDigits[i] != 0 || bDigits[i] != 0);
        if (aDigits[i] > 0)
            r = AddCached(r, aOdd[aDigits[i] / 2]);
        else if (aDigits[i] < 0)
            r = SubCached(r, aOdd[-aDigits[i] / 2]);
        if (bDigits[i] > 0)
            r = AddAffine(r, k.baseOdd[bDigits[i] / 2]);
        else if (bDigits[i] < 0)
            r = SubAffine(r, k.baseOdd[-bDigits[i] / 2]);
    }
    return r;
}

// ---- X25519 (RFC 7748 section 5)

void MontgomeryLadder(unsigned char out[32], const unsigned char scalar[32], const Fe& u)
{
    const Fe x1 = u;
    // The pairs (x2, z2) and (x3, z3) stand for nP and (n + 1)P, where n is the part of the scalar
    // read so far. Their difference remains P, which is why x1 is enough for the addition step.
    Fe x2 = FromInt(1), z2 = FromInt(0), x3 = u, z3 = FromInt(1);
    uint64_t swap = 0;
    for (int t = 254; t >= 0; --t)
    {
        const uint64_t bit = (scalar[t / 8] >> (t % 8)) & 1;
        // The pairs are swapped just when this bit differs from the one before, which saves
        // swapping back at the end of each round.
        swap ^= bit;
        ConditionalSwap(x2, x3, swap);
        ConditionalSwap(z2, z3, swap);
        swap = bit;
        const Fe a = Add(x2, z2);
        const Fe aa = Square(a);
        const Fe b = Sub(x2, z2);
        const Fe bb = Square(b);
        const Fe e = Sub(aa, bb);
        const Fe c = Add(x3, z3);
        const Fe d = Sub(x3, z3);
        const Fe da = Mul(d, a);
        const Fe cb = Mul(c, b);
        x3 = Square(Add(da, cb));
        z3 = Mul(x1, Square(Sub(da, cb)));
        x2 = Mul(aa, bb);
        z2 = Mul(e, Add(aa, MulSmall(e, 121665)));
    }
    // Undoes a swap still pending from the last bit. If z2 is 0, Invert gives 0 and the output is
    // zero bytes, which KeyExchange reports.
    ConditionalSwap(x2, x3, swap);
    ConditionalSwap(z2, z3, swap);
    ToBytes(out, Mul(x2, Invert(z2)));
}
} // namespace

namespace Ed25519
{
void CreateKeyPair(unsigned char* publicKey, unsigned char* privateKey, const unsigned char* seed)
{
    // The hash fills 64 bytes. Clamping touches the first half, which is the scalar; the second
    // half is kept as hashed.
    Sha512(seed, 32, privateKey);
    Clamp(privateKey);
    Encode(publicKey, ScalarMultiplyBase(privateKey));
}

int Verify(const unsigned char* signature, const unsigned char* message, uint64_t messageLength,
           const unsigned char* publicKey)
{
    // L is just above 2^252, so an S with one of its top three bits set is too large. The full
    // comparison follows below.
    if (signature[63] & 0xe0)
        return 0;
    // A null message is accepted with length 0; the hash update is then skipped.
    if (!message && messageLength > 0)
        return 0;
    uint64_t s[4];
    LoadScalar(s, signature + 32);
    if (!LessThanOrder(s))
        return 0;
    const CurveConstants& k = Constants();
    Point A;
    if (!Decode(A, publicKey, k))
        return 0;

    // The hash covers R, the public key and the message in this order, as the signer must have
    // done; another order would give a different h.
    Sha512Context md;
    Sha512Init(&md);
    Sha512Update(&md, signature, 32);
    Sha512Update(&md, publicKey, 32);
    if (messageLength > 0)
        Sha512Update(&md, message, messageLength);
    unsigned char digest[64];
    Sha512Final(&md, digest);
    uint64_t h[4];
    ReduceModOrder(h, digest);

    // R' = h (-A) + S B. Comparing encodings also rejects any R that is not
    // the canonical encoding of a point.
    unsigned char check[32];
    // A valid signature satisfies S B = R + h A, so S B - h A must encode to the R bytes. Negating
    // A allows one combined multiplication.
    Encode(check, DoubleScalarMultiply(h, Negate(A), s));
    unsigned char difference = 0;
    for (int i = 0; i < 32; ++i)
        difference |= static_cast<unsigned char>(check[i] ^ signature[i]);
    return difference == 0 ? 1 : 0;
}

bool KeyExchange(unsigned char* sharedSecret, const unsigned char* publicKey, const unsigned char* privateKey)
{
    unsigned char scalar[32];
    // Clamps a copy, so the caller's key is not changed. Clamping an already clamped key has no
    // effect.
    std::memcpy(scalar, privateKey, 32);
    Clamp(scalar);
    // Montgomery u = (1 + y) / (1 - y) of the peer's Edwards point.
    const Fe y = FromBytes(publicKey);
    const Fe one = FromInt(1);
    // For y = 1 the denominator is 0 and Invert returns 0, so u = 0 and the ladder yields the zero
    // secret that is reported below.
    const Fe u = Mul(Add(one, y), Invert(Sub(one, y)));
    MontgomeryLadder(sharedSecret, scalar, u);
    Wipe(scalar, sizeof(scalar));
    unsigned char any = 0;
    for (int i = 0; i < 32; ++i)
        any |= sharedSecret[i];
    return any != 0;
}
} // namespace Ed25519
