#include "python/pythonfolder.h"

#include "platform/folders/knownfolders.h"
#include "qxframework/qxfilesystem/filesystem.h"

boost::filesystem::path GetPythonFolder()
{
    return QX::FileSystem::GetAbsolutePath("python", QX::Location::InstallationDir);
}

std::wstring GetPythonHomePath()
{
    // Without the library's own location the file system falls back to ".",
    // which would let whatever lies in the current folder into sys.path.
    if (Platform::GetModuleFolder().empty())
        return std::wstring();
    return GetPythonFolder().wstring();
}
