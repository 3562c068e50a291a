// Label texts and measurements in the metadata store.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "foundation/labelmanager/labelmanager.h"
#include "logging/logging.h"
#include "misc/timestamp.h"
#include "projectfileio/project/projectmeta.h"
#include "projectfileio/project/projectmetakeys.h"

namespace
{
const char* const k_labelPrefix = "labels::";

// One CSV exchange on a manager without a scene bound to the store.
template <typename Operation>
bool WithLabelManager(const ProjectIO::DBAccessor& db, const std::string& file, Operation operation)
{
    try
    {
        LabelManager manager;
        manager.InjectDB(db);
        return operation(manager, boost::filesystem::path(file));
    }
    catch (const std::exception& error)
    {
        Print(PRINT_ERROR, "The labels of the metadata could not be read (%s).", error.what());
        return false;
    }
}
} // namespace

bool ProjectMeta::CreateLabel(const std::string& experiment, const std::string& label)
{
    if (!SelectExperiment(experiment))
        return false;
    DeleteLabel(experiment, label);
    // The text follows the stamp, so labels made within one second keep
    // keys of their own; key order is still creation order.
    return m_dbAccessor.PutInExperiment(k_labelPrefix + GetCurrentTimestamp() + label, label);
}

bool ProjectMeta::DeleteLabel(const std::string& experiment, const std::string& label)
{
    if (!SelectExperiment(experiment))
        return false;
    const std::string spaced = std::string(k_labelPrefix) + " " + label;
    if (!m_dbAccessor.GetInExperiment(spaced, "").empty())
        return m_dbAccessor.Delete(spaced);
    // Keys made of a stamp, alone or followed by the text: the first one
    // that holds the text goes.
    for (const auto& entry : ProjectIO::GetAllInExperiment<std::string>(m_dbAccessor, k_labelPrefix))
    {
        if (entry.second == label)
            return m_dbAccessor.Delete(ProjectIO::ItemOfKey(m_dbAccessor, entry.first));
    }
    return false;
}

std::vector<std::string> ProjectMeta::GetLabels(const std::string& experiment)
{
    std::vector<std::string> labels;
    if (!SelectExperiment(experiment))
        return labels;
    for (auto& entry : ProjectIO::GetAllInExperiment<std::string>(m_dbAccessor, k_labelPrefix))
        labels.push_back(std::move(entry.second));
    return labels;
}

bool ProjectMeta::ImportLabelsCSV(const std::string& experiment, const std::string& file)
{
    if (!SelectExperiment(experiment))
        return false;
    return WithLabelManager(m_dbAccessor, file, [](LabelManager& manager, const boost::filesystem::path& path) {
        return manager.IngestCSV(path);
    });
}

bool ProjectMeta::ExportLabelsCSV(const std::string& experiment, const std::string& file)
{
    if (!SelectExperiment(experiment))
        return false;
    return WithLabelManager(m_dbAccessor, file, [](LabelManager& manager, const boost::filesystem::path& path) {
        return manager.DumpCSV(path);
    });
}

int ProjectMeta::GetNumberOfMeasurements(const std::string& experiment)
{
    if (!SelectExperiment(experiment))
        return 0;
    // Stored counters of a damaged store may be anything: no negative part,
    // and no overflow in the sum.
    const int64_t angles = std::max(0, m_dbAccessor.GetIntInExperiment("numberOfAngles", 0));
    const int64_t measurements = std::max(0, m_dbAccessor.GetIntInExperiment("numberOfMeasurements", 0));
    return static_cast<int>(std::min<int64_t>(angles + measurements, std::numeric_limits<int>::max()));
}

void ProjectMeta::DeleteMeasurements(const std::string& experiment)
{
    if (!SelectExperiment(experiment))
        return;
    // The counters fall to 0 only with the records they count.
    if (m_dbAccessor.DeleteWithPrefix("distanceMeasurements::") &&
        m_dbAccessor.DeleteWithPrefix("measurementsLabelPos::") &&
        m_dbAccessor.DeleteWithPrefix("angleMeasurements::"))
    {
        m_dbAccessor.PutIntInExperiment("numberOfMeasurements", 0);
        m_dbAccessor.PutIntInExperiment("numberOfAngles", 0);
    }
}
