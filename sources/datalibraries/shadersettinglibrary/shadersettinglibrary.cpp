#include "datalibraries/shadersettinglibrary/shadersettinglibrary.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <boost/filesystem/path.hpp>

#include "datalibraries/libraryfolders/libraryfiles.h"
#include "datalibraries/libraryfolders/recordfiles.h"
#include "datalibraries/libraryfolders/scriptfolder.h"
#include "logging/logging.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/project/project.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kActiveRenderer = "activeRenderer";
constexpr const char* kPalette = "palette";
constexpr const char* kRenders = "renders::";
constexpr const char* kColorSwitch = "colorSwitch::";

// The value under key decoded as T: true with the fallback when the key is
// absent, false (warned) when its bytes do not decode.
template <typename T>
bool GetStored(const ProjectIO::DBAccessor& db, const std::string& key, T& value)
{
    std::string bytes;
    if (!db.GetRaw(key, &bytes))
        return true;
    try
    {
        ProjectIO::ValueReader reader(bytes);
        ProjectIO::ReadValue(reader, value);
        return true;
    }
    catch (const std::exception& error)
    {
        LIBRARY_WARNING("Shader setting not saved: the value of %s does not decode (%s)", key.c_str(), error.what());
        return false;
    }
}
} // namespace

void Serialise(QXSerialisation::Serialiser& s, ShaderSettingRecord& record)
{
    s.Field(record.version);
    s.Field(record.name);
    s.Field(record.activeRenderer);
    s.Field(record.palette);
    s.Field(record.renders);
    if (record.version > 1)
        s.Field(record.colorSwitch);
}

void ShaderSettingLibrary::ReloadLibrary()
{
    m_records.clear();
    if (!ScriptFolder::Ensure(k_folder))
        return;
    // A damaged file leaves the records read whole before the damage.
    RecordFiles::Load(RecordFiles::InProgramData(k_recordFile), m_records);
}

bool ShaderSettingLibrary::AddShaderSetting(const std::string& name, ProjectIO::Project& project)
{
    const ProjectIO::DBAccessor db = project.GetDBAccessor();
    const std::string activeRendererKey = db.ScopedKey(kActiveRenderer);
    const std::string paletteKey = db.ScopedKey(kPalette);
    const std::string rendersKey = db.ScopedKey(kRenders);
    const std::string colorSwitchKey = db.ScopedKey(kColorSwitch);
    if (activeRendererKey.empty() || paletteKey.empty() || rendersKey.empty() || colorSwitchKey.empty())
    {
        LIBRARY_WARNING("Shader setting \"%s\" not saved: the experiment's keys cannot be formed", name.c_str());
        return false;
    }

    ShaderSettingRecord record;
    record.name = name;
    if (!GetStored(db, activeRendererKey, record.activeRenderer) || !GetStored(db, colorSwitchKey, record.colorSwitch))
        return false;
    std::string palette;
    if (db.GetRaw(paletteKey, &palette))
    {
        if (palette.size() >= 4)
        {
            const auto* bytes = reinterpret_cast<const unsigned char*>(palette.data());
            record.palette = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                                  static_cast<uint32_t>(bytes[2]) << 16 |
                                                  static_cast<uint32_t>(bytes[3]) << 24);
        }
        else
        {
            LIBRARY_WARNING("The palette of %s holds %zu bytes; it is taken as 0", paletteKey.c_str(), palette.size());
        }
    }
    if (!db.GetAll(rendersKey, record.renders))
    {
        LIBRARY_WARNING("Shader setting \"%s\" not saved: the render keys under %s cannot all be read", name.c_str(),
                        rendersKey.c_str());
        return false;
    }

    m_records.push_back(std::move(record));
    if (!SaveRecords())
    {
        m_records.pop_back();
        return false;
    }
    return true;
}

void ShaderSettingLibrary::LoadShaderSetting(const std::string& name, ProjectIO::Project& project)
{
    auto it = Find(name);
    if (it == m_records.end())
        return;
    const ShaderSettingRecord& record = *it;
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    const std::string activeRendererKey = db.ScopedKey(kActiveRenderer);
    if (!activeRendererKey.empty())
        db.Put(activeRendererKey, record.activeRenderer);
    const std::string paletteKey = db.ScopedKey(kPalette);
    if (!paletteKey.empty())
    {
        const auto palette = static_cast<uint32_t>(record.palette);
        const char bytes[4] = {static_cast<char>(palette & 0xff), static_cast<char>((palette >> 8) & 0xff),
                               static_cast<char>((palette >> 16) & 0xff), static_cast<char>((palette >> 24) & 0xff)};
        db.PutRaw(paletteKey, std::string(bytes, 4));
    }
    for (const auto& entry : record.renders)
    {
        // The stored key is "<experiment>::renders::<rest>"; the experiment
        // ends at its first "::" (names hold none), whatever else it holds.
        const size_t end = entry.first.find("::");
        if (end == std::string::npos || entry.first.compare(end + 2, std::strlen(kRenders), kRenders) != 0)
        {
            LIBRARY_WARNING("Shader setting \"%s\": key %s is no render key and is skipped", name.c_str(),
                            entry.first.c_str());
            continue;
        }
        const std::string key = db.ScopedKey(entry.first.substr(end + 2));
        if (!key.empty())
            db.Put(key, entry.second);
    }
    if (record.version > 1)
    {
        const std::string colorSwitchKey = db.ScopedKey(kColorSwitch);
        if (!colorSwitchKey.empty())
            db.Put(colorSwitchKey, record.colorSwitch);
    }
}

std::vector<ShaderSettingRecord>::iterator ShaderSettingLibrary::Find(const std::string& name)
{
    return RecordFiles::FindByName(m_records, name);
}

void ShaderSettingLibrary::RemoveShaderSetting(const std::string& name)
{
    auto it = Find(name);
    if (it == m_records.end())
        return;
    m_records.erase(it);
    SaveRecords();
}

bool ShaderSettingLibrary::HasShaderSetting(const std::string& name) const
{
    return RecordFiles::HasName(m_records, name);
}

std::vector<std::string> ShaderSettingLibrary::GetShaderSettingNames() const
{
    return RecordFiles::Names<std::string>(m_records);
}

void ShaderSettingLibrary::IncreasePosition(const std::string& name)
{
    Move(name, 1);
}

void ShaderSettingLibrary::DecreasePosition(const std::string& name)
{
    Move(name, -1);
}

void ShaderSettingLibrary::Move(const std::string& name, int step)
{
    if (!RecordFiles::MoveByName(m_records, name, step))
        return;
    SaveRecords();
    ReloadLibrary();
}

bool ShaderSettingLibrary::SaveRecords()
{
    return RecordFiles::Save(RecordFiles::InProgramData(k_recordFile), m_records);
}
