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
// `orvane settings ...` with its own data folder.
OrvTest::ProcessResult Settings(const std::string& data, const std::string& arguments)
{
    return OrvTest::RunCommand("env XDG_DATA_HOME=" + Q(data) + " " + Q(ORV_HOST_PATH) + " settings " + arguments +
                               " 2>&1 </dev/null");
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
    const std::string data = OrvTest::MakeScratchDir("settingsread");
    OrvTest::RunCommand("mkdir -p " + Q(data + "/Orvane"));
    const std::string config = data + "/Orvane/config.xml";
    OrvTest::WriteFile(config, k_userConfig);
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
    const std::string data = OrvTest::MakeScratchDir("settingswrite");
    OrvTest::RunCommand("mkdir -p " + Q(data + "/Orvane"));
    OrvTest::WriteFile(data + "/Orvane/config.xml", k_userConfig);

    const struct
    {
        const char* name;
        const char* value;
        const char* kind;
        const char* stored; // null: refused, with this kind's words
        const char* refusal;
    } cases[] = {
        {"slotTCPBase", "32000", "int", "32000", nullptr},
        {"slotTCPBase", "1.5", "int", nullptr, "slotTCPBase takes a whole number, not \"1.5\""},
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
