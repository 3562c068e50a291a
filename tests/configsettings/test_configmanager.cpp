// ConfigManager over real files: "config.xml" in the test's own local
// application data folder, the defaults and constants in a loose resource
// folder. Files are checked with Python's XML parser and xxhash, and xmllint.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <map>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "configtestsupport.h"

using ConfigTest::CheckWithPython;
using ConfigTest::ConfigPath;
using ConfigTest::Document;
using ConfigTest::Exists;
using ConfigTest::Inode;
using ConfigTest::ResourcePath;
using OrvTest::ReadFile;
using OrvTest::WriteFile;

namespace
{
const char* const kMissingWarning = "that does not exist!!! Trying to reset it";
const char* const kStillMissing = "Reset of settings didn't help. Stopping";

// While held, files of this process may not grow beyond 4 KiB, and a write
// beyond that fails instead of raising SIGXFSZ.
class SmallFileLimit
{
public:
    SmallFileLimit()
    {
        m_ok = getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        struct rlimit limit = m_saved;
        limit.rlim_cur = 4096;
        m_previous = signal(SIGXFSZ, SIG_IGN);
        m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~SmallFileLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_previous);
    }
    bool Ok() const { return m_ok; }

private:
    struct rlimit m_saved = {};
    void (*m_previous)(int) = nullptr;
    bool m_ok = false;
};

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class Config : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConfigTest::FreshSetup(::testing::UnitTest::GetInstance()->current_test_info()->name());
        WriteFile(ResourcePath("DefaultVarConfig.xml"), Document(m_defaults));
    }
    void TearDown() override { ConfigManager::Init(); }

    std::vector<std::string> m_defaults = {
        "<bool name=\"demoMode\" value=\"True\" />",
        "<int name=\"captureFrameRate\" value=\"30\" />",
        "<float name=\"menuBrightness\" value=\"0.75\" />",
        "<float name=\"onlyFloat\" value=\"0.5\" />",
        "<string name=\"aeTitle\" value=\"ORVANE\" />",
        "<vec2 name=\"podiumOffset\" value=\"0.5 -0.3\" />",
        "<vec3 name=\"lastDronePosition\" value=\"0 -2 1.5\" />",
        "<int name=\"dup\" value=\"1\" />",
        "<int name=\"dup\" value=\"2\" />",
    };
};
} // namespace

// No "config.xml": loading writes one holding every default, ordered by kind
// and then by key, through the temporary file.
TEST_F(Config, FirstRunWritesEveryDefault)
{
    ASSERT_FALSE(Exists(ConfigPath("config.xml")));
    ConfigManager::LoadConfig();
    ASSERT_TRUE(Exists(ConfigPath("config.xml")));
    EXPECT_FALSE(Exists(ConfigPath("config.tmp")));
    EXPECT_EQ(OrvTest::RunCommand("xmllint --noout " + OrvTest::ShellQuote(ConfigPath("config.xml"))).exitCode, 0);
    CheckWithPython(R"(
got = elements(sys.argv[1])
order = [(KINDS.index(k), key(n)) for k, n, v in got]
assert order == sorted(order), got
assert dict(((k, n), v) for k, n, v in got) == {
    ('bool', 'demoMode'): 'True', ('int', 'captureFrameRate'): '30', ('int', 'dup'): '2',
    ('float', 'menuBrightness'): '0.750000', ('float', 'onlyFloat'): '0.500000', ('string', 'aeTitle'): 'ORVANE',
    ('vec2', 'podiumOffset'): '0.500000 -0.300000', ('vec3', 'lastDronePosition'): '0.000000 -2.000000 1.500000',
}, got
assert len(got) == 8
)", {ConfigPath("config.xml")});
    EXPECT_TRUE(ConfigManager::GetBoolVariable("demoMode"));
    EXPECT_EQ(ConfigManager::GetVec2Variable("podiumOffset"), glm::vec2(0.5f, -0.3f));
}

