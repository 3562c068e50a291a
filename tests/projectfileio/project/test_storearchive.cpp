// The metadata archive step that every back end uses: what python's zipfile
// and unzip find in the archive, and what is left when it cannot be written.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/testsupport.h"
#include "projectfileio/project/projectstore.h"

namespace
{
namespace stdfs = std::filesystem;

// A store folder of files: random, empty and compressible ones.
std::string MakeStore(const std::string& folder)
{
    const std::string make = R"(
import os, sys
store = sys.argv[1]
os.makedirs(store)
open(os.path.join(store, "000005.ldb"), "wb").write(os.urandom(70000))
open(os.path.join(store, "LOCK"), "wb").close()
open(os.path.join(store, "MANIFEST-000002"), "wb").write(b"voxelSize" * 5000)
)";
    EXPECT_EQ(OrvTest::RunPython(make, {folder}).exitCode, 0);
    return folder;
}

// "method names ok" when the archive holds exactly the files' bytes.
const char* k_check = R"(
import hashlib, os, sys, zipfile
archive, store_hashes = sys.argv[1], dict(a.split("=") for a in sys.argv[2:])
z = zipfile.ZipFile(archive)
methods = sorted({i.compress_type for i in z.infolist()})
same = all(hashlib.sha256(z.read(n)).hexdigest() == store_hashes[n] for n in z.namelist())
print(methods, sorted(z.namelist()) == sorted(store_hashes), same)
)";

std::vector<std::string> Hashes(const std::string& store)
{
    const std::string hash = R"(
import hashlib, os, sys
for n in sorted(os.listdir(sys.argv[1])):
    print(n + "=" + hashlib.sha256(open(os.path.join(sys.argv[1], n), "rb").read()).hexdigest())
)";
    return OrvTest::SplitLines(OrvTest::RunPython(hash, {store}).output);
}
} // namespace

TEST(StoreArchive, EntriesHoldTheStoreFilesStoredOrDeflated)
{
    for (int method : {0, 8})
    {
        const std::string root = OrvTest::MakeScratchDir("archive" + std::to_string(method));
        const std::string store = MakeStore(root + "/.p_meta");
        std::vector<std::string> args{root + "/p.ovm"};
        for (const std::string& h : Hashes(store))
            args.push_back(h);
        ASSERT_EQ(args.size(), 4u);
        ASSERT_TRUE(ProjectIO::ArchiveStoreFolder(store, root + "/p.ovm", root + "/p.bak", method));
        EXPECT_FALSE(stdfs::exists(store));
        EXPECT_FALSE(stdfs::exists(root + "/p.ovm.tmp"));
        EXPECT_EQ(OrvTest::RunCommand("unzip -tq " + OrvTest::ShellQuote(root + "/p.ovm") + " >/dev/null").exitCode, 0);
        EXPECT_EQ(OrvTest::RunPython(k_check, args).output, "[" + std::to_string(method) + "] True True\n");

        // A second archive: the first becomes the backup.
        const std::string first = OrvTest::ReadFile(root + "/p.ovm");
        MakeStore(store);
        ASSERT_TRUE(ProjectIO::ArchiveStoreFolder(store, root + "/p.ovm", root + "/p.bak", method));
        EXPECT_EQ(OrvTest::ReadFile(root + "/p.bak"), first);
    }
}

TEST(StoreArchive, AnArchiveThatCannotBeWrittenLeavesTheStore)
{
    const std::string root = OrvTest::MakeScratchDir("archivefail");
    const std::string store = MakeStore(root + "/.p_meta");
    const std::vector<std::string> before = Hashes(store);
    struct Case
    {
        const char* what;
        std::string archive;
    };
    // A folder where the archive belongs cannot be replaced; a missing
    // folder takes no temporary file.
    stdfs::create_directories(root + "/taken.ovm/inside");
    for (const Case& c : {Case{"archive path is a folder", root + "/taken.ovm"},
                          Case{"archive folder missing", root + "/none/p.ovm"}})
    {
        OrvTest::LogCapture log;
        EXPECT_FALSE(ProjectIO::ArchiveStoreFolder(store, c.archive, root + "/p.bak", 8)) << c.what;
        EXPECT_EQ(Hashes(store), before) << c.what;
        EXPECT_FALSE(stdfs::exists(c.archive + ".tmp")) << c.what;
        EXPECT_NE(log.Text().find("was not written"), std::string::npos) << c.what << ":\n" << log.Text();
    }
    EXPECT_TRUE(stdfs::is_directory(root + "/taken.ovm/inside"));

    // A store that holds more than files is archived and kept.
    stdfs::create_directories(store + "/lost");
    ASSERT_TRUE(ProjectIO::ArchiveStoreFolder(store, root + "/p.ovm", root + "/p.bak", 0));
    EXPECT_TRUE(stdfs::is_directory(store + "/lost"));
    EXPECT_TRUE(stdfs::is_regular_file(store + "/MANIFEST-000002"));
}
