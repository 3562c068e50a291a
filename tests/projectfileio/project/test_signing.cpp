// Signing, self-signing and custom-key scrambling of projects, and undoing
// them: the sealed files are checked with independent tools (sha256sum, the
// maker's side in python3-cryptography, python's zipfile), round trips must
// give back the very bytes of the original, and every refusal or failure
// must leave the project as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "misc/stringconversions.h"
#include "openfixture.h"
#include "projectfileio/project/projectsealing.h"
#include "projectfileio/project/projectsigning.h"
#include "qxframework/qxfilesystem/filesystem.h"

using namespace ProjectTest;
using ProjectIO::Project;
namespace stdfs = std::filesystem;

namespace
{
const uint32_t k_selfFlags = ProjectIO::IO_SELF_SIGNED | ProjectIO::HAS_EMBEDDED_OVM | ProjectIO::HAS_FULL_HASH;
const uint32_t k_makerFlags = ProjectIO::IO_SIGNED | ProjectIO::HAS_EMBEDDED_OVM | ProjectIO::HAS_FULL_HASH;

class Signing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = false;
        if (!registered)
        {
            QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
            registered = true;
        }
        ProjectIO::SetSealedFileSupport(ProjectIO::MakeStandardSealedFileSupport());
        ConfigManager::ResetVariable(ProjectIO::k_makerPublicKeySetting);
    }
};

Layout SigningLayout(int blockSide = 32)
{
    Layout layout;
    layout.blockSize = glm::ivec3(blockSide, blockSide, 8);
    return layout;
}

Written MakeProject(const std::string& scratch, const Layout& layout = SigningLayout())
{
    return WriteProject(OrvTest::MakeScratchDir(scratch), "scan", layout,
                        [](Project& p) { p.GetDBAccessor().Put("note", std::string("kept")); });
}

bool SameFile(const std::string& a, const std::string& b)
{
    return OrvTest::RunCommand("cmp -s " + OrvTest::ShellQuote(a) + " " + OrvTest::ShellQuote(b)).exitCode == 0;
}

uint32_t VersionOf(const std::string& file)
{
    return GetU32(OrvTest::ReadFile(file), 4);
}

// Names in the folder that are not the project's own files.
std::vector<std::string> Leftovers(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder))
    {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos || name.find("temp") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

Json::Value MakerSign(const std::string& request)
{
    return RunPythonJson(OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/makersign.py"), {"sign", request});
}

Json::Value MakerCheck(const std::string& orv, const std::string& makerKey)
{
    return RunPythonJson(OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/makersign.py"),
                         {"check", orv, makerKey});
}

// The full-hash field ends the file: the hex SHA-256 of everything before
// it, as sha256sum sees it, then zeros.
void ExpectFullHash(const std::string& orv)
{
    const std::string bytes = OrvTest::ReadFile(orv);
    ASSERT_GT(bytes.size(), 256u);
    const size_t n = bytes.size() - 256;
    const std::string hex =
        OrvTest::RunCommand("head -c " + std::to_string(n) + " " + OrvTest::ShellQuote(orv) + " | sha256sum | cut -c1-64")
            .output.substr(0, 64);
    EXPECT_EQ(bytes.substr(n, 64), hex);
    EXPECT_EQ(bytes.substr(n + 64), std::string(192, '\0'));
}

// The embedded archive is a sound zip archive of the metadata store.
void ExpectEmbeddedArchive(const std::string& orv)
{
    const std::string bytes = OrvTest::ReadFile(orv);
    const size_t end = bytes.size() - 256;
    const uint64_t length = GetU64(bytes, end - 8);
    const char* const script = R"PY(
import io, sys, zipfile
data = open(sys.argv[1], 'rb').read()[int(sys.argv[2]):int(sys.argv[3])]
z = zipfile.ZipFile(io.BytesIO(data))
print('sound' if z.testzip() is None and 'CURRENT' in z.namelist() else 'broken')
)PY";
    EXPECT_EQ(OrvTest::RunPython(script, {orv, std::to_string(end - 8 - length), std::to_string(end - 8)}).output,
              "sound\n");
}

// Whether the store's CURRENT file in a metadata archive reads as LevelDB
// wrote it, or scrambled.
std::string CurrentEntry(const std::string& archive)
{
    const char* const script = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print('plain' if z.read('CURRENT').startswith(b'MANIFEST-') else 'scrambled')
)PY";
    return OrvTest::RunPython(script, {archive}).output;
}

