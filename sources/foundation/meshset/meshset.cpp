#include "foundation/meshset/meshset.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <epoxy/gl.h>
#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>

#include "configsettings/configmanager.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshlabelrecord.h"
#include "foundation/meshset/meshsession.h"
#include "foundation/meshset/surfacemesh.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfrustum.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxshader/qxshadermanager.h"

namespace
{
constexpr int k_maxPlanes = 10;
const glm::ivec4 k_pendingBoxColor(158, 43, 17, 255);
const glm::ivec4 k_failedBoxColor(160, 0, 0, 255);
const glm::vec4 k_highlightColor(1.0f, 0.6f, 0.02f, 1.0f);
const glm::vec4 k_reviewColor(0.0f, 0.0f, 0.7f, 1.0f);
constexpr float k_wireWidth = 0.002f;

GLint Location(Shader* program, const char* name)
{
    return program ? program->GetUniform(name).location : -1;
}

void SetFloat(Shader* program, const char* name, float value)
{
    const GLint at = Location(program, name);
    if (at >= 0)
        glUniform1f(at, value);
}

void SetVec4(Shader* program, const char* name, const glm::vec4& value)
{
    const GLint at = Location(program, name);
    if (at >= 0)
        glUniform4fv(at, 1, glm::value_ptr(value));
}

void SetMat4(Shader* program, const char* name, const glm::mat4& value)
{
    const GLint at = Location(program, name);
    if (at >= 0)
        glUniformMatrix4fv(at, 1, GL_FALSE, glm::value_ptr(value));
}

bool HoldsRecord(const SurfaceMesh& mesh, const std::shared_ptr<MeshLabelRecord>& record)
{
    if (!record)
        return false;
    for (const std::shared_ptr<MeshLabelRecord>& held : mesh.GetLabelRecords())
        if (held == record)
            return true;
    return false;
}

} // namespace

// Defined with the links over Core.
std::unique_ptr<MeshSet::Links> MakeCoreMeshSetLinks(Core* core, bool attached);

MeshSet::MeshSet(Core* core, bool attached)
    : m_planeDirections(k_maxPlanes, glm::vec4(0.0f)), m_planePoints(k_maxPlanes, glm::vec4(0.0f)),
      m_planes(k_maxPlanes, glm::vec4(0.0f)), m_attached(attached),
      m_links(MakeCoreMeshSetLinks(core, attached))
{
    if (QX::HasCurrentGLContext())
        FetchPrograms();
}

MeshSet::~MeshSet()
{
    // The buffer goes with its context when that ended first.
    if (m_counterBuffer && QX::HasCurrentGLContext())
        glDeleteBuffers(1, &m_counterBuffer);
}

void MeshSet::SetLinks(std::unique_ptr<Links> links)
{
    m_links = std::move(links);
}

void MeshSet::FetchPrograms()
{
    if (m_meshProgram)
        return;
    QX::ShaderManager* shaders = QX::ShaderManager::GetInstance();
    m_meshProgram = shaders->GetShader("Mesh.fs", "Mesh.vs", "");
    m_highlightProgram = shaders->GetShader("HighlightedSurface.fs", "HighlightedSurface.vs", "");
    m_editProgram = shaders->GetComputeShader("EditMesh.cs");
    if (!m_counterBuffer)
        glGenBuffers(1, &m_counterBuffer);
    if (m_meshProgram->Use())
    {
        const GLint texture = Location(m_meshProgram, "u_texture");
        if (texture >= 0)
            glUniform1i(texture, 10);
        const GLint sun = Location(m_meshProgram, "u_sunDirection");
        if (sun >= 0)
            glUniform3f(sun, 0.70710677f, 0.0f, 0.70710677f);
        const GLint sunLuminance = Location(m_meshProgram, "u_sunLuminance");
        if (sunLuminance >= 0)
            glUniform3f(sunLuminance, 0.7f, 0.7f, 0.7f);
        const GLint sky = Location(m_meshProgram, "u_skyLuminance");
        if (sky >= 0)
            glUniform3f(sky, 0.3f, 0.3f, 0.3f);
        SetFloat(m_meshProgram, "u_rimlight", 0.0f);
    }
}

