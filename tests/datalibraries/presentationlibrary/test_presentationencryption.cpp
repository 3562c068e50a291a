// Scrambled presentation bodies checked byte by byte by python: the header
// stays readable, the body is the plain body XORed with the independent
// keystream (tests/common/keystream.py); reading with the right, no or a
// wrong key; rewriting while encrypted; the key never in the log.
#include "common/allocationwatch.h"
#include "presentationlibrarytest.h"

using namespace PresentationTest;
using Path = boost::filesystem::path;

namespace
{
const char* const kKey = "lesson key 7";

class PresentationEncryption : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        WritePresentation(m_outside + "/lesson.ovp",
                          "pl.presentation(5, 'lesson', preview=pl.raster(4, 3, 9), tags=['t1', 't2'], "
                          "projects=[['Brain', 'h1', 'u']], narrations=1, author='Dr A', description='Bones')");
        m_plain = OrvTest::ReadFile(m_outside + "/lesson.ovp");
        m_library.ReloadLibrary();
        ASSERT_TRUE(m_library.ImportFile(m_outside + "/lesson.ovp"));
        m_file = In("presentation/lesson.ovp");
    }

    // Compares the library file with the plain one: "ok" when it is the
    // plain file with bit 15 set and its body XORed with key's keystream.
    std::string CheckScrambled(const std::string& key) const
    {
        return Python(R"(
plain, scrambled, key = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read(), sys.argv[3]
end = pl.read_header(plain)['end']
assert len(scrambled) == len(plain), 'size'
assert scrambled[0:2] == struct.pack('<H', 0x8005), scrambled[0:2]
assert scrambled[2:end] == plain[2:end], 'header'
assert pl.scramble(scrambled[end:], key) == plain[end:], 'body'
assert pl.read(scrambled, key)['tags'] == ['t1', 't2']
print('ok')
)",
                      {m_outside + "/lesson.ovp", m_file, key});
    }

    PresentationLibrary m_library;
    std::string m_plain;
    std::string m_file;
};
} // namespace

