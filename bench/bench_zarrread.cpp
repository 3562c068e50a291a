// OME-Zarr block reads: MB/s of 256^3 blocks (16-bit samples) from local
// version 2 stores (blosc with lz4, zstd) and a sharded version 3 store,
// next to zarr-python reading the same boxes of the version 2 stores and a
// plain read of the version 3 shard files, in one run.
//
// Usage: bench_zarrread [folder]   (default: $TMPDIR or /tmp; needs 400 MiB)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "foundation/voxels/readers/zarr/zarrreader.h"

namespace
{
// Writes blosc.zarr, zstd.zarr (zarr-python) and sharded.zarr (shards of
// 128^3 with inner chunks of 64^3, bytes + zstd, by the format's rules) of a
// 512 x 512 x 256 volume, and boxes.txt; then prints "NAME MBPS" for
// zarr-python on each version 2 store and for reading every shard file.
const char* kScript = R"PY(
import json, os, sys, time
import numcodecs, numpy as np, zarr

out = sys.argv[1]
shape = (256, 512, 512)
z, y, x = np.mgrid[0:shape[0], 0:shape[1], 0:shape[2]]
volume = ((x * 7 + y * 13 + z * 3) % 4096).astype("<u2")
volume += np.random.default_rng(5).integers(0, 64, shape, dtype="<u2")
ms = {"version": "0.4", "axes": [{"name": n, "type": "space"} for n in "zyx"], "datasets": [{"path": "0"}]}
for name, codec in (("blosc", numcodecs.Blosc(cname="lz4", clevel=5, shuffle=1)), ("zstd", numcodecs.Zstd(level=3))):
    g = zarr.open_group(os.path.join(out, name + ".zarr"), mode="w")
    g.create_dataset("0", data=volume, chunks=(64, 64, 64), compressor=codec)
    g.attrs["multiscales"] = [ms]

root = os.path.join(out, "sharded.zarr")
os.makedirs(os.path.join(root, "0"), exist_ok=True)
json.dump({"zarr_format": 3, "node_type": "group", "attributes": {"ome": {"multiscales": [ms]}}},
          open(os.path.join(root, "zarr.json"), "w"))
json.dump({"zarr_format": 3, "node_type": "array", "shape": list(shape), "data_type": "uint16", "fill_value": 0,
           "chunk_grid": {"name": "regular", "configuration": {"chunk_shape": [128, 128, 128]}},
           "chunk_key_encoding": {"name": "default"},
           "codecs": [{"name": "sharding_indexed", "configuration": {
               "chunk_shape": [64, 64, 64], "index_location": "end",
               "codecs": [{"name": "bytes", "configuration": {"endian": "little"}}, {"name": "zstd"}],
               "index_codecs": [{"name": "bytes", "configuration": {"endian": "little"}}]}}]},
          open(os.path.join(root, "0", "zarr.json"), "w"))
zstd = numcodecs.Zstd(level=3)
shards = []
for k in range(2):
    for j in range(4):
        for i in range(4):
            shard = volume[k * 128:(k + 1) * 128, j * 128:(j + 1) * 128, i * 128:(i + 1) * 128]
            index = np.zeros((2, 2, 2, 2), dtype="<u8")
            body = b""
            for c in range(2):
                for b in range(2):
                    for a in range(2):
                        data = zstd.encode(np.ascontiguousarray(shard[c * 64:(c + 1) * 64, b * 64:(b + 1) * 64,
                                                                      a * 64:(a + 1) * 64]).tobytes())
                        index[c, b, a] = (len(body), len(data))
                        body += data
            path = os.path.join(root, "0", "c", str(k), str(j), str(i))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "wb").write(body + index.tobytes())
            shards.append(path)

rng = np.random.default_rng(9)
boxes = [(int(rng.integers(0, 257)), int(rng.integers(0, 257)), int(rng.integers(0, 1))) for _ in range(6)]
with open(os.path.join(out, "boxes.txt"), "w") as f:
    for b in boxes:
        f.write("%d %d %d\n" % b)
mb = 256 ** 3 * 2 / 1e6
for name in ("blosc", "zstd"):
    a = zarr.open_group(os.path.join(out, name + ".zarr"), mode="r")["0"]
    best = 0.0
    for run in range(3):
        start = time.perf_counter()
        for bx, by, bz in boxes:
            a[bz:bz + 256, by:by + 256, bx:bx + 256]
        best = max(best, len(boxes) * mb / (time.perf_counter() - start))
    print(name, best, flush=True)
