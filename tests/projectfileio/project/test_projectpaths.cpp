// Recognising project paths: which folder, name and kind of project a path
// names, and whether it can be opened.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "projectfileio/project/projectio.h"

using ProjectIO::ProjectType;
namespace stdfs = std::filesystem;

namespace
{
// A tree of project files and folders under a scratch folder; the block
// files carry only the magic, which is all recognition looks at.
std::string MakeTree()
{
    // The canonical form has symbolic links resolved. The working folder is reported that way too,
    // so the relative lookups further down can compare folders as plain strings.
    const std::string root = stdfs::canonical(OrvTest::MakeScratchDir("paths")).string();
    const auto file = [&root](const std::string& relative, const std::string& bytes) {
        stdfs::create_directories(stdfs::path(root + "/" + relative).parent_path());
        OrvTest::WriteFile(root + "/" + relative, bytes);
    };
    // A literal becomes a std::string up to its first zero byte, so this file holds five bytes:
    // "orva" and 0x02.
    file("data/brain.orv", "orva\x02\0\0\0");
    file("data/brain.ims", "\x89HDF");
    // This needs a file system that tells case apart; elsewhere it would overwrite brain.orv and
    // the ".ORV" rows would test nothing of their own.
    file("data/brain.ORV", "orva\x02\0\0\0");
    file("data/brain.ome.zarr/.zattrs", "{}");
    file("data/v3.zarr/zarr.json", "{}");
    file("data/folder/folder.orv", "orva\x02\0\0\0");
    file("data/folder/other.orv", "orva\x02\0\0\0");
    file("data/x/scan.orv", "orva\x02\0\0\0");
    // Neither block file is named after the folder, so nothing decides between them. With a single
    // file, as in data/x, the odd name does not matter.
    file("data/two/a.orv", "orva\x02\0\0\0");
    file("data/two/b.orv", "orva\x02\0\0\0");
    file("data/img/img.ims", "\x89HDF");
    file("data/pointer/.Orvane/storePath.txt", "/elsewhere/store.zarr\n");
    // The extension is right and the magic is wrong, so only a check that reads the content can
    // refuse it.
    file("data/bad/bad.orv", "GIF89a");
    file("data/badims/badims.orv", "GIF89a");
    file("data/badims/badims.ims", "\x89HDF");
    file("data/plainzarr/.zgroup", "{}");
    file("data/plainzarr/one.zattrs", "{}");
    return root;
}
} // namespace

// Every row goes through ParseProjectPath, which splits a path into folder, name and type without
// judging whether it opens: an absolute path to a missing .orv file still counts as recognised.
TEST(ProjectPaths, WhatAPathNames)
{
    const std::string root = MakeTree();
    const std::string d = root + "/data";
    struct Case
    {
        std::string path;
        bool recognised;
        std::string folder;
        std::string name;
        ProjectType type;
    };
    const std::vector<Case> cases = {
        {d + "/brain.orv", true, d, "brain", ProjectIO::STANDARD},
        {d + "/brain.ims", true, d, "brain", ProjectIO::IMARIS},
        {d + "/brain.ome.zarr/.zattrs", true, d + "/brain.ome.zarr", "brain", ProjectIO::OME_ZARR},
        {d + "/brain.ome.zarr", true, d + "/brain.ome.zarr", "brain", ProjectIO::OME_ZARR},
        {d + "/v3.zarr/zarr.json", true, d + "/v3.zarr", "v3", ProjectIO::OME_ZARR},
        // A folder named after its block file wins over another block file.
        {d + "/folder", true, d + "/folder", "folder", ProjectIO::STANDARD},
        {d + "/x", true, d + "/x", "scan", ProjectIO::STANDARD},
        {d + "/x/", true, d + "/x", "scan", ProjectIO::STANDARD},
        {d + "/img", true, d + "/img", "img", ProjectIO::IMARIS},
        // A store folder without ".zarr" or ".ome" is named by its whole path.
        {d + "/pointer", true, d + "/pointer", d + "/pointer", ProjectIO::OME_ZARR},
        {d + "/plainzarr", true, d + "/plainzarr", d + "/plainzarr", ProjectIO::OME_ZARR},
        {d + "/two", false, "", "", ProjectIO::STANDARD},
        {d + "/brain.ORV", false, "", "", ProjectIO::STANDARD},
        // A file name is recognised by its extension alone.
        {d + "/missing.orv", true, d, "missing", ProjectIO::STANDARD},
        {d + "/missing", false, "", "", ProjectIO::STANDARD},
        {"", false, "", "", ProjectIO::STANDARD},
    };
    for (const Case& k : cases)
    {
        boost::filesystem::path folder;
        std::string name;
        // The start value is one that no row expects, so a call that succeeds without setting the
        // type fails the comparison.
        ProjectType type = ProjectIO::INVALID_PROJECT;
        const bool recognised = ProjectIO::ParseProjectPath(k.path, folder, name, type);
        EXPECT_EQ(recognised, k.recognised) << k.path;
        // A wrong verdict has already been reported by the line above, and the outputs mean
        // nothing unless both sides say yes.
        if (!recognised || !k.recognised)
            continue;
        // Normalising folds doubled slashes but keeps a trailing one, so the row "/x/" passes only
        // if the folder comes back as "/x".
        EXPECT_EQ(stdfs::path(folder.string()).lexically_normal(), stdfs::path(k.folder).lexically_normal())
            << k.path;
        EXPECT_EQ(name, k.name) << k.path;
        EXPECT_EQ(type, k.type) << k.path;
    }

    // Relative paths are taken from the working folder.
    const stdfs::path saved = stdfs::current_path();
    // The working folder belongs to the whole process. The checks up to its restoration are
    // EXPECTs, which carry on after a failure, so later tests do not start in this tree.
    stdfs::current_path(d);
    boost::filesystem::path folder;
    std::string name;
    ProjectType type = ProjectIO::INVALID_PROJECT;
    EXPECT_TRUE(ProjectIO::ParseProjectPath("brain.orv", folder, name, type));
    EXPECT_EQ(folder.string(), d);
    EXPECT_EQ(name, "brain");
    EXPECT_TRUE(ProjectIO::ParseProjectPath("x", folder, name, type));
    EXPECT_EQ(folder.string(), d + "/x");
    EXPECT_EQ(name, "scan");
    // Unlike the absolute "/missing.orv" above, which is recognised by extension alone, a relative
    // name has to exist.
    EXPECT_FALSE(ProjectIO::ParseProjectPath("missing.orv", folder, name, type)) << "relative: nothing there";
    stdfs::current_path(saved);
}

