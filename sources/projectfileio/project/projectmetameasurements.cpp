// Measurement files of an experiment, through a measuring tool manager bound
// to the project's store for the call.

#include <string>

#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "projectfileio/project/projectmeta.h"
#include "projectfileio/project/withmanager.h"

bool ProjectMeta::ExportMeasurementJSON(const std::string& experiment, const std::string& file)
{
    return SelectExperiment(experiment) &&
           ProjectIO::WithManager<MeasuringToolManager>(m_dbAccessor, [&](MeasuringToolManager& manager) {
               return manager.ExportJSON(file, m_coordinateFrame);
           });
}

bool ProjectMeta::ExportMeasurementCSV(const std::string& experiment, const std::string& file)
{
    return SelectExperiment(experiment) &&
           ProjectIO::WithManager<MeasuringToolManager>(m_dbAccessor, [&](MeasuringToolManager& manager) {
               return manager.ExportCSV(file, m_coordinateFrame);
           });
}

bool ProjectMeta::ImportMeasurementJSON(const std::string& experiment, const std::string& file)
{
    return SelectExperiment(experiment) &&
           ProjectIO::WithManager<MeasuringToolManager>(m_dbAccessor, [&](MeasuringToolManager& manager) {
               return manager.IngestJSON(file, m_coordinateFrame);
           });
}

bool ProjectMeta::ImportMeasurementCSV(const std::string& experiment, const std::string& file)
{
    return SelectExperiment(experiment) &&
           ProjectIO::WithManager<MeasuringToolManager>(
               m_dbAccessor, [&](MeasuringToolManager& manager) { return manager.IngestCSV(file); });
}