MeshManager* MeshSet::Manager() const
{
    return m_links ? m_links->Manager() : nullptr;
}

void MeshSet::AddMesh(const std::shared_ptr<SurfaceMesh>& mesh)
{
    if (!mesh)
        return;
    if (MeshManager* manager = Manager())
    {
        mesh->SetColor(manager->GetMeshColor(mesh));
        mesh->SetOpacity(manager->GetMeshOpacity(mesh));
        mesh->SetTags(manager->GetMeshSpecificTags(mesh));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_meshes.push_back(mesh);
    m_meshesByName[mesh->GetName()] = mesh;
}

void MeshSet::RemoveMesh(const std::string& name)
{
    if (name.empty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = std::find_if(m_meshes.begin(), m_meshes.end(),
                                    [&name](const std::shared_ptr<SurfaceMesh>& m) { return m->GetName() == name; });
    if (found == m_meshes.end())
        return;
    if (m_links)
        m_links->Session().SendMeshTransform(name, glm::mat4(1.0f));
    m_meshesByName.erase(name);
    m_meshes.erase(found);
}

void MeshSet::DiscardUnsavedMeshes()
{
    MeshManager* manager = Manager();
    if (manager)
        manager->AddPendingTasks(1);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (; m_unsavedCount > 0 && !m_meshes.empty(); --m_unsavedCount)
        {
            const std::shared_ptr<SurfaceMesh> last = m_meshes.back();
            last->SetUnsaved(false);
            m_meshesByName.erase(last->GetName());
            m_meshes.pop_back();
        }
        m_unsavedCount = 0;
    }
    if (manager)
    {
        manager->AddPendingTasks(-1);
        manager->ClearNewMeshColors();
    }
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

std::shared_ptr<SurfaceMesh> MeshSet::GetFirstSelectedMesh() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::shared_ptr<SurfaceMesh>& mesh : m_meshes)
        if (mesh->IsHighlighted())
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

void MeshSet::RefreshOpacities()
{
    MeshManager* manager = Manager();
    if (!manager)
        return;
    for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes())
        mesh->SetOpacity(manager->GetMeshOpacity(mesh));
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
    bool last = false;
    bool resend = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pendingNames.erase(std::remove(m_pendingNames.begin(), m_pendingNames.end(), name), m_pendingNames.end());
        if (countAsUnsaved)
            ++m_unsavedCount;
        last = m_pendingNames.empty();
        resend = last && m_resendTransforms;
        if (resend)
            m_resendTransforms = false;
    }
    if (!last)
        return;
    RefreshOpacities();
    if (resend && m_links)
        for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes())
            m_links->Session().SendMeshTransform(mesh->GetName(), mesh->GetTransform());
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

MeshSet::Box MeshSet::GetBoundingBox() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_boundsMin, m_boundsMax};
}

MeshSet::Box MeshSet::GetWorldBoundingBox() const
{
    glm::vec3 boxMin(1.0e12f);
    glm::vec3 boxMax(-1.0e24f);
    for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes())
    {
        const glm::mat4 m = m_transform * mesh->GetTransform() * m_projectMatrix;
        glm::vec3 localMin;
        glm::vec3 localMax;
        mesh->GetBoundingBox(localMin, localMax);
        const glm::vec3 half = (localMax - localMin) * 0.5f;
        const glm::mat3 scaled = glm::mat3(m) * glm::mat3(glm::vec3(half.x, 0, 0), glm::vec3(0, half.y, 0),
                                                          glm::vec3(0, 0, half.z));
        const float longest =
            std::max({glm::length(scaled[0]), glm::length(scaled[1]), glm::length(scaled[2])});
        const float r = 1.733f * longest;
        const glm::vec3 c = glm::vec3(m * glm::vec4((localMin + localMax) * 0.5f, 1.0f));
        boxMin = glm::min(boxMin, c - r);
        boxMax = glm::max(boxMax, c + r);
    }
    return {boxMin, boxMax};
}

