// The mesh set's links over Core: its project is Core's attached project for
// an attached set, else Core's bound project.

#include "engine/core.h"
#include "foundation/meshset/meshsession.h"
#include "foundation/meshset/meshset.h"
#include "foundation/roimanager/roimanager.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"

namespace
{
class CoreMeshSetLinks final : public MeshSet::Links
{
public:
    CoreMeshSetLinks(Core* core, bool attached)
        : m_core(core), m_attached(attached), m_session(MeshSession::OverCore(core))
    {
    }

    MeshManager* Manager() override
    {
        BaseProject* project = Project();
        return project ? project->GetMeshManager() : nullptr;
    }
    glm::mat4 ProjectTransform() override
    {
        ITransformation* transformation = Transformation();
        return transformation ? transformation->GetMatrix() : glm::mat4(1.0f);
    }
    float ProjectScale() override
    {
        ITransformation* transformation = Transformation();
        return transformation ? transformation->GetScale() : 1.0f;
    }
    bool ShownRoi(glm::vec3& boxMin, glm::vec3& boxMax) override
    {
        BaseProject* project = Project();
        ROIManager* roi = project ? project->GetROIManager() : nullptr;
        if (!roi || !roi->GetShowRoi())
            return false;
        boxMin = roi->GetMin();
        boxMax = roi->GetMax();
        return true;
    }
    MeshSession& Session() override { return *m_session; }

private:
    BaseProject* Project() const
    {
        if (!m_core)
            return nullptr;
        return m_attached ? static_cast<BaseProject*>(m_core->GetAttachedProject()) : m_core->GetProject();
    }
    ITransformation* Transformation() const
    {
        BaseProject* project = Project();
        return project ? project->GetTransformation() : nullptr;
    }

    Core* m_core;
    bool m_attached;
    std::unique_ptr<MeshSession> m_session;
};
} // namespace

std::unique_ptr<MeshSet::Links> MakeCoreMeshSetLinks(Core* core, bool attached)
{
    return std::make_unique<CoreMeshSetLinks>(core, attached);
}