// Values of the six settable kinds come back from the file after a reload;
// vec4, quat, mat3 and mat4 come back from the file after a load and save.
TEST_F(Config, ValuesOfEveryKindRoundTripThroughAReload)
{
    const std::string tricky = "<a href=\"x\">&amp; 'q'</a>\n\tsecond line\r\n  gr\xc3\xb6\xc3\x9f" "e  ";
    ConfigManager::LoadConfig();
    ConfigManager::SetBoolVariable("demoMode", false);
    ConfigManager::SetIntVariable("captureFrameRate", INT_MIN);
    ConfigManager::SetIntVariable("maxInt", INT_MAX);
    ConfigManager::SetFloatVariable("menuBrightness", -1234.125f);
    ConfigManager::SetStringVariable("aeTitle", tricky);
    ConfigManager::SetStringVariable("empty", "");
    ConfigManager::SetVec2Variable("podiumOffset", glm::vec2(-0.25f, 1e6f));
    ConfigManager::SetVec3Variable("lastDronePosition", glm::vec3(1.5f, -2.75f, 3.0f));

    // Four kinds without setters, written by hand.
    std::string text = ReadFile(ConfigPath("config.xml"));
    text.replace(text.find("</config>"), 9,
                 "\t<vec4 name=\"tint\" value=\"0.25 0.5 0.75 1\" />\n"
                 "\t<quat name=\"turn\" value=\"1 0 -0.5 0.125\" />\n"
                 "\t<mat3 name=\"basis\" value=\"1 2 3 4 5 6 7 8 9\" />\n"
                 "\t<mat4 name=\"world\" value=\"16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1\" />\n</config>\n");
    WriteFile(ConfigPath("config.xml"), text);

    ConfigManagerTestAccess::Variables().Clear();
    OrvTest::LogCapture log;
    ConfigManager::LoadConfig();
    EXPECT_FALSE(ConfigManager::GetBoolVariable("demoMode"));
    EXPECT_EQ(ConfigManager::GetIntVariable("captureFrameRate"), INT_MIN);
    EXPECT_EQ(ConfigManager::GetIntVariable("maxInt"), INT_MAX);
    EXPECT_EQ(ConfigManager::GetFloatVariable("menuBrightness"), -1234.125f);
    EXPECT_EQ(ConfigManager::GetStringVariable("aeTitle"), tricky);
    EXPECT_EQ(ConfigManager::GetStringVariable("empty"), "");
    EXPECT_EQ(ConfigManager::GetVec2Variable("podiumOffset"), glm::vec2(-0.25f, 1e6f));
    EXPECT_EQ(ConfigManager::GetVec3Variable("lastDronePosition"), glm::vec3(1.5f, -2.75f, 3.0f));
    EXPECT_EQ(log.Text().find(kMissingWarning), std::string::npos) << log.Text();

    ASSERT_TRUE(ConfigManager::SaveConfig());
    EXPECT_EQ(OrvTest::RunCommand("xmllint --noout " + OrvTest::ShellQuote(ConfigPath("config.xml"))).exitCode, 0);
    CheckWithPython(R"(
v = values(sys.argv[1])
assert v[('vec4', 'tint')] == '0.250000 0.500000 0.750000 1.000000', v
assert v[('quat', 'turn')] == '1.000000 0.000000 -0.500000 0.125000', v
assert numbers(v[('mat3', 'basis')]) == list(range(1, 10)), v
assert numbers(v[('mat4', 'world')]) == list(range(16, 0, -1)), v
assert v[('string', 'aeTitle')] == sys.argv[2], repr(v[('string', 'aeTitle')])
assert v[('int', 'captureFrameRate')] == '-2147483648'
assert v[('vec2', 'podiumOffset')] == '-0.250000 1000000.000000'
order = [(KINDS.index(k), key(n)) for k, n, v in elements(sys.argv[1])]
assert order == sorted(order)
)", {ConfigPath("config.xml"), tricky});
}

// A variable missing from the user's file is fetched from the defaults on
// its first read, with one warning, and "config.xml" then holds it.
TEST_F(Config, MissingVariableComesFromTheDefaultsOnFirstRead)
{
    WriteFile(ConfigPath("config.xml"), Document({"<int name=\"captureFrameRate\" value=\"60\" />"}));
    ConfigManager::LoadConfig();
    const ino_t before = Inode(ConfigPath("config.xml"));
    OrvTest::LogCapture log;
    EXPECT_TRUE(ConfigManager::GetBoolVariable("demoMode"));
    EXPECT_EQ(Occurrences(log.Text(), std::string("Trying to get a variable \"demoMode\" ") + kMissingWarning), 1u)
        << log.Text();
    EXPECT_NE(log.Text().find("File:configsettings/variableconfigurations.cpp\nline:"), std::string::npos)
        << log.Text();
    EXPECT_EQ(log.Text().find(kStillMissing), std::string::npos);
    EXPECT_NE(Inode(ConfigPath("config.xml")), before);
    CheckWithPython(R"(
assert values(sys.argv[1]) == {('int', 'captureFrameRate'): '60', ('bool', 'demoMode'): 'True'}
)", {ConfigPath("config.xml")});

    log.Clear();
    const ino_t rewritten = Inode(ConfigPath("config.xml"));
    EXPECT_TRUE(ConfigManager::GetBoolVariable("demoMode"));
    EXPECT_EQ(ConfigManager::GetIntVariable("captureFrameRate"), 60);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(Inode(ConfigPath("config.xml")), rewritten);
}

