// Neuron skeletons, each next to a baseline measured in the same run:
// - parsing a 1,000,000-row SWC file with SWCP::Parser, next to reading the
//   file and converting its fields with strtod alone;
// - SWCManager::InjectDB of 100,000 stored vertices in one chain, next to a
//   bare prefix scan of the same keys;
// - SWCManager::Update of them into a renderer, next to a plain loop
//   queueing the same tubes and spheres.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <leveldb/options.h>

#include "benchsupport.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcparser/swcparser.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/metadata/metavalue.h"

namespace
{
using OrvBench::BestSeconds;
using Clock = std::chrono::steady_clock;
constexpr int kRows = 1000000;
constexpr int kVertices = 100000;


void Print(const char* what, double ours, const char* baseline, double theirs)
{
    std::printf("%-34s %8.1f ms   %-44s %8.1f ms   ratio %.2f\n", what, ours * 1e3, baseline, theirs * 1e3,
                ours / theirs);
}

std::string MakeSWC()
{
    std::string text = "# a chain of a million points\n";
    char row[160];
    for (int i = 1; i <= kRows; ++i)
    {
        const int n = std::snprintf(row, sizeof(row), "%d %d %.6f %.6f %.6f %.4f %d\n", i, 1 + i % 4, i * 0.731,
                                    i * -0.113, 1000.0 - i * 0.017, 0.5 + (i % 7) * 0.25, i == 1 ? -1 : i - 1);
        text.append(row, static_cast<size_t>(n));
    }
    return text;
}

// The file read whole and every field of every row converted, no more.
double StrtodOnly(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    std::string buffer(static_cast<size_t>(size) + 1, '\0');
    const size_t read = std::fread(&buffer[0], 1, static_cast<size_t>(size), file);
    std::fclose(file);
    buffer[read] = '\0';
    double sum = 0.0;
    const char* p = buffer.c_str();
    while (*p)
    {
        if (*p == '#')
        {
            while (*p && *p != '\n')
                ++p;
            continue;
        }
        char* end = nullptr;
        const double value = std::strtod(p, &end);
        if (end == p)
        {
            ++p;
            continue;
        }
        sum += value;
        p = end;
    }
    return sum;
}
} // namespace

int main()
{
    char pattern[] = "/tmp/bench_skeleton.XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder)
        return 1;
    const std::string swc = std::string(folder) + "/chain.swc";
    {
        const std::string text = MakeSWC();
        FILE* file = std::fopen(swc.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    size_t parsed = 0;
    const double parse = BestSeconds([&] {
        SWCP::Parser parser;
        SWCP::Graph graph;
        parser.ReadSWCFromFile(swc.c_str(), graph);
        parsed = graph.vertices.size();
    });
    double sink = 0.0;
    const double strtodOnly = BestSeconds([&] { sink += StrtodOnly(swc); });
    Print("SWCP::Parser, 1,000,000 rows", parse, "file read and strtod of its fields", strtodOnly);

    const std::string storePath = std::string(folder) + "/store";
    ProjectIO::DBAccessor db;
    db.SetPath(std::wstring(storePath.begin(), storePath.end()));
    leveldb::Options options;
    options.create_if_missing = true;
    if (!db.Open(options))
        return 1;
    for (int64_t id = 0; id < kVertices; ++id)
    {
        ProjectIO::ValueWriter w;
        ProjectIO::WriteValue(w, id);
        ProjectIO::WriteValue(w, static_cast<double>(id));
        ProjectIO::WriteValue(w, static_cast<double>(id % 100));
        ProjectIO::WriteValue(w, 5.0);
        ProjectIO::WriteValue(w, 1.0f);
        ProjectIO::WriteValue(w, uint8_t(0));
        ProjectIO::WriteValue(w, int32_t(1 + id % 4));
        db.PutRaw(db.ScopedKey("swcVertices::" + std::to_string(id)), w.Bytes());
        if (id > 0)
        {
            ProjectIO::ValueWriter e;
            ProjectIO::WriteValue(e, id - 1);
            ProjectIO::WriteValue(e, id);
            db.PutRaw(db.ScopedKey("edge::" + std::to_string(id - 1) + "-" + std::to_string(id)), e.Bytes());
        }
    }
    SWCManager manager;
    const double inject = BestSeconds([&] { manager.InjectDB(db); });
    size_t scanned = 0;
    const double scan = BestSeconds([&] {
        scanned = 0;
        for (const char* prefix : {"swcVertices::", "edge::"})
        {
            ProjectIO::DBAccessor::PrefixIterator it(db, db.ScopedKey(prefix));
            for (; it.Valid(); it.Next())
                scanned += it.GetValue().Remaining();
        }
    });
    Print("SWCManager::InjectDB, 100,000 vertices", inject, "prefix scan of the same keys", scan);

    GeometryRenderer renderer(10);
    const double update = BestSeconds([&] {
        renderer.Clear(false);
        manager.Update(renderer, nullptr);
    });
    const size_t queued = renderer.GetVertices().size();
    const double loop = BestSeconds([&] {
        renderer.Clear(false);
        for (int64_t id = 1; id < kVertices; ++id)
        {
            renderer.AddOpaqueVertex(glm::vec3(id - 1, (id - 1) % 100, 5), 1.0f, glm::ivec3(255, 0, 0));
            renderer.AddOpaqueVertex(glm::vec3(id, id % 100, 5), 1.0f, glm::ivec3(255, 0, 0));
            renderer.EndSWCCylinders();
        }
        for (int64_t id = 0; id < kVertices; ++id)
            renderer.AddOpaqueVertex(glm::vec3(id, id % 100, 5), 1.0f, glm::ivec3(255, 0, 0));
        renderer.EndSpheres();
    });
    Print("SWCManager::Update, 100,000 vertices", update, "a loop queueing the same tubes, spheres", loop);
    std::printf("(%zu rows parsed, %zu bytes scanned, %zu vertices queued, %g)\n", parsed, scanned, queued, sink);
    db.Close();
    boost::filesystem::remove_all(folder);
    return 0;
}
