// The mesh review import: the input as the review file, imported into a
// project made at start-up and counted; an imported review is exported and
// imported again, which must count the same. The input is also loaded by the
// mesh review manager against fixed label records: every loaded marker has
// its own id, and the document the manager writes loads back to itself.
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include <json/json.h>

#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/meshset/meshlabelrecord.h"
#include "fuzzsupport.h"
#include "projectfileio/project/projectimplstandard.h"
#include "projectfileio/project/projectio.h"

namespace
{
std::shared_ptr<ProjectIO::ProjectImplStandard> g_impl;

void ManagerRoundTrip(const uint8_t* data, size_t size)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value document;
    std::string errors;
    const char* text = reinterpret_cast<const char*>(data);
    try
    {
        if (!reader->parse(text, text + size, &document, &errors))
            return;
    }
    catch (const std::exception&)
    {
        return; // nesting past the reader's limit
    }
    MeshReviewPointManager::LabelRecords records;
    for (const char* label : {"a", "b", "c", "3"})
    {
        records[label] = std::make_shared<MeshLabelRecord>();
        records[label]->label = label;
    }
    MeshReviewPointManager manager;
    OrvFuzz::Require(manager.ReadJSON(document, records));
    std::set<int> ids;
    size_t count = 0;
    for (const auto& record : records)
        for (const MeshReviewPointManager::Marker& marker : manager.GetMarkers(record.second))
        {
            ids.insert(marker.id);
            ++count;
        }
    OrvFuzz::Require(ids.size() == count && (ids.empty() || (*ids.begin() == 0 && *ids.rbegin() + 1 == int(count))));
    Json::Value written;
    manager.WriteJSON(written);
    OrvFuzz::Require(manager.ReadJSON(written, records));
    Json::Value again;
    OrvFuzz::Require(manager.WriteJSON(again) == written);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    const std::string folder = OrvFuzz::FreshFolder("projects") + "/fuzz";
    g_impl = std::make_shared<ProjectIO::ProjectImplStandard>();
    g_impl->SetPointer(g_impl);
    g_impl->InitMemoryReservation();
    leveldb::Options options;
    options.create_if_missing = true;
    if (!g_impl->SetPaths(folder, "fuzz") || !g_impl->InitDB(options))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ManagerRoundTrip(data, size);
    const std::string review = OrvFuzz::WriteFile("review.json", data, size);
    g_impl->DeleteMeshReview("default");
    const bool imported = g_impl->ImportMeshReviewJSON("default", review);
    const int reviewed = g_impl->GetNumberOfReviewedMeshes("default");
    if (!imported && reviewed != 0)
        std::abort();
    const std::string exported = OrvFuzz::Scratch() + "/exported.json";
    if (!g_impl->ExportMeshReviewJSON("default", exported))
        return 0;
    g_impl->DeleteMeshReview("default");
    if (!g_impl->ImportMeshReviewJSON("default", exported) || g_impl->GetNumberOfReviewedMeshes("default") != reviewed)
        std::abort();
    return 0;
}
