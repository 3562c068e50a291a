#include "foundation/meshset/meshset.h"

#include <algorithm>

#include "foundation/meshset/surfacemesh.h"

void MeshSet::AddMesh(const std::shared_ptr<SurfaceMesh>& mesh)
{
    if (!mesh)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_meshes.push_back(mesh);
    m_meshesByName[mesh->GetName()] = mesh;
}

std::vector<std::shared_ptr<SurfaceMesh>> MeshSet::GetMeshes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_meshes;
}

std::shared_ptr<SurfaceMesh> MeshSet::GetMeshByName(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::shared_ptr<SurfaceMesh>& mesh : m_meshes)
        if (mesh->GetName() == name)
            return mesh;
    return nullptr;
}

std::vector<std::string> MeshSet::GetMeshNames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    names.reserve(m_meshes.size());
    for (const std::shared_ptr<SurfaceMesh>& mesh : m_meshes)
        names.push_back(mesh->GetName());
    return names;
}

bool MeshSet::HasMeshes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_meshes.empty() || !m_pendingNames.empty();
}

void MeshSet::AnnounceLocked(const std::string& name, const Box& box)
{
    m_storedBoxes[name] = box;
    m_boundsMin = glm::min(m_boundsMin, box.first);
    m_boundsMax = glm::max(m_boundsMax, box.second);
    m_pendingNames.push_back(name);
}

void MeshSet::AddStoredBoundingBoxes(const std::vector<std::pair<std::string, Box>>& boxes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : boxes)
    {
        const size_t colon = entry.first.find_last_of(':');
        AnnounceLocked(colon == std::string::npos ? entry.first : entry.first.substr(colon + 1), entry.second);
    }
}

void MeshSet::AddPendingMesh(const std::string& name, const Box& box)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    AnnounceLocked(name, box);
}

void MeshSet::AddPendingName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingNames.push_back(name);
}

void MeshSet::AddFailedMesh(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failedNames.push_back(name);
}

void MeshSet::OnMeshLoaded(const std::string& name, bool countAsUnsaved)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingNames.erase(std::remove(m_pendingNames.begin(), m_pendingNames.end(), name), m_pendingNames.end());
    if (countAsUnsaved)
        ++m_unsavedCount;
}

std::vector<std::string> MeshSet::GetPendingNames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pendingNames;
}

std::vector<std::string> MeshSet::GetFailedNames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failedNames;
}

std::map<std::string, MeshSet::Box> MeshSet::GetStoredBoundingBoxes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_storedBoxes;
}

uint64_t MeshSet::GetUnsavedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unsavedCount;
}

void MeshSet::SetUnsavedCount(uint64_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unsavedCount = count;
}

void MeshSet::DecrementUnsavedCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_unsavedCount > 0)
        --m_unsavedCount;
}

glm::mat4 MeshSet::GetTransform() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transform;
}

void MeshSet::SetTransform(const glm::mat4& transform)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transform = transform;
}

MeshSet::Box MeshSet::GetBoundingBox() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_boundsMin, m_boundsMax};
}
