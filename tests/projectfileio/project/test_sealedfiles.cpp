// Sealed block files through the opener's unsealing hook: a toy provider
// stands in for the signing code, so that the opener's part (trailers from
// the end, the signature block, unscrambling the index with value 0 and each
// payload with its path, the content-hash check) is shown on its own.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "openfixture.h"
#include "projectfileio/project/index.h"
#include "projectfileio/project/sealing.h"
#include "qxframework/qxfilesystem/keystreamscrambler.h"

using namespace ProjectTest;
using ProjectIO::Project;
namespace stdfs = std::filesystem;

namespace
{
const std::string k_selfKey = "toy self-signing key 0123456789a";
const std::string k_customKey = "a custom key of 32 bytes, exact.";
const std::string k_makerKey = "the file key of a maker signing.";

std::array<uint8_t, 32> KeyOf(const std::string& text)
{
    std::array<uint8_t, 32> key{};
    std::memcpy(key.data(), text.data(), std::min<size_t>(32, text.size()));
    return key;
}

class ToySealing : public ProjectIO::SealedFileSupport
{
public:
    bool GetFileKey(uint32_t version, const ProjectIO::SignatureBlock* block, const std::string& customKey,
                    std::array<uint8_t, 32>& fileKey, std::string& reason) override
    {
        if (version & ProjectIO::IO_SELF_SIGNED)
        {
            fileKey = KeyOf(k_selfKey);
            return true;
        }
        if (version & ProjectIO::IO_SIGNED_CUSTOM_KEY)
        {
            if (customKey.size() < 32)
            {
                reason = "no custom key was given";
                return false;
            }
            fileKey = KeyOf(customKey);
            return true;
        }
        if (!block || block->signature[0] != 0x5A)
        {
            reason = "the toy signature does not verify";
            return false;
        }
        std::memcpy(fileKey.data(), block->key, 32);
        return true;
    }
    void ScrambleRegion(void* bytes, size_t length, const std::array<uint8_t, 32>& fileKey, uint32_t value) override
    {
        uint64_t s0 = 0;
        std::memcpy(&s0, fileKey.data(), 8);
        QX::KeystreamScrambler::ApplyWithSeeds(bytes, length, s0 | 1, (static_cast<uint64_t>(value) << 8) | 1);
    }
};

// Scrambles a finished, unflagged block file as the signing code does.
std::string Seal(const std::string& plain, uint32_t flags, const std::string& key)
{
    ToySealing toy;
    std::string out = plain;
    const FileMap map = MapFile(plain);
    PutU32(out, 4, GetU32(out, 4) | flags);
    toy.ScrambleRegion(&out[map.table], out.size() - 12 - map.table, KeyOf(key), 0);
    for (int i = 0; i < map.count; ++i)
    {
        const uint64_t offset = GetU64(plain, map.Entry(i));
        if (offset == 0)
            continue;
        toy.ScrambleRegion(&out[offset + 20], GetU32(plain, offset + 4), KeyOf(key), GetU32(plain, offset + 12));
    }
    return out;
}

struct SealingInstalled
{
    SealingInstalled() : previous(ProjectIO::GetSealedFileSupport())
    {
        ProjectIO::SetSealedFileSupport(std::make_shared<ToySealing>());
    }
    ~SealingInstalled() { ProjectIO::SetSealedFileSupport(previous); }
    std::shared_ptr<ProjectIO::SealedFileSupport> previous;
};

void ExpectBlocks(Project& p, const Written& w)
{
    for (const auto& block : w.blocks)
    {
        const int t = block.first.first;
        const int path = block.first.second;
        EXPECT_EQ(RasterBytes(p.GetBlockSynchronous(t, path, MemoryReservation(), path % 2 == 0)), block.second)
            << path;
        EXPECT_EQ(RasterBytes(LoadAsync(p, t, path)), block.second) << path;
    }
}
} // namespace

TEST(SealedFiles, SelfSignedWithItsMetadataAndHashInside)
{
    SealingInstalled installed;
    const std::string parent = OrvTest::MakeScratchDir("self");
    Written w = WriteProject(parent, "scan", Layout(),
                             [](Project& p) { p.GetDBAccessor().Put("note", std::string("sealed")); });
    const std::string archive = OrvTest::ReadFile(w.folder + "/scan.ovm");
    std::string sealed = Seal(OrvTest::ReadFile(w.orv), ProjectIO::IO_SELF_SIGNED | ProjectIO::HAS_EMBEDDED_OVM |
                                                            ProjectIO::HAS_FULL_HASH,
                              k_selfKey);
    sealed += std::string(160, '\0');
    const uint64_t length = archive.size();
    sealed += archive + std::string(reinterpret_cast<const char*>(&length), 8);
    OrvTest::WriteFile(w.orv, sealed);
    const std::string hex =
        OrvTest::RunCommand("sha256sum " + OrvTest::ShellQuote(w.orv) + " | cut -c1-64").output.substr(0, 64);
    sealed += hex + std::string(192, '\0');
    OrvTest::WriteFile(w.orv, sealed);
    // The metadata travels inside the block file only.
    stdfs::remove(w.folder + "/scan.ovm");
    stdfs::remove(w.folder + "/scan.bak");

    {
        Project p = ProjectIO::OpenProject(w.orv);
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        EXPECT_TRUE(p.IsSigned());
        EXPECT_EQ(p.GetProjectHash(), hex + std::string(192, '\0'));
        EXPECT_EQ(p.GetDBAccessor().Get("note", ""), "sealed");
        ExpectBlocks(p, w);
    }
    // Closing writes nothing beside or into the sealed file.
    EXPECT_FALSE(stdfs::exists(w.folder + "/scan.ovm"));
    EXPECT_EQ(OrvTest::ReadFile(w.orv), sealed);

    // Without the signing code a sealed file says so.
    ProjectIO::SetSealedFileSupport(nullptr);
    OrvTest::LogCapture log;
    Project p = ProjectIO::OpenProject(w.orv);
    EXPECT_EQ(p.GetStatus(), ProjectIO::PS_INVALID);
    EXPECT_NE(log.Text().find("cannot open signed projects"), std::string::npos) << log.Text();
}

