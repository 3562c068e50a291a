#include "datalibraries/teleprompterscriptlibrary/teleprompterscriptlibrary.h"

#include <algorithm>
#include <cstring>

#include <boost/filesystem/operations.hpp>

#include "datalibraries/libraryfolders/libraryfiles.h"
#include "datalibraries/libraryfolders/recordfiles.h"
#include "datalibraries/libraryfolders/scriptfolder.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kExtension = ".txt";

// The script file's bytes: the text as one serialised string.
bool WriteScriptFile(const fs::path& file, const char* text)
{
    const std::string value = text ? std::string(text) : std::string();
    QX::FileHandle memory(new QX::MemoryFileAppenable(), "script");
    QXSerialisation::Write(memory, value);
    return RecordFiles::WriteBytes(file, std::string(memory.GetPointerConst(), memory.GetSize()));
}
} // namespace

void Serialise(QXSerialisation::Serialiser& s, TeleprompterScriptRecord& record)
{
    s.Field(record.name);
    s.Field(record.path);
    s.Field(record.reserved);
}

void TeleprompterScriptLibrary::ReloadLibrary()
{
    m_records.clear();
    if (!ScriptFolder::Ensure(k_folder))
        return;
    const fs::path recordFile = QX::FileSystem::GetLocationRoot(QX::Location::ProgramData) / k_recordFile;
    const RecordFiles::LoadResult loaded = RecordFiles::Load(recordFile, m_records);
    if (loaded == RecordFiles::LoadResult::Missing || loaded == RecordFiles::LoadResult::Damaged)
    {
        m_records.clear();
        for (const std::string& name : ScriptFolder::Scan(k_folder, kExtension))
            m_records.push_back({std::string(k_folder) + "/" + name, name, std::string()});
        SaveRecords();
    }
    m_isDirty = true;
}

std::vector<TeleprompterScriptRecord>::iterator TeleprompterScriptLibrary::Find(const std::string& name)
{
    return std::find_if(m_records.begin(), m_records.end(),
                        [&](const TeleprompterScriptRecord& record) { return record.name == name; });
}

bool TeleprompterScriptLibrary::CreateScript(const std::string& name, const char* text)
{
    fs::path file;
    if (!ScriptFolder::ScriptFile(k_folder, name, kExtension, file, "Creating a teleprompter script"))
        return false;
    if (!WriteScriptFile(file, text))
        return false;
    if (Find(name) != m_records.end())
        return false;
    m_records.push_back({(fs::path(k_folder) / (name + kExtension)).string(), name, std::string()});
    if (!SaveRecords())
    {
        m_records.pop_back();
        return false;
    }
    m_isDirty = true;
    return true;
}

std::string TeleprompterScriptLibrary::GetScript(const std::string& name) const
{
    fs::path file;
    if (!ScriptFolder::ScriptFile(k_folder, name, kExtension, file, "Reading a teleprompter script"))
        return std::string();
    std::string bytes;
    if (RecordFiles::ReadBytes(file, bytes) != RecordFiles::LoadResult::Whole)
    {
        LIBRARY_WARNING("Teleprompter script \"%s\" has no readable file", name.c_str());
        return std::string();
    }
    try
    {
        std::string text;
        QXSerialisation::Read(QX::FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), "script"), text);
        return text;
    }
    catch (const std::exception& error)
    {
        LIBRARY_WARNING("Teleprompter script \"%s\" is damaged: %s", name.c_str(), error.what());
        return std::string();
    }
}

void TeleprompterScriptLibrary::ReplaceScriptText(const std::string& name, const char* text)
{
    if (Find(name) == m_records.end())
        return;
    fs::path file;
    if (!ScriptFolder::ScriptFile(k_folder, name, kExtension, file, "Replacing a teleprompter script's text") ||
        !WriteScriptFile(file, text))
        return;
    m_isDirty = true;
    SaveRecords();
}

void TeleprompterScriptLibrary::RenameScript(const std::string& oldName, const std::string& newName)
{
    auto it = Find(oldName);
    if (it == m_records.end())
        return;
    fs::path oldFile;
    fs::path newFile;
    if (!ScriptFolder::ScriptFile(k_folder, oldName, kExtension, oldFile, "Renaming a teleprompter script") ||
        !ScriptFolder::ScriptFile(k_folder, newName, kExtension, newFile, "Renaming a teleprompter script"))
        return;
    // A rename onto an existing file would erase that script's text.
    if (oldName != newName && LibraryFiles::Exists(newFile))
    {
        LIBRARY_WARNING("Teleprompter script \"%s\" is not renamed: a script file \"%s\" exists", oldName.c_str(),
                        newName.c_str());
        return;
    }
    it->name = newName;
    if (oldName != newName && LibraryFiles::Exists(oldFile))
    {
        boost::system::error_code ec;
        fs::rename(oldFile, newFile, ec);
        if (ec)
            LIBRARY_WARNING("Teleprompter script file \"%s\" cannot be renamed: %s", oldName.c_str(),
                            ec.message().c_str());
    }
    m_isDirty = true;
    SaveRecords();
}

void TeleprompterScriptLibrary::RemoveScript(const std::string& name)
{
    auto it = Find(name);
    if (it == m_records.end())
        return;
    fs::path file;
    if (ScriptFolder::ScriptFile(k_folder, name, kExtension, file, "Deleting a teleprompter script file"))
        QX::FileSystem::Delete(file, QX::Location::WorkingDir);
    m_records.erase(it);
    m_isDirty = true;
    SaveRecords();
}

bool TeleprompterScriptLibrary::HasScript(const std::string& name) const
{
    return std::any_of(m_records.begin(), m_records.end(),
                       [&](const TeleprompterScriptRecord& record) { return record.name == name; });
}

std::vector<fs::path> TeleprompterScriptLibrary::GetScriptNames() const
{
    std::vector<fs::path> names;
    for (const TeleprompterScriptRecord& record : m_records)
        names.emplace_back(record.name);
    return names;
}

void TeleprompterScriptLibrary::IncreasePosition(const std::string& name)
{
    Move(name, 1);
}

void TeleprompterScriptLibrary::DecreasePosition(const std::string& name)
{
    Move(name, -1);
}

void TeleprompterScriptLibrary::Move(const std::string& name, int step)
{
    if (!RecordFiles::MoveByName(m_records, name, step))
        return;
    SaveRecords();
    m_isDirty = true;
    ReloadLibrary();
}

bool TeleprompterScriptLibrary::SaveRecords()
{
    return RecordFiles::Save(QX::FileSystem::GetLocationRoot(QX::Location::ProgramData) / k_recordFile, m_records);
}
