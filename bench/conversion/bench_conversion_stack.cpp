// Converting a 2 GiB 16-bit TIFF stack (2048 x 2048 x 256, 64 leaf blocks)
// into a project with every core, next to the common Python pipeline doing
// the same job in the same run: tifffile, zarr with LZ4 chunks of the same
// block size and a 2 x 2 x 2 mean pyramid (python_pipeline.py). Peak RSS of
// the conversion is compared with its memory limit plus one slab. Then a
// stack of the same size of Poisson noise, which hardly compresses, is
// converted beside `cp` of the same file into the same folder, in turn: the
// median and spread of both, the conversion's CPU time, and its speed as a
// share of the copy's. ORV_BENCH_RUNS sets the counted runs (3).
//
//   bench_conversion_stack [RAM limit in MiB (4096)] [folder ($TMPDIR or /tmp)]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "conversionbench.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/conversionsizing.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/readers/openreaders.h"
#include "misc/systeminfo.h"

namespace
{
using ConversionBench::Clock;
using ConversionBench::PeakRSS;
using ConversionBench::Seconds;
const glm::ivec3 kSize(2048, 2048, 256);

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a command and returns its standard output; empty when it failed.
std::string Run(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
        output += buffer;
    return pclose(pipe) == 0 ? output : std::string();
}

// Microscopy-like planes: smooth structures with noise in the low bits.
const char* const kMakeStack = R"PY(
import sys
import numpy as np
import tifffile
x, y, z = (int(v) for v in sys.argv[2:5])
rng = np.random.default_rng(7)
yy, xx = np.mgrid[0:y, 0:x]
with tifffile.TiffWriter(sys.argv[1], bigtiff=True) as tif:
    for k in range(z):
        wave = ((yy >> 5) + (k >> 2)) & 63
        cells = np.where(((xx >> 6) ^ (yy >> 6) ^ (k >> 3)) & 1, 9000 + 40 * wave, 600)
        plane = cells + ((xx + wave) & 255) + rng.integers(0, 8, size=(y, x))
        tif.write(plane.astype(np.uint16), photometric='minisblack', contiguous=True)
)PY";

// Photon counts: Poisson noise about a mean of 1,000, which no block
// compresses by much.
const char* const kMakeNoise = R"PY(
import sys
import numpy as np
import tifffile
x, y, z = (int(v) for v in sys.argv[2:5])
rng = np.random.default_rng(11)
with tifffile.TiffWriter(sys.argv[1], bigtiff=True) as tif:
    for k in range(z):
        tif.write(rng.poisson(1000.0, size=(y, x)).astype(np.uint16), photometric='minisblack', contiguous=True)
)PY";

// CPU seconds of this process so far (user, system).
std::pair<double, double> CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6, usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6};
}

struct Converted
{
    double seconds = 0.0;
    double user = 0.0;
    double system = 0.0;
    uint64_t peak = 0;
    std::string error;
};