TEST(SealedFiles, CustomKey)
{
    SealingInstalled installed;
    const std::string parent = OrvTest::MakeScratchDir("custom");
    Written w = WriteProject(parent, "scan", Layout());
    OrvTest::WriteFile(w.orv, Seal(OrvTest::ReadFile(w.orv), ProjectIO::IO_SIGNED_CUSTOM_KEY, k_customKey));

    // The plain opener routes it to the encrypted-project opener, which
    // reads nothing of it.
    {
        OrvTest::LogCapture log;
        Project p = ProjectIO::OpenProject(w.orv);
        EXPECT_EQ(p.GetStatus(), ProjectIO::PS_INVALID);
        EXPECT_NE(log.Text().find("encrypted with a custom key"), std::string::npos) << log.Text();
    }
    std::shared_ptr<ProjectIO::ProjectImplStandard> impl = OpenBackEnd(w.folder, "scan");
    EXPECT_EQ(impl->GetStatus(), ProjectIO::PS_INVALID) << "no key given";
    impl->Open(k_customKey);
    ASSERT_EQ(impl->GetStatus(), ProjectIO::PS_VALID);
    Project p(impl);
    EXPECT_TRUE(p.IsSigned());
    ExpectBlocks(p, w);

    // A wrong key unscrambles the index into noise.
    std::shared_ptr<ProjectIO::ProjectImplStandard> wrong = OpenBackEnd(w.folder, "scan");
    OrvTest::LogCapture log;
    wrong->Open("a wrong key, but 32 bytes long..");
    EXPECT_EQ(wrong->GetStatus(), ProjectIO::PS_INVALID);
}

TEST(SealedFiles, MakerSignedFilesMustHoldWhatTheySign)
{
    SealingInstalled installed;
    const std::string parent = OrvTest::MakeScratchDir("maker");
    Written w = WriteProject(parent, "scan", Layout());
    const std::string plain = OrvTest::ReadFile(w.orv);
    const FileMap map = MapFile(plain);

    // The content hash of the signed file, from its unscrambled parts.
    ProjectIO::FirstHeader first;
    first.version = ProjectIO::IO_VERSION | ProjectIO::IO_SIGNED;
    ProjectIO::MainHeader main;
    main.blockSize = glm::ivec3(GetU32(plain, 8), GetU32(plain, 12), GetU32(plain, 16));
    main.frames = GetU32(plain, 20);
    main.pyramidHeight = GetU32(plain, 24);
    main.channels = GetU32(plain, 28);
    main.dataType = GetU32(plain, 32);
    const uint64_t root = GetU64(plain, map.Entry(0));
    const std::array<uint8_t, 32> hash =
        ProjectIO::ComputeContentHash(first, main, plain.data() + map.table, plain.size() - map.table,
                                      plain.data() + root + 20, GetU32(plain, root + 4));

    struct Case
    {
        const char* what;
        uint8_t signature;
        bool hashMatches;
        ProjectIO::ProjectStatus status;
        const char* says;
    };
    const Case cases[] = {
        {"sound", 0x5A, true, ProjectIO::PS_VALID, ""},
        {"content changed", 0x5A, false, ProjectIO::PS_INVALID, "Signature is broken."},
        {"signature does not verify", 0x11, true, ProjectIO::PS_INVALID, "the toy signature does not verify"},
    };
    int n = 0;
    for (const Case& k : cases)
    {
        std::string sealed = Seal(plain, ProjectIO::IO_SIGNED, k_makerKey);
        std::string block(160, '\0');
        std::memcpy(&block[0], hash.data(), 32);
        if (!k.hashMatches)
            block[5] ^= 1;
        std::memcpy(&block[32], k_makerKey.data(), 32);
        block[96] = static_cast<char>(k.signature);
        sealed += block;
        const std::string folder = parent + "/case" + std::to_string(n++) + "/scan";
        stdfs::create_directories(folder);
        OrvTest::WriteFile(folder + "/scan.orv", sealed);
        OrvTest::LogCapture log;
        Project p = ProjectIO::OpenProject(folder + "/scan.orv");
        EXPECT_EQ(p.GetStatus(), k.status) << k.what;
        EXPECT_NE(log.Text().find(k.says), std::string::npos) << k.what << "\n" << log.Text();
        if (k.status == ProjectIO::PS_VALID)
            ExpectBlocks(p, w);
    }
}
