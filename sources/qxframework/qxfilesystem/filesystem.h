#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "qxframework/qxfilesystem/zipreader.h"

namespace QX
{
// Where a relative path is taken from. The numbers are part of the host
// interface. Each location but Resources and WorkingDir has a root folder:
//   RoamingAppData  $XDG_CONFIG_HOME/Orvane (~/.config/Orvane)
//   LocalAppData    $XDG_DATA_HOME/Orvane (~/.local/share/Orvane)
//   UserPictures, UserVideos, Documents, UserMusic: the xdg-user-dirs folder
//                   (~/Pictures, ...) + /Orvane
//   ProgramData     $ORVANE_PROGRAM_DATA, else $XDG_DATA_HOME/Orvane/ProgramData
//   ProgramFiles, InstallationDir: the folder of libOrvane.so
//   Temp            $TMPDIR (else /tmp) + /Orvane-<uid>, private to the user
//   User            $HOME/Orvane
// Resources are the registered archives first, then the loose resource
// folders, in registration order. WorkingDir takes the path as given.
struct Location
{
    enum Type
    {
        Resources = 0,
        RoamingAppData = 1,
        LocalAppData = 2,
        UserPictures = 3,
        UserVideos = 4,
        ProgramData = 5,
        ProgramFiles = 6,
        Documents = 7,
        Temp = 8,
        WorkingDir = 9,
        UserMusic = 10,
        User = 11,
        InstallationDir = 12,
    };
};

// Finds, opens, lists, copies and deletes files by relative path and
// location. Archives and resource folders are registered during start-up,
// before other threads use the file system; everything else may run on any
// thread.
class ORV_API FileSystem
{
public:
    // Resources: the first archive that has the file, else the first resource
    // folder where the path exists; an empty handle when none has it.
    // WorkingDir: the path as given. Other locations: below the location's
    // root, creating the root and the path's folders; an extensionless name
    // that exists nowhere becomes a folder. The handle may then hold a file
    // that is not Valid.
    static FileHandle OpenFile(const boost::filesystem::path& path, IFile::MODE mode = IFile::FILE_READ,
                               Location::Type location = Location::Resources);
    static FileHandle OpenFile(const char* path, IFile::MODE mode = IFile::FILE_READ,
                               Location::Type location = Location::Resources);
    static FileHandle OpenFile(const std::string& path, IFile::MODE mode = IFile::FILE_READ,
                               Location::Type location = Location::Resources);
    // A resource read from the first resource folder that has it, else from
    // the first archive that has it (the order of OpenFile reversed).
    static FileHandle OpenLooseResourceFirst(const boost::filesystem::path& path);
    // Resources, then the working directory, then LocalAppData (valid or not).
    static FileHandle OpenFileAuto(const boost::filesystem::path& path, IFile::MODE mode = IFile::FILE_READ);

    static void AddArchive(ZipReaderPtr archive);
    static void AddResourcesSearchPath(const boost::filesystem::path& path);

    static bool IsFile(const boost::filesystem::path& path, Location::Type location = Location::Resources);
    static bool IsDirectory(const boost::filesystem::path& path, Location::Type location = Location::Resources);
    // An archive entry counts by its uncompressed size.
    static bool IsNonEmptyFile(const boost::filesystem::path& path, Location::Type location = Location::Resources);
    // Every file that exists is local here (no cloud placeholders).
    static bool IsLocal(boost::filesystem::path path, Location::Type location = Location::Resources);
    // True when the file is missing or its size or modification time changed
    // within 200 ms.
    static bool IsBeingWritten(const boost::filesystem::path& path);

    // Absolute paths come back unchanged; an archive entry comes back as
    // given; the empty path when nothing is found (Resources, WorkingDir).
    static boost::filesystem::path GetAbsolutePath(const boost::filesystem::path& path, Location::Type location);
    // For names that come from outside: root / relative when relative is a
    // safe relative path (no absolute path, "..", backslash or control
    // character), else false with the reason. Resources has no single folder
    // and is refused.
    static bool JoinUnderLocation(const std::string& relative, Location::Type location,
                                  boost::filesystem::path& result, std::string* reason = nullptr);