// A name that no file declares: both warnings and the zero value on every
// read, and "config.xml" is left alone.
TEST_F(Config, UnknownNameWarnsTwiceAndLeavesTheFileAlone)
{
    ConfigManager::LoadConfig();
    const std::string path = ConfigPath("config.xml");
    const ino_t inode = Inode(path);
    const std::string content = ReadFile(path);
    OrvTest::LogCapture log;
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_FALSE(ConfigManager::GetBoolVariable("noSuchName"));
        EXPECT_EQ(ConfigManager::GetIntVariable("noSuchName"), 0);
        EXPECT_EQ(ConfigManager::GetFloatVariable("noSuchName"), 0.0f);
        EXPECT_EQ(ConfigManager::GetStringVariable("noSuchName"), "");
        EXPECT_EQ(ConfigManager::GetVec2Variable("noSuchName"), glm::vec2(0.0f));
        EXPECT_EQ(ConfigManager::GetVec3Variable("noSuchName"), glm::vec3(0.0f));
    }
    EXPECT_EQ(Occurrences(log.Text(), kMissingWarning), 12u) << log.Text();
    EXPECT_EQ(Occurrences(log.Text(), kStillMissing), 12u);
    EXPECT_EQ(Occurrences(log.Text(), "File:configsettings/variableconfigurations.cpp"), 24u);
    EXPECT_EQ(Inode(path), inode);
    EXPECT_EQ(ReadFile(path), content);
}

// An int read of a name the defaults declare as float: the reset fills the
// float table once, the int read stays 0, and the file is not rewritten again.
TEST_F(Config, ReadOfTheWrongKindFillsTheDeclaredKindOnce)
{
    WriteFile(ConfigPath("config.xml"), Document({}));
    ConfigManager::LoadConfig();
    const std::string path = ConfigPath("config.xml");
    const ino_t before = Inode(path);
    EXPECT_EQ(ConfigManager::GetIntVariable("onlyFloat"), 0);
    const ino_t after = Inode(path);
    EXPECT_NE(after, before);
    CheckWithPython("assert values(sys.argv[1]) == {('float', 'onlyFloat'): '0.500000'}\n", {path});
    EXPECT_EQ(ConfigManager::GetIntVariable("onlyFloat"), 0);
    EXPECT_EQ(Inode(path), after);
    EXPECT_EQ(ConfigManager::GetFloatVariable("onlyFloat"), 0.5f);
}

// A setter of a name no file declared writes it under its name, so it
// survives a reload.
TEST_F(Config, SetterOfANewNameSurvivesAReload)
{
    ConfigManager::LoadConfig();
    ConfigManager::SetIntVariable("brandNew", 7);
    ConfigManager::SetStringVariable("brandNewText", "kept");
    CheckWithPython(R"(
v = values(sys.argv[1])
assert v[('int', 'brandNew')] == '7' and v[('string', 'brandNewText')] == 'kept', v
assert ('string', '') not in v and ('int', '') not in v, v
)", {ConfigPath("config.xml")});
    ConfigManagerTestAccess::Variables().Clear();
    ConfigManager::LoadConfig();
    OrvTest::LogCapture log;
    EXPECT_EQ(ConfigManager::GetIntVariable("brandNew"), 7);
    EXPECT_EQ(ConfigManager::GetStringVariable("brandNewText"), "kept");
    EXPECT_EQ(log.Text(), "");
}

