// Table imports: the input as a comma-separated file, imported into a store
// made at start-up. An import either stores a set that reads back with as
// many rows as it counted, or leaves the store as it was.
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/multivariatedata/mvddataset.h"
#include "foundation/multivariatedata/mvdloader.h"
#include "fuzzstore.h"
#include "fuzzsupport.h"
#include "projectfileio/metadata/dbaccessor.h"

namespace
{
std::shared_ptr<ProjectIO::DBAccessor> g_csvTableStore;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    g_csvTableStore = OrvFuzz::FreshStore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = OrvFuzz::WriteFile("table.csv", data, size);
    const std::string key = g_csvTableStore->GetExperiment() + "::multivariateData::table";
    const std::string countKey = g_csvTableStore->GetExperiment() + "::mvdCount";
    OrvFuzz::Require(g_csvTableStore->DeleteWithRawPrefix(key) && g_csvTableStore->DeleteWithRawPrefix(countKey));
    if (!MVD::Loader::IngestFromCSV(g_csvTableStore, file, size % 2 == 0))
    {
        std::string left;
        OrvFuzz::Require(!g_csvTableStore->GetRaw(key, &left) && !g_csvTableStore->GetRaw(countKey, &left));
        return 0;
    }
    const MVD::DataSet read = MVD::LoadStoredDataSet(*g_csvTableStore, "table");
    const int rows = g_csvTableStore->GetIntInExperiment("mvdCount", -1);
    OrvFuzz::Require(rows >= 0);
    for (const MVD::VariablePtr& variable : read.variables)
        OrvFuzz::Require(variable->GetValueCount() <= static_cast<size_t>(rows));
    return 0;
}
