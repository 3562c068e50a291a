#include "datalibraries/libraryfolders/libraryfiles.h"

#include <exception>
#include <memory>

#include <boost/filesystem/operations.hpp>
#include <json/json.h>

#include "logging/logging.h"
#include "misc/jsontext.h"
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

bool SaveInProgramData(const char* fileName, const std::string& text, const char* what)
{
    fs::path folder;
    std::string error = "the program data folder cannot be used";
    if (QX::FileSystem::EnsureLocationRoot(QX::Location::ProgramData, folder) &&
        WriteWholeFile(folder / fileName, text, true, error))
        return true;
    Print(PRINT_ERROR, "The %s %s was not saved: %s", what, (folder / fileName).c_str(), error.c_str());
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

bool KeepCopy(const fs::path& path, const std::string& bytes, std::string& kept, std::string& error,
              const char* suffix)
{
    kept.clear();
    for (int n = 1; n <= 1000; ++n)
    {
        const fs::path copy = path.string() + suffix + (n == 1 ? std::string() : "." + std::to_string(n));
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

void PendingCopy::Set(const fs::path& path, const std::string& bytes, const char* suffix)
{
    m_path = path;
    m_bytes = bytes;
    m_suffix = suffix;
    m_pending = true;
}

bool PendingCopy::Keep(const char* what)
{
    if (!m_pending)
        return true;
    std::string kept;
    std::string error;
    if (!KeepCopy(m_path, m_bytes, kept, error, m_suffix.c_str()))
    {
        LIBRARY_WARNING("The %s %s cannot be kept as a copy (%s); it is not replaced.", what, m_path.c_str(),
                        error.c_str());
        return false;
    }
    if (!kept.empty())
        LIBRARY_WARNING("The %s as it was is kept as %s.", what, kept.c_str());
    m_pending = false;
    m_bytes.clear();
    return true;
}

bool PendingCopy::Take(const fs::path& path, const std::string& bytes, const char* suffix, const char* what)
{
    Set(path, bytes, suffix);
    return Keep(what);
}

JsonFileState ReadVersionedJson(const fs::path& path, const char* version, const char* what, Json::Value& root,
                                std::string& bytes, PendingCopy& pending)
{
    bytes.clear();
    root = Json::Value();
    if (!Exists(path))
        return JsonFileState::Missing;
    if (!QX::FileSystem::IsFile(path, QX::Location::WorkingDir) ||
        !QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir).ReadAll(bytes))
    {
        LIBRARY_WARNING("The %s %s cannot be read; it stays empty.", what, path.c_str());
        bytes.clear();
        return JsonFileState::Unreadable;
    }
    std::string errors;
    if (!ParseJson(bytes, root, &errors, JsonComments::Dropped) || !root.isObject())
    {
        LIBRARY_WARNING("Failed to parse %s: %s", what, errors.empty() ? "it is not a JSON object" : errors.c_str());
        root = Json::Value();
        pending.Take(path, bytes, ".corrupt", what);
        return JsonFileState::Damaged;
    }
    const Json::Value& found = root["Version"];
    if (!found.isString() || found.asString() != version)
    {
        LIBRARY_WARNING("The %s %s is not of version %s; nothing of it is loaded.", what, path.c_str(), version);
        root = Json::Value();
        pending.Take(path, bytes, ".unread", what);
        return JsonFileState::OtherVersion;
    }
    return JsonFileState::Read;
}

Json::Value TextArray(const std::vector<std::string>& texts)
{
    Json::Value array(Json::arrayValue);
    for (const std::string& text : texts)
        array.append(text);
    return array;
}
} // namespace LibraryFiles
