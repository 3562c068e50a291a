// Block reads of the NRRD reader in each of its four layouts, and NIfTI plane
// reads, next to numpy and nibabel reading the same blocks and planes of the
// same files in the same run (files in the page cache for both).
//   rows    x y z uint16, each block row one contiguous run
//   planar  x y z c uint8 (3 channels), one channel after another
//   planes  t x y z uint16 (4 frames), voxels picked from whole planes
//   voxels  the same file read voxel by voxel (a smaller block)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "benchsupport.h"
#include "foundation/voxels/readers/nifti/niftireader.h"
#include "foundation/voxels/readers/nrrd/nrrdreader.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Writes the test files as well as timing the baselines. NRRD lists its sizes fastest axis first
// and numpy slowest first, hence the reversed shapes and indices. The generator is seeded, so the
// voxels repeat from run to run. Each result is one line of tool, measurement and MB/s, the form
// RunBaselines parses; numpy_rate calls work() once more after timing just to get the byte count.
const char* const kScript = R"PY(
import os, sys, time
import numpy as np
import nibabel as nib

out = sys.argv[1]
rng = np.random.default_rng(1)

def header(type_name, sizes, kinds=None):
    text = "NRRD0004\ntype: %s\ndimension: %d\nsizes: %s\nendian: little\nencoding: raw\n" % (
        type_name, len(sizes), " ".join(map(str, sizes)))
    if kinds:
        text += "kinds: %s\n" % kinds
    return (text + "\n").encode()

def write(name, type_name, sizes, kinds=None):
    data = rng.integers(0, 255, size=tuple(reversed(sizes))).astype(type_name)
    head = header(type_name, sizes, kinds)
    with open(os.path.join(out, name), "wb") as f:
        f.write(head + data.tobytes())
    return len(head), data

def best(work, runs=3):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)

def blocks(size, block):
    for z in range(0, size[2] - block[2] + 1, block[2]):
        for y in range(0, size[1] - block[1] + 1, block[1]):
            for x in range(0, size[0] - block[0] + 1, block[0]):
                yield x, y, z

# numpy reads the same blocks through a memory map, copying each into a
# contiguous array as the reader does.
def numpy_rate(name, offset, data, roles, block, frames=1, channels=1):
    mm = np.memmap(os.path.join(out, name), dtype=data.dtype, mode="r", offset=offset, shape=data.shape)
    def work():
        total = 0
        for t in range(frames):
            for x, y, z in blocks(SIZES[name], block):
                index = []
                for r in roles:
                    index.append({"x": slice(x, x + block[0]), "y": slice(y, y + block[1]),
                                  "z": slice(z, z + block[2]), "c": slice(None), "t": t}[r])
                total += np.ascontiguousarray(mm[tuple(reversed(index))]).nbytes
        return total
    seconds = best(work)
    return work() / seconds / 1e6

SIZES = {"rows.nrrd": (512, 512, 64), "planar.nrrd": (512, 512, 64), "planes.nrrd": (256, 256, 32)}
o, d = write("rows.nrrd", "uint16", [512, 512, 64])
print("numpy rows", numpy_rate("rows.nrrd", o, d, "xyz", (128, 128, 32)))
o, d = write("planar.nrrd", "uint8", [512, 512, 64, 3], "domain domain domain list")
print("numpy planar", numpy_rate("planar.nrrd", o, d, "xyzc", (128, 128, 32)))
o, d = write("planes.nrrd", "uint16", [4, 256, 256, 32], "time domain domain domain")
print("numpy planes", numpy_rate("planes.nrrd", o, d, "txyz", (128, 128, 16), frames=4))
print("numpy voxels", numpy_rate("planes.nrrd", o, d, "txyz", (32, 32, 8), frames=1))

# NIfTI: one int16 volume, planes read by nibabel from the file (its array
# proxy) with the scale applied.
data = rng.integers(-30000, 30000, size=(512, 512, 96)).astype(np.int16)
image = nib.Nifti1Image(data, np.eye(4))
image.header.set_slope_inter(1.5, 3.0)
nib.save(image, os.path.join(out, "volume.nii"))
loaded = nib.load(os.path.join(out, "volume.nii"))
def planes():
    for z in range(96):
        np.asarray(loaded.dataobj[:, :, z])
seconds = best(planes)
print("nibabel planes", 512 * 512 * 2 * 96 / seconds / 1e6)
seconds = best(lambda: nib.load(os.path.join(out, "volume.nii")).get_fdata())
print("nibabel open", 512 * 512 * 2 * 96 / seconds / 1e6)
)PY";

