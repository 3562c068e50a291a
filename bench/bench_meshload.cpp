// Opening a project with 1,000 stored meshes of 5,000 triangles each (record
// files and their boxes in a LevelDB store): MeshManager's load jobs from
// LoadMeshes to the last mesh in the set, with the longest main-thread frame
// (one Update, uploads included) and the peak resident memory, next to a
// plain loop that reads and LZ4-decodes the same files on as many threads.
// Under xvfb-run -a. Optional argument: the mesh count.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <leveldb/options.h>

#include "benchwindow.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/records/meshrecords.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxserialisation/qxserialisation.h"
#include "taskmanager/taskmanager.h"

namespace
{
namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;
// Builds a project on disk, then times two ways of getting its meshes into memory. MakeRecord
// makes the geometry, and main writes it to a record file and puts its box and counts in the store
// under the same mesh name. PlainLoop sets the baseline by only reading and decoding those files.
// MeshManager then gets the same folder and store, and main calls Update again and again, as a
// frame loop would, until the set has no pending names or the time limit is reached.
constexpr int kTriangles = 5000;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

long PeakRssMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes. It is a high-water mark for the whole process and never
    // falls, so a later reading also covers all that ran before it.
    return usage.ru_maxrss / 1024;
}

// A strip of kTriangles triangles, 4 floats per vertex, shifted by k.
MeshGeometryRecord MakeRecord(int k)
{
    // Each triangle after the first adds one vertex, so 5,000 triangles need 5,002.
    const int vertices = kTriangles + 2;
    std::vector<float> v(static_cast<size_t>(vertices) * 4);
    for (int i = 0; i < vertices; ++i)
    {
        v[i * 4 + 0] = static_cast<float>(k) + 0.01f * i;
        v[i * 4 + 1] = std::sin(0.1f * i);
        v[i * 4 + 2] = static_cast<float>(i % 2);
        // The fourth float of a vertex is really four signed bytes, with 127 standing for 1.0, so
        // this normal points along +z. memcpy keeps the bits as they are, where an assignment
        // would convert a number.
        const int8_t normal[4] = {0, 0, 127, 0};
        std::memcpy(&v[i * 4 + 3], normal, 4);
    }
    std::vector<uint16_t> idx;
    // Triangle t uses vertices t, t + 1 and t + 2. The last one ends at index 5001, well within 16
    // bits; a strip of more than 65,536 vertices would need wider indices.
    for (int t = 0; t < kTriangles; ++t)
        idx.insert(idx.end(), {static_cast<uint16_t>(t), static_cast<uint16_t>(t + 1), static_cast<uint16_t>(t + 2)});
    // The 2 is the size of one index in bytes and must match the uint16_t of idx. The box follows
    // from the formulas above: x starts at k, y is a sine within -1 and 1, and z is 0 or 1.
    return MeshRecords::MakeGeometryRecord(v.data(), vertices, 4, idx.data(), static_cast<int32_t>(idx.size()), 2,
                                           glm::vec3(static_cast<float>(k), -1, 0),
                                           glm::vec3(static_cast<float>(k) + 0.01f * vertices, 1, 1));
}

