#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/learningmodules/learningmodule.h"
#include "narration/narrationfile/narrationfile.h"
#include "presentations/presentationfile/presentationfile.h"
#include "qxframework/qxexport.h"

// File-level operations on narrations. Writes go through a temporary file
// renamed into place: a failed or interrupted write leaves the old file.
// Failures throw std::runtime_error with the serialisation message.
class ORV_API NarrationFileWriter
{
public:
    // A version-5 narration written to "narration/<name>.ovn" in the program
    // data folder. The name must be one safe file name; else nothing is
    // written and the error says why. The audio is copied from its position.
    void WriteFile(int minBuildNumber, const std::string& name, QX::FileHandle recording, int durationSeconds,
                   std::vector<std::string> projectNames, std::vector<std::string> supplementaryFilePaths,
                   QX::FileHandle preview, QX::FileHandle audioTrack,
                   std::map<double, NarrationFile::NarrationIndexEntry> index,
                   std::map<double, Raster> seekThumbnails);
    // At its own version, to a path relative to the program data folder.
    void WriteFile(NarrationFile narration, const boost::filesystem::path& path);
    static void WriteFileWorkingDir(NarrationFile narration, const boost::filesystem::path& path);
    static NarrationFile ReadFileWorkingDir(const boost::filesystem::path& path);
    static void WriteOVAWorkingDir(LearningModule module, const boost::filesystem::path& path);
    static LearningModule ReadOVAWorkingDir(const boost::filesystem::path& path);

    // Shares the presentation narration's blobs; no project names or files,
    // build number 0.
    static NarrationFile GetAsNarrationFile(PresentationFile::Narration& narration);

    // The projects the recording opens and the supplemental images it shows.
    // Items carry no length, so every item is decoded against a scratch
    // state; a record running past the recording, an unknown item or one cut
    // short throws.
    static std::set<std::string> GetNarrationProjects(QX::FileHandle& recording);
    static std::set<std::string> GetNarrationFiles(QX::FileHandle& recording);

    // Every reference to a project (recording, index snapshots, project
    // list) names newName; the index's file offsets follow the grown records.
    // Throws on a damaged recording, leaving the narration unchanged.
    static void SwapProjectReference(NarrationFile& narration, const std::string& newName);

    // The stored size of a string and of a string list.
    size_t GetSerializedSize(const std::string& value) const;
    size_t GetSerializedSize(const std::vector<std::string>& values) const;
};

namespace NarrationFiles
{
// Writes through QX::AtomicFileWriter at target; write is handed the
// temporary file. Throws, leaving any old file, when it cannot be opened or
// written.
ORV_API void WriteAtomically(const boost::filesystem::path& target,
                             const std::function<void(QX::FileHandle&)>& write);
// The same, but only where no file of that name exists: false, with
// nothing written, when one does (also when it appears meanwhile).
ORV_API bool WriteNewAtomically(const boost::filesystem::path& target,
                                const std::function<void(QX::FileHandle&)>& write);
// Opens an existing file for reading; throws naming the path otherwise.
ORV_API QX::FileHandle OpenForReading(const boost::filesystem::path& path);
// The program data path of a relative path; throws when there is none.
ORV_API boost::filesystem::path ProgramDataPath(const boost::filesystem::path& relative);
} // namespace NarrationFiles
