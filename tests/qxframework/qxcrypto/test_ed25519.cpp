/*
 * Checks Ed25519 key creation, signature verification and key exchange against published vectors,
 * python3-cryptography and the openssl command. Most tests run a Python script that prints hex
 * fields, split them with Rows, decode them with FromHex and pass the bytes to the library. Exit
 * codes and row counts are asserted before any field is indexed, so a failed script ends the test
 * instead of reading past the rows. Altered signatures, keys and encodings must be refused, which
 * shows that acceptance depends on all of them.
 */
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "qxframework/qxcrypto/ed25519.h"

using OrvTest::RunCommand;
using OrvTest::RunPython;
using OrvTest::ShellQuote;

namespace
{
using Bytes = std::vector<unsigned char>;

// Decodes two digits at a time, so an odd last digit is dropped. A lone "-" means no bytes: an
// empty field would vanish when Rows splits at white space and would shift the fields after it.
Bytes FromHex(const std::string& hex)
{
    if (hex == "-")
        return {};
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const Bytes& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes)
    {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Splits text into lines and lines into words. A blank line still adds an empty row, so it counts
// in the row totals that the tests assert.
std::vector<std::vector<std::string>> Rows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::vector<std::string> row;
        std::string word;
        while (words >> word)
            row.push_back(word);
        rows.push_back(row);
    }
    return rows;
}

// Passes bare pointers, so no length of the signature or key reaches the library; callers must
// supply 64 and 32 bytes. Only the message carries its size and may be empty.
int Verify(const Bytes& signature, const Bytes& message, const Bytes& publicKey)
{
    return Ed25519::Verify(signature.data(), message.data(), message.size(), publicKey.data());
}

// Works on its own copy, so the caller's bytes stay intact. Bits count from the lowest bit of byte
// 0: bit 255 is mask 0x80 in byte 31. The bit must lie inside the array, as nothing checks it.
Bytes Flip(Bytes bytes, size_t bit)
{
    bytes[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    return bytes;
}

// Shared start of the Python scripts. expanded() hashes the seed with SHA-512 and clamps the first
// half: the low three bits and bit 255 are cleared and bit 254 is set. le() writes 32
// little-endian bytes, the form of scalars and of y coordinates.
const char* k_pythonHeader = R"(
import hashlib, os, sys
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
p = 2**255 - 19
L = 2**252 + 27742317777372353535851937790883648493
d = -121665 * pow(121666, p - 2, p) % p
RAW = serialization.Encoding.Raw, serialization.PublicFormat.Raw
def public_key(seed):
    return Ed25519PrivateKey.from_private_bytes(seed).public_key().public_bytes(*RAW)
def expanded(seed):
    h = bytearray(hashlib.sha512(seed).digest())
    h[0] &= 248; h[31] &= 63; h[31] |= 64
    return bytes(h)
def le(n):
    return n.to_bytes(32, 'little')
)";
} // namespace

// For each vector the key derived from the seed must match, the signature must verify, and a copy
// with an oversized scalar must fail.
TEST(Ed25519, Rfc8032Vectors)
{
    struct Vector
    {
        const char *seed, *publicKey, *message, *signature;
    };
    const Vector vectors[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "-",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
         "655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
         "b00d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28d"
         "c027beceea1ec40a"},
        {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
         "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
         "2a9ac94fa54ca49f",
         "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17a"
         "d9bef1177331a704"},
    };
    for (const Vector& v : vectors)
    {
        const Bytes seed = FromHex(v.seed), publicKey = FromHex(v.publicKey);
        const Bytes message = FromHex(v.message), signature = FromHex(v.signature);
        Bytes derived(32), privateKey(64);
        Ed25519::CreateKeyPair(derived.data(), privateKey.data(), seed.data());
        EXPECT_EQ(ToHex(derived), ToHex(publicKey));
        EXPECT_EQ(Verify(signature, message, publicKey), 1) << v.seed;
        Bytes tooHigh = signature;
        // Byte 63 is the top byte of the little-endian S, so 0x20 sets bit 253 of S. L is below
        // 2^253, so the scalar is now out of range whatever its other bits are.
        tooHigh[63] |= 0x20;
        EXPECT_EQ(Verify(tooHigh, message, publicKey), 0);
    }
}