// The stack converted into a new project in folder with every core.
Converted Convert(const std::string& stack, const std::filesystem::path& folder, uint64_t limit)
{
    Converted converted;
    std::filesystem::remove_all(folder);
    ProjectIO::Project project;
    if (!CreateProjectFile((folder / "stack.orv").string(), project, converted.error))
        return converted;
    ConversionDriver driver;
    driver.SetInput(OpenTIFF(stack));
    driver.SetOutput(project);
    driver.SetRAMLimit(limit);
    const std::pair<double, double> cpu = CpuSeconds();
    const Clock::time_point start = Clock::now();
    driver.Start();
    converted.seconds = Seconds(start);
    const std::pair<double, double> after = CpuSeconds();
    converted.user = after.first - cpu.first;
    converted.system = after.second - cpu.second;
    converted.peak = PeakRSS();
    converted.error = driver.GetError();
    return converted;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The hardly compressible stack converted beside `cp` of the same file into
// the same folder, in turn, after one run of each that is not counted.
// False when the stack could not be made or a run failed.
bool NoiseAgainstCopy(const std::filesystem::path& folder, uint64_t limit, int runs)
{
    const std::string stack = (folder / "noise.tif").string();
    const std::string script = (folder / "makenoise.py").string();
    std::ofstream(script) << kMakeNoise;
    if (Run("/usr/bin/python3 " + Quote(script) + " " + Quote(stack) + " " + std::to_string(kSize.x) + " " +
            std::to_string(kSize.y) + " " + std::to_string(kSize.z) + " && echo made") != "made\n")
    {
        std::fprintf(stderr, "cannot make the noise stack\n");
        return false;
    }
    const double inputMB = static_cast<double>(std::filesystem::file_size(stack)) / 1e6;
    const std::filesystem::path out = folder / "noise";
    const std::string copy = (folder / "copy.tif").string();
    const std::string cp = "cp " + Quote(stack) + " " + Quote(copy) + " && echo copied";
    std::vector<double> convert, copied, ratio, user, system;
    uint64_t peak = 0;
    for (int run = 0; run <= runs; ++run)
    {
        const Converted converted = Convert(stack, out, limit);
        if (!converted.error.empty())
        {
            std::fprintf(stderr, "the conversion failed: %s\n", converted.error.c_str());
            return false;
        }
        std::filesystem::remove(copy);
        const Clock::time_point start = Clock::now();
        if (Run(cp) != "copied\n")
        {
            std::fprintf(stderr, "cp failed\n");
            return false;
        }
        const double copySeconds = Seconds(start);
        if (run == 0)
            continue;
        convert.push_back(converted.seconds);
        copied.push_back(copySeconds);
        ratio.push_back(copySeconds / converted.seconds);
        user.push_back(converted.user);
        system.push_back(converted.system);
        peak = std::max(peak, converted.peak);
    }
    const auto range = [](const std::vector<double>& values) {
        return std::make_pair(*std::min_element(values.begin(), values.end()),
                              *std::max_element(values.begin(), values.end()));
    };
    std::printf("\n%d x %d x %d R16 TIFF of Poisson noise (%.0f MB), converted and copied in turn, median (min to "
                "max) of %d:\n",
                kSize.x, kSize.y, kSize.z, inputMB, runs);
    std::printf("conversion  %7.2f s (%.2f to %.2f)  %6.0f MB/s  user %.1f s, system %.1f s, peak RSS %.0f MB\n",
                Median(convert), range(convert).first, range(convert).second, inputMB / Median(convert),
                Median(user), Median(system), peak / 1048576.0);
    std::printf("cp          %7.2f s (%.2f to %.2f)  %6.0f MB/s\n", Median(copied), range(copied).first,
                range(copied).second, inputMB / Median(copied));
    std::printf("conversion speed / copy speed: %.2f (%.2f to %.2f)\n", Median(ratio), range(ratio).first,
                range(ratio).second);
    std::filesystem::remove_all(out);
    std::filesystem::remove(copy);
    std::filesystem::remove(stack);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const uint64_t limit = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4096ull) << 20;
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path parent = argc > 2 ? argv[2] : (tmp ? tmp : "/tmp");
    const std::filesystem::path folder = parent / "bench_conversion_stack";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string stack = (folder / "stack.tif").string();
    const std::string script = (folder / "makestack.py").string();
    std::ofstream(script) << kMakeStack;
    if (Run("/usr/bin/python3 " + Quote(script) + " " + Quote(stack) + " " + std::to_string(kSize.x) + " " +
            std::to_string(kSize.y) + " " + std::to_string(kSize.z) + " && echo made") != "made\n")
    {
        std::fprintf(stderr, "cannot make the stack\n");
        return 1;
    }
    const double inputMB = 2.0 * kSize.x * kSize.y * kSize.z / 1e6;
    const ConversionSizing::Geometry geometry = ConversionSizing::ChooseGeometry(kSize);
    const ConversionSizing::Slab slab = ConversionSizing::ChooseSlab(
        geometry, 2, std::min(GetSystemMemoryStatus().availPhys, limit), ConversionSizing::MinimalNeededRAM(kSize, 2));

    // The stack is read once before either is timed, so both find it in the
    // page cache.
    Run("cat " + Quote(stack) + " > /dev/null && echo read");

    double convertSeconds = 0;
    uint64_t peak = 0;
    std::string error;
    {
        ProjectIO::Project project;
        if (!CreateProjectFile((folder / "out" / "stack.orv").string(), project, error))
        {
            std::fprintf(stderr, "cannot create the project: %s\n", error.c_str());
            return 1;
        }
        ConversionDriver driver;
        driver.SetInput(OpenTIFF(stack));
        driver.SetOutput(project);
        driver.SetRAMLimit(limit);
        const Clock::time_point start = Clock::now();
        driver.Start();
        convertSeconds = Seconds(start);
        peak = PeakRSS();
        error = driver.GetError();
    }
    if (!error.empty())
    {
        std::fprintf(stderr, "the conversion failed: %s\n", error.c_str());
        return 1;
    }

    const std::string seconds = Run("/usr/bin/python3 " + Quote(std::string(ORV_BENCH_SOURCE_DIR) +
                                                               "/python_pipeline.py") +
                                    " " + Quote(stack) + " " + Quote((folder / "zarr").string()) + " " +
                                    std::to_string(geometry.blockSize.z) + " " + std::to_string(geometry.blockSize.y) +
                                    " " + std::to_string(geometry.blockSize.x));
    std::filesystem::remove_all(folder / "zarr");
    std::filesystem::remove_all(folder / "out");
    std::filesystem::remove(stack);
    if (seconds.empty())
    {
        std::fprintf(stderr, "the Python pipeline failed\n");
        return 1;
    }
    const double pythonSeconds = std::strtod(seconds.c_str(), nullptr);
    std::printf("%d x %d x %d R16 TIFF (%.0f MB), blocks %d x %d x %d, %d blocks, %u threads\n", kSize.x, kSize.y,
                kSize.z, inputMB, geometry.blockSize.x, geometry.blockSize.y, geometry.blockSize.z,
                geometry.blockCountPerFrame, std::max(1u, std::thread::hardware_concurrency()));
    std::printf("conversion                          %8.1f MB/s  (%.2f s)\n", inputMB / convertSeconds, convertSeconds);
    std::printf("tifffile + zarr (LZ4) + 2x2x2 mean  %8.1f MB/s  (%.2f s)\n", inputMB / pythonSeconds, pythonSeconds);
    std::printf("conversion / Python: %.1f x faster\n", pythonSeconds / convertSeconds);
    std::printf("peak RSS %.0f MB; RAM limit %.0f MB + slab %.0f MB = %.0f MB: %s\n", peak / 1048576.0,
                limit / 1048576.0, slab.bytes / 1048576.0, (limit + slab.bytes) / 1048576.0,
                peak <= limit + slab.bytes ? "within" : "EXCEEDED");
    const char* runsText = std::getenv("ORV_BENCH_RUNS");
    const bool noise = NoiseAgainstCopy(folder, limit, std::max(runsText ? std::atoi(runsText) : 3, 1));
    std::filesystem::remove_all(folder);
    return peak <= limit + slab.bytes && noise ? 0 : 1;
}
