// Pictures without a window, measured in one run on the same display (Xvfb
// with llvmpipe):
// - the first picture of a new project: `orvane render` of a 512 x 512 x 256
//   and of a 33 x 41 x 25 uint16 project (seeded blobs in 100 to 3,000 of
//   the 65,535 levels, converted once and kept in the folder) at 640 x 480
//   from the front, each run a fresh process until the complete picture is
//   written, beside VTK's vtkGPUVolumeRayCastMapper reading the same voxels
//   from their TIFF and writing its picture (render/vtk_render.py,
//   python3-vtk9), the two in turn: median and spread of the wall and CPU
//   times, the largest peak resident size, and the ratio of the pairs; once
//   our first render (the plain composite) beside VTK's composite with the
//   same opacity law, once maximum intensity on both sides;
// - the start-up of a still picture: `orvane render` of a 160 x 128 x 96
//   project beside `orvane info` of it, in turn, and their difference;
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
// ORV_BENCH_RUNS sets the counted runs of each pair (5).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// One fresh process of argv (its output discarded): wall and CPU seconds
// (its own and its children's, from the kernel's accounting) and its peak
// resident size; ok false when it failed.
struct ProcessRun
{
    bool ok = false;
    double wall = 0.0;
    double cpu = 0.0;
    double peakMiB = 0.0;
};

double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

ProcessRun RunOnce(const std::vector<std::string>& argv)
{
    const double cpuBefore = ChildrenCpuSeconds();
    const OrvBench::ChildRun child = OrvBench::RunChild(argv, true);
    ProcessRun run;
    run.ok = child.ok;
    run.wall = child.seconds;
    run.cpu = ChildrenCpuSeconds() - cpuBefore;
    run.peakMiB = child.peakMiB;
    if (!child.ok)
        std::fprintf(stderr, "bench_render: %s failed\n", argv[0].c_str());
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return 0.0;
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Median and spread of one figure over the runs.
struct Spread
{
    double median = 0.0;
    double low = 0.0;
    double high = 0.0;
};

Spread SpreadOf(const std::vector<double>& values)
{
    Spread spread;
    if (values.empty())
        return spread;
    spread.median = Median(values);
    spread.low = *std::min_element(values.begin(), values.end());
    spread.high = *std::max_element(values.begin(), values.end());
    return spread;
}

// Two commands in turn (A B A B ...), after one run of each that is not
// counted (it warms the file cache and the shader cache alike for both):
// the figures of each and the ratio A/B of the pairs, so that a machine
// whose speed drifts during the runs still compares like with like.
struct Paired
{
    bool ok = false;
    std::vector<ProcessRun> a;
    std::vector<ProcessRun> b;
};

Paired InTurn(const std::vector<std::string>& a, const std::vector<std::string>& b, int runs)
{
    Paired paired;
    if (!RunOnce(a).ok || !RunOnce(b).ok)
        return paired;
    for (int run = 0; run < runs; ++run)
    {
        paired.a.push_back(RunOnce(a));
        paired.b.push_back(RunOnce(b));
        if (!paired.a.back().ok || !paired.b.back().ok)
            return paired;
    }
    paired.ok = true;
    return paired;
}

void PrintRow(const char* label, const std::vector<ProcessRun>& runs)
{
    std::vector<double> wall, cpu, peak;
    for (const ProcessRun& run : runs)
    {
        wall.push_back(run.wall * 1000.0);
        cpu.push_back(run.cpu * 1000.0);
        peak.push_back(run.peakMiB);
    }
    const Spread w = SpreadOf(wall);
    const Spread c = SpreadOf(cpu);
    std::printf("  %-30s wall %6.0f ms (%6.0f to %6.0f)  CPU %6.0f ms (%6.0f to %6.0f)  peak %5.0f MiB\n", label,
                w.median, w.low, w.high, c.median, c.low, c.high, SpreadOf(peak).high);
}

// The pairs' ratios A/B of wall time, and A - B.
void PrintComparison(const char* what, const Paired& paired)
{
    std::vector<double> ratio, difference;
    for (size_t i = 0; i < paired.a.size(); ++i)
    {
        ratio.push_back(paired.a[i].wall / paired.b[i].wall);
        difference.push_back((paired.a[i].wall - paired.b[i].wall) * 1000.0);
    }
    const Spread r = SpreadOf(ratio);
    const Spread d = SpreadOf(difference);
    std::printf("  %s: ratio %.2f (%.2f to %.2f), difference %+.0f ms (%+.0f to %+.0f)\n", what, r.median, r.low,
                r.high, d.median, d.low, d.high);
    std::fflush(stdout);
}

// Removes the project STEM.orv and the files beside it when it was written
// before the command: a conversion stores what each opening would otherwise
// work out, and an older one may not have.
void RemoveIfOlder(const std::string& stem)
{
    struct stat project{};
    struct stat command{};
    if (stat((stem + ".orv").c_str(), &project) != 0 || stat(ORV_HOST_PATH, &command) != 0 ||
        project.st_mtime >= command.st_mtime)
        return;
    for (const char* suffix : {".orv", ".ovm", ".bak", ".log"})
        std::remove((stem + suffix).c_str());
}

// Makes the uint16 volume of the extent as a TIFF (render/vtk_render.py)
// and converts it; both stay in the folder for later runs (the project
// until the command is newer). The project's path, or empty when either
// failed.
std::string MadeProject(const std::string& folder, const std::string& source, int x, int y, int z,
                        std::string& tif)
{
    // A folder of its own: files named alike in one folder are a series.
    const std::string name = folder + "/bench_first_" + std::to_string(x) + "x" + std::to_string(y) + "x" +
                             std::to_string(z);
    tif = name + "/volume.tif";
    const std::string project = name + "/volume.orv";
    if (system(("mkdir -p " + Quote(name)).c_str()) != 0)
        return std::string();
    const std::string script = source + "/render/vtk_render.py";
    if (!Exists(tif) && Timed("/usr/bin/python3 " + Quote(script) + " --make16 " + Quote(tif) + " " +
                              std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z)) < 0.0)
        return std::string();
    RemoveIfOlder(name + "/volume");
    if (!Exists(project) &&
        Timed(Quote(ORV_HOST_PATH) + " convert " + Quote(tif) + " -o " + Quote(project) + " >/dev/null 2>&1") < 0.0)
        return std::string();
    return project;
}

