/*
 * Loads the configuration once, puts a copy of fakerunner.py where a runner's script is expected,
 * and reads back the JSON record it leaves.
 */
#include "runnertestsupport.h"

#include <unistd.h>

#include <mutex>
#include <sstream>

#include <boost/filesystem/operations.hpp>
#include <json/json.h>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "python/pythonfolder.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = boost::filesystem;

namespace RunnerTest
{
void LoadSettings()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
        ConfigManager::LoadConfig();
    });
}

fs::path InstallFakeRunner(const std::string& runner, const std::string& script)
{
    const fs::path folder = GetPythonFolder() / runner;
    fs::create_directories(folder);
    const fs::path target = folder / script;
    // The process id keeps parallel writers off each other's temporary file, and staying in the
    // same folder lets the rename replace the target in one step.
    const fs::path temporary = folder / (script + ".tmp-" + std::to_string(getpid()));
    OrvTest::WriteFile(temporary.string(), OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/fakerunner.py"));
    fs::rename(temporary, target);
    return target;
}

Record ReadRecord(const std::string& path)
{
    Record record;
    // A missing file and unparsable JSON both return the default record, so ran stays false and
    // callers see one kind of "did not run".
    if (!fs::exists(path))
        return record;
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(OrvTest::ReadFile(path));
    if (!Json::parseFromStream(builder, in, &root, &errors))
        return record;
    record.ran = true;
    for (const Json::Value& argument : root["argv"])
        record.argv.push_back(argument.asString());
    record.cwd = root["cwd"].asString();
    return record;
}
} // namespace RunnerTest
