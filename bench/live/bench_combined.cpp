// The combined reader over two 128^3 8-bit projects placed alike: samples
// per second reading its whole grid plane by plane, as a conversion reads
// it, next to GetCustomBlock of the same box of one project; and the peak
// resident memory of the read next to the memory limit the reader sets on
// the projects (a sixth of the memory available at its construction).
//
// Usage: bench_combined [side]   (default 128). Needs a display (xvfb-run -a).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "benchgl.h"
#include "benchsupport.h"
#include "benchwindow.h"
#include "engine/core.h"
#include "foundation/voxels/conversion/blockaddressing.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/scene/combinedvolumereader.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "taskmanager/taskmanager.h"

namespace
{
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Makes one .orv project from one TIFF, with the driver's default memory limit since none is set
// here. False covers both a project that could not be created and an error the driver reports
// after its run; the error text is dropped, as main prints one message for every failure.
bool Convert(const std::string& tiff, const std::string& orv)
{
    ProjectIO::Project made;
    std::string error;
    if (!CreateProjectFile(orv, made, error))
        return false;
    ConversionDriver driver;
    driver.SetInput(OpenTIFF(tiff));
    driver.SetOutput(made);
    // The conversion runs inside this call, so the project can be closed and the error read
    // straight after it.
    driver.Start();
    made.Close();
    return driver.GetError().empty();
}
} // namespace

int main(int argc, char** argv)
{
    const int side = argc > 1 ? std::atoi(argv[1]) : 128;
    // The reason for a null window has already been printed, so main only returns. The context has
    // to be current before Core and the projects are built.
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_combined", 320, 240);
    if (!window)
        return 1;
    OrvBench::LoadResources();
    QX::ShaderManager::GetInstance()->SetPath("shaders/");
    QX::TextureManager::GetInstance()->SetPath("Textures/");

    // The process id in the name keeps simultaneous runs out of each other's files.
    const stdfs::path top = stdfs::temp_directory_path() / ("bench_combined_" + std::to_string(::getpid()));
    stdfs::create_directories(top);
    const std::string script = (top / "make.py").string();
    // One generator with a fixed seed fills both volumes in turn: a and b differ from each other,
    // yet every run reads the same data. The upper bound is exclusive, so values run from 0 to
    // 254.
    std::ofstream(script) << "import sys\nimport numpy as np\nimport tifffile\n"
                             "n = int(sys.argv[2])\nrng = np.random.default_rng(3)\n"
                             "for name in ('a', 'b'):\n"
                             "    tifffile.imwrite('%s/%s.tif' % (sys.argv[1], name), rng.integers(0, 255, "
                             "(n, n, n), dtype=np.uint8), photometric='minisblack')\n";
    // The conditions short-circuit: nothing is converted unless the script exited with 0, and b
    // only after a succeeded.
    if (std::system(("/usr/bin/python3 '" + script + "' '" + top.string() + "' " + std::to_string(side)).c_str()) != 0 ||
        !Convert((top / "a.tif").string(), (top / "a.orv").string()) ||
        !Convert((top / "b.tif").string(), (top / "b.orv").string()))
    {
        std::fprintf(stderr, "bench_combined: the volumes could not be made (python3 with numpy and tifffile)\n");
        return 1;
    }

    {
        // Core lives in this inner scope so that it is destroyed while the window and its context
        // still exist.
        Core core(glm::ivec2(96, 96), true);
        VoxelProject* a = new VoxelProject(&core, false);
        a->Init();
        a->SetIsCurrent(true);
        core.SetProject(a);
        a->OpenProjectFile((top / "a.orv").c_str(), false, true);
        VoxelProject* b = new VoxelProject(&core, true);
        b->Init();
        core.SetAttachedProject(b);
        b->OpenProjectFile((top / "b.orv").c_str(), true, true);
        // b takes over a's placement before the reader is built, so the two volumes coincide.
        b->GetTransformation()->SetPosition(a->GetTransformation()->GetPosition());
        b->GetTransformation()->SetRotation(a->GetTransformation()->GetWorldRotation());
        b->GetTransformation()->SetScale(a->GetTransformation()->GetScale());

        // The conversions above ran in this same process; without the reset their peak would be
        // counted as the reader's.
        OrvBench::ResetPeakRSS();
        const uint64_t before = OrvBench::PeakRSS();
        double combinedRate = 0.0;
        uint64_t limit = 0;
        glm::ivec3 size(0);
        {
            CombinedVolumeReader reader(&core);
            size = reader.GetSize();
            // Read only after the reader exists, because its constructor is what sets this limit.
            limit = a->GetProjectFile().GetReserver().GetLimit();
            // The clock starts after construction, so only the plane reads are timed.
            const auto start = Clock::now();
            for (int z = 0; z < size.z; ++z)
                reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
            // Samples count every channel: a 128 x 128 x 128 grid with 2 channels gives 4,194,304.
            // The leading cast makes the whole product floating point, so large grids do not
            // overflow an int.
            const double samples = static_cast<double>(size.x) * size.y * size.z *
                                   static_cast<double>(reader.GetChannelsCount());
            combinedRate = samples / Seconds(start);
        }
        // Taken before GetCustomBlock so that its box is not included; being a high-water mark, it
        // still covers the reader that has just been destroyed.
        const uint64_t peak = OrvBench::PeakRSS();

        ProjectIO::Project file = a->GetProjectFile();
        const auto start = Clock::now();
        const Raster box = GetCustomBlock(file, 0, file.GetPyramidHeight(), glm::vec3(0), glm::vec3(size), true);
        // No channel factor here: the box comes from one project, so the same 128-sided grid
        // counts 2,097,152 samples.
        const double customRate = static_cast<double>(size.x) * size.y * size.z / Seconds(start);
        std::printf("Combined grid %d x %d x %d, 2 channels: %.2f M samples/s; GetCustomBlock of the same box: "
                    "%.2f M samples/s\n",
                    size.x, size.y, size.z, combinedRate / 1e6, customRate / 1e6);
        std::printf("Peak resident memory while reading: %.1f MiB (%.1f MiB before); the projects' limit: %.1f MiB\n",
                    peak / 1048576.0, before / 1048576.0, limit / 1048576.0);
        (void)box;
        // Outstanding tasks are dealt with while core and the projects are still there, ahead of
        // the closing brace.
        TaskManager::GetInstance()->Wait();
        TaskManager::GetInstance()->Drain();
    }
    // The folder goes only after the scope above has released core and the local project handle.
    stdfs::remove_all(top);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