void ExpectProject(const Written& w, const std::string& path, bool signedFile)
{
    Project p = ProjectIO::OpenProject(path);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(p.IsSigned(), signedFile);
    EXPECT_EQ(p.GetDBAccessor().Get("note", ""), "kept");
    for (const auto& block : w.blocks)
        EXPECT_EQ(RasterBytes(p.GetBlockSynchronous(block.first.first, block.first.second, MemoryReservation(), false)),
                  block.second)
            << block.first.second;
}

// A limit on the size of every file this process writes, as a full disk
// would set one; writes past it fail instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(uint64_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old{};
    sighandler_t m_handler = SIG_DFL;
};

void WriteSignatureFile(const std::string& path, const std::string& text)
{
    OrvTest::WriteFile(path, text);
}

std::string Field(const Json::Value& json, const char* name)
{
    return json[name].asString();
}

// The base64 field with one of its bytes changed.
std::string Flipped(const std::string& field)
{
    std::string bytes = Base64Decode(field);
    bytes[3] = static_cast<char>(bytes[3] ^ 0x10);
    return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
}
} // namespace

TEST_F(Signing, SelfSignedAndBack)
{
    const Written w = MakeProject("self");
    const std::string original = w.folder + "/original.orv.copy";
    stdfs::copy_file(w.orv, original);
    EXPECT_FALSE(ProjectIO::IsProjectSigned(w.orv));

    ASSERT_TRUE(ProjectIO::Sign(w.orv));
    EXPECT_EQ(VersionOf(w.orv), ProjectIO::IO_VERSION | k_selfFlags);
    EXPECT_TRUE(ProjectIO::IsProjectSigned(w.orv));
    ExpectFullHash(w.orv);
    ExpectEmbeddedArchive(w.orv);
    EXPECT_TRUE(Leftovers(w.folder).empty());

    // Markers and record headers stay plain; payloads are scrambled.
    const std::string plain = OrvTest::ReadFile(original);
    const std::string sealed = OrvTest::ReadFile(w.orv);
    const FileMap map = MapFile(plain);
    int scrambled = 0;
    for (int i = 0; i < 9; ++i)
    {
        const uint64_t at = GetU64(plain, map.Entry(i));
        const uint32_t size = GetU32(plain, at + 4);
        EXPECT_EQ(sealed.substr(at, 20), plain.substr(at, 20));
        EXPECT_EQ(sealed.substr(at + 20 + size, 4), plain.substr(at + 20 + size, 4));
        scrambled += sealed.substr(at + 20, size) != plain.substr(at + 20, size) ? 1 : 0;
    }
    EXPECT_EQ(scrambled, 9);
    EXPECT_NE(sealed.substr(map.table, 12), plain.substr(map.table, 12));

    {
        // The metadata travels inside: the archive beside is not needed.
        stdfs::rename(w.folder + "/scan.ovm", w.folder + "/aside.ovm");
        stdfs::remove(w.folder + "/scan.bak");
        ExpectProject(w, w.orv, true);
        Project p = ProjectIO::OpenProject(w.orv);
        ExpectFullHash(w.orv);
        EXPECT_EQ(p.GetProjectHash(), sealed.substr(sealed.size() - 256));
    }
    EXPECT_EQ(OrvTest::ReadFile(w.orv), sealed);

    {
        OrvTest::LogCapture log;
        EXPECT_FALSE(ProjectIO::Sign(w.orv));
        EXPECT_NE(log.Text().find("This project has already been signed."), std::string::npos) << log.Text();
        EXPECT_EQ(OrvTest::ReadFile(w.orv), sealed);
    }

    ASSERT_TRUE(ProjectIO::UnSign(w.orv));
    EXPECT_TRUE(SameFile(w.orv, original));
    EXPECT_FALSE(ProjectIO::IsProjectSigned(w.orv));
    EXPECT_TRUE(stdfs::exists(w.folder + "/scan.ovm"));
    EXPECT_TRUE(Leftovers(w.folder).empty());
    ExpectProject(w, w.orv, false);
    EXPECT_FALSE(ProjectIO::UnSign(w.orv));
}