// Takes the fastest run, since other load on the machine can only add time. Three runs by default,
// as in the script's best(), so both sides are measured by the same rule.
double Best(const std::function<void()>& work, int runs = 3)
{
    double best = 1e300;
    for (int run = 0; run < runs; ++run)
    {
        const auto start = Clock::now();
        work();
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

// Runs the script, which also leaves the files in the folder, and keys each rate by tool and
// measurement together. Both words are needed, as "numpy planes" and "nibabel planes" are
// different rates.
std::map<std::string, double> RunBaselines(const std::string& folder)
{
    std::map<std::string, double> rates;
    for (const std::string& line : OrvBench::RunPythonBaseline(kScript, folder))
    {
        // The width of 63 in the sscanf format leaves room for the terminating null in these
        // buffers.
        char tool[64], what[64];
        double rate = 0.0;
        // A line that does not give two words and a number is skipped, so other output of the
        // script does no harm.
        if (std::sscanf(line.c_str(), "%63s %63s %lf", tool, what, &rate) == 3)
            rates[std::string(tool) + " " + what] = rate;
    }
    return rates;
}

// MB/s of reading every block of the given size from each frame.
double NRRDRate(NRRDReader& reader, const glm::ivec3& block, int frames)
{
    // Blocks that would reach past the edge are left out, as in the script's blocks(). For "rows",
    // 512 x 512 x 64 in blocks of 128 x 128 x 32 makes 4 x 4 x 2 = 32 reads per frame.
    const glm::ivec3 size = reader.GetSize();
    uint64_t bytes = 0;
    const double seconds = Best([&] {
        // Best runs this several times; without the reset, the bytes of three runs would be
        // divided by the time of one.
        bytes = 0;
        for (int t = 0; t < frames; ++t)
            for (int z = 0; z + block.z <= size.z; z += block.z)
                for (int y = 0; y + block.y <= size.y; y += block.y)
                    for (int x = 0; x + block.x <= size.x; x += block.x)
                        bytes += reader.ReadBlock(glm::ivec3(x, y, z), block, t).GetDataSize();
    });
    return static_cast<double>(bytes) / seconds / 1e6;
}
} // namespace

int main()
{
    // A TMPDIR that is set but empty is treated like an unset one.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_volreaders-XXXXXX";
    // mkdtemp writes the folder's real name over the six X characters, so it needs a writable,
    // null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return 1;
    const std::string folder = name.data();
    // Has to come before any reader is opened, because the script creates the files read below.
    const std::map<std::string, double> baseline = RunBaselines(folder);
    // A baseline that gave no line shows as 0.0 in the table, and our own rates are still printed.
    auto base = [&](const std::string& key) {
        auto found = baseline.find(key);
        return found == baseline.end() ? 0.0 : found->second;
    };

    struct Layout
    {
        // Also the key of the baseline: it must equal the second word of the script's "numpy"
        // line, or the column shows 0.0.
        const char* label;
        const char* file;
        glm::ivec3 block;
        int frames;
        uint64_t spanLimit;
    };
    // The block sizes and frame counts must match those in the script's numpy_rate calls for the
    // columns to compare. The last two rows read the same file; the limit of 1 instead of
    // 67,108,864 is what turns the last one to reading voxel by voxel.
    const Layout layouts[] = {
        {"rows", "rows.nrrd", glm::ivec3(128, 128, 32), 1, uint64_t(64) << 20},
        {"planar", "planar.nrrd", glm::ivec3(128, 128, 32), 1, uint64_t(64) << 20},
        {"planes", "planes.nrrd", glm::ivec3(128, 128, 16), 4, uint64_t(64) << 20},
        {"voxels", "planes.nrrd", glm::ivec3(32, 32, 8), 1, 1},
    };
    std::printf("%-28s %12s %12s\n", "", "ours MB/s", "baseline MB/s");
    for (const Layout& layout : layouts)
    {
        // A new reader for each layout, so no state carries over from the one before. Opening the
        // file is not part of the NRRD rate.
        NRRDReader reader;
        reader.OpenFile(folder + "/" + layout.file, false);
        reader.SetPlaneSpanLimit(layout.spanLimit);
        const double rate = NRRDRate(reader, layout.block, layout.frames);
        std::printf("NRRD %-23s %12.1f %12.1f  (numpy memmap, same blocks)\n", layout.label, rate,
                    base(std::string("numpy ") + layout.label));
    }

    NIFTIReader nifti;
    const std::string volume = folder + "/volume.nii";
    // Each run starts from a newly constructed reader, so it times a first opening. The reader of
    // the last run stays open and serves the size and the plane reads below.
    const double openSeconds = Best([&] { nifti = NIFTIReader(); nifti.OpenFile(volume); });
    const glm::ivec3 size = nifti.GetSize();
    // Reads whole planes one at a time from frame 0, the same 96 slices the script takes through
    // dataobj.
    const double planeSeconds = Best([&] {
        for (int z = 0; z < size.z; ++z)
            nifti.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
    });
    // Counts the file's 2 bytes per int16 voxel, 512 x 512 x 96 x 2 = 50,331,648, whatever type
    // the scaled values have in memory. The script uses the same figure, so the rates share one
    // unit.
    const double bytes = static_cast<double>(size.x) * size.y * size.z * 2;
    std::printf("NIfTI %-22s %12.1f %12.1f  (nibabel dataobj planes, scaled)\n", "plane reads",
                bytes / planeSeconds / 1e6, base("nibabel planes"));
    std::printf("NIfTI %-22s %12.1f %12.1f  (nibabel load + get_fdata)\n", "open", bytes / openSeconds / 1e6,
                base("nibabel open"));

    // Removes the folder with the script's files only after the last read from them.
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
