/*
 * Hashes a generated buffer of just over half a gibibyte as pieces, in one call and from disk, and
 * compares the digests with those of sha256sum for the same file. The buffer and the file must
 * hold the same bytes, so the file is written and closed before any digest is compared, and
 * removed once the handle reading it is gone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "qxframework/qxcrypto/sha256.h"
#include "qxframework/qxfilesystem/diskfile.h"

using OrvTest::RunCommand;
using OrvTest::ShellQuote;

// Past 2^29 bytes the bit count no longer fits in 32 bits; the digest must
// still be the standard one.
TEST(Sha256Large, InputsOf512MiBAndMoreMatchSha256sum)
{
    const uint64_t boundary = uint64_t(1) << 29;
    // The whole buffer has 2^32 + 32872 bits (4109 * 8 = 32872), so a counter cut to 32 bits would
    // hold 32872 and give another digest.
    const uint64_t size = boundary + 4096 + 13;
    std::vector<unsigned char> data(size);
    uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (uint64_t i = 0; i < size; i += 8)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The size is 5 more than a multiple of 8, so the second condition stops the last pass
        // after 5 bytes.
        for (uint64_t j = 0; j < 8 && i + j < size; ++j)
            data[i + j] = static_cast<unsigned char>(state >> (8 * j));
    }
    const std::string path = OrvTest::MakeScratchDir("large") + "/large.bin";
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(data.data(), 1, size, file), size);
        // Closing writes out what the stream still buffers, and sha256sum reads the file from
        // another process, so a failure here matters as much as one in fwrite.
        ASSERT_EQ(std::fclose(file), 0);
    }

    // Exactly 2^29 bytes (the 32-bit bit count would be 0) and the whole buffer,
    // from one digest forked at the boundary.
    SHA256 digest;
    digest.init();
    uint64_t offset = 0;
    while (offset < boundary)
    {
        const unsigned piece = static_cast<unsigned>(std::min<uint64_t>(65535, boundary - offset));
        digest.update(data.data() + offset, piece);
        offset += piece;
    }
    SHA256 atBoundary = digest;
    digest.update(data.data() + offset, static_cast<unsigned>(size - offset));
    unsigned char bytes[SHA256::DIGEST_SIZE];
    atBoundary.final(bytes);
    // The text is taken before the next final overwrites the shared byte array.
    const std::string boundaryText = QX::DigestToHex(bytes, sizeof(bytes));
    digest.final(bytes);
    const std::string wholeText = QX::DigestToHex(bytes, sizeof(bytes));

    auto whole = RunCommand("sha256sum " + ShellQuote(path));
    auto head = RunCommand("head -c " + std::to_string(boundary) + " " + ShellQuote(path) + " | sha256sum");
    ASSERT_EQ(whole.exitCode, 0);
    ASSERT_EQ(head.exitCode, 0);
    EXPECT_EQ(wholeText, whole.output.substr(0, 64));
    EXPECT_EQ(boundaryText, head.output.substr(0, 64));
    EXPECT_EQ(sha256(data.data(), size), wholeText);

    // The file form, from a position it must come back to.
    {
        QX::FileHandle file(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
        ASSERT_TRUE(file.Valid());
        file.Seek(12345);
        EXPECT_EQ(sha256(file, size), whole.output.substr(0, 64));
        EXPECT_EQ(file.Tell(), 12345u);
        EXPECT_EQ(sha256(file, boundary), head.output.substr(0, 64));
    }
    std::remove(path.c_str());
}
