// The proofreading file's text replayed on a Y-shaped skeleton in
// proofreading mode: any text either fails to parse or replays visits of
// existing nodes only; no node is made up and the count of visited nodes
// never exceeds the nodes.
#include <string>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    ConfigManager::SetBoolVariable("loopControl", true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Root 0, branch point 2, leaves 4 and 6; the deletion of vertex 7
    // contracts it.
    SWCManager manager(true);
    const int parents[] = {-1, 0, 1, 2, 3, 2, 5, -1};
    for (int i = 0; i < 8; ++i)
    {
        glm::vec3 at(static_cast<float>(i), static_cast<float>(i % 3), 0.0f);
        manager.InsertPoint(at, 1.0f, 3);
        if (parents[i] >= 0)
            manager.InsertEdge(i, parents[i]);
    }
    manager.DeletePoint(7);
    const int32_t nodes = manager.GetContractedNodeCount();
    OrvFuzz::Require(nodes == 4 && manager.GetVisitedCount() == 1);
    const std::string text(reinterpret_cast<const char*>(data), size);
    manager.ReadProofreadText(text);
    OrvFuzz::Require(manager.GetContractedNodeCount() == nodes);
    OrvFuzz::Require(manager.GetVisitedCount() >= 1 && manager.GetVisitedCount() <= nodes);
    for (int64_t id = 0; id < 7; ++id)
        if (id != 0 && id != 2 && id != 4 && id != 6)
            OrvFuzz::Require(!manager.IsReady(id));
    return 0;
}
