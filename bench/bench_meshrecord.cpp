// Mesh records of a 1000 x 1000 vertex grid (1M vertices of 7 floats, 32-bit
// indices): writing a record file (compression and the file) and reading it
// back (the file, both blocks decoded, every index checked) in MB/s of mesh
// bytes, next to bare LZ4_compress_HC at level 9 and LZ4_decompress_safe of
// the same bytes; then SurfaceMesh::Upload of the mesh next to bare
// glBufferData of two new buffers (under xvfb-run -a).
#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "benchsupport.h"
#include "benchgl.h"
#include "benchwindow.h"
#include "foundation/meshset/records/meshrecords.h"
#include "foundation/meshset/surfacemesh.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace
{
using OrvBench::BestSeconds;
using Clock = std::chrono::steady_clock;
// Measures a mesh record's way to disk and back, then its upload to the GPU, each against the bare
// library calls on the same bytes. MakeGrid makes the one mesh that all parts share. The bare LZ4
// calls come first, and their compressed sizes are used again by the bare decompression and in the
// printout. The file left by the timed writes is the one the timed reads open, so that order must
// stay. The window is opened only after the file rows are printed, so those appear even where no
// display is available.
constexpr int kSide = 1000;
// Three floats of position, one holding the packed normal, one holding the packed colour and two
// texture coordinates: 28 bytes a vertex.
constexpr int kFloats = 7;


// A wavy sheet: positions, packed normals, a colour ramp and texture
// coordinates, as the readers make them.
void MakeGrid(std::vector<float>& vertices, std::vector<uint32_t>& indices)
{
    vertices.assign(static_cast<size_t>(kSide) * kSide * kFloats, 0.0f);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            float* v = &vertices[(static_cast<size_t>(y) * kSide + x) * kFloats];
            // Dividing by kSide - 1 rather than kSide makes the last column and row land exactly
            // on 1.
            const float u = x / float(kSide - 1), w = y / float(kSide - 1);
            v[0] = u;
            v[1] = w;
            v[2] = 0.05f * std::sin(u * 20.0f) * std::cos(w * 17.0f);
            // The x part stays within -12 and 12, so the cast fits a signed byte, and with 126 in
            // z the length stays just under 127, the value of 1.0.
            const int8_t normal[4] = {static_cast<int8_t>(-std::cos(u * 20.0f) * 12), 0, 126, 0};
            std::memcpy(&v[3], normal, 4);
            // The casts keep only the low eight bits, so the ramp starts again every 256 vertices:
            // x = 300 gives 44.
            const uint8_t colour[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 128, 0};
            std::memcpy(&v[4], colour, 4);
            v[5] = u;
            v[6] = w;
        }
    indices.clear();
    for (int y = 0; y + 1 < kSide; ++y)
        for (int x = 0; x + 1 < kSide; ++x)
        {
            // Indices count from 0 here. The first cell gives 0 1 1000 and 1 1001 1000, and all
            // 999 x 999 cells together give 5,988,006 indices.
            const uint32_t a = static_cast<uint32_t>(y * kSide + x);
            indices.insert(indices.end(), {a, a + 1, a + kSide, a + 1, a + kSide + 1, a + kSide});
        }
}

// Both rates use the same byte count, so the factor is simply the baseline's time over the
// measured one. Above 1 means faster than the baseline: 1.0 s against a baseline of 0.5 s prints
// 0.50x.
void Row(const char* what, double bytes, double seconds, const char* baseline, double baseSeconds)
{
    std::printf("%-34s %9.1f MB/s   %-28s %9.1f MB/s   (%.2fx)\n", what, bytes / seconds / 1e6, baseline,
                bytes / baseSeconds / 1e6, baseSeconds / seconds);
}
} // namespace