    // "folder/pattern" ('?' one character, '*' any run; case-sensitive).
    // Appends the matching names (no folder) of a folder on disk (leaving out
    // files still being written), else of the first archive, else of the
    // first resource folder that has it. False when none has the folder.
    static bool GetFileList(const std::string& pattern, std::vector<std::string>& list,
                            bool sortByCreationTime = false);
    // All three receive the last-write time; unchanged when nothing is found.
    static void GetTimes(const boost::filesystem::path& path, time_t& created, time_t& accessed, time_t& written);

    // Where a file written to path in location goes: the path itself in
    // WorkingDir, an existing file in Resources, else below the location's
    // root, whose folders are made. Empty when there is no such place.
    static boost::filesystem::path GetWritePath(const boost::filesystem::path& path, Location::Type location);
    // Files are written through a temporary file renamed into place.
    static void Copy(const boost::filesystem::path& source, Location::Type sourceLocation,
                     const boost::filesystem::path& destination,
                     Location::Type destinationLocation = Location::WorkingDir);
    static void Delete(const boost::filesystem::path& path, Location::Type location);
    static bool Rename(const boost::filesystem::path& oldPath, const boost::filesystem::path& newPath,
                       Location::Type location);
    // One folder whose parent exists; false when it existed or cannot be made.
    static bool MkDir(const boost::filesystem::path& path);

    // Narrow text is UTF-8 here.
    static std::string GetNativePathString(const boost::filesystem::path& path);
    // The parent folder followed by '/'.
    static std::string GetNativeParentPathString(const boost::filesystem::path& path);
    static boost::filesystem::path GetPathFromBytes(const uint8_t* utf8);

    // Lets every user read the file (and enter a folder); write access stays
    // with the owner, and nothing is left world-writable.
    static void GrantAllUsersFilePermission(const boost::filesystem::path& path);
    static void DumpSystemPaths();
    // "YYYY-MM-DD_hh-mm-ss", local time and UTC.
    static std::string GenDateTimeSecStr();
    static std::string GenDateTimeSecStrGMT();

    // The folder of a location before "Orvane" is appended; for ProgramData,
    // ProgramFiles, InstallationDir and Resources the folder itself. "." when
    // the system cannot give it.
    static boost::filesystem::path GetLocationPath(Location::Type location);
    // The root folder that relative paths of the location are taken from.
    static boost::filesystem::path GetLocationRoot(Location::Type location);
    // The same root, created when missing and checked for its intended access
    // (the temporary root private to this user); false when it cannot be had
    // safely.
    static bool EnsureLocationRoot(Location::Type location, boost::filesystem::path& root);
};

// stdio-style access through OpenFileAuto, for the font engine's streams.
// Modes: "w" write, "w+", "a", "a+", "r+", anything else read ('b' ignored).
ORV_API void* FileStreamOpen(const char* path, const char* mode);
// 0 for a stream FileStreamOpen made; -1 (nothing done) for any other pointer.
ORV_API int FileStreamClose(void* stream);
// Returns the number of bytes read.
ORV_API size_t FileStreamRead(void* destination, size_t size, size_t count, void* stream);
// origin 0 start, 1 current, 2 end; returns 0, or 1 for another origin or a
// position before the start.
ORV_API int FileStreamSeek(void* stream, int32_t offset, int origin);
ORV_API size_t FileStreamTell(void* stream);

namespace Detail
{
// The date text of a given time.
std::string FormatDateTime(time_t time, bool utc);
// Whether name matches a '?' and '*' pattern.
bool MatchesPattern(const std::string& name, const std::string& pattern);
} // namespace Detail
} // namespace QX
