#pragma once

// The teleprompter's scripts in "scripts" of the program data folder, one
// ".txt" file each holding the text as one serialised string (i32 length,
// bytes), in the user's order, which "scripts/ScriptRecords.bin" keeps.
// Used by one thread at a time.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "datalibraries/libraryfolders/scriptfolder.h"
#include "qxframework/qxexport.h"

namespace QXSerialisation
{
class Serialiser;
}

struct ORV_API TeleprompterScriptRecord
{
    std::string path;
    std::string name;
    std::string reserved;
};

// Name, path, then reserved.
void Serialise(QXSerialisation::Serialiser& s, TeleprompterScriptRecord& record);

class ORV_API TeleprompterScriptLibrary
{
public:
    static constexpr const char* k_folder = "scripts";
    static constexpr const char* k_recordFile = "scripts/ScriptRecords.bin";

    // As PythonScriptLibrary::ReloadLibrary, over the folder's ".txt" files.
    void ReloadLibrary();

    // Writes the script file, then appends a record when the name is new.
    // False when the name is known (its text is rewritten all the same), is
    // not one safe file name, or a file could not be written.
    bool CreateScript(const std::string& name, const char* text);
    // The text of the script file; empty (warned) when it is missing or
    // does not hold one whole text.
    std::string GetScript(const std::string& name) const;
    void ReplaceScriptText(const std::string& name, const char* text);
    // Renames the first record of oldName and its file. Refused (warned),
    // with the record and the file as they were, when newName is not one
    // safe file name, another script file already has it, the file cannot
    // be renamed or the record file cannot be saved.
    void RenameScript(const std::string& oldName, const std::string& newName);
    void RemoveScript(const std::string& name);
    bool HasScript(const std::string& name) const;
    std::vector<boost::filesystem::path> GetScriptNames() const;
    void IncreasePosition(const std::string& name);
    void DecreasePosition(const std::string& name);

    bool GetIsDirty() const { return m_scripts.isDirty; }
    void SetIsDirty(bool dirty) { m_scripts.isDirty = dirty; }

    const std::vector<TeleprompterScriptRecord>& GetRecords() const { return m_scripts.records; }

private:
    // The list, its file and the files of the scripts: what the script
    // libraries share.
    ScriptList<TeleprompterScriptRecord> m_scripts{k_folder, k_recordFile, ".txt", "teleprompter script"};
};
