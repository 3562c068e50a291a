/*
 * Checks SHA-256 digests against fixed examples, Python's hashlib and the sha256sum tool, through
 * the one-call sha256 forms, the init, update, final sequence of SHA256, and the form that reads
 * from a FileHandle. The first two tests repeat their comparisons for each block function from
 * CompressionForms, which CompressionScope puts into the shared ActiveCompression slot for one
 * pass; the others run with whatever that slot holds. Inputs come from RandomBytes with fixed
 * seeds, and are written to a scratch file where an outside tool works out the expected digest.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "qxframework/qxcrypto/sha256.h"
#include "qxframework/qxcrypto/sha256compress.h"
#include "qxframework/qxfilesystem/diskfile.h"

using OrvTest::RunCommand;
using OrvTest::RunPython;
using OrvTest::ShellQuote;
using QX::Sha256Detail::ActiveCompression;
using QX::Sha256Detail::CompressFunction;

namespace
{
const unsigned char* StringBytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The same seed gives the same bytes on each run, since the C++ standard fixes the output of
// mt19937, so a failing length can be reproduced. A longer request begins with the bytes of a
// shorter one.
std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(rng() & 0xff);
    return out;
}

// Every block function this machine can run, with a name for messages.
std::vector<std::pair<std::string, CompressFunction>> CompressionForms()
{
    std::vector<std::pair<std::string, CompressFunction>> forms = {{"portable", &QX::Sha256Detail::CompressPortable}};
    // A null pointer means there is no hardware form to run; the portable one is listed
    // regardless, so the result is not empty.
    if (QX::Sha256Detail::HardwareCompression())
        forms.push_back({"sha-extensions", QX::Sha256Detail::HardwareCompression()});
    return forms;
}

// Restores the block function SHA256 uses.
class CompressionScope
{
public:
    // The initialiser saves the old function before the body overwrites the slot. The slot
    // outlives the scope, so without the destructor a form under test would stay active in later
    // tests, even when a failed ASSERT leaves the test early.
    explicit CompressionScope(CompressFunction f) : m_saved(ActiveCompression()) { ActiveCompression() = f; }
    ~CompressionScope() { ActiveCompression() = m_saved; }

private:
    CompressFunction m_saved;
};

// Digest of data fed to update in the given piece sizes (the last piece takes the rest).
std::string DigestInPieces(const std::string& data, const std::vector<unsigned>& pieces)
{
    SHA256 digest;
    digest.init();
    size_t offset = 0;
    for (unsigned piece : pieces)
    {
        // Clamping keeps a split usable with data shorter than its sum: 56 bytes with pieces 63,
        // 1, 65535 become updates of 56, 0 and 0 bytes, and the closing update adds another 0.
        piece = static_cast<unsigned>(std::min<size_t>(piece, data.size() - offset));
        digest.update(StringBytes(data) + offset, piece);
        offset += piece;
    }
    digest.update(StringBytes(data) + offset, static_cast<unsigned>(data.size() - offset));
    unsigned char bytes[SHA256::DIGEST_SIZE];
    digest.final(bytes);
    return QX::DigestToHex(bytes, sizeof(bytes));
}
} // namespace

TEST(Sha256, StandardExamples)
{
    // FIPS 180-4 examples and the usual long one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& form : CompressionForms())
    {
        CompressionScope scope(form.second);
        for (const auto& c : cases)
        {
            EXPECT_EQ(sha256(c.first), c.second) << form.first << ", " << c.first.size() << " bytes";
            EXPECT_EQ(sha256(StringBytes(c.first), c.first.size()), c.second) << form.first;
        }
    }
    // A null pointer is accepted when the length is 0 and gives the digest of the empty message.
    EXPECT_EQ(sha256(nullptr, 0), cases[0].second);
}

TEST(Sha256, PaddingBoundariesAndPiecesMatchPython)
{
    // SHA-256 pads with one 0x80 byte and an 8-byte length in 64-byte blocks, so 55 bytes is the
    // most that fits one block: 55 + 1 + 8 = 64. 119 and 120 are the same edge one block later.
    // The largest length must stay last, because data is sized from lengths.back().
    const std::vector<size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 4097, 70000, 200003};
    const std::string data = RandomBytes(lengths.back(), 7);
    const std::string path = OrvTest::MakeScratchDir("sha") + "/data.bin";
    OrvTest::WriteFile(path, data);
    // The list ends in a comma, which the script strips; otherwise int('') would fail on the last
    // item.
    std::string arguments;
    for (size_t n : lengths)
        arguments += std::to_string(n) + ",";
    auto python = RunPython("import hashlib, sys\n"
                            "data = open(sys.argv[1], 'rb').read()\n"
                            "for n in sys.argv[2].rstrip(',').split(','):\n"
                            "    print(hashlib.sha256(data[:int(n)]).hexdigest())\n",
                            {path, arguments});
    ASSERT_EQ(python.exitCode, 0);
    const std::vector<std::string> expected = OrvTest::SplitLines(python.output);
    ASSERT_EQ(expected.size(), lengths.size());

    const std::vector<std::vector<unsigned>> splits = {
        {}, {0, 1, 0, 63, 64, 128}, {55, 9, 0}, {63, 1, 65535}, {64, 64, 0, 64}, {1, 1, 1, 1, 61, 200}};
    for (const auto& form : CompressionForms())
    {
        CompressionScope scope(form.second);
        for (size_t i = 0; i < lengths.size(); ++i)
        {
            const std::string prefix = data.substr(0, lengths[i]);
            const std::string text = sha256(prefix);
            EXPECT_EQ(text, expected[i]) << form.first << ", " << lengths[i] << " bytes";
            EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
            // Passing the long buffer with a short length also shows that bytes past the length do
            // not enter the digest.
            EXPECT_EQ(sha256(StringBytes(data), lengths[i]), expected[i]) << form.first;
            for (const auto& split : splits)
                EXPECT_EQ(DigestInPieces(prefix, split), expected[i]) << form.first << ", " << lengths[i] << " bytes";
        }
    }
}

TEST(Sha256, CopyForksTheDigest)
{
    const std::string data = RandomBytes(1000, 3);
    SHA256 digest;
    digest.init();
    digest.update(StringBytes(data), 300);
    // At 300 bytes four blocks are complete and 44 bytes are left over (300 = 4 * 64 + 44), so the
    // copy has to carry those bytes as well as the running state, and the later update of digest
    // must not touch it.
    SHA256 fork = digest;
    digest.update(StringBytes(data) + 300, 700);
    unsigned char whole[SHA256::DIGEST_SIZE], head[SHA256::DIGEST_SIZE];
    digest.final(whole);
    fork.final(head);
    EXPECT_EQ(QX::DigestToHex(whole, sizeof(whole)), sha256(data));
    EXPECT_EQ(QX::DigestToHex(head, sizeof(head)), sha256(data.substr(0, 300)));

    // init makes a finished object usable again.
    digest.init();
    digest.update(StringBytes(data), 1000);
    digest.final(whole);
    EXPECT_EQ(QX::DigestToHex(whole, sizeof(whole)), sha256(data));
}

TEST(Sha256, RandomFilesMatchSha256sum)
{
    const std::string dir = OrvTest::MakeScratchDir("sha256sum");
    const std::vector<size_t> sizes = {1, 64 * 1024 - 1, 3 * 1024 * 1024 + 17};
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        const std::string data = RandomBytes(sizes[i], 100 + static_cast<unsigned>(i));
        const std::string path = dir + "/random" + std::to_string(i) + ".bin";
        OrvTest::WriteFile(path, data);
        auto tool = RunCommand("sha256sum " + ShellQuote(path));
        ASSERT_EQ(tool.exitCode, 0);
        EXPECT_EQ(sha256(StringBytes(data), data.size()), tool.output.substr(0, 64)) << sizes[i] << " bytes";
    }
}

// The leading bytes of a file, from any read position, hash like sha256sum
// over the same bytes, and the position comes back unchanged.
TEST(Sha256, FileLeadingBytesMatchSha256sumAndKeepThePosition)
{
    const std::string path = OrvTest::MakeScratchDir("sha256-file") + "/data.bin";
    const std::string data = RandomBytes(200000, 7);
    OrvTest::WriteFile(path, data);
    QX::FileHandle file(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
    ASSERT_TRUE(file.Valid());
    // Around the 65,535-byte read pieces, and the whole file.
    for (uint64_t length : {0ull, 1ull, 65534ull, 65535ull, 65536ull, 131070ull, 131071ull, 200000ull})
    {
        // The remainder gives each length its own read position inside the file: 65534 gives 5696
        // and 200000 gives 540. Hashing from that position instead of byte 0 would not match head.
        const size_t position = static_cast<size_t>(length % 9973);
        file.Seek(position);
        auto tool = RunCommand("head -c " + std::to_string(length) + " " + ShellQuote(path) + " | sha256sum");
        ASSERT_EQ(tool.exitCode, 0);
        EXPECT_EQ(sha256(file, length), tool.output.substr(0, 64)) << length << " bytes";
        EXPECT_EQ(file.Tell(), position) << length << " bytes";
    }
}

// Asking for more bytes than the file has must not hash what happened to be
// read as if it were the file: the result is empty and the shortfall logged.
TEST(Sha256, FileShorterThanTheLengthIsReportedNotHashed)
{
    const std::string path = OrvTest::MakeScratchDir("sha256-short") + "/short.bin";
    OrvTest::WriteFile(path, RandomBytes(70000, 8));
    QX::FileHandle file(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
    // Both lengths exceed the 70,000 bytes on disk, by one byte and by a factor of two. The
    // message counts from the start of the file, so the seek to 500 does not lower its 70000.
    for (uint64_t length : {70001ull, 140000ull})
    {
        OrvTest::LogCapture log;
        file.Seek(500);
        EXPECT_EQ(sha256(file, length), "") << length;
        EXPECT_EQ(file.Tell(), 500u);
        EXPECT_NE(log.Text().find("E: sha256: " + path + " gave 70000 of the " + std::to_string(length) +
                                  " bytes to hash"),
                  std::string::npos)
            << log.Text();
    }

    OrvTest::LogCapture log;
    // Without a file even a length of 0 is an error, not the digest of an empty message.
    EXPECT_EQ(sha256(QX::FileHandle(), 0), "");
    EXPECT_NE(log.Text().find("E: sha256: no file to read"), std::string::npos) << log.Text();
}
