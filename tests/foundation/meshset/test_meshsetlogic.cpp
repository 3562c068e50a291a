// The mesh set's picking, region visibility, names, label colours and draw
// order, and the mesh manager's opacity, colour, selection and lifecycle
// rules, against numpy's brute force where there is geometry.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshlabelrecord.h"
#include "projectfileio/metadata/dbaccessor.h"

#include <leveldb/options.h>
#include "meshsettesting.h"

using namespace MeshSetTest;

namespace
{
std::string Vec(const glm::vec3& v)
{
    std::ostringstream out;
    out.precision(9);
    out << v.x << "," << v.y << "," << v.z;
    return out.str();
}

std::shared_ptr<SurfaceMesh> Named(const std::string& name, float opacity, float centre, float box, bool unsaved)
{
    auto mesh = std::make_shared<SurfaceMesh>(name);
    mesh->SetOpacity(opacity);
    mesh->SetUnsaved(unsaved);
    // The view data puts the eye at distance^2 centre from the box centre and
    // box from the box.
    const float half = (std::sqrt(centre) - std::sqrt(box));
    mesh->SetBoundingBox(glm::vec3(-half, -1e3f, -1e3f), glm::vec3(half, 1e3f, 1e3f));
    mesh->UpdateViewData(glm::vec3(std::sqrt(centre), 0.0f, 0.0f), glm::mat4(1.0f));
    return mesh;
}
} // namespace

// Picking against numpy's brute force over the same triangles: nearest of
// two, a hidden mesh, opacity 0, the review filter, a hit behind a cut plane.
TEST(MeshSetPick, RayCastAgreesWithNumpy)
{
    UseResources();
    const std::string dir = OrvTest::MakeScratchDir("raycast");
    Python("write_mesh(sys.argv[1] + '/near', *sphere((0, 0, 1), 0.5))\n"
           "write_mesh(sys.argv[1] + '/far', *sphere((0.2, 0, -1), 0.7))\n",
           {dir});
    struct Case
    {
        const char* what;
        bool hideNear, clearNear, review, cut;
        const char* expected; // the mesh numpy's answer names
    };
    const std::vector<Case> cases = {
        {"nearest of two", false, false, false, false, "near"},
        {"the near one hidden", true, false, false, false, "far"},
        {"the near one at opacity 0", false, true, false, false, "far"},
        {"review keeps to the far one's label", false, false, true, false, "far"},
        {"the near hit behind a cut plane", false, false, false, true, "far"},
    };
    const glm::vec3 origin(0.1f, 0.05f, 5.0f);
    const glm::vec3 direction(0.0f, 0.0f, -2.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestLinks* links = nullptr;
        std::shared_ptr<MeshSet> set = MakeSet(links);
        auto nearMesh = LoadMesh(dir + "/near", "near", false);
        auto farMesh = LoadMesh(dir + "/far", "far", false);
        set->AddMesh(nearMesh);
        set->AddMesh(farMesh);
        // The set placed by a shift the ray must go through too.
        set->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 0.5f)));
        set->Update(nullptr, origin, 0.0f);
        nearMesh->SetVisible(!c.hideNear);
        nearMesh->SetOpacity(c.clearNear ? 0.0f : 1.0f);
        auto record = std::make_shared<MeshLabelRecord>();
        record->label = "far";
        farMesh->SetLabelRecords({record});
        MeshManager manager(1);
        links->manager = &manager;
        if (c.review)
        {
            set->SetCurrentReviewMesh(record);
            set->SetReviewMode(true);
        }
        // Keep z <= 1.0 of the set's frame: the near ball's front is cut.
        if (c.cut)
        {
            set->SetCutPlane(glm::vec4(0.0f, 0.0f, -1.0f, 1.5f), 0);
            set->SetCutPlaneCount(1);
        }
        const auto hit = set->RayCast(origin, direction);
        ASSERT_NE(hit.second, nullptr);
        EXPECT_EQ(hit.second->GetName(), c.expected);
        const std::string out = Python(
            "o = np.array([" + Vec(origin) + "]) - [0, 0, 0.5]\n"
            "d = np.array([" + Vec(direction) + "])\n"
            "p, t = read_mesh(sys.argv[1] + '/' + sys.argv[2])\n"
            "print('%.5f' % ray_hit(o, d, p, t))\n",
            {dir, c.expected});
        EXPECT_NEAR(hit.first, std::stof(out), 1e-4);
    }

    // Nothing hit: the largest float and no mesh.
    TestLinks* links = nullptr;
    std::shared_ptr<MeshSet> set = MakeSet(links);
    set->AddMesh(LoadMesh(dir + "/near", "near", false));
    set->Update(nullptr, origin, 0.0f);
    const auto miss = set->RayCast(glm::vec3(5.0f, 5.0f, 5.0f), direction);
    EXPECT_EQ(miss.second, nullptr);
    EXPECT_EQ(miss.first, std::numeric_limits<float>::max());
}

