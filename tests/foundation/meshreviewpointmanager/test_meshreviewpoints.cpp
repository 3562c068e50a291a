// Mesh review markers of an opened volume project in a real Core on the
// shared context: the review document as python reads it from the store
// (plyvel, json) and documents python wrote loaded back, the marker tables
// (ids, nearest, erasing, strokes and undo, loading), storing that waits for
// review mode, and the markers of the label under review drawn where numpy
// projects them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "common/glfixture.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/meshset/meshlabelrecord.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "projectfileio/project/projectimplstandard.h"
#include "projects/itransformation.h"
#include "projects/projecttestsupport.h"
#include "qxframework/qxcamera.h"
#include "taskmanager/taskmanager.h"

using namespace ProjectTest;
using Marker = MeshReviewPointManager::Marker;
using Record = MeshReviewPointManager::Record;

namespace
{
// After k_storeScript: review() is the stored document parsed by json, its
// string encoding checked (None when absent); put_review(text) stores text.
const char* const k_reviewScript = R"PY(
import json
def review():
    v = db.get(key("meshReview"))
    if v is None:
        return None
    n = struct.unpack_from("<i", v)[0]
    text = v[4:].decode()
    expect("length", n, len(text.encode()))
    expect("one line ending in a line feed", (text.endswith("\n"), text.count("\n")), (True, 1))
    return json.loads(text)
def put_review(text):
    b = text.encode()
    db.put(key("meshReview"), struct.pack("<i", len(b)) + b)
def f32(x):
    return float(np.float32(x))
)PY";

std::vector<int> Ids(const std::vector<Marker>& markers)
{
    std::vector<int> ids;
    for (const Marker& marker : markers)
        ids.push_back(marker.id);
    return ids;
}

class MeshReview : public EngineProjectTest
{
protected:
    // A volume project whose store lists the labels a, b and c, opened as
    // the bound and current project; Core owns it.
    void Open(const std::string& name)
    {
        m_path = WriteSmallProjectFile(name, 1);
        {
            ProjectIO::Project file = ProjectIO::OpenProject(m_path);
            ProjectIO::DBAccessor db = file.GetDBAccessor();
            EXPECT_TRUE(db.PutInExperiment("meshTags", std::vector<std::string>{"a", "b", "c"}));
            file.Close();
        }
        m_project = OpenCurrentProject(m_core.get(), m_path);
        m_project->LoadFirstFrame();
        ASSERT_TRUE(m_project->IsOpen());
        ASSERT_EQ(m_project->GetMeshManager()->GetLabelRecords().size(), 3u);
    }
    Record Label(const std::string& label) const { return m_project->GetMeshManager()->GetLabelRecords().at(label); }
    MeshSet& Set() const { return *m_project->GetMeshSetPtr(); }
    MeshReviewPointManager& Points() const { return *m_project->GetMeshReviewPointManager(); }
    // Review mode on with that label under review.
    void Review(const Record& record) const
    {
        Set().SetReviewMode(true);
        Set().SetCurrentReviewMesh(record);
    }
    // One frame of the project's update (its managers' with it).
    void Frame() const
    {
        m_project->Update(0.0f);
        TaskManager::GetInstance()->Update();
    }
    // A python check of the closed store: its problems, or "ok".
    std::string OnReview(const std::string& script, const std::vector<std::string>& more = {}) const
    {
        ProjectIO::Project file = m_project->GetProjectFile();
        return OnStore(file, std::string(k_reviewScript) + script, more);
    }

    VoxelProject* m_project = nullptr;
    std::string m_path;
};
} // namespace

