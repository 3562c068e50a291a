// The local store and the key-to-path helper, on folders made here.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/testsupport.h"
#include "foundation/voxels/zarr/zarrstore.h"

namespace
{
// Parent folders are made first, so that a nested key such as level0/c/0/1/2 can be written in one
// call. Folders that exist already are no error, so several files may be put into the same tree.
void Put(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    OrvTest::WriteFile(path, bytes);
}

// The names go straight into the new folder, each file holding an empty JSON object; an empty list
// gives a bare folder. A name with a slash needs Put instead, as no subfolders are made here.
std::string Folder(const std::string& name, const std::vector<std::string>& files)
{
    const std::string folder = OrvTest::MakeScratchDir(name);
    for (const std::string& file : files)
        OrvTest::WriteFile(folder + "/" + file, "{}");
    return folder;
}
} // namespace

TEST(ZarrLocalStore, OpenNeedsAGroupOrArrayFolder)
{
    struct Case
    {
        std::vector<std::string> files;
        bool opens;
    };
    // Either .zattrs or zarr.json is enough for Open; .zgroup alone is not, and neither is an
    // empty folder.
    const Case cases[] = {
        {{".zattrs", "zarr.json"}, true},
        {{".zattrs"}, true},
        {{"zarr.json"}, true},
        {{".zgroup"}, false},
        {{}, false},
    };
    for (const Case& c : cases)
    {
        // Each case asks for the same scratch name, so the later rows count on getting a folder
        // without the files of the earlier ones: a leftover zarr.json would make the .zgroup row
        // open.
        const std::string folder = Folder("open", c.files);
        Zarr::LocalStore store;
        EXPECT_EQ(store.Open(folder, "/unused"), c.opens) << c.files.size() << " files";
        // Checked for the refused folders too: the store reports the folder it was given even when
        // Open returned false.
        EXPECT_EQ(store.GetLocalPath(), boost::filesystem::path(folder));
    }
    // A file is no store, even one named as the metadata.
    const std::string folder = Folder("file", {"zarr.json"});
    Zarr::LocalStore store;
    EXPECT_FALSE(store.Open(folder + "/zarr.json", ""));
    EXPECT_FALSE(store.Open(folder + "/missing", ""));
}

TEST(ZarrLocalStore, RelativeFolderBecomesAbsolute)
{
    const std::string folder = Folder("relative", {"zarr.json"});
    char previous[4096];
    ASSERT_TRUE(getcwd(previous, sizeof(previous)));
    // The working directory belongs to the whole process, so it is changed only around Open and
    // the results are kept in locals. A fatal assertion before the change back would leave the
    // later tests in the scratch root.
    ASSERT_EQ(chdir(OrvTest::ScratchRoot().c_str()), 0);
    Zarr::LocalStore store;
    // filename() leaves the last path component alone, which resolves only because the scratch
    // folder lies directly in ScratchRoot().
    const bool opened = store.Open(boost::filesystem::path(folder).filename(), "");
    const boost::filesystem::path root = store.GetLocalPath();
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(root.is_absolute());
    // Asked after the working directory is back, so it holds only if the store fixed its absolute
    // folder during Open.
    EXPECT_TRUE(store.Exists("zarr.json"));
}

