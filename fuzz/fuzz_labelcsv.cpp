// Label CSV imports: the input as a file, imported into a store made at
// start-up. An import either stores texts that are all new, non-duplicate
// fields of the file, or leaves the store as it was; exporting and importing
// the result again adds nothing.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/labelmanager/labelmanager.h"
#include "fuzzstore.h"
#include "fuzzsupport.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/metadata/metavalue.h"

namespace
{
std::shared_ptr<ProjectIO::DBAccessor> g_labelStore;

std::vector<std::string> Texts()
{
    std::vector<std::string> texts;
    ProjectIO::DBAccessor::PrefixIterator it(*g_labelStore, g_labelStore->GetExperiment() + "::labels::");
    for (; it.Valid(); it.Next())
    {
        ProjectIO::ValueReader value = it.GetValue();
        std::string text;
        ProjectIO::ReadValue(value, text);
        texts.push_back(text);
    }
    return texts;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    g_labelStore = OrvFuzz::FreshStore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = OrvFuzz::WriteFile("labels.csv", data, size);
    OrvFuzz::Require(g_labelStore->DeleteWithPrefix("labels::"));
    LabelManager manager;
    manager.InjectDB(*g_labelStore);
    if (!manager.IngestCSV(file))
    {
        OrvFuzz::Require(Texts().empty());
        return 0;
    }
    const std::vector<std::string> texts = Texts();
    const std::set<std::string> distinct(texts.begin(), texts.end());
    OrvFuzz::Require(distinct.size() == texts.size());
    const std::vector<std::string> fields = Labels::ParseCSVFields(std::string(reinterpret_cast<const char*>(data), size));
    for (const std::string& text : texts)
        OrvFuzz::Require(std::find(fields.begin(), fields.end(), text) != fields.end());

    const std::string exported = OrvFuzz::WriteFile("exported.csv", std::string());
    OrvFuzz::Require(manager.DumpCSV(exported));
    OrvFuzz::Require(manager.IngestCSV(exported));
    OrvFuzz::Require(Texts().size() == texts.size());
    return 0;
}
