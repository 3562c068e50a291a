// Stored multivariate data set records: the input is put under a key of a
// metadata store made at start-up and read back. A record that reads must
// store again and read back with the same shape.
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/multivariatedata/mvddataset.h"
#include "fuzzstore.h"
#include "fuzzsupport.h"
#include "projectfileio/metadata/dbaccessor.h"

namespace
{
std::shared_ptr<ProjectIO::DBAccessor> g_dataSetStore;

bool SameShape(const MVD::DataSet& a, const MVD::DataSet& b)
{
    if (a.name != b.name || a.kinds != b.kinds || a.variables.size() != b.variables.size())
        return false;
    for (size_t i = 0; i < a.variables.size(); ++i)
    {
        const MVD::Variable& x = *a.variables[i];
        const MVD::Variable& y = *b.variables[i];
        if (x.GetName() != y.GetName() || x.GetType() != y.GetType() || x.GetValueCount() != y.GetValueCount() ||
            x.GetCategories() != y.GetCategories())
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    g_dataSetStore = OrvFuzz::FreshStore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string key = g_dataSetStore->GetExperiment() + "::multivariateData::fuzz";
    if (!g_dataSetStore->PutRaw(key, std::string(reinterpret_cast<const char*>(data), size)))
        std::abort();
    MVD::DataSet read;
    try
    {
        read = MVD::ReadDataSet(*g_dataSetStore, key, MVD::DataSet());
    }
    catch (const std::runtime_error&)
    {
        return 0;
    }
    OrvFuzz::Require(MVD::WriteDataSet(*g_dataSetStore, key, read));
    OrvFuzz::Require(SameShape(MVD::LoadStoredDataSet(*g_dataSetStore, "fuzz"), read));
    return 0;
}
