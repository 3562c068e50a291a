/*
 * Collects sphere instances during a frame and draws them together through one mesh. The
 * constructor loads the model and leaves m_sphere null on failure, which is the test AddInstance,
 * Draw and Clear rely on. AddInstance appends a matrix to the root and a colour to the sphere's
 * proxy, so the two lists have to grow and empty in step. Draw reads both without emptying them,
 * so several views can show the same instances until Clear.
 */
#include "interactiveobject/primativemeshrenderer.h"

#include <exception>

#include <epoxy/gl.h>

#include "engine/core.h"
#include "logging/logging.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/imesh.h"
#include "qxframework/qxscene/modelloader.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxscene/renderproxy.h"
#include "qxframework/qxscene/scenenode.h"

namespace
{
constexpr const char* kPrimativeMeshRendererSourceName = "interactiveobject/primativemeshrenderer";
constexpr const char* kSphereModel = "models/FlipMenu/Sphere.bdae";
} // namespace

PrimativeMeshRenderer::PrimativeMeshRenderer(Core* core) : m_core(core)
{
    QX::ModelLoader loader;
    loader.SetMaterialFactory(core ? core->GetMaterialFactory() : nullptr);
    try
    {
        // m_root takes ownership of the loaded tree. If Load throws, m_root and m_sphere both stay
        // null.
        m_root.reset(loader.Load(kSphereModel, true));
    }
    catch (const std::exception& error)
    {
        Print(PRINT_ERROR, "Cannot read %s: %s", kSphereModel, error.what());
        PrintFunc("File:%s\nline:%d\n", kPrimativeMeshRendererSourceName, __LINE__);
        return;
    }
    m_root->SetVisible(m_root->IsVisible());
    m_root->UploadMeshes(true);
    m_sphere = m_root->FindNode("Sphere");
    if (!m_sphere || m_sphere->m_renderProxies.empty())
    {
        Print(PRINT_ERROR, "%s has no node \"Sphere\" with a mesh", kSphereModel);
        PrintFunc("File:%s\nline:%d\n", kPrimativeMeshRendererSourceName, __LINE__);
        // A node without a proxy is treated like a missing one, so the other methods can call
        // front() on the proxies once m_sphere is set.
        m_sphere = nullptr;
        return;
    }
    // Two matrices make the render list take the instanced path.
    m_sphere->m_localMatrices.push_back(m_sphere->m_localMatrices.front());
    m_sphere->MarkDirty();
    // The root's matrix list is the instance list: empty until AddInstance.
    m_root->m_localMatrices.clear();
    m_sphere->m_renderProxies.front().ClearColors();
}

PrimativeMeshRenderer::~PrimativeMeshRenderer() = default;

void PrimativeMeshRenderer::AddInstance(const glm::mat4& transform, const glm::vec4& colour)
{
    if (!m_sphere)
        return;
    m_root->MarkDirty();
    m_root->m_localMatrices.push_back(transform);
    m_root->m_dirty = true;
    // Matrix i and colour i belong to the same sphere; nothing else links them.
    m_sphere->m_renderProxies.front().AddColor(colour);
}

void PrimativeMeshRenderer::Draw(QX::RenderList& list)
{
    if (!m_sphere || !m_root->IsVisible() || m_root->m_localMatrices.empty() || !m_core || !m_core->GetCamera())
        return;
    const int count = static_cast<int>(m_root->m_localMatrices.size());
    QX::RenderProxy& proxy = m_sphere->m_renderProxies.front();
    const std::shared_ptr<QX::IMesh>& mesh = proxy.GetMesh();
    if (!mesh)
        return;
    // Matrices and colours are uploaded here, so the pointers handed to the
    // mesh need to live only through this call.
    const std::vector<glm::vec4> colours = proxy.GetColors();
    std::vector<glm::mat4> instances(static_cast<size_t>(count));
    const glm::mat4& local = m_sphere->m_localMatrices.front();
    // The sphere node's own matrix applies first and the instance's transform second, so an offset
    // or scale stored in the model carries over to each instance.
    for (int i = 0; i < count; ++i)
        instances[static_cast<size_t>(i)] = m_root->m_localMatrices[static_cast<size_t>(i)] * local;
    mesh->SetInstanceCount(count);
    mesh->SetInstanceColors(colours.empty() ? nullptr : colours.data());
    mesh->UploadInstanceColors();
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    mesh->SetInstanceMatrices(instances.data());
    mesh->UploadInstanceMatrices();
    list.AddNode(m_sphere);
    list.Draw(*m_core->GetCamera());
    // Blending is switched off rather than put back to what it was before the call.
    glDisable(GL_BLEND);
    // The mesh was given raw pointers into the two local vectors, which die on return.
    mesh->SetInstanceMatrices(nullptr);
    mesh->SetInstanceColors(nullptr);
}

void PrimativeMeshRenderer::Clear()
{
    if (!m_sphere)
        return;
    m_root->m_localMatrices.clear();
    m_sphere->m_renderProxies.front().ClearColors();
}

int PrimativeMeshRenderer::GetInstanceCount() const
{
    return m_root ? static_cast<int>(m_root->m_localMatrices.size()) : 0;
}
