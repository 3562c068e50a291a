#pragma once

// What the two script libraries share: their folder below the program data
// folder, the file of a script name, the scan that adopts the scripts
// already in the folder, and the ordered list of records over them.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "datalibraries/libraryfolders/recordfiles.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace ScriptFolder
{
// The folder's absolute path below the program data folder.
boost::filesystem::path Absolute(const std::string& folder);
// Makes the folder when missing; true when it was there already.
bool Ensure(const std::string& folder);
// The script file folder/name + extension, absolute; false (warned, what
// says what was refused) when name is not one safe file name.
bool ScriptFile(const std::string& folder, const std::string& name, const std::string& extension,
                boost::filesystem::path& file, const char* what);
// The names (without the extension) of the folder's files ending in
// extension, in listing order.
std::vector<std::string> Scan(const std::string& folder, const std::string& extension);
} // namespace ScriptFolder

// The list of a script library: records (path and name first) of the
// scripts in folder, one file folder/name + extension each, in the user's
// order, which the record file keeps. The libraries hold one each and differ
// only in their record and in what they write into the files.
template <typename Record>
class ScriptList
{
public:
    // what names a script in warnings ("Python script").
    ScriptList(const char* folder, const char* recordFile, const char* extension, const char* what)
        : m_folder(folder), m_recordFile(recordFile), m_extension(extension), m_what(what)
    {
    }

    // Rebuilds the list: a missing folder is made (the list stays empty);
    // else the record file is read, or, when there is none or it is damaged
    // (kept as ".corrupt"), the folder's files of the extension are adopted
    // in listing order and the record file written. Never throws.
    void Reload();
    // Deletes the first record of the name and its file.
    void Remove(const std::string& name);
    // Swaps the named record with its neighbour (step +1 or -1), saves and
    // reloads.
    void Move(const std::string& name, int step);

    bool Has(const std::string& name) const { return RecordFiles::HasName(records, name); }
    std::vector<boost::filesystem::path> Names() const { return RecordFiles::Names<boost::filesystem::path>(records); }
    typename std::vector<Record>::iterator Find(const std::string& name)
    {
        return RecordFiles::FindByName(records, name);
    }
    // The file of a script name; false (warned with what) when the name is
    // not one safe file name.
    bool File(const std::string& name, boost::filesystem::path& file, const std::string& what) const
    {
        return ScriptFolder::ScriptFile(m_folder, name, m_extension, file, what.c_str());
    }
    // The path a new record of the name keeps, relative to the program data
    // folder.
    std::string RecordPath(const std::string& name) const
    {
        return (boost::filesystem::path(m_folder) / (name + m_extension)).string();
    }
    bool Save() { return RecordFiles::Save(RecordFiles::InProgramData(m_recordFile), records); }

    std::vector<Record> records;
    bool isDirty = false;

private:
    const char* m_folder;
    const char* m_recordFile;
    const char* m_extension;
    const char* m_what;
};

template <typename Record>
void ScriptList<Record>::Reload()
{
    records.clear();
    if (!ScriptFolder::Ensure(m_folder))
        return;
    const RecordFiles::LoadResult loaded = RecordFiles::Load(RecordFiles::InProgramData(m_recordFile), records);
    if (loaded == RecordFiles::LoadResult::Missing || loaded == RecordFiles::LoadResult::Damaged)
    {
        records.clear();
        for (const std::string& name : ScriptFolder::Scan(m_folder, m_extension))
        {
            Record record{};
            record.path = std::string(m_folder) + "/" + name;
            record.name = name;
            records.push_back(std::move(record));
        }
        Save();
    }
    isDirty = true;
}

template <typename Record>
void ScriptList<Record>::Remove(const std::string& name)
{
    auto it = Find(name);
    if (it == records.end())
        return;
    boost::filesystem::path file;
    // A record whose name is no file name has no file to delete.
    if (File(name, file, "Deleting a " + std::string(m_what) + " file"))
        QX::FileSystem::Delete(file, QX::Location::WorkingDir);
    records.erase(it);
    isDirty = true;
    Save();
}

template <typename Record>
void ScriptList<Record>::Move(const std::string& name, int step)
{
    if (!RecordFiles::MoveByName(records, name, step))
        return;
    Save();
    isDirty = true;
    Reload();
}