TEST_F(PresentationEncryption, TheBodyIsScrambledUnderAReadableHeaderOnce)
{
    OrvTest::LogCapture log;
    m_library.SetEncryptionKey(kKey);
    EXPECT_EQ(m_library.GetEncryptionKey(), kKey);
    ASSERT_TRUE(m_library.EncryptPresentationFile("lesson.ovp"));
    EXPECT_TRUE(Contains(log.Text(), "I: Encrypted the presentation lesson.ovp.")) << log.Text();
    EXPECT_EQ(CheckScrambled(kKey), "ok\n");
    // The header without the key.
    EXPECT_EQ(Python("print(pl.read_header(open(sys.argv[1], 'rb').read())['author'])", {m_file}), "Dr A\n");
    EXPECT_EQ(OrvTest::ReadFile(m_library.GetPresentationFileHandle("lesson.ovp").GetPath().string()),
              OrvTest::ReadFile(m_file));

    const std::string scrambled = OrvTest::ReadFile(m_file);
    EXPECT_FALSE(m_library.EncryptPresentationFile("lesson.ovp"));
    EXPECT_TRUE(Contains(log.Text(), "Presentation lesson.ovp is already encrypted.")) << log.Text();
    EXPECT_EQ(OrvTest::ReadFile(m_file), scrambled);
    EXPECT_FALSE(m_library.EncryptPresentationFileByPath(m_file));
    EXPECT_EQ(OrvTest::ReadFile(m_file), scrambled);
    EXPECT_FALSE(Contains(log.Text(), kKey)) << log.Text();

    // What refuses, each leaving the file as it was.
    OrvTest::WriteFile(m_file, m_plain);
    m_library.SetEncryptionKey("");
    const std::string broken = m_outside + "/broken.ovp";
    OrvTest::WriteFile(broken, m_plain.substr(0, 9));
    ASSERT_TRUE(m_library.ImportFile(broken));
    const struct
    {
        const char* name;
        const char* key;
        const char* message;
    } refusals[] = {
        {"lesson.ovp", "", "Cannot encrypt presentation; no encryption key available."},
        {"nowhere.ovp", kKey, "Could not find OVP with name nowhere.ovp in library."},
        {"broken.ovp", kKey, "Failed to open the presentation \"broken.ovp\" because its file is corrupt: IO Error."},
    };
    for (const auto& refusal : refusals)
    {
        SCOPED_TRACE(refusal.name);
        log.Clear();
        m_library.SetEncryptionKey(refusal.key);
        EXPECT_FALSE(m_library.EncryptPresentationFile(refusal.name));
        EXPECT_TRUE(Contains(log.Text(), refusal.message)) << log.Text();
        EXPECT_TRUE(Contains(log.Text(), "File:")) << log.Text();
    }
    EXPECT_EQ(OrvTest::ReadFile(m_file), m_plain);
    EXPECT_EQ(OrvTest::ReadFile(In("presentation/broken.ovp")), m_plain.substr(0, 9));
    std::remove(In("presentation/broken.ovp").c_str());
    log.Clear();
    EXPECT_FALSE(m_library.EncryptPresentationFile("broken.ovp"));
    EXPECT_TRUE(Contains(log.Text(), "Failed to open selected OVP with name broken.ovp.")) << log.Text();

    // By path, silently; a key with a NUL scrambles with the text before it.
    log.Clear();
    m_library.SetEncryptionKey(std::string("lesson\0tail", 11));
    EXPECT_FALSE(m_library.EncryptPresentationFileByPath(m_outside + "/missing.ovp"));
    EXPECT_TRUE(log.Text().empty()) << log.Text();
    EXPECT_TRUE(m_library.EncryptPresentationFileByPath(m_file));
    EXPECT_EQ(CheckScrambled("lesson"), "ok\n");
    m_library.SetEncryptionKey("");
    OrvTest::WriteFile(m_file, m_plain);
    EXPECT_FALSE(m_library.EncryptPresentationFileByPath(m_file));
    EXPECT_EQ(OrvTest::ReadFile(m_file), m_plain);
}

// The right key reads the file as the plain one; without one the library
// refuses with the name, and a wrong key makes a corrupt file that is
// refused without taking more memory than the file.
TEST_F(PresentationEncryption, ReadWithTheRightNoAndAWrongKey)
{
    m_library.SetEncryptionKey(kKey);
    const PresentationFile plain = m_library.GetPresentationFile("lesson.ovp");
    // The cached thumbnail would hide the file's.
    WriteIndex(R"({"Version": "2.0", "Presentations": [{"FileName": "lesson.ovp"}]})");
    m_library.ReloadLibrary();
    const Raster plainThumbnail = m_library.GetThumbnailImage("presentation/lesson.ovp");
    ASSERT_TRUE(plainThumbnail.Valid());
    ASSERT_TRUE(m_library.EncryptPresentationFile("lesson.ovp"));

    const PresentationFile read = m_library.GetPresentationFile("lesson.ovp");
    EXPECT_EQ(read.header.formatVersion, 0x8005);
    EXPECT_EQ(read.header.title, plain.header.title);
    EXPECT_EQ(read.tags, plain.tags);
    ASSERT_EQ(read.projects.size(), 1u);
    EXPECT_EQ(read.projects[0].url, "u");
    ASSERT_EQ(read.narrations.size(), 1u);
    EXPECT_EQ(read.narrations[0].narrationName, "Scene 0");
    const Raster thumbnail = m_library.GetThumbnailImage("presentation/lesson.ovp");
    EXPECT_EQ(Rows(thumbnail), Rows(plainThumbnail));

    OrvTest::LogCapture log;
    m_library.SetEncryptionKey("");
    const PresentationFile refused = m_library.GetPresentationFile("lesson.ovp");
    EXPECT_EQ(refused.header.title, "");
    EXPECT_TRUE(refused.tags.empty() && refused.projects.empty() && refused.narrations.empty());
    EXPECT_FALSE(m_library.GetThumbnailImage("presentation/lesson.ovp").Valid());
    EXPECT_TRUE(Contains(log.Text(), "Cannot open encrypted presentation lesson.ovp without key.")) << log.Text();
    EXPECT_TRUE(Contains(log.Text(), "Cannot open encrypted presentation lesson without key.")) << log.Text();
    // An encrypted version 5 is never old.
    EXPECT_FALSE(m_library.DoOldFormatPresentationsExist());

    // A wrong key: the reader meets nonsense counts and stops before taking
    // memory for them.
    log.Clear();
    m_library.SetEncryptionKey("not the key");
    const size_t fileSize = OrvTest::ReadFile(m_file).size();
    OrvTest::StartWatchingAllocations();
    const PresentationFile wrong = m_library.GetPresentationFile("lesson.ovp");
    const size_t largest = OrvTest::StopWatchingAllocations();
    EXPECT_LE(largest, fileSize);
    EXPECT_TRUE(Contains(log.Text(), "Failed to open the presentation \"lesson.ovp\" because its file is corrupt: "))
        << log.Text();
    EXPECT_EQ(wrong.header.title, "lesson");
    EXPECT_FALSE(Contains(log.Text(), "not the key"));
    EXPECT_FALSE(Contains(log.Text(), kKey));
}

