// Assisted tracing and Sholl analysis, each next to a baseline on the same
// data in the same run (bench/tracing/tracing_baselines.py): the helper
// graph for 10,000 and 100,000 nodes against scipy's cKDTree.query_pairs,
// A* on the 10,000-node graph against networkx's astar_path, and the Sholl
// count over 100,000 vertices against numpy.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "benchsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swcmanager.h"

namespace
{
// Both values go to the manager and, through RunBaseline, to the Python script, so the two sides
// solve the same problem. 5.5 is exact in float, so the later cast does not change the radius.
const double k_radius = 5.5;
const float k_step = 4.0f;

// Writes the bare elements in the machine's byte order, with no header or count, so the reader
// must know the type. T has to be trivially copyable. The temporary stream closes at the end of
// the statement, so the file can be read once this returns.
template <typename T>
void WriteRaw(const std::string& path, const std::vector<T>& values)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

// n points uniform in a cube holding about six neighbours within the radius
// of each.
std::vector<std::vector<double>> Points(size_t n, std::mt19937_64& rng)
{
    // Keeps the density at 0.01 points per cubic unit: the side is 100 for 10,000 points and about
    // 215 for 100,000. A sphere of radius 5.5 has a volume of about 697, hence some seven
    // neighbours inside the cube and fewer near its faces.
    const double side = 100.0 * std::cbrt(static_cast<double>(n) / 10000.0);
    std::uniform_real_distribution<double> u(0.0, side);
    std::vector<std::vector<double>> points(n);
    for (auto& p : points)
        p = {u(rng), u(rng), u(rng)};
    return points;
}

std::vector<std::string> RunBaseline(const std::string& folder)
{
    char arguments[64];
    // %g drops trailing zeros, so the script receives " 5.5 4" after the folder.
    std::snprintf(arguments, sizeof(arguments), " %g %g", k_radius, static_cast<double>(k_step));
    return OrvBench::CommandLines(std::string("/usr/bin/python3 ") + ORV_BENCH_SOURCE_DIR +
                                  "/tracing/tracing_baselines.py " + folder + arguments);
}
} // namespace

