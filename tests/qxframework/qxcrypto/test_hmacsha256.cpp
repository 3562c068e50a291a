/*
 * Checks HmacSha256 against published vectors. Each case gives a key, a message and the expected
 * digest in hex; the result is turned into hex and compared over the length of the expected text.
 */
#include <gtest/gtest.h>

#include <string>

#include "qxframework/qxcrypto/hmacsha256.h"

namespace
{
std::string Repeat(char c, size_t n) { return std::string(n, c); }

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The bytes are read as unsigned: where char is signed, a value from 0x80 up would be negative
    // and index before the digits.
    for (unsigned char b : bytes)
    {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

// RFC 4231's cases 1 to 7; case 5 compares the first 128 bits only.
TEST(HmacSha256, Rfc4231Vectors)
{
    // Builds the 25-byte key 0x01 to 0x19 of the fourth case.
    std::string counting;
    for (int i = 1; i <= 25; ++i)
        counting.push_back(static_cast<char>(i));
    struct Case
    {
        std::string key, message, hex;
    };
    // The 131-byte keys exceed SHA-256's 64-byte block, so HMAC replaces them with their hash; the
    // shorter keys are padded with zeros.
    const Case cases[] = {
        {Repeat('\x0b', 20), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Repeat('\xaa', 20), Repeat('\xdd', 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {counting, Repeat('\xcd', 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {Repeat('\x0c', 20), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {Repeat('\xaa', 131), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {Repeat('\xaa', 131),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const Case& c : cases)
    {
        const std::string mac = HmacSha256(c.key, c.message);
        ASSERT_EQ(mac.size(), 32u);
        const std::string hex = Hex(mac);
        // Most cases compare all 64 digits. The truncation case lists 32 digits, so only the first
        // 16 bytes are compared, although the size check above still demands a full 32-byte
        // result.
        EXPECT_EQ(hex.substr(0, c.hex.size()), c.hex) << c.message;
    }
}
} // namespace
