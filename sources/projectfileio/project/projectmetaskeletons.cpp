// Skeleton nodes, molecules, multivariate data and the mesh review in the
// metadata store.

#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/json.h>

#include <boost/filesystem/path.hpp>

#include "foundation/molecules/molecule.h"
#include "foundation/multivariatedata/mvdloader.h"
#include "foundation/swcmanager/swcmanager.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "projectfileio/project/projectmeta.h"
#include "projectfileio/project/withmanager.h"
#include "projectfileio/project/projectmetakeys.h"
#include "projectfileio/project/projectstore.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace
{
const char* const k_pdbPrefix = "pdb::";

// The review's list of meshes, or null when the document has none.
const Json::Value* ReviewedList(const Json::Value& document)
{
    if (!document.isObject() || !document.isMember("meshReview"))
        return nullptr;
    return &document["meshReview"];
}

} // namespace

int ProjectMeta::GetNumberOfSkeletonNodes(const std::string& experiment)
{
    return CountInExperiment(experiment, "swcVertices::");
}

void ProjectMeta::DeleteSkeletons(const std::string& experiment)
{
    if (!SelectExperiment(experiment))
        return;
    m_dbAccessor.DeleteWithPrefix("swcVertices::");
    m_dbAccessor.DeleteWithPrefix("edge::");
    m_dbAccessor.DeleteWithPrefix("sectionMapping::");
}

bool ProjectMeta::ExportSkeletonHOC(const std::string& experiment, const std::string& file)
{
    if (!SelectExperiment(experiment))
        return false;
    return ProjectIO::WithManager<SWCManager>(
        m_dbAccessor, [&](SWCManager& m) { return m.DumpHOC(file, m_coordinateFrame, GetProjectName()); });
}

bool ProjectMeta::ExportSkeletonSWC(const std::string& experiment, const std::string& file)
{
    if (!SelectExperiment(experiment))
        return false;
    return ProjectIO::WithManager<SWCManager>(
        m_dbAccessor, [&](SWCManager& m) { return m.DumpSWC(file, m_coordinateFrame, GetProjectName()); });
}

bool ProjectMeta::ExportSkeletonCSV(const std::string& experiment, const std::string& file)
{
    if (!SelectExperiment(experiment))
        return false;
    return ProjectIO::WithManager<SWCManager>(
        m_dbAccessor, [&](SWCManager& m) { return m.DumpCSV(file, m_coordinateFrame); });
}

bool ProjectMeta::ExportAdjacencyListCSV(const std::string& experiment, const std::string& file)
{
    if (!SelectExperiment(experiment))
        return false;
    const boost::filesystem::path path(file);
    const std::string base = (path.parent_path() / path.stem()).string();
    return ProjectIO::WithManager<SWCManager>(m_dbAccessor, [&](SWCManager& m) {
        const bool adjacency = m.DumpAdjListCSV(base + "_adjacency.csv");
        const bool positions = m.DumpPositionsCSV(base + "_positions.csv", m_coordinateFrame);
        return adjacency && positions;
    });
}

bool ProjectMeta::ImportSkeletonSWC(const std::string& experiment, const std::vector<std::string>& files)
{
    if (!SelectExperiment(experiment))
        return false;
    const std::vector<boost::filesystem::path> paths(files.begin(), files.end());
    return ProjectIO::WithManager<SWCManager>(
        m_dbAccessor, [&](SWCManager& m) { return m.IngestSWCs(paths, GetProjectName(), m_coordinateFrame); });
}

bool ProjectMeta::ImportSkeletonSWCFromVaa3D(const std::string& experiment, const std::string& file,
                                             const glm::vec3& dimensions)
{
    if (!SelectExperiment(experiment))
        return false;
    return ProjectIO::WithManager<SWCManager>(
        m_dbAccessor, [&](SWCManager& m) { return m.IngestSWCFromVaa3D(file, dimensions, GetProjectName()); });
}

bool ProjectMeta::ImportSkeletonHOC(const std::string& experiment, const std::vector<std::string>& files)
{
    if (!SelectExperiment(experiment))
        return false;
    return ProjectIO::WithManager<SWCManager>(
        m_dbAccessor, [&](SWCManager& m) { return m.IngestHOCs(files, GetProjectName(), m_coordinateFrame); });
}

bool ProjectMeta::ImportSWCGraph(SWCP::Graph& graph)
{
    return ProjectIO::WithManager<SWCManager>(
        m_dbAccessor, [&](SWCManager& m) { return m.IngestSWCGraph(graph, m_coordinateFrame); });
}

bool ProjectMeta::SetPDB(const std::string& experiment, const std::string& name, const glm::mat4& transform)
{
    if (!SelectExperiment(experiment))
        return false;
    return m_dbAccessor.PutInExperiment(k_pdbPrefix + name, transform);
}

std::vector<std::string> ProjectMeta::GetPDBs(const std::string& experiment)
{
    std::vector<std::string> names;
    if (!SelectExperiment(experiment))
        return names;
    for (const auto& entry : ProjectIO::GetAllBytesInExperiment(m_dbAccessor, k_pdbPrefix))
    {
        std::cout << entry.first << std::endl;
        names.push_back(ProjectIO::NameFromKey(entry.first));
    }
    return names;
}

bool ProjectMeta::DeletePDB(const std::string& experiment, const std::string& name)
{
    if (!SelectExperiment(experiment))
        return false;
    std::cout << name << std::endl;
    return m_dbAccessor.Delete(k_pdbPrefix + name);
}

