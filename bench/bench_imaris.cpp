// Imaris block reads: 64^3 blocks per second from a 1 GiB synthetic file
// (1024 x 1024 x 512 16-bit samples, chunked as Imaris chunks its data) at
// levels 0 and 2, on 1 and 8 threads, next to h5py reading the same
// hyperslabs of the same file in the same run.
//
// Usage: bench_imaris [folder]   (default: $TMPDIR or /tmp; needs 1.2 GiB)

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchsupport.h"
#include "foundation/voxels/readers/imaris/hdf5reader.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Writes bench.ims slab by slab and boxes.txt (level, x, y, z of each 64^3
// block read), then times h5py on those hyperslabs: "LEVEL THREADS RATE".
const char* kScript = R"PY(
import os, sys, time
from concurrent.futures import ThreadPoolExecutor
import h5py
import numpy as np

out = sys.argv[1]
path = os.path.join(out, "bench.ims")
size = (1024, 1024, 512)
def text(v):
    return np.frombuffer(v.encode(), dtype="S1")
with h5py.File(path, "w") as f:
    for r in range(3):
        x, y, z = size[0] >> r, size[1] >> r, size[2] >> r
        d = f.create_dataset("DataSet/ResolutionLevel %d/TimePoint 0/Channel 0/Data" % r, (z, y, x), "<u2",
                             chunks=(min(32, z), 128, 128))
        yy, xx = np.mgrid[0:y, 0:x]
        for z0 in range(0, z, 32):
            zz = np.arange(z0, min(z, z0 + 32))[:, None, None]
            d[z0:z0 + 32] = ((xx * 7 + yy * 13)[None] + zz * 3).astype("<u2")
    image = f.create_group("DataSetInfo/Image")
    for k, v in {"X": "1024", "Y": "1024", "Z": "512", "ExtMin0": "0", "ExtMin1": "0", "ExtMin2": "0",
                 "ExtMax0": "1024", "ExtMax1": "1024", "ExtMax2": "512", "Unit": "um"}.items():
        image.attrs.create(k, text(v))
    f.create_group("DataSetInfo/TimeInfo").attrs.create("FileTimePoints", text("1"))
    f.create_group("DataSetInfo/Channel 0").attrs.create("Name", text("bench"))

