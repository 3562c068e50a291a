/*
 * Keeps a tree of scene nodes in which a parent owns its children through raw pointers, and
 * computes world matrices on demand by walking up the tree. The parent link, the child list and
 * the root link must agree, so AddChild updates them together. Dirty flags travel down and matrix
 * requests travel up: a clean node answers from its cache without asking its parent.
 */
#include "qxframework/qxscene/scenenode.h"

#include <algorithm>
#include <stdexcept>

#include "qxframework/qxassert.h"
#include "qxframework/qxscene/imesh.h"

namespace QX
{
namespace
{
void SetRoot(SceneNode* node, SceneNode* root)
{
    node->m_root = root;
    for (SceneNode* child : node->m_children)
        SetRoot(child, root);
}
} // namespace

SceneNode::SceneNode(const char* name, SceneNode* root) : m_root(root), m_name(name ? name : "")
{
}

SceneNode::SceneNode(const char* name, bool visible) : m_root(this), m_visible(visible), m_name(name ? name : "")
{
}

SceneNode::~SceneNode()
{
    // Does not remove this node from its parent's list, so a node still attached is deleted
    // through its root, not directly.
    for (SceneNode* child : m_children)
        delete child;
}

namespace
{
// The target's m_root must be set beforehand, because each copied child takes its root from it.
// CloneTree ensures this by starting from a node that is its own root.
void CopyInto(const SceneNode& from, SceneNode& to)
{
    to.m_visible = from.m_visible;
    to.m_enabled = from.m_enabled;
    to.m_localMatrices = from.m_localMatrices;
    to.m_worldMatrices = from.m_worldMatrices;
    // The copied world matrices were computed under the source's ancestors, which the clone does
    // not have.
    to.m_dirty = true;
    to.m_renderProxies = from.m_renderProxies;
    to.m_children.reserve(from.m_children.size());
    for (const SceneNode* child : from.m_children)
    {
        SceneNode* copy = new SceneNode(child->m_name.c_str(), to.m_root);
        copy->m_parent = &to;
        to.m_children.push_back(copy);
        CopyInto(*child, *copy);
    }
}
} // namespace

SceneNode* SceneNode::CloneTree() const
{
    SceneNode* root = new SceneNode(m_name.c_str(), m_visible);
    CopyInto(*this, *root);
    return root;
}

void SceneNode::AddChild(SceneNode* child)
{
    // Walks from this node up to the top. Meeting the child on the way means that linking it would
    // close a cycle, in which recursion such as MarkDirty or the destructor would not end.
    bool descendant = false;
    for (SceneNode* ancestor = this; ancestor && !descendant; ancestor = ancestor->m_parent)
        descendant = ancestor == child;
    OVASSERT(child && !descendant, "A scene node cannot become a child of itself or of its own subtree");
    if (!child || descendant)
        return;
    // Unlinking comes first, so adding a node to its present parent moves it to the end: A, B, C
    // becomes B, C, A, with no duplicate.
    if (child->m_parent)
    {
        std::vector<SceneNode*>& siblings = child->m_parent->m_children;
        const auto found = std::find(siblings.begin(), siblings.end(), child);
        if (found != siblings.end())
            siblings.erase(found);
        child->m_parent = nullptr;
    }
    m_children.push_back(child);
    child->m_parent = this;
    SetRoot(child, m_root);
}

const glm::mat4& SceneNode::GetWorldMatrix()
{
    if (!m_dirty)
        return m_worldMatrices.front();
    // A root keeps its dirty flag here, so each call reads its local matrix afresh.
    if (m_root == this || !m_parent)
        return m_localMatrices.front();
    // Refreshes dirty ancestors on the way and stops at the first clean one.
    m_worldMatrices.front() = m_parent->GetWorldMatrix() * m_localMatrices.front();
    m_dirty = false;
    return m_worldMatrices.front();
}

void SceneNode::MarkDirty()
{
    m_dirty = true;
    for (SceneNode* child : m_children)
        child->MarkDirty();
}

void SceneNode::SetVisible(bool visible)
{
    m_visible = visible;
    if (visible)
        for (SceneNode* child : m_children)
            child->SetVisible(true);
}

SceneNode* SceneNode::GetChild(int index)
{
    if (index < 0)
        throw std::out_of_range("invalid vector<T> subscript");
    return static_cast<size_t>(index) < m_children.size() ? m_children[static_cast<size_t>(index)] : nullptr;
}

SceneNode* SceneNode::FindNode(const std::string& name)
{
    if (m_name == name)
        return this;
    for (SceneNode* child : m_children)
        if (SceneNode* found = child->FindNode(name))
            return found;
    return nullptr;
}

void SceneNode::UploadMeshes(bool recursive)
{
    for (RenderProxy& proxy : m_renderProxies)
        if (proxy.GetMesh())
            proxy.GetMesh()->Upload(true, m_visible);
    if (recursive)
        for (SceneNode* child : m_children)
            child->UploadMeshes(true);
}
} // namespace QX