// Rewritten while encrypted, the file is scrambled again and reads back
// changed; without the key the rewrite, and any new preview, is refused.
TEST_F(PresentationEncryption, AnEncryptedPresentationRewrittenStaysEncrypted)
{
    m_library.SetEncryptionKey(kKey);
    ASSERT_TRUE(m_library.EncryptPresentationFile("lesson.ovp"));
    PresentationFile presentation = m_library.GetPresentationFile("lesson.ovp");
    presentation.tags = {"changed"};
    presentation.header.description = "Skull";
    ASSERT_TRUE(m_library.UpdatePresentationFile(presentation));
    const Json::Value read = PythonJson(R"(
data = open(sys.argv[1], 'rb').read()
h = pl.read(data, sys.argv[2])
print(json.dumps({'version': h['formatVersion'], 'tags': h['tags'], 'description': h['description'],
                  'projects': h['projects']}))
)",
                                        {m_file, kKey});
    EXPECT_EQ(read["version"].asInt(), 0x8005);
    EXPECT_EQ(Strings(read["tags"]), std::vector<std::string>{"changed"});
    EXPECT_EQ(read["description"].asString(), "Skull");
    EXPECT_EQ(read["projects"][0][0].asString(), "Brain");
    EXPECT_EQ(m_library.GetPresentationFile("lesson.ovp").tags, std::vector<std::string>{"changed"});

    const std::string scrambled = OrvTest::ReadFile(m_file);
    OrvTest::LogCapture log;
    m_library.SetEncryptionKey("");
    presentation.tags = {"lost"};
    EXPECT_FALSE(m_library.UpdatePresentationFile(presentation));
    m_library.SetThumbnailImage("presentation/lesson.ovp", Raster::ConstructEmpty(Raster::R8, glm::ivec3(2, 2, 1)));
    m_library.SetEncryptionKey(kKey);
    m_library.SetThumbnailImage("presentation/lesson.ovp", Raster::ConstructEmpty(Raster::R8, glm::ivec3(2, 2, 1)));
    EXPECT_EQ(OrvTest::ReadFile(m_file), scrambled);
    EXPECT_TRUE(Contains(log.Text(), "Cannot update encrypted presentation lesson.ovp without key.")) << log.Text();
    EXPECT_TRUE(Contains(log.Text(), "Cannot change thumbnail of encrypted project.")) << log.Text();
}
