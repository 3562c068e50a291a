// The virtual file system over real folders below the test's scratch HOME and
// XDG folders, with archives written by our writer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipwriter.h"
#include "ziptestsupport.h"

using namespace ZipTest;
using OrvTest::ReadFile;
using OrvTest::WriteFile;
using QX::FileHandle;
using QX::FileSystem;
using QX::IFile;
using QX::Location;
namespace fs = boost::filesystem;

namespace
{
// An unset variable reads as an empty string, because building a std::string from the null pointer
// that getenv then returns is undefined. A path built on such a variable starts at the root, for
// example "/Orvane".
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A disk archive built by our writer, registered with the file system.
std::string MountArchive(const std::string& zip, const std::vector<std::pair<std::string, std::string>>& files)
{
    {
        // The writer has a block of its own, so that it is destroyed before the same path is
        // opened again for reading.
        QX::ZipWriter writer(Disk(zip, IFile::FILE_WRITE));
        for (const auto& file : files)
        {
            // A trailing slash marks a folder entry, whose text is ignored. Names must not be
            // empty, since back() on an empty string is undefined.
            if (file.first.back() == '/')
                EXPECT_TRUE(writer.AddDirectory(file.first.c_str()));
            else
                EXPECT_TRUE(writer.AddFile(file.first.c_str(), Memory(file.second), 8));
        }
        EXPECT_TRUE(writer.Close());
    }
    auto reader = std::make_shared<QX::ZipReader>(Disk(zip, IFile::FILE_READ));
    EXPECT_TRUE(reader->IsValid());
    // The registration goes through a static call and is not undone here, so the entries can still
    // answer lookups after this helper returns.
    FileSystem::AddArchive(reader);
    // The path is handed back so that a test can compare an entry's times with those of the
    // archive on disk.
    return zip;
}

// Keeps the permission bits together with the set-user, set-group and sticky bits, and drops the
// file type, so that the result compares directly with literals such as 0700. As stat follows
// links, a link gives the mode of its target.
mode_t Mode(const std::string& path)
{
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Works on its own copy, so the caller's list keeps its order. Used where a test cares about which
// names are listed but not in what order.
std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Sets a file's times into the past, so it no longer counts as being written.
void Age(const std::string& path)
{
    // Access and modification time both go back a minute. The inode's change time cannot be set
    // this way: utime itself moves it to now, so a check that went by change time would still take
    // the file for a fresh one.
    struct utimbuf times = {std::time(nullptr) - 60, std::time(nullptr) - 60};
    // A fatal assertion leaves only this helper; the calling test carries on after it.
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// Switches the working folder for one scope and puts it back on every way out, also when a failed
// ASSERT returns from the test early. The working folder belongs to the whole process, so threads
// running meanwhile see the change too.
class WorkingDirectory
{
public:
    // The old folder is read in the initialiser, before the body changes it; the other way round
    // the destructor would restore the new one.
    explicit WorkingDirectory(const std::string& path) : m_previous(fs::current_path()) { fs::current_path(path); }
    ~WorkingDirectory() { fs::current_path(m_previous); }

private:
    fs::path m_previous;
};
} // namespace

// Compares each location's root with a path put together from the scratch environment, then checks
// the override for program data and the dump of the system folders.
TEST(FileSystem, LocationsLieBelowTheUsersFolders)
{
    // This variable replaces the ProgramData root, as shown further down, so it must be gone
    // before the default is checked.
    unsetenv("ORVANE_PROGRAM_DATA");
    const std::string home = Env("HOME");
    const std::string data = Env("XDG_DATA_HOME");
    const std::string config = Env("XDG_CONFIG_HOME");
    // The file gives the pictures folder relative to $HOME and the music folder as a full path
    // with a trailing slash, so both spellings are parsed. Videos and documents are not listed and
    // must fall back to Videos and Documents below HOME.
    WriteFile(config + "/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                          "XDG_MUSIC_DIR=\"" + home + "/Klang/\"\n");
    // The user id is part of the temporary root's name, so users who share one TMPDIR get separate
    // roots.
    const std::string uid = std::to_string(getuid());
    const std::vector<std::pair<Location::Type, std::string>> roots = {
        {Location::RoamingAppData, config + "/Orvane"},
        {Location::LocalAppData, data + "/Orvane"},
        {Location::UserPictures, home + "/Bilder/Orvane"},
        {Location::UserVideos, home + "/Videos/Orvane"},
        {Location::Documents, home + "/Documents/Orvane"},
        {Location::UserMusic, home + "/Klang/Orvane"},
        {Location::User, home + "/Orvane"},
        {Location::ProgramData, data + "/Orvane/ProgramData"},
        {Location::Temp, Env("TMPDIR") + "/Orvane-" + uid},
    };
    for (const auto& root : roots)
    {
        EXPECT_EQ(FileSystem::GetLocationRoot(root.first), fs::path(root.second)) << root.first;
        // This is plain joining: the test never creates a/b.txt and still gets its path. The
        // working directory and the resources behave differently and give an empty path for a name
        // they cannot find.
        EXPECT_EQ(FileSystem::GetAbsolutePath("a/b.txt", root.first), fs::path(root.second) / "a/b.txt");
    }
    // readlink does not end its result with a zero. The zero-filled buffer and the byte held back
    // from the length make exe a proper string even if the path fills the rest.
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    EXPECT_EQ(FileSystem::GetLocationRoot(Location::InstallationDir), fs::path(exe).parent_path());
    // A name that is already absolute comes back as it is, and the location plays no part.
    EXPECT_EQ(FileSystem::GetAbsolutePath("/abs/x", Location::Documents), fs::path("/abs/x"));

    const std::string own = OrvTest::MakeScratchDir("programdata");
    setenv("ORVANE_PROGRAM_DATA", own.c_str(), 1);
    // The override is the root itself, with no Orvane/ProgramData below it. It works although the
    // default was already asked for above, so the first answer is not kept for good.
    EXPECT_EQ(FileSystem::GetLocationRoot(Location::ProgramData), fs::path(own));
    // The environment is shared by the whole process; left set, the override would redirect the
    // program data of whatever runs next.
    unsetenv("ORVANE_PROGRAM_DATA");

    // The capture has to exist before the dump, or the lines would go past it.
    OrvTest::LogCapture log;
    FileSystem::DumpSystemPaths();
    const std::vector<std::string> pieces = log.Pieces();
    const std::string text = log.Text();
    EXPECT_NE(text.find(std::string(74, '-')), std::string::npos);
    // The newline directly after the folder matters: the dump names the system folder itself, not
    // the Orvane folder inside it.
    EXPECT_NE(text.find("LocalAppData: " + data + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("UserPictures: " + home + "/Bilder\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Temp: " + Env("TMPDIR") + "\n"), std::string::npos) << text;
}

TEST(FileSystem, OpeningInALocationMakesItsFolders)
{
    const std::string data = Env("XDG_DATA_HOME");
    // Creating the folder below proves nothing if it is already there, so the test stops here
    // unless the data folder is still untouched.
    ASSERT_FALSE(fs::exists(data + "/Orvane"));
    {
        // The handle goes out of scope before the contents are read back, so text it may still
        // buffer has reached the file by then.
        FileHandle config = FileSystem::OpenFile("config.xml", IFile::FILE_WRITE, Location::LocalAppData);
        ASSERT_TRUE(config.Valid());
        EXPECT_EQ(config.GetPath(), fs::path(data) / "Orvane" / "config.xml");
        EXPECT_TRUE(config.WriteString("<configuration/>"));
    }
    EXPECT_EQ(ReadFile(data + "/Orvane/config.xml"), "<configuration/>");
    // Both missing levels, deep and er, have to be made on the way, not just the location's root.
    EXPECT_TRUE(FileSystem::OpenFile("deep/er/x.txt", IFile::FILE_WRITE, Location::Documents).Valid());
    EXPECT_TRUE(fs::is_regular_file(Env("HOME") + "/Documents/Orvane/deep/er/x.txt"));

    // An extensionless name that exists nowhere becomes a folder.
    FileHandle folder = FileSystem::OpenFile("Projects", IFile::FILE_READ, Location::Documents);
    // The handle is invalid all the same: making the folder is a side effect, and a folder is not
    // something to read from.
    EXPECT_FALSE(folder.Valid());
    EXPECT_TRUE(fs::is_directory(Env("HOME") + "/Documents/Orvane/Projects"));
    FileHandle missing = FileSystem::OpenFile("missing.txt", IFile::FILE_READ, Location::Documents);
    EXPECT_FALSE(missing.Valid());
    // A failed open in a location with one root still tells which path was tried. A failed lookup
    // in the resources gives an empty path instead.
    EXPECT_EQ(missing.GetPath(), fs::path(Env("HOME")) / "Documents/Orvane/missing.txt");

    // Program data is never world-writable, whatever the process's mask.
    const mode_t previous = umask(0);
    // With the mask at 0 nothing is taken away from the mode the file system asks for, so the
    // check below sees that mode itself. The mask is process-wide and is put back right after the
    // call.
    EXPECT_TRUE(FileSystem::OpenFile("index.json", IFile::FILE_WRITE, Location::ProgramData).Valid());
    umask(previous);
    // 0022 covers the write bits of group and others. Read and search bits are left open here.
    EXPECT_EQ(Mode(data + "/Orvane/ProgramData") & 0022, 0u);

    // The temporary root is private, and a link planted in its place is not
    // followed.
    EXPECT_TRUE(FileSystem::OpenFile("t.txt", IFile::FILE_WRITE, Location::Temp).Valid());
    // An exact comparison, unlike the one for program data: group and others may not even list
    // this folder.
    EXPECT_EQ(Mode(FileSystem::GetLocationRoot(Location::Temp).string()), 0700u);
}

TEST(FileSystem, TemporaryRootRefusesAPlantedLink)
{
    const std::string elsewhere = OrvTest::MakeScratchDir("elsewhere");
    // The real root has to go first, because symlink fails with EEXIST when the name is taken.
    fs::remove_all(FileSystem::GetLocationRoot(Location::Temp));
    ASSERT_EQ(symlink(elsewhere.c_str(), FileSystem::GetLocationRoot(Location::Temp).c_str()), 0);
    OrvTest::LogCapture log;
    EXPECT_FALSE(FileSystem::OpenFile("t.txt", IFile::FILE_WRITE, Location::Temp).Valid());
    // Had the link been followed, the file would have landed here, even if the handle had then
    // been reported as invalid.
    EXPECT_FALSE(fs::exists(elsewhere + "/t.txt"));
    EXPECT_NE(log.Text().find("is not a folder of this user"), std::string::npos) << log.Text();
}

// Looks the same names up through archive and loose folders. An archive entry wins over a loose
// file, and among the loose folders the one added first wins.
TEST(FileSystem, ResourcesComeFromArchivesFirst)
{
    const std::string dir = OrvTest::MakeScratchDir("resources");
    // Each entry serves a check below: the folder for IsDirectory, a.vs for precedence, the empty
    // b.vs for IsNonEmptyFile, and c.fs for a name that "*.vs" must leave out.
    const std::string zip = MountArchive(dir + "/data.qx", {{"shaders/", ""},
                                                            {"shaders/a.vs", "from the archive"},
                                                            {"shaders/b.vs", ""},
                                                            {"shaders/c.fs", "fragment"}});
    const std::string loose1 = dir + "/loose1";
    const std::string loose2 = dir + "/loose2";
    fs::create_directories(loose1 + "/shaders");
    fs::create_directories(loose2 + "/gui");
    WriteFile(loose1 + "/shaders/a.vs", "loose");
    WriteFile(loose1 + "/only-loose.txt", "first folder");
    WriteFile(loose2 + "/only-loose.txt", "second folder");
    WriteFile(loose2 + "/gui/menu.xml", "<menu/>");
    WriteFile(loose2 + "/gui/empty.xml", "");
    // The gui files are listed below, and a listing leaves out files that look as if they were
    // still being written.
    Age(loose2 + "/gui/menu.xml");
    Age(loose2 + "/gui/empty.xml");
    // The order of these two calls is what is tested: only-loose.txt lies in both folders, and the
    // first one must answer.
    FileSystem::AddResourcesSearchPath(loose1);
    FileSystem::AddResourcesSearchPath(loose2);

    // loose1 holds a shaders/a.vs as well, with the text "loose", so the text read tells which
    // source answered.
    EXPECT_EQ(FileSystem::OpenFile("shaders/a.vs").ReadAll(), "from the archive");
    EXPECT_EQ(FileSystem::OpenFile(std::string("only-loose.txt")).ReadAll(), "first folder");
    EXPECT_EQ(FileSystem::OpenFile("gui/menu.xml", IFile::FILE_READ, Location::Resources).ReadAll(), "<menu/>");
    FileHandle nowhere = FileSystem::OpenFile("nowhere.txt");
    EXPECT_FALSE(nowhere.Valid());
    // No path is given for a resource that is found nowhere, so callers cannot take GetPath as the
    // place that was searched.
    EXPECT_TRUE(nowhere.GetPath().empty());

    EXPECT_TRUE(FileSystem::IsFile("shaders/a.vs"));
    EXPECT_TRUE(FileSystem::IsFile("gui/menu.xml"));
    // A folder is not a file, even though the name exists.
    EXPECT_FALSE(FileSystem::IsFile("gui"));
    EXPECT_TRUE(FileSystem::IsDirectory("shaders"));
    EXPECT_TRUE(FileSystem::IsDirectory("gui"));
    EXPECT_TRUE(FileSystem::IsNonEmptyFile("shaders/a.vs"));
    // b.vs exists in the archive but has no bytes; empty.xml is the same case on disk.
    EXPECT_FALSE(FileSystem::IsNonEmptyFile("shaders/b.vs"));
    EXPECT_TRUE(FileSystem::IsNonEmptyFile("gui/menu.xml"));
    EXPECT_FALSE(FileSystem::IsNonEmptyFile("gui/empty.xml"));
    // An entry in an archive has no path of its own on disk, so its name comes back unchanged. A
    // loose file gives the path in the folder where it was found, and an unknown name gives an
    // empty path.
    EXPECT_EQ(FileSystem::GetAbsolutePath("shaders/a.vs", Location::Resources), fs::path("shaders/a.vs"));
    EXPECT_EQ(FileSystem::GetAbsolutePath("gui/menu.xml", Location::Resources), fs::path(loose2) / "gui/menu.xml");
    EXPECT_TRUE(FileSystem::GetAbsolutePath("nowhere.txt", Location::Resources).empty());

    std::vector<std::string> list = {"kept"};
    EXPECT_TRUE(FileSystem::GetFileList("shaders/*.vs", list));
    // Names are added behind what the list already holds and come without their folder. a.vs
    // appears once, although a loose file of that name exists too.
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "a.vs", "b.vs"}));
    list.clear();
    EXPECT_TRUE(FileSystem::GetFileList("gui/*.xml", list));
    // A folder on disk is read in no fixed order, so the names are sorted before they are
    // compared.
    EXPECT_EQ(Sorted(list), (std::vector<std::string>{"empty.xml", "menu.xml"}));
    EXPECT_FALSE(FileSystem::GetFileList("fonts/*", list));