// Two labels reviewed (one without markers), one never: python reads what
// was written, and the project's count of reviewed meshes agrees.
TEST_F(MeshReview, TheStoredDocumentIsWhatScriptsRead)
{
    Open("written");
    const Record a = Label("a");
    const Record b = Label("b");
    Review(b);
    Frame();
    Set().SetCurrentReviewMeshGrade(2);
    b->reviewTime = 3.5f;
    Review(a);
    Points().AddMarker(glm::vec3(0.25f, -0.5f, 0.1f), 3, a);
    Points().AddMarker(glm::vec3(1.5f, 2.0f, -0.75f), glm::vec3(0.0f, 0.0f, 1.0f), 0, a);
    Points().EndStroke(a);
    Set().SetCurrentReviewMeshGrade(1);
    a->reviewTime = 12.25f;
    Frame();

    EXPECT_EQ(OnReview(R"PY(
d = review()
expect("members", sorted(d), ["meshReview"])
got = {e["label"]: e for e in d["meshReview"]}
expect("labels", sorted(got), ["a", "b"])
for e in got.values():
    expect("element members", sorted(e), ["grade", "label", "pointMarkers", "reviewTime"])
expect("a", (got["a"]["grade"], got["a"]["reviewTime"]), ("Good", 12.25))
expect("b", (got["b"]["grade"], got["b"]["reviewTime"], got["b"]["pointMarkers"]), ("Bad", 3.5, None))
m = got["a"]["pointMarkers"]
expect("no direction", m[0], {"color": 3, "x": 0.25, "y": -0.5, "z": f32(0.1)})
expect("direction", m[1], {"color": 0, "x": 1.5, "y": 2.0, "z": -0.75,
                           "direction_x": 0.0, "direction_y": 0.0, "direction_z": 1.0})
expect("markers", len(m), 2)
)PY"),
              "ok");

    // The metadata layer's count over the same store.
    const std::shared_ptr<ProjectIO::ProjectImplStandard> meta = m_project->GetProjectFile().GetStandardBackEnd();
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->GetNumberOfReviewedMeshes("default"), 2);
}

