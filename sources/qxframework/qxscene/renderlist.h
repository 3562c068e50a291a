#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qxframework/qxexport.h"
#include "qxframework/qxscene/renderproxy.h"

class Shader;

namespace QX
{
class Camera;
class SceneNode;
class Texture;

// Copies of the render proxies of scene-node trees for one frame, drawn with
// a camera and then dropped. The application's main list also draws the
// background: a sky cube from "skybox_N.pvr" (N the skybox number), nothing
// (-1), or a plain green-screen colour (-2, the setting
// "greenScreenColorARGB"). Context thread only.
class ORV_API RenderList
{
public:
    static constexpr int kGreenScreen = -2;
    static constexpr int kNoSkybox = -1;

    RenderList();
    // Deletes the sky cube's buffer when the context is current.
    ~RenderList();
    RenderList(const RenderList&) = delete;
    RenderList& operator=(const RenderList&) = delete;

    // The node's proxies, each with the node's world matrix (once per local
    // matrix of the node), then those of its enabled children, recursively.
    // The node given is collected even when disabled.
    RenderList& AddNode(SceneNode* node);
    // Every proxy with its material, then Clear.
    void Draw(Camera& camera);
    // Every proxy with the caller's shader (its program current); Clear only
    // when asked.
    void DrawWithShader(Camera& camera, Shader* shader, bool clear);
    void Clear();
    // Adds the time since the last call (or construction) to the time the
    // proxies receive as u_time.
    void UpdateTime();

    // With createGeometry: the program of "skybox.vs" and "skybox.fs" and the
    // cube's vertex buffer. Then the skybox number; 0 and above read
    // "skybox_N.pvr" (sRGB) when the sky is next drawn, a negative number
    // keeps the loaded cube map.
    void SetupSkybox(bool createGeometry, int skyboxId);
    // Switches to skyboxId when it changed, then draws the background: the
    // green-screen clear, nothing, or the sky cube with depth writes off,
    // moving with 2.5 % of the camera's translation and scaled by the
    // setting "skyboxBrightness".
    void DrawSkybox(Camera& camera, int skyboxId);

    const std::vector<RenderProxy>& GetProxies() const { return m_proxies; }
    float GetTime() const { return m_time; }
    int GetSkyboxId() const { return m_skyboxId; }
    // Null until a sky is first drawn.
    const std::shared_ptr<Texture>& GetSkyboxTexture() const { return m_skyboxTexture; }

private:
    std::vector<RenderProxy> m_proxies;
    float m_time = 0.0f;
    double m_lastTime = 0.0;
    Shader* m_skyboxShader = nullptr;
    std::shared_ptr<Texture> m_skyboxTexture;
    uint32_t m_skyboxVertexBuffer = 0;
    int32_t m_skyboxId = kNoSkybox;
    // The number whose picture was last read (or tried).
    int32_t m_skyboxTextureId = kNoSkybox;
};
} // namespace QX
