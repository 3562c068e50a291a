#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "common/testsupport.h"
#include "engine/aboutjsonparser.h"
#include "qxframework/qxfilesystem/filesystem.h"

using OrvTest::LogCapture;

namespace
{
using Entry = std::tuple<std::string, std::string, std::string>;

std::vector<Entry> Entries(const AboutJSONParser& parser)
{
    std::vector<Entry> out;
    for (const auto& e : parser.GetLicenseList())
        out.emplace_back(e.name, e.license, e.website);
    return out;
}

// "licenses.json" in a loose resource folder that the test rewrites.
class AboutData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = OrvTest::MakeScratchDir("resources");
        QX::FileSystem::AddResourcesSearchPath(folder);
    }
    void Write(const std::string& json) { OrvTest::WriteFile(folder + "/licenses.json", json); }

    std::string folder;
    AboutJSONParser parser;
};
} // namespace

TEST_F(AboutData, EntriesInFileOrderAndExactLookups)
{
    Write(R"({"version": "7", "revisionDate": "2026-01-02", "other": [1, 2],
  "OrvaneLibs": [
    {"name": "Alpha", "license": "MIT", "website": "https://a.example"},
    {"name": "Beta", "license": "BSD"},
    {"name": "Alpha", "license": "Second", "website": "https://b.example"},
    {"website": "https://g.example", "note": "ignored", "license": "Zlib", "name": "Gamma"}
  ]})");
    parser.ParseAboutInfo();
    const std::vector<Entry> expected = {Entry("Alpha", "MIT", "https://a.example"), Entry("Beta", "BSD", ""),
                                         Entry("Alpha", "Second", "https://b.example"),
                                         Entry("Gamma", "Zlib", "https://g.example")};
    EXPECT_EQ(Entries(parser), expected);
    EXPECT_EQ(parser.GetLicenseEntry("Alpha").license, "MIT");
    for (const char* absent : {"alpha", "ALPHA", "Delta", ""})
    {
        const AboutJSONParser::AboutLicenseEntry entry = parser.GetLicenseEntry(absent);
        EXPECT_EQ(entry.name + entry.license + entry.website, "") << absent;
    }
}

TEST_F(AboutData, EmptyListIsQuiet)
{
    Write(R"({"version": "1", "OrvaneLibs": []})");
    LogCapture log;
    parser.ParseAboutInfo();
    EXPECT_TRUE(parser.GetLicenseList().empty());
    EXPECT_EQ(log.Text(), "I: Reading Licenses JSON file: licenses.json\n");
}

// Each broken file is logged and empties the list that an earlier read filled.
TEST_F(AboutData, BrokenFilesLeaveTheListEmpty)
{
    const char* broken[] = {"{ \"OrvaneLibs\": [ {\"name\": ", "", "[1, 2]", "{\"OrvaneLibs\": \"Alpha\"}"};
    for (const char* json : broken)
    {
        SCOPED_TRACE(json);
        Write(R"({"OrvaneLibs": [{"name": "Alpha", "license": "MIT", "website": "w"}]})");
        parser.ParseAboutInfo();
        ASSERT_EQ(parser.GetLicenseList().size(), 1u);
        Write(json);
        LogCapture log;
        parser.ParseAboutInfo();
        EXPECT_TRUE(parser.GetLicenseList().empty());
        EXPECT_NE(log.Text().find("W: Failed to parse licenses.json: "), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find("File:engine/aboutjsonparser\nline:"), std::string::npos);
    }
}

TEST_F(AboutData, MissingFileIsLogged)
{
    LogCapture log;
    parser.ParseAboutInfo();
    EXPECT_TRUE(parser.GetLicenseList().empty());
    EXPECT_NE(log.Text().find("W: Missing About JSON file: licenses.json\nFile:engine/aboutjsonparser\nline:"),
              std::string::npos)
        << log.Text();
}
