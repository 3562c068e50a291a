// Scene nodes, render proxies and collision meshes without a graphics
// context: world matrices and when they are computed, visibility, searches,
// moving nodes between parents, copies of trees, proxy colours and matrices, and the
// collision mesh's queries on the cases meshes are picked with.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "qxframework/qxscene/collisionmesh.h"
#include "qxframework/qxscene/mesh.h"
#include "qxframework/qxscene/renderproxy.h"
#include "qxframework/qxscene/scenenode.h"

using QX::CollisionMesh;
using QX::RenderProxy;
using QX::SceneNode;

namespace
{
glm::mat4 Move(float x, float y, float z)
{
    return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z));
}

// root -> a -> (b, c -> d); b and d are both named "twin".
struct Tree
{
    // Members initialise in declaration order and Attach reads root, so root has to stay first and
    // a parent ahead of its children. It is the one owning pointer; the others dangle once it is
    // reset.
    std::unique_ptr<SceneNode> root{new SceneNode("root", false)};
    SceneNode* a = Attach(root.get(), "a");
    SceneNode* b = Attach(a, "twin");
    SceneNode* c = Attach(a, "c");
    SceneNode* d = Attach(c, "twin");

    SceneNode* Attach(SceneNode* parent, const char* name)
    {
        SceneNode* node = new SceneNode(name, root.get());
        parent->AddChild(node);
        return node;
    }
};
} // namespace

TEST(SceneNode, WorldMatricesFollowTheirParentsOnceMarkedDirty)
{
    struct Case
    {
        const char* what;
        std::function<void(Tree&)> change;
        glm::mat4 (*expected)(Tree&);
    };
    const Case cases[] = {
        {"a root's world matrix is its local matrix, without marking",
         [](Tree& t) {
             // Reading before the edit gives the node a chance to cache the old matrix; without it
             // the case could not tell a recomputed matrix from a first computation.
             t.root->GetWorldMatrix();
             t.root->m_localMatrices[0] = Move(1, 0, 0);
         },
         [](Tree& t) { return t.root->GetWorldMatrix(); }},
        {"a child keeps its cached matrix until its parent is marked",
         [](Tree& t) {
             t.c->GetWorldMatrix();
             t.a->m_localMatrices[0] = Move(0, 5, 0);
         },
         [](Tree& t) { return t.c->GetWorldMatrix(); }},
        {"after marking: parent world times child local",
         [](Tree& t) {
             t.d->GetWorldMatrix();
             t.a->m_localMatrices[0] = Move(0, 5, 0);
             t.d->m_localMatrices[0] = glm::rotate(glm::mat4(1.0f), 1.0f, glm::vec3(0, 0, 1));
             t.a->MarkDirty();
         },
         [](Tree& t) { return t.c->GetWorldMatrix() * t.d->m_localMatrices[0]; }},
    };
    // Paired with cases by index, so a new case needs its value here at the same position. The
    // middle one is the identity: c still answers from before a was moved.
    const glm::mat4 expectations[] = {Move(1, 0, 0), glm::mat4(1.0f),
                                      Move(0, 5, 0) * glm::rotate(glm::mat4(1.0f), 1.0f, glm::vec3(0, 0, 1))};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        SCOPED_TRACE(cases[i].what);
        Tree tree;
        cases[i].change(tree);
        EXPECT_EQ(cases[i].expected(tree), expectations[i]);
    }
    // The root's flag stays set: its matrix is never cached.
    Tree tree;
    tree.root->GetWorldMatrix();
    EXPECT_TRUE(tree.root->m_dirty);
}

TEST(SceneNode, VisibilitySearchesAndChildren)
{
    Tree tree;
    tree.root->SetVisible(true);
    EXPECT_TRUE(tree.d->IsVisible());
    // Hiding a changes a alone: its child b and its grandchild d still report themselves visible,
    // so IsVisible does not tell whether an ancestor is hidden.
    tree.a->SetVisible(false);
    EXPECT_FALSE(tree.a->IsVisible());
    EXPECT_TRUE(tree.b->IsVisible());
    EXPECT_TRUE(tree.d->IsVisible());

    // Pre-order: the parent before its children, earlier children first.
    EXPECT_EQ(tree.root->FindNode("twin"), tree.b);
    // The search covers the starting node's subtree, which is why the same name gives d from c and
    // b from the root. The starting node itself can match, and names must match whole.
    EXPECT_EQ(tree.c->FindNode("twin"), tree.d);
    EXPECT_EQ(tree.root->FindNode("root"), tree.root.get());
    EXPECT_EQ(tree.root->FindNode("twi"), nullptr);

    EXPECT_EQ(tree.a->GetChild(1), tree.c);
    // The two ends differ: with children at 0 and 1, index 2 gives null while -1 throws.
    EXPECT_EQ(tree.a->GetChild(2), nullptr);
    EXPECT_THROW(tree.a->GetChild(-1), std::out_of_range);
}

