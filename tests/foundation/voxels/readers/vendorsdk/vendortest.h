#pragma once

// The makers' readers over the fake libraries of ../fakesdk: the setting
// that names a library points at its fake, the fake records its calls in a
// scratch file, and the "files" are JSON descriptions of synthetic images.

#include <string>
#include <vector>

#include <json/json.h>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"

namespace VendorTest
{
class FakeLibrary
{
public:
    FakeLibrary(const char* setting, const char* library, const std::string& name)
        : m_folder(OrvTest::MakeScratchDir(name)), m_calls(m_folder + "/calls.txt"),
          m_record("ORV_FAKESDK_CALLS", m_calls.c_str())
    {
        ConfigManager::SetStringVariable(setting, library);
    }

    // Writes the description as FILE in the scratch folder; its path.
    std::string Write(const std::string& file, const Json::Value& description) const
    {
        Json::StreamWriterBuilder writer;
        const std::string path = m_folder + "/" + file;
        OrvTest::WriteFile(path, Json::writeString(writer, description));
        return path;
    }
    // The calls recorded since the last Clear, one a line.
    std::vector<std::string> Calls() const { return OrvTest::SplitLines(OrvTest::ReadFile(m_calls)); }
    // Only the recorded calls that begin with prefix.
    std::vector<std::string> Calls(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& call : Calls())
            if (call.compare(0, prefix.size(), prefix) == 0)
                found.push_back(call);
        return found;
    }
    void Clear() const { OrvTest::WriteFile(m_calls, ""); }
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
    std::string m_calls;
    OrvTest::ScopedEnv m_record;
};

inline Json::Value Parse(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    return value;
}
} // namespace VendorTest