// The baseline: every file read whole and both blocks decoded, the files
// shared out over the threads.
double PlainLoop(const std::vector<fs::path>& files, unsigned threads)
{
    // A shared ticket counter: next++ is atomic, so each file goes to exactly one thread, and a
    // slow file holds up only the thread that drew it. A thread stops at its first ticket past the
    // end.
    std::atomic<size_t> next{0};
    std::atomic<size_t> bad{0};
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            std::vector<uint8_t> out;
            for (size_t i = next++; i < files.size(); i = next++)
            {
                MeshGeometryRecord r;
                QXSerialisation::Read(QX::FileSystem::OpenFile(files[i], QX::IFile::FILE_READ,
                                                               QX::Location::WorkingDir),
                                      r);
                // Both blocks are decoded into the same buffer, one over the other, since the
                // result is thrown away. It therefore needs the larger size: 80,032 bytes for the
                // vertices against 30,000 for the indices.
                out.resize(static_cast<size_t>(std::max(r.vertexDataSize, r.indexDataSize)));
                if (!MeshRecords::DecodeBlock(r.vertexData, out.data(), static_cast<size_t>(r.vertexDataSize)) ||
                    !MeshRecords::DecodeBlock(r.indexData, out.data(), static_cast<size_t>(r.indexDataSize)))
                    ++bad;
            }
        });
    // The workers use this function's locals by reference, so they must all have ended before it
    // reads the count or returns.
    for (std::thread& w : workers)
        w.join();
    if (bad)
        std::fprintf(stderr, "bench_meshload: %zu records did not decode\n", bad.load());
    return Seconds(start);
}
} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, and max turns that or a negative count into 1.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_meshload", 64, 64);
    if (!window)
        return 1;
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("bench_meshload-%%%%%%");
    const fs::path meshes = folder / "Brain_meshes";
    fs::create_directories(meshes / "default");
    ProjectIO::DBAccessor db;
    db.SetPath((folder / "store").wstring());
    leveldb::Options options;
    options.create_if_missing = true;
    std::string why;
    if (!db.Open(options, &why))
    {
        std::fprintf(stderr, "bench_meshload: no store in %s: %s\n", folder.c_str(), why.c_str());
        return 1;
    }
    std::vector<fs::path> files;
    for (int k = 0; k < count; ++k)
    {
        const std::string name = "mesh" + std::to_string(k) + ".obj";
        const MeshGeometryRecord record = MakeRecord(k);
        files.push_back(meshes / "default" / name);
        MeshRecords::WriteRecordFile(files.back(), record, nullptr);
        ProjectIO::DBPutItemVec3Pair(db, "meshBoundingBoxes::" + name,
                                     ProjectIO::Vec3Pair(record.boundsMin, record.boundsMax));
        // The pair is vertices first, then triangles: (5002, 5000).
        ProjectIO::DBPutItemIVec2(db, "meshMeta::" + name, glm::ivec2(kTriangles + 2, kTriangles));
    }
    const unsigned threads = TaskManager::DefaultThreadCount(std::thread::hardware_concurrency());
    std::printf("%d meshes of %d triangles, %u worker threads\n", count, kTriangles, threads);

    // Warm the page cache for both sides alike.
    PlainLoop(files, threads);
    const double plain = PlainLoop(files, threads);
    // Read before the manager exists, so that the growth of the peak beyond the baseline can be
    // seen in the last line printed.
    const long rssBefore = PeakRssMB();

    double loaded = 0.0;
    double worstFrame = 0.0;
    size_t inSet = 0;
    {
        // The manager and the set live in this block so that they are gone before the store is
        // closed and the GL context destroyed.
        MeshManager manager;
        auto set = std::make_shared<MeshSet>(nullptr, false);
        manager.InjectDB(db, meshes, false);
        const Clock::time_point start = Clock::now();
        manager.RestoreMeshSetLayout(set);
        manager.LoadMeshes(set);
        // The limit of 600 seconds keeps a mesh that stays pending from hanging the run. The set
        // is then short of meshes, and main returns 1.
        while (!set->GetPendingNames().empty() && Seconds(start) < 600.0)
        {
            const Clock::time_point frame = Clock::now();
            manager.Update();
            worstFrame = std::max(worstFrame, Seconds(frame));
            // Leaves the processor to the load jobs between frames. The pause counts in the total
            // time but not in the worst frame, which is taken before it.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        loaded = Seconds(start);
        inSet = set->GetMeshes().size();
    }
    std::printf("%-40s %8.3f s\n", "plain read + LZ4 decode (baseline)", plain);
    std::printf("%-40s %8.3f s   (%.2fx the baseline), %zu in the set\n", "MeshManager: all loaded and uploaded",
                loaded, loaded / plain, inSet);
    std::printf("%-40s %8.1f ms\n", "worst main-thread frame (Update)", worstFrame * 1e3);
    std::printf("%-40s %8ld MB (%ld MB after the baseline)\n", "peak resident memory", PeakRssMB(), rssBefore);
    db.Close();
    // With an error code remove_all does not throw, so a failed cleanup leaves the exit status to
    // the mesh count.
    boost::system::error_code error;
    fs::remove_all(folder, error);
    glfwDestroyWindow(window);
    glfwTerminate();
    return inSet == static_cast<size_t>(count) ? 0 : 1;
}