glm::mat4 MeshSet::GetTransform() const
{
    return m_transform;
}

void MeshSet::SetTransform(const glm::mat4& transform, bool store)
{
    m_transform = transform;
    if (MeshManager* manager = store ? Manager() : nullptr)
        manager->SaveMeshSetTransform(transform);
}

void MeshSet::SaveMeshTransform(const glm::mat4& transform, const std::string& name)
{
    if (MeshManager* manager = Manager())
        manager->SaveMeshTransform(transform, name);
}

void MeshSet::SyncMeshTransforms()
{
    if (!m_links)
        return;
    for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes())
        m_links->Session().SendMeshTransform(mesh->GetName(), mesh->GetTransform());
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pendingNames.empty())
        m_resendTransforms = true;
}

glm::mat4 MeshSet::GetMeshSetMatrix() const
{
    return m_transform * m_projectMatrix;
}

glm::mat4 MeshSet::GetWorldMatrix()
{
    const glm::mat4 project = m_links ? m_links->ProjectTransform() : glm::mat4(1.0f);
    return project * m_transform * m_projectMatrix;
}

glm::mat4 MeshSet::GetMeshModelMatrix(const std::shared_ptr<SurfaceMesh>& mesh) const
{
    return m_worldMeshSetMatrix * mesh->GetTransform() * m_projectMatrix;
}

void MeshSet::SetCutPlane(const glm::vec4& plane, int index)
{
    if (index < 0 || index >= k_maxPlanes)
        return;
    const glm::mat4 n = glm::inverse(m_transform * m_projectMatrix);
    const glm::vec3 normal(plane);
    m_planePoints[index] = n * glm::vec4(-plane.w * normal, 1.0f);
    const glm::vec4 direction = n * glm::vec4(normal, 0.0f);
    const float length = glm::length(glm::vec3(direction));
    m_planeDirections[index] = length > 0.0f ? direction / length : glm::vec4(0.0f);
    m_planes[index] = plane;
}

void MeshSet::SetCutPlaneCount(int count)
{
    m_planeCount = std::clamp(count, 0, k_maxPlanes);
}

void MeshSet::RefreshCutPlanes()
{
    for (int i = 0; i < m_planeCount; ++i)
        SetCutPlane(m_planes[i], i);
}

bool MeshSet::DrawsBefore(const SurfaceMesh& a, const SurfaceMesh& b)
{
    const bool aOpaque = a.GetOpacity() == 1.0f;
    const bool bOpaque = b.GetOpacity() == 1.0f;
    if (aOpaque != bOpaque)
        return aOpaque;
    if (aOpaque)
        return a.GetCentreDistanceSq() > b.GetCentreDistanceSq();
    return a.GetBoxDistanceSq() > b.GetBoxDistanceSq();
}

void MeshSet::Update(GeometryRenderer* renderer, const glm::vec3& eye, float dt)
{
    m_worldMeshSetMatrix = (m_links ? m_links->ProjectTransform() : glm::mat4(1.0f)) * m_transform;
    MeshSession* session = m_links ? &m_links->Session() : nullptr;
    const bool follow = session && session->FollowsShared();
    std::map<std::string, glm::mat4> shared;
    if (follow)
        shared = session->SharedMeshTransforms();
    for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes())
    {
        mesh->UpdateViewData(eye, GetMeshModelMatrix(mesh));
        if (follow)
        {
            const glm::mat4& matrix = shared.emplace(mesh->GetName(), glm::mat4(1.0f)).first->second;
            if (matrix != mesh->GetTransform())
                mesh->SetTransform(matrix);
        }
        if (mesh->IsBrushEditPending())
            BrushPass(mesh);
    }
    if (m_reviewMode && m_currentReview)
        m_currentReview->reviewTime += dt;

    std::lock_guard<std::mutex> lock(m_mutex);
    if (renderer)
    {
        UserGeometrySync unshared;
        const glm::mat4 boxTransform = m_transform * m_projectMatrix;
        const auto drawBoxes = [&](const std::vector<std::string>& names, const glm::ivec4& color) {
            for (const std::string& name : names)
            {
                const auto box = m_storedBoxes.find(name);
                if (box != m_storedBoxes.end())
                    renderer->DrawWireBox(unshared, box->second.first, box->second.second, boxTransform, -1.0f,
                                          k_wireWidth, color);
            }
        };
        drawBoxes(m_pendingNames, k_pendingBoxColor);
        drawBoxes(m_failedNames, k_failedBoxColor);
    }
    if (m_unsavedCount > m_meshes.size())
        m_unsavedCount = static_cast<uint64_t>(std::count_if(
            m_meshes.begin(), m_meshes.end(), [](const std::shared_ptr<SurfaceMesh>& m) { return m->IsUnsaved(); }));
    const auto sortedEnd = m_meshes.end() - static_cast<std::ptrdiff_t>(m_unsavedCount);
    std::stable_sort(m_meshes.begin(), sortedEnd,
                     [](const std::shared_ptr<SurfaceMesh>& a, const std::shared_ptr<SurfaceMesh>& b) {
                         return DrawsBefore(*a, *b);
                     });
}

