// Pictures without a window, measured in one run on the same display (Xvfb
// with llvmpipe):
// - the first picture of a new project: `orvane render` of a 512 x 512 x 256
//   and of a 33 x 41 x 25 uint16 project (seeded blobs in 100 to 3,000 of
//   the 65,535 levels, converted once and kept in the folder) at 640 x 480,
//   each run a fresh process until the complete picture is written, beside
//   VTK's vtkGPUVolumeRayCastMapper reading the same voxels from their TIFF
//   and writing its picture (render/vtk_render.py, python3-vtk9): the best
//   wall time of 3 runs and the largest peak resident size of the three;
// - `orvane render` of a 1 GiB project (1024^3 8-bit seeded blobs on a
//   gradient, converted once and kept in the folder) from a cold start, at
//   640 x 480 from the front: the time to the first picture (one frame) and
//   to the complete one (every block the view needs loaded), each a fresh
//   process; beside it VTK's vtkGPUVolumeRayCastMapper reading the same
//   voxels from their TIFF and drawing them at the same size
//   (render/vtk_render.py, python3-vtk9);
// - the panorama's sample table for 4096 x 2048 (mono 360, also each eye of
//   stereo 360) and 2048 x 2048 (stereo 180): its build time and the
//   process's peak memory, each in a fresh child process, beside the peak
//   of a child that builds nothing and the size the table would have with
//   a face index and two doubles per sample.
//
//   bench_render [folder ($TMPDIR or /tmp)] [side (1024)]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <glm/gtc/constants.hpp>

#include "benchsupport.h"
#include "engine/cubetoequirectangularmapper.h"

namespace
{
double Milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

using OrvBench::Quote;

bool Exists(const std::string& path)
{
    return std::ifstream(path).good();
}

// Milliseconds of the command, or a negative value when it failed.
double Timed(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double ms = Milliseconds(start);
    if (status != 0)
    {
        std::fprintf(stderr, "bench_render: failed (%d): %s\n", status, command.c_str());
        return -1.0;
    }
    return ms;
}

struct ProcessFigures
{
    double bestMs = -1.0; // negative when a run failed
    double peakMiB = 0.0;
};

// Best wall time and largest peak resident size of `runs` fresh processes of
// argv (their output discarded).
ProcessFigures Cold(const std::vector<std::string>& argv, int runs)
{
    ProcessFigures figures;
    for (int run = 0; run < runs; ++run)
    {
        const OrvBench::ChildRun child = OrvBench::RunChild(argv, true);
        if (!child.ok)
        {
            std::fprintf(stderr, "bench_render: %s failed\n", argv[0].c_str());
            return ProcessFigures();
        }
        const double ms = child.seconds * 1000.0;
        figures.bestMs = figures.bestMs < 0.0 ? ms : std::min(figures.bestMs, ms);
        figures.peakMiB = std::max(figures.peakMiB, child.peakMiB);
    }
    return figures;
}

void PrintFigures(const char* label, const ProcessFigures& figures)
{
    if (figures.bestMs < 0.0)
        std::printf("  %-28s failed\n", label);
    else
        std::printf("  %-28s %8.0f ms  peak %6.0f MiB\n", label, figures.bestMs, figures.peakMiB);
    std::fflush(stdout);
}

// The first picture of a new uint16 project of the extent, ours beside
// VTK's; false when the volume or project could not be made.
bool FirstPicture(const std::string& folder, const std::string& source, int x, int y, int z)
{
    // A folder of its own: files named alike in one folder are a series.
    const std::string name = folder + "/bench_first_" + std::to_string(x) + "x" + std::to_string(y) + "x" +
                             std::to_string(z);
    const std::string tif = name + "/volume.tif";
    const std::string project = name + "/volume.orv";
    if (system(("mkdir -p " + Quote(name)).c_str()) != 0)
        return false;
    const std::string script = source + "/render/vtk_render.py";
    if (!Exists(tif) && Timed("/usr/bin/python3 " + Quote(script) + " --make16 " + Quote(tif) + " " +
                              std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z)) < 0.0)
        return false;
    if (!Exists(project) &&
        Timed(Quote(ORV_HOST_PATH) + " convert " + Quote(tif) + " -o " + Quote(project) + " >/dev/null 2>&1") < 0.0)
        return false;
    std::printf("%d x %d x %d uint16 at 640 x 480, complete picture, best of 3 cold processes:\n", x, y, z);
    PrintFigures("orvane render", Cold({ORV_HOST_PATH, "render", project, "-o", folder + "/bench_first_orvane.png",
                                        "--size", "640x480", "--view", "front"},
                                       3));
    PrintFigures("VTK GPU ray caster", Cold({"/usr/bin/python3", script, tif, "640", "480",
                                             folder + "/bench_first_vtk.png"},
                                            3));
    return true;
}

