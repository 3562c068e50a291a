// Mesh sizes, colours and tags in the metadata store, and the move of mesh
// records out of the store into files.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "foundation/colorhelpers/colorhelpers.h"
#include "foundation/meshmanager/meshio/meshio.h"
#include "foundation/meshmanager/storage/meshstorage.h"
#include "foundation/meshset/records/meshrecords.h"
#include "logging/logging.h"
#include "projectfileio/project/projectmeta.h"
#include "projectfileio/project/projectmetakeys.h"
#include "projectfileio/project/projectstore.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace
{
namespace fs = boost::filesystem;

// A colour component stored as a float, truncated toward zero.
int64_t Component(float value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int64_t>(std::max(-1e9f, std::min(value, 1e9f)));
}

// The stored mesh record, read for the two numbers that decide how it moves.
bool ReadMeshRecord(const std::string& bytes, MeshGeometryRecord& record)
{
    try
    {
        ProjectIO::ValueReader r(bytes);
        ProjectIO::ReadValue(r, record);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// Writes bytes to path and syncs the file and its folder entry, so that the
// store may let go of them.
bool WriteDurably(const fs::path& path, const std::string& bytes, const char* what)
{
    if (!ProjectIO::WriteWholeFile(path, bytes, what))
        return false;
    if (ProjectIO::SyncPath(path, false) && ProjectIO::SyncPath(path.parent_path(), true))
        return true;
    Print(PRINT_ERROR, "The %s %s could not be synced to disk.", what, path.c_str());
    return false;
}
} // namespace

std::map<std::string, std::pair<int, int>> ProjectMeta::GetMeshNamesAndSizes(const std::string& experiment)
{
    std::map<std::string, std::pair<int, int>> meshes;
    if (!SelectExperiment(experiment))
        return meshes;
    for (const auto& entry : ProjectIO::GetAllInExperiment<glm::ivec2>(m_dbAccessor, "meshMeta::"))
        meshes[ProjectIO::NameFromKey(entry.first)] = std::make_pair(entry.second.x, entry.second.y);
    return meshes;
}

MeshIO& ProjectMeta::BindMeshIO()
{
    // The job it replaces ends first, as its thread may not be dropped running.
    if (m_meshIO)
        m_meshIO->Wait();
    m_meshIO = std::make_shared<MeshIO>();
    m_meshIO->InjectDB(m_dbAccessor, m_pathToMeshes, IsSigned());
    return *m_meshIO;
}

namespace
{
// A text split at every carriage return and line feed, empty pieces kept.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> pieces(1);
    for (char c : text)
    {
        if (c == '\r' || c == '\n')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}
} // namespace

bool ProjectMeta::ImportMeshOBJs(const std::string& experiment, const std::string& files)
{
    // The job before works in the experiment it started in.
    WaitForMeshIO();
    if (!SelectExperiment(experiment))
        return false;
    BindMeshIO().ImportMeshFilesAsync(SplitLines(files));
    return true;
}

bool ProjectMeta::ImportMeshOBJsSync(const std::string& experiment, const std::vector<std::string>& files)
{
    WaitForMeshIO();
    return SelectExperiment(experiment) && BindMeshIO().ImportMeshFiles(files);
}

bool ProjectMeta::ExportMeshOBJs(const std::string& experiment, const std::string& meshes, const std::string& files)
{
    WaitForMeshIO();
    return SelectExperiment(experiment) && BindMeshIO().ExportOBJs(SplitLines(meshes), SplitLines(files));
}

void ProjectMeta::CancelMeshIO()
{
    if (m_meshIO)
        m_meshIO->Cancel();
}

float ProjectMeta::GetMeshIOPercentage()
{
    return m_meshIO ? m_meshIO->GetProgress() : 0.0f;
}

std::string ProjectMeta::GetMeshIOName()
{
    return m_meshIO ? m_meshIO->GetCurrentItemName() : std::string();
}

std::pair<int, int> ProjectMeta::GetMeshIOItemizedProgress()
{
    return m_meshIO ? m_meshIO->GetProgressCounts() : std::pair<int, int>(0, 0);
}

bool ProjectMeta::IsMeshIORunning() const
{
    return m_meshIO && m_meshIO->IsRunning();
}

bool ProjectMeta::WaitForMeshIO()
{
    return !m_meshIO || m_meshIO->Wait();
}

void ProjectMeta::DeleteMeshByName(const std::string& experiment, const std::string& mesh)
{
    WaitForMeshIO();
    if (SelectExperiment(experiment))
        BindMeshIO().GetStorage().DeleteMeshByName(mesh);
}

bool ProjectMeta::RenameMesh(const std::string& experiment, const std::string& from, const std::string& to)
{
    WaitForMeshIO();
    return SelectExperiment(experiment) && BindMeshIO().GetStorage().RenameMesh(from, to);
}

void ProjectMeta::DeleteAllMeshes(const std::string& experiment)
{
    WaitForMeshIO();
    if (SelectExperiment(experiment))
        BindMeshIO().GetStorage().DeleteAllMeshes();
}

bool ProjectMeta::ZipMeshes()
{
    return MeshStorage::ZipMeshes(m_pathToMeshes);
}

bool ProjectMeta::SetMeshColor(const std::string& experiment, const std::string& mesh, const int& color)
{
    if (!SelectExperiment(experiment))
        return false;
    const uint32_t argb = static_cast<uint32_t>(color);
    const glm::vec3 rgb(static_cast<float>((argb >> 16) & 0xFF), static_cast<float>((argb >> 8) & 0xFF),
                        static_cast<float>(argb & 0xFF));
    return m_dbAccessor.PutInExperiment("meshColors::" + mesh, rgb);
}

bool ProjectMeta::RandomizeMeshColors(const std::string& experiment)
{
    if (!SelectExperiment(experiment))
        return false;
    const auto meshes = ProjectIO::GetAllInExperiment<glm::ivec2>(m_dbAccessor, "meshMeta::");
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const int start = std::rand() % 254;
    bool stored = true;
    for (size_t k = 0; k < meshes.size(); ++k)
        stored = m_dbAccessor.PutInExperiment("meshColors::" + ProjectIO::NameFromKey(meshes[k].first),
                                              GetVec3Color(start + static_cast<int>(k))) &&
                 stored;
    return stored;
}

std::map<std::string, int> ProjectMeta::GetMeshColors(const std::string& experiment)
{
    std::map<std::string, int> colors;
    if (!SelectExperiment(experiment))
        return colors;
    for (const auto& entry : ProjectIO::GetAllInExperiment<glm::vec3>(m_dbAccessor, "meshColors::"))
    {
        // Alpha 255 in the top byte: (((r - 256) * 256 + g) * 256 + b).
        const int64_t r = Component(entry.second.r);
        const int64_t g = Component(entry.second.g);
        const int64_t b = Component(entry.second.b);
        colors[ProjectIO::NameFromKey(entry.first)] =
            static_cast<int32_t>(static_cast<uint32_t>(((r - 256) * 256 + g) * 256 + b));
    }
    return colors;
}

void ProjectMeta::MoveMeshesToNewLocation()
{
    if (m_pathToMeshes.empty())
    {
        Print(PRINT_ERROR, "Mesh records cannot be moved: the project has no meshes folder.");
        return;
    }
    for (const std::string& experiment : m_dbAccessor.GetDirectories())
    {
        if (!m_dbAccessor.SetDirectory(experiment))
            continue;
        fs::path folder;
        for (const auto& record : ProjectIO::GetAllBytesInExperiment(m_dbAccessor, "meshes::"))
        {
            // The keys are the record's own; the file is named after the
            // mesh.
            const std::string mesh = ProjectIO::ItemOfKey(m_dbAccessor, record.first).substr(8);
            const std::string name = ProjectIO::NameFromKey(record.first);
            Print(PRINT_INFO, "Moving %s", name.c_str());
            MeshGeometryRecord layout;
            if (!ReadMeshRecord(record.second, layout))
            {
                Print(PRINT_WARNING, "The mesh record \"%s\" is malformed; it stays in the metadata.",
                      record.first.c_str());
                continue;
            }
            if (layout.indexSize == -1)
                continue;
            const std::string unsafe = QX::SafePath::CheckFileName(name);
            if (!unsafe.empty())
            {
                Print(PRINT_WARNING, "The mesh record \"%s\" stays in the metadata: \"%s\" cannot name a file (%s).",
                      record.first.c_str(), name.c_str(), unsafe.c_str());
                continue;
            }
            if (folder.empty() && !ExperimentMeshFolder(experiment, folder))
                break;
            boost::system::error_code error;
            fs::create_directories(folder, error);
            const fs::path path = folder / MeshRecords::GeometryFileName(name);
            if (WriteDurably(path, record.second, "mesh file"))
                m_dbAccessor.Delete("meshes::" + mesh);
            if (layout.floatsPerVertex <= 5)
                continue;
            std::string materials;
            const std::string materialKey = m_dbAccessor.ScopedKey("meshMaterials::" + mesh);
            if (materialKey.empty() || !m_dbAccessor.GetRaw(materialKey, &materials) || materials.empty())
                continue;
            if (WriteDurably(folder / MeshRecords::MaterialFileName(name), materials, "material file"))
                m_dbAccessor.Delete("meshMaterials::" + mesh);
        }
    }
    // Give back the space of the moved records.
    m_dbAccessor.Compact();
}

std::vector<std::string> ProjectMeta::GetTags(const std::string& experiment)
{
    if (!SelectExperiment(experiment))
        return {};
    return ProjectIO::GetList(m_dbAccessor, "meshTags");
}

bool ProjectMeta::CreateTag(const std::string& experiment, const std::string& tag)
{
    return SelectExperiment(experiment) && ProjectIO::AppendUnique(m_dbAccessor, "meshTags", tag);
}

bool ProjectMeta::DeleteTag(const std::string& experiment, const std::string& tag)
{
    if (!SelectExperiment(experiment))
        return false;
    // Meshes keep their own copies of the tag.
    std::vector<std::string> tags = ProjectIO::GetList(m_dbAccessor, "meshTags");
    if (!ProjectIO::RemoveFirst(tags, tag))
        return false;
    m_dbAccessor.Delete("tagOpacities::" + tag);
    return m_dbAccessor.PutInExperiment("meshTags", tags);
}

bool ProjectMeta::AddTagToMesh(const std::string& experiment, const std::string& tag, const std::string& mesh)
{
    if (!SelectExperiment(experiment))
        return false;
    if (!ProjectIO::Contains(ProjectIO::GetList(m_dbAccessor, "meshTags"), tag))
        return false;
    std::vector<std::string> own = ProjectIO::GetList(m_dbAccessor, "meshSpecificTags::" + mesh);
    if (!ProjectIO::Contains(own, tag))
        own.push_back(tag);
    return m_dbAccessor.PutInExperiment("meshSpecificTags::" + mesh, own);
}

bool ProjectMeta::RemoveTagFromMesh(const std::string& experiment, const std::string& tag, const std::string& mesh)
{
    if (!SelectExperiment(experiment))
        return false;
    std::vector<std::string> own = ProjectIO::GetList(m_dbAccessor, "meshSpecificTags::" + mesh);
    return ProjectIO::RemoveFirst(own, tag) && m_dbAccessor.PutInExperiment("meshSpecificTags::" + mesh, own);
}

std::vector<std::string> ProjectMeta::GetMeshTags(const std::string& experiment, const std::string& mesh)
{
    if (!SelectExperiment(experiment))
        return {};
    return ProjectIO::GetList(m_dbAccessor, "meshSpecificTags::" + mesh);
}

void ProjectMeta::SetTagOpacity(const std::string& experiment, const std::string& tag, float opacity)
{
    if (SelectExperiment(experiment))
        m_dbAccessor.PutInExperiment("tagOpacities::" + tag, opacity);
}
