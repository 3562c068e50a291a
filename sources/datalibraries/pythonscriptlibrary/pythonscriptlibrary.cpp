#include "datalibraries/pythonscriptlibrary/pythonscriptlibrary.h"

#include <algorithm>

#include <boost/filesystem/operations.hpp>

#include "datalibraries/libraryfolders/libraryfiles.h"
#include "datalibraries/libraryfolders/recordfiles.h"
#include "datalibraries/libraryfolders/scriptfolder.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kExtension = ".py";
}

void Serialise(QXSerialisation::Serialiser& s, PythonScriptRecord& record)
{
    s.Field(record.name);
    s.Field(record.path);
}

void PythonScriptLibrary::ReloadLibrary()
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
            m_records.push_back({std::string(k_folder) + "/" + name, name});
        SaveRecords();
    }
    m_isDirty = true;
}

bool PythonScriptLibrary::AddScript(const std::string& name, const std::string& path)
{
    fs::path file;
    if (!ScriptFolder::ScriptFile(k_folder, name, kExtension, file, "Adding a Python script"))
        return false;
    m_records.push_back({path, name});
    if (!SaveRecords())
    {
        m_records.pop_back();
        return false;
    }
    m_isDirty = true;
    return true;
}

void PythonScriptLibrary::RemoveScript(const std::string& name)
{
    auto it = std::find_if(m_records.begin(), m_records.end(),
                           [&](const PythonScriptRecord& record) { return record.name == name; });
    if (it == m_records.end())
        return;
    fs::path file;
    // A record whose name is no file name has no file to delete.
    if (ScriptFolder::ScriptFile(k_folder, name, kExtension, file, "Deleting a Python script file"))
        QX::FileSystem::Delete(file, QX::Location::WorkingDir);
    m_records.erase(it);
    m_isDirty = true;
    SaveRecords();
}

bool PythonScriptLibrary::HasScript(const std::string& name) const
{
    return std::any_of(m_records.begin(), m_records.end(),
                       [&](const PythonScriptRecord& record) { return record.name == name; });
}

std::vector<fs::path> PythonScriptLibrary::GetScriptNames() const
{
    std::vector<fs::path> names;
    for (const PythonScriptRecord& record : m_records)
        names.emplace_back(record.name);
    return names;
}

void PythonScriptLibrary::IncreasePosition(const std::string& name)
{
    Move(name, 1);
}

void PythonScriptLibrary::DecreasePosition(const std::string& name)
{
    Move(name, -1);
}

void PythonScriptLibrary::Move(const std::string& name, int step)
{
    if (!RecordFiles::MoveByName(m_records, name, step))
        return;
    SaveRecords();
    m_isDirty = true;
    ReloadLibrary();
}

bool PythonScriptLibrary::SaveRecords()
{
    return RecordFiles::Save(QX::FileSystem::GetLocationRoot(QX::Location::ProgramData) / k_recordFile, m_records);
}
