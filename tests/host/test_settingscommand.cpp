// `orvane settings` over a user's config.xml, read back with Python's
// ElementTree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "common/testsupport.h"
#include "hostcommands.h"

using HostTest::Q;

namespace
{
// `orvane settings ...` with its own data folder, the input given.
OrvTest::ProcessResult Settings(const std::string& data, const std::string& arguments, const std::string& input = "")
{
    return OrvTest::RunCommand("printf %s " + Q(input) + " | env XDG_DATA_HOME=" + Q(data) + " " + Q(ORV_HOST_PATH) +
                               " settings " + arguments + " 2>&1");
}

// The value config.xml gives the setting of that kind and name, as
// ElementTree reads it; "<none>" when it holds none.
std::string Stored(const std::string& data, const std::string& kind, const std::string& name)
{
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
value = '<none>'
for e in ET.parse(sys.argv[1]).getroot():
    if e.tag == sys.argv[2] and e.get('name') == sys.argv[3]:
        value = e.get('value')
print(value)
)",
                                                           {data + "/Orvane/config.xml", kind, name});
    EXPECT_EQ(read.exitCode, 0) << read.output;
    return read.output.empty() ? read.output : read.output.substr(0, read.output.size() - 1);
}

const char* const k_userConfig = R"(<?xml version="1.0"?>
<config>
	<int name="slotTCPBase" value="31000" />
	<string name="avatarName" value="Ada" />
	<float name="myOwnTweak" value="2.500000" />
</config>
)";

// A data folder whose config.xml holds k_userConfig.
std::string DataWithUserConfig(const std::string& name)
{
    const std::string data = OrvTest::MakeScratchDir(name);
    std::filesystem::create_directories(data + "/Orvane");
    OrvTest::WriteFile(data + "/Orvane/config.xml", k_userConfig);
    return data;
}

struct Stamp
{
    std::string bytes;
    long long modified = 0;
};

Stamp StampOf(const std::string& path)
{
    struct stat info = {};
    Stamp stamp;
    stamp.bytes = OrvTest::ReadFile(path);
    if (stat(path.c_str(), &info) == 0)
        stamp.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return stamp;
}
} // namespace