TEST(MeshSetPick, RegionVisibilityIsNumpysBoxTest)
{
    UseResources();
    const std::string dir = OrvTest::MakeScratchDir("roi");
    // Small balls: inside, outside, straddling the region's face.
    Python("for i, c in enumerate([(0, 0, 0), (3, 0, 0), (1.0, 0, 0), (0, -2.5, 0)]):\n"
           "    write_mesh(sys.argv[1] + '/b%d' % i, *sphere(c, 0.3, 6, 8))\n",
           {dir});
    TestLinks* links = nullptr;
    std::shared_ptr<MeshSet> set = MakeSet(links);
    for (int i = 0; i < 4; ++i)
        set->AddMesh(LoadMesh(dir + "/b" + std::to_string(i), "b" + std::to_string(i), false));
    // The region in the project's frame; the set is scaled by 2 there.
    set->SetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));
    links->roiMin = glm::vec3(-2.0f);
    links->roiMax = glm::vec3(2.0f);
    const auto visible = [&] {
        std::string v;
        for (const auto& mesh : set->GetMeshes())
            v += mesh->IsVisible() ? "1" : "0";
        return v;
    };
    set->UpdateVisibilityByRoi();
    EXPECT_EQ(visible(), "1111") << "a region not shown hides nothing";
    links->roiShown = true;
    set->UpdateVisibilityByRoi();
    const std::string want = Python(
        "lo, hi = np.full(3, -1.0), np.full(3, 1.0)\n"
        "s = ''\n"
        "for i in range(4):\n"
        "    p, t = read_mesh(sys.argv[1] + '/b%d' % i)\n"
        "    inside = ((p >= lo) & (p <= hi)).all(1)\n"
        "    s += '1' if inside.any() else '0'\n"
        "print(s)\n",
        {dir});
    EXPECT_EQ(visible() + "\n", want);
    links->roiShown = false;
    set->UpdateVisibilityByRoi();
    EXPECT_EQ(visible(), "1111");
}

