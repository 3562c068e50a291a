#pragma once

#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxscene/renderproxy.h"

namespace QX
{
// A node of a model's scene graph: a name, a local matrix, a world matrix
// computed when asked (and cached until MarkDirty), the children it owns and
// the render proxies that draw its meshes. Owners move a node by writing
// m_localMatrices[0] and calling MarkDirty. Context thread only.
class ORV_API SceneNode
{
public:
    // A node of root's tree, not yet attached; not visible.
    SceneNode(const char* name, SceneNode* root);
    // A new root.
    SceneNode(const char* name, bool visible);
    // Deletes the whole subtree.
    ~SceneNode();
    // A new root: this node and its subtree copied (names, matrices, flags),
    // their proxies sharing the meshes and materials. The copy is marked
    // dirty; the caller owns it.
    SceneNode* CloneTree() const;
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;

    // Moves the child here from its earlier parent (the other children keep
    // their order); its subtree joins this node's tree. Dirty flags stay. A
    // node cannot become its own descendant.
    void AddChild(SceneNode* child);
    // A root's world matrix is its local matrix; a child's is its parent's
    // world matrix times its local matrix, cached until MarkDirty.
    const glm::mat4& GetWorldMatrix();
    // This node and its subtree compute their world matrices again.
    void MarkDirty();
    // true reaches the whole subtree, false this node only.
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }
    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    // Null at or beyond the count; a negative index throws std::out_of_range.
    SceneNode* GetChild(int index);
    // Depth first, the node itself first; exact names.
    SceneNode* FindNode(const std::string& name);
    // Upload (freeing the raw data) of every proxy's mesh, and of the
    // children's when recursive.
    void UploadMeshes(bool recursive);
    const std::string& GetName() const { return m_name; }
    SceneNode* GetParent() const { return m_parent; }
    SceneNode* GetRoot() const { return m_root; }

    SceneNode* m_root = nullptr;
    SceneNode* m_parent = nullptr;
    std::vector<SceneNode*> m_children;
    std::vector<glm::mat4> m_worldMatrices = std::vector<glm::mat4>(1, glm::mat4(1.0f));
    bool m_dirty = true;
    bool m_visible = false;
    std::string m_name;
    // The first is the local matrix; their number sets how many world
    // matrices each proxy gets in a render list.
    std::vector<glm::mat4> m_localMatrices = std::vector<glm::mat4>(1, glm::mat4(1.0f));
    // Render lists skip a disabled child with its subtree.
    bool m_enabled = true;
    std::vector<RenderProxy> m_renderProxies;
};
} // namespace QX
