/*
 * Serves a Zarr store from a folder on disk, turning each key into a path below that folder before
 * the file system is asked. Open sets the root that the other calls resolve against, so it has to
 * come first. A key that KeyToPath refuses looks the same to callers as an absent object.
 */
#include "foundation/voxels/zarr/zarrstore.h"

#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace Zarr
{
Store::~Store() = default;

bool KeyToPath(const boost::filesystem::path& root, const boost::filesystem::path& key,
               boost::filesystem::path& result)
{
    // The generic form keeps a root name or a leading '/' visible to the check.
    return QX::SafePath::JoinUnder(root, key.generic_string(), result);
}

bool LocalStore::Open(const boost::filesystem::path& path, const boost::filesystem::path&)
{
    // The root is replaced before the checks, so it stays changed even when Open returns false.
    root = QX::FileSystem::GetAbsolutePath(path, QX::Location::WorkingDir);
    if (root.empty() || !QX::FileSystem::IsDirectory(root, QX::Location::WorkingDir))
        return false;
    return QX::FileSystem::IsFile(root / ".zattrs", QX::Location::WorkingDir) ||
           QX::FileSystem::IsFile(root / "zarr.json", QX::Location::WorkingDir);
}

bool LocalStore::Exists(const boost::filesystem::path& key)
{
    boost::filesystem::path path;
    return KeyToPath(root, key, path) && QX::FileSystem::IsFile(path, QX::Location::WorkingDir);
}

QX::FileHandle LocalStore::Read(const boost::filesystem::path& key, bool)
{
    // No cache stands before the disk, so the flag makes no difference.
    return Read(key);
}

QX::FileHandle LocalStore::Read(const boost::filesystem::path& key)
{
    boost::filesystem::path path;
    if (!KeyToPath(root, key, path))
        return QX::FileHandle();
    return QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
}
} // namespace Zarr