void MeshSet::DrawHighlights(QX::Camera* camera)
{
    if (!camera)
        return;
    FetchPrograms();
    m_viewProjection = camera->GetProjectionMatrix() * camera->GetViewMatrix();
    const QX::Frustum frustum = QX::Frustum::FromMatrix(m_viewProjection);
    GLint depthFunction = GL_LESS;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_ALWAYS);
    if (m_highlightProgram->Use())
    {
        MeshManager* manager = Manager();
        SetFloat(m_highlightProgram, "u_instanced", 0.0f);
        for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes())
        {
            if (!mesh->IsHighlighted())
                continue;
            glm::vec3 boxMin;
            glm::vec3 boxMax;
            mesh->GetWorldBoundingBox(boxMin, boxMax);
            if (!frustum.IntersectsBox(boxMin, boxMax))
                continue;
            SetMat4(m_highlightProgram, "u_WVP", m_viewProjection * GetMeshModelMatrix(mesh));
            SetVec4(m_highlightProgram, "u_highlightColor", k_highlightColor);
            SetFloat(m_highlightProgram, "u_mode", 1.0f);
            mesh->Draw(m_highlightProgram);
            if (manager && manager->GetMeshOpacity(mesh) > 0.0f)
            {
                // The body at the far plane: the mesh's own drawing fills
                // it, and the outline around it stays in front of all.
                glDepthRange(1.0, 1.0);
                SetFloat(m_highlightProgram, "u_mode", 0.0f);
                mesh->Draw(m_highlightProgram);
                glDepthRange(0.0, 1.0);
            }
        }
    }
    glDepthFunc(static_cast<GLenum>(depthFunction));
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
}

bool MeshSet::InReview(const SurfaceMesh& mesh) const
{
    return HoldsRecord(mesh, m_currentReview);
}