// Signatures made by python3-cryptography verify; any change to them does not.
TEST(Ed25519, SignaturesFromPythonCryptography)
{
    // Each line gives seed, public key, expanded key, message, signature, and the signature with L
    // added to S. The sum stays below 2^254, so it still fits in 32 bytes.
    auto python = RunPython(std::string(k_pythonHeader) + R"(
for n in [0, 1, 31, 32, 63, 64, 1000, 65536]:
    seed = os.urandom(32); message = os.urandom(n)
    signature = Ed25519PrivateKey.from_private_bytes(seed).sign(message)
    S = int.from_bytes(signature[32:], 'little')
    print(seed.hex(), public_key(seed).hex(), expanded(seed).hex(), message.hex() or '-', signature.hex(),
          (signature[:32] + le(S + L)).hex())
)");
    ASSERT_EQ(python.exitCode, 0);
    const auto rows = Rows(python.output);
    ASSERT_EQ(rows.size(), 8u);
    Bytes previousKey;
    for (const auto& row : rows)
    {
        ASSERT_EQ(row.size(), 6u);
        const Bytes seed = FromHex(row[0]), publicKey = FromHex(row[1]), expandedKey = FromHex(row[2]);
        const Bytes message = FromHex(row[3]), signature = FromHex(row[4]), plusOrder = FromHex(row[5]);
        SCOPED_TRACE(std::to_string(message.size()) + "-byte message");

        Bytes derived(32), privateKey(64);
        Ed25519::CreateKeyPair(derived.data(), privateKey.data(), seed.data());
        EXPECT_EQ(ToHex(derived), ToHex(publicKey));
        // The 64-byte private key is the clamped SHA-512 of the seed, not the seed followed by the
        // public key.
        EXPECT_EQ(ToHex(privateKey), ToHex(expandedKey));

        EXPECT_EQ(Verify(signature, message, publicKey), 1);
        if (!message.empty())
        {
            // Bit 8n - 3 is bit 5 of the last byte, so the end of the message must count too. An
            // empty message has no bit to flip and is skipped.
            EXPECT_EQ(Verify(signature, Flip(message, 8 * message.size() - 3), publicKey), 0);
        }
        // Bits 0 to 255 belong to R, with 255 its sign bit; from 256 on they belong to S, lowest
        // bit first.
        for (size_t bit : {0, 100, 255, 256, 300, 500})
            EXPECT_EQ(Verify(Flip(signature, bit), message, publicKey), 0) << "bit " << bit;
        EXPECT_EQ(Verify(signature, message, Flip(publicKey, 7)), 0);
        // S + L passes the group equation but is not a canonical scalar.
        EXPECT_EQ(Verify(plusOrder, message, publicKey), 0);
        // A valid signature must fail under another signer's key. The first row has no earlier key
        // to try.
        if (!previousKey.empty())
        {
            EXPECT_EQ(Verify(signature, message, previousKey), 0);
        }
        previousKey = publicKey;
    }
}

