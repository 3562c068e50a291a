#include "engine/confettimanager.h"

#include <cstddef>
#include <limits>

#include <glm/mat4x4.hpp>

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "qxframework/qxscene/transformnode.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "statesync/worldstate.h"

namespace
{
constexpr int kSlots = 32;
constexpr int kGrid = 7;

// A pose's forward direction is its -Z axis.
glm::vec3 Forward(const glm::mat4& pose)
{
    return -glm::vec3(pose[2]);
}
} // namespace

ConfettiManager::ConfettiManager(Core* core)
    : m_core(core), m_lastTrigger(std::numeric_limits<double>::quiet_NaN()), m_shooting{}
{
    for (double& value : m_lastValues)
        value = std::numeric_limits<double>::quiet_NaN();
}

void ConfettiManager::Launch(const glm::vec3& origin, const glm::vec3& direction)
{
    m_bursts.emplace_back(origin, direction);
    ++m_launched;
    m_bursts.back().Update(*m_core->GetGeometryRenderer(), 0.0f);
}

void ConfettiManager::ShootConfetti()
{
    for (int i = 0; i < kGrid; ++i)
    {
        for (int j = 0; j < kGrid; ++j)
        {
            if (i != 0 && i != kGrid - 1 && j != 0 && j != kGrid - 1)
                continue;
            // 0.67 in y: the ring reaches 2.02 there.
            const glm::vec3 origin(static_cast<float>(i) * 0.6666667f - 2.0f, static_cast<float>(j) * 0.67f - 2.0f,
                                   0.0f);
            Launch(origin, glm::vec3(0.0f, 0.0f, 1.0f));
            Launch(origin, glm::vec3(0.0f, 0.0f, 1.0f));
        }
    }
}

void ConfettiManager::Update(float dt)
{
    if (const std::shared_ptr<QX::TransformNode> source = m_source.lock())
    {
        const QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
        const glm::mat4 pose = world->RotateToWorld(source->localMatrix);
        Launch(world->LocalToWorld(source->localPosition), Forward(pose));
    }
    if (m_core->GetWorldState()->GetIsDirty() || m_core->GetNarrationPlayer()->GetState() == 2)
        ApplySharedConfetti();

    GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
    size_t kept = 0;
    for (size_t i = 0; i < m_bursts.size(); ++i)
    {
        if (m_bursts[i].Update(renderer, dt))
            continue;
        if (kept != i)
            m_bursts[kept] = m_bursts[i];
        ++kept;
    }
    m_bursts.erase(m_bursts.begin() + static_cast<std::ptrdiff_t>(kept), m_bursts.end());
}

void ConfettiManager::ApplySharedConfetti()
{
    StateSync::WorldState::GlobalRecord* record = m_core->GetWorldState()->GetGlobalRecord();
    if (!record)
        return;
    if (record->PartyMode != m_lastTrigger && record->PartyMode != 0.0)
    {
        m_lastTrigger = record->PartyMode;
        ShootConfetti();
    }
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    const bool connected = client->GetState() == MultiplayerClient::Connected;
    const int own = client->GetUserId();
    for (int i = 0; i < kSlots; ++i)
    {
        const double value = record->ConfettiBuffer[i].value;
        if (value != m_lastValues[i])
        {
            m_shooting[record->ConfettiBuffer[i].hand ? 1 : 0][i] = value != 0.0;
            m_lastValues[i] = value;
        }
        // The local user shoots through the local source.
        if (connected && i == own)
            continue;
        for (int hand = 1; hand >= 0; --hand)
        {
            if (!m_shooting[hand][i])
                continue;
            const glm::mat4& pose = record->HandleTransforms[hand][i];
            Launch(glm::vec3(pose[3]), Forward(pose));
            break;
        }
    }
}

void ConfettiManager::SetSource(const std::shared_ptr<QX::TransformNode>& source)
{
    m_source = source;
}

std::shared_ptr<QX::TransformNode> ConfettiManager::GetSource() const
{
    return m_source.lock();
}
