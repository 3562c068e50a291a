#include "foundation/meshset/meshsession.h"

#include "engine/core.h"
#include "multiplayer/multiplayerclient.h"
#include "foundation/meshset/meshset.h"
#include "narration/narrationplayer.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"

namespace
{
class CoreMeshSession final : public MeshSession
{
public:
    explicit CoreMeshSession(Core* core) : m_core(core) {}

    bool HasProject() override { return m_core && m_core->GetProject(); }
    std::shared_ptr<MeshSet> CurrentMeshSet() override
    {
        VoxelProject* project = m_core ? BaseProject::ToVoxelProject(m_core->GetProject()) : nullptr;
        return project ? project->GetMeshSetPtr() : nullptr;
    }
    int ClientState() override
    {
        MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
        return client ? static_cast<int>(client->GetState()) : 0;
    }
    int NarrationState() override
    {
        NarrationPlayer* player = m_core ? m_core->GetNarrationPlayer() : nullptr;
        return player ? player->GetState() : 0;
    }
    bool IsWorldStateDirty() override
    {
        StateSync::WorldState* world = World();
        return world && world->GetIsDirty();
    }
    std::map<std::string, float> SharedTagOpacities() override
    {
        StateSync::WorldState* world = World();
        return world ? world->GetSurfaceTagOpacities() : std::map<std::string, float>();
    }
    float SharedGlobalOpacity() override
    {
        StateSync::WorldState* world = World();
        return world ? world->GetSurfaceGlobalOpacity() : 1.0f;
    }
    uint8_t SharedUseHighestTagOpacity() override
    {
        StateSync::WorldState* world = World();
        return world ? world->GetUseHighestTagOpacity() : 0;
    }
    std::string SharedSelectedMesh() override
    {
        StateSync::WorldState* world = World();
        return world ? world->GetSelectedMesh() : std::string();
    }
    std::map<std::string, glm::mat4> SharedMeshTransforms() override
    {
        StateSync::WorldState* world = World();
        return world ? world->GetMeshTransforms() : std::map<std::string, glm::mat4>();
    }
    float SharedCutOffset() override
    {
        StateSync::WorldState* world = World();
        return world ? world->GetSurfaceCutOffset() : 0.0f;
    }

    void SendSelectedMesh(const std::string& name) override
    {
        if (MultiplayerClient* client = Client())
            client->UpdateSelectedMesh(name);
    }
    void SendGlobalOpacity(float opacity) override
    {
        if (MultiplayerClient* client = Client())
            client->UpdateSurfaceGlobalOpacity(opacity);
    }
    void SendTagOpacities(const std::map<std::string, float>& opacities) override
    {
        if (MultiplayerClient* client = Client())
            client->UpdateSurfaceTagOpacities(opacities);
    }
    void SendMeshTransform(const std::string& name, const glm::mat4& transform) override
    {
        if (MultiplayerClient* client = Client())
            client->UpdateMeshTransforms(name, transform);
    }

private:
    StateSync::WorldState* World() const { return m_core ? m_core->GetWorldState() : nullptr; }
    MultiplayerClient* Client() const { return m_core ? m_core->GetMultiplayerClient() : nullptr; }

    Core* m_core;
};
} // namespace

std::unique_ptr<MeshSession> MeshSession::OverCore(Core* core)
{
    return std::make_unique<CoreMeshSession>(core);
}