// Nothing stored, an empty review, a document without its member, and a
// file python wrote imported by the project and taken up at the next review
// begin: grades by their exact text, missing numbers as 0, a label without
// a record skipped whole. The next write keeps a loaded label that has no
// markers.
TEST_F(MeshReview, DocumentsScriptsWroteLoad)
{
    Open("loaded");
    EXPECT_FALSE(Points().LoadFromDB(m_project)) << "nothing stored";

    Set().SetReviewMode(true);
    Set().SetCurrentReviewMesh(nullptr);
    Points().SetChanged(true);
    Frame();
    EXPECT_EQ(OnReview(R"PY(expect("empty", review(), {"meshReview": None}))PY"), "ok");
    Label("a")->grade = 2;
    EXPECT_TRUE(Points().LoadFromDB(m_project));
    EXPECT_EQ(Label("a")->grade, 2) << "an empty review loads nothing";

    EXPECT_EQ(OnReview(R"PY(put_review('{"other": [1]}\n'))PY"), "ok");
    EXPECT_FALSE(Points().LoadFromDB(m_project)) << "no \"meshReview\" member";
    EXPECT_EQ(Label("a")->grade, 2);

    const std::string file = OrvTest::MakeScratchDir("imported") + "/review.json";
    const OrvTest::ProcessResult written = OrvTest::RunPython(R"PY(
import json, sys
json.dump({"meshReview": [
    {"label": "a", "grade": "good", "pointMarkers": [
        {"color": 2, "x": 1, "y": 2, "z": 3},
        {"color": 5, "x": -1, "y": 0.5, "z": 0, "direction_x": 0, "direction_y": 0, "direction_z": 1}]},
    {"label": "zzz", "grade": "Good", "reviewTime": 9, "pointMarkers": [{"color": 1, "x": 7, "y": 7, "z": 7}]},
    {"label": "b", "grade": "Bad", "reviewTime": 7.5, "pointMarkers": None},
    {"label": "c", "grade": "Good", "reviewTime": 1.5, "pointMarkers": [{"color": 4}]}]}, open(sys.argv[1], "w"))
)PY",
                                                              {file});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    ASSERT_TRUE(m_project->GetProjectFile().ImportMeshReviewJSON("default", file));
    Label("a")->reviewTime = 99.0f;
    ASSERT_TRUE(Points().LoadFromDB(m_project));

    const Record a = Label("a");
    const Record b = Label("b");
    const Record c = Label("c");
    EXPECT_EQ(m_project->GetMeshManager()->GetLabelRecords().size(), 3u) << "no record for zzz";
    EXPECT_EQ(a->grade, 0) << "\"good\" is not \"Good\"";
    EXPECT_EQ(a->reviewTime, 0.0f) << "no review time";
    const std::vector<Marker> markers = Points().GetMarkers(a);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(Ids(markers), (std::vector<int>{0, 1}));
    EXPECT_EQ(markers[0].position, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(markers[0].direction, glm::vec3(0.0f));
    EXPECT_EQ(markers[0].color, 2);
    EXPECT_EQ(markers[1].position, glm::vec3(-1.0f, 0.5f, 0.0f));
    EXPECT_EQ(markers[1].direction, glm::vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(markers[1].color, 5);
    EXPECT_EQ(b->grade, 2);
    EXPECT_EQ(b->reviewTime, 7.5f);
    EXPECT_TRUE(Points().GetMarkers(b).empty());
    EXPECT_EQ(c->grade, 1);
    EXPECT_EQ(c->reviewTime, 1.5f);
    const std::vector<Marker> cMarkers = Points().GetMarkers(c);
    ASSERT_EQ(cMarkers.size(), 1u);
    EXPECT_EQ(cMarkers[0].id, 2) << "zzz's marker took no id";
    EXPECT_EQ(cMarkers[0].position, glm::vec3(0.0f));
    EXPECT_EQ(cMarkers[0].color, 4);

    Review(c);
    Points().AddMarker(glm::vec3(0.5f), 6, c);
    Frame();
    EXPECT_EQ(OnReview(R"PY(
got = {e["label"]: e for e in review()["meshReview"]}
expect("labels", sorted(got), ["a", "b", "c"])
expect("b kept", (got["b"]["grade"], got["b"]["reviewTime"], got["b"]["pointMarkers"]), ("Bad", 7.5, None))
expect("a", (got["a"]["grade"], len(got["a"]["pointMarkers"])), ("Unreviewed", 2))
expect("c", [p["color"] for p in got["c"]["pointMarkers"]], [4, 6])
)PY"),
              "ok");
}

// Ids, the nearest marker, erasing, strokes and undo, and loading, on the
// label under review.
TEST_F(MeshReview, MarkerTables)
{
    Open("tables");
    MeshReviewPointManager& points = Points();
    const Record a = Label("a");
    const Record b = Label("b");
    const Record c = Label("c");
    Review(a);
    points.AddMarker(glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1.0f), 0, a);
    points.AddMarker(glm::vec3(1.0f, 0.0f, 0.0f), 1, b);
    points.AddMarker(glm::vec3(2.0f, 0.0f, 0.0f), 2, a);
    points.AddMarker(glm::vec3(-3.0f, 0.0f, 0.0f), 3, a);
    EXPECT_EQ(Ids(points.GetMarkers(a)), (std::vector<int>{0, 2, 3})) << "in order of addition";
    EXPECT_EQ(Ids(points.GetMarkers(b)), (std::vector<int>{1}));

    struct Case
    {
        const char* what;
        glm::vec3 point;
        int id;
    };
    const Case cases[] = {
        {"the nearer of two", glm::vec3(1.6f, 0.0f, 0.0f), 2},
        {"equally near: the first added, b's marker not considered", glm::vec3(1.0f, 0.0f, 0.0f), 0},
        {"far off", glm::vec3(0.0f, 40.0f, 0.0f), 0},
        {"the other side", glm::vec3(-1.6f, 0.0f, 0.0f), 3},
    };
    for (const Case& k : cases)
    {
        const Marker nearest = points.FindNearestMarker(k.point, m_project);
        EXPECT_EQ(nearest.id, k.id) << k.what;
        EXPECT_EQ(nearest.direction, glm::vec3(0.0f)) << k.what;
    }
    const Marker first = points.FindNearestMarker(glm::vec3(0.1f), m_project);
    EXPECT_EQ(first.color, 0);
    EXPECT_EQ(first.position, glm::vec3(0.0f));
    // No project, and a label under review without markers.
    const Marker noProject = points.FindNearestMarker(glm::vec3(0.0f), nullptr);
    Review(c);
    const Marker noMarker = points.FindNearestMarker(glm::vec3(0.0f), m_project);
    for (const Marker& none : {noProject, noMarker})
    {
        EXPECT_EQ(none.id, -1);
        EXPECT_EQ(none.color, 9);
    }

    // Erasing: the no-marker colour and negative colours erase nothing, even
    // with a held id; a marker of another label is out of reach.
    Review(a);
    points.SetChanged(false);
    for (int color : {9, -1})
    {
        Marker marker = first;
        marker.color = color;
        points.EraseMarker(marker, m_project);
    }
    points.EraseMarker(points.GetMarkers(b)[0], m_project);
    EXPECT_EQ(Ids(points.GetMarkers(a)), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(Ids(points.GetMarkers(b)), (std::vector<int>{1}));
    EXPECT_FALSE(points.GetChanged());
    points.EraseMarker(points.FindNearestMarker(glm::vec3(2.0f, 0.0f, 0.0f), m_project), m_project);
    EXPECT_EQ(Ids(points.GetMarkers(a)), (std::vector<int>{0, 3}));
    EXPECT_TRUE(points.GetChanged());

    // The pending stroke (all four markers) ended on a label without
    // markers is dropped, so a's last marker has no undo group: an undo
    // only marks the review changed.
    points.EndStroke(c);
    points.EndStroke(a);
    points.SetChanged(false);
    points.Undo(a, m_project);
    EXPECT_EQ(Ids(points.GetMarkers(a)), (std::vector<int>{0, 3}));
    EXPECT_TRUE(points.GetChanged());

    // Two strokes and three undos.
    Review(c);
    points.AddMarker(glm::vec3(0.0f, 1.0f, 0.0f), 4, c);
    points.AddMarker(glm::vec3(0.0f, 2.0f, 0.0f), 4, c);
    points.EndStroke(c);
    points.AddMarker(glm::vec3(0.0f, 3.0f, 0.0f), 5, c);
    points.AddMarker(glm::vec3(0.0f, 4.0f, 0.0f), 5, c);
    points.AddMarker(glm::vec3(0.0f, 5.0f, 0.0f), 5, c);
    points.EndStroke(c);
    EXPECT_EQ(Ids(points.GetMarkers(c)), (std::vector<int>{4, 5, 6, 7, 8}));
    points.Undo(c, m_project);
    EXPECT_EQ(Ids(points.GetMarkers(c)), (std::vector<int>{4, 5})) << "the second stroke";
    points.Undo(c, m_project);
    EXPECT_TRUE(points.GetMarkers(c).empty()) << "the first stroke";
    points.SetChanged(false);
    points.Undo(c, m_project);
    EXPECT_FALSE(points.GetChanged()) << "nothing left to undo";

    // Loading twice holds each marker once, ids from 0 in document order.
    points.AddMarker(glm::vec3(0.0f, 6.0f, 0.0f), 6, c);
    Json::Value document;
    points.WriteJSON(document);
    ASSERT_TRUE(points.ReadJSON(document, m_project));
    ASSERT_TRUE(points.ReadJSON(document, m_project));
    std::vector<int> all;
    for (const Record& label : {a, b, c})
    {
        const std::vector<int> ids = Ids(points.GetMarkers(label));
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << label->label;
        all.insert(all.end(), ids.begin(), ids.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3}));
    Json::Value again;
    EXPECT_EQ(points.WriteJSON(again), document);

    // A stroke after loading undoes alone: the loaded markers stay, on the
    // label under review and on the others.
    Review(a);
    const std::vector<Marker> loaded = points.GetMarkers(a);
    points.AddMarker(glm::vec3(5.0f), 1, a);
    points.AddMarker(glm::vec3(6.0f), 1, a);
    points.EndStroke(a);
    points.Undo(a, m_project);
    points.Undo(a, m_project);
    EXPECT_EQ(Ids(points.GetMarkers(a)), Ids(loaded));
    EXPECT_EQ(points.GetMarkers(b).size(), 1u);
    EXPECT_EQ(points.GetMarkers(c).size(), 1u);
}