// The peak resident size (MiB) and build time of the table in a child.
void TableInChild(const char* label, uint32_t face, double horizontal, bool build)
{
    int pipe_[2];
    if (pipe(pipe_) != 0)
        return;
    const pid_t child = fork();
    if (child == 0)
    {
        close(pipe_[0]);
        const auto start = std::chrono::steady_clock::now();
        CubeToEquirectangularMapper mapper;
        bool built = true;
        if (build)
            built = mapper.Configure(face, glm::pi<double>(), horizontal) && mapper.BuildTable();
        const double ms = Milliseconds(start);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double results[3] = {built ? 1.0 : 0.0, ms, usage.ru_maxrss / 1024.0};
        if (write(pipe_[1], results, sizeof results) != static_cast<ssize_t>(sizeof results))
            _exit(1);
        _exit(0);
    }
    close(pipe_[1]);
    double results[3] = {0.0, 0.0, 0.0};
    const bool read_ = read(pipe_[0], results, sizeof results) == static_cast<ssize_t>(sizeof results);
    close(pipe_[0]);
    waitpid(child, nullptr, 0);
    if (!read_ || results[0] == 0.0)
    {
        std::printf("%-34s failed\n", label);
        return;
    }
    const double width = horizontal * (2.0 / glm::pi<double>()) * face;
    const double doubles = width * 2.0 * face * 16.0 * 24.0 / (1024.0 * 1024.0);
    if (build)
        std::printf("%-34s %8.0f ms  peak %7.0f MiB  (two doubles per sample: %6.0f MiB)\n", label, results[1],
                    results[2], doubles);
    else
        std::printf("%-34s %8s     peak %7.0f MiB\n", label, "-", results[2]);
}
} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 1 ? argv[1] : (tmp ? tmp : "/tmp");
    const int side = argc > 2 ? std::atoi(argv[2]) : 1024;
    const std::string source = ORV_BENCH_SOURCE_DIR;
    const std::string tif = folder + "/bench_render_" + std::to_string(side) + ".tif";
    const std::string project = folder + "/bench_render_" + std::to_string(side) + ".orv";
    const std::string shot = folder + "/bench_render_shot.png";
    const std::string orvane = Quote(ORV_HOST_PATH);

    if (!FirstPicture(folder, source, 512, 512, 256) || !FirstPicture(folder, source, 33, 41, 25))
        return 1;

    std::printf("\nPanorama sample tables (F = 1024):\n");
    TableInChild("nothing built (baseline)", 1024, 2.0 * glm::pi<double>(), false);
    TableInChild("4096 x 2048 (mono, stereo eye)", 1024, 2.0 * glm::pi<double>(), true);
    TableInChild("2048 x 2048 (stereo 180 eye)", 1024, glm::pi<double>(), true);

    if (!Exists(tif) && Timed("/usr/bin/python3 " + Quote(source + "/render/vtk_render.py") + " --make " +
                              Quote(tif) + " " + std::to_string(side)) < 0.0)
        return 1;
    if (!Exists(project) &&
        Timed(orvane + " convert " + Quote(tif) + " -o " + Quote(project) + " >/dev/null 2>&1") < 0.0)
        return 1;
    std::printf("\n%d^3 8-bit volume at 640 x 480, from a cold start (ms):\n", side);
    const std::string render =
        orvane + " render " + Quote(project) + " -o " + Quote(shot) + " --size 640x480 --view front";
    const double first = Timed(render + " --frames 1 >/dev/null 2>&1");
    const double complete = Timed(render + " >/dev/null 2>&1");
    std::printf("orvane render, first picture        %8.0f\n", first);
    std::printf("orvane render, complete picture     %8.0f\n", complete);
    std::fflush(stdout);
    const std::string vtk = "/usr/bin/python3 " + Quote(source + "/render/vtk_render.py") + " " + Quote(tif) +
                            " 640 480";
    std::printf("VTK GPU ray caster (read, first):   ");
    std::fflush(stdout);
    if (std::system(vtk.c_str()) != 0)
        std::printf("failed\n");
    return 0;
}