TEST(Ed25519, SignaturesFromOpensslPkeyutl)
{
    const std::string dir = OrvTest::MakeScratchDir("openssl");
    const std::string key = dir + "/key.pem", message = dir + "/message.bin", signature = dir + "/signature.bin";
    std::string text;
    // The factor 37 is odd, so every run of 256 bytes holds each byte value once, including zero
    // and newline. The message must therefore pass through the files as binary.
    for (int i = 0; i < 777; ++i)
        text.push_back(static_cast<char>((i * 37 + 11) & 0xff));
    OrvTest::WriteFile(message, text);
    ASSERT_EQ(RunCommand("openssl genpkey -algorithm ed25519 -out " + ShellQuote(key)).exitCode, 0);
    ASSERT_EQ(RunCommand("openssl pkeyutl -sign -rawin -inkey " + ShellQuote(key) + " -in " + ShellQuote(message) +
                         " -out " + ShellQuote(signature))
                  .exitCode,
              0);
    // The raw keys are the last 32 bytes of the DER forms.
    auto publicDer = RunCommand("openssl pkey -in " + ShellQuote(key) + " -pubout -outform DER");
    auto privateDer = RunCommand("openssl pkey -in " + ShellQuote(key) + " -outform DER");
    ASSERT_EQ(publicDer.exitCode, 0);
    ASSERT_EQ(privateDer.exitCode, 0);
    // Checked before the subtraction below, which would wrap around for a shorter output and make
    // substr throw.
    ASSERT_GE(publicDer.output.size(), 32u);
    ASSERT_GE(privateDer.output.size(), 32u);
    const std::string pub = publicDer.output.substr(publicDer.output.size() - 32);
    const std::string seed = privateDer.output.substr(privateDer.output.size() - 32);
    const Bytes publicKey(pub.begin(), pub.end());
    const std::string sig = OrvTest::ReadFile(signature);
    ASSERT_EQ(sig.size(), 64u);
    const Bytes signatureBytes(sig.begin(), sig.end()), messageBytes(text.begin(), text.end());

    Bytes derived(32), privateKey(64);
    Ed25519::CreateKeyPair(derived.data(), privateKey.data(), reinterpret_cast<const unsigned char*>(seed.data()));
    EXPECT_EQ(ToHex(derived), ToHex(publicKey));
    EXPECT_EQ(Verify(signatureBytes, messageBytes, publicKey), 1);
    // Bit 4000 is the lowest bit of byte 500, well inside the 777 bytes.
    EXPECT_EQ(Verify(signatureBytes, Flip(messageBytes, 4000), publicKey), 0);
}

// Only canonical encodings of A and R and scalars S < L are accepted
// (RFC 8032 section 5.1.7). The cases use the neutral point as A, for which
// the signature ([a]B, a mod L) satisfies the verification equation.
TEST(Ed25519, NonCanonicalEncodingsAreRejected)
{
    // The clamped scalar a is at least 2^254 and so above L; it must be reduced to serve as a
    // canonical S. Adding L back gives a second scalar for the same point, because [L]B is the
    // neutral point.
    auto python = RunPython(std::string(k_pythonHeader) + R"(
seed = os.urandom(32)
a = int.from_bytes(expanded(seed)[:32], 'little')
print(public_key(seed).hex(), le(a % L).hex(), le(a % L + L).hex(), le(L).hex())
)");
    ASSERT_EQ(python.exitCode, 0);
    const auto rows = Rows(python.output);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 4u);
    const Bytes aB = FromHex(rows[0][0]), aModL = FromHex(rows[0][1]), aPlusL = FromHex(rows[0][2]),
                order = FromHex(rows[0][3]);

    Bytes neutral(32, 0);
    neutral[0] = 1; // y = 1
    // In little-endian order p is ed ff ... ff 7f, so p + 1 starts with ee. Reduced modulo p it
    // would read as y = 1, the neutral point again.
    Bytes neutralPlusP(32, 0xff); // y = p + 1
    neutralPlusP[0] = 0xee;
    neutralPlusP[31] = 0x7f;
    // The sign of x is the top bit of byte 31. Zero has no negative, so this would be a second
    // spelling of the neutral point.
    Bytes neutralNegativeZero = neutral; // x = 0 with the sign bit set
    neutralNegativeZero[31] = 0x80;
    const Bytes zero(32, 0);

    auto join = [](const Bytes& r, const Bytes& s) {
        Bytes out = r;
        out.insert(out.end(), s.begin(), s.end());
        return out;
    };
    struct Case
    {
        const char* name;
        Bytes A, R, S;
        int expected;
    };
    // Each refused row would satisfy the equation if its encoding were reduced or its sign bit
    // ignored, so only the canonical checks can turn it down. The two accepted rows show that the
    // equation holds for the plain encodings.
    const std::vector<Case> cases = {
        {"equation holds", neutral, aB, aModL, 1},
        {"A as y = p + 1", neutralPlusP, aB, aModL, 0},
        {"A with x = 0 and sign bit", neutralNegativeZero, aB, aModL, 0},
        {"S + L", neutral, aB, aPlusL, 0},
        {"R neutral, S = 0", neutral, neutral, zero, 1},
        {"R as y = p + 1", neutral, neutralPlusP, zero, 0},
        {"R with x = 0 and sign bit", neutral, neutralNegativeZero, zero, 0},
        {"S = L", neutral, neutral, order, 0},
    };
    // The text has no influence on the equation: its hash only multiplies A, and any multiple of
    // the neutral point is neutral.
    const Bytes message = {'s', 'i', 'g', 'n', 'e', 'd'};
    for (const Case& c : cases)
        EXPECT_EQ(Verify(join(c.R, c.S), message, c.A), c.expected) << c.name;
}

