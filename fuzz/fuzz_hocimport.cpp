// The HOC import: the input's pieces (see SplitFiles) are HOC files read
// together into a store. A failed read leaves the store's records as they
// were; a successful one maps every point to a section and links only
// points it read, and its skeleton is written as HOC again.
#include <set>
#include <string>
#include <vector>

#include "foundation/swcmanager/hocfiles.h"
#include "skeletonfuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return SkeletonFuzz::Initialize();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SkeletonFuzz::Bound& b = SkeletonFuzz::Get();
    std::vector<std::string> names;
    std::vector<boost::filesystem::path> paths;
    for (const std::string& piece : OrvFuzz::SplitFiles(data, size))
    {
        names.push_back(OrvFuzz::WriteFile("in" + std::to_string(names.size()) + ".hoc", piece));
        paths.push_back(names.back());
    }
    SWCP::Graph graph;
    HOCReader reader(graph);
    if (reader.Read(paths))
    {
        OrvFuzz::Require(reader.GetSectionMapping().size() == graph.vertices.size());
        std::set<int64_t> ids;
        for (const SWCP::Vertex& v : graph.vertices)
            ids.insert(v.id);
        for (const SWCP::Edge& e : graph.edges)
            OrvFuzz::Require(ids.count(e.idParent) && ids.count(e.idChild));
    }
    const std::string before = SkeletonFuzz::Records(b.db);
    if (!b.manager->IngestHOCs(names, "fuzz", ProjectIO::CoordinateFrame()))
        OrvFuzz::Require(SkeletonFuzz::Records(b.db) == before);
    OrvFuzz::Require(b.manager->DumpHOC(OrvFuzz::Scratch() + "/out.hoc", ProjectIO::CoordinateFrame(), "fuzz"));
    return 0;
}
