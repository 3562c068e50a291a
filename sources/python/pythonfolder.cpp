#include "python/pythonfolder.h"

#include "qxframework/qxfilesystem/filesystem.h"

boost::filesystem::path GetPythonFolder()
{
    return QX::FileSystem::GetAbsolutePath("python", QX::Location::InstallationDir);
}
