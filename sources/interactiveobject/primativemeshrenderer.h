#pragma once

#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

class Core;
namespace QX
{
class RenderList;
class SceneNode;
} // namespace QX

// Many coloured spheres in one instanced draw call: the model
// "models/FlipMenu/Sphere.bdae" (a node "Sphere"), whose root's matrix list
// is the frame's instance list and whose "Sphere" proxy keeps the instance
// colours. Fill it with AddInstance during the frame, draw it once per view,
// Clear it after the last view. Context thread only.
class ORV_API PrimativeMeshRenderer
{
public:
    // Loads the model with Core's material factory; without it (a missing or
    // damaged file, reported) nothing is ever drawn.
    explicit PrimativeMeshRenderer(Core* core);
    ~PrimativeMeshRenderer();
    PrimativeMeshRenderer(const PrimativeMeshRenderer&) = delete;
    PrimativeMeshRenderer& operator=(const PrimativeMeshRenderer&) = delete;

    // One sphere for this frame; the colour is sRGB.
    void AddInstance(const glm::mat4& transform, const glm::vec4& colour);
    // Every instance with one call, alpha-blended, through the list with
    // Core's camera. Nothing (and no GL state touched) without instances.
    void Draw(QX::RenderList& list);
    void Clear();

    // The instances queued this frame.
    int GetInstanceCount() const;

private:
    Core* m_core;
    std::unique_ptr<QX::SceneNode> m_root;
    // The node "Sphere" below the root; null when the model lacks it.
    QX::SceneNode* m_sphere = nullptr;
};