// Signing ends with the meshes folder archived beside it: every record file
// of every experiment, byte for byte, in a sound zip.
TEST_F(Signing, SigningArchivesTheMeshes)
{
    const Written w = MakeProject("self-meshes");
    stdfs::create_directories(w.folder + "/scan_meshes/default");
    stdfs::create_directories(w.folder + "/scan_meshes/run 2");
    OrvTest::WriteFile(w.folder + "/scan_meshes/default/cell.obj", std::string("record of the cell\0\x01", 20));
    OrvTest::WriteFile(w.folder + "/scan_meshes/default/cell.mtl", "material");
    OrvTest::WriteFile(w.folder + "/scan_meshes/run 2/a", std::string(70000, 'x'));
    ASSERT_TRUE(ProjectIO::Sign(w.orv));
    const char* const check = R"PY(
import hashlib, os, sys, zipfile
folder = sys.argv[1]
with zipfile.ZipFile(sys.argv[2]) as z:
    files = sorted(n for n in z.namelist() if not n.endswith('/'))
    want = sorted(e + '/' + f for e in os.listdir(folder) for f in os.listdir(os.path.join(folder, e)))
    same = all(hashlib.sha256(z.read(n)).digest() == hashlib.sha256(open(os.path.join(folder, n), 'rb').read()).digest()
               for n in files)
    print('ok' if files == want and same and z.testzip() is None else 'entries %r, files %r' % (files, want))
)PY";
    EXPECT_EQ(OrvTest::RunPython(check, {w.folder + "/scan_meshes", w.folder + "/scan.meshz"}).output, "ok\n");
    EXPECT_EQ(OrvTest::RunCommand("unzip -tq " + OrvTest::ShellQuote(w.folder + "/scan.meshz")).exitCode, 0);
    EXPECT_TRUE(Leftovers(w.folder).empty());
}

TEST_F(Signing, SelfSignedWithoutAnArchiveCarriesOnlyTheSignatureBlock)
{
    const Written w = MakeProject("selfbare");
    const std::string original = OrvTest::ReadFile(w.orv);
    stdfs::remove(w.folder + "/scan.ovm");
    stdfs::remove(w.folder + "/scan.bak");
    {
        std::shared_ptr<ProjectIO::ProjectImplStandard> impl = OpenBackEnd(w.folder, "scan");
        ASSERT_EQ(impl->GetStatus(), ProjectIO::PS_VALID);
        OrvTest::LogCapture log;
        EXPECT_TRUE(impl->SelfSign());
        EXPECT_NE(log.Text().find("Can not open file"), std::string::npos) << log.Text();
    }
    const std::string sealed = OrvTest::ReadFile(w.orv);
    EXPECT_EQ(GetU32(sealed, 4), ProjectIO::IO_VERSION | ProjectIO::IO_SELF_SIGNED);
    ASSERT_EQ(sealed.size(), original.size() + 160);
    EXPECT_EQ(sealed.substr(original.size() + 32), std::string(128, '\0'));
    {
        Project p = ProjectIO::OpenProject(w.orv);
        EXPECT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        EXPECT_TRUE(p.IsSigned());
    }
    ASSERT_TRUE(ProjectIO::UnSign(w.orv));
    EXPECT_EQ(OrvTest::ReadFile(w.orv), original);
}