// list and get read the user's values and the defaults and write nothing,
// whatever they are asked; without a config.xml they make none.
TEST(SettingsCommand, ListAndGetWriteNothing)
{
    const std::string data = DataWithUserConfig("settingsread");
    const std::string config = data + "/Orvane/config.xml";
    const Stamp before = StampOf(config);

    const OrvTest::ProcessResult list = Settings(data, "list");
    ASSERT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find("slotTCPBase = 31000  (int, default: 27028)\n"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("avatarName = Ada  (string, default: )\n"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("captureFrameRate = 30  (int, default: 30)\n"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("myOwnTweak = 2.500000  (float, no default)\n"), std::string::npos) << list.output;

    const struct
    {
        const char* arguments;
        int status;
        const char* output;
    } reads[] = {
        {"get slotTCPBase", 0, "31000\n"},
        {"get captureFrameRate", 0, "30\n"},
        {"get avatarName", 0, "Ada\n"},
        {"get noSuchSetting", 1, "there is no setting named noSuchSetting"},
    };
    for (const auto& read : reads)
    {
        const OrvTest::ProcessResult got = Settings(data, read.arguments);
        EXPECT_EQ(got.exitCode, read.status) << read.arguments << "\n" << got.output;
        EXPECT_NE(got.output.find(read.output), std::string::npos) << read.arguments << "\n" << got.output;
    }
    const Stamp after = StampOf(config);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.modified, before.modified);

    const std::string fresh = OrvTest::MakeScratchDir("settingsfresh");
    EXPECT_EQ(Settings(fresh, "get slotTCPBase").output, "27028\n");
    EXPECT_EQ(Settings(fresh, "list").exitCode, 0);
    // A refused change writes nothing either.
    EXPECT_EQ(Settings(fresh, "set slotTCPBase 1.5").exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(fresh + "/Orvane/config.xml"));
}

// set checks the value against the setting's kind, keeps every other
// setting of the file, and reset brings the default back.
TEST(SettingsCommand, SetChecksTheKindAndResetRestores)
{
    const std::string data = DataWithUserConfig("settingswrite");

    const struct
    {
        const char* name;
        const char* value;
        const char* kind;
        const char* stored; // null: refused, with this kind's words
        const char* refusal;
    } cases[] = {
        {"slotTCPBase", "32000", "int", "32000", nullptr},
        {"slotTCPBase", "1.5", "int", nullptr, "slotTCPBase takes a whole number from 1 to 65504, not \"1.5\""},
        {"slotTCPBase", "99999999999", "int", nullptr, "takes a whole number"},
        {"captureBitRateMbps", "12.5", "float", "12.500000", nullptr},
        {"captureBitRateMbps", "inf", "float", nullptr, "takes a number"},
        {"showBoundingBox", "false", "bool", "False", nullptr},
        {"showBoundingBox", "maybe", "bool", nullptr, "showBoundingBox takes True or False"},
        {"podiumOffset", "0.25,-1", "vec2", "0.250000 -1.000000", nullptr},
        {"podiumOffset", "1", "vec2", nullptr, "takes two numbers"},
        {"avatarName", "Grace Hopper", "string", "Grace Hopper", nullptr},
        {"noSuchSetting", "1", "int", nullptr, "there is no setting named noSuchSetting"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        const std::string before = Stored(data, c.kind, c.name);
        const OrvTest::ProcessResult set = Settings(data, std::string("set ") + c.name + " " + Q(c.value));
        if (c.stored)
        {
            EXPECT_EQ(set.exitCode, 0) << set.output;
            EXPECT_EQ(Stored(data, c.kind, c.name), c.stored);
            EXPECT_EQ(set.output.rfind(std::string(c.name) + " = ", 0), 0u) << set.output;
        }
        else
        {
            EXPECT_EQ(set.exitCode, 1) << set.output;
            EXPECT_EQ(OrvTest::SplitLines(set.output).size(), 1u) << set.output;
            EXPECT_NE(set.output.find(c.refusal), std::string::npos) << set.output;
            EXPECT_EQ(Stored(data, c.kind, c.name), before);
        }
    }
    // The setting only the user's file holds is kept through every save.
    EXPECT_EQ(Stored(data, "float", "myOwnTweak"), "2.500000");

    const OrvTest::ProcessResult reset = Settings(data, "reset slotTCPBase");
    EXPECT_EQ(reset.exitCode, 0) << reset.output;
    EXPECT_EQ(Stored(data, "int", "slotTCPBase"), "27028");
    EXPECT_EQ(Stored(data, "string", "avatarName"), "Grace Hopper");
    EXPECT_EQ(Settings(data, "reset myOwnTweak").exitCode, 1);
    EXPECT_EQ(Settings(data, "set slotTCPBase").exitCode, 2);
}

// Ranges and choices the defaults declare: a value outside them is one line
// saying what the setting takes, and the file stays as it was.
TEST(SettingsCommand, SetChecksRangesAndChoices)
{
    const std::string data = DataWithUserConfig("settingsranges");
    const struct
    {
        const char* name;
        const char* value;
        const char* kind;
        const char* refusal; // null: stored as given
    } cases[] = {
        {"captureFrameRate", "0", "int", "captureFrameRate takes a whole number from 1 to 240, not \"0\""},
        {"captureFrameRate", "241", "int", "captureFrameRate takes a whole number from 1 to 240"},
        {"captureFrameRate", "240", "int", nullptr},
        {"videoCaptureResolution", "1081", "int",
         "videoCaptureResolution takes an even whole number from 16 to 8192, not \"1081\""},
        {"videoCaptureResolution", "720", "int", nullptr},
        // The settings menu's tallest choice, "3600 x 7200" for Stereo 180.
        {"videoCaptureResolution", "7200", "int", nullptr},
        {"videoCaptureMode", "Sideways", "string",
         "videoCaptureMode takes one of Normal, Anaglyph, Mono 360, Stereo 360, Stereo 180, not \"Sideways\""},
        {"videoCaptureMode", "Stereo 180", "string", nullptr},
        {"captureBitRateMbps", "0", "float", "captureBitRateMbps takes a number from 0.1 to 1000"},
        {"slotTCPBase", "65505", "int", "slotTCPBase takes a whole number from 1 to 65504"},
        {"serverUDP", "0", "int", "serverUDP takes a whole number from 1 to 65535"},
        {"localUDP", "0", "int", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        const std::string before = Stored(data, c.kind, c.name);
        const OrvTest::ProcessResult set = Settings(data, std::string("set ") + c.name + " " + Q(c.value));
        if (!c.refusal)
        {
            EXPECT_EQ(set.exitCode, 0) << set.output;
            EXPECT_EQ(Stored(data, c.kind, c.name), c.value);
            continue;
        }
        EXPECT_EQ(set.exitCode, 1) << set.output;
        EXPECT_EQ(OrvTest::SplitLines(set.output).size(), 1u) << set.output;
        EXPECT_NE(set.output.find(c.refusal), std::string::npos) << set.output;
        EXPECT_EQ(Stored(data, c.kind, c.name), before);
    }
}

// A config.xml that does not read (a hand edit's unclosed quote, a file cut
// short) is neither shown as defaults nor written over: every verb is one
// line naming where the parser stopped, status 1, and the file is as it was.
TEST(SettingsCommand, AFileThatDoesNotReadIsLeftAsItIs)
{
    const std::string whole = k_userConfig;
    const std::string texts[] = {
        // The closing quote of a value gone.
        whole.substr(0, whole.find("value=\"31000\"") + 12) + whole.substr(whole.find("value=\"31000\"") + 13),
        whole.substr(0, whole.find("<string")),
    };
    for (const std::string& text : texts)
    {
        const std::string data = OrvTest::MakeScratchDir("settingsdamaged");
        OrvTest::RunCommand("mkdir -p " + Q(data + "/Orvane"));
        const std::string config = data + "/Orvane/config.xml";
        OrvTest::WriteFile(config, text);
        const Stamp before = StampOf(config);
        for (const char* arguments : {"list", "get slotTCPBase", "set slotTCPBase 32000", "reset slotTCPBase"})
        {
            SCOPED_TRACE(arguments);
            const OrvTest::ProcessResult run = Settings(data, arguments);
            EXPECT_EQ(run.exitCode, 1) << run.output;
            const std::vector<std::string> lines = OrvTest::SplitLines(run.output);
            ASSERT_EQ(lines.size(), 1u) << run.output;
            EXPECT_NE(lines[0].find(config + " does not read ("), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(" at line "), std::string::npos) << lines[0];
        }
        const Stamp after = StampOf(config);
        EXPECT_EQ(after.bytes, before.bytes);
        EXPECT_EQ(after.modified, before.modified);
        EXPECT_FALSE(std::filesystem::exists(config + ".corrupt"));
    }
}

// Tokens, secrets and keys are hidden in list and get unless asked for, are
// read from standard input by set NAME, and land in a file only the user
// can read.
TEST(SettingsCommand, SecretsStayOutOfSightAndOffTheCommandLine)
{
    const std::string data = OrvTest::MakeScratchDir("settingssecrets");
    const OrvTest::ProcessResult set = Settings(data, "set presentationCatalogueToken", "tok-Secret-1\n");
    ASSERT_EQ(set.exitCode, 0) << set.output;
    EXPECT_EQ(set.output, "presentationCatalogueToken = ********  (string, secret, default: )\n");
    EXPECT_EQ(Stored(data, "string", "presentationCatalogueToken"), "tok-Secret-1");
    struct stat info = {};
    ASSERT_EQ(stat((data + "/Orvane/config.xml").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const OrvTest::ProcessResult list = Settings(data, "list");
    ASSERT_EQ(list.exitCode, 0) << list.output;
    for (const char* secret : {"tok-Secret-1", "758", "Orvane-voice-obfuscation-key-v01", "Vq7Lm2Rx9Tz4K"})
        EXPECT_EQ(list.output.find(secret), std::string::npos) << secret;
    EXPECT_NE(list.output.find("clientSecret = ********  (string, secret, default: ********)\n"), std::string::npos)
        << list.output;
    EXPECT_NE(list.output.find("viewCatalogueToken =   (string, secret, default: )\n"), std::string::npos);
    EXPECT_NE(list.output.find("avatarName =   (string, default: )\n"), std::string::npos);
    EXPECT_NE(Settings(data, "list --show-secrets").output.find("presentationCatalogueToken = tok-Secret-1  ("),
              std::string::npos);
    EXPECT_EQ(Settings(data, "get presentationCatalogueToken").output, "********\n");
    EXPECT_EQ(Settings(data, "get presentationCatalogueToken --show-secrets").output, "tok-Secret-1\n");

    // Nothing on the input sets nothing; only a secret reads its value there.
    const OrvTest::ProcessResult none = Settings(data, "set viewCatalogueToken");
    EXPECT_EQ(none.exitCode, 1) << none.output;
    EXPECT_NE(none.output.find("no value for viewCatalogueToken came on standard input"), std::string::npos);
    EXPECT_EQ(Settings(data, "set avatarName", "Ada\n").exitCode, 2);
    EXPECT_EQ(Stored(data, "string", "avatarName"), "");
}
