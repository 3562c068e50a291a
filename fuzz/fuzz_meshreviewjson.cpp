// The mesh review import: the input as the review file, imported into a
// project made at start-up and counted; an imported review is exported and
// imported again, which must count the same.
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzzsupport.h"
#include "projectfileio/project/projectimplstandard.h"
#include "projectfileio/project/projectio.h"

namespace
{
std::shared_ptr<ProjectIO::ProjectImplStandard> g_impl;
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