int main()
{
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    MakeGrid(vertices, indices);
    const size_t vertexBytes = vertices.size() * sizeof(float);
    const size_t indexBytes = indices.size() * sizeof(uint32_t);
    const double meshBytes = static_cast<double>(vertexBytes + indexBytes);
    std::printf("%d vertices of %d floats, %zu indices: %.1f MB of mesh bytes\n", kSide * kSide, kFloats,
                indices.size(), meshBytes / 1e6);

    const boost::filesystem::path folder = boost::filesystem::temp_directory_path() / "orv-bench-meshrecord";
    boost::filesystem::create_directories(folder);
    const boost::filesystem::path file = folder / "grid";

    // Baselines: the two LZ4 calls alone.
    std::vector<char> vc(static_cast<size_t>(LZ4_compressBound(static_cast<int>(vertexBytes))));
    // A target of LZ4_compressBound bytes is large enough for any input of that size, so the
    // compression cannot run out of room.
    std::vector<char> ic(static_cast<size_t>(LZ4_compressBound(static_cast<int>(indexBytes))));
    int vn = 0, in = 0;
    const double bareCompress = BestSeconds([&] {
        vn = LZ4_compress_HC(reinterpret_cast<const char*>(vertices.data()), vc.data(), static_cast<int>(vertexBytes),
                             static_cast<int>(vc.size()), 9);
        in = LZ4_compress_HC(reinterpret_cast<const char*>(indices.data()), ic.data(), static_cast<int>(indexBytes),
                             static_cast<int>(ic.size()), 9);
    });
    // One buffer for both blocks, with the indices directly behind the vertices.
    std::vector<char> out(vertexBytes + indexBytes);
    const double bareDecompress = BestSeconds([&] {
        LZ4_decompress_safe(vc.data(), out.data(), vn, static_cast<int>(vertexBytes));
        LZ4_decompress_safe(ic.data(), out.data() + vertexBytes, in, static_cast<int>(indexBytes));
    });

    // The record is made inside the timed part because that is where the blocks are compressed.
    // The 4 is the size of one index in bytes, to match uint32_t.
    const double write = BestSeconds([&] {
        const MeshGeometryRecord record = MeshRecords::MakeGeometryRecord(
            vertices.data(), kSide * kSide, kFloats, indices.data(), static_cast<int32_t>(indices.size()), 4,
            glm::vec3(0.0f), glm::vec3(1.0f));
        std::string why;
        if (!MeshRecords::WriteRecordFile(file, record, &why))
            std::fprintf(stderr, "write failed: %s\n", why.c_str());
    });
    // Allocated once outside the timing, so the read rate does not include making these two large
    // buffers.
    std::vector<float> decodedVertices(vertices.size());
    std::vector<uint32_t> decodedIndices(indices.size());
    bool readOk = true;
    const double read = BestSeconds([&] {
        QX::FileHandle handle(new QX::DiskFile(file, QX::IFile::FILE_READ), file);
        MeshGeometryRecord record;
        QXSerialisation::Read(handle, record);
        // The checks run in this order because each relies on the one before: the record's own
        // fields, then the two blocks, then the decoded indices against the vertex count. An empty
        // string means that a check found nothing wrong.
        readOk = MeshRecords::CheckGeometryRecord(record).empty() &&
                 MeshRecords::DecodeBlock(record.vertexData, decodedVertices.data(), vertexBytes) &&
                 MeshRecords::DecodeBlock(record.indexData, decodedIndices.data(), indexBytes) &&
                 MeshRecords::CheckIndices(decodedIndices.data(), decodedIndices.size(), kSide * kSide).empty();
    });
    if (!readOk || decodedIndices != indices)
        std::fprintf(stderr, "the record did not read back\n");
    // The two block sizes are those of the bare LZ4 calls above; only the file size comes from the
    // record. It has to be read before the folder is removed.
    std::printf("record file: %.1f MB (vertex block %d, index block %d bytes)\n",
                static_cast<double>(boost::filesystem::file_size(file)) / 1e6, vn, in);
    Row("record write (compress + file)", meshBytes, write, "bare LZ4_compress_HC(9)", bareCompress);
    Row("record read (file + decode + check)", meshBytes, read, "bare LZ4_decompress_safe", bareDecompress);
    boost::filesystem::remove_all(folder);

    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_meshrecord", 64, 64);
    if (!window)
        return 1;
    {
        SurfaceMesh mesh("grid");
        GLuint buffers[2] = {0, 0};
        // As Upload does: new buffer names each time, the old ones deleted.
        const auto bareUpload = [&] {
            // Zero means that no buffers have been made yet, which is so only on the first call.
            if (buffers[0] != 0)
                glDeleteBuffers(2, buffers);
            glGenBuffers(2, buffers);
            glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexBytes), vertices.data(), GL_STATIC_DRAW);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexBytes), indices.data(),
                         GL_STATIC_DRAW);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        };
        // The mesh is given copies, so that bareUpload can go on reading the originals whatever
        // the setters do with their arguments.
        std::vector<float> v = vertices;
        std::vector<uint32_t> i = indices;
        mesh.SetVertices(v, kFloats);
        mesh.SetIndices32(i);
        // Alternated, each the median of its rounds: the driver's allocator
        // warms up over the first runs of either.
        double bare = 1e300, upload = 1e300;
        // Three rounds of five runs each; the smallest of the three medians is kept, which drops
        // the rounds slowed by warming up.
        for (int round = 0; round < 3; ++round)
        {
            bare = std::min(bare, OrvBench::MedianMilliseconds(5, bareUpload));
            upload = std::min(upload, OrvBench::MedianMilliseconds(5, [&] { mesh.Upload(false); }));
        }
        glDeleteBuffers(2, buffers);
        // Times are printed here, not rates, but the factor reads as in Row: below 1 means Upload
        // takes longer than the bare calls.
        std::printf("%-34s %9.2f ms        %-28s %9.2f ms        (%.2fx)\n", "SurfaceMesh::Upload", upload,
                    "bare glGenBuffers + glBufferData", bare, bare / upload);
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
