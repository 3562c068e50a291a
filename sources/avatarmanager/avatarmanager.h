#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "avatarmanager/avatarmodel.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxscene/scenerenderer.h"
#include "qxframework/qxshader/qxshader.h"
#include "taskmanager/taskmanager.h"

class Core;
namespace QX
{
class Camera;
}
namespace tinygltf
{
class Model;
}

// The users' avatars: binary glTF models from the avatar service, kept in
// the cache folder "avatars" of the local application data, parsed on a
// pool of the manager's own and drawn with a face that speaks, blinks and
// shows the user's emotion. The local user's avatar is the one the settings
// name ("avatarGlbURL", "avatarGlbVersion"); the others' come from the
// shared state. Two users with the same avatar share one model.
//
// Every member but AddModel and DownloadAvatar belongs to the main thread
// (the one that built the manager, with its OpenGL context). All virtual
// members are defined here, so the class has no key function: the menus'
// mirror recognises it by its type without linking it.
class ORV_API AvatarManager : public QX::SceneRenderer
{
public:
    // What Update reads of the session in a frame.
    struct Session
    {
        int userId = -1;         // the local user's slot
        int narrationState = 0;  // 2 playing, 3 paused
        uint32_t clientSlots = 0;
        bool changed = false;    // the world state's changed flag
        std::vector<std::string> addresses; // by slot; missing ones are empty
        uint8_t versions[32] = {};
    };

    // Not owned; null for a manager that reads no session (Update(dt) then
    // only completes loads and counts down blinks).
    explicit AvatarManager(Core* core);
    ~AvatarManager() override { Shutdown(); }
    AvatarManager(const AvatarManager&) = delete;
    AvatarManager& operator=(const AvatarManager&) = delete;

    // Queues a load of the model of the slot (-1: the local user, from the
    // settings; else the cache file named key). Any thread.
    void AddModel(int userId, const std::string& key = std::string());
    // Fetches the address (with the model query) from the avatar service and
    // caches the answer: for another user as the file of (url, version); for
    // the local user it replaces the current avatar (a new address starts at
    // version 0, the same address moves to the next version, or keeps it for
    // -1) and loads it. False, with nothing written, when the address lies
    // outside the service or no whole answer came. Blocks the calling
    // thread; any thread (settings change on the main thread).
    bool DownloadAvatar(const std::string& url, int version = 0, int userId = -1, bool forOtherUser = false);
    // Forgets the local user's avatar: its cache file and its settings. The
    // model in memory stays until another replaces it.
    static void DeleteAvatar();
    bool HasUserAvatar(int userId) const;
    void SetMouthOpenOnMenu(float value) { m_mouthOpenOnMenu = value; }

    // Once a frame: load completions, blink timers, then the other users'
    // avatars as Core's session gives them.
    void Update(float dt);
    // The same with the session given.
    void Update(float dt, const Session& session);

    // Draws the slot's avatar (-1: the local user) at the head transform;
    // mouthOpen is the voice level (0 to 1, 0.5 opens the mouth wide).
    // Nothing is drawn for a slot without a model.
    void Draw(QX::Camera* camera, int userId, const glm::mat4& transform, float mouthOpen, Avatar::Emotion emotion);
    // The local avatar as a mirror image for a menu panel: the own camera's
    // projection is prefixed by menuMatrix.
    void DrawOnMenu(const glm::mat4& menuMatrix);
    void Render(const glm::mat4& projectionPrefix, const glm::mat4&) override { DrawOnMenu(projectionPrefix); }

    // The model's buffer views as GL buffers under the key (sparse
    // accessors expanded), after tagging its format version. False, with
    // nothing uploaded, for a model that Avatar::CheckModel refuses.
    bool UploadModelBuffers(const std::string& key, tinygltf::Model& model);

    // The key of a slot's model (empty: none), and how many models are held.
    std::string GetUserModelKey(int userId) const;
    size_t GetModelCount() const { return m_models.size(); }
    // The channels of the last Draw that found a model.
    glm::ivec4 GetMorphTargets() const { return m_morphTargets; }
    glm::vec4 GetMorphWeights() const { return m_morphWeights; }

private:
    // Pool thread: the model read and checked; its completion hands it over.
    void LoadStep(int userId, std::string key, const std::shared_ptr<tinygltf::Model>& model, bool refetch,
                  std::function<void()>& completion);
    // Main thread.
    void Complete(int userId, bool loaded, const std::string& key, const std::shared_ptr<tinygltf::Model>& model);
    void QueueLoad(int userId, const std::string& key, bool refetch);
    void Upload(const std::string& key, tinygltf::Model& model);
    void UploadTextures(const std::string& key, const tinygltf::Model& model);
    void UpdateSlots(const Session& session);

    void DrawModel(const tinygltf::Model& model, const std::string& key);
    void DrawNode(const tinygltf::Model& model, int node, const glm::mat4& parent);
    void DrawMesh(const tinygltf::Model& model, int mesh, const glm::mat4& world);
    // The GL buffer that holds the accessor's data (0 when none) and whether
    // it is an expanded sparse accessor without a view.
    unsigned BufferOf(const tinygltf::Model& model, int accessor, bool& expanded) const;
    bool PointAttribute(const tinygltf::Model& model, int accessor, int location);

    bool OnMainThread() const { return std::this_thread::get_id() == m_mainThread; }
    // Stops the pool: queued tasks dropped, workers joined.
    void Shutdown();

    Core* m_core;
    std::unique_ptr<TaskManager> m_taskManager;
    // Per model key: buffer view -> GL buffer (expanded sparse accessors
    // under view numbers after the model's own).
    std::map<std::string, std::map<int, unsigned>> m_buffers;
    std::map<std::string, int> m_attributeLocations;
    Shader* m_shader = nullptr;
    glm::ivec4 m_morphTargets{0};
    std::string m_userModelKeys[32];
    std::unordered_map<std::string, std::vector<unsigned>> m_textures;
    std::unordered_map<std::string, std::shared_ptr<tinygltf::Model>> m_models;
    std::unordered_map<int, float> m_blinkTimers;
    uint32_t m_downloadingMask = 0;
    uint32_t m_loadingMask = 0;
    int m_currentUserId = -1;
    // The blended meshes of the model being drawn, in the order the nodes
    // are visited, with their world matrices: drawn after the opaque ones.
    std::vector<std::pair<int, glm::mat4>> m_blendMeshes;
    glm::mat4 m_modelMatrix{1.0f};
    glm::vec4 m_morphWeights{0.0f};
    float m_mouthOpen = 0.0f;
    float m_mouthOpenOnMenu = 0.0f;

    // Per model key: expanded sparse accessor -> its view number.
    std::map<std::string, std::map<int, int>> m_expandedViews;
    // Loads under way by cache name, with the slots that wait for each.
    std::map<std::string, uint32_t> m_loadsUnderWay;
    // Downloads under way by cache name.
    std::set<std::string> m_downloadsUnderWay;
    // Addresses of other users already logged as refused, and cache files
    // of theirs that did not load.
    std::set<std::string> m_refusedAddresses;
    std::set<std::string> m_failedNames;
    const std::string* m_drawKey = nullptr;
    std::thread::id m_mainThread;
    Shader::UniformInfo m_uniforms[12];
};