// Names from stored keys, label colours and the draw order, in one table.
TEST(MeshSetNames, KeysLabelColoursAndOrder)
{
    UseResources();
    TestLinks* links = nullptr;
    std::shared_ptr<MeshSet> set = MakeSet(links);
    set->AddStoredBoundingBoxes({{"exp::meshBoundingBoxes::liver", {glm::vec3(-1.0f), glm::vec3(2.0f)}}});
    EXPECT_EQ(set->GetPendingNames(), std::vector<std::string>{"liver"});
    EXPECT_EQ(set->GetStoredBoundingBoxes().count("liver"), 1u);

    EXPECT_EQ(MeshSet::LabelHash("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(MeshSet::LabelHash(""), 0xcbf29ce484222325ull);
    const std::string palette = Python(
        "import re\n"
        "src = open(sys.argv[1]).read()\n"
        "def table(name):\n"
        "    m = re.search('vector<int> ' + name + r' = \\{([^}]*)\\}', src)\n"
        "    return [int(x) for x in re.findall(r'\\d+', m.group(1))]\n"
        "r, g, b = table('k_red'), table('k_green'), table('k_blue')\n"
        "h = 0xcbf29ce484222325\n"
        "for c in b'a':\n"
        "    h = ((h ^ c) * 0x100000001b3) % 2**64\n"
        "low = h & 0xffffffff\n"
        "signed = low - 2**32 if low >= 2**31 else low\n"
        "i = signed % 2**64\n"
        "print('%.6f %.6f %.6f' % (r[i % len(r)] / 255, g[i % len(g)] / 255, b[i % len(b)] / 255))\n",
        {std::string(ORV_SOURCE_DIR) + "/sources/misc/colortable.cpp"});
    const glm::vec3 colour = MeshSet::LabelColor("a");
    char mine[64];
    std::snprintf(mine, sizeof(mine), "%.6f %.6f %.6f\n", colour.r, colour.g, colour.b);
    EXPECT_EQ(std::string(mine), palette);

    // Sort: opaque first, far ones first, two opacity-0 meshes like any
    // other clear pair, and the unsaved tail in its own order.
    struct Entry
    {
        const char* name;
        float opacity, centre, box;
        bool unsaved;
    };
    const std::vector<Entry> entries = {
        {"clear-near", 0.5f, 40.0f, 1.0f, false}, {"zero-far", 0.0f, 90.0f, 25.0f, false},
        {"opaque-near", 1.0f, 4.0f, 1.0f, false}, {"zero-near", 0.0f, 50.0f, 4.0f, false},
        {"opaque-far", 1.0f, 100.0f, 1.0f, false}, {"new-b", 1.0f, 1.0f, 0.0f, true},
        {"new-a", 0.2f, 900.0f, 800.0f, true},
    };
    TestLinks* orderLinks = nullptr;
    std::shared_ptr<MeshSet> ordered = MakeSet(orderLinks);
    for (const Entry& e : entries)
        ordered->AddMesh(Named(e.name, e.opacity, e.centre, e.box, e.unsaved));
    ordered->SetUnsavedCount(2);
    // Update recomputes the view data from the eye; keep the table's values.
    std::vector<std::shared_ptr<SurfaceMesh>> meshes = ordered->GetMeshes();
    std::stable_sort(meshes.begin(), meshes.end() - 2,
                     [](const std::shared_ptr<SurfaceMesh>& a, const std::shared_ptr<SurfaceMesh>& b) {
                         return MeshSet::DrawsBefore(*a, *b);
                     });
    std::string order;
    for (const auto& mesh : meshes)
        order += mesh->GetName() + " ";
    EXPECT_EQ(order, "opaque-far opaque-near zero-far zero-near clear-near new-b new-a ");
    for (const auto& a : meshes)
        EXPECT_FALSE(MeshSet::DrawsBefore(*a, *a)) << a->GetName();

    // Update sorts all but the tail, and recounts a tail longer than the set.
    ordered->SetUnsavedCount(50);
    ordered->Update(nullptr, glm::vec3(0.0f), 0.0f);
    EXPECT_EQ(ordered->GetUnsavedCount(), 2u);
    const auto after = ordered->GetMeshes();
    EXPECT_EQ(after[5]->GetName(), "new-b");
    EXPECT_EQ(after[6]->GetName(), "new-a");
}

TEST(MeshManagerState, OpacityRuleSharedFlagColourAndMenus)
{
    UseResources();
    MeshManager manager(1);
    auto owned = std::make_unique<TestSession>();
    TestSession* session = owned.get();
    manager.SetSession(std::move(owned));
    auto mesh = std::make_shared<SurfaceMesh>("m");
    mesh->SetTags({"a", "b"});
    manager.SetTagOpacity("a", 0.3f, false);
    manager.SetTagOpacity("b", 0.9f, false);
    struct Case
    {
        float global;
        bool highest;
        float expected;
    };
    for (const Case& c : std::vector<Case>{{0.5f, true, 0.9f}, {0.5f, false, 0.3f}, {1.0f, true, 1.0f},
                                           {1.0f, false, 0.3f}, {0.2f, true, 0.9f}})
    {
        ScopedBool rule("useHighestMeshTagOpacity", c.highest);
        manager.SetSurfaceGlobalOpacity(c.global);
        EXPECT_FLOAT_EQ(manager.GetMeshOpacity(mesh), c.expected) << c.global << " " << c.highest;
        EXPECT_EQ(manager.GetUseHighestTagOpacity(), c.highest);
    }
    // A tag never given an opacity comes in at 1.0.
    auto tagged = std::make_shared<SurfaceMesh>("n");
    tagged->SetTags({"new"});
    manager.SetSurfaceGlobalOpacity(1.0f);
    EXPECT_FLOAT_EQ(manager.GetMeshOpacity(tagged), 1.0f);
    EXPECT_FLOAT_EQ(manager.GetTagOpacities().at("new"), 1.0f);
    // Untagged: the global opacity, at most 1.
    auto plain = std::make_shared<SurfaceMesh>("p");
    manager.SetSurfaceGlobalOpacity(0.4f);
    EXPECT_FLOAT_EQ(manager.GetMeshOpacity(plain), 0.4f);

    // Connected, or a narration playing or paused: the shared rule decides.
    ScopedBool local("useHighestMeshTagOpacity", false);
    manager.SetSurfaceGlobalOpacity(0.5f);
    session->useHighest = 1;
    for (const auto& states : std::vector<std::pair<int, int>>{{2, 0}, {0, 2}, {0, 3}})
    {
        session->clientState = states.first;
        session->narrationState = states.second;
        EXPECT_FLOAT_EQ(manager.GetMeshOpacity(mesh), 0.9f) << states.first << " " << states.second;
    }
    session->clientState = 1;
    session->narrationState = 1;
    EXPECT_FLOAT_EQ(manager.GetMeshOpacity(mesh), 0.3f);
    EXPECT_EQ(session->sent.front(), "tags 1");
    EXPECT_NE(std::find(session->sent.begin(), session->sent.end(), "global 0.500000"), session->sent.end());

    // Colours: the stored one, else the fallback grey (0 to 255), kept.
    EXPECT_EQ(manager.GetMeshColor(mesh), glm::vec3(204.0f));
    EXPECT_EQ(manager.GetMeshColor(mesh), glm::vec3(204.0f));

    manager.SetAreMenusDirty(uint16_t(0x0001));
    EXPECT_EQ(manager.GetAreMenusDirty(), 0x0001);
    manager.SetAreMenusDirty(false, true);
    EXPECT_EQ(manager.GetAreMenusDirty(), 0x0100);
}

// The shared state adopted by Update: opacities, the rule (menus dirty),
// the selection by name; hovering lasts one frame unless selected.
TEST(MeshManagerState, UpdateAdoptsSharedStateAndEndsHovering)
{
    UseResources();
    MeshManager manager(1);
    auto owned = std::make_unique<TestSession>();
    TestSession* session = owned.get();
    manager.SetSession(std::move(owned));
    TestLinks* links = nullptr;
    session->set = MakeSet(links);
    links->manager = &manager;
    auto a = std::make_shared<SurfaceMesh>("a");
    auto b = std::make_shared<SurfaceMesh>("b");
    b->SetTags({"t"});
    session->set->AddMesh(a);
    session->set->AddMesh(b);
    EXPECT_FLOAT_EQ(b->GetOpacity(), 1.0f);

    manager.SetSelectedMesh(a);
    EXPECT_EQ(session->sent.back(), "selected a");
    manager.SetHoveredMesh(a, true);
    manager.SetHoveredMesh(b, false);
    EXPECT_TRUE(b->IsHighlighted());
    manager.Update();
    EXPECT_TRUE(a->IsHighlighted()) << "the selected mesh stays lit";
    EXPECT_FALSE(b->IsHighlighted()) << "hovering lasts one frame";
    EXPECT_EQ(manager.GetHoveredMesh(true), nullptr);

    manager.SetAreMenusDirty(false, false);
    session->dirty = true;
    session->tagOpacities = {{"t", 0.25f}};
    session->globalOpacity = 0.75f;
    session->useHighest = 1;
    session->selected = "b";
    manager.Update();
    EXPECT_FLOAT_EQ(manager.GetSurfaceGlobalOpacity(), 0.75f);
    EXPECT_TRUE(manager.GetUseHighestTagOpacity());
    EXPECT_EQ(manager.GetAreMenusDirty(), 0x0101);
    EXPECT_FLOAT_EQ(b->GetOpacity(), 0.75f) << "max(global, tag) under the shared rule";
    EXPECT_EQ(manager.GetSelectedMesh(), b);
    EXPECT_FALSE(a->IsHighlighted());

    session->selected = "nobody";
    manager.Update();
    EXPECT_EQ(manager.GetSelectedMesh(), b) << "an unknown name leaves the selection";
    session->selected.clear();
    manager.Update();
    EXPECT_EQ(manager.GetSelectedMesh(), nullptr);
    EXPECT_EQ(session->sent.back(), "selected ");
    EXPECT_FALSE(b->IsHighlighted());

    // Without a bound project nothing is adopted.
    session->hasProject = false;
    session->globalOpacity = 0.1f;
    manager.Update();
    EXPECT_FLOAT_EQ(manager.GetSurfaceGlobalOpacity(), 0.75f);
}

TEST(MeshManagerState, MarchingCubesResultsAndCreationParameters)
{
    UseResources();
    MeshManager manager(1);
    for (const auto& c : std::vector<std::pair<bool, int>>{{true, 65535}, {false, 1}, {true, 65535}})
    {
        manager.ResetMarchingCubesResults(c.first);
        const MarchingCubesResults& results = manager.GetMarchingCubesResults();
        EXPECT_EQ(results.GetSlotCount(), c.second);
        EXPECT_EQ(results.IsMultiLabel(), c.first);
        EXPECT_EQ(results.GetBlockCount(c.second), 0);
        EXPECT_TRUE(results.GetVertexMaps(1).empty());
    }
    manager.SetMarchingCubesChannel(2);
    manager.SetLastCreatedByIntensity(true);
    EXPECT_EQ(manager.GetMarchingCubesChannel(), 2);
    EXPECT_TRUE(manager.GetLastCreatedByIntensity());
    EXPECT_FALSE(ConfigManager::GetBoolVariable("mcConnectedComponents"));
    EXPECT_FALSE(ConfigManager::GetBoolVariable("mcSegmentation"));
}

// A manager destroyed with a push queued: the pool stops and no completion
// runs afterwards (the set never receives the mesh, nor its announcement,
// which is a main-thread completion too).
TEST(MeshManagerState, DestroyingTheManagerStopsItsPool)
{
    UseResources();
    TestLinks* links = nullptr;
    std::shared_ptr<MeshSet> set = MakeSet(links);
    auto mesh = std::make_shared<SurfaceMesh>("late");
    {
        MeshManager manager(1);
        manager.AddPendingTasks(1);
        manager.PushNewMesh(set, "late", mesh, glm::vec3(1.0f));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(manager.GetHasRunningTasks());
    }
    EXPECT_TRUE(set->GetMeshes().empty());
    EXPECT_TRUE(set->GetPendingNames().empty());
    EXPECT_EQ(mesh.use_count(), 1) << "the dropped job let go of the mesh";
}

// Review: labels stored in the order c, a, d, b; d graded.
TEST(MeshSetReview, WalksUngradedLabelsAndCountsTime)
{
    UseResources();
    MeshManager manager(1);
    TestLinks* links = nullptr;
    std::shared_ptr<MeshSet> set = MakeSet(links);
    EXPECT_FALSE(set->ReviewNextMesh()) << "no project";
    set->SetReviewMode(true);
    EXPECT_FALSE(set->GetReviewMode());
    links->manager = &manager;

    // The manager's records: one per stored tag.
    ProjectIO::DBAccessor db;
    const std::string store = OrvTest::MakeScratchDir("review-store");
    db.SetPath(std::wstring(store.begin(), store.end()));
    leveldb::Options options;
    options.create_if_missing = true;
    ASSERT_TRUE(db.Open(options));
    ASSERT_TRUE(db.AddDirectory("default"));
    ASSERT_TRUE(db.SetDirectory("default"));
    ASSERT_TRUE(db.PutInExperiment("meshTags", std::vector<std::string>{"c", "a", "d", "b"}));
    manager.InjectDB(db, store + "/meshes", false);
    auto records = manager.GetLabelRecords();
    ASSERT_EQ(records.size(), 4u);
    records.at("d")->grade = 1;

    // The first ungraded label by name, neither the first stored nor the
    // last ungraded one.
    set->SetReviewMode(true);
    EXPECT_TRUE(set->GetReviewMode());
    ASSERT_NE(set->GetCurrentReviewMesh(), nullptr);
    EXPECT_EQ(set->GetCurrentReviewMesh()->label, "a");
    EXPECT_TRUE(set->ReviewNextMesh());
    EXPECT_EQ(set->GetCurrentReviewMesh()->label, "b");
    set->Update(nullptr, glm::vec3(0.0f), 0.25f);
    set->Update(nullptr, glm::vec3(0.0f), 0.5f);
    EXPECT_FLOAT_EQ(records.at("b")->reviewTime, 0.75f);
    set->SetCurrentReviewMeshGrade(2);
    EXPECT_EQ(records.at("b")->grade, 2);
    records.at("a")->grade = 1;
    records.at("c")->grade = 1;
    EXPECT_FALSE(set->ReviewNextMesh()) << "all graded";
    EXPECT_EQ(set->GetCurrentReviewMesh()->label, "b");
    set->SetReviewMode(false);
    set->Update(nullptr, glm::vec3(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(records.at("b")->reviewTime, 0.75f);
    // All graded: a new review stays where the last one ended.
    set->SetReviewMode(true);
    EXPECT_EQ(set->GetCurrentReviewMesh()->label, "b");
    set->SetReviewMode(false);

    // Begun again, a review starts at the first ungraded label even when it
    // is the one under review already.
    records.at("c")->grade = 0;
    records.at("a")->grade = 0;
    set->SetCurrentReviewMesh(records.at("a"));
    set->SetReviewMode(true);
    EXPECT_EQ(set->GetCurrentReviewMesh()->label, "a");
    set->SetReviewMode(false);

    // A record with an empty label cannot be graded.
    auto unnamed = std::make_shared<MeshLabelRecord>();
    set->SetCurrentReviewMesh(unnamed);
    set->SetCurrentReviewMeshGrade(1);
    EXPECT_EQ(unnamed->grade, 0);
}

// Removing, discarding the unsaved tail and syncing transforms while meshes
// still load.
TEST(MeshSetNames, RemoveDiscardAndDeferredTransforms)
{
    UseResources();
    MeshManager manager(1);
    TestLinks* links = nullptr;
    std::shared_ptr<MeshSet> set = MakeSet(links);
    links->manager = &manager;
    for (const char* name : {"x", "y", "z"})
        set->AddMesh(std::make_shared<SurfaceMesh>(name));
    set->SetUnsavedCount(1);
    set->RemoveMesh("");
    set->RemoveMesh("nobody");
    EXPECT_TRUE(links->session.sent.empty());
    set->RemoveMesh("x");
    EXPECT_EQ(links->session.sent, std::vector<std::string>{"transform x 0.000000"});
    EXPECT_EQ(set->GetMeshNames(), (std::vector<std::string>{"y", "z"}));
    set->DiscardUnsavedMeshes();
    EXPECT_EQ(set->GetMeshNames(), std::vector<std::string>{"y"});
    EXPECT_EQ(set->GetUnsavedCount(), 0u);
    EXPECT_FALSE(manager.GetHasRunningTasks());
    EXPECT_EQ(set->GetMeshByName("z"), nullptr);

    links->session.sent.clear();
    set->AddPendingName("p1");
    set->AddPendingName("p2");
    set->SyncMeshTransforms();
    EXPECT_EQ(links->session.sent, std::vector<std::string>{"transform y 0.000000"});
    auto p1 = std::make_shared<SurfaceMesh>("p1");
    p1->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, 0.0f, 0.0f)));
    set->AddMesh(p1);
    set->OnMeshLoaded("p1", false);
    EXPECT_EQ(links->session.sent.size(), 1u);
    set->AddMesh(std::make_shared<SurfaceMesh>("p2"));
    set->OnMeshLoaded("p2", false);
    EXPECT_EQ(links->session.sent, (std::vector<std::string>{"transform y 0.000000", "transform y 0.000000",
                                                             "transform p1 3.000000", "transform p2 0.000000"}));
}
