#pragma once

// The user's Python scripts in "pythonScripts" of the program data folder,
// in the user's order, which "pythonScripts/PythonScriptRecords.bin" keeps.
// The script files are the host's; the library only deletes them. Used by
// one thread at a time.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "datalibraries/libraryfolders/scriptfolder.h"
#include "qxframework/qxexport.h"

namespace QXSerialisation
{
class Serialiser;
}

struct ORV_API PythonScriptRecord
{
    std::string path;
    std::string name;
};

// Name, then path.
void Serialise(QXSerialisation::Serialiser& s, PythonScriptRecord& record);

class ORV_API PythonScriptLibrary
{
public:
    static constexpr const char* k_folder = "pythonScripts";
    static constexpr const char* k_recordFile = "pythonScripts/PythonScriptRecords.bin";

    // Rebuilds the list: a missing folder is made (the list stays empty);
    // else the record file is read, or, when there is none or it is damaged
    // (kept as ".corrupt"), the folder's ".py" files are adopted in listing
    // order and the record file written. Never throws.
    void ReloadLibrary();

    // Appends {path, name}; false when name is not one safe file name or
    // the record file could not be written (nothing changes then).
    bool AddScript(const std::string& name, const std::string& path);
    // Deletes the first record of the name and its ".py" file.
    void RemoveScript(const std::string& name);
    bool HasScript(const std::string& name) const;
    std::vector<boost::filesystem::path> GetScriptNames() const;
    void IncreasePosition(const std::string& name);
    void DecreasePosition(const std::string& name);

    bool GetIsDirty() const { return m_scripts.isDirty; }
    void SetIsDirty(bool dirty) { m_scripts.isDirty = dirty; }

    const std::vector<PythonScriptRecord>& GetRecords() const { return m_scripts.records; }

private:
    // The list, its file and the files of the scripts: what the script
    // libraries share.
    ScriptList<PythonScriptRecord> m_scripts{k_folder, k_recordFile, ".py", "Python script"};
};