TEST(SceneNode, AddingAChildMovesItFromItsParent)
{
    Tree tree;
    // A third child after c, so that taking c out of the middle shows the gap closing: e goes from
    // index 2 to 1.
    SceneNode* e = tree.Attach(tree.a, "e");
    std::unique_ptr<SceneNode> other(new SceneNode("other", true));
    other->AddChild(tree.c);
    EXPECT_EQ(tree.a->GetChildCount(), 2);
    EXPECT_EQ(tree.a->GetChild(0), tree.b);
    EXPECT_EQ(tree.a->GetChild(1), e);
    EXPECT_EQ(tree.c->GetParent(), other.get());
    EXPECT_EQ(tree.d->GetRoot(), other.get());
    EXPECT_EQ(tree.c->GetRoot(), other.get());

    // A node cannot go below itself.
    tree.b->AddChild(tree.a);
    // The call is refused without an exception. Carrying it out would make a and b each other's
    // parent, a loop cut off from the root.
    EXPECT_EQ(tree.a->GetParent(), tree.root.get());
    EXPECT_EQ(tree.b->GetChildCount(), 0);
}

// A copy has the tree's shape, names, matrices and flags in nodes of its
// own, whose proxies share the meshes; changing either leaves the other.
TEST(SceneNode, ACopiedTreeSharesMeshesAndNothingElse)
{
    Tree tree;
    tree.root->SetVisible(true);
    tree.c->m_visible = false;
    tree.d->m_visible = false;
    tree.d->m_enabled = false;
    tree.a->m_localMatrices[0] = Move(1, 2, 3);
    // Two entries, to show that the whole list is copied. For a child's world matrix just the
    // first counts: d ends up at (1, 2, 3) + (0, 1, 0) = (1, 3, 3), without the 5 in z.
    tree.c->m_localMatrices = {Move(0, 1, 0), Move(0, 0, 5)};
    const std::shared_ptr<QX::Mesh> mesh = std::make_shared<QX::Mesh>();
    tree.d->m_renderProxies.emplace_back();
    tree.d->m_renderProxies[0].SetMesh(mesh);
    tree.d->m_renderProxies[0].SetColor(glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    tree.root->GetWorldMatrix();
    tree.d->GetWorldMatrix();

    // The caller owns the result. Cloning starts at a rather than at the root, so the top of the
    // copy has no parent and becomes the root for the nodes below it.
    std::unique_ptr<SceneNode> copy(tree.a->CloneTree());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), "a");
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_EQ(copy->GetRoot(), copy.get());
    EXPECT_EQ(copy->m_localMatrices[0], Move(1, 2, 3));
    ASSERT_EQ(copy->GetChildCount(), 2);
    SceneNode* b = copy->GetChild(0);
    SceneNode* c = copy->GetChild(1);
    EXPECT_EQ(b->GetName(), "twin");
    EXPECT_EQ(c->GetName(), "c");
    ASSERT_EQ(c->GetChildCount(), 1);
    SceneNode* d = c->GetChild(0);
    for (SceneNode* node : {b, c, d})
    {
        EXPECT_EQ(node->GetRoot(), copy.get()) << node->GetName();
        EXPECT_NE(node, tree.b);
        EXPECT_NE(node, tree.c);
        EXPECT_NE(node, tree.d);
    }
    EXPECT_EQ(b->GetParent(), copy.get());
    EXPECT_EQ(d->GetParent(), c);
    EXPECT_TRUE(b->IsVisible());
    EXPECT_FALSE(c->IsVisible());
    EXPECT_FALSE(d->IsVisible());
    EXPECT_FALSE(d->m_enabled);
    EXPECT_TRUE(c->m_enabled);
    EXPECT_EQ(c->m_localMatrices.size(), 2u);
    // The copy's world matrices are its own: a root now, so a's move is
    // where c's children start.
    EXPECT_EQ(d->GetWorldMatrix(), Move(1, 2, 3) * Move(0, 1, 0));
    ASSERT_EQ(d->m_renderProxies.size(), 1u);
    EXPECT_EQ(d->m_renderProxies[0].GetMesh(), mesh);
    EXPECT_EQ(d->m_renderProxies[0].GetColor(), tree.d->m_renderProxies[0].GetColor());

    d->m_renderProxies[0].SetColor(glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    d->m_visible = true;
    c->m_localMatrices[0] = Move(9, 9, 9);
    EXPECT_EQ(tree.d->m_renderProxies[0].GetColor(), glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(tree.d->m_visible);
    EXPECT_EQ(tree.c->m_localMatrices[0], Move(0, 1, 0));
    // The copy outlives the tree it came from, and keeps the mesh.
    tree.root.reset();
    EXPECT_EQ(d->m_renderProxies[0].GetMesh(), mesh);
    // One reference is the local mesh, the other the proxy in the copy's d. A third would mean
    // that destroying the old root had not destroyed its d.
    EXPECT_EQ(mesh.use_count(), 2);
}

TEST(RenderProxy, ColoursAreKeptLinearAndMatricesReplacedOrAppended)
{
    RenderProxy proxy;
    EXPECT_EQ(proxy.GetColors(), std::vector<glm::vec4>({glm::vec4(1.0f)}));
    EXPECT_EQ(proxy.GetWorldMatrices(), std::vector<glm::mat4>({glm::mat4(1.0f)}));
    // Red, green and blue are raised to the power 2.2: 0.5 becomes 0.2176. The piecewise sRGB
    // curve would give 0.2140, outside the tolerance. Alpha is stored as given.
    proxy.SetColor(glm::vec4(0.5f));
    EXPECT_NEAR(proxy.GetColor().r, 0.2176f, 1e-4f);
    EXPECT_NEAR(proxy.GetColor().b, 0.2176f, 1e-4f);
    EXPECT_EQ(proxy.GetColor().a, 0.5f);
    proxy.AddColor(glm::vec4(1.0f, 0.0f, 1.0f, 0.25f));
    EXPECT_EQ(proxy.GetColors().size(), 2u);
    EXPECT_EQ(proxy.GetColors()[1], glm::vec4(1.0f, 0.0f, 1.0f, 0.25f));

    // An index outside the list appends, even a negative one. Starting from the single identity, 7
    // appends x = 1, -1 appends x = 2, and 0 then overwrites the identity, giving 3, 1, 2.
    proxy.SetWorldMatrixAt(Move(1, 0, 0), 7);
    proxy.SetWorldMatrixAt(Move(2, 0, 0), -1);
    proxy.SetWorldMatrixAt(Move(3, 0, 0), 0);
    EXPECT_EQ(proxy.GetWorldMatrices(), std::vector<glm::mat4>({Move(3, 0, 0), Move(1, 0, 0), Move(2, 0, 0)}));
    proxy.SetWorldMatrix(Move(4, 0, 0));
    EXPECT_EQ(proxy.GetWorldMatrices().size(), 1u);

    // Copies share the mesh and copy the lists.
    RenderProxy copy = proxy;
    copy.ClearColors();
    EXPECT_EQ(proxy.GetColors().size(), 2u);
}

TEST(CollisionMesh, PicksTheNearestHitCountsCrossingsAndTestsBoxesAndSpheres)
{
    CollisionMesh empty;
    float distance = -1.0f;
    EXPECT_FALSE(empty.RayCast(glm::vec3(0.0f), glm::vec3(1, 0, 0), &distance));
    EXPECT_TRUE(empty.MissesBox(glm::vec3(-1.0f), glm::vec3(1.0f)));
    EXPECT_FALSE(empty.IntersectsSphere(glm::vec3(0.0f), 10.0f));
    EXPECT_EQ(distance, -1.0f);

    // Two triangles across the x axis at x = 3 and x = 2, in both orders.
    for (bool nearFirst : {true, false})
    {
        // Vertices 0 to 2 make the triangle at x = 3, 3 to 5 the one at x = 2. With the far one
        // listed first, stopping at the first hit would report 3.
        std::vector<float> vertices = {3, -1, -1, 3, 1, -1, 3, 0, 1, 2, -1, -1, 2, 1, -1, 2, 0, 1};
        std::vector<int32_t> indices = nearFirst ? std::vector<int32_t>{3, 4, 5, 0, 1, 2}
                                                 : std::vector<int32_t>{0, 1, 2, 3, 4, 5};
        CollisionMesh mesh;
        mesh.SetGeometry(vertices, indices);
        // SetGeometry swaps the vectors with its own, so the caller is left with the mesh's
        // previous contents, here none.
        EXPECT_TRUE(vertices.empty());
        EXPECT_TRUE(mesh.RayCast(glm::vec3(0.0f), glm::vec3(1, 0, 0), &distance));
        EXPECT_FLOAT_EQ(distance, 2.0f);
        // In units of the direction's length.
        EXPECT_TRUE(mesh.RayCast(glm::vec3(0.0f), glm::vec3(4, 0, 0), &distance));
        EXPECT_FLOAT_EQ(distance, 0.5f);
    }

    // A closed box from -1 to 1.
    std::vector<float> vertices;
    // Bit 0 of i picks the sign of x, bit 1 of y, bit 2 of z: corner 5 is (1, -1, 1). The indices
    // below rely on this numbering, two triangles to a face.
    for (int i = 0; i < 8; ++i)
        for (int axis = 0; axis < 3; ++axis)
            vertices.push_back((i >> axis) & 1 ? 1.0f : -1.0f);
    std::vector<int32_t> indices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                    2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    CollisionMesh box;
    box.SetGeometry(vertices, indices);
    int hits = 0;
    // From the centre the ray meets the face at x = 1 on the diagonal its two triangles share,
    // from corner 1 to corner 7; that crossing must count once, not twice. The face behind the
    // start does not count.
    EXPECT_TRUE(box.RayCastTriangle(glm::vec3(0.0f), glm::vec3(1, 0, 0), &distance, &hits));
    EXPECT_EQ(hits, 1);
    EXPECT_FLOAT_EQ(distance, 1.0f);
    EXPECT_TRUE(box.RayCastTriangle(glm::vec3(-5, 0.2f, 0.3f), glm::vec3(1, 0, 0), &distance, &hits));
    // The count starts afresh with the call: entering at x = -1 and leaving at x = 1 makes 2, not
    // 3 with the earlier hit. For a closed mesh, an odd count means a start inside.
    EXPECT_EQ(hits, 2);
    EXPECT_FLOAT_EQ(distance, 4.0f);

    // Corners in any order give the same box; a box inside touches nothing.
    EXPECT_FALSE(box.MissesBox(glm::vec3(0.5f), glm::vec3(1.5f)));
    EXPECT_FALSE(box.MissesBox(glm::vec3(1.5f), glm::vec3(0.5f)));
    EXPECT_FALSE(box.MissesBox(glm::vec3(1.5f, 0.5f, 1.5f), glm::vec3(0.5f, 1.5f, 0.5f)));
    EXPECT_TRUE(box.MissesBox(glm::vec3(-0.5f), glm::vec3(0.5f)));
    EXPECT_TRUE(box.MissesBox(glm::vec3(1.1f), glm::vec3(2.0f)));
    // The face z = 1 is 0.5 away from this centre, so a sphere that just touches counts and 0.49
    // falls short. The last sphere lies wholly inside and touches no face.
    EXPECT_TRUE(box.IntersectsSphere(glm::vec3(0, 0, 1.5f), 0.5f));
    EXPECT_FALSE(box.IntersectsSphere(glm::vec3(0, 0, 1.5f), 0.49f));
    EXPECT_FALSE(box.IntersectsSphere(glm::vec3(0.0f), 0.9f));

    // A second geometry replaces the first; the caller gets the first back.
    std::vector<float> small = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<int32_t> one = {0, 1, 2};
    box.SetGeometry(small, one);
    EXPECT_EQ(small.size(), 24u);
    EXPECT_EQ(one.size(), 36u);
    // The new triangle lies in the plane z = 0 and this ray runs within that plane, which is no
    // hit; the old box would have been hit at x = 1.
    EXPECT_FALSE(box.RayCast(glm::vec3(0.0f), glm::vec3(1, 0, 0), &distance));
    EXPECT_TRUE(box.RayCast(glm::vec3(0.2f, 0.2f, -1.0f), glm::vec3(0, 0, 1), &distance));
}
