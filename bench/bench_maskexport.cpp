// Mask reads and the TIFF export, next to what they stand on, in one run:
// - the stored blocks GetCustomBlock fetches for a 256^3 box, aligned and
//   not, next to the number of blocks the box meets, and its time;
// - the export of the box's 256 mask slices (16-bit TIFF files, through the
//   export job) in MB/s and its peak resident memory, next to tifffile
//   writing the same 256 arrays from numpy.
// The project (64^3 blocks, 3 levels) is written by the project writer and
// its mask file through the mask octree file, every record of labels.
//
//   bench_maskexport [folder ($TMPDIR or /tmp)]
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "benchsupport.h"

#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "foundation/voxels/octree/maskoctreefile.h"
#include "projectfileio/project/maskfile.h"
#include "projectfileio/project/projectio.h"

namespace
{
constexpr int kSide = 64;
// A tree of height 2 has levels 0, 1 and 2 with 1 + 8 + 64 = 73 blocks, which is the 73 both
// fixture loops run to. The box side follows from it as 64 << 2 = 256, so a change of height also
// needs a new block count in those loops.
constexpr int kHeight = 2;
constexpr int kBox = kSide << kHeight;

// Counts the records read.
class CountingReader : public ProjectIO::MaskOctreeReader
{
public:
    // Counts the call and hands it on unchanged, so the reader still returns what its base class
    // would. The counter is atomic, so calls arriving from several threads at once are each
    // counted.
    Raster GetBlock(int frame, int path, MemoryReservation reservation) override
    {
        ++fetches;
        return MaskOctreeReader::GetBlock(frame, path, reservation);
    }
    std::atomic<int> fetches{0};
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Writes the block project first, then the mask file into the folder that project made, and
// returns false at the first step that fails. The inner scope closes and destroys the project
// before the mask file is created beside it.
bool WriteFixture(const std::string& folder)
{
    const glm::ivec3 block(kSide);
    {
        ProjectIO::Project made = ProjectIO::CreateProject(folder, "bench");
        made.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, block, 1, kHeight);
        for (int p = 0; p < 73; ++p)
        {
            Raster r = Raster::ConstructEmpty(Raster::R8, block);
            if (!made.AddBlock(r, 0, p, made.GetReserver().Reserve(4 * r.GetDataSize() + 64), false))
                return false;
        }
        made.FinilizeConversion();
        made.Close();
    }
    MaskOctree::Layout layout;
    layout.blockSize = ProjectIO::MaskBlockSizeFor(block);
    layout.frames = 1;
    layout.pyramidHeight = kHeight;
    MaskOctree::MaskOctreeFile file(folder + "/bench/bench.ovk", layout);
    ProjectIO::Index index;
    std::string why;
    if (!file.Create(index, why))
        return false;
    // The body is held as 16-bit labels while the layout counts bytes, hence the division by two
    // here and the full byte count in WritePayload.
    std::vector<uint16_t> body(layout.BodyBytes() / 2);
    uint64_t end = index.indexOffset;
    for (int p = 0; p < 73; ++p)
    {
        // Runs of 4096 voxels share a label, and each block shifts the pattern by 7. For p = 3 and
        // i = 8192 the label is (2 + 21) % 500 = 23. The modulo keeps labels in 0 to 499.
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<uint16_t>((i / 4096 + static_cast<size_t>(p) * 7) % 500);
        // The index must get the record's start before end moves on. Records lie back to back from
        // the first index offset, each with its payload 20 bytes after its start.
        index.SetOffset(0, p, end);
        if (!file.AppendRecord(0, p, end, why) || !file.WritePayload(end + 20, body.data(), layout.BodyBytes(), why))
            return false;
        end += layout.RecordBytes();
    }
    // The index goes behind the last record, so its offset is moved there before it is written.
    // Written any earlier, it would lack the offsets set in the loop.
    index.indexOffset = end;
    return file.WriteIndex(index, end, why);
}

// The script prints one line of three numbers, which main reads back in this order: seconds,
// resident memory before the loop, peak memory after it. Imports and the making of the array lie
// outside the timed part. Adding z cannot overflow 16 bits, since the largest value is 499 + 255 =
// 754.
const char* const kBaseline = R"PY(
import os, resource, sys, time
import numpy as np
import tifffile
folder = sys.argv[1]
out = os.path.join(folder, 'tifffile')
os.makedirs(out, exist_ok=True)
slices = (np.arange(256 * 256, dtype=np.uint16).reshape(256, 256) // 7) % 500
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
for z in range(256):
    tifffile.imwrite(os.path.join(out, 'bench_C-0_Z-%05d.tiff' % z), slices + z)
seconds = time.perf_counter() - start
print('%.3f %.1f %.1f' % (seconds, before / 1024.0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0))
)PY";
} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string root = argc > 1 ? argv[1] : (tmp ? tmp : "/tmp");
    const std::string folder = root + "/bench_maskexport_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    if (!WriteFixture(folder))
    {
        std::fprintf(stderr, "bench_maskexport: the fixture was not written\n");
        return 1;
    }
    ProjectIO::Project project = ProjectIO::OpenProject(folder + "/bench/bench.orv");

    std::printf("GetCustomBlock of a %d^3 box (blocks of %d^3, full resolution)\n", kBox, kSide);
    const struct
    {
        const char* what;
        glm::vec3 offset, size;
    } boxes[] = {
        {"aligned", glm::vec3(0), glm::vec3(kBox)},
        {"shifted by 10 voxels", glm::vec3(10), glm::vec3(kBox - 20)},
    };
    for (const auto& b : boxes)
    {
        CountingReader reader;
        MaskOctreeRasterExtractor::OpenReader(reader, project);
        const auto start = std::chrono::steady_clock::now();
        const Raster r = MaskOctreeRasterExtractor::ReadMaskBox(reader, project, 0, kHeight, b.offset, b.size);
        const double s = Seconds(start);
        // The end of the box is exclusive, so 1 is taken off before dividing. The aligned box ends
        // at 256, and 255 / 64 = 3 gives blocks 0 to 3, where 256 / 64 would count a fifth. The
        // shifted box runs from 10 to 246 and also meets 0 to 3, so both rows show 4 * 4 * 4 = 64
        // blocks met.
        const glm::ivec3 first = glm::ivec3(b.offset) / kSide;
        const glm::ivec3 last = (glm::ivec3(b.offset + b.size) - 1) / kSide;
        const glm::ivec3 met = last - first + 1;
        std::printf("  %-22s %4d block fetches   %4d blocks met   %8.1f ms   %s\n", b.what, reader.fetches.load(),
                    met.x * met.y * met.z, s * 1000.0, r.Valid() ? "" : "(no raster)");
    }

    // Voxel data only, in decimal megabytes: 33,554,432 bytes, printed as 33.6 MB. Both rates
    // divide this same figure.
    const double mb = 256.0 * 256.0 * 2.0 * 256.0 / 1e6;
    OrvBench::ResetPeakRSS();
    const double rssBefore = OrvBench::PeakMiB();
    MaskOctreeRasterExtractor extractor(nullptr);
    const std::string out = folder + "/export";
    std::filesystem::create_directories(out);
    const auto start = std::chrono::steady_clock::now();
    // The call to get waits for the job's result, so the time taken below covers the whole export
    // and not just its start.
    const MaskExportResult result =
        extractor.ExportTiffFile(project, out, {}, true, glm::ivec3(0), glm::ivec3(kBox)).get();
    const double s = Seconds(start);
    const double rss = OrvBench::PeakMiB();
    // Runs after our own time and peak have been read, so starting the child process does not
    // enter them.
    const std::vector<std::string> base = OrvBench::RunPythonBaseline(kBaseline, folder);
    double baseSeconds = 0, baseBefore = 0, basePeak = 0;
    // All three numbers must parse. With no output they stay 0, and the rate below prints 0.0
    // instead of dividing by zero. The exit status depends on the export alone.
    if (base.empty() || std::sscanf(base.back().c_str(), "%lf %lf %lf", &baseSeconds, &baseBefore, &basePeak) != 3)
        std::fprintf(stderr, "bench_maskexport: the tifffile baseline did not run\n");
    std::printf("Export of %d mask slices of %d x %d (%.1f MB), %d written, %d failed\n", kBox, kBox, kBox, mb,
                result.written, result.failed);
    std::printf("  export job      %8.1f MB/s   peak RSS %7.1f MiB (%.1f before)\n", mb / s, rss, rssBefore);
    std::printf("  tifffile        %8.1f MB/s   peak RSS %7.1f MiB (%.1f before)\n",
                baseSeconds > 0 ? mb / baseSeconds : 0.0, basePeak, baseBefore);
    project.Close();
    std::filesystem::remove_all(folder);
    return result.Succeeded() ? 0 : 1;
}