// An edit made outside review mode is stored at the first update in review
// mode and not before; "demoMode" does not hold the write back.
TEST_F(MeshReview, StoringFollowsReviewMode)
{
    Open("stored");
    const bool demo = ConfigManager::GetBoolVariable("demoMode");
    ConfigManager::SetBoolVariable("demoMode", true);
    const Record a = Label("a");
    ASSERT_FALSE(Set().GetReviewMode());
    Points().AddMarker(glm::vec3(1.0f, 2.0f, 3.0f), 4, a);
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    EXPECT_EQ(OnReview(R"PY(expect("before review mode", review(), None))PY"), "ok");

    Review(a);
    Frame();
    EXPECT_EQ(OnReview(R"PY(
d = review()["meshReview"]
expect("stored", [(e["label"], e["pointMarkers"]) for e in d], [("a", [{"color": 4, "x": 1.0, "y": 2.0, "z": 3.0}])])
)PY"),
              "ok");
    ConfigManager::SetBoolVariable("demoMode", demo);
}

// The markers of the label under review are drawn in their colours where
// numpy projects them through the mesh set's matrix, as large as
// "radiusMultiplier" makes them; the other label's markers, the eraser's
// colour and everything outside review mode are not drawn.
TEST_F(MeshReview, MarkersAreDrawnWhereNumpyProjectsThem)
{
    Open("drawn");
    const Record a = Label("a");
    const Record b = Label("b");
    // A square per label, at a corner away from the markers.
    for (const Record& label : {a, b})
    {
        const float x = label == a ? 0.0f : 0.6f;
        std::vector<float> vertices = {x, 0.0f, 1.0f, 0.0f, x + 0.5f, 0.0f, 1.0f, 0.0f,
                                       x + 0.5f, 0.5f, 1.0f, 0.0f, x, 0.5f, 1.0f, 0.0f};
        auto mesh = std::make_shared<SurfaceMesh>("cell_" + label->label);
        mesh->SetVertices(vertices, 4);
        std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3};
        mesh->SetIndices32(indices);
        mesh->SetBoundingBox(glm::vec3(x, 0.0f, 1.0f), glm::vec3(x + 0.5f, 0.5f, 1.0f));
        mesh->BuildCollisionMesh(false);
        mesh->SetUnsaved(false);
        mesh->Upload(true);
        mesh->SetLabelRecords({label});
        Set().AddMesh(mesh);
    }
    const glm::mat4 setMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(-1.5f, -1.0f, -0.5f)) *
                                glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0.0f, 0.0f, 1.0f)) *
                                glm::scale(glm::mat4(1.0f), glm::vec3(0.8f));
    Set().SetTransform(setMatrix, false);
    Review(a);
    MeshReviewPointManager& points = Points();
    points.AddMarker(glm::vec3(2.0f, 0.5f, 2.5f), 0, a);
    points.AddMarker(glm::vec3(3.0f, -0.5f, 2.5f), glm::vec3(0.0f, 0.0f, 1.0f), 3, a);
    points.AddMarker(glm::vec3(0.5f, 1.5f, 2.5f), 2, a);
    points.AddMarker(glm::vec3(3.5f, 1.0f, 2.5f), 7, a);
    points.AddMarker(glm::vec3(1.5f, 2.0f, 2.5f), 3, b);
    points.EndStroke(a);

    const QX::Camera camera = ModelCamera(*m_project->GetTransformation(), 0.015f);
    const glm::mat4 worldView = camera.GetViewMatrix() * m_project->GetTransformation()->GetCorrectedTransform();
    // argv[2..4]: projection, world-view and mesh set matrices; argv[5] the
    // marker size in the room (the view is rigid); argv[6] per marker "x,y,z,want" with want the lit
    // channels ("100" red, "110" yellow) or "0" for nothing drawn there.
    const char* const check = R"PY(