namespace
{
// The record a molecule's cache file ("<name>.bin" in ProgramData) gives the
// store; false, with a warning unless the file is simply absent, when there
// is none.
bool EmbeddedRecord(const std::string& name, std::string& record)
{
    // Names come from the store: they become file names only when safe.
    boost::filesystem::path path;
    std::string reason;
    if (!QX::FileSystem::JoinUnderLocation(name + ".bin", QX::Location::ProgramData, path, &reason))
    {
        Print(PRINT_WARNING, "The molecule %s is not embedded: its name cannot name a cache file (%s).",
              name.c_str(), reason.c_str());
        return false;
    }
    if (!QX::FileSystem::IsFile(path, QX::Location::WorkingDir))
        return false;
    const QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    Molecule molecule;
    try
    {
        if (!file.Valid())
            throw std::runtime_error("it cannot be opened");
        ReadMolecule(file, molecule);
        QX::FileHandle bytes(new QX::MemoryFileAppenable(), path);
        WriteMolecule(bytes, molecule);
        record.assign(bytes.GetPointerConst(), bytes.GetSize());
    }
    catch (const std::exception& error)
    {
        Print(PRINT_WARNING, "The molecule %s is not embedded: its cache file %s does not read (%s).",
              name.c_str(), path.string().c_str(), error.what());
        return false;
    }
    return true;
}
} // namespace

void ProjectMeta::EmbedPDBs(const std::string& experiment)
{
    if (!SelectExperiment(experiment))
        return;
    for (const std::string& name : GetPDBs(experiment))
    {
        std::string record;
        if (!EmbeddedRecord(name, record))
            continue;
        // One write replaces the record: there is never a moment without one.
        const std::string key = m_dbAccessor.ScopedKey("embeddedPDBs::" + name);
        if (key.empty() || !m_dbAccessor.PutRaw(key, record))
            Print(PRINT_ERROR, "The molecule %s could not be stored in the project.", name.c_str());
    }
}

bool ProjectMeta::AddPDB(const std::string& experiment, const std::string& name, const glm::mat4& transform)
{
    if (!SelectExperiment(experiment))
        return false;
    std::string record;
    if (!EmbeddedRecord(name, record))
    {
        Print(PRINT_ERROR, "The molecule %s has no cache file to store in the project.", name.c_str());
        return false;
    }
    const std::string placement = m_dbAccessor.ScopedKey(k_pdbPrefix + name);
    const std::string embedded = m_dbAccessor.ScopedKey("embeddedPDBs::" + name);
    return !placement.empty() && !embedded.empty() &&
           m_dbAccessor.ReplaceRawRecords({}, {{placement, ProjectIO::EncodeValue(transform)}, {embedded, record}});
}

int ProjectMeta::GetNumberOfMVDPoints(const std::string& experiment)
{
    if (!SelectExperiment(experiment))
        return 0;
    return m_dbAccessor.GetIntInExperiment("mvdCount", 0);
}

bool ProjectMeta::ImportMultivariateDataCSV(const std::string& experiment, const std::string& path)
{
    if (!SelectExperiment(experiment))
        return false;
    // The name follows a table that was stored: a refused file writes
    // nothing at all.
    if (!MVD::Loader::IngestFromCSV(std::make_shared<ProjectIO::DBAccessor>(m_dbAccessor), path, true))
        return false;
    return m_dbAccessor.PutInExperiment("mvdName", boost::filesystem::path(path).stem().string());
}

void ProjectMeta::DeleteMultivariateData(const std::string& experiment)
{
    if (!SelectExperiment(experiment))
        return;
    m_dbAccessor.DeleteWithPrefix("multivariateData::");
    m_dbAccessor.Delete("mvdName");
    m_dbAccessor.Delete("mvdCount");
}

int ProjectMeta::GetNumberOfReviewedMeshes(const std::string& experiment)
{
    if (!SelectExperiment(experiment))
        return 0;
    const Json::Value document = m_dbAccessor.GetInExperiment("meshReview", Json::Value());
    const Json::Value* list = ReviewedList(document);
    if (!list || !list->isArray())
        return 0;
    int reviewed = 0;
    for (const Json::Value& mesh : *list)
    {
        if (!mesh.isObject() || !mesh.isMember("grade") || !mesh["grade"].isString())
            continue;
        const std::string grade = mesh["grade"].asString();
        if (grade == "Good" || grade == "Bad")
            ++reviewed;
    }
    return reviewed;
}

bool ProjectMeta::DeleteMeshReview(const std::string& experiment)
{
    if (!SelectExperiment(experiment))
        return false;
    return m_dbAccessor.Delete("meshReview");
}

bool ProjectMeta::ExportMeshReviewJSON(const std::string& experiment, const std::string& file)
{
    if (!SelectExperiment(experiment))
        return false;
    const Json::Value document = m_dbAccessor.GetInExperiment("meshReview", Json::Value());
    if (!ReviewedList(document))
        return false;
    // Indented for people to read.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    return ProjectIO::WriteWholeFile(file, Json::writeString(builder, document) + "\n", "mesh review");
}

bool ProjectMeta::ImportMeshReviewJSON(const std::string& experiment, const std::string& file)
{
    if (!SelectExperiment(experiment))
        return false;
    std::string text;
    if (!ProjectIO::ReadWholeFile(file, text))
        return false;
    Json::Value document;
    if (!ParseJson(text, document))
    {
        Print(PRINT_ERROR, "Error parsing json file\n");
        PrintFunc("File:%s\nline:%d\n", "sources\\projectfileio\\projectmeta", __LINE__);
        return false;
    }
    // A document without a review leaves the stored one as it is.
    if (!ReviewedList(document))
        return true;
    return m_dbAccessor.PutInExperiment("meshReview", document);
}