TEST(Ed25519, PublicKeyOffTheCurveIsRejected)
{
    // Solves the curve equation for x squared and keeps y when Euler's criterion gives something
    // other than 1, meaning that no root exists. Zero is left out because x = 0 is a real point.
    // The search stops after four such values.
    auto python = RunPython(std::string(k_pythonHeader) + R"(
seed = os.urandom(32); message = b'project'
print(public_key(seed).hex(), Ed25519PrivateKey.from_private_bytes(seed).sign(message).hex())
found = 0
y = 2
while found < 4:
    xx = (y * y - 1) * pow(d * y * y + 1, p - 2, p) % p
    if xx != 0 and pow(xx, (p - 1) // 2, p) != 1:
        print(le(y).hex()); found += 1
    y += 1
)");
    ASSERT_EQ(python.exitCode, 0);
    const auto rows = Rows(python.output);
    ASSERT_EQ(rows.size(), 5u);
    const Bytes publicKey = FromHex(rows[0][0]), signature = FromHex(rows[0][1]);
    const Bytes message = {'p', 'r', 'o', 'j', 'e', 'c', 't'};
    // The signature must verify under its own key first; otherwise the refusals below would prove
    // nothing about the keys.
    ASSERT_EQ(Verify(signature, message, publicKey), 1);
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(Verify(signature, message, FromHex(rows[i][0])), 0) << rows[i][0];
}

// The shared secret is X25519 of the clamped private scalar and the
// Montgomery form u = (1 + y) / (1 - y) of the peer's key, as
// python3-cryptography computes it.
TEST(Ed25519, KeyExchangeMatchesX25519OnConvertedKeys)
{
    // montgomery() masks off the sign bit and divides by raising to p - 2, the inverse modulo p.
    // X25519 clamps the scalar again, which changes nothing in one that is already clamped.
    auto python = RunPython(std::string(k_pythonHeader) + R"(
def montgomery(pub):
    y = int.from_bytes(pub, 'little') & ((1 << 255) - 1)
    return le((1 + y) * pow(1 - y, p - 2, p) % p)
for i in range(6):
    a, b = os.urandom(32), os.urandom(32)
    private_a = X25519PrivateKey.from_private_bytes(expanded(a)[:32])
    shared = private_a.exchange(X25519PublicKey.from_public_bytes(montgomery(public_key(b))))
    print(expanded(a).hex(), public_key(a).hex(), expanded(b).hex(), public_key(b).hex(), shared.hex())
)");
    ASSERT_EQ(python.exitCode, 0);
    const auto rows = Rows(python.output);
    ASSERT_EQ(rows.size(), 6u);
    for (const auto& row : rows)
    {
        ASSERT_EQ(row.size(), 5u);
        const Bytes privateA = FromHex(row[0]), publicA = FromHex(row[1]);
        const Bytes privateB = FromHex(row[2]), publicB = FromHex(row[3]), expected = FromHex(row[4]);
        Bytes ab(32), ba(32), signFlipped(32);
        // Both directions are computed, A's private key with B's public key and the reverse, and
        // both must give the reference secret.
        EXPECT_TRUE(Ed25519::KeyExchange(ab.data(), publicB.data(), privateA.data()));
        EXPECT_TRUE(Ed25519::KeyExchange(ba.data(), publicA.data(), privateB.data()));
        EXPECT_EQ(ToHex(ab), ToHex(expected));
        EXPECT_EQ(ToHex(ba), ToHex(expected));
        // Bit 255 (the sign of x) plays no part.
        EXPECT_TRUE(Ed25519::KeyExchange(signFlipped.data(), Flip(publicB, 255).data(), privateA.data()));
        EXPECT_EQ(ToHex(signFlipped), ToHex(expected));
        // Only the first half of the private key is read.
        Bytes otherSecondHalf = privateA;
        // Byte 40 lies in the second half, bytes 32 to 63, so the scalar in the first half is
        // unchanged.
        otherSecondHalf[40] ^= 0xff;
        EXPECT_TRUE(Ed25519::KeyExchange(signFlipped.data(), publicB.data(), otherSecondHalf.data()));
        EXPECT_EQ(ToHex(signFlipped), ToHex(expected));
    }
}

// Peer keys of small order give the all-zero secret (RFC 7748 section 6.1):
// refused, as python3-cryptography refuses the same Montgomery points.
TEST(Ed25519, KeyExchangeRefusesAllZeroSecret)
{
    // Maps each u back to y = (u - 1) / (u + 1); u = 1 gives y = 0, and u = 0 gives y = p - 1. If
    // Python accepted a point, its line would have two words and fail the row size check below.
    auto python = RunPython(std::string(k_pythonHeader) + R"(
for u in [0, 1, 325606250916557431795983626356110631294008115727848805560023387167927233504,
          39382357235489614581723060781553021112529911719440698176882885853963445705823]:
    try:
        X25519PrivateKey.generate().exchange(X25519PublicKey.from_public_bytes(le(u)))
        print('accepted', u)
    except ValueError:
        print(le((u - 1) * pow(u + 1, p - 2, p) % p).hex())
)");
    ASSERT_EQ(python.exitCode, 0);
    auto rows = Rows(python.output);
    ASSERT_EQ(rows.size(), 4u);
    Bytes neutral(32, 0);
    neutral[0] = 1; // y = 1: u = 0 by the inversion's convention
    // The neutral point is added by hand because the formula in the script cannot yield y = 1 for
    // any u.
    rows.push_back({ToHex(neutral)});

    // Any seed would do: clamping makes the scalar a multiple of 8, which sends every point whose
    // order divides 8 to the neutral point.
    const Bytes seed(32, 0x42);
    Bytes publicKey(32), privateKey(64);
    Ed25519::CreateKeyPair(publicKey.data(), privateKey.data(), seed.data());
    for (const auto& row : rows)
    {
        ASSERT_EQ(row.size(), 1u) << row[0] << " " << (row.size() > 1 ? row[1] : "");
        // Filled with a nonzero pattern so that the final comparison proves that a refused
        // exchange overwrites the output with zeros.
        Bytes secret(32, 0xaa);
        EXPECT_FALSE(Ed25519::KeyExchange(secret.data(), FromHex(row[0]).data(), privateKey.data())) << row[0];
        EXPECT_EQ(secret, Bytes(32, 0)) << row[0];
    }
}
