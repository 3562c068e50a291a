// Outside runners started for real: a fake Python runner in the Python folder
// records its arguments and working folder; refused names, links and
// settings start nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/autoannotation/runners/externalrunner.h"
#include "misc/stringconversions.h"
#include "python/pythonfolder.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "runnertestsupport.h"

namespace fs = boost::filesystem;
using RunnerTest::ReadRecord;

namespace
{
class ExternalRunner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RunnerTest::LoadSettings();
        ConfigManager::ResetVariable("externalRunnerPython");
        m_script = RunnerTest::InstallFakeRunner("recordRunner", "record.py");
        m_folder = OrvTest::MakeScratchDir("runner");
        m_log = m_folder + "/record.json";
        m_env.Set("FAKE_RUNNER_LOG", m_log);
    }

    // Runs runner/script with the script path first and then the given words.
    bool Run(const std::string& runner, const std::string& script, const std::vector<std::wstring>& words,
             const fs::path& workingFolder = {})
    {
        std::vector<std::wstring> arguments{GetRunnerScriptPath(runner, script)};
        arguments.insert(arguments.end(), words.begin(), words.end());
        std::vector<const wchar_t*> pointers;
        for (const std::wstring& word : arguments)
            pointers.push_back(word.c_str());
        return RunExternalRunner(runner, script, pointers, workingFolder);
    }

    fs::path m_script;
    std::string m_folder;
    std::string m_log;
    OrvTest::ScopedEnvs m_env;
};
} // namespace

TEST_F(ExternalRunner, TheScriptPathIsThePythonFolderTheRunnerAndTheScript)
{
    const fs::path install = QX::FileSystem::GetLocationPath(QX::Location::InstallationDir);
    EXPECT_EQ(GetPythonFolder(), install / "python");
    EXPECT_EQ(GetRunnerScriptPath("totalSegmentatorRunner", "generateTotalSegmentatorMask.py"),
              Utf8ToWString(
                  (install / "python" / "totalSegmentatorRunner" / "generateTotalSegmentatorMask.py").string()));
    EXPECT_EQ(ConfigManager::GetStringVariable("externalRunnerPython"), "/usr/bin/python3");
}

// The words reach the script in order, as UTF-8, option names and values as
// separate entries; the script runs in the working folder and its exit status
// decides.
TEST_F(ExternalRunner, PassesTheArgumentsInOrderAndTellsTheExitStatus)
{
    const std::vector<std::wstring> words{L"--scale", L"1.000000", L"--name", L"Gr\u00fc\u00dfe \u6771\u4eac", L"",
                                          L"two words; $(touch x)"};
    ASSERT_TRUE(Run("recordRunner", "record.py", words, m_folder));
    const RunnerTest::Record record = ReadRecord(m_log);
    ASSERT_TRUE(record.ran);
    EXPECT_EQ(record.argv, (std::vector<std::string>{fs::canonical(m_script).string(), "--scale", "1.000000", "--name",
                                                     "Gr\xc3\xbc\xc3\x9f" "e \xe6\x9d\xb1\xe4\xba\xac", "",
                                                     "two words; $(touch x)"}));
    EXPECT_EQ(fs::canonical(record.cwd), fs::canonical(m_folder));
    EXPECT_FALSE(fs::exists(fs::path(m_folder) / "x")) << "no shell read the words";

    struct Case
    {
        const char* exitCode;
        bool result;
    } cases[] = {{"0", true}, {"3", false}, {"1", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.exitCode);
        fs::remove(m_log);
        OrvTest::ScopedEnv exit("FAKE_RUNNER_EXIT", c.exitCode);
        EXPECT_EQ(Run("recordRunner", "record.py", {L"--x"}), c.result);
        EXPECT_TRUE(ReadRecord(m_log).ran);
    }
}

// Whatever is refused starts nothing: the fake runner leaves no record.
TEST_F(ExternalRunner, RefusedRunnersStartNothing)
{
    const fs::path python = GetPythonFolder();
    // A runner folder whose script is a link to a real script outside, a
    // runner folder that is itself such a link, and one that is fine but for
    // the setting.
    const std::string outside = OrvTest::MakeScratchDir("outside");
    fs::copy_file(m_script, outside + "/record.py", fs::copy_options::overwrite_existing);
    const std::string linkedRunner = "linkedScript" + std::to_string(getpid());
    fs::create_directories(python / linkedRunner);
    fs::create_symlink(outside + "/record.py", python / linkedRunner / "record.py");
    const std::string linkedFolder = "linkedFolder" + std::to_string(getpid());
    fs::create_directory_symlink(outside, python / linkedFolder);
    fs::create_directories(python / "recordRunner" / "sub");

    struct Case
    {
        const char* what;
        std::string runner;
        std::string script;
        std::string python; // the interpreter setting; empty keeps the default
        bool wrongFirst;    // the first argument names another script
    } cases[] = {
        {"a missing script", "recordRunner", "missing.py", "", false},
        {"a missing runner", "noSuchRunner", "record.py", "", false},
        {"a runner name with a separator", "recordRunner/sub", "../record.py", "", false},
        {"a script name with a separator", "recordRunner", "sub/../record.py", "", false},
        {"a script name ..", "recordRunner", "..", "", false},
        {"the runner folder as script", "recordRunner", "sub", "", false},
        {"a linked script", linkedRunner, "record.py", "", false},
        {"a linked runner folder", linkedFolder, "record.py", "", false},
        {"a relative interpreter", "recordRunner", "record.py", "python3", false},
        {"a missing interpreter", "recordRunner", "record.py", "/nonexistent/python3", false},
        {"another script's path first", "recordRunner", "record.py", "", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!c.python.empty())
            ConfigManager::SetStringVariable("externalRunnerPython", c.python);
        std::vector<std::wstring> arguments{c.wrongFirst ? GetRunnerScriptPath(linkedRunner, c.script)
                                                         : GetRunnerScriptPath(c.runner, c.script),
                                            L"--x"};
        std::vector<const wchar_t*> pointers{arguments[0].c_str(), arguments[1].c_str()};
        OrvTest::LogCapture log;
        EXPECT_FALSE(RunExternalRunner(c.runner, c.script, pointers));
        EXPECT_NE(log.Text().find("E: "), std::string::npos) << "the refusal is logged";
        EXPECT_FALSE(ReadRecord(m_log).ran);
        ConfigManager::ResetVariable("externalRunnerPython");
    }
    const std::vector<const wchar_t*> none;
    EXPECT_FALSE(RunExternalRunner("recordRunner", "record.py", none));
    EXPECT_FALSE(ReadRecord(m_log).ran);
    // The same runner with nothing wrong does run.
    EXPECT_TRUE(Run("recordRunner", "record.py", {}));
    EXPECT_TRUE(ReadRecord(m_log).ran);
    fs::remove_all(python / linkedRunner);
    fs::remove(python / linkedFolder);
}
