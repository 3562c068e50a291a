#include "datalibraries/libraryfolders/recordfiles.h"

#include <boost/filesystem/operations.hpp>

#include "datalibraries/libraryfolders/libraryfiles.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = boost::filesystem;

namespace RecordFiles
{
LoadResult ReadBytes(const fs::path& path, std::string& bytes)
{
    bytes.clear();
    boost::system::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return LoadResult::Missing;
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (!file.Valid() || !file.ReadAll(bytes))
    {
        LIBRARY_WARNING("Record file %s cannot be read; it is left as it is", path.string().c_str());
        bytes.clear();
        return LoadResult::Unreadable;
    }
    return LoadResult::Whole;
}

void KeepDamaged(const fs::path& path, const std::string& bytes, const std::string& why)
{
    std::string kept;
    std::string error;
    if (!LibraryFiles::KeepCopy(path, bytes, kept, error))
        LIBRARY_WARNING("Record file %s is damaged (%s) and no copy of it could be kept: %s", path.string().c_str(),
                        why.c_str(), error.c_str());
    else
        LIBRARY_WARNING("Record file %s is damaged (%s); only its whole records are used, the file is kept as %s",
                        path.string().c_str(), why.c_str(), kept.empty() ? "an earlier copy" : kept.c_str());
}

fs::path InProgramData(const std::string& recordFile)
{
    return QX::FileSystem::GetLocationRoot(QX::Location::ProgramData) / recordFile;
}

bool WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::string error;
    if (LibraryFiles::WriteWholeFile(path, bytes, true, error))
        return true;
    LIBRARY_WARNING("Record file %s cannot be written: %s", path.string().c_str(), error.c_str());
    return false;
}
} // namespace RecordFiles
