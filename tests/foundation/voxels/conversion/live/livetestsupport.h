#pragma once
// What the live builder's tests share: an acquisition's folders, empty live
// projects, the engine's polling and the checks of the file by numpy.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "common/testsupport.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/live/liveprojectbuilder.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/readers/openreaders.h"
#include "projectfileio/project/projectio.h"
#include "taskmanager/taskmanager.h"

namespace LiveTest
{
namespace stdfs = std::filesystem;

inline const std::string k_here = ORV_TEST_SOURCE_DIR;
inline const std::string k_conversion = k_here + "/..";

// A seeded random stack as OUT.tif, its voxels as OUT.npy (1, z, y, x, c).
inline void MakeStack(const std::string& out, glm::ivec3 size, const std::string& dtype, int channels, int seed)
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(
        OrvTest::ReadFile(k_conversion + "/makestack.py"),
        {out, std::to_string(size.x), std::to_string(size.y), std::to_string(size.z), dtype,
         std::to_string(channels), std::to_string(seed), "multipage"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// A scratch folder with the acquisition's folder and one for the sources of
// its files, which the acquisition does not see.
struct Acquisition
{
    std::string dir, folder, sources;
};

inline Acquisition MakeAcquisition(const std::string& name)
{
    const std::string dir = OrvTest::MakeScratchDir(name);
    stdfs::create_directories(dir + "/acquisition");
    stdfs::create_directories(dir + "/sources");
    return {dir, dir + "/acquisition", dir + "/sources"};
}

// A project made empty for live use, configured to watch folder.
inline ProjectIO::Project MakeLiveProject(const std::string& orv, const std::string& folder, int filesPerImage)
{
    {
        ProjectIO::Project made;
        std::string error;
        EXPECT_TRUE(CreateProjectFile(orv, made, error)) << error;
        made.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(0), 0, 0);
        made.FinilizeConversion();
        made.Close();
    }
    ProjectIO::Project project = ProjectIO::OpenProject(orv);
    EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    project.SetLiveAcquisitionDirectory(folder);
    project.SetLiveFilesPerImage(filesPerImage);
    return project;
}

// Polls as the engine does once per frame until done says so or the time
// is up.
inline bool PollUntil(LiveProjectBuilder& builder, const std::function<bool()>& done, int milliseconds = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        builder.Update();
        TaskManager::GetInstance()->Update();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// What the file must hold, built from the sources of its time points, and
// the repeated time points.
inline std::string Expect(const std::string& orv, const std::string& npy, const std::vector<std::string>& sources)
{
    std::vector<std::string> args{orv, npy};
    args.insert(args.end(), sources.begin(), sources.end());
    const OrvTest::ProcessResult r = OrvTest::RunPython(OrvTest::ReadFile(k_here + "/livestack.py"), args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

inline std::string Check(const std::string& orv, const std::string& npy, glm::ivec3 block, int height,
                  const std::vector<std::string>& more = {})
{
    std::vector<std::string> args{orv, npy, std::to_string(block.x), std::to_string(block.y),
                                  std::to_string(block.z), std::to_string(height)};
    args.insert(args.end(), more.begin(), more.end());
    const OrvTest::ProcessResult r = OrvTest::RunPython(OrvTest::ReadFile(k_conversion + "/checkproject.py"), args);
    EXPECT_EQ(r.exitCode, 0);
    return r.output;
}

// The header's seven words, read with struct.
inline std::string Header(const std::string& orv)
{
    return OrvTest::RunPython("import struct, sys\n"
                              "print(*struct.unpack_from('<7i', open(sys.argv[1], 'rb').read(), 8))\n",
                              {orv})
        .output;
}

inline void Finish(std::unique_ptr<LiveProjectBuilder>& builder, ProjectIO::Project& project)
{
    TaskManager::GetInstance()->Wait();
    TaskManager::GetInstance()->Drain();
    builder.reset();
    project.Close();
}
} // namespace LiveTest