import sys
import numpy as np
img = np.load(sys.argv[1]).astype(np.int32)[..., :3]
h, w = img.shape[:2]
P, WV, S = [np.array([float(x) for x in a.split(',')]).reshape(4, 4).T for a in sys.argv[2:5]]
size = float(sys.argv[5])
yy, xx = np.mgrid[0:h, 0:w]
problems = []
for item in sys.argv[6].split(';'):
    x, y, z, want = item.split(',')
    clip = P @ WV @ S @ np.array([float(x), float(y), float(z), 1.0])
    px = (clip[0] / clip[3] * 0.5 + 0.5) * w
    py = (1 - (clip[1] / clip[3] * 0.5 + 0.5)) * h
    r = 0.5 * size * P[0, 0] * w / 2
    d = np.hypot(xx + 0.5 - px, yy + 0.5 - py)
    where = '(%s, %s, %s) -> (%.1f, %.1f) r %.1f' % (x, y, z, px, py, r)
    if want == '0':
        near = img[d <= r + 1.5]
        if near.max() > 20:
            problems.append('%s: drawn, %s' % (where, near.max(axis=0).tolist()))
        continue
    on = [k for k in range(3) if want[k] == '1']
    off = [k for k in range(3) if want[k] == '0']
    inner = img[d <= 0.5 * r]
    if len(inner) == 0 or inner[:, on].min() < 60 or (inner[:, on].min(axis=1) - inner[:, off].max(axis=1)).min() < 40:
        problems.append('%s: not its colour inside, %s' % (where, inner.tolist()))
    ring = img[(d >= r + 1.5) & (d <= r + 4)]
    if ring[:, on].max() > 25:
        problems.append('%s: lit beyond its size, %s' % (where, ring.max(axis=0).tolist()))