best = 0.0
total = sum(os.path.getsize(p) for p in shards)
for run in range(3):
    start = time.perf_counter()
    for p in shards:
        with open(p, "rb") as f:
            f.read()
    best = max(best, total / 1e6 / (time.perf_counter() - start))
print("shardfiles", best, flush=True)
)PY";
} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = argc > 1 ? argv[1] : (tmp ? tmp : "/tmp");
    // A template for mkdtemp, which overwrites the X characters with the unique name it picks; the
    // paths below are built from the result.
    std::string folder = base + "/bench_zarrread-XXXXXX";
    if (!mkdtemp(&folder[0]))
    {
        std::perror("mkdtemp");
        return 1;
    }
    // Running the script also creates the three stores and boxes.txt, so nothing below can be
    // opened before this loop has its lines. The rates are keyed "blosc", "zstd" and "shardfiles".
    std::map<std::string, double> baseline;
    for (const std::string& line : OrvBench::RunPythonBaseline(kScript, folder, "bench_zarrread.py"))
    {
        char name[64] = {0};
        double rate = 0.0;
        // Only lines with both a name and a number are taken, so other output doesn't end up among
        // the rates. The limit of 63 characters fits the buffer with its terminating zero.
        if (std::sscanf(line.c_str(), "%63s %lf", name, &rate) == 2)
            baseline[name] = rate;
    }
    // The same boxes the script timed, so both sides read identical regions. The script picks x
    // and y from 0 to 256 in a volume 512 wide, and z is 0 in a depth of 256, so a box of 256^3
    // always lies inside.
    std::vector<glm::ivec3> boxes;
    std::ifstream list(folder + "/boxes.txt");
    glm::ivec3 b(0);
    // The numbers are read in the order the script writes them: x, y, z. The loop stops at the end
    // of the file, or at once if the file couldn't be opened, which leaves the list empty.
    while (list >> b.x >> b.y >> b.z)
        boxes.push_back(b);
    // One box is 33554432 bytes, about 33.6 MB, counted in units of 10^6 bytes as the script does,
    // so that the two columns can be compared.
    const double mb = 256.0 * 256.0 * 256.0 * 2.0 / 1e6;
    std::printf("256^3 blocks of 16-bit samples, MB/s of decoded samples\n");
    std::printf("%-14s %12s %16s\n", "store", "ours", "baseline");
    for (const char* name : {"blosc", "zstd", "sharded"})
    {
        // Each store gets its own reader, so no state is carried from one row to the next.
        ZarrReader reader;
        // A store that doesn't open prints its reason and is left out of the table, while the
        // others are still measured.
        if (!reader.OpenFile(folder + "/" + name + ".zarr"))
        {
            std::printf("%s did not open: %s\n", name, reader.GetOpenError().c_str());
            continue;
        }
        // Declared outside the timed closure so that a failure in any repetition is remembered
        // until the row is printed.
        bool failed = false;
        const double seconds = OrvBench::BestSeconds([&] {
            // One timed run reads every box. The |= operator has no short circuit, so the
            // remaining boxes are still read after one has failed and the amount of work stays the
            // same.
            for (const glm::ivec3& box : boxes)
                failed |= !reader.ReadBlock(box, glm::ivec3(256), 0).Valid();
        });
        // The comparison goes through std::string because comparing the two character pointers
        // would compare addresses, not text.
        const bool v3 = std::string(name) == "sharded";
        // A failed read prints -1 instead of a rate. Otherwise six boxes in 0.1 s give 6 * 33.55 /
        // 0.1, about 2013 MB/s. The sharded store's baseline counts the bytes of the files as
        // stored, compressed, while our column counts decoded samples, so their ratio is not a
        // plain speed-up. A baseline that is absent from the map is inserted as 0 by the lookup.
        std::printf("%-14s %12.1f %12.1f (%s)\n", name, failed ? -1.0 : boxes.size() * mb / seconds,
                    baseline[v3 ? "shardfiles" : name], v3 ? "plain read of the shard files" : "zarr-python");
    }
    // The stores take hundreds of megabytes, so they are deleted after the last row. The quotes
    // keep a folder name with spaces in one piece.
    const std::string remove = "rm -rf '" + folder + "'";
    // Failing to delete the folder only prints its name, so that it can be removed by hand; the
    // benchmark still ends with success.
    if (std::system(remove.c_str()) != 0)
        std::printf("could not remove %s\n", folder.c_str());
    return 0;
}
