#include "datalibraries/libraryfolders/scriptfolder.h"

#include <boost/filesystem/operations.hpp>

#include "datalibraries/libraryfolders/libraryfiles.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;

namespace ScriptFolder
{
fs::path Absolute(const std::string& folder)
{
    return QX::FileSystem::GetLocationRoot(QX::Location::ProgramData) / folder;
}

bool Ensure(const std::string& folder)
{
    const fs::path path = Absolute(folder);
    boost::system::error_code ec;
    if (fs::is_directory(path, ec))
        return true;
    fs::path root;
    if (!QX::FileSystem::EnsureLocationRoot(QX::Location::ProgramData, root) || !QX::FileSystem::MkDir(path))
        LIBRARY_WARNING("Folder %s cannot be made", path.string().c_str());
    return false;
}

bool ScriptFile(const std::string& folder, const std::string& name, const std::string& extension, fs::path& file,
                const char* what)
{
    std::string reason = QX::SafePath::CheckFileName(name);
    if (reason.empty())
        reason = QX::SafePath::CheckFileName(name + extension);
    if (!reason.empty())
    {
        LIBRARY_WARNING("%s refused for script name \"%s\": %s", what, name.c_str(), reason.c_str());
        return false;
    }
    file = Absolute(folder) / (name + extension);
    return true;
}

std::vector<std::string> Scan(const std::string& folder, const std::string& extension)
{
    std::vector<std::string> files;
    QX::FileSystem::GetFileList(Absolute(folder).string() + "/*" + extension, files);
    std::vector<std::string> names;
    for (const std::string& file : files)
    {
        const std::string name = file.substr(0, file.size() - extension.size());
        // A name that could not be found again as a file is no script.
        if (QX::SafePath::IsSafeFileName(name))
            names.push_back(name);
    }
    return names;
}
} // namespace ScriptFolder