TEST(ZarrLocalStore, ReadsFilesUnderItsFolder)
{
    const std::string folder = Folder("read", {"zarr.json"});
    Put(folder + "/level0/c/0/1/2", std::string("\x01\x02\x03", 3));
    Zarr::LocalStore store;
    ASSERT_TRUE(store.Open(folder, ""));
    // Capturing starts after Open, so the empty log checked at the end speaks for the reads alone.
    OrvTest::LogCapture log;
    const QX::FileHandle chunk = store.Read("level0/c/0/1/2");
    ASSERT_TRUE(chunk.Valid());
    EXPECT_EQ(chunk.ReadAll(), std::string("\x01\x02\x03", 3));
    EXPECT_EQ(chunk.GetPointerConst(), nullptr) << "a disk file is read in place";
    // Bypassing the cache means nothing here.
    EXPECT_EQ(store.Read("level0/c/0/1/2", true).ReadAll(), chunk.ReadAll());
    EXPECT_TRUE(store.Exists("level0/c/0/1/2"));
    // Missing objects and folders read as missing, silently.
    EXPECT_FALSE(store.Read("level0/c/9/9/9").Valid());
    EXPECT_FALSE(store.Read("level0/c/9/9/9", true).Valid());
    EXPECT_FALSE(store.Read("level0").Valid());
    EXPECT_FALSE(store.Exists("level0"));
    EXPECT_FALSE(store.Exists("missing"));
    EXPECT_EQ(log.Text(), "");
}

TEST(ZarrLocalStore, CacheOperationsDoNothing)
{
    Zarr::LocalStore store;
    ASSERT_TRUE(store.Open(Folder("cache", {".zattrs"}), ""));
    // The largest 64-bit unsigned value, 2^64 - 1, stands for no limit. It must still be there
    // after the attempt to set 5 below.
    EXPECT_EQ(store.GetLocalCacheLimit(), 18446744073709551615ull);
    EXPECT_EQ(store.GetLocalCacheSize(), 0u);
    store.SetLocalCacheLimit(5);
    store.ClearLocalCache({"0", "1"});
    EXPECT_EQ(store.GetLocalCacheLimit(), 18446744073709551615ull);
    EXPECT_EQ(store.GetLocalCacheSize(), 0u);
    EXPECT_EQ(store.GetStoreType(), Zarr::Local);
    EXPECT_EQ(store.GetReadAttempts(), 1);
}

// Keys from a store's metadata never lead outside its folder: each of these
// names an existing file outside (or the folder itself) and reads as missing.
TEST(ZarrLocalStore, UnsafeKeysReadAsMissing)
{
    // The store is a subfolder of outer, with x and b beside it. "../x" and "a/../../b" would
    // therefore reach real files, and a missing result has to come from the refusal of the key,
    // not from an absent file.
    const std::string outer = OrvTest::MakeScratchDir("outer");
    OrvTest::WriteFile(outer + "/x", "secret");
    OrvTest::WriteFile(outer + "/b", "secret");
    const std::string folder = outer + "/store";
    Put(folder + "/zarr.json", "{}");
    Put(folder + "/a/b", "inside");
    Zarr::LocalStore store;
    ASSERT_TRUE(store.Open(folder, ""));
    // Keys are refused for their form and not just for where they lead: "./zarr.json" and "a//b"
    // would name files inside the store once normalised, yet they read as missing too.
    const std::string keys[] = {"../x", "/etc/passwd", "a/../../b", "a/../b", "..", ".", "./zarr.json",
                                "a//b", "", "a/", "C:", "a\\b", std::string("a/\x01")};
    for (const std::string& key : keys)
    {
        EXPECT_FALSE(store.Read(key).Valid()) << key;
        EXPECT_FALSE(store.Read(key, true).Valid()) << key;
        EXPECT_FALSE(store.Exists(key)) << key;
        // A placeholder value, to show that KeyToPath leaves its output alone when it returns
        // false.
        boost::filesystem::path path("unchanged");
        EXPECT_FALSE(Zarr::KeyToPath(folder, key, path)) << key;
        EXPECT_EQ(path, boost::filesystem::path("unchanged"));
    }
    // The counterpart to the loop: a plain nested key does resolve, so the refusals above don't
    // come from refusing everything.
    boost::filesystem::path path;
    ASSERT_TRUE(Zarr::KeyToPath(folder, "a/b", path));
    EXPECT_EQ(path, boost::filesystem::path(folder) / "a" / "b");
    EXPECT_EQ(store.Read("a/b").ReadAll(), "inside");
}
