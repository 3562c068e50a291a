/*
 * Compares SHA-512 digests with Python's hashlib, once through the single call Sha512 and once
 * through Sha512Init, Sha512Update and Sha512Final, then checks which arguments are refused. The
 * functions return 0 for success and 1 for a bad argument.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "qxframework/qxcrypto/sha256.h"
#include "qxframework/qxcrypto/sha512.h"

namespace
{
std::string Hex(const unsigned char* p, size_t n)
{
    return QX::DigestToHex(p, n);
}
} // namespace

TEST(Sha512, MatchesPythonAtBlockBoundariesAndInPieces)
{
    // SHA-512 pads with one 0x80 byte and a 16-byte length in 128-byte blocks, so 111 bytes still
    // fit one block (111 + 1 + 16 = 128) and 112 do not; 239 and 240 repeat this a block later.
    const std::vector<size_t> lengths = {0, 1, 111, 112, 113, 127, 128, 129, 239, 240, 256, 1000, 100003};
    std::mt19937 rng(11);
    std::string data(lengths.back(), '\0');
    for (char& c : data)
        c = static_cast<char>(rng() & 0xff);
    const std::string path = OrvTest::MakeScratchDir("sha512") + "/data.bin";
    OrvTest::WriteFile(path, data);
    std::string arguments;
    for (size_t n : lengths)
        arguments += std::to_string(n) + ",";
    auto python = OrvTest::RunPython("import hashlib, sys\n"
                                     "data = open(sys.argv[1], 'rb').read()\n"
                                     "for n in sys.argv[2].rstrip(',').split(','):\n"
                                     "    print(hashlib.sha512(data[:int(n)]).hexdigest())\n",
                                     {path, arguments});
    ASSERT_EQ(python.exitCode, 0);
    std::istringstream lines(python.output);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (size_t n : lengths)
    {
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected));
        unsigned char out[64];
        ASSERT_EQ(Sha512(bytes, n, out), 0);
        EXPECT_EQ(Hex(out, 64), expected) << n << " bytes";

        // Pieces of 1, 127, 0, 128 and 129 bytes, round and round.
        Sha512Context md;
        ASSERT_EQ(Sha512Init(&md), 0);
        const size_t pieces[] = {1, 127, 0, 128, 129};
        size_t offset = 0;
        // The index advances even when the piece is 0 bytes, so the loop still ends. For 111 bytes
        // the pieces are 1 and 110; for 0 bytes the loop is skipped and the final call follows the
        // init directly.
        for (int i = 0; offset < n; ++i)
        {
            const size_t piece = std::min(pieces[i % 5], n - offset);
            ASSERT_EQ(Sha512Update(&md, bytes + offset, piece), 0);
            offset += piece;
        }
        ASSERT_EQ(Sha512Final(&md, out), 0);
        EXPECT_EQ(Hex(out, 64), expected) << n << " bytes in pieces";
    }
}

TEST(Sha512, BadArgumentsReturnOne)
{
    unsigned char out[64];
    const unsigned char byte = 0;
    Sha512Context md;
    EXPECT_EQ(Sha512Init(nullptr), 1);
    // A null input is refused even with length 0, unlike sha256(nullptr, 0), which returns a
    // digest.
    EXPECT_EQ(Sha512(nullptr, 0, out), 1);
    ASSERT_EQ(Sha512Init(&md), 0);
    EXPECT_EQ(Sha512Update(nullptr, &byte, 1), 1);
    EXPECT_EQ(Sha512Update(&md, nullptr, 1), 1);
    EXPECT_EQ(Sha512Final(&md, nullptr), 1);
    // The fill count is set by hand to values that do not fit the 128-byte block: the update
    // refuses 129, and the final call refuses 128 as well, since padding needs at least one free
    // byte.
    md.curlen = 129;
    EXPECT_EQ(Sha512Update(&md, &byte, 1), 1);
    md.curlen = 128;
    EXPECT_EQ(Sha512Final(&md, out), 1);
}
