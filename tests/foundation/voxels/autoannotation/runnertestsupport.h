#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace RunnerTest
{
// The configuration defaults of the resources, loaded once per process.
void LoadSettings();

// Puts the fake runner (fakerunner.py) at python/RUNNER/SCRIPT of the
// installation (this test program's folder). Other test processes of this
// program write the same file at the same time, so it goes there by a rename.
boost::filesystem::path InstallFakeRunner(const std::string& runner, const std::string& script);

// What a fake runner recorded; ran is false when it left no record.
struct Record
{
    bool ran = false;
    std::vector<std::string> argv;
    std::string cwd;
};
Record ReadRecord(const std::string& path);
} // namespace RunnerTest