    // The starting value 1 serves as a mark: it shows whether GetTimes wrote to a variable at all.
    time_t created = 1, accessed = 1, written = 1;
    FileSystem::GetTimes("shaders/c.fs", created, accessed, written);
    struct stat info;
    ASSERT_EQ(stat(zip.c_str(), &info), 0);
    // An entry's time is the modification time of the archive file itself, and the creation time
    // is given the same value.
    EXPECT_EQ(written, info.st_mtime);
    EXPECT_EQ(created, written);
    // Back to the mark, to show that a miss leaves the written time alone and does not set it to
    // zero.
    created = accessed = written = 1;
    FileSystem::GetTimes("nowhere.txt", created, accessed, written);
    EXPECT_EQ(written, 1);

    // The resources are never changed through the file system.
    FileSystem::Delete("only-loose.txt", Location::Resources);
    // Delete's refusal is seen only from the file still being there, while Rename reports its own
    // through the result.
    EXPECT_TRUE(fs::exists(loose1 + "/only-loose.txt"));
    EXPECT_FALSE(FileSystem::Rename("only-loose.txt", "renamed.txt", Location::Resources));
}

TEST(FileSystem, OpenFileAutoFallsBackToTheWorkingDirectory)
{
    const std::string dir = OrvTest::MakeScratchDir("auto");
    // Declared before any relative name is used, so that those names resolve in the scratch folder
    // and the old folder comes back at the end.
    WorkingDirectory here(dir);
    WriteFile(dir + "/wd-only.txt", "working directory");
    EXPECT_EQ(FileSystem::OpenFileAuto("wd-only.txt").ReadAll(), "working directory");
    FileHandle nowhere = FileSystem::OpenFileAuto("nowhere.txt");
    EXPECT_FALSE(nowhere.Valid());
    // When every place fails, the path handed back is the one in the local application data, not
    // the one in the working folder.
    EXPECT_EQ(nowhere.GetPath(), fs::path(Env("XDG_DATA_HOME")) / "Orvane/nowhere.txt");
    {
        // A new file opened for writing goes to the working folder, although a failed read points
        // to the application data. The block closes it before it is read back.
        FileHandle created = FileSystem::OpenFileAuto("new.txt", IFile::FILE_WRITE);
        ASSERT_TRUE(created.Valid());
        created.WriteString("new");
    }
    EXPECT_EQ(ReadFile(dir + "/new.txt"), "new");

    // GetAbsolutePath in the working directory only for what exists.
    EXPECT_TRUE(FileSystem::GetAbsolutePath("x.txt", Location::WorkingDir).empty());
    // The same name is asked for before and after it exists, so only the file's presence can
    // change the answer.
    WriteFile(dir + "/x.txt", "x");
    // The answer is absolute with links resolved. fs::canonical needs an existing file, so it can
    // only be called after the write.
    EXPECT_EQ(FileSystem::GetAbsolutePath("x.txt", Location::WorkingDir), fs::canonical(dir + "/x.txt"));
    EXPECT_TRUE(FileSystem::IsLocal("x.txt", Location::WorkingDir));
    EXPECT_FALSE(FileSystem::IsLocal("nothing.txt", Location::WorkingDir));
}

