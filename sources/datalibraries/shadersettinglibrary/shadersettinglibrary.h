#pragma once

// Saved looks of a volume: copies of the keys of a project's metadata store
// that say which renderer is active, its palette, every render option and
// slider and the channel colour switches, under a name, in the user's
// order, kept in "shaderSettings/ShaderSettingRecords.bin" of the program
// data folder. A record is detached from its project and can be applied to
// any project under any experiment. Used by one thread at a time.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qxframework/qxexport.h"

namespace QXSerialisation
{
class Serialiser;
}
namespace ProjectIO
{
class Project;
}

// Records of version 0 and 1 have no colour switches.
constexpr uint32_t k_shaderSettingLibraryVersion = 2;

struct ORV_API ShaderSettingRecord
{
    uint32_t version = k_shaderSettingLibraryVersion;
    std::string name;
    std::string activeRenderer;
    int32_t palette = 0;
    // Full keys ("<experiment>::renders::...") with their texts.
    std::vector<std::pair<std::string, std::string>> renders;
    std::vector<int32_t> colorSwitch;
};

// version, name, activeRenderer, palette, renders, then colorSwitch only
// when version is above 1.
void Serialise(QXSerialisation::Serialiser& s, ShaderSettingRecord& record);

// Not a ScriptList as the script libraries are: a record has no file of its
// own, no file is adopted, and nothing watches for changes.
class ORV_API ShaderSettingLibrary
{
public:
    static constexpr const char* k_folder = "shaderSettings";
    static constexpr const char* k_recordFile = "shaderSettings/ShaderSettingRecords.bin";

    // Rebuilds the list from the record file; a missing folder is made. A
    // damaged file (kept as ".corrupt") gives its whole records. Never throws.
    void ReloadLibrary();

    // Captures the project's current look as a new last record. False, with
    // nothing appended, when a stored value does not decode, a key cannot be
    // formed or the record file cannot be written.
    bool AddShaderSetting(const std::string& name, ProjectIO::Project& project);
    // Writes the first record of the name into the project's store under its
    // current experiment; keys the record does not mention stay.
    void LoadShaderSetting(const std::string& name, ProjectIO::Project& project);
    void RemoveShaderSetting(const std::string& name);
    bool HasShaderSetting(const std::string& name) const;
    std::vector<std::string> GetShaderSettingNames() const;
    void IncreasePosition(const std::string& name);
    void DecreasePosition(const std::string& name);

    const std::vector<ShaderSettingRecord>& GetRecords() const { return m_records; }

private:
    bool SaveRecords();
    void Move(const std::string& name, int step);
    std::vector<ShaderSettingRecord>::iterator Find(const std::string& name);

    std::vector<ShaderSettingRecord> m_records;
};