rng = np.random.default_rng(3)
boxes = []
for level in (0, 2):
    x, y, z = size[0] >> level, size[1] >> level, size[2] >> level
    grid = [(i, j, k) for i in range(x // 64) for j in range(y // 64) for k in range(z // 64)]
    picks = rng.permutation(len(grid))[:128]
    for p in picks:
        i, j, k = grid[p]
        boxes.append((level, i * 64, j * 64, k * 64))
with open(os.path.join(out, "boxes.txt"), "w") as f:
    for b in boxes:
        f.write("%d %d %d %d\n" % b)

with h5py.File(path, "r") as f:
    for level in (0, 2):
        d = f["DataSet/ResolutionLevel %d/TimePoint 0/Channel 0/Data" % level]
        mine = [b for b in boxes if b[0] == level]
        read = lambda b: d[b[3]:b[3] + 64, b[2]:b[2] + 64, b[1]:b[1] + 64]
        for threads in (1, 8):
            best = 0.0
            for run in range(3):
                start = time.perf_counter()
                if threads == 1:
                    for b in mine:
                        read(b)
                else:
                    with ThreadPoolExecutor(threads) as pool:
                        list(pool.map(read, mine))
                best = max(best, len(mine) / (time.perf_counter() - start))
            print(level, threads, best, flush=True)
)PY";

struct Box
{
    // The offset counts voxels of this level, not of level 0; the script writes it as grid index
    // times 64.
    int level;
    glm::ivec3 offset;
};

// Reads all boxes three times and returns the blocks per second of the fastest run, the same rule
// as the script's h5py loop. All workers call ReadBlock on one shared reader, so it has to stand
// concurrent calls. Returns -1 if a block of a run came back invalid.
double Rate(HDF5Reader& reader, const std::vector<Box>& boxes, int threads)
{
    double best = 0.0;
    for (int run = 0; run < 3; ++run)
    {
        // Declared inside the loop, so each run starts again at box 0.
        std::atomic<size_t> next{0};
        std::atomic<int> failed{0};
        // The clock covers starting and joining the threads, as the script's clock covers its
        // thread pool.
        const auto start = Clock::now();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                // The atomic increment hands each index to exactly one worker, and fast workers
                // simply take more boxes. With 128 boxes and 8 threads, every worker stops on its
                // first index of 128 or more, so next ends at 136.
                for (size_t i = next++; i < boxes.size(); i = next++)
                    if (!reader.ReadBlock(boxes[i].offset, glm::ivec3(64), 0, boxes[i].level).Valid())
                        ++failed;
            });
        // The workers capture the counters and the boxes by reference, so they must be joined
        // before this run's locals go away and before failed is read.
        for (std::thread& w : workers)
            w.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // A run with failed reads gives no rate, and the negative number shows up as such in the
        // table.
        if (failed)
            return -1.0;
        best = std::max(best, static_cast<double>(boxes.size()) / seconds);
    }
    return best;
}
} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = argc > 1 ? argv[1] : (tmp ? tmp : "/tmp");
    std::string folder = base + "/bench_imaris-XXXXXX";
    // mkdtemp replaces the six X in place and creates the folder, so from here on the string holds
    // the real name.
    if (!mkdtemp(&folder[0]))
    {
        std::perror("mkdtemp");
        return 1;
    }
    std::map<std::pair<int, int>, double> h5py;
    // This has to come first: the script writes both bench.ims and boxes.txt, which the code below
    // opens, before it prints its rates.
    for (const std::string& line : OrvBench::RunPythonBaseline(kScript, folder, "bench_imaris.py"))
    {
        int level = 0, threads = 0;
        double rate = 0.0;
        // A line such as "2 8 950.5" becomes the rate for level 2 on 8 threads; a line without
        // three numbers is skipped.
        if (std::sscanf(line.c_str(), "%d %d %lf", &level, &threads, &rate) == 3)
            h5py[{level, threads}] = rate;
    }
    // Grouped by level, since each level is timed on its own. Level 0 has 16 x 16 x 8 = 2048
    // blocks, of which the script picks 128; level 2 has only 4 x 4 x 2 = 32, so all of them are
    // read.
    std::map<int, std::vector<Box>> boxes;
    std::ifstream list(folder + "/boxes.txt");
    Box b{};
    // The columns are level, x, y, z, and the loop ends at the first row that cannot be read in
    // full.
    while (list >> b.level >> b.offset.x >> b.offset.y >> b.offset.z)
        boxes[b.level].push_back(b);

    HDF5Reader reader;
    if (!reader.OpenFile(folder + "/bench.ims"))
    {
        std::printf("bench.ims did not open: %s\n", reader.GetOpenError().c_str());
        return 1;
    }
    std::printf("64^3 blocks of 16-bit samples per second\n");
    std::printf("%-6s %-8s %12s %12s\n", "level", "threads", "ours", "h5py");
    // The same four cases as in the script, so both columns of a row describe the same boxes and
    // thread count. A case the script did not report prints 0.0 for h5py, as [] inserts a zero.
    for (int level : {0, 2})
        for (int threads : {1, 8})
            std::printf("%-6d %-8d %12.1f %12.1f\n", level, threads, Rate(reader, boxes[level], threads),
                        h5py[{level, threads}]);
    // The reader is still alive here; on Linux a file can be unlinked while open, and its space is
    // freed once it is closed.
    const std::string remove = "rm -rf '" + folder + "'";
    if (std::system(remove.c_str()) != 0)
        std::printf("could not remove %s\n", folder.c_str());
    return 0;
}
