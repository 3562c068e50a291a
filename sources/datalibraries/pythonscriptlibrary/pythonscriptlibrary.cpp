#include "datalibraries/pythonscriptlibrary/pythonscriptlibrary.h"

#include "qxframework/qxserialisation/qxserialisation.h"

namespace fs = boost::filesystem;

void Serialise(QXSerialisation::Serialiser& s, PythonScriptRecord& record)
{
    s.Field(record.name);
    s.Field(record.path);
}

void PythonScriptLibrary::ReloadLibrary()
{
    m_scripts.Reload();
}

bool PythonScriptLibrary::AddScript(const std::string& name, const std::string& path)
{
    fs::path file;
    if (!m_scripts.File(name, file, "Adding a Python script"))
        return false;
    m_scripts.records.push_back({path, name});
    if (!m_scripts.Save())
    {
        m_scripts.records.pop_back();
        return false;
    }
    m_scripts.isDirty = true;
    return true;
}

// The list's own steps, through the ScriptList both script libraries hold.
void PythonScriptLibrary::RemoveScript(const std::string& name)
{
    m_scripts.Remove(name);
}

bool PythonScriptLibrary::HasScript(const std::string& name) const
{
    return m_scripts.Has(name);
}

std::vector<fs::path> PythonScriptLibrary::GetScriptNames() const
{
    return m_scripts.Names();
}

void PythonScriptLibrary::IncreasePosition(const std::string& name)
{
    m_scripts.Move(name, 1);
}

void PythonScriptLibrary::DecreasePosition(const std::string& name)
{
    m_scripts.Move(name, -1);
}