int main()
{
    const std::string folder = (boost::filesystem::temp_directory_path() /
                                boost::filesystem::unique_path("orv-bench-tracing-%%%%%%%%"))
                                   .string();
    boost::filesystem::create_directories(folder + "/home");
    // Redirects the home and XDG folders before a manager exists, so files placed under them land
    // in the temporary folder that is removed at the end.
    setenv("HOME", (folder + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/home/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/home/.config").c_str(), 1);
    ConfigManager::SetBoolVariable("demoMode", false);

    // The fixed seed repeats the same data in each run. Points, queries and tree draw from this
    // one generator in turn, so an extra draw early on changes everything after it.
    std::mt19937_64 rng(86);
    std::vector<std::vector<std::vector<double>>> sets;
    for (size_t n : {10000u, 100000u})
    {
        sets.push_back(Points(n, rng));
        std::vector<double> flat;
        for (const auto& p : sets.back())
            flat.insert(flat.end(), p.begin(), p.end());
        WriteRaw(folder + "/points" + std::to_string(n), flat);
    }
    // The range matches the indices of the 10,000-node set. The 40 draws are later read as 20
    // start and end pairs.
    std::uniform_int_distribution<int64_t> pick(0, 9999);
    std::vector<int64_t> queries;
    for (int i = 0; i < 40; ++i)
        queries.push_back(pick(rng));
    WriteRaw(folder + "/queries", queries);

    // A random tree of 100,000 vertices in steps of up to 3 units.
    std::vector<float> tree = {0.0f, 0.0f, 0.0f};
    std::vector<int64_t> parents = {-1};
    std::uniform_real_distribution<float> stepDistribution(-3.0f, 3.0f);
    for (int64_t i = 1; i < 100000; ++i)
    {
        // The parent is one of up to 50 vertices just before i: 0 for i = 1, and 10 to 59 for i =
        // 60. It always has a smaller index, so its coordinates already exist when the child's are
        // added to them.
        const int64_t parent = std::uniform_int_distribution<int64_t>(std::max<int64_t>(0, i - 50), i - 1)(rng);
        parents.push_back(parent);
        for (int axis = 0; axis < 3; ++axis)
            tree.push_back(tree[static_cast<size_t>(3 * parent + axis)] + stepDistribution(rng));
    }
    WriteRaw(folder + "/tree", tree);
    WriteRaw(folder + "/parents", parents);

    // Runs after the last input file is written, since the script reads them from the folder.
    const std::vector<std::string> baseline = RunBaseline(folder);

    std::printf("%-58s %12s %12s %14s\n", "step", "ours (s)", "baseline (s)", "result (ours/baseline)");
    SWCManager manager;
    manager.SetHelperGraphRadius(static_cast<float>(k_radius));
    const char* names[] = {"pairs10000", "pairs100000"};
    for (size_t s = 0; s < sets.size(); ++s)
    {
        int64_t edges = 0;
        // Each repetition starts by clearing the graph, so it does the full work again. The time
        // therefore covers clearing and setting the nodes as well as finding the edges.
        const double ours = OrvBench::BestSeconds([&] {
            manager.ClearHelperGraph();
            manager.SetHelperNodes(sets[s]);
            edges = manager.RecalculateHelperGraph();
        });
        const std::vector<double> scipy = OrvBench::Figures(baseline, names[s], 2);
        std::printf("%-58s %12.4f %12.4f %10lld / %.0f\n",
                    ("RecalculateHelperGraph, " + std::to_string(sets[s].size()) + " nodes (scipy query_pairs)")
                        .c_str(),
                    ours, scipy[0], static_cast<long long>(edges), scipy[1]);
    }

    // The loop above ends with the 100,000-node set loaded. The queries index the smaller set, so
    // the graph is rebuilt from it, outside the timing.
    manager.ClearHelperGraph();
    manager.SetHelperNodes(sets[0]);
    manager.RecalculateHelperGraph();
    int reached = 0;
    const double astar = OrvBench::BestSeconds(
        [&] {
            // Reset inside the timed step, so the count would stay that of one pass if the number
            // of runs were raised from 1.
            reached = 0;
            for (size_t q = 0; q + 1 < queries.size(); q += 2)
                reached += manager.ComputeShortestPath({queries[q], queries[q + 1]}, true) ? 1 : 0;
        },
        1);
    const std::vector<double> networkx = OrvBench::Figures(baseline, "astar", 2);
    std::printf("%-58s %12.4f %12.4f %10d / %.0f paths\n", "A* of 20 pairs, 10,000 nodes (networkx)", astar,
                networkx[0], reached, networkx[1]);

    SWCManager skeleton;
    // Edges can be added in the same pass because a parent's index is below its child's. This
    // relies on points being numbered from 0 in the order of insertion.
    for (size_t i = 0; i < parents.size(); ++i)
    {
        glm::vec3 at(tree[3 * i], tree[3 * i + 1], tree[3 * i + 2]);
        skeleton.InsertPoint(at, 1.0f, 3);
        if (parents[i] >= 0)
            skeleton.InsertEdge(static_cast<int64_t>(i), parents[i]);
    }
    skeleton.SetShollOrigin(0);
    skeleton.SetShollRadius(k_step);
    std::string csv;
    const double sholl = OrvBench::BestSeconds([&] {
        // Removes the previous repetition's file, so that one result is left to read. On the first
        // pass the name is still empty and there is nothing to remove.
        if (!csv.empty())
            boost::filesystem::remove(csv);
        csv = skeleton.ComputeShollAnalysis("um", nullptr);
    });
    // Stays -1 if the file does not open or its second line does not match, which sets a failed
    // read apart from a count of 0.
    long long total = -1;
    if (FILE* f = std::fopen(csv.c_str(), "r"))
    {
        char line[256];
        // The second call overwrites the first line, so the total is parsed from line two.
        if (std::fgets(line, sizeof(line), f) && std::fgets(line, sizeof(line), f))
            std::sscanf(line, "# Total Intersections: %lld", &total);
        std::fclose(f);
    }
    const std::vector<double> numpy = OrvBench::Figures(baseline, "sholl", 2);
    std::printf("%-58s %12.4f %12.4f %10lld / %.0f\n", "ComputeShollAnalysis, 100,000 vertices (numpy)", sholl,
                numpy[0], total, numpy[1]);
    std::printf("(shells: %d)\n", skeleton.GetShollShellCount());
    boost::system::error_code ec;
    // With an error code passed in, a failed clean-up does not throw, and the figures already
    // printed still end in exit code 0.
    boost::filesystem::remove_all(folder, ec);
    return 0;
}