void MeshSet::Draw(QX::Camera* camera)
{
    if (!camera)
        return;
    FetchPrograms();
    const glm::vec3 eye = glm::vec3(glm::inverse(camera->GetViewMatrix()) * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    // The highlight pass of this view set it already; a view drawn without
    // one must not cull with another view's matrix.
    m_viewProjection = camera->GetProjectionMatrix() * camera->GetViewMatrix();
    glDisable(GL_BLEND);
    if (ConfigManager::GetBoolVariable("renderMeshBackFaces"))
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
    if (!m_meshProgram->Use())
        return;
    const glm::mat4 project = m_links ? m_links->ProjectTransform() : glm::mat4(1.0f);
    const glm::mat4 meshSetTransform = project * m_transform * m_projectMatrix;
    const glm::mat4 toCutFrame = glm::inverse(meshSetTransform);
    SetMat4(m_meshProgram, "u_meshSetTransform", meshSetTransform);
    MeshSession* session = m_links ? &m_links->Session() : nullptr;
    const float offset = session && session->FollowsShared() ? session->SharedCutOffset()
                                                             : ConfigManager::GetFloatVariable("surfaceCutOffset");
    SetFloat(m_meshProgram, "u_cutOffset", (m_links ? m_links->ProjectScale() : 1.0f) * offset);
    const GLint directions = Location(m_meshProgram, "u_planeDirections[0]");
    if (directions >= 0)
        glUniform4fv(directions, k_maxPlanes, glm::value_ptr(m_planeDirections[0]));
    const GLint points = Location(m_meshProgram, "u_planePoints[0]");
    if (points >= 0)
        glUniform4fv(points, k_maxPlanes, glm::value_ptr(m_planePoints[0]));
    const GLint count = Location(m_meshProgram, "u_planeCount");
    if (count >= 0)
        glUniform1i(count, m_planeCount);
    const GLint eyeAt = Location(m_meshProgram, "u_eyePosition");
    if (eyeAt >= 0)
        glUniform3fv(eyeAt, 1, glm::value_ptr(eye));
    const bool byLabel = ConfigManager::GetBoolVariable("colorMeshesByLabel");
    const float texLuminanceOff = ConfigManager::GetBoolVariable("meshTexLuminanceOn") ? 0.0f : 1.0f;
    const float specularOff = ConfigManager::GetBoolVariable("shinySurfaces") ? 0.0f : 1.0f;
    const GLint wvp = Location(m_meshProgram, "u_WVP");
    const GLint w = Location(m_meshProgram, "u_W");
    const GLint cutFrame = Location(m_meshProgram, "u_cutFrame");
    const GLint color = Location(m_meshProgram, "u_color");
    const GLint hasColor = Location(m_meshProgram, "u_hasColor");
    const GLint hasTexture = Location(m_meshProgram, "u_hasTexture");
    SetFloat(m_meshProgram, "u_texLuminanceOff", texLuminanceOff);
    SetFloat(m_meshProgram, "u_specularOff", specularOff);

    const QX::Frustum frustum = QX::Frustum::FromMatrix(m_viewProjection);
    for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes())
    {
        // Before the frustum test: a mesh out of view is shown again too.
        if (m_showAllRequested && !m_reviewMode)
            mesh->SetVisible(true);
        glm::vec3 boxMin;
        glm::vec3 boxMax;
        mesh->GetWorldBoundingBox(boxMin, boxMax);
        if (!frustum.IntersectsBox(boxMin, boxMax))
            continue;
        const glm::mat4 model = GetMeshModelMatrix(mesh);
        glm::vec4 rgba;
        if (m_reviewMode)
        {
            if (!InReview(*mesh))
                continue;
            rgba = byLabel ? k_reviewColor : glm::vec4(LabelColor(mesh->GetName()), mesh->GetOpacity());
        }
        else
        {
            if (!mesh->IsVisible())
                continue;
            rgba = glm::vec4(mesh->GetColor() / 255.0f, mesh->GetOpacity());
        }
        if (wvp >= 0)
            glUniformMatrix4fv(wvp, 1, GL_FALSE, glm::value_ptr(m_viewProjection * model));
        if (w >= 0)
            glUniformMatrix4fv(w, 1, GL_FALSE, glm::value_ptr(model));
        if (cutFrame >= 0)
            glUniformMatrix4fv(cutFrame, 1, GL_FALSE, glm::value_ptr(toCutFrame * model));
        if (color >= 0)
            glUniform4fv(color, 1, glm::value_ptr(rgba));
        if (hasColor >= 0)
            glUniform1f(hasColor, mesh->HasVertexColors() ? 1.0f : 0.0f);
        if (hasTexture >= 0)
            glUniform1f(hasTexture, mesh->HasTextureCoordinates() ? 1.0f : 0.0f);
        if (mesh->GetOpacity() != 1.0f)
        {
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
        }
        mesh->Draw(m_meshProgram);
    }
    m_showAllRequested = false;
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}