TEST(FileSystem, ListingsMatchPatterns)
{
    const std::string dir = OrvTest::MakeScratchDir("list");
    // The names are near misses of "*.png": one differs in case, and one goes on after the
    // extension.
    for (const char* name : {"a.png", "b.PNG", "c.png.tmp"})
    {
        WriteFile(dir + "/" + name, name);
        Age(dir + "/" + name);
    }
    std::vector<std::string> list;
    EXPECT_TRUE(FileSystem::GetFileList(dir + "/*.png", list));
    // b.PNG is out because case counts, and c.png.tmp because the pattern must cover the name to
    // its end.
    EXPECT_EQ(list, (std::vector<std::string>{"a.png"}));
    list.clear();
    // A question mark stands for exactly one character, which here is the "a".
    EXPECT_TRUE(FileSystem::GetFileList(dir + "/?.png", list));
    EXPECT_EQ(list, (std::vector<std::string>{"a.png"}));
    list.clear();
    EXPECT_TRUE(FileSystem::GetFileList(dir + "/*", list));
    EXPECT_EQ(Sorted(list), (std::vector<std::string>{"a.png", "b.PNG", "c.png.tmp"}));
    list = {"unchanged"};
    EXPECT_FALSE(FileSystem::GetFileList(dir + "/missing/*", list));
    // A missing folder gives false and leaves the list as it was, so a caller's earlier entries
    // survive.
    EXPECT_EQ(list, (std::vector<std::string>{"unchanged"}));

    // Each row holds a text, a pattern and the expected answer. "mississippi" needs a second try:
    // after "m*" the part "issip" fails at index 1, where "issis" stands, and fits at index 4,
    // leaving "pi" to the last star. "**?**" needs at least one character. A backslash is an
    // ordinary character and does not escape the star, so "a\*b" does not match "a*b".
    const std::vector<std::tuple<std::string, std::string, bool>> patterns = {
        {"abc", "abc", true},   {"abc", "a?c", true},  {"abc", "*", true},     {"", "*", true},
        {"", "?", false},       {"abc", "*c", true},   {"abc", "a*b*c", true}, {"abc", "a*b*d", false},
        {"aXbXc", "a*c", true}, {"ab", "ab*", true},   {"abc", "ab", false},   {"mississippi", "m*issip*", true},
        {"a*b", "a\\*b", false}, {"ABC", "abc", false}, {"abc", "**?**", true},
    };
    for (const auto& p : patterns)
        EXPECT_EQ(QX::Detail::MatchesPattern(std::get<0>(p), std::get<1>(p)), std::get<2>(p))
            << std::get<0>(p) << " ~ " << std::get<1>(p);
}

