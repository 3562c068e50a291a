#include "datalibraries/teleprompterscriptlibrary/teleprompterscriptlibrary.h"

#include <algorithm>
#include <cstring>

#include <boost/filesystem/operations.hpp>

#include "datalibraries/libraryfolders/libraryfiles.h"
#include "datalibraries/libraryfolders/libraryfolders.h"
#include "datalibraries/libraryfolders/recordfiles.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace fs = boost::filesystem;

namespace
{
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
    m_scripts.Reload();
}

bool TeleprompterScriptLibrary::CreateScript(const std::string& name, const char* text)
{
    fs::path file;
    if (!m_scripts.File(name, file, "Creating a teleprompter script"))
        return false;
    if (!WriteScriptFile(file, text))
        return false;
    if (m_scripts.Find(name) != m_scripts.records.end())
        return false;
    m_scripts.records.push_back({m_scripts.RecordPath(name), name, std::string()});
    if (!m_scripts.Save())
    {
        m_scripts.records.pop_back();
        return false;
    }
    m_scripts.isDirty = true;
    return true;
}

std::string TeleprompterScriptLibrary::GetScript(const std::string& name) const
{
    fs::path file;
    if (!m_scripts.File(name, file, "Reading a teleprompter script"))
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
    if (m_scripts.Find(name) == m_scripts.records.end())
        return;
    fs::path file;
    if (!m_scripts.File(name, file, "Replacing a teleprompter script's text") ||
        !WriteScriptFile(file, text))
        return;
    m_scripts.isDirty = true;
    m_scripts.Save();
}

void TeleprompterScriptLibrary::RenameScript(const std::string& oldName, const std::string& newName)
{
    auto it = m_scripts.Find(oldName);
    if (it == m_scripts.records.end())
        return;
    fs::path oldFile;
    fs::path newFile;
    if (!m_scripts.File(oldName, oldFile, "Renaming a teleprompter script") ||
        !m_scripts.File(newName, newFile, "Renaming a teleprompter script"))
        return;
    // A rename onto an existing file would erase that script's text.
    if (oldName != newName && LibraryFiles::Exists(newFile))
    {
        LIBRARY_WARNING("Teleprompter script \"%s\" is not renamed: a script file \"%s\" exists", oldName.c_str(),
                        newName.c_str());
        return;
    }
    // The file first: a record renamed over a file that kept its name would
    // leave the script without its text.
    const bool moved = oldName != newName && LibraryFiles::Exists(oldFile);
    if (moved)
    {
        std::string error;
        const LibraryFolders::RenameResult result = LibraryFolders::RenameNoReplace(oldFile, newFile, error);
        if (result != LibraryFolders::RenameResult::Renamed)
        {
            LIBRARY_WARNING("Teleprompter script \"%s\" is not renamed: its file cannot be renamed: %s",
                            oldName.c_str(),
                            result == LibraryFolders::RenameResult::TargetExists ? "a script file of the new name exists"
                                                                                 : error.c_str());
            return;
        }
    }
    it->name = newName;
    if (!m_scripts.Save())
    {
        // The record file still names the old file: both go back.
        it->name = oldName;
        std::string error;
        if (moved && LibraryFolders::RenameNoReplace(newFile, oldFile, error) != LibraryFolders::RenameResult::Renamed)
            LIBRARY_WARNING("Teleprompter script file \"%s\" could not get its name back: %s", newName.c_str(),
                            error.c_str());
        LIBRARY_WARNING("Teleprompter script \"%s\" is not renamed: its record could not be saved",
                        oldName.c_str());
        return;
    }
    m_scripts.isDirty = true;
}

// The list's own steps, through the ScriptList both script libraries hold.
void TeleprompterScriptLibrary::RemoveScript(const std::string& name)
{
    m_scripts.Remove(name);
}

bool TeleprompterScriptLibrary::HasScript(const std::string& name) const
{
    return m_scripts.Has(name);
}

std::vector<fs::path> TeleprompterScriptLibrary::GetScriptNames() const
{
    return m_scripts.Names();
}

void TeleprompterScriptLibrary::IncreasePosition(const std::string& name)
{
    m_scripts.Move(name, 1);
}

void TeleprompterScriptLibrary::DecreasePosition(const std::string& name)
{
    m_scripts.Move(name, -1);
}