TEST_F(Signing, MakerSignedAndBack)
{
    const Written w = MakeProject("maker");
    const std::string original = w.folder + "/original.orv.copy";
    stdfs::copy_file(w.orv, original);

    const std::string requests = OrvTest::MakeScratchDir("requests");
    const std::string request = ProjectIO::GenerateKey(w.orv, requests);
    ASSERT_FALSE(request.empty());
    EXPECT_EQ(OrvTest::ReadFile(requests + "/scan_request.txt"), request);
    EXPECT_EQ(ProjectIO::GenerateKey(w.folder, requests), request);
    EXPECT_EQ(request.size(), 44u + 1u + 44u);

    const Json::Value maker = MakerSign(request);
    EXPECT_TRUE(maker["requestKeyIsTheHashsKey"].asBool());
    ConfigManager::SetStringVariable(ProjectIO::k_makerPublicKeySetting, Field(maker, "maker"));
    const std::string signature = w.folder + "/signature.txt";
    WriteSignatureFile(signature, Field(maker, "A") + ":" + Field(maker, "B") + ":" + Field(maker, "C") + ":" +
                                      Field(maker, "D") + "\n");

    ASSERT_TRUE(ProjectIO::Sign(w.orv, signature));
    EXPECT_EQ(VersionOf(w.orv), ProjectIO::IO_VERSION | k_makerFlags);
    const Json::Value check = MakerCheck(w.orv, Field(maker, "maker"));
    EXPECT_TRUE(check["signatureVerifies"].asBool());
    EXPECT_TRUE(check["keyIsTheProjectsKey"].asBool());
    EXPECT_EQ(check["contentHash"].asString(), Field(maker, "A"));
    ExpectFullHash(w.orv);
    ExpectEmbeddedArchive(w.orv);
    ExpectProject(w, w.orv, true);
    const std::string sealed = OrvTest::ReadFile(w.orv);

    // Changed after signing: the content hash no longer matches.
    const FileMap plainMap = MapFile(OrvTest::ReadFile(original));
    const uint64_t root = GetU64(OrvTest::ReadFile(original), plainMap.Entry(0));
    const struct
    {
        const char* what;
        uint64_t at;
    } changes[] = {
        {"root block", root + 20 + 5},
        {"index table", plainMap.Entry(3) + 1},
    };
    int n = 0;
    for (const auto& c : changes)
    {
        const std::string folder = OrvTest::MakeScratchDir("changed" + std::to_string(n++)) + "/scan";
        stdfs::create_directories(folder);
        std::string bytes = sealed;
        bytes[c.at] = static_cast<char>(bytes[c.at] ^ 0x01);
        OrvTest::WriteFile(folder + "/scan.orv", bytes);
        OrvTest::LogCapture log;
        Project p = ProjectIO::OpenProject(folder + "/scan.orv");
        EXPECT_EQ(p.GetStatus(), ProjectIO::PS_INVALID) << c.what;
        EXPECT_NE(log.Text().find("Signature is broken."), std::string::npos) << c.what << "\n" << log.Text();
    }
    // Another maker's key does not verify the signature.
    {
        ConfigManager::ResetVariable(ProjectIO::k_makerPublicKeySetting);
        OrvTest::LogCapture log;
        Project p = ProjectIO::OpenProject(w.orv);
        EXPECT_EQ(p.GetStatus(), ProjectIO::PS_INVALID);
        EXPECT_NE(log.Text().find("Signature is broken."), std::string::npos) << log.Text();
        ConfigManager::SetStringVariable(ProjectIO::k_makerPublicKeySetting, Field(maker, "maker"));
    }
    EXPECT_EQ(OrvTest::ReadFile(w.orv), sealed);

    ASSERT_TRUE(ProjectIO::UnSign(w.orv));
    EXPECT_TRUE(SameFile(w.orv, original));
    ExpectProject(w, w.orv, false);
}

