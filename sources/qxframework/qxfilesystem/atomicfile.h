#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

namespace QX
{
// Writes a file so that it is either wholly replaced or left as it was: the
// bytes go to a fresh temporary file in the target's folder, which Commit
// renames over the target. The old file is never deleted first; a writer
// destroyed without Commit removes its temporary file.
class ORV_API AtomicFileWriter
{
public:
    // permissions: the mode bits the new file gets (for example 0600), or -1
    // to keep those of the file it replaces (a new file gets what a plain
    // create would give it).
    explicit AtomicFileWriter(const boost::filesystem::path& target, int permissions = -1);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // The temporary file is open for writing (and reading).
    bool Valid() const;
    FileHandle& GetHandle() { return m_handle; }
    const boost::filesystem::path& GetTargetPath() const { return m_target; }

    // Flushes and renames the temporary file over the target, first syncing
    // it to disk when a file is being replaced. False when a write failed or
    // the rename did; the target is then untouched and GetError says why.
    bool Commit();
    // As Commit, but only when no file of the target's name exists: an
    // existing one is never replaced (false, and GetError says so).
    bool CommitNew();
    // Removes the temporary file; the target stays as it was.
    void Discard();
    const std::string& GetError() const { return m_error; }

private:
    // Flushes (and syncs when asked) and closes the temporary file.
    bool FinishWriting(bool sync);

    boost::filesystem::path m_target;
    boost::filesystem::path m_temporary;
    FileHandle m_handle;
    int m_descriptor = -1;
    std::string m_error;
};
} // namespace QX
