#include "configtestsupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace ConfigTest
{
const char* const kPythonPrelude = R"(
import sys, xml.etree.ElementTree as ET
import xxhash
KINDS = ['bool', 'int', 'float', 'vec2', 'vec3', 'vec4', 'quat', 'mat3', 'mat4', 'string']
def key(name):
    return xxhash.xxh32_intdigest(name.encode('utf-8'), seed=0x1234567)
def elements(path):
    root = ET.parse(path).getroot()
    assert root.tag == 'config', root.tag
    return [(e.tag, e.get('name'), e.get('value')) for e in root]
def values(path):
    return {(k, n): v for k, n, v in elements(path)}
def numbers(text):
    return [float(t) for t in text.split()]
)";

namespace
{
std::string s_resources;
std::string s_dataHome;
} // namespace

void FreshSetup(const std::string& testName)
{
    s_dataHome = OrvTest::MakeScratchDir("data-" + testName);
    setenv("XDG_DATA_HOME", s_dataHome.c_str(), 1);
    mkdir(ConfigFolder().c_str(), 0755);
    if (s_resources.empty())
    {
        s_resources = OrvTest::MakeScratchDir("resources");
        QX::FileSystem::AddResourcesSearchPath(s_resources);
    }
    std::remove(ResourcePath("DefaultVarConfig.xml").c_str());
    std::remove(ResourcePath("ConstantsConfig.xml").c_str());
    ConfigManagerTestAccess::Variables().Clear();
    ConfigManagerTestAccess::Constants().Clear();
    ConfigManager::Init();
}

std::string ConfigFolder()
{
    return s_dataHome + "/Orvane";
}

std::string ConfigPath(const std::string& name)
{
    return ConfigFolder() + "/" + name;
}

std::string ResourcePath(const std::string& name)
{
    return s_resources + "/" + name;
}

std::string Document(const std::vector<std::string>& children)
{
    std::string text = "<?xml version=\"1.0\"?>\n<config>\n";
    for (const std::string& child : children)
        text += "\t" + child + "\n";
    return text + "</config>\n";
}

ino_t Inode(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::string CheckWithPython(const std::string& script, const std::vector<std::string>& args)
{
    OrvTest::ProcessResult result = OrvTest::RunPython(std::string(kPythonPrelude) + script, args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}
} // namespace ConfigTest