TEST_F(Signing, SignatureFilesThatDoNotFitAreRefused)
{
    const Written w = MakeProject("refused");
    const Written other = MakeProject("other", SigningLayout(16));
    const Json::Value maker = MakerSign(ProjectIO::GenerateKey(w.orv, w.folder));
    const Json::Value otherMaker = MakerSign(ProjectIO::GenerateKey(other.orv, other.folder));
    ConfigManager::SetStringVariable(ProjectIO::k_makerPublicKeySetting, Field(maker, "maker"));
    const std::string a = Field(maker, "A"), b = Field(maker, "B"), c = Field(maker, "C"), d = Field(maker, "D");
    const std::string shortD = Base64Encode(reinterpret_cast<const unsigned char*>("sixteen bytes..."), 16);
    const std::string original = OrvTest::ReadFile(w.orv);

    const struct
    {
        const char* what;
        std::string text; // empty: no file
        const char* says;
    } cases[] = {
        {"missing", "", "No such signature file could be found."},
        {"two colons", a + ":" + b + ":" + c, "The specified file is not a valid signature."},
        {"four colons", a + ":" + b + ":" + c + ":" + d + ":", "The specified file is not a valid signature."},
        {"short A", a.substr(0, 20) + ":" + b + ":" + c + ":" + d, "The specified file is not a valid signature."},
        {"short file key", a + ":" + b + ":" + c + ":" + shortD, "The specified file is not a valid signature."},
        {"another project's",
         Field(otherMaker, "A") + ":" + Field(otherMaker, "B") + ":" + Field(otherMaker, "C") + ":" +
             Field(otherMaker, "D"),
         "The specified signature is not for this project."},
        {"wrong public key", a + ":" + Field(otherMaker, "B") + ":" + c + ":" + d,
         "The specified signature is not for this project."},
        {"signature changed", a + ":" + b + ":" + Flipped(c) + ":" + d, "The specified signature is broken."},
        {"file key changed", a + ":" + b + ":" + c + ":" + Flipped(d), "The specified signature is broken."},
    };
    for (const auto& k : cases)
    {
        const std::string path = w.folder + "/signature.txt";
        stdfs::remove(path);
        if (!k.text.empty())
            WriteSignatureFile(path, k.text);
        OrvTest::LogCapture log;
        EXPECT_FALSE(ProjectIO::Sign(w.orv, path)) << k.what;
        EXPECT_NE(log.Text().find(k.says), std::string::npos) << k.what << "\n" << log.Text();
        EXPECT_EQ(OrvTest::ReadFile(w.orv), original) << k.what;
        EXPECT_TRUE(Leftovers(w.folder).empty()) << k.what;
    }
    // Signed by a maker whose key this program does not hold.
    {
        ConfigManager::SetStringVariable(ProjectIO::k_makerPublicKeySetting, Field(otherMaker, "maker"));
        WriteSignatureFile(w.folder + "/signature.txt", a + ":" + b + ":" + c + ":" + d);
        OrvTest::LogCapture log;
        EXPECT_FALSE(ProjectIO::Sign(w.orv, w.folder + "/signature.txt"));
        EXPECT_NE(log.Text().find("The specified signature is broken."), std::string::npos) << log.Text();
        EXPECT_EQ(OrvTest::ReadFile(w.orv), original);
    }
}

TEST_F(Signing, AFailedWriteOrAnUnreadableRecordLeavesTheProjectAsItWas)
{
    const Written w = MakeProject("failures");
    const std::string original = OrvTest::ReadFile(w.orv);
    ASSERT_GT(original.size(), 50000u);

    // The disk fills up once the sealed copy reaches the original's size.
    {
        FileSizeLimit limit(original.size());
        OrvTest::LogCapture log;
        EXPECT_FALSE(ProjectIO::Sign(w.orv));
        EXPECT_NE(log.Text().find("File too large"), std::string::npos) << log.Text();
    }
    EXPECT_EQ(OrvTest::ReadFile(w.orv), original);
    EXPECT_TRUE(Leftovers(w.folder).empty());

    ASSERT_TRUE(ProjectIO::Sign(w.orv));
    const std::string sealed = OrvTest::ReadFile(w.orv);
    {
        FileSizeLimit limit(original.size() / 2);
        OrvTest::LogCapture log;
        EXPECT_FALSE(ProjectIO::UnSign(w.orv));
        EXPECT_NE(log.Text().find("was not unsigned"), std::string::npos) << log.Text();
    }
    EXPECT_EQ(OrvTest::ReadFile(w.orv), sealed);
    EXPECT_TRUE(Leftovers(w.folder).empty());

    // A record that cannot be read stops unsigning before anything changes.
    const FileMap map = MapFile(original);
    const uint64_t at = GetU64(original, map.Entry(4));
    const uint64_t endMarker = at + 20 + GetU32(original, at + 4);
    std::string damaged = sealed;
    damaged[endMarker] = static_cast<char>(damaged[endMarker] ^ 0x40);
    OrvTest::WriteFile(w.orv, damaged);
    {
        OrvTest::LogCapture log;
        EXPECT_FALSE(ProjectIO::UnSign(w.orv));
        EXPECT_NE(log.Text().find("Specified file is corrupted."), std::string::npos) << log.Text();
    }
    EXPECT_EQ(OrvTest::ReadFile(w.orv), damaged);
    EXPECT_TRUE(Leftovers(w.folder).empty());

    OrvTest::WriteFile(w.orv, sealed);
    ASSERT_TRUE(ProjectIO::UnSign(w.orv));
    EXPECT_EQ(OrvTest::ReadFile(w.orv), original);

    // The same for signing.
    damaged = original;
    damaged[endMarker] = static_cast<char>(damaged[endMarker] ^ 0x40);
    OrvTest::WriteFile(w.orv, damaged);
    {
        OrvTest::LogCapture log;
        EXPECT_FALSE(ProjectIO::Sign(w.orv));
        EXPECT_NE(log.Text().find("Specified file is corrupted."), std::string::npos) << log.Text();
    }
    EXPECT_EQ(OrvTest::ReadFile(w.orv), damaged);
    EXPECT_TRUE(Leftovers(w.folder).empty());
}

