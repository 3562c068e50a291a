// The resource archive data.qx as the build leaves it next to libOrvane.so.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "common/testsupport.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"

using OrvTest::ReadFile;
using QX::FileHandle;
using QX::FileSystem;
using QX::IFile;

namespace
{
QX::ZipReaderPtr Open(const char* key)
{
    FileHandle file(new QX::DiskFile(ORV_RESOURCE_ARCHIVE, IFile::FILE_READ), ORV_RESOURCE_ARCHIVE);
    return std::make_shared<QX::ZipReader>(file, key);
}
} // namespace

TEST(ResourceArchive, MountsAndGivesTheBuildInfo)
{
    QX::ZipReaderPtr archive = Open(ORV_RESOURCE_ARCHIVE_KEY);
    ASSERT_TRUE(archive->IsValid());
    FileSystem::AddArchive(archive);
    const std::string text = FileSystem::OpenFile("buildInfo.txt").ReadAll();
    const std::vector<std::string> lines = OrvTest::SplitLines(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_EQ(lines[0].rfind("BUILD: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("GIT_DESCRIBE: ", 0), 0u) << lines[1];
    EXPECT_GT(lines[0].size(), 7u);
    EXPECT_GT(lines[1].size(), 14u);
    EXPECT_EQ(text, ReadFile(std::string(ORV_GENERATED_RESOURCES) + "/buildInfo.txt"));

    // Names and data are scrambled with the archive key.
    const std::string raw = ReadFile(ORV_RESOURCE_ARCHIVE);
    EXPECT_EQ(raw.find("buildInfo"), std::string::npos);
    EXPECT_EQ(raw.find("GIT_DESCRIBE"), std::string::npos);
    EXPECT_FALSE(Open("")->FileExists("buildInfo.txt"));
    EXPECT_EQ(std::string(ORV_RESOURCE_ARCHIVE_KEY).size(), 22u);
}

// A loose resource folder is searched after the archive.
TEST(ResourceArchive, LooseFoldersComeAfterTheArchive)
{
    FileSystem::AddArchive(Open(ORV_RESOURCE_ARCHIVE_KEY));
    const std::string loose = OrvTest::MakeScratchDir("loose");
    OrvTest::WriteFile(loose + "/buildInfo.txt", "BUILD: loose\n");
    OrvTest::WriteFile(loose + "/extra.txt", "only here");
    FileSystem::AddResourcesSearchPath(loose);
    EXPECT_NE(FileSystem::OpenFile("buildInfo.txt").ReadAll(), "BUILD: loose\n");
    EXPECT_EQ(FileSystem::OpenFile("extra.txt").ReadAll(), "only here");
}

// licenses.json is valid JSON of the About page's form and names every
// library that libOrvane.so links.
TEST(ResourceArchive, LicensesListTheLinkedLibraries)
{
    QX::ZipReaderPtr archive = Open(ORV_RESOURCE_ARCHIVE_KEY);
    const std::string json = archive->OpenFile("licenses.json").ReadAll();
    ASSERT_FALSE(json.empty());
    EXPECT_EQ(json, ReadFile(std::string(ORV_RESOURCES_SOURCE) + "/licenses.json"));
    const std::string path = OrvTest::MakeScratchDir("licenses") + "/licenses.json";
    OrvTest::WriteFile(path, json);
    OrvTest::ProcessResult parsed = OrvTest::RunPython(R"(
import json, sys
doc = json.load(open(sys.argv[1], encoding='utf-8'))
assert isinstance(doc['version'], str) and isinstance(doc['revisionDate'], str)
for lib in doc['OrvaneLibs']:
    assert all(isinstance(lib[k], str) and lib[k] for k in ('name', 'license', 'website')), lib
    print(lib['name'])
)", {path});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.output;
    const std::vector<std::string> listed = OrvTest::SplitLines(parsed.output);
    const std::set<std::string> names(listed.begin(), listed.end());

    // Shared libraries the engine links, by the name the list gives them.
    std::vector<std::pair<std::string, std::string>> known;
    for (const std::string& line : OrvTest::SplitLines(ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/linkedlibraries.txt")))
    {
        const size_t space = line.find(' ');
        if (line.empty() || line[0] == '#' || space == std::string::npos)
            continue;
        known.emplace_back(line.substr(0, space), line.substr(space + 1));
    }
    ASSERT_FALSE(known.empty());
    // The C and C++ runtimes come with the system.
    const std::vector<std::string> system = {"libc.so", "libm.so", "libstdc++.so", "libgcc_s.so", "ld-linux",
                                             "libpthread.so", "libdl.so"};
    OrvTest::ProcessResult needed = OrvTest::RunCommand(
        "readelf -d " + OrvTest::ShellQuote(ORV_LIBRARY_PATH) + " | sed -n 's/.*Shared library: \\[\\(.*\\)\\]/\\1/p'");
    ASSERT_EQ(needed.exitCode, 0);
    const std::vector<std::string> libraries = OrvTest::SplitLines(needed.output);
    ASSERT_FALSE(libraries.empty());
    for (const std::string& library : libraries)
    {
        bool isSystem = false;
        for (const std::string& s : system)
            isSystem = isSystem || library.rfind(s, 0) == 0;
        if (isSystem)
            continue;
        std::string name;
        for (const auto& k : known)
            if (library.rfind(k.first, 0) == 0)
                name = k.second;
        ASSERT_FALSE(name.empty()) << library << " is linked: add it to this table and to resources/licenses.json";
        EXPECT_TRUE(names.count(name)) << library << " is linked but licenses.json does not list " << name;
    }
}
