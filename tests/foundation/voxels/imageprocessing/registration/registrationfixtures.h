#pragma once

// Fixtures of the registration tests: series written by regfixtures.py, a
// fake elastix first on the PATH, and waiting for a run's end.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/imageprocessing/registration/elastixregistration.h"
#include "taskmanager/taskmanager.h"

namespace RegTest
{
inline OrvTest::ProcessResult Python(const std::vector<std::string>& args)
{
    std::string command = "/usr/bin/python3 " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/regfixtures.py");
    for (const std::string& arg : args)
        command += " " + OrvTest::ShellQuote(arg);
    return OrvTest::RunCommand(command);
}

// The fixture folder, made once per process.
inline const std::string& Fixtures()
{
    static const std::string folder = [] {
        const std::string made = OrvTest::MakeScratchDir("fixtures");
        EXPECT_EQ(Python({"make", made}).exitCode, 0);
        return made;
    }();
    return folder;
}

// The 24 plane files of a fixture series, in order.
inline std::vector<std::string> Series(const std::string& name, const std::string& folder = Fixtures())
{
    std::vector<std::string> files;
    for (int z = 0; z < 24; ++z)
    {
        char file[32];
        std::snprintf(file, sizeof file, "/plane_%02d.tif", z);
        files.push_back(folder + "/" + name + file);
    }
    return files;
}

inline std::vector<std::string> Targets(const std::string& folder, size_t count)
{
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i)
        paths.push_back(folder + "/registered" + std::to_string(i) + ".tif");
    return paths;
}

// Polls the progress until it is 1 (true) or the time is up, then lets the
// pool finish the task.
inline bool WaitForEnd(ElastixRegistration& registration, int seconds)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (registration.GetProgress() < 1.0f)
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    TaskManager::GetInstance()->Wait();
    return true;
}

inline bool WaitForFile(const std::string& path, int seconds)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!std::filesystem::exists(path))
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Working folders of runs left in the temporary folder.
inline std::vector<std::string> LeftWorkFolders()
{
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(OrvTest::ScratchRoot() + "/tmp"))
        if (entry.path().filename().string().rfind("orvane-registration-", 0) == 0)
            left.push_back(entry.path().string());
    return left;
}

// The elastix program used: the name alone (found on the PATH) unless given.
inline void UseElastix(const std::string& program = "elastix", int timeLimitSeconds = 600)
{
    ConfigManager::SetStringVariable("elastixPath", program);
    ConfigManager::SetIntVariable("elastixTimeLimitSeconds", timeLimitSeconds);
}

// fake_elastix.py as "elastix" first on the PATH, recording into Record().
class FakeElastix
{
public:
    explicit FakeElastix(const std::string& mode)
    {
        const std::string bin = OrvTest::MakeScratchDir("fakebin-" + mode + std::to_string(s_count));
        m_record = OrvTest::MakeScratchDir("fakerecord-" + mode + std::to_string(s_count++));
        std::filesystem::copy_file(std::string(ORV_TEST_SOURCE_DIR) + "/fake_elastix.py", bin + "/elastix");
        std::filesystem::permissions(bin + "/elastix", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        const std::string searched = bin + ":" + (path ? path : "/usr/bin:/bin");
        m_env.push_back(std::make_unique<OrvTest::ScopedEnv>("PATH", searched.c_str()));
        m_env.push_back(std::make_unique<OrvTest::ScopedEnv>("FAKE_ELASTIX_RECORD", m_record.c_str()));
        m_env.push_back(std::make_unique<OrvTest::ScopedEnv>("FAKE_ELASTIX_MODE", mode.c_str()));
        const std::string known = Fixtures() + "/known.npy";
        m_env.push_back(std::make_unique<OrvTest::ScopedEnv>("FAKE_ELASTIX_RESULT", known.c_str()));
        UseElastix();
    }
    const std::string& Record() const { return m_record; }
    std::string Call(int n) const { return m_record + "/call-" + std::to_string(n); }
    void Release(int n) const { OrvTest::WriteFile(m_record + "/release-" + std::to_string(n), ""); }

private:
    static inline int s_count = 0;
    std::string m_record;
    std::vector<std::unique_ptr<OrvTest::ScopedEnv>> m_env;
};
} // namespace RegTest