TEST_F(Signing, OpenProjectsAreNotRewritten)
{
    const Written w = MakeProject("open");
    const std::string original = OrvTest::ReadFile(w.orv);
    {
        Project p = ProjectIO::OpenProject(w.orv);
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        OrvTest::LogCapture log;
        EXPECT_FALSE(ProjectIO::Sign(w.orv));
        EXPECT_FALSE(ProjectIO::SignWithCustomKey(w.orv));
        EXPECT_NE(log.Text().find("is open"), std::string::npos) << log.Text();
        EXPECT_EQ(OrvTest::ReadFile(w.orv), original);
        EXPECT_EQ(RasterBytes(p.GetBlockSynchronous(0, 3, MemoryReservation(), false)), w.blocks.at({0, 3}));
    }
    EXPECT_TRUE(ProjectIO::Sign(w.orv));
}

TEST_F(Signing, CustomKey)
{
    const stdfs::path keyFolder = QX::FileSystem::GetLocationRoot(QX::Location::ProgramData).string();
    stdfs::create_directories(keyFolder);
    const std::string keyFile = (keyFolder / "encryptionKey.txt").string();
    stdfs::remove(keyFile);
    const Written w = MakeProject("custom");
    const std::string original = OrvTest::ReadFile(w.orv);

    const struct
    {
        const char* what;
        const char* key; // null: no key file
        const char* says;
    } refused[] = {
        {"no key file", nullptr, "The encryption key file is missing."},
        {"31 bytes", "0123456789abcdef0123456789abcde", "The encryption key is invalid."},
        {"33 bytes", "0123456789abcdef0123456789abcdef0", "The encryption key is invalid."},
    };
    for (const auto& k : refused)
    {
        stdfs::remove(keyFile);
        if (k.key)
            OrvTest::WriteFile(keyFile, k.key);
        EXPECT_FALSE(ProjectIO::IsCustomKeyFileValid()) << k.what;
        OrvTest::LogCapture log;
        EXPECT_FALSE(ProjectIO::SignWithCustomKey(w.orv)) << k.what;
        EXPECT_NE(log.Text().find(k.says), std::string::npos) << k.what << "\n" << log.Text();
        EXPECT_EQ(OrvTest::ReadFile(w.orv), original) << k.what;
    }

    const std::string key = "a site key of exactly 32 bytes!!";
    ASSERT_EQ(key.size(), 32u);
    OrvTest::WriteFile(keyFile, key);
    EXPECT_TRUE(ProjectIO::IsCustomKeyFileValid());
    ASSERT_TRUE(ProjectIO::SignWithCustomKey(w.orv));
    const std::string sealed = OrvTest::ReadFile(w.orv);
    EXPECT_EQ(GetU32(sealed, 4), ProjectIO::IO_VERSION | ProjectIO::IO_SIGNED_CUSTOM_KEY);
    EXPECT_EQ(sealed.size(), original.size());
    EXPECT_NE(sealed, original);
    EXPECT_TRUE(ProjectIO::IsProjectSigned(w.orv));
    // The metadata archive and its backup hold the store scrambled.
    EXPECT_EQ(CurrentEntry(w.folder + "/scan.ovm"), "scrambled\n");
    ASSERT_TRUE(stdfs::exists(w.folder + "/scan.bak"));
    EXPECT_EQ(CurrentEntry(w.folder + "/scan.bak"), "scrambled\n");

    {
        OrvTest::LogCapture log;
        Project p = ProjectIO::OpenProject(w.orv);
        EXPECT_EQ(p.GetStatus(), ProjectIO::PS_INVALID);
        EXPECT_NE(log.Text().find("custom key"), std::string::npos) << log.Text();
    }
    for (const std::string& wrong : {std::string("another key of exactly 32 bytes!"), key.substr(0, 31)})
    {
        OrvTest::LogCapture log;
        Project p = ProjectIO::OpenProjectWithKey(w.orv, wrong);
        EXPECT_EQ(p.GetStatus(), ProjectIO::PS_INVALID) << wrong;
    }
    for (int round = 0; round < 2; ++round)
    {
        Project p = ProjectIO::OpenProjectWithKey(w.orv, key);
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID) << round;
        EXPECT_TRUE(p.IsSigned());
        EXPECT_EQ(p.GetDBAccessor().Get("note", ""), "kept") << round;
        for (const auto& block : w.blocks)
            EXPECT_EQ(RasterBytes(LoadAsync(p, 0, block.first.second)), block.second);
        p.Close();
        EXPECT_EQ(CurrentEntry(w.folder + "/scan.ovm"), "scrambled\n") << round;
    }

    {
        OrvTest::LogCapture log;
        EXPECT_FALSE(ProjectIO::UnSign(w.orv));
        EXPECT_FALSE(ProjectIO::Sign(w.orv));
        EXPECT_FALSE(ProjectIO::SignWithCustomKey(w.orv));
        EXPECT_NE(log.Text().find("This project has already been signed."), std::string::npos) << log.Text();
    }
    EXPECT_EQ(OrvTest::ReadFile(w.orv), sealed);
    EXPECT_TRUE(Leftovers(w.folder).empty());
}