// A save renames "config.tmp" over "config.xml"; "config.xml" is never
// deleted, so it exists at every moment.
TEST_F(Config, SaveRenamesOverTheOldFileWithoutDeletingIt)
{
    ConfigManager::LoadConfig();
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, ConfigTest::ConfigFolder().c_str(), IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO),
              0);
    ConfigManager::SetIntVariable("captureFrameRate", 24);
    std::vector<std::string> events;
    alignas(struct inotify_event) char buffer[8192];
    ssize_t length;
    while ((length = read(watch, buffer, sizeof(buffer))) > 0)
    {
        for (char* at = buffer; at < buffer + length;)
        {
            const struct inotify_event* event = reinterpret_cast<const struct inotify_event*>(at);
            const std::string name = event->len ? event->name : "";
            if (name != "config.lock")
                events.push_back(std::string(event->mask & IN_DELETE ? "delete " : event->mask & IN_MOVED_FROM
                                                                                     ? "from "
                                                                                     : "to ") +
                                 name);
            at += sizeof(struct inotify_event) + event->len;
        }
    }
    close(watch);
    EXPECT_EQ(events, (std::vector<std::string>{"from config.tmp", "to config.xml"}));
    EXPECT_FALSE(Exists(ConfigPath("config.tmp")));
    CheckWithPython("assert values(sys.argv[1])[('int', 'captureFrameRate')] == '24'\n", {ConfigPath("config.xml")});
}

