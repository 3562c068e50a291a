// The metadata archive ".ovm": a zip of the store folder's files, written
// when a project closes. Every back end archives its store this way.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "platform/filelock/filelock.h"
#include "projectfileio/project/projectstore.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxfilesystem/zipwriter.h"

namespace fs = boost::filesystem;

namespace ProjectIO
{
bool ReadWholeFile(const fs::path& path, std::string& bytes)
{
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    return file.Valid() && file.ReadAll(bytes);
}

bool SyncPath(const fs::path& path, bool folder)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

bool ArchiveStoreFolder(const fs::path& store, const fs::path& archive, const fs::path& backup, int zipMethod,
                        const std::function<void(std::string&)>& transform)
{
    if (archive.empty() || store.empty())
        return false;
    // A store file as it goes into the archive.
    auto entryBytes = [&](const std::string& name, std::string& bytes) {
        if (!ReadWholeFile(store / name, bytes))
            return false;
        if (transform && !bytes.empty())
            transform(bytes);
        return true;
    };

    boost::system::error_code error;
    std::vector<std::string> names;
    bool onlyFiles = true;
    for (fs::directory_iterator it(store, error), end; !error && it != end; it.increment(error))
    {
        if (fs::is_regular_file(it->symlink_status()))
            names.push_back(it->path().filename().string());
        else
            onlyFiles = false;
    }
    if (error)
    {
        Print(PRINT_ERROR, "The metadata folder %s cannot be listed: %s; it is kept.", store.c_str(),
              error.message().c_str());
        return false;
    }
    std::sort(names.begin(), names.end());

    const fs::path temporary = archive.string() + ".tmp";
    // Held until the new archive is in place: the next opening's sweep of
    // leftovers leaves a temporary file that is being written alone, and a
    // second close of the project waits for this one.
    Platform::PathLock lock;
    for (int attempt = 0; attempt < 8; ++attempt)
        if (lock.Lock(temporary.string(), true, true) != Platform::PathLock::GONE)
            break;
    auto fail = [&](const std::string& why) {
        fs::remove(temporary, error);
        Print(PRINT_ERROR, "The metadata archive %s was not written (%s); the metadata stays in %s.", archive.c_str(),
              why.c_str(), store.c_str());
        return false;
    };

    // Write the archive.
    {
        QX::FileHandle zipfile = QX::FileSystem::OpenFile(temporary, QX::IFile::FILE_WRITE, QX::Location::WorkingDir);
        OVASSERT(zipfile.Valid(), "Can not create zip file!.");
        if (!zipfile.Valid())
            return fail("cannot create " + temporary.string());
        bool added = true;
        bool closed = false;
        {
            QX::ZipWriter zip(zipfile);
            for (const std::string& name : names)
            {
                QX::FileHandle file =
                    QX::FileSystem::OpenFile(store / name, QX::IFile::FILE_READ, QX::Location::WorkingDir);
                std::string transformed;
                if (file.Valid() && transform)
                {
                    file = entryBytes(name, transformed)
                               ? QX::FileHandle(new QX::MemoryFileNoCopy(transformed.data(), transformed.size()),
                                                store / name)
                               : QX::FileHandle();
                }
                OVASSERT(file.Valid(), "Can not create zip file!.");
                if (!file.Valid() || !zip.AddFile(name, file, zipMethod))
                {
                    added = false;
                    break;
                }
            }
            closed = zip.Close();
        }
        zipfile = QX::FileHandle();
        if (!added || !closed)
            return fail("writing the archive failed");
    }
    if (!SyncPath(temporary, false))
        return fail("it could not be synced to disk");

    // Read it back: every file of the store must come out as it went in.
    {
        QX::FileHandle written = QX::FileSystem::OpenFile(temporary, QX::IFile::FILE_READ, QX::Location::WorkingDir);
        QX::ZipReader reader(written);
        if (!reader.IsValid() || reader.GetEntryCount() != static_cast<int>(names.size()))
            return fail("the written archive does not read back");
        for (const std::string& name : names)
        {
            std::string original;
            std::string stored;
            QX::FileHandle entry = reader.OpenFile(fs::path(name));
            if (!entryBytes(name, original) || !entry.Valid() || !entry.ReadAll(stored) || stored != original)
                return fail("entry " + name + " does not read back");
        }
    }

    // Keep the archive being replaced as the backup, then swap in the new one.
    // A damaged archive never replaces the backup that may be all that is left.
    bool previousReadable = false;
    if (fs::exists(archive, error))
    {
        QX::FileHandle previous = QX::FileSystem::OpenFile(archive, QX::IFile::FILE_READ, QX::Location::WorkingDir);
        QX::ZipReader reader(previous);
        previousReadable = previous.Valid() && reader.IsValid();
        if (!previousReadable)
            Print(PRINT_WARNING, "The metadata archive %s is damaged; it does not become the backup.", archive.c_str());
    }
    if (previousReadable && !backup.empty())
    {
        std::string previous;
        QX::AtomicFileWriter copy(backup);
        if (!ReadWholeFile(archive, previous) || !copy.Valid() ||
            (!previous.empty() && !copy.GetHandle().Write(previous.data(), previous.size())) || !copy.Commit())
            Print(PRINT_WARNING, "The backup %s of the metadata archive could not be written: %s", backup.c_str(),
                  copy.GetError().c_str());
    }
    fs::rename(temporary, archive, error);
    if (error)
        return fail("it could not replace the old archive: " + error.message());
    SyncPath(archive.parent_path(), true);

    if (!onlyFiles)
    {
        // The archive holds files only; whatever else is there stays.
        Print(PRINT_WARNING, "The metadata folder %s holds more than files; it is kept.", store.c_str());
        return true;
    }
    RemoveStoreFolder(store, error);
    if (error)
        Print(PRINT_WARNING, "The metadata folder %s could not be removed: %s", store.c_str(), error.message().c_str());
    return true;
}
} // namespace ProjectIO
