/*
 * Turns a path and a location type into a real place and does the file work there: opening,
 * listing, copying, renaming and deleting. Most locations are a single root folder from
 * GetLocationRoot, created on demand when something is opened or written there; the resources are
 * instead a lookup through registered archives and search folders, where the first match wins.
 * Both lists are process-wide and filled by AddArchive and AddResourcesSearchPath, so registration
 * has to come before the lookups that rely on it. The FileStream functions at the end offer
 * C-style streams over heap-allocated FileHandles and keep them in a set, so that closing can
 * recognise its own.
 */
#include "qxframework/qxfilesystem/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "platform/folders/knownfolders.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;

namespace QX
{
namespace
{
const char* kProductFolder = "Orvane";
// A file counts as still being written while it changed this recently.
constexpr std::chrono::milliseconds kSettleTime(200);

// A function-local static is built on first use, so an archive can be registered even during
// static initialisation elsewhere. The order of registration is the order of lookup.
std::vector<ZipReaderPtr>& Archives()
{
    static std::vector<ZipReaderPtr> s_archives;
    return s_archives;
}

std::vector<fs::path>& SearchPaths()
{
    static std::vector<fs::path> s_paths;
    return s_paths;
}

// An unknown folder arrives as an empty string and becomes the working directory, so the location
// functions do not return an empty path for it.
fs::path OrDot(const std::string& folder)
{
    return folder.empty() ? fs::path(".") : fs::path(folder);
}

// Only an absolute value counts. Unset, empty and relative values all give an empty string, which
// the callers take as "no override".
std::string EnvFolder(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

// The location's root folder exists (created as needed) with its intended
// access: the temporary root private to the user, the others never writable
// by everyone.
bool EnsureRoot(Location::Type location, const fs::path& root)
{
    struct stat info;
    if (location == Location::Temp)
    {
        // The folder is created private from the start, with no moment at which others could enter
        // it. EEXIST is not a failure yet: the checks below decide whether the existing entry is
        // acceptable.
        if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        {
            Print(PRINT_ERROR, "Cannot create the temporary folder %s: %s", root.c_str(), std::strerror(errno));
            return false;
        }
        // Another user's folder, or a link planted under the shared /tmp, is
        // not ours to write into.
        if (lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        {
            Print(PRINT_ERROR, "The temporary folder %s is not a folder of this user", root.c_str());
            return false;
        }
        // The mask 077 picks the bits for group and others: 0755 & 077 is 055, so the mode is cut
        // to 0700, while 0700 gives 0 and is left alone.
        if ((info.st_mode & 077) != 0)
            chmod(root.c_str(), 0700);
        return true;
    }
    // Unlike the lstat used for the temporary root, stat follows links, so a link to a folder is
    // accepted here. Anything else that exists under this name makes the call fail.
    if (stat(root.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    boost::system::error_code error;
    // The error is not looked at here, because a missing parent makes the mkdir below fail, and
    // that failure is reported.
    fs::create_directories(root.parent_path(), error);
    // EEXIST covers another process creating the folder between the stat above and this call.
    if (mkdir(root.c_str(), 0755) != 0 && errno != EEXIST)
    {
        Print(PRINT_ERROR, "Cannot create the folder %s: %s", root.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Follows links, so a dangling link counts as missing. The contents of info mean something only
// when this returns true.
bool StatPath(const fs::path& path, struct stat& info)
{
    return ::stat(path.c_str(), &info) == 0;
}

std::chrono::system_clock::time_point ModificationTime(const struct stat& info)
{
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// Size and time are compared together, with the time down to the nanosecond, so a write that
// leaves the size unchanged still shows through its new time stamp.
bool SameLook(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Creation time where the file system keeps one, else the change time.
struct timespec CreationTime(const fs::path& path)
{
    struct statx info;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_CTIME, &info) == 0)
    {
        // Asking for the birth time does not guarantee it: stx_mask tells which fields the file
        // system really filled in.
        const struct statx_timestamp& t = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
        return timespec{t.tv_sec, static_cast<long>(t.tv_nsec)};
    }
    // A file that cannot be queried gets time zero and so sorts ahead of files with later times.
    return timespec{0, 0};
}

// Leaves out regular files whose size or time changed within the settle
// time: a file untouched for that long needs no second look; the others get
// one after waiting once for all of them.
void DropFilesBeingWritten(const fs::path& folder, std::vector<std::string>& names)
{
    // The clock is read once, so all names are judged against the same moment.
    const auto now = std::chrono::system_clock::now();
    // Holds the index into names along with the first look, so the second look can be compared and
    // the right entry dropped.
    std::vector<std::pair<size_t, struct stat>> recent;
    for (size_t i = 0; i < names.size(); ++i)
    {
        struct stat info;
        // A name that cannot be queried, such as a dangling link, gets no second look and stays in
        // the list.
        if (!StatPath(folder / names[i], info))
            continue;
        // With a change at 1000 ms and the clock at 1100 ms, 1200 > 1100 holds and the file is
        // watched; at 1200 ms it no longer holds and the file is kept at once. A time stamp in the
        // future also counts as recent.
        if (S_ISREG(info.st_mode) && ModificationTime(info) + kSettleTime > now)
            recent.emplace_back(i, info);
    }
    if (recent.empty())
        return;
    // One wait serves all recent files, so the delay does not grow with their number.
    std::this_thread::sleep_for(kSettleTime);
    std::vector<bool> drop(names.size(), false);
    for (const auto& look : recent)
    {
        struct stat again;
        // A file that vanished during the wait is dropped as well as one that changed.
        drop[look.first] = !StatPath(folder / names[look.first], again) || !SameLook(look.second, again);
    }
    std::vector<std::string> kept;
    for (size_t i = 0; i < names.size(); ++i)
        if (!drop[i])
            kept.push_back(names[i]);
    names.swap(kept);
}

// Returns bare names, of files and subfolders alike, in whatever order the file system gives them.
// A folder that cannot be opened gives an empty list, and an error on the way ends the listing
// with the names found so far.
std::vector<std::string> ListFolder(const fs::path& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    boost::system::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        if (Detail::MatchesPattern(name, pattern))
            names.push_back(name);
    }
    return names;
}

// Guards the set of open streams; FileStreamOpen and FileStreamClose hold it while they work on
// the set.
std::mutex& StreamMutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}

// The handles given out by FileStreamOpen and not yet closed. The set holds plain pointers and
// frees nothing itself; FileStreamClose deletes the handle.
std::set<FileHandle*>& Streams()
{
    static std::set<FileHandle*> s_streams;
    return s_streams;
}
} // namespace

namespace Detail
{
std::string FormatDateTime(time_t time, bool utc)
{
    struct tm parts;
    // The _r variants fill the local struct instead of a shared static one, so concurrent calls do
    // not overwrite each other.
    if (utc)
        gmtime_r(&time, &parts);
    else
        localtime_r(&time, &parts);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01. The fields run
    // from year to second with leading zeros, so for four-digit years the texts sort in order of
    // the times shown.
    std::snprintf(text, sizeof(text), "%04u-%02u-%02u_%02u-%02u-%02u", static_cast<unsigned>(parts.tm_year + 1900),
                  static_cast<unsigned>(parts.tm_mon + 1), static_cast<unsigned>(parts.tm_mday),
                  static_cast<unsigned>(parts.tm_hour), static_cast<unsigned>(parts.tm_min),
                  static_cast<unsigned>(parts.tm_sec));
    return text;
}

// The whole name must match, with case respected; '?' stands for exactly one character and '*' for
// any run, even an empty one. For "ab.txt" and "*.txt" the star first takes nothing, '.' fails
// against 'a' and then 'b', the star grows to two characters, and ".txt" matches the rest.
bool MatchesPattern(const std::string& name, const std::string& pattern)
{
    // Greedy matching with one backtrack point: the last '*' seen grows by
    // one character each time the rest fails, as trying the shortest run
    // first and then longer ones would.
    size_t n = 0, p = 0;
    size_t starP = std::string::npos, starN = 0;
    while (n < name.size())
    {
        // The final test keeps a '*' in the pattern from being used up as a plain character when
        // the name itself contains a '*'.
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n]) && pattern[p] != '*')
        {
            ++n;
            ++p;
        }
        else if (p < pattern.size() && pattern[p] == '*')
        {
            // A newer star replaces the older one as the place to return to. Whatever the older
            // star could still take, the newer one can take too, so one saved position is enough.
            starP = p++;
            starN = n;
        }
        else if (starP != std::string::npos)
        {
            // Resumes right after the star, with the star now covering one more character of the
            // name.
            p = starP + 1;
            n = ++starN;
        }
        else
        {
            return false;
        }
    }
    // The name is used up, so only stars, which can match nothing, may remain: "ab" matches "ab**"
    // but not "ab?".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
} // namespace Detail

// Gives the base folder of a location without creating or checking it. For user folders this is
// the shared folder itself; GetLocationRoot adds the subfolder that file operations work in.
fs::path FileSystem::GetLocationPath(Location::Type location)
{
    using Platform::GetKnownFolder;
    using Platform::KnownFolder;
    switch (location)
    {
        case Location::RoamingAppData: return OrDot(GetKnownFolder(KnownFolder::RoamingAppData));
        case Location::LocalAppData: return OrDot(GetKnownFolder(KnownFolder::LocalAppData));
        case Location::UserPictures: return OrDot(GetKnownFolder(KnownFolder::Pictures));
        case Location::UserVideos: return OrDot(GetKnownFolder(KnownFolder::Videos));
        case Location::Documents: return OrDot(GetKnownFolder(KnownFolder::Documents));
        case Location::UserMusic: return OrDot(GetKnownFolder(KnownFolder::Music));
        case Location::User: return OrDot(GetKnownFolder(KnownFolder::Profile));
        case Location::Temp: return OrDot(GetKnownFolder(KnownFolder::Temp));
        case Location::ProgramData:
        {
            const std::string own = EnvFolder("ORVANE_PROGRAM_DATA");
            if (!own.empty())
                return own;
            // Without an override the folder is placed inside the user's local data. Only when
            // that is unknown too does it fall back to the working directory.
            const std::string data = GetKnownFolder(KnownFolder::LocalAppData);
            return data.empty() ? fs::path(".") : fs::path(data) / kProductFolder / "ProgramData";
        }
        case Location::Resources:
        {
            const std::string own = EnvFolder("ORVANE_RESOURCES");
            if (!own.empty())
                return own;
            return OrDot(Platform::GetModuleFolder());
        }
        case Location::ProgramFiles:
        case Location::InstallationDir: return OrDot(Platform::GetModuleFolder());
        case Location::WorkingDir:
        {
            // Asking for the current directory can fail, for instance after it was deleted; the
            // relative "." then stands in for it.
            boost::system::error_code error;
            const fs::path current = fs::current_path(error);
            return error ? fs::path(".") : current;
        }
    }
    return fs::path(".");
}

// Folders shared with other programs get a subfolder of their own, while the locations listed
// first are used as they are. This only computes the path; EnsureRoot creates it.
fs::path FileSystem::GetLocationRoot(Location::Type location)
{
    switch (location)
    {
        case Location::ProgramData:
        case Location::ProgramFiles:
        case Location::InstallationDir:
        case Location::Resources:
        case Location::WorkingDir: return GetLocationPath(location);
        case Location::Temp:
            // The user id keeps users of a shared temporary folder apart: user 1000 gets a name
            // ending in "-1000". EnsureRoot then checks that the folder belongs to that user.
            return GetLocationPath(location) / (std::string(kProductFolder) + "-" + std::to_string(getuid()));
        default: return GetLocationPath(location) / kProductFolder;
    }
}

// The root is filled in even when the result is false, so a caller can name it in a message.
// Resources are refused, as they are spread over archives and several folders.
bool FileSystem::EnsureLocationRoot(Location::Type location, fs::path& root)
{
    root = GetLocationRoot(location);
    return location != Location::Resources && EnsureRoot(location, root);
}

// Reverses the usual order for resources: a regular file in a search folder wins over one in an
// archive. If there is none, the normal lookup runs in full, archives first.
FileHandle FileSystem::OpenLooseResourceFirst(const fs::path& path)
{
    for (const fs::path& folder : SearchPaths())
    {
        const fs::path full = folder / path;
        boost::system::error_code error;
        if (fs::is_regular_file(full, error))
            return FileHandle(new DiskFile(full, IFile::FILE_READ), full);
    }
    return OpenFile(path, IFile::FILE_READ, Location::Resources);
}

// The handle returned may be without a file, so callers must test Valid. How much is created on
// the way depends on the location: nothing for resources, no folders for the working directory,
// and the root and parent folders for the others, even when opening for reading.
FileHandle FileSystem::OpenFile(const fs::path& path, IFile::MODE mode, Location::Type location)
{
    if (location == Location::Resources)
    {
        for (const ZipReaderPtr& archive : Archives())
        {
            FileHandle handle = archive->OpenFile(path);
            if (handle.Valid())
                return handle;
        }
        for (const fs::path& folder : SearchPaths())
        {
            const fs::path full = folder / path;
            boost::system::error_code error;
            // Looks at the entry itself rather than a link's target, so even a dangling link ends
            // the search in this folder. A path found in no folder is never created here, whatever
            // the mode.
            if (fs::exists(fs::symlink_status(full, error)))
                return FileHandle(new DiskFile(full, mode), full);
        }
        return FileHandle();
    }
    if (location == Location::WorkingDir)
        return FileHandle(new DiskFile(path, mode), path);

    const fs::path root = GetLocationRoot(location);
    const fs::path full = root / path;
    // Without a usable root there is no file, but the handle still carries the full path for
    // messages.
    if (!EnsureRoot(location, root))
        return FileHandle(nullptr, full);
    boost::system::error_code error;
    fs::create_directories(full.parent_path(), error);
    FileHandle handle(new DiskFile(full, mode), full);
    // A path without an extension that still does not exist after the open is taken as a folder
    // name and created as a folder. The test has to follow the open, since a file created by it
    // must not be mistaken for a missing folder.
    if (!path.has_extension() && !fs::exists(fs::symlink_status(full, error)))
        fs::create_directory(full, error);
    return handle;
}

FileHandle FileSystem::OpenFile(const char* path, IFile::MODE mode, Location::Type location)
{
    // A null pointer is treated as an empty path, since building a path from null is not allowed.
    return OpenFile(fs::path(path ? path : ""), mode, location);
}

FileHandle FileSystem::OpenFile(const std::string& path, IFile::MODE mode, Location::Type location)
{
    return OpenFile(fs::path(path), mode, location);
}

FileHandle FileSystem::OpenFileAuto(const fs::path& path, IFile::MODE mode)
{
    FileHandle handle = OpenFile(path, mode, Location::Resources);
    if (handle.Valid())
        return handle;
    handle = OpenFile(path, mode, Location::WorkingDir);
    if (handle.Valid())
        return handle;
    // The last place tried, so its handle is returned whether valid or not. Reaching it also
    // creates the folders leading to the path.
    return OpenFile(path, mode, Location::LocalAppData);
}

void FileSystem::AddArchive(ZipReaderPtr archive)
{
    // Null archives are turned away here, which is why the loops over Archives() use each entry
    // without a check.
    if (archive)
        Archives().push_back(std::move(archive));
}

// Folders are searched in the order added. Neither existence nor duplicates are checked; a missing
// folder simply matches nothing.
void FileSystem::AddResourcesSearchPath(const fs::path& path)
{
    SearchPaths().push_back(path);
}

namespace
{
enum class Kind
{
    File,
    Directory,
};

// Follows links, and a query that fails counts as "no" instead of throwing.
bool DiskIs(const fs::path& path, Kind kind)
{
    boost::system::error_code error;
    return kind == Kind::File ? fs::is_regular_file(path, error) : fs::is_directory(path, error);
}

// Shared test behind IsFile and IsDirectory. For resources one hit in any archive or search folder
// is enough.
bool LocationIs(const fs::path& path, Location::Type location, Kind kind)
{
    if (location == Location::Resources)
    {
        for (const ZipReaderPtr& archive : Archives())
            if (kind == Kind::File ? archive->FileExists(path) : archive->DirExists(path))
                return true;
        for (const fs::path& folder : SearchPaths())
            if (DiskIs(folder / path, kind))
                return true;
        return false;
    }
    if (location == Location::WorkingDir)
        return DiskIs(path, kind);
    return DiskIs(FileSystem::GetLocationRoot(location) / path, kind);
}
} // namespace

bool FileSystem::IsFile(const fs::path& path, Location::Type location)
{
    return LocationIs(path, location, Kind::File);
}

bool FileSystem::IsDirectory(const fs::path& path, Location::Type location)
{
    return LocationIs(path, location, Kind::Directory);
}

bool FileSystem::IsNonEmptyFile(const fs::path& path, Location::Type location)
{
    if (!IsFile(path, location))
        return false;
    if (location == Location::Resources)
    {
        for (const ZipReaderPtr& archive : Archives())
        {
            uint64_t size = 0;
            // A false result moves on to the next archive, so the first archive that can give a
            // size decides, ahead of any file on disk.
            if (archive->GetFileSize(path, size))
                return size != 0;
        }
    }
    boost::system::error_code error;
    const uintmax_t size = fs::file_size(GetAbsolutePath(path, location), error);
    return !error && size != 0;
}

bool FileSystem::IsLocal(fs::path path, Location::Type location)
{
    struct stat info;
    const fs::path absolute = GetAbsolutePath(path, location);
    // An archive entry comes back from GetAbsolutePath as the bare relative path, so it counts as
    // local only if that path also exists under the working directory.
    return !absolute.empty() && StatPath(absolute, info);
}

// May block for the settle time. A path that cannot be queried counts as being written, so a
// caller leaves it alone.
bool FileSystem::IsBeingWritten(const fs::path& path)
{
    struct stat first;
    if (!StatPath(path, first))
        return true;
    // The exact opposite of the test in DropFilesBeingWritten, so both judge a file at the limit
    // alike: 200 ms after its last change it is settled.
    if (ModificationTime(first) + kSettleTime <= std::chrono::system_clock::now())
        return false;
    std::this_thread::sleep_for(kSettleTime);
    struct stat second;
    return !StatPath(path, second) || !SameLook(first, second);
}

// What the result says about existence depends on the input. An absolute path comes back
// unchecked, and most locations are just joined to their root, also unchecked. Resources and the
// working directory give an empty path when nothing is found, and an archive entry keeps its
// relative path.
fs::path FileSystem::GetAbsolutePath(const fs::path& path, Location::Type location)
{
    if (path.is_absolute())
        return path;
    if (location == Location::Resources)
    {
        for (const ZipReaderPtr& archive : Archives())
            if (archive->FileExists(path) || archive->DirExists(path))
                return path;
        for (const fs::path& folder : SearchPaths())
        {
            const fs::path full = folder / path;
            if (DiskIs(full, Kind::File) || DiskIs(full, Kind::Directory))
                return full;
        }
        return fs::path();
    }
    if (location == Location::WorkingDir)
    {
        if (!DiskIs(path, Kind::File) && !DiskIs(path, Kind::Directory))
            return fs::path();
        boost::system::error_code error;
        // Resolves links and dots as well, which needs the path to exist; if it disappears after
        // the test above, the result is empty.
        const fs::path canonical = fs::canonical(path, error);
        return error ? fs::path() : canonical;
    }
    return GetLocationRoot(location) / path;
}

bool FileSystem::JoinUnderLocation(const std::string& relative, Location::Type location, fs::path& result,
                                   std::string* reason)
{
    if (location == Location::Resources)
    {
        if (reason)
            *reason = "the resources have no single folder";
        return false;
    }
    const fs::path root = location == Location::WorkingDir ? fs::path() : GetLocationRoot(location);
    // The join goes into a local first, so result stays untouched when the path is refused.
    fs::path joined;
    if (!SafePath::JoinUnder(root, relative, joined, reason))
        return false;
    result = joined;
    return true;
}

bool FileSystem::GetFileList(const std::string& text, std::vector<std::string>& list, bool sortByCreationTime)
{
    const fs::path given(text);
    const std::string pattern = text.empty() ? std::string("*") : given.filename().string();
    const fs::path folder = text.empty() ? fs::path() : given.parent_path();
    // Entries the caller already had stay in front, and the sort below leaves them where they are.
    const size_t first = list.size();
    fs::path listed; // folder on disk whose entries were listed, for the sort
    bool found = false;

    // A bare pattern such as "*.txt" has no folder part, so it skips this step and goes to the
    // archives and search folders.
    if (!folder.empty() && DiskIs(folder, Kind::Directory))
    {
        std::vector<std::string> names = ListFolder(folder, pattern);
        DropFilesBeingWritten(folder, names);
        list.insert(list.end(), names.begin(), names.end());
        listed = folder;
        found = true;
    }
    if (!found)
    {
        for (const ZipReaderPtr& archive : Archives())
        {
            ZipReader::Directory* directory = archive->GetDirectory(folder);
            if (!directory)
                continue;
            for (const auto& file : directory->m_files)
                if (Detail::MatchesPattern(file.first, pattern))
                    list.push_back(file.first);
            found = true;
            break;
        }
    }
    if (!found)
    {
        for (const fs::path& search : SearchPaths())
        {
            if (!DiskIs(search / folder, Kind::Directory))
                continue;
            std::vector<std::string> names = ListFolder(search / folder, pattern);
            list.insert(list.end(), names.begin(), names.end());
            listed = search / folder;
            found = true;
            break;
        }
    }
    // A listing from an archive leaves listed empty and keeps the archive's order, as its entries
    // have no times on disk to query.
    if (found && sortByCreationTime && !listed.empty())
    {
        std::vector<std::pair<struct timespec, std::string>> timed;
        for (size_t i = first; i < list.size(); ++i)
            timed.emplace_back(CreationTime(listed / list[i]), list[i]);
        // The stable sort keeps names with equal times in the order they were listed, oldest first
        // overall.
        std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) {
            return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec < b.first.tv_sec
                                                    : a.first.tv_nsec < b.first.tv_nsec;
        });
        // The timed list starts at 0 while the new names start at first: with first = 3, list[3]
        // takes timed[0].
        for (size_t i = first; i < list.size(); ++i)
            list[i] = timed[i - first].second;
    }
    return found;
}

// The three results are left unchanged when the path is not found, so the caller should set them
// beforehand. For a path inside an archive the archive file itself is queried. Otherwise the
// search folders come before the path as given.
void FileSystem::GetTimes(const fs::path& path, time_t& created, time_t& accessed, time_t& written)
{
    fs::path where;
    for (const ZipReaderPtr& archive : Archives())
    {
        if (archive->FileExists(path) || archive->DirExists(path))
        {
            where = archive->GetFilePath();
            break;
        }
    }
    boost::system::error_code error;
    if (where.empty())
    {
        for (const fs::path& folder : SearchPaths())
        {
            if (fs::exists(folder / path, error))
            {
                where = folder / path;
                break;
            }
        }
    }
    if (where.empty() && fs::exists(path, error))
        where = path;
    struct stat info;
    if (where.empty() || !StatPath(where, info))
        return;
    created = accessed = written = info.st_mtim.tv_sec;
}

// An empty result means there is no place to write. Outside the working directory and the
// resources, the root and the parent folders are created, so the caller can open the file right
// away.
fs::path FileSystem::GetWritePath(const fs::path& path, Location::Type location)
{
    if (location == Location::WorkingDir)
        return path;
    if (location == Location::Resources)
    {
        const fs::path found = GetAbsolutePath(path, location);
        // Only a resource that already exists as a file on disk can be written; for a new one
        // there is no telling which search folder it belongs to.
        return DiskIs(found, Kind::File) ? found : fs::path();
    }
    const fs::path root = GetLocationRoot(location);
    if (!EnsureRoot(location, root))
        return fs::path();
    const fs::path full = root / path;
    boost::system::error_code error;
    fs::create_directories(full.parent_path(), error);
    return full;
}

// A file is read into memory whole and then written through AtomicFileWriter; a folder is copied
// entry by entry through recursion. Nothing is returned, and failures with a file are only logged.
void FileSystem::Copy(const fs::path& source, Location::Type sourceLocation, const fs::path& destination,
                      Location::Type destinationLocation)
{
    if (IsFile(source, sourceLocation))
    {
        FileHandle in = OpenFile(source, IFile::FILE_READ, sourceLocation);
        std::string bytes;
        // An incomplete read ends the copy before the destination is touched.
        if (!in.ReadAll(bytes))
        {
            Print(PRINT_ERROR, "Copy: cannot read %s", source.c_str());
            return;
        }
        const fs::path target = GetWritePath(destination, destinationLocation);
        if (target.empty())
        {
            Print(PRINT_ERROR, "Copy: no place for %s", destination.c_str());
            return;
        }
        AtomicFileWriter writer(target);
        // The tests stop at the first failure, so Commit is not reached after a failed write. An
        // empty source skips the write but still commits.
        if (!writer.Valid() || (!bytes.empty() && !writer.GetHandle().Write(bytes.data(), bytes.size())) ||
            !writer.Commit())
            Print(PRINT_ERROR, "Copy: cannot write %s: %s", target.c_str(),
                  writer.GetError().empty() ? "write failed" : writer.GetError().c_str());
        return;
    }
    if (IsDirectory(source, sourceLocation))
    {
        fs::path target = GetAbsolutePath(destination, destinationLocation);
        // For the working directory GetAbsolutePath gives an empty path when the target does not
        // exist yet, so the path as given is used to create it.
        if (target.empty() && destinationLocation == Location::WorkingDir)
            target = destination;
        if (target.empty())
            return;
        const fs::path parent = target.parent_path();
        // At most one folder level is created, and only inside an existing parent; an empty parent
        // means the working directory.
        if (parent.empty() || fs::is_directory(parent))
        {
            if (!fs::is_directory(target))
                fs::create_directory(target);
        }
        std::vector<std::string> names;
        GetFileList(GetAbsolutePath(source, sourceLocation).string() + "/*", names, false);
        // Passes on the paths relative to their locations, not the resolved ones, so each nested
        // entry goes through the same lookup as the first.
        for (const std::string& name : names)
            Copy(source / name, sourceLocation, destination / name, destinationLocation);
    }
}

void FileSystem::Delete(const fs::path& path, Location::Type location)
{
    if (location == Location::Resources)
        return;
    const fs::path full = location == Location::WorkingDir ? path : GetLocationRoot(location) / path;
    // Looks at the entry itself: a link to a folder is removed as a link and the folder behind it
    // survives. Missing entries and special files such as sockets are left alone.
    const fs::file_status status = fs::symlink_status(full);
    if (fs::is_directory(status))
        fs::remove_all(full);
    else if (fs::is_regular_file(status) || fs::is_symlink(status))
        fs::remove(full);
}

// Both paths lie in the same location. An existing file at the new path is replaced, as rename
// does on POSIX, and a move between file systems fails and gives false.
bool FileSystem::Rename(const fs::path& oldPath, const fs::path& newPath, Location::Type location)
{
    if (location == Location::Resources)
        return false;
    const bool working = location == Location::WorkingDir;
    const fs::path from = working ? oldPath : GetLocationRoot(location) / oldPath;
    const fs::path to = working ? newPath : GetLocationRoot(location) / newPath;
    if (!DiskIs(from, Kind::File) && !DiskIs(from, Kind::Directory))
        return false;
    boost::system::error_code error;
    fs::rename(from, to, error);
    return !error;
}

// Creates one level only. The result is true only if the folder was newly made, so an existing one
// gives false.
bool FileSystem::MkDir(const fs::path& path)
{
    const fs::path parent = path.parent_path();
    if (!parent.empty() && !DiskIs(parent, Kind::Directory))
        return false;
    boost::system::error_code error;
    return fs::create_directory(path, error) && !error;
}

std::string FileSystem::GetNativePathString(const fs::path& path)
{
    return path.string();
}

std::string FileSystem::GetNativeParentPathString(const fs::path& path)
{
    return path.parent_path().string() + "/";
}

// The bytes are used as they are, since paths on this platform are plain byte strings; null gives
// an empty path.
fs::path FileSystem::GetPathFromBytes(const uint8_t* utf8)
{
    return utf8 ? fs::path(reinterpret_cast<const char*>(utf8)) : fs::path();
}

void FileSystem::GrantAllUsersFilePermission(const fs::path& path)
{
    struct stat info;
    if (!StatPath(path, info))
        return;
    // Drops the file type and keeps the permission and special bits. A file with 0600 ends up as
    // 0644 and a folder with 0700 as 0755.
    mode_t mode = info.st_mode & 07777;
    mode |= S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
    if (S_ISDIR(info.st_mode))
        mode |= S_IXUSR | S_IXGRP | S_IXOTH;
    // Only write access for others is taken away; write access for the group stays if it was set,
    // so a folder with 0777 becomes 0775.
    mode &= ~static_cast<mode_t>(S_IWOTH);
    chmod(path.c_str(), mode);
}

// Logs the base folders from GetLocationPath, not the roots with their own subfolder that files
// are opened under.
void FileSystem::DumpSystemPaths()
{
    const std::string line(74, '-');
    Print(PRINT_INFO, "%s", line.c_str());
    Print(PRINT_INFO, "RoamingAppData: %s", GetLocationPath(Location::RoamingAppData).c_str());
    Print(PRINT_INFO, "LocalAppData: %s", GetLocationPath(Location::LocalAppData).c_str());
    Print(PRINT_INFO, "UserPictures: %s", GetLocationPath(Location::UserPictures).c_str());
    Print(PRINT_INFO, "UserVideos: %s", GetLocationPath(Location::UserVideos).c_str());
    Print(PRINT_INFO, "ProgramData: %s", GetLocationPath(Location::ProgramData).c_str());
    Print(PRINT_INFO, "ProgramFiles: %s", GetLocationPath(Location::ProgramFiles).c_str());
    Print(PRINT_INFO, "Temp: %s", GetLocationPath(Location::Temp).c_str());
    Print(PRINT_INFO, "%s", line.c_str());
}

std::string FileSystem::GenDateTimeSecStr()
{
    return Detail::FormatDateTime(std::time(nullptr), false);
}

std::string FileSystem::GenDateTimeSecStrGMT()
{
    return Detail::FormatDateTime(std::time(nullptr), true);
}

void* FileStreamOpen(const char* path, const char* mode)
{
    std::string text;
    // Drops 'b' wherever it stands, so "rb+" and "r+b" both become "r+". A null or unknown mode
    // opens for reading.
    for (const char* c = mode ? mode : ""; *c; ++c)
        if (*c != 'b')
            text += *c;
    IFile::MODE fileMode = IFile::FILE_READ;
    if (text == "w")
        fileMode = IFile::FILE_WRITE;
    else if (text == "w+")
        fileMode = IFile::FILE_WRITE_UPDATE;
    else if (text == "a")
        fileMode = IFile::FILE_APPEND;
    else if (text == "a+")
        fileMode = IFile::FILE_APPEND_UPDATE;
    else if (text == "r+")
        fileMode = IFile::FILE_READ_UPDATE;

    std::lock_guard<std::mutex> lock(StreamMutex());
    // The smart pointer owns the handle until it is in the set, so nothing leaks if the open finds
    // no file or the insertion throws.
    std::unique_ptr<FileHandle> handle(new FileHandle(FileSystem::OpenFileAuto(fs::path(path ? path : ""), fileMode)));
    if (!handle->Valid())
        return nullptr;
    Streams().insert(handle.get());
    // From here on the caller holds the handle and has to give it back through FileStreamClose.
    return handle.release();
}

int FileStreamClose(void* stream)
{
    std::lock_guard<std::mutex> lock(StreamMutex());
    FileHandle* handle = static_cast<FileHandle*>(stream);
    // The pointer is looked up before it is used, so null, a foreign pointer or one already closed
    // and removed gives -1 without being dereferenced.
    auto found = Streams().find(handle);
    if (found == Streams().end())
        return -1;
    Streams().erase(found);
    // Drops this handle's share of the file; the file itself goes away once no copy of the handle
    // holds it.
    delete handle;
    return 0;
}

size_t FileStreamRead(void* destination, size_t size, size_t count, void* stream)
{
    FileHandle* handle = static_cast<FileHandle*>(stream);
    // The division tests whether size * count would overflow without computing it. Zero sizes are
    // caught first, which also keeps the division from dividing by zero.
    if (!handle || size == 0 || count == 0 || count > SIZE_MAX / size)
        return 0;
    size_t got = 0;
    handle->Read(static_cast<char*>(destination), size * count, &got);
    return got;
}

// Returns 0 on success and 1 on failure, and a failure leaves the position where it was. In a file
// of 100 bytes, origin 2 with offset -10 moves to 90, while offset -101 gives -1 and is refused.
int FileStreamSeek(void* stream, int32_t offset, int origin)
{
    FileHandle* handle = static_cast<FileHandle*>(stream);
    if (!handle)
        return 1;
    int64_t base;
    switch (origin)
    {
        case 0: base = 0; break;
        case 1: base = static_cast<int64_t>(handle->Tell()); break;
        case 2: base = static_cast<int64_t>(handle->GetSize()); break;
        default: return 1;
    }
    // Computed in 64 bits, so a 32-bit offset can be added to a position beyond 2 GB without
    // overflow.
    const int64_t position = base + offset;
    if (position < 0)
        return 1;
    handle->Seek(static_cast<size_t>(position));
    return 0;
}

size_t FileStreamTell(void* stream)
{
    FileHandle* handle = static_cast<FileHandle*>(stream);
    return handle ? handle->Tell() : 0;
}
} // namespace QX
