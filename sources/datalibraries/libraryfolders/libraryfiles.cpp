#include "datalibraries/libraryfolders/libraryfiles.h"

#include <exception>
#include <memory>

#include <boost/filesystem/operations.hpp>
#include <json/json.h>

#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = boost::filesystem;

namespace LibraryFiles
{
namespace
{
// Writes the bytes into the writer's temporary file and lets every user
// read it before it is put in place.
bool Fill(QX::AtomicFileWriter& writer, const std::string& bytes, std::string& error)
{
    if (!writer.Valid() || (!bytes.empty() && !writer.GetHandle().Write(bytes.data(), bytes.size())))
    {
        error = writer.GetError().empty() ? "the file cannot be written" : writer.GetError();
        return false;
    }
    QX::FileSystem::GrantAllUsersFilePermission(writer.GetHandle().GetPath());
    return true;
}
} // namespace

bool Exists(const fs::path& path)
{
    boost::system::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool WriteWholeFile(const fs::path& path, const std::string& bytes, bool replace, std::string& error)
{
    QX::AtomicFileWriter writer(path);
    if (!Fill(writer, bytes, error))
        return false;
    if (replace ? writer.Commit() : writer.CommitNew())
        return true;
    error = writer.GetError();
    return false;
}

bool CopyWholeFile(const fs::path& source, const fs::path& destination, std::string& error)
{
    std::string bytes;
    if (!QX::FileSystem::IsFile(source, QX::Location::WorkingDir) ||
        !QX::FileSystem::OpenFile(source, QX::IFile::FILE_READ, QX::Location::WorkingDir).ReadAll(bytes))
    {
        error = "it cannot be read";
        return false;
    }
    return WriteWholeFile(destination, bytes, true, error);
}

bool KeepCopy(const fs::path& path, const std::string& bytes, std::string& kept, std::string& error)
{
    kept.clear();
    for (int n = 1; n <= 1000; ++n)
    {
        const fs::path copy = path.string() + ".corrupt" + (n == 1 ? std::string() : "." + std::to_string(n));
        if (Exists(copy))
        {
            std::string old;
            if (QX::FileSystem::OpenFile(copy, QX::IFile::FILE_READ, QX::Location::WorkingDir).ReadAll(old) &&
                old == bytes)
                return true;
            continue;
        }
        if (WriteWholeFile(copy, bytes, false, error))
        {
            kept = copy.string();
            return true;
        }
        // Another process may have taken the name meanwhile.
        if (!Exists(copy))
            return false;
    }
    error = "every name for a copy is taken";
    return false;
}

bool ParseJson(const std::string& text, Json::Value& root, std::string& errors)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try
    {
        return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    }
    catch (const std::exception& e)
    {
        errors = e.what();
        return false;
    }
}
} // namespace LibraryFiles