print('\n'.join(problems) or 'ok')
sys.exit(1 if problems else 0)
)PY";
    const float multiplier = ConfigManager::GetFloatVariable("radiusMultiplier");
    auto expect = [&](const char* what, float radiusMultiplier, const std::string& cases) {
        ConfigManager::SetFloatVariable("radiusMultiplier", radiusMultiplier);
        OrvTest::Pixels<uint8_t> pixels;
        for (int frame = 0; frame < 4; ++frame)
            pixels = DrawProjectFrame(m_project, camera);
        std::ostringstream size;
        size.precision(9);
        size << radiusMultiplier * points.GetMarkerRadius();
        const OrvTest::ProcessResult r = OrvTest::CheckPixels(
            check, pixels,
            {MatrixText(camera.GetProjectionMatrix()), MatrixText(worldView), MatrixText(Set().GetMeshSetMatrix()),
             size.str(), cases});
        EXPECT_EQ(r.exitCode, 0) << what << ": " << r.output;
    };
    const std::string drawn = "2,0.5,2.5,100;3,-0.5,2.5,010;0.5,1.5,2.5,110";
    const std::string absent = "3.5,1,2.5,0;1.5,2,2.5,0";
    // Markers 8 pixels across, then 16.
    const float eight = 8.0f * 0.015f * std::cbrt(glm::determinant(glm::mat3(
                                            m_project->GetTransformation()->GetCorrectedTransform()))) /
                        points.GetMarkerRadius();
    expect("review of a", eight, drawn + ";" + absent);
    expect("twice the size", 2.0f * eight, drawn + ";" + absent);
    Set().SetReviewMode(false);
    expect("review mode off", eight, "2,0.5,2.5,0;3,-0.5,2.5,0;0.5,1.5,2.5,0");
    ConfigManager::SetFloatVariable("radiusMultiplier", multiplier);
}