// A save whose temporary file cannot be written completely reports the
// failure and leaves "config.xml" as it was.
TEST_F(Config, FailedSaveLeavesTheOldFile)
{
    ConfigManager::LoadConfig();
    const std::string before = ReadFile(ConfigPath("config.xml"));
    ConfigManagerTestAccess::Variables().SetStringVariable("aeTitle", std::string(1 << 16, 'x'));
    OrvTest::LogCapture log;
    bool result = true;
    {
        const SmallFileLimit limit;
        ASSERT_TRUE(limit.Ok());
        result = ConfigManager::SaveConfig();
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(ReadFile(ConfigPath("config.xml")), before);
    EXPECT_NE(log.Text().find("Cannot save the configuration"), std::string::npos) << log.Text();
    EXPECT_FALSE(Exists(ConfigPath("config.tmp")));

    // A stale temporary file, even a link, is replaced rather than written through.
    const std::string decoy = ConfigTest::ConfigFolder() + "/decoy";
    WriteFile(decoy, "keep");
    ASSERT_EQ(symlink(decoy.c_str(), ConfigPath("config.tmp").c_str()), 0);
    EXPECT_TRUE(ConfigManager::SaveConfig());
    EXPECT_EQ(ReadFile(decoy), "keep");
    CheckWithPython("assert len(values(sys.argv[1])[('string', 'aeTitle')]) == 65536\n", {ConfigPath("config.xml")});
}

// ResetConfig keeps what the defaults do not declare and ends with the last
// of duplicate defaults; ResetVariable takes the first.
TEST_F(Config, ResetsOverlayTheDefaults)
{
    ConfigManager::LoadConfig();
    ConfigManager::SetIntVariable("userOnly", 5);
    ConfigManager::SetIntVariable("captureFrameRate", 45);
    ConfigManager::ResetVariable("dup");
    EXPECT_EQ(ConfigManager::GetIntVariable("dup"), 1);
    EXPECT_EQ(ConfigManager::GetIntVariable("captureFrameRate"), 45);
    CheckWithPython("assert values(sys.argv[1])[('int', 'dup')] == '1'\n", {ConfigPath("config.xml")});

    ASSERT_TRUE(ConfigManager::ResetConfig());
    EXPECT_EQ(ConfigManager::GetIntVariable("dup"), 2);
    EXPECT_EQ(ConfigManager::GetIntVariable("captureFrameRate"), 30);
    EXPECT_EQ(ConfigManager::GetIntVariable("userOnly"), 5);
    CheckWithPython(R"(
v = values(sys.argv[1])
assert v[('int', 'dup')] == '2' and v[('int', 'captureFrameRate')] == '30' and v[('int', 'userOnly')] == '5', v
)", {ConfigPath("config.xml")});
}

namespace
{
mode_t ModeOf(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}
} // namespace

// A "config.xml" that does not read (a hand edit's unclosed quote, a file
// cut short, text that is no XML, another root) is kept as
// "config.xml.corrupt", byte for byte and the user's alone, with one line
// naming where the parser stopped; the settings then start from every
// default instead of one by one, and the first setter saves them all.
TEST_F(Config, AFileThatDoesNotReadIsKeptAndTheDefaultsStartOver)
{
    const std::string whole = Document({"<int name=\"captureFrameRate\" value=\"24\" />",
                                        "<string name=\"avatarName\" value=\"Ada\" />",
                                        "<float name=\"menuBrightness\" value=\"0.5\" />"});
    const struct
    {
        const char* what;
        std::string text;
        const char* says; // in the line, after "does not read ("
    } cases[] = {
        {"an unclosed quote",
         Document({"<int name=\"captureFrameRate\" value=\"24 />", "<string name=\"avatarName\" value=\"Ada\" />"}),
         "at line 4, column"},
        {"cut short inside an element", whole.substr(0, whole.find("avatarName") + 4), "at line 4, column"},
        {"cut short after an element", whole.substr(0, whole.find("<float")), "at line 5, column 1"},
        {"no XML", "\x01\x02 not xml", "at line 1, column 1"},
        {"empty", "", "at line 1, column 1"},
        {"another root", "<?xml version=\"1.0\"?>\n<settings/>\n", "its root element is <settings>, not <config>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ConfigTest::FreshSetup(std::string("unreadable-") + std::to_string(&c - cases));
        WriteFile(ResourcePath("DefaultVarConfig.xml"), Document(m_defaults));
        WriteFile(ConfigPath("config.xml"), c.text);
        OrvTest::LogCapture log;
        ConfigManager::LoadConfig();
        const std::vector<std::string> lines = OrvTest::SplitLines(log.Text());
        ASSERT_EQ(lines.size(), 1u) << log.Text();
        EXPECT_NE(lines[0].find("W: The settings file " + ConfigPath("config.xml") + " does not read ("),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("it is kept as " + ConfigPath("config.xml.corrupt")), std::string::npos) << lines[0];
        EXPECT_EQ(ReadFile(ConfigPath("config.xml.corrupt")), c.text);
        EXPECT_EQ(ModeOf(ConfigPath("config.xml.corrupt")), 0600u);
        EXPECT_EQ(ConfigManager::GetIntVariable("captureFrameRate"), 30);
        ConfigManager::SetFloatVariable("menuBrightness", 0.25f);
        CheckWithPython(R"(
v = values(sys.argv[1])
assert len(v) == 8 and v[('int', 'captureFrameRate')] == '30' and v[('float', 'menuBrightness')] == '0.250000', v
)",
                        {ConfigPath("config.xml")});
    }

    // The same damage again keeps no second copy; other damage keeps one.
    WriteFile(ConfigPath("config.xml"), cases[5].text);
    ConfigManager::LoadConfig();
    EXPECT_FALSE(Exists(ConfigPath("config.xml.corrupt.2")));
    WriteFile(ConfigPath("config.xml"), cases[0].text);
    ConfigManager::LoadConfig();
    EXPECT_EQ(ReadFile(ConfigPath("config.xml.corrupt")), cases[5].text);
    EXPECT_EQ(ReadFile(ConfigPath("config.xml.corrupt.2")), cases[0].text);
}

// When no copy of a file that does not read can be written, nothing is
// written over it in that run: the settings come from the defaults in
// memory only, and each save says it is refused.
TEST_F(Config, AFileThatDoesNotReadAndCannotBeKeptIsNeverReplaced)
{
    const std::string damaged = "<?xml version=\"1.0\"?>\n<config>\n\t<string name=\"aeTitle\" value=\"" +
                                std::string(8192, 'x') + "\n";
    WriteFile(ConfigPath("config.xml"), damaged);
    OrvTest::LogCapture log;
    {
        // No copy of the 8 KiB file fits.
        const SmallFileLimit limit;
        ASSERT_TRUE(limit.Ok());
        ConfigManager::LoadConfig();
    }
    EXPECT_NE(log.Text().find("no copy of it can be kept"), std::string::npos) << log.Text();
    EXPECT_EQ(ConfigManager::GetIntVariable("captureFrameRate"), 30);
    ConfigManager::SetIntVariable("captureFrameRate", 12);
    EXPECT_FALSE(ConfigManager::SaveConfig());
    EXPECT_NE(log.Text().find("The settings are not saved"), std::string::npos) << log.Text();
    EXPECT_EQ(ReadFile(ConfigPath("config.xml")), damaged);
    EXPECT_FALSE(Exists(ConfigPath("config.xml.corrupt")));
}

// config.xml and its upload copy hold tokens and keys: made for the user
// alone; a looser mode the user gave config.xml stays through saves and
// copies.
TEST_F(Config, SettingsFilesAreTheUsersAlone)
{
    ASSERT_EQ(umask(022), 022);
    ConfigManager::LoadConfig();
    EXPECT_EQ(ModeOf(ConfigPath("config.xml")), 0600u);
    ConfigManager::CreateTempConfig();
    EXPECT_EQ(ModeOf(ConfigPath("temp_config.xml")), 0600u);
    std::remove(ConfigPath("config.xml").c_str());
    ConfigManager::CopyTempToConfig();
    EXPECT_EQ(ModeOf(ConfigPath("config.xml")), 0600u);

    ASSERT_EQ(chmod(ConfigPath("config.xml").c_str(), 0644), 0);
    ConfigManager::SetIntVariable("captureFrameRate", 17);
    EXPECT_EQ(ModeOf(ConfigPath("config.xml")), 0644u);
    ConfigManager::CopyTempToConfig();
    EXPECT_EQ(ModeOf(ConfigPath("config.xml")), 0644u);
}

// What a setting takes comes from its declaration in the defaults: a range,
// a step, choices; the variable's value is checked against it.
TEST_F(Config, DeclaredRangesAndChoicesDecideWhatASettingTakes)
{
    WriteFile(ResourcePath("DefaultVarConfig.xml"),
              Document({"<int name=\"rate\" value=\"30\" min=\"1\" max=\"240\" />",
                        "<int name=\"height\" value=\"1080\" min=\"16\" max=\"4320\" multipleOf=\"2\" />",
                        "<int name=\"retries\" value=\"3\" min=\"0\" />",
                        "<float name=\"rateMbps\" value=\"40\" min=\"0.1\" max=\"1000\" />",
                        "<string name=\"mode\" value=\"Normal\" choices=\"Normal;Stereo 180\" />",
                        "<string name=\"token\" value=\"\" secret=\"True\" />",
                        "<bool name=\"flag\" value=\"True\" />", "<vec2 name=\"at\" value=\"0 0\" />"}));
    std::map<std::string, ConfigManager::Setting> settings;
    for (const ConfigManager::Setting& setting : ConfigManager::ReadSettings())
        settings[setting.name] = setting;
    const struct
    {
        const char* name;
        const char* takes;
        std::vector<std::string> accepted;
        std::vector<std::string> refused;
    } cases[] = {
        {"rate", "a whole number from 1 to 240", {"1", "240", "30"}, {"0", "241", "-5", "1.5", " 7", "7 ", ""}},
        {"height", "an even whole number from 16 to 4320", {"16", "1080", "4320"}, {"1081", "14", "4322"}},
        {"retries", "a whole number of at least 0", {"0", "2147483647"}, {"-1", "2147483648"}},
        {"rateMbps", "a number from 0.1 to 1000", {"0.1", "12.5", "1000"}, {"0.05", "1000.5", "inf", "nan", "x"}},
        {"mode", "one of Normal, Stereo 180", {"Normal", "Stereo 180"}, {"normal", "Sideways", ""}},
        {"token", "any text", {"", "a b c"}, {}},
        {"flag", "True or False", {"True", "false", "0"}, {"yes"}},
        {"at", "two numbers, such as 0.5,-0.3", {"1,2", "1 2"}, {"1", "1,2,3"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(settings.count(c.name), 1u);
        const ConfigManager::Setting& setting = settings[c.name];
        EXPECT_EQ(ConfigManager::Takes(setting), c.takes);
        for (const std::string& text : c.accepted)
            EXPECT_TRUE(ConfigManager::Accepts(setting, text)) << text;
        for (const std::string& text : c.refused)
            EXPECT_FALSE(ConfigManager::Accepts(setting, text)) << text;
    }
    EXPECT_TRUE(settings["token"].secret);
    EXPECT_FALSE(settings["mode"].secret);

    ConfigManager::LoadConfig();
    EXPECT_EQ(ConfigManager::CheckVariable("rate"), "");
    ConfigManager::SetIntVariable("rate", 0);
    EXPECT_EQ(ConfigManager::CheckVariable("rate"), "rate is 0; it takes a whole number from 1 to 240");
    ConfigManager::SetStringVariable("mode", "Sideways");
    EXPECT_EQ(ConfigManager::CheckVariable("mode"), "mode is \"Sideways\"; it takes one of Normal, Stereo 180");
    ConfigManager::SetFloatVariable("rateMbps", 0.0f);
    EXPECT_EQ(ConfigManager::CheckVariable("rateMbps"), "rateMbps is 0; it takes a number from 0.1 to 1000");
    EXPECT_EQ(ConfigManager::CheckVariable("flag"), "");
}

// Without a defaults file the first run still writes a valid, empty file.
TEST_F(Config, MissingDefaultsGiveAnEmptyConfiguration)
{
    std::remove(ResourcePath("DefaultVarConfig.xml").c_str());
    ConfigManager::LoadConfig();
    CheckWithPython("assert elements(sys.argv[1]) == []\n", {ConfigPath("config.xml")});
    OrvTest::LogCapture log;
    EXPECT_EQ(ConfigManager::GetIntVariable("captureFrameRate"), 0);
    EXPECT_EQ(Occurrences(log.Text(), kStillMissing), 1u);
}

// Constants load into their own store and are never saved.
TEST_F(Config, ConstantsLoadBesideTheVariables)
{
    WriteFile(ResourcePath("ConstantsConfig.xml"), Document({"<int name=\"fixed\" value=\"12\" />"}));
    ConfigManager::LoadConfig();
    EXPECT_EQ(ConfigManagerTestAccess::Constants().GetIntVariable("fixed"), 12);
    ConfigManager::SetBoolVariable("demoMode", false);
    CheckWithPython("assert ('int', 'fixed') not in values(sys.argv[1])\n", {ConfigPath("config.xml")});
}

// The callback runs after the save, on the setter's thread; Init drops it.
TEST_F(Config, ChangedCallbackFollowsEachSave)
{
    ConfigManager::LoadConfig();
    std::vector<std::string> seen;
    std::thread::id thread;
    ConfigManager::SetVariableChangedCallback([&] {
        seen.push_back(ReadFile(ConfigPath("config.xml")));
        thread = std::this_thread::get_id();
    });
    ConfigManager::SetFloatVariable("menuBrightness", 0.25f);
    std::thread other([] { ConfigManager::SetIntVariable("captureFrameRate", 60); });
    const std::thread::id otherId = other.get_id();
    other.join();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].find("value=\"0.250000\""), std::string::npos);
    EXPECT_NE(seen[1].find("value=\"60\""), std::string::npos);
    EXPECT_EQ(thread, otherId);

    // Saves and resets alone do not call it.
    ConfigManager::SaveConfig();
    ConfigManager::ResetConfig();
    EXPECT_EQ(seen.size(), 2u);

    ConfigManager::Init();
    ConfigManager::SetBoolVariable("demoMode", true);
    EXPECT_EQ(seen.size(), 2u);
}

// Whoever clears or replaces the callback may free what the old one reaches,
// so a call still running on another thread is waited for; a callback may
// replace itself and may set variables.
TEST_F(Config, ReplacingTheCallbackWaitsForCallsInProgress)
{
    ConfigManager::LoadConfig();
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    ConfigManager::SetVariableChangedCallback([&] {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        finished = true;
    });
    std::thread setter([] { ConfigManager::SetIntVariable("captureFrameRate", 30); });
    while (!entered)
        std::this_thread::yield();
    ConfigManager::SetVariableChangedCallback(nullptr);
    EXPECT_TRUE(finished);
    setter.join();

    int calls = 0;
    ConfigManager::SetVariableChangedCallback([&] {
        if (++calls == 1)
            ConfigManager::SetIntVariable("captureFrameRate", 24);
        else
            ConfigManager::SetVariableChangedCallback(nullptr);
    });
    ConfigManager::SetIntVariable("captureFrameRate", 25);
    ConfigManager::SetIntVariable("captureFrameRate", 26);
    EXPECT_EQ(calls, 2);
}

// The snapshot is a copy that later saves do not touch; copying it back
// replaces the file, not the values in memory, until the next save.
TEST_F(Config, TempSnapshotIsCopiedOutAndBack)
{
    ConfigManager::LoadConfig();
    ConfigManager::SetIntVariable("captureFrameRate", 24);
    const boost::filesystem::path temp = ConfigManager::CreateTempConfig();
    EXPECT_EQ(temp.string(), ConfigPath("temp_config.xml"));
    EXPECT_TRUE(temp.is_absolute());
    const std::string snapshot = ReadFile(ConfigPath("temp_config.xml"));
    EXPECT_EQ(snapshot, ReadFile(ConfigPath("config.xml")));

    ConfigManager::SetIntVariable("captureFrameRate", 60);
    EXPECT_EQ(ReadFile(ConfigPath("temp_config.xml")), snapshot);

    ConfigManager::CopyTempToConfig();
    EXPECT_EQ(ReadFile(ConfigPath("config.xml")), snapshot);
    EXPECT_EQ(ConfigManager::GetIntVariable("captureFrameRate"), 60);

    ConfigManager::SetBoolVariable("demoMode", false);
    CheckWithPython(R"(
v = values(sys.argv[1])
assert v[('int', 'captureFrameRate')] == '60' and v[('bool', 'demoMode')] == 'False', v
)", {ConfigPath("config.xml")});

    // Nothing to copy back: a warning, and the file stays.
    std::remove(ConfigPath("temp_config.xml").c_str());
    const std::string current = ReadFile(ConfigPath("config.xml"));
    OrvTest::LogCapture log;
    ConfigManager::CopyTempToConfig();
    EXPECT_NE(log.Text().find("There is no temp_config.xml"), std::string::npos) << log.Text();
    EXPECT_EQ(ReadFile(ConfigPath("config.xml")), current);
}

// A value for this run only: read back at once and announced, never written,
// not even by the saves of other settings meanwhile (a process killed before
// it puts the value back would leave it stored); a setter of the same name,
// or loading the file, ends it.
TEST_F(Config, InMemoryValueIsNotSaved)
{
    ConfigManager::LoadConfig();
    ConfigManager::SetIntVariable("maxLevel", 3);
    ConfigManager::SetBoolVariable("scaleBar", true);
    const std::string saved = ReadFile(ConfigPath("config.xml"));
    int calls = 0;
    ConfigManager::SetVariableChangedCallback([&] { ++calls; });
    ConfigManager::SetIntVariableInMemory("maxLevel", 1);
    ConfigManager::SetBoolVariableInMemory("scaleBar", false);
    EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 1);
    EXPECT_FALSE(ConfigManager::GetBoolVariable("scaleBar"));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ReadFile(ConfigPath("config.xml")), saved);

    ConfigManager::SetStringVariable("avatarName", "another setting saved meanwhile");
    const std::string stored = CheckWithPython(R"(
import sys
import xml.etree.ElementTree as ET
v = {e.get('name'): e.get('value') for e in ET.parse(sys.argv[1]).getroot().iter() if e.get('name')}
print(v['maxLevel'], v['scaleBar'].lower(), v['avatarName'])
)",
                                               {ConfigPath("config.xml")});
    EXPECT_EQ(stored, "3 true another setting saved meanwhile\n");
    EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 1);

    ConfigManager::SetIntVariable("maxLevel", 2);
    EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 2);
    EXPECT_FALSE(ConfigManager::GetBoolVariable("scaleBar"));
    ConfigManager::LoadConfig();
    EXPECT_TRUE(ConfigManager::GetBoolVariable("scaleBar"));
    ConfigManager::Init();
}