TEST_F(Signing, AZeroByteEndsTheCustomKey)
{
    const stdfs::path keyFolder = QX::FileSystem::GetLocationRoot(QX::Location::ProgramData).string();
    stdfs::create_directories(keyFolder);
    const std::string fileKey = std::string("abc") + '\0' + std::string(28, 'x');
    OrvTest::WriteFile((keyFolder / "encryptionKey.txt").string(), fileKey);
    EXPECT_TRUE(ProjectIO::IsCustomKeyFileValid());
    const Written w = MakeProject("zerokey");
    ASSERT_TRUE(ProjectIO::SignWithCustomKey(w.orv));
    {
        Project p = ProjectIO::OpenProjectWithKey(w.orv, fileKey);
        EXPECT_EQ(p.GetStatus(), ProjectIO::PS_INVALID);
    }
    Project p = ProjectIO::OpenProjectWithKey(w.orv, std::string("abc") + std::string(29, '\0'));
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(p.GetDBAccessor().Get("note", ""), "kept");
}

TEST_F(Signing, RequestsAndChecksOfThingsThatAreNotSignableProjects)
{
    const Written w = MakeProject("notsignable");
    const std::string requests = OrvTest::MakeScratchDir("norequests");
    std::string cut = OrvTest::ReadFile(w.orv);
    cut.resize(cut.size() - 4);
    OrvTest::WriteFile(w.orv, cut);
    {
        OrvTest::LogCapture log;
        EXPECT_EQ(ProjectIO::GenerateKey(w.orv, requests), "");
        EXPECT_FALSE(stdfs::exists(requests + "/scan_request.txt"));
        EXPECT_FALSE(ProjectIO::Sign(w.orv));
        EXPECT_EQ(OrvTest::ReadFile(w.orv), cut);
    }

    const std::string ims = OrvTest::MakeScratchDir("imaris") + "/brain.ims";
    OrvTest::WriteFile(ims, "not really");
    OrvTest::LogCapture log;
    EXPECT_EQ(ProjectIO::GenerateKey(ims, requests), "");
    EXPECT_NE(log.Text().find("Project file is invalid"), std::string::npos);
    EXPECT_FALSE(ProjectIO::IsProjectSigned(ims));
    EXPECT_FALSE(ProjectIO::Sign(ims));
    EXPECT_NE(log.Text().find("Imaris and OME-Zarr projects cannot be signed."), std::string::npos);
    EXPECT_FALSE(ProjectIO::UnSign(ims));
    EXPECT_NE(log.Text().find("Cannot unsign Imaris or OME-Zarr files"), std::string::npos);
}
