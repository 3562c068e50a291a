// Skeleton files, 100,000 vertices of one branched tree, next to NEURON
// reading the same files in the same run:
// - SWCManager::DumpSWC and IngestSWCs, next to NEURON's Import3d_SWC_read;
// - SWCManager::DumpHOC and IngestHOCs, next to NEURON's load_file.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <leveldb/options.h>

#include "benchsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/metadata/metavalue.h"

namespace
{
using OrvBench::BestSeconds;
constexpr int64_t kVertices = 100000;

void Print(const char* what, double ours, const char* baseline, double theirs)
{
    std::printf("%-34s %8.1f ms   %-34s %8.1f ms   ratio %.2f\n", what, ours * 1e3, baseline, theirs * 1e3,
                ours / theirs);
}

// NEURON's readers timed inside python, after NEURON has started.
const char* const kNeuron = R"PY(
import sys, time
from neuron import h
h.load_file('stdlib.hoc')
h.load_file('import3d.hoc')
folder = sys.argv[1]
start = time.perf_counter()
reader = h.Import3d_SWC_read()
reader.quiet = 1
reader.input(folder + '/tree00000.swc')
swc = time.perf_counter() - start
start = time.perf_counter()
ok = h.load_file(folder + '/tree.hoc')
hoc = time.perf_counter() - start
print(swc, hoc, int(reader.id.size()), ok)
)PY";
} // namespace

int main()
{
    char pattern[] = "/tmp/bench_skeletonio.XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder)
        return 1;
    ConfigManager::SetStringVariable("swcTypes", "0:Undefined;1:Soma;2:Axon;3:Basal Dendrite;4:Apical Dendrite");
    const std::string storePath = std::string(folder) + "/store";
    ProjectIO::DBAccessor db;
    db.SetPath(std::wstring(storePath.begin(), storePath.end()));
    leveldb::Options options;
    options.create_if_missing = true;
    if (!db.Open(options) || !db.AddDirectory("default") || !db.SetDirectory("default"))
        return 1;
    // Chains of 40 with a branch every 40 vertices, four types in turn.
    for (int64_t id = 0; id < kVertices; ++id)
    {
        ProjectIO::ValueWriter w;
        ProjectIO::WriteValue(w, id);
        ProjectIO::WriteValue(w, static_cast<double>(id % 997) * 0.5);
        ProjectIO::WriteValue(w, static_cast<double>(id / 40));
        ProjectIO::WriteValue(w, static_cast<double>(id % 40) * 0.25);
        ProjectIO::WriteValue(w, 1.0f + static_cast<float>(id % 5) * 0.1f);
        ProjectIO::WriteValue(w, uint8_t(0));
        ProjectIO::WriteValue(w, int32_t(1 + (id / 40) % 4));
        db.PutRaw(db.ScopedKey("swcVertices::" + std::to_string(id)), w.Bytes());
        if (id > 0)
        {
            const int64_t parent = id % 40 == 0 ? id - 20 : id - 1;
            ProjectIO::ValueWriter e;
            ProjectIO::WriteValue(e, parent);
            ProjectIO::WriteValue(e, id);
            db.PutRaw(db.ScopedKey("edge::" + std::to_string(parent) + "-" + std::to_string(id)), e.Bytes());
        }
    }
    SWCManager manager;
    manager.InjectDB(db);
    const ProjectIO::CoordinateFrame frame;
    const std::string base = std::string(folder) + "/tree";
    bool ok = true;
    const double dumpSWC = BestSeconds([&] { ok &= manager.DumpSWC(base + ".swc", frame, "bench"); });
    const double dumpHOC = BestSeconds([&] { ok &= manager.DumpHOC(base + ".hoc", frame, "bench"); });
    const std::vector<std::string> neuron = OrvBench::RunPythonBaseline(kNeuron, folder);
    double neuronSWC = 0.0, neuronHOC = 0.0;
    long long rows = 0;
    int loaded = 0;
    if (neuron.empty() || std::sscanf(neuron.back().c_str(), "%lf %lf %lld %d", &neuronSWC, &neuronHOC, &rows,
                                      &loaded) != 4)
    {
        std::printf("NEURON did not read the files\n");
        return 1;
    }
    const double ingestSWC = BestSeconds([&] { ok &= manager.IngestSWCs({base + "00000.swc"}, "bench", frame); });
    const double ingestHOC = BestSeconds([&] { ok &= manager.IngestHOCs({base + ".hoc"}, "bench", frame); });
    Print("DumpSWC, 100,000 vertices", dumpSWC, "NEURON Import3d_SWC_read", neuronSWC);
    Print("IngestSWCs, 100,000 vertices", ingestSWC, "NEURON Import3d_SWC_read", neuronSWC);
    Print("DumpHOC, 100,000 vertices", dumpHOC, "NEURON load_file of the HOC", neuronHOC);
    Print("IngestHOCs, 100,000 vertices", ingestHOC, "NEURON load_file of the HOC", neuronHOC);
    std::printf("(NEURON read %lld SWC rows, loaded the HOC: %d; all our calls succeeded: %d)\n", rows, loaded, ok);
    db.Close();
    boost::filesystem::remove_all(folder);
    return ok && loaded == 1 ? 0 : 1;
}