// A setter that changes nothing writes nothing (each save syncs the disk);
// a change is written, and so is the same text again once "config.xml" is
// no longer the file this process saved (another writer replaced it).
TEST_F(Config, SavingTheSameTextAgainLeavesTheFileAlone)
{
    ConfigManager::LoadConfig();
    ConfigManager::SetIntVariable("captureFrameRate", 24);
    const ino_t first = Inode(ConfigPath("config.xml"));
    const std::string saved = ReadFile(ConfigPath("config.xml"));
    ConfigManager::SetIntVariable("captureFrameRate", 24);
    ConfigManager::SetBoolVariable("demoMode", ConfigManager::GetBoolVariable("demoMode"));
    EXPECT_TRUE(ConfigManager::SaveConfig());
    EXPECT_EQ(Inode(ConfigPath("config.xml")), first);

    ConfigManager::SetIntVariable("captureFrameRate", 25);
    EXPECT_NE(Inode(ConfigPath("config.xml")), first);
    CheckWithPython("assert values(sys.argv[1])[('int', 'captureFrameRate')] == '25'\n", {ConfigPath("config.xml")});

    // Another writer's file, then a setter with the value already held.
    WriteFile(ConfigPath("config.xml"), saved);
    ConfigManager::SetIntVariable("captureFrameRate", 25);
    CheckWithPython("assert values(sys.argv[1])[('int', 'captureFrameRate')] == '25'\n", {ConfigPath("config.xml")});
}
