// A 1M-triangle OBJ (a 708 x 708 vertex sheet) imported into a store and
// exported again, in vertices per second, next to tinyobjloader's bare parse
// of the same file and a plain fprintf loop writing the same lines.
#include <tiny_obj_loader.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <leveldb/options.h>

#include "benchsupport.h"
#include "foundation/meshmanager/meshio/meshio.h"
#include "logging/logging.h"

namespace
{
namespace fs = boost::filesystem;
// Times four jobs on one generated mesh and prints them all in the same unit. WriteSheet makes the
// OBJ in a fresh temporary folder, MeshIO imports it into a LevelDB store there, and the export
// asks that store for the mesh by the name sheet.obj, so the import has to run first. The two
// baselines touch no store: one only parses the generated file, the other only prints lines.
constexpr int kSide = 708;

void WriteSheet(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "w");
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            std::fprintf(f, "v %f %f %f\n", x / float(kSide), y / float(kSide),
                         0.05f * std::sin(x * 0.1f) * std::cos(y * 0.07f));
    for (int y = 0; y + 1 < kSide; ++y)
        for (int x = 0; x + 1 < kSide; ++x)
        {
            // OBJ counts vertices from 1, hence the + 1, and the same column in the next row is
            // kSide further on. The first cell gives the faces 1 2 709 and 2 710 709, which share
            // the edge from 2 to 709.
            const int a = y * kSide + x + 1;
            std::fprintf(f, "f %d %d %d\nf %d %d %d\n", a, a + 1, a + kSide, a + 1, a + kSide + 1, a + kSide);
        }
    std::fclose(f);
}

void Silent(const char*, va_list)
{
}
} // namespace

int main()
{
    LoggingFunc = &Silent;
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("bench-meshio-%%%%%%");
    fs::create_directories(folder);
    const std::string obj = (folder / "sheet.obj").string();
    WriteSheet(obj);
    const double vertices = double(kSide) * kSide;
    // A side of 708 vertices has 707 cells, each of two triangles: 2 x 707 x 707 = 999,698.
    const double triangles = 2.0 * (kSide - 1) * (kSide - 1);

    ProjectIO::DBAccessor db;
    const std::string store = (folder / "store").string();
    db.SetPath(std::wstring(store.begin(), store.end()));
    leveldb::Options options;
    options.create_if_missing = true;
    // The order counts: the store must be open before the directory is added, and the directory
    // must exist before it is selected.
    if (!db.Open(options) || !db.AddDirectory("default") || !db.SetDirectory("default"))
        return 1;
    MeshIO io;
    io.InjectDB(db, folder / "M_meshes", false);

    const double import = OrvBench::BestSeconds([&] { io.ImportMeshFiles({obj}); }, 2);
    const double parse = OrvBench::BestSeconds(
        [&] {
            tinyobj::attrib_t attrib;
            std::vector<tinyobj::shape_t> shapes;
            std::vector<tinyobj::material_t> materials;
            std::string warn, err;
            // The null pointer gives no material folder, true asks for faces split into triangles
            // (these already are), and false keeps the parser from filling in default vertex
            // colours.
            tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, obj.c_str(), nullptr, true, false);
        },
        2);
    const std::string out = (folder / "out.obj").string();
    const double exported = OrvBench::BestSeconds([&] { io.ExportOBJsThread({"sheet.obj"}, {out}); }, 2);
    const std::string plain = (folder / "plain.obj").string();
    const double printed = OrvBench::BestSeconds(
        [&] {
            FILE* f = std::fopen(plain.c_str(), "w");
            std::fprintf(f, "mtllib plain.mtl\n");
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    std::fprintf(f, "v %f %f %f\n", x / float(kSide), y / float(kSide), 0.0f);
            std::fprintf(f, "usemtl mtl0\n");
            for (int y = 0; y + 1 < kSide; ++y)
                for (int x = 0; x + 1 < kSide; ++x)
                {
                    const int a = y * kSide + x + 1;
                    std::fprintf(f, "f %d %d %d\nf %d %d %d\n", a, a + 1, a + kSide, a + 1, a + kSide + 1,
                                 a + kSide);
                }
            std::fclose(f);
        },
        2);
    std::printf("OBJ of %.0f vertices, %.0f triangles\n", vertices, triangles);
    // All four rates divide the same 501,264 vertices by a time, so the ratio of two lines is the
    // inverse ratio of their times. A run of 0.5 s prints as 1.00.
    std::printf("import (parse, normals, record, store)   %8.2f Mvertices/s\n", vertices / import / 1e6);
    std::printf("  baseline: tinyobjloader parse only     %8.2f Mvertices/s\n", vertices / parse / 1e6);
    std::printf("export (decode, OBJ and MTL written)     %8.2f Mvertices/s\n", vertices / exported / 1e6);
    std::printf("  baseline: plain fprintf of the lines   %8.2f Mvertices/s\n", vertices / printed / 1e6);
    // LevelDB keeps files open in the folder, so the store is closed before the folder is deleted.
    db.Close();
    fs::remove_all(folder);
    return 0;
}