// Opening asks more than recognising: missing.orv and bad.orv both parse as standard projects but
// are refused here, and GetProjectType then answers INVALID_PROJECT. badims.orv opens thanks to
// badims.ims, yet keeps the type of the path that was asked for and is not flagged as Imaris.
TEST(ProjectPaths, WhatCanBeOpened)
{
    const std::string root = MakeTree();
    const std::string d = root + "/data";
    struct Case
    {
        std::string path;
        bool openable;
        ProjectType type; // from GetProjectType
        bool imaris;
    };
    const std::vector<Case> cases = {
        {d + "/brain.orv", true, ProjectIO::STANDARD, false},
        {d + "/brain.ims", true, ProjectIO::IMARIS, true},
        {d + "/x", true, ProjectIO::STANDARD, false},
        {d + "/img", true, ProjectIO::IMARIS, true},
        {d + "/brain.ome.zarr", true, ProjectIO::OME_ZARR, false},
        {d + "/brain.ome.zarr/.zattrs", true, ProjectIO::OME_ZARR, false},
        {d + "/pointer", true, ProjectIO::OME_ZARR, false},
        // Not a block file, and nothing else of its name beside it.
        {d + "/bad/bad.orv", false, ProjectIO::INVALID_PROJECT, false},
        {d + "/bad", false, ProjectIO::INVALID_PROJECT, false},
        // ...unless an Imaris file of the same name is there.
        {d + "/badims/badims.orv", true, ProjectIO::STANDARD, false},
        {d + "/two", false, ProjectIO::INVALID_PROJECT, false},
        {d + "/missing.orv", false, ProjectIO::INVALID_PROJECT, false},
        {d + "/brain.ORV", false, ProjectIO::INVALID_PROJECT, false},
    };
    for (const Case& k : cases)
    {
        EXPECT_EQ(ProjectIO::IsAProjectFile(k.path), k.openable) << k.path;
        EXPECT_EQ(ProjectIO::GetProjectType(k.path), k.type) << k.path;
        // Starting from the opposite of the expected value shows whether the call writes the flag
        // at all. Rows that exist but cannot be opened, such as "/two", therefore require it to be
        // set to false on refusal as well.
        bool imaris = !k.imaris;
        ProjectIO::IsAProjectFile(k.path, &imaris);
        // For a path that does not exist the flag is left unchecked; only the return value and the
        // type count.
        if (stdfs::exists(k.path))
        {
            EXPECT_EQ(imaris, k.imaris) << k.path;
        }
    }
}
