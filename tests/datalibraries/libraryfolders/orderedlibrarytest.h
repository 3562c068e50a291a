#pragma once

// Each test gets its own program data folder. Trees of files are made, and
// listed, by python; index files and archives are read by python.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace OrderedLibraryTest
{
inline Json::Value RunPythonJson(const std::string& script, const std::vector<std::string>& args = {})
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(script, args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Json::Value value;
    std::istringstream in(r.output);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << errors << r.output;
    return value;
}

class Fixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        static bool loaded = false;
        if (!loaded)
        {
            QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
            ConfigManager::LoadConfig();
            loaded = true;
        }
        ConfigManager::SetVariableChangedCallback({});
        ConfigManager::SetStringVariable("activeSupplementalDirectory", "");
        m_data = OrvTest::MakeScratchDir("programdata");
        setenv("ORVANE_PROGRAM_DATA", m_data.c_str(), 1);
    }

    std::string In(const std::string& relative) const { return m_data + "/" + relative; }

    // Makes files and folders below the program data folder: a name ending
    // in '/' is a folder, any other a file holding its own path, dated an
    // hour back so that listings need not wait for it to settle.
    void MakeTree(const std::vector<std::string>& entries) const
    {
        std::vector<std::string> args{m_data};
        args.insert(args.end(), entries.begin(), entries.end());
        const OrvTest::ProcessResult r = OrvTest::RunPython(R"(
import os, sys, time
root = sys.argv[1]
for entry in sys.argv[2:]:
    path = os.path.join(root, entry)
    if entry.endswith('/'):
        os.makedirs(path, exist_ok=True)
    else:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, 'w').write(entry)
        os.utime(path, (time.time() - 3600, time.time() - 3600))
)",
                                                            args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    // Every entry below the folder, by library path, with its position in
    // os.listdir of its own folder.
    std::map<std::string, int> ListingPositions(const std::string& top) const
    {
        const Json::Value v = RunPythonJson(R"(
import json, os, sys
root, top = sys.argv[1], sys.argv[2]
positions = {}
def walk(relative):
    for i, name in enumerate(os.listdir(os.path.join(root, relative))):
        path = relative + '/' + name
        positions[path] = i
        if os.path.isdir(os.path.join(root, path)):
            walk(path)
if os.path.isdir(os.path.join(root, top)):
    walk(top)
print(json.dumps(positions))
)",
                                            {m_data, top});
        return ToMap(v);
    }

    // os.listdir of a folder below the program data folder.
    std::vector<std::string> Listdir(const std::string& folder) const
    {
        const Json::Value v = RunPythonJson("import json, os, sys\nprint(json.dumps(os.listdir(sys.argv[1])))",
                                            {In(folder)});
        std::vector<std::string> names;
        for (const Json::Value& name : v)
            names.push_back(name.asString());
        return names;
    }

    // The index file as python's json reads it: {"indices": path -> index,
    // "raw": the text, "form": true when it is null or a list of objects of
    // exactly "index" then "path", sorted by path name by name}.
    Json::Value ReadIndexFile(const std::string& name) const
    {
        return RunPythonJson(R"(
import json, sys
text = open(sys.argv[1], encoding='utf-8').read()
keys = []
doc = json.loads(text, object_pairs_hook=lambda pairs: (keys.append([k for k, _ in pairs]), dict(pairs))[1])
form = doc is None or (isinstance(doc, list) and all(k == ['index', 'path'] for k in keys)
        and [e['path'] for e in doc] == sorted((e['path'] for e in doc), key=lambda p: p.split('/')))
print(json.dumps({'indices': {e['path']: e['index'] for e in (doc or [])}, 'raw': text, 'form': form}))
)",
                             {In(name)});
    }

    static std::map<std::string, int> ToMap(const Json::Value& object)
    {
        std::map<std::string, int> map;
        for (const std::string& key : object.getMemberNames())
            map[key] = object[key].asInt();
        return map;
    }

    // Writes an index file with python's json: entries maps paths to indices.
    void WriteIndexFile(const std::string& name, const std::map<std::string, int>& entries) const
    {
        std::vector<std::string> args{In(name)};
        for (const auto& entry : entries)
        {
            args.push_back(entry.first);
            args.push_back(std::to_string(entry.second));
        }
        const OrvTest::ProcessResult r = OrvTest::RunPython(R"(
import json, sys
pairs = sys.argv[2:]
doc = [{'index': int(pairs[i + 1]), 'path': pairs[i]} for i in range(0, len(pairs), 2)]
json.dump(doc, open(sys.argv[1], 'w'), indent=3)
)",
                                                            args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    std::string m_data;
};

// Paths of a list as texts.
template <typename List>
std::vector<std::string> Texts(const List& list)
{
    std::vector<std::string> texts;
    for (const auto& path : list)
        texts.push_back(path.string());
    return texts;
}

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
} // namespace OrderedLibraryTest