std::pair<float, std::shared_ptr<SurfaceMesh>> MeshSet::RayCast(const glm::vec3& origin,
                                                                 const glm::vec3& direction)
{
    float best = std::numeric_limits<float>::max();
    std::shared_ptr<SurfaceMesh> hit;
    const glm::mat4 fromProject = glm::inverse(m_projectMatrix);
    for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes())
    {
        if (mesh->GetOpacity() == 0.0f || !mesh->IsVisible())
            continue;
        if (m_reviewMode && !InReview(*mesh))
            continue;
        const glm::mat4 inverseModel = glm::inverse(GetMeshModelMatrix(mesh));
        const glm::vec3 localOrigin = glm::vec3(inverseModel * glm::vec4(origin, 1.0f));
        const glm::vec3 localDirection = glm::mat3(inverseModel) * direction;
        const float d = mesh->RayCast(localOrigin, localDirection);
        if (d == std::numeric_limits<float>::max())
            continue;
        const glm::vec3 local = localOrigin + d * localDirection;
        const glm::vec3 inPlanes =
            glm::vec3(fromProject * mesh->GetTransform() * m_projectMatrix * glm::vec4(local, 1.0f));
        bool cut = false;
        for (int i = 0; i < m_planeCount && !cut; ++i)
            cut = glm::dot(inPlanes - glm::vec3(m_planePoints[i]), glm::vec3(m_planeDirections[i])) < 0.0f;
        if (!cut && d < best)
        {
            best = d;
            hit = mesh;
        }
    }
    return {best, hit};
}

void MeshSet::UpdateVisibilityByRoi()
{
    glm::vec3 roiMin(0.0f);
    glm::vec3 roiMax(0.0f);
    const bool shown = m_links && m_links->ShownRoi(roiMin, roiMax);
    if (shown)
    {
        const glm::mat4 toSet = glm::inverse(m_transform * m_projectMatrix);
        roiMin = glm::vec3(toSet * glm::vec4(roiMin, 1.0f));
        roiMax = glm::vec3(toSet * glm::vec4(roiMax, 1.0f));
    }
    for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes())
        mesh->SetVisible(!(shown && mesh->IsOutsideBox(roiMin, roiMax)));
}

void MeshSet::BrushPass(const std::shared_ptr<SurfaceMesh>& mesh)
{
    FetchPrograms();
    const glm::mat4 inverseModel = glm::inverse(GetMeshModelMatrix(mesh));
    const glm::vec3 centre = glm::vec3(inverseModel * glm::vec4(glm::vec3(m_brush), 1.0f));
    const float radius = m_brush.w * glm::length(glm::vec3(inverseModel[0]));
    mesh->BrushEdit(m_editProgram, glm::vec4(centre, radius), m_counterBuffer, false);
}

void MeshSet::ResetBrushEdit(const std::shared_ptr<SurfaceMesh>& mesh)
{
    if (!mesh)
        return;
    FetchPrograms();
    mesh->BrushEdit(m_editProgram, m_brush, m_counterBuffer, true);
}

void MeshSet::SetReviewMode(bool on)
{
    MeshManager* manager = Manager();
    if (!manager)
        return;
    m_reviewMode = on;
    if (!on)
        return;
    // A review starts over at the first ungraded label, in the order the
    // labels are listed (by name).
    for (const auto& entry : manager->GetLabelRecords())
        if (entry.second->grade == 0)
        {
            m_currentReview = entry.second;
            return;
        }
}

bool MeshSet::ReviewNextMesh()
{
    MeshManager* manager = Manager();
    if (!manager)
        return false;
    for (const auto& entry : manager->GetLabelRecords())
        if (entry.second->grade == 0 && entry.second != m_currentReview)
        {
            m_currentReview = entry.second;
            return true;
        }
    return false;
}

void MeshSet::SetCurrentReviewMeshGrade(int grade)
{
    if (m_currentReview && !m_currentReview->label.empty())
        m_currentReview->grade = grade;
}

uint64_t MeshSet::LabelHash(const std::string& name)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : name)
    {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

glm::vec3 MeshSet::LabelColor(const std::string& name)
{
    const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(LabelHash(name) & 0xffffffffull));
    return GetVec3Color(low) * 0.003921569f;
}
