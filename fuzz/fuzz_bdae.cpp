// ".bdae" model files: the loader reads the input as a file of the resources
// with a material factory that makes no OpenGL objects; every mesh is checked
// as its upload checks it, the vertices of the meshes that pass are read at
// every index, and the tree is walked.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "fuzzsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxscene/mesh.h"
#include "qxframework/qxscene/modelloader.h"
#include "qxframework/qxscene/scenenode.h"

namespace
{
volatile unsigned g_sink = 0;

// Materials of a template without a program.
class Factory : public QX::IMaterialFactory
{
public:
    std::shared_ptr<QX::Material> CreateMaterial(const QX::MaterialDescription& description,
                                                 std::string materialSymbol) override
    {
        g_sink = g_sink + static_cast<unsigned>(description.diffuse.texture.size() + materialSymbol.size());
        return m_template->CreateMaterial(materialSymbol);
    }

private:
    std::shared_ptr<QX::MaterialTemplate> m_template =
        QX::MaterialManager::GetInstance()->CreateTemplate("fuzz", nullptr);
};

void ReadVertices(const QX::Mesh& mesh)
{
    if (!mesh.CheckRawData())
        return;
    unsigned sum = 0;
    for (int32_t i = 0; i < mesh.m_indicesCount; ++i)
    {
        const uint32_t index = mesh.m_rawShortIndices ? mesh.m_rawShortIndices[i]
                                                      : static_cast<uint32_t>(mesh.m_rawIntIndices[i]);
        const uint8_t* vertex = mesh.m_rawVertices.get() + static_cast<size_t>(index) * mesh.m_vertexStride;
        if (mesh.m_positionOffset >= 0)
            sum += vertex[mesh.m_positionOffset + 11];
        if (mesh.m_normalOffset >= 0)
            sum += vertex[mesh.m_normalOffset + 2];
    }
    g_sink = g_sink + sum;
}

void Walk(QX::SceneNode* node, QX::SceneNode* root)
{
    g_sink = g_sink + static_cast<unsigned>(node->GetWorldMatrix()[3][0] != 0.0f);
    if (root->FindNode(node->GetName()) == nullptr)
        std::abort();
    for (const QX::RenderProxy& proxy : node->m_renderProxies)
        if (proxy.GetMesh() && proxy.GetMesh()->GetKind() == 1)
            ReadVertices(static_cast<const QX::Mesh&>(*proxy.GetMesh()));
    for (int i = 0; i < node->GetChildCount(); ++i)
        Walk(node->GetChild(i), root);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    QX::FileSystem::AddResourcesSearchPath(OrvFuzz::Scratch());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OrvFuzz::WriteFile("input.bdae", data, size);
    Factory factory;
    QX::ModelLoader loader;
    loader.SetMaterialFactory(&factory);
    try
    {
        std::unique_ptr<QX::SceneNode> root(loader.Load("input.bdae", size % 2 == 0));
        Walk(root.get(), root.get());
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
