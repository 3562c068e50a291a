#pragma once

// Each test gets its own program data folder (where the library file and the
// mandatory folder live) and writes real projects with the project writer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "projectfileio/project/openfixture.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "taskmanager/taskmanager.h"

namespace LibraryTest
{
class LibraryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_programData = OrvTest::MakeScratchDir("programdata");
        setenv("ORVANE_PROGRAM_DATA", m_programData.c_str(), 1);
    }

    std::string LibraryFile() const { return m_programData + "/OrvaneProjectsLibrary.json"; }
    std::string InProgramData(const std::string& name) const { return m_programData + "/" + name; }

    std::string m_programData;
};

// The maker key of self-signed projects comes from the configuration defaults.
inline void LoadSigningSettings()
{
    static bool loaded = false;
    if (loaded)
        return;
    QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
    ConfigManager::LoadConfig();
    loaded = true;
}

// A small finished project parent/name/name.orv with its ".ovm"; experiments
// beyond "default" are registered in its store.
inline ProjectTest::Written MakeProject(const std::string& parent, const std::string& name,
                                        const std::vector<std::string>& experiments = {})
{
    return ProjectTest::WriteProject(parent, name, ProjectTest::Layout(), [&](ProjectIO::Project& p) {
        p.SetProjectCreationTime();
        for (const std::string& experiment : experiments)
            p.AddExperiment(experiment);
    });
}

// Lets the pool finish every queued transfer and runs the main-thread calls.
inline void FinishTransfers()
{
    TaskManager::GetInstance()->Wait();
    TaskManager::GetInstance()->Drain();
}

// The library file as python's json reads it: {"doc": the document,
// "sorted": every object's members in byte order, "indent3": lines indented
// by multiples of three spaces with some at three}.
inline Json::Value ReadLibraryWithPython(const std::string& path)
{
    return ProjectTest::RunPythonJson(R"(
import json, sys
text = open(sys.argv[1], encoding='utf-8').read()
ordered = True
def hook(pairs):
    global ordered
    keys = [k for k, _ in pairs]
    if keys != sorted(keys, key=lambda k: k.encode('utf-8')):
        ordered = False
    return dict(pairs)
doc = json.loads(text, object_pairs_hook=hook)
indents = set(len(l) - len(l.lstrip(' ')) for l in text.splitlines() if l.strip())
print(json.dumps({'doc': doc, 'sorted': ordered,
                  'indent3': all(i % 3 == 0 for i in indents) and 3 in indents}))
)", {path});
}

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
} // namespace LibraryTest