// The words the command prints, without the last line end; empty when it
// failed.
std::string Output(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::string();
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe))
        text += buffer;
    if (pclose(pipe) != 0)
        return std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The first picture of a new uint16 project of the extent, ours beside
// VTK's, drawn alike: our project's first render (the plain composite with
// the automatic window) beside VTK's composite with the same opacity law
// over a window that also leaves the background out, then maximum
// intensity on both sides. False when the volume, the project or VTK's
// window could not be made.
bool FirstPicture(const std::string& folder, const std::string& source, int x, int y, int z, int runs)
{
    std::string tif;
    const std::string project = MadeProject(folder, source, x, y, z, tif);
    if (project.empty())
        return false;
    const std::string script = source + "/render/vtk_render.py";
    const std::string window = Output("/usr/bin/python3 " + Quote(script) + " --window " + Quote(tif));
    const size_t space = window.find(' ');
    if (space == std::string::npos)
    {
        std::fprintf(stderr, "bench_render: no window for VTK's composite from %s\n", tif.c_str());
        return false;
    }
    std::printf("%d x %d x %d uint16 at 640 x 480 from the front, complete picture, cold processes in turn, median "
                "(min to max) of %d:\n",
                x, y, z, runs);
    const std::vector<std::string> orvane = {ORV_HOST_PATH, "render", project, "-o",
                                             folder + "/bench_first_orvane.png", "--size", "640x480", "--view",
                                             "front"};
    std::vector<std::string> maximum = orvane;
    maximum.insert(maximum.end(), {"--option", "MAXPROJECTION"});
    struct Blend
    {
        const char* label;
        std::vector<std::string> ours;
        std::vector<std::string> peer;
    };
    const Blend blends[] = {
        {"composite", orvane,
         {"/usr/bin/python3", script, "--composite", window.substr(0, space), window.substr(space + 1), tif, "640",
          "480", folder + "/bench_first_vtk.png"}},
        {"maximum intensity", maximum,
         {"/usr/bin/python3", script, tif, "640", "480", folder + "/bench_first_vtk.png"}},
    };
    for (const Blend& blend : blends)
    {
        std::printf(" %s:\n", blend.label);
        const Paired paired = InTurn(blend.ours, blend.peer, runs);
        if (!paired.ok)
        {
            std::printf("  failed\n");
            continue;
        }
        PrintRow("orvane render", paired.a);
        PrintRow("VTK GPU ray caster", paired.b);
        PrintComparison("orvane render / VTK", paired);
    }
    return true;
}

// The start-up a still picture adds: `orvane render` of a small project
// beside `orvane info` of it, each a fresh process.
bool StartUp(const std::string& folder, const std::string& source, int runs)
{
    std::string tif;
    const std::string project = MadeProject(folder, source, 160, 128, 96, tif);
    if (project.empty())
        return false;
    std::printf("160 x 128 x 96 uint16: a picture of 640 x 480 beside the project's description, cold processes "
                "in turn, median (min to max) of %d:\n",
                runs);
    const Paired paired = InTurn(
        {ORV_HOST_PATH, "render", project, "-o", folder + "/bench_startup.png", "--size", "640x480", "--view", "front"},
        {ORV_HOST_PATH, "info", project}, runs);
    if (!paired.ok)
    {
        std::printf("  failed\n");
        return true;
    }
    PrintRow("orvane render", paired.a);
    PrintRow("orvane info", paired.b);
    PrintComparison("render / info", paired);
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

    const char* runsText = std::getenv("ORV_BENCH_RUNS");
    const int runs = std::max(runsText ? std::atoi(runsText) : 5, 1);
    if (!FirstPicture(folder, source, 512, 512, 256, runs) || !FirstPicture(folder, source, 33, 41, 25, runs) ||
        !StartUp(folder, source, runs))
        return 1;

    std::printf("\nPanorama sample tables (F = 1024):\n");
    TableInChild("nothing built (baseline)", 1024, 2.0 * glm::pi<double>(), false);
    TableInChild("4096 x 2048 (mono, stereo eye)", 1024, 2.0 * glm::pi<double>(), true);
    TableInChild("2048 x 2048 (stereo 180 eye)", 1024, glm::pi<double>(), true);

    if (!Exists(tif) && Timed("/usr/bin/python3 " + Quote(source + "/render/vtk_render.py") + " --make " +
                              Quote(tif) + " " + std::to_string(side)) < 0.0)
        return 1;
    RemoveIfOlder(project.substr(0, project.size() - 4));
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