// Lists a folder while another process is writing in it: the growing file must stay out and the
// finished one must show.
TEST(FileSystem, ListingsLeaveOutFilesBeingWritten)
{
    const std::string dir = OrvTest::MakeScratchDir("growing");
    WriteFile(dir + "/done.png", "done");
    Age(dir + "/done.png");
    // Another process appends to live.png for a while.
    const std::string command = std::string(ORV_PYTHON) + " -c " +
                                OrvTest::ShellQuote("import sys, time\n"
                                                    "f = open(sys.argv[1], 'wb')\n"
                                                    "for i in range(60):\n"
                                                    "    f.write(b'x' * 100); f.flush(); time.sleep(0.02)\n") +
                                " " + OrvTest::ShellQuote(dir + "/live.png") + " &";
    // The trailing "&" lets the shell return at once with 0 while Python keeps writing. The 60
    // rounds with 0.02 seconds of sleep last at least 1.2 seconds, which leaves time for the
    // checks below.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Python needs a moment to start, so the test polls for the file for up to 200 times 10 ms,
    // about 2 seconds.
    for (int i = 0; i < 200 && !fs::exists(dir + "/live.png"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> list;
    EXPECT_TRUE(FileSystem::GetFileList(dir + "/*.png", list));
    EXPECT_EQ(list, (std::vector<std::string>{"done.png"}));
    EXPECT_TRUE(FileSystem::IsBeingWritten(dir + "/live.png"));
    EXPECT_FALSE(FileSystem::IsBeingWritten(dir + "/done.png"));
    // A missing file counts as being written as well, so true alone does not prove that the file
    // exists.
    EXPECT_TRUE(FileSystem::IsBeingWritten(dir + "/missing.png"));
}

TEST(FileSystem, ListingsSortByCreationTime)
{
    const std::string dir = OrvTest::MakeScratchDir("created");
    // The creation order x3, x1, x2 is neither ascending nor descending by name, so sorting by
    // name cannot give the expected list.
    for (const char* name : {"x3.txt", "x1.txt", "x2.txt"})
    {
        WriteFile(dir + "/" + name, name);
        // The pause keeps the creation times apart even where the file system's clock moves in
        // coarse steps.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Ageing waits until all files exist. It sets whole seconds, so the modification times
    // normally come out equal and cannot supply the order.
    for (const char* name : {"x3.txt", "x1.txt", "x2.txt"})
        Age(dir + "/" + name);
    std::vector<std::string> list = {"first"};
    EXPECT_TRUE(FileSystem::GetFileList(dir + "/x*.txt", list, true));
    // Only the names added by this call are sorted; "first" was there before and stays in front.
    EXPECT_EQ(list, (std::vector<std::string>{"first", "x3.txt", "x1.txt", "x2.txt"}));
}

TEST(FileSystem, CopyDeleteRenameAndMakeFolders)
{
    const std::string dir = OrvTest::MakeScratchDir("copy");
    WorkingDirectory here(dir);
    const std::string data = Env("XDG_DATA_HOME") + "/Orvane";
    fs::create_directories(data + "/tree/inner");
    WriteFile(data + "/tree/one.txt", "one");
    WriteFile(data + "/tree/inner/two.txt", "two");
    Age(data + "/tree/one.txt");
    Age(data + "/tree/inner/two.txt");

    // A file over an existing one, through a temporary file.
    WriteFile(dir + "/copy.txt", "old contents");
    // No target location is given, and the copy lands in the working folder.
    FileSystem::Copy("tree/one.txt", Location::LocalAppData, "copy.txt");
    EXPECT_EQ(ReadFile(dir + "/copy.txt"), "one");
    // A folder with everything in it.
    FileSystem::Copy("tree", Location::LocalAppData, "tree-copy", Location::WorkingDir);
    EXPECT_EQ(ReadFile(dir + "/tree-copy/one.txt"), "one");
    EXPECT_EQ(ReadFile(dir + "/tree-copy/inner/two.txt"), "two");
    // The folder "copies" does not exist yet and has to be made below the target location.
    FileSystem::Copy("tree/inner/two.txt", Location::LocalAppData, "copies/two.txt", Location::Documents);
    EXPECT_EQ(ReadFile(Env("HOME") + "/Documents/Orvane/copies/two.txt"), "two");
    // Counts only the top level of the folder, which is where a temporary file beside copy.txt
    // would be left.
    size_t entries = 0;
    for (fs::directory_iterator it(dir), end; it != end; ++it)
        ++entries;
    EXPECT_EQ(entries, 2u) << "copy.txt and tree-copy, no temporary files";

    EXPECT_TRUE(FileSystem::Rename("tree/one.txt", "tree/uno.txt", Location::LocalAppData));
    EXPECT_EQ(ReadFile(data + "/tree/uno.txt"), "one");
    // A missing source is reported as false, not as an exception.
    EXPECT_FALSE(FileSystem::Rename("tree/none.txt", "tree/x.txt", Location::LocalAppData));
    EXPECT_TRUE(FileSystem::Rename("copy.txt", "copied.txt", Location::WorkingDir));

    FileSystem::Delete("tree/uno.txt", Location::LocalAppData);
    EXPECT_FALSE(fs::exists(data + "/tree/uno.txt"));
    // inner/two.txt is still in there, so Delete has to remove a folder together with its
    // contents.
    FileSystem::Delete("tree", Location::LocalAppData);
    EXPECT_FALSE(fs::exists(data + "/tree"));
    FileSystem::Delete("tree-copy", Location::WorkingDir);
    EXPECT_FALSE(fs::exists(dir + "/tree-copy"));
    // Nothing to compare: the call passes if it returns, since an exception would fail the test.
    FileSystem::Delete("never-there", Location::WorkingDir);

    EXPECT_TRUE(FileSystem::MkDir(dir + "/made"));
    // True means that this call made the folder, so one that already exists gives false.
    EXPECT_FALSE(FileSystem::MkDir(dir + "/made"));
    // Only the last level is made. Opening a file for writing in a location, by contrast, creates
    // the missing folders above it.
    EXPECT_FALSE(FileSystem::MkDir(dir + "/no/parent"));
    EXPECT_FALSE(fs::exists(dir + "/no"));
}

// Joins relative names to a location's root and refuses those that would end up outside it, with a
// reason and without touching the result.
TEST(FileSystem, JoinUnderLocationRefusesNamesThatLeaveIt)
{
    fs::path result;
    std::string reason;
    EXPECT_TRUE(FileSystem::JoinUnderLocation("projects/brain.orv", Location::LocalAppData, result, &reason));
    EXPECT_EQ(result, fs::path(Env("XDG_DATA_HOME")) / "Orvane/projects/brain.orv");
    // For the working directory the result stays relative and is not turned into a full path. The
    // reason argument may be left out.
    EXPECT_TRUE(FileSystem::JoinUnderLocation("x.txt", Location::WorkingDir, result));
    EXPECT_EQ(result, fs::path("x.txt"));
    // "a/../../x" goes one level down and two up, so it ends above the root although it starts
    // inside. The backslash form must be refused too, even though Linux itself does not treat a
    // backslash as a separator. The empty name is refused as well.
    for (const char* bad : {"../x", "a/../../x", "/etc/passwd", "a\\..\\x", ""})
    {
        // Set again in each round, so that a refusal that still wrote to the result would show.
        result = "unchanged";
        EXPECT_FALSE(FileSystem::JoinUnderLocation(bad, Location::Documents, result, &reason)) << bad;
        EXPECT_EQ(result, fs::path("unchanged"));
        EXPECT_FALSE(reason.empty());
    }
    // An ordinary name is refused here, because the resources are spread over archives and several
    // folders and have no single root to join to.
    EXPECT_FALSE(FileSystem::JoinUnderLocation("x.txt", Location::Resources, result, &reason));
}

// Drives the stdio-like functions through an opaque pointer: open, seek, tell, read and close,
// with their results for failure.
TEST(FileSystem, StreamsForTheFontEngine)
{
    const std::string dir = OrvTest::MakeScratchDir("streams");
    WorkingDirectory here(dir);
    WriteFile(dir + "/font.bin", "0123456789");
    void* stream = QX::FileStreamOpen("font.bin", "rb");
    ASSERT_NE(stream, nullptr);
    // The last argument counts from the start for 0, from the current position for 1 and from the
    // end for 2, as in fseek. A result of 0 means success.
    EXPECT_EQ(QX::FileStreamSeek(stream, 0, 2), 0);
    EXPECT_EQ(QX::FileStreamTell(stream), 10u);
    EXPECT_EQ(QX::FileStreamSeek(stream, -4, 2), 0);
    EXPECT_EQ(QX::FileStreamTell(stream), 6u);
    char bytes[8] = {};
    // From position 6 only 4 of the 10 bytes are left, so a request for 8 comes back short with 4.
    EXPECT_EQ(QX::FileStreamRead(bytes, 1, 8, stream), 4u);
    EXPECT_EQ(std::string(bytes, 4), "6789");
    EXPECT_EQ(QX::FileStreamSeek(stream, 2, 0), 0);
    EXPECT_EQ(QX::FileStreamSeek(stream, 3, 1), 0);
    // The seeks lead to 2 and then 2 + 3 = 5, where "56" stands. One item of two bytes gives 2:
    // the result counts bytes, whereas fread would return 1 item.
    EXPECT_EQ(QX::FileStreamRead(bytes, 2, 1, stream), 2u);
    EXPECT_EQ(std::string(bytes, 2), "56");
    // Origin 3 does not exist, and 20 back from position 7 would lie before the start; both are
    // refused with 1.
    EXPECT_EQ(QX::FileStreamSeek(stream, 0, 3), 1);
    EXPECT_EQ(QX::FileStreamSeek(stream, -20, 1), 1);
    EXPECT_EQ(QX::FileStreamClose(stream), 0);
    int notOurs = 0;
    // A pointer that FileStreamOpen never gave out is answered with -1.
    EXPECT_EQ(QX::FileStreamClose(&notOurs), -1);
    EXPECT_EQ(QX::FileStreamOpen("missing.bin", "rb"), nullptr);

    void* written = QX::FileStreamOpen("out.bin", "wb");
    ASSERT_NE(written, nullptr);
    // The opaque pointer is a FileHandle underneath, and this cast depends on that staying so.
    static_cast<FileHandle*>(written)->WriteString("written");
    EXPECT_EQ(QX::FileStreamClose(written), 0);
    EXPECT_EQ(ReadFile(dir + "/out.bin"), "written");
}

TEST(FileSystem, DateTexts)
{
    // With true as second argument the text is in UTC, so these values hold in any time zone.
    // 1704164645 is one day, 3 hours, 4 minutes and 5 seconds after the start of 2024, and each
    // field is padded to two digits. The second value lies after 29 February.
    EXPECT_EQ(QX::Detail::FormatDateTime(1704164645, true), "2024-01-02_03-04-05");
    EXPECT_EQ(QX::Detail::FormatDateTime(1709820309, true), "2024-03-07_14-05-09");
    const std::string script = "import time\n"
                               "print(time.strftime('%Y-%m-%d_%H-%M-%S', time.gmtime()))\n"
                               "print(time.strftime('%Y-%m-%d_%H-%M-%S', time.localtime()))\n";
    // Python runs between two readings of ours: its texts lie between them
    // (the format orders as time does), equal when no second passed.
    const std::string gmtBefore = FileSystem::GenDateTimeSecStrGMT();
    const std::string localBefore = FileSystem::GenDateTimeSecStr();
    const std::vector<std::string> python = OrvTest::SplitLines(Python(script));
    const std::string gmtAfter = FileSystem::GenDateTimeSecStrGMT();
    const std::string localAfter = FileSystem::GenDateTimeSecStr();
    // Stops the test when Python gave anything but two lines, as both are indexed below.
    ASSERT_EQ(python.size(), 2u);
    EXPECT_LE(gmtBefore, python[0]);
    EXPECT_LE(python[0], gmtAfter);
    EXPECT_LE(localBefore, python[1]);
    EXPECT_LE(python[1], localAfter);
    if (gmtBefore == gmtAfter)
    {
        EXPECT_EQ(python[0], gmtBefore);
    }
}

TEST(FileSystem, GrantingAccessNeverMakesFilesWorldWritable)
{
    const std::string dir = OrvTest::MakeScratchDir("grant");
    // Pairs of the mode before and after. Read is added for group and others, and write is taken
    // from others only: 0600 becomes 0644, while 0666 becomes 0664 and so keeps the group's write
    // bit.
    const std::vector<std::pair<mode_t, mode_t>> cases = {{0600, 0644}, {0666, 0664}, {0640, 0644}, {0777, 0775}};
    for (const auto& c : cases)
    {
        // The mode goes into the name in decimal, 0600 giving "f384", which keeps the names apart.
        const std::string path = dir + "/f" + std::to_string(c.first);
        WriteFile(path, "x");
        // chmod sets the bits exactly, while the mode of a newly created file also depends on the
        // process's mask.
        ASSERT_EQ(chmod(path.c_str(), c.first), 0);
        FileSystem::GrantAllUsersFilePermission(path);
        EXPECT_EQ(Mode(path), c.second) << std::oct << c.first;
    }
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    FileSystem::GrantAllUsersFilePermission(dir);
    // A folder gains the execute bits as well as read, since without them others could not enter
    // it.
    EXPECT_EQ(Mode(dir), 0755u);
}

// Writes through a temporary file that takes the target's place only on Commit; a writer destroyed
// before that leaves the target as it was.
TEST(FileSystem, AtomicFileWriterReplacesOrLeavesAlone)
{
    const std::string dir = OrvTest::MakeScratchDir("atomic");
    const std::string path = dir + "/settings.json";
    WriteFile(path, "old");
    // An unusual mode, so that the check after the commit shows it was carried over and is not
    // just the default for a new file.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    {
        QX::AtomicFileWriter writer(path);
        ASSERT_TRUE(writer.Valid());
        writer.GetHandle().WriteString("new contents");
        EXPECT_EQ(ReadFile(path), "old") << "nothing changes before Commit";
        EXPECT_TRUE(writer.Commit());
    }
    EXPECT_EQ(ReadFile(path), "new contents");
    EXPECT_EQ(Mode(path), 0640u);
    {
        QX::AtomicFileWriter writer(path);
        // The writer is destroyed without Commit: its text must vanish, and the count below shows
        // that its temporary file goes with it.
        writer.GetHandle().WriteString("abandoned");
    }
    EXPECT_EQ(ReadFile(path), "new contents");
    size_t entries = 0;
    for (fs::directory_iterator it(dir), end; it != end; ++it)
        ++entries;
    EXPECT_EQ(entries, 1u);

    // The parent folder is missing, so no temporary file can be made. Commit may still be called
    // on such a writer and simply fails, with the cause in GetError.
    QX::AtomicFileWriter nowhere(dir + "/missing/file.txt");
    EXPECT_FALSE(nowhere.Valid());
    EXPECT_FALSE(nowhere.Commit());
    EXPECT_FALSE(nowhere.GetError().empty());
}

// CommitNew places a file only where none exists, and never replaces one.
TEST(FileSystem, AtomicFileWriterCommitNewNeverReplaces)
{
    const std::string dir = OrvTest::MakeScratchDir("atomicnew");
    const std::string path = dir + "/library.json";
    {
        QX::AtomicFileWriter writer(path);
        writer.GetHandle().WriteString("first");
        EXPECT_TRUE(writer.CommitNew()) << writer.GetError();
    }
    {
        QX::AtomicFileWriter writer(path);
        writer.GetHandle().WriteString("second");
        // The second writer could write its text without trouble; the refusal comes only at the
        // commit, because the first one's file is now in place.
        EXPECT_FALSE(writer.CommitNew());
        EXPECT_NE(writer.GetError().find("exists"), std::string::npos) << writer.GetError();
    }
    EXPECT_EQ(ReadFile(path), "first");
    size_t entries = 0;
    // The refused commit has to clean up as well, so only library.json may remain.
    for (fs::directory_iterator it(dir), end; it != end; ++it)
        ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
}
