// The live builder's poll on a folder of 10,000 TIFF names, next to a plain
// listing of the same folder; and the latency from a file's completion (its
// rename into the folder) to its time point in the project, next to the
// conversion of the same file alone, all in the same run.
//
// Usage: bench_livebuilder [names] [polls] [files]   (default 10000 200 5).
// Everything goes to a temporary folder that is removed after.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/live/liveprojectbuilder.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/readers/openreaders.h"
#include "projectfileio/project/projectio.h"
#include "taskmanager/taskmanager.h"

namespace
{
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

ProjectIO::Project EmptyLiveProject(const std::string& orv, const std::string& folder)
{
    {
        ProjectIO::Project made;
        std::string error;
        if (!CreateProjectFile(orv, made, error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        made.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(0), 0, 0);
        made.FinilizeConversion();
        made.Close();
    }
    ProjectIO::Project project = ProjectIO::OpenProject(orv);
    project.SetLiveAcquisitionDirectory(folder);
    project.SetLiveFilesPerImage(1);
    return project;
}
} // namespace

int main(int argc, char** argv)
{
    const int names = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int polls = argc > 2 ? std::atoi(argv[2]) : 200;
    const int files = argc > 3 ? std::atoi(argv[3]) : 5;
    const stdfs::path top = stdfs::temp_directory_path() / ("bench_livebuilder_" + std::to_string(::getpid()));
    const std::string many = (top / "many").string();
    const std::string live = (top / "live").string();
    stdfs::create_directories(many);
    stdfs::create_directories(live);
    stdfs::create_directories(top / "sources");

    // The poll: empty files are never finished, so each poll lists, sorts
    // and looks at one file.
    for (int i = 0; i < names; ++i)
        std::ofstream(many + "/frame_" + std::to_string(100000 + i) + ".tif");
    {
        ProjectIO::Project project = EmptyLiveProject((top / "many.orv").string(), many);
        LiveProjectBuilder builder(project, nullptr);
        auto start = Clock::now();
        for (int i = 0; i < polls; ++i)
            builder.Update();
        const double poll = Seconds(start) / polls;
        start = Clock::now();
        size_t listed = 0;
        for (int i = 0; i < polls; ++i)
        {
            std::vector<std::string> list;
            for (const auto& entry : stdfs::directory_iterator(many))
                list.push_back(entry.path().filename().string());
            listed += list.size();
        }
        const double listing = Seconds(start) / polls;
        std::printf("Poll of %d names: %.3f ms; plain listing: %.3f ms (%zu names)\n", names, poll * 1e3,
                    listing * 1e3, listed / static_cast<size_t>(std::max(polls, 1)));
    }

    // Latency: 256 x 256 x 32 16-bit stacks, renamed into the folder one at a
    // time; polls every 10 ms as a 100 Hz frame loop would.
    const std::string script = (top / "make.py").string();
    std::ofstream(script) << "import sys\nimport numpy as np\nimport tifffile\n"
                             "rng = np.random.default_rng(1)\n"
                             "for k in range(int(sys.argv[2])):\n"
                             "    tifffile.imwrite('%s/%03d.tif' % (sys.argv[1], k), rng.integers(0, 65535, "
                             "(32, 256, 256), dtype=np.uint16), photometric='minisblack')\n";
    const std::string command =
        "/usr/bin/python3 '" + script + "' '" + (top / "sources").string() + "' " + std::to_string(files);
    if (std::system(command.c_str()) != 0)
    {
        std::fprintf(stderr, "python3 with numpy and tifffile is needed\n");
        return 1;
    }
    {
        ProjectIO::Project project = EmptyLiveProject((top / "live.orv").string(), live);
        LiveProjectBuilder builder(project, nullptr);
        double total = 0.0;
        double conversions = 0.0;
        for (int k = 0; k < files; ++k)
        {
            char name[16];
            std::snprintf(name, sizeof(name), "%03d.tif", k);
            stdfs::copy_file(top / "sources" / name, top / (std::string(name) + ".part"));
            stdfs::rename(top / (std::string(name) + ".part"), stdfs::path(live) / name);
            const auto start = Clock::now();
            while (project.GetFrameCount() < k + 1 && Seconds(start) < 60.0)
            {
                builder.Update();
                TaskManager::GetInstance()->Update();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            TaskManager::GetInstance()->Wait();
            total += Seconds(start);
            conversions += builder.GetLastFrameSeconds();
        }
        // The same file converted alone into a new project.
        double alone = 0.0;
        for (int k = 0; k < files; ++k)
        {
            char name[16];
            std::snprintf(name, sizeof(name), "%03d.tif", k);
            const std::string orv = (top / ("alone" + std::to_string(k) + ".orv")).string();
            ProjectIO::Project made;
            std::string error;
            CreateProjectFile(orv, made, error);
            const auto start = Clock::now();
            ConversionDriver driver;
            driver.SetInput(OpenTIFF((top / "sources" / name).string()));
            driver.SetOutput(made);
            driver.Start();
            alone += Seconds(start);
            made.Close();
        }
        std::printf("Latency from completion to time point: %.3f s (conversion %.3f s, 0.200 s to settle); "
                    "the file converted alone: %.3f s\n",
                    total / files, conversions / files, alone / files);
    }
    stdfs::remove_all(top);
    return 0;
}
