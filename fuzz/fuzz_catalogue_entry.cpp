// Catalogue replies as the suppliers read them into entries: a reply that
// is refused leaves the entry as it was; one that is read is an active,
// published entry.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalogue/catalogueentries.h"
#include "fuzzsupport.h"

namespace
{
bool Untouched(const PresentationEntry& e)
{
    return e.id == 0 && e.title.empty() && e.author.empty() && e.creationDateString.empty() &&
           e.description.empty() && e.dataURL.empty() && e.thumbnailURL.empty() && !e.published &&
           e.dataSizeMB == 0.0f;
}
bool Untouched(const ViewProject& p)
{
    return p.id == 0 && p.projectName.empty() && p.dataURL.empty() && p.thumbnailURL.empty() &&
           p.thumbnailData.empty() && p.citation.empty() && !p.published && p.dataSizeMB == 0.0f;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    PresentationEntry entry;
    if (Catalogue::ReadPresentationEntry(body, entry) ? !entry.published : !Untouched(entry))
        std::abort();
    ViewProject project;
    if (Catalogue::ReadViewProject(body, project) ? !project.published || !project.thumbnailData.empty()
                                                  : !Untouched(project))
        std::abort();
    return 0;
}
