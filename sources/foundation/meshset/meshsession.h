#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>

#include "qxframework/qxexport.h"

class Core;
class MeshSet;

// What the surface meshes share with other users (a multiplayer session, or
// a recorded narration being replayed) and the current project's mesh set
// that shared items apply to. Over Core's client, narration player, world
// state and bound project by default; tests give their own.
class ORV_API MeshSession
{
public:
    virtual ~MeshSession() = default;

    // Whether a project is bound, and its mesh set (null for a project
    // without one).
    virtual bool HasProject() = 0;
    virtual std::shared_ptr<MeshSet> CurrentMeshSet() = 0;

    // The client's state (2: connected) and the narration player's (2:
    // playing, 3: paused).
    virtual int ClientState() = 0;
    virtual int NarrationState() = 0;
    // Shared items were received or replayed and applied this frame.
    virtual bool IsWorldStateDirty() = 0;
    virtual std::map<std::string, float> SharedTagOpacities() = 0;
    virtual float SharedGlobalOpacity() = 0;
    virtual uint8_t SharedUseHighestTagOpacity() = 0;
    virtual std::string SharedSelectedMesh() = 0;
    virtual std::map<std::string, glm::mat4> SharedMeshTransforms() = 0;
    virtual float SharedCutOffset() = 0;

    virtual void SendSelectedMesh(const std::string& name) = 0;
    virtual void SendGlobalOpacity(float opacity) = 0;
    virtual void SendTagOpacities(const std::map<std::string, float>& opacities) = 0;
    virtual void SendMeshTransform(const std::string& name, const glm::mat4& transform) = 0;

    // Connected, or a narration playing: shared transforms and the shared
    // cut offset win over local ones.
    bool FollowsShared() { return ClientState() == 2 || NarrationState() == 2; }
    // The same, a paused narration included: the shared tag-opacity rule
    // wins.
    bool FollowsSharedRule()
    {
        const int narration = NarrationState();
        return ClientState() == 2 || narration == 2 || narration == 3;
    }

    // Over the core's services; a null core is never in a session.
    static std::unique_ptr<MeshSession> OverCore(Core* core);
};
