// "orvane info bossdb://..." and "orvane convert bossdb://..." against the
// loopback BossDB mock, the project checked against numpy's volume.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "common/scriptserver.h"
#include "common/testsupport.h"
#include "hostcommands.h"

using HostTest::CommandRun;

namespace
{
const std::string k_bossdb = ORV_BOSSDB_SCRIPTS;
const char* kToken = "tok-en-secret";

// The command with the token in its environment.
CommandRun OrvaneWithToken(const std::string& arguments)
{
    const OrvTest::ProcessResult r = OrvTest::RunCommand(
        "env ORVANE_BOSSDB_TOKEN=" + std::string(kToken) + " " + OrvTest::ShellQuote(ORV_HOST_PATH) + " " +
        arguments + " 2>&1 </dev/null");
    return {r.exitCode, r.output};
}

// Points the user's settings at the service, with quick retries.
void Configure(const std::string& url)
{
    ASSERT_EQ(OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " --version").exitCode, 0);
    const OrvTest::ProcessResult set = OrvTest::RunPython(R"(
import os, re, sys
path = os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane', 'config.xml')
text = open(path).read()
for name, value in (('bossdbBaseUrl', sys.argv[1]), ('bossdbRetrySeconds', '1'), ('bossdbMaxAttempts', '2')):
    text, n = re.subn(r'(name="%s" value=")[^"]*' % name, lambda m: m.group(1) + value, text)
    assert n == 1, name
open(path, 'w').write(text)
)",
                                                          {url});
    ASSERT_EQ(set.exitCode, 0) << set.output;
}

class BossDBCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = OrvTest::MakeScratchDir("bossdbhost");
        OrvTest::WriteFile(m_folder + "/mode", "");
        m_server = std::make_unique<OrvTest::ScriptServer>(
            k_bossdb + "/bossdbserver.py",
            std::vector<std::string>{m_folder + "/mode", "--save-volume", m_folder + "/em.npy", "--max-voxels",
                                     "100000"});
        ASSERT_TRUE(m_server->Running());
        Configure(m_server->Url("/v1"));
    }

    std::string m_folder;
    std::unique_ptr<OrvTest::ScriptServer> m_server;
};

std::string Line(const std::string& output, const std::string& start)
{
    for (const std::string& line : OrvTest::SplitLines(output))
        if (line.rfind(start, 0) == 0)
            return line;
    return std::string();
}
} // namespace

TEST_F(BossDBCommands, InfoListsTheCatalogueAndDescribesAChannel)
{
    struct Case
    {
        std::string address;
        std::string output;
    };
    const Case cases[] = {
        {"bossdb://", "coll\nother\n"},
        {"bossdb://coll", "exp\n"},
        {"bossdb://coll/exp/", "em\nseg\nbig\n"},
    };
    for (const Case& c : cases)
    {
        const CommandRun run = OrvaneWithToken("info " + c.address);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, c.output) << c.address;
    }
    const CommandRun channel = OrvaneWithToken("info bossdb://coll/exp/seg");
    EXPECT_EQ(channel.status, 0) << channel.output;
    EXPECT_EQ(Line(channel.output, "Bit depth:"), "Bit depth:   16");
    EXPECT_EQ(Line(channel.output, "Size:"), "Size:        160 x 120 x 24 voxels");
    EXPECT_EQ(Line(channel.output, "Voxel size:"), "Voxel size:  4.5 x 4 x 40 nm");
    EXPECT_EQ(OrvaneWithToken("info bossdb://a//b").status, 2);
}

TEST_F(BossDBCommands, ConvertsARegionThatEqualsNumpysVolume)
{
    const std::string orv = m_folder + "/region.orv";
    const CommandRun run = OrvaneWithToken("convert bossdb://coll/exp/em --offset 30,20,2 --size 100,80,20 -o " +
                                           OrvTest::ShellQuote(orv));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("100 x 80 x 20 voxels"), std::string::npos) << run.output;

    const OrvTest::ProcessResult info =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " info " + OrvTest::ShellQuote(orv) + " 2>&1");
    ASSERT_EQ(info.exitCode, 0) << info.output;
    int bx = 0, by = 0, bz = 0, levels = 0;
    std::istringstream block(Line(info.output, "Block size:").substr(12));
    char x;
    block >> bx >> x >> by >> x >> bz;
    std::istringstream level(Line(info.output, "Levels:").substr(12));
    level >> levels;
    ASSERT_GT(bx, 0) << info.output;

    const std::string npy = m_folder + "/region.npy";
    ASSERT_EQ(OrvTest::RunPython("import sys, numpy as np\n"
                                 "v = np.load(sys.argv[1])\n"
                                 "np.save(sys.argv[2], v[2:22, 20:100, 30:130][None, ..., None])\n",
                                 {m_folder + "/em.npy", npy})
                  .exitCode,
              0);
    const OrvTest::ProcessResult check = OrvTest::RunPython(
        OrvTest::ReadFile(std::string(ORV_CONVERSION_SCRIPTS) + "/checkproject.py"),
        {orv, npy, std::to_string(bx), std::to_string(by), std::to_string(bz), std::to_string(levels - 1)});
    EXPECT_EQ(check.output, "ok\n");

    // The token reached the service and stayed out of the log and the output.
    for (const Json::Value& request : m_server->Requests())
        EXPECT_EQ(request["authorization"].asString(), std::string("Token ") + kToken);
    EXPECT_EQ(OrvTest::ReadFile(m_folder + "/region.log").find(kToken), std::string::npos);
    EXPECT_EQ(run.output.find(kToken), std::string::npos);
}

TEST_F(BossDBCommands, FailingCutoutsAndADeadServerFailInBoundedTimeWithOneLine)
{
    const std::string orv = m_folder + "/dead.orv";
    const std::string convert =
        "convert bossdb://coll/exp/em --offset 0,0,0 --size 20,20,4 -o " + OrvTest::ShellQuote(orv);
    const auto start = std::chrono::steady_clock::now();
    OrvTest::WriteFile(m_folder + "/mode", "cutoutfail");
    CommandRun run = OrvaneWithToken(convert);
    EXPECT_EQ(run.status, 1) << run.output;
    std::vector<std::string> failures;
    for (const std::string& line : OrvTest::SplitLines(run.output))
        if (line.rfind("orvane:", 0) == 0)
            failures.push_back(line);
    ASSERT_EQ(failures.size(), 1u) << run.output;
    EXPECT_NE(failures[0].find("could not be read"), std::string::npos) << failures[0];
    EXPECT_FALSE(std::filesystem::exists(orv));

    // Without a server the frame is unknown, so the region lies outside it.
    m_server->Kill();
    run = OrvaneWithToken(convert);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(Line(run.output, "orvane:").find("orvane: the region does not lie inside"), 0u) << run.output;
    EXPECT_EQ(OrvaneWithToken("info bossdb://").status, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(OrvaneWithToken("convert bossdb://coll/exp/em --size 1,1,1 -o " + OrvTest::ShellQuote(orv)).status, 2);
}
