// A project's placement against a numpy model of the same matrices: a table
// of operations in and out of mirror mode, every getter compared after each.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "projects/usercoordinateframetransformation.h"
#include "qxframework/numpyvalues.h"

using CameraTest::ExpectNear;
using CameraTest::RunNumpy;

namespace
{
// argv[1]: one step a line, "operation number...". The model keeps the
// placement as the matrices T(position), R, S(scale) and the frame as
// T(origin), F; after each step it prints what every getter must return.
const char* const k_model = R"(
import sys
def T(v):
    m = np.identity(4); m[:3, 3] = v; return m
def S(v):
    return np.diag([v[0], v[1], v[2], 1.0])
def out(name, v):
    print(name, *np.asarray(v, dtype=np.float64).T.reshape(-1))
lo, hi = np.array([-1.0] * 3), np.array([1.0] * 3)
C, P, R, s = np.ones(3), np.zeros(3), np.identity(4), np.ones(3)
O, F, mirror = np.zeros(3), np.identity(4), False
def matrix():
    return (T(O) if mirror else np.identity(4)) @ F @ T(P) @ R @ S(s)
def decompose(m):
    global P, R, s
    P = m[:3, 3].copy()
    mean = sum(np.linalg.norm(m[:3, c]) for c in range(3)) * 0.33333334
    s = np.array([mean] * 3)
    R = np.identity(4); R[:3, :3] = m[:3, :3] / mean
def fit():
    e = np.max(hi - lo)
    return 0.01 if e == 0 else 1.0 / e
def reset():
    global P, R, s, O
    f = fit()
    P = np.zeros(3) if mirror else np.array([0, 0.25, 1.4]) - (lo + hi) / 2 * f
    R, s = np.identity(4), np.array([f] * 3)
    O = np.array([0, 0.3, 1.4]) if mirror else np.zeros(3)
point = np.array([0.3, -1.2, 2.5, 1.0])
direction = np.array([0.5, 0.25, -1.0, 0.0])
for i, line in enumerate(sys.argv[1].strip().split('\n')):
    op, *a = line.split()
    a = [float(x) for x in a]
    mat = np.array(a).reshape(4, 4).T if len(a) == 16 else None
    if op == 'Reset': reset()
    elif op == 'SetBoundingBox': lo, hi = np.array(a[:3]), np.array(a[3:])
    elif op == 'SetPosition': P = np.array(a) - O
    elif op == 'SetRotation': R = mat @ np.linalg.inv(F)
    elif op == 'SetScale': s = np.array([a[0]] * 3)
    elif op == 'SetFrameOrigin': O = np.array(a)
    elif op == 'SetFrameRotation': F = mat
    elif op == 'SetCorrection': C = np.array(a)
    elif op == 'SetWorldMatrix': decompose(np.linalg.inv(T(O) @ F) @ mat)
    elif op == 'SetMatrix': decompose(mat)
    elif op == 'Rotate': R = R @ mat
    elif op == 'SetMirrorMode':
        changed = bool(a[0]) != mirror
        mirror = bool(a[0])
        if changed: reset()
        print('%d_changed' % i, 1.0 if changed else 0.0)
    corrected = matrix() @ S(C)
    toFrame = np.linalg.inv(T(O) @ F)
    p = '%d_' % i
    out(p + 'matrix', matrix()); out(p + 'corrected', corrected)
    out(p + 'inverseCorrected', np.linalg.inv(corrected)); out(p + 'local', T(P) @ R @ S(s))
    out(p + 'position', P + O); out(p + 'scale', [s[0]]); out(p + 'worldRotation', F @ R)
    out(p + 'worldToModel', (np.linalg.inv(corrected) @ point)[:3])
    out(p + 'modelToWorld', (corrected @ point)[:3])
    out(p + 'worldToFrame', (toFrame @ point)[:3])
    out(p + 'rayOrigin', (toFrame @ point)[:3]); out(p + 'rayDirection', (toFrame @ direction)[:3])
    out(p + 'lengthScale', [2.0 * np.linalg.norm(np.linalg.inv(corrected)[:, 0])])
    out(p + 'fitScale', [fit()])
)";

// One operation of the table. The same entry is written as a line of the numpy script and carried
// out by Apply, so both sides get the same numbers. The model takes exactly 16 arguments for a
// matrix; other counts stay plain numbers.
struct Step
{
    std::string op;
    std::vector<float> args;
};

// Writes the matrix column after column, so the translation lands at indices 12 to 14. The model's
// reshape(4, 4).T undoes this order, and its out() prints matrices in the same order.
std::vector<float> Flat(const glm::mat4& m)
{
    std::vector<float> v;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            v.push_back(m[c][r]);
    return v;
}

// Widens the floats to doubles so that a matrix computed here can be the expected value where
// numpy's output otherwise stands.
std::vector<double> Doubles(const glm::mat4& m)
{
    const std::vector<float> v = Flat(m);
    return std::vector<double>(v.begin(), v.end());
}

// The inverse of Flat: element c * 4 + r is column c, row r. It needs 16 values, as the index is
// not checked.
glm::mat4 Mat(const std::vector<float>& v)
{
    glm::mat4 m(1.0f);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m[c][r] = v[static_cast<size_t>(c * 4 + r)];
    return m;
}

// Takes three values from index at; the upper corner of a bounding box starts at 3. The caller
// must supply at + 3 values.
glm::vec3 Vec(const std::vector<float>& v, size_t at = 0)
{
    return glm::vec3(v[at], v[at + 1], v[at + 2]);
}

// The axis may have any length but zero, since glm::rotate normalises it: (1, 2, 3) is passed as
// it is below.
glm::mat4 Rotation(float degrees, const glm::vec3& axis)
{
    return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), axis);
}

// Carries out one step on the placement under test. changed is written by SetMirrorMode alone, so
// the caller must set it beforehand. The model's chain of operations has no final else and would
// pass over a misspelt name in silence; the failure in the last branch catches it.
void Apply(UserCoordinateFrameTransformation& t, const Step& step, bool& changed)
{
    const std::string& op = step.op;
    const std::vector<float>& a = step.args;
    if (op == "Reset")
        t.Reset();
    else if (op == "SetBoundingBox")
        t.SetBoundingBox(Vec(a), Vec(a, 3));
    else if (op == "SetPosition")
        t.SetPosition(Vec(a));
    else if (op == "SetRotation")
        t.SetRotation(Mat(a));
    else if (op == "SetScale")
        t.SetScale(a[0]);
    else if (op == "SetFrameOrigin")
        t.SetFrameOrigin(Vec(a));
    else if (op == "SetFrameRotation")
        t.SetFrameRotation(Mat(a));
    else if (op == "SetCorrection")
        t.SetCorrection(Vec(a));
    else if (op == "SetWorldMatrix")
        t.SetWorldMatrix(Mat(a));
    else if (op == "SetMatrix")
        t.SetMatrix(Mat(a));
    else if (op == "Rotate")
        t.Rotate(Mat(a));
    else if (op == "SetMirrorMode")
        changed = t.SetMirrorMode(a[0] != 0.0f);
    else
        ADD_FAILURE() << "unknown step " << op;
}
} // namespace

// Runs one placement through the whole table, so each step starts from the state the former ones
// left. The script prints its values under the step's index, as in "3_matrix", and the loop below
// builds the same keys.
TEST(UserCoordinateFrameTransformation, OperationsMatchTheNumpyModel)
{
    // Columns of lengths 1, 2 and 3 (mean 2) under a rotation.
    const glm::mat4 unequal =
        glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, -1.0f, 2.0f)) * Rotation(35.0f, glm::vec3(1, 2, 3)) *
        glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    // A uniform scale of 0.25, the counterpart to unequal: taking it apart gives a scale of 0.25
    // and a true rotation.
    const glm::mat4 placed = glm::translate(glm::mat4(1.0f), glm::vec3(-0.2f, 0.4f, 1.1f)) *
                             Rotation(-70.0f, glm::vec3(0, 1, 0)) * glm::scale(glm::mat4(1.0f), glm::vec3(0.25f));
    // The order matters. The frame origin is set before the position, so the local position
    // becomes (1, 2, 3) - (0.2, -0.1, 0.5) = (0.8, 2.1, 2.5), and the frame's rotation comes
    // before SetRotation, which has to divide it out. The second SetMirrorMode 1 must leave the
    // placement alone. The last box is a point, where the fit scale is 0.01. Reset keeps the
    // correction and the frame rotation, so both act to the end.
    const std::vector<Step> steps = {
        {"Reset", {}},
        {"SetFrameOrigin", {0.2f, -0.1f, 0.5f}},
        {"SetPosition", {1.0f, 2.0f, 3.0f}},
        {"SetFrameRotation", Flat(Rotation(30.0f, glm::vec3(0, 1, 0)))},
        {"SetRotation", Flat(Rotation(40.0f, glm::vec3(1, 0, 0)))},
        {"SetScale", {0.7f}},
        {"SetCorrection", {1.0f, 2.0f, 0.5f}},
        {"Rotate", Flat(Rotation(25.0f, glm::vec3(0, 0, 1)))},
        {"SetWorldMatrix", Flat(unequal)},
        {"SetMatrix", Flat(placed)},
        {"SetMirrorMode", {1.0f}},
        {"SetPosition", {0.4f, 1.0f, -0.5f}},
        {"SetWorldMatrix", Flat(placed)},
        {"SetMirrorMode", {1.0f}},
        {"SetBoundingBox", {-2.0f, -1.0f, -3.0f, 4.0f, 1.0f, 0.0f}},
        {"Reset", {}},
        {"SetMirrorMode", {0.0f}},
        {"SetBoundingBox", {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {"Reset", {}},
    };
    std::ostringstream script;
    // Nine significant digits bring a float back exactly, so rounding in the text adds no
    // difference of its own.
    script.precision(9);
    for (const Step& step : steps)
    {
        script << step.op;
        for (float v : step.args)
            script << ' ' << v;
        script << '\n';
    }
    CameraTest::Values numpy = RunNumpy(k_model, {script.str()});

    // The point and direction are also written out in the script and must be changed in both
    // places.
    const glm::vec3 point(0.3f, -1.2f, 2.5f);
    const glm::vec3 direction(0.5f, 0.25f, -1.0f);
    const std::vector<double> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    UserCoordinateFrameTransformation t;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE(std::to_string(i) + " " + steps[i].op);
        bool changed = false;
        Apply(t, steps[i], changed);
        const std::string p = std::to_string(i) + "_";
        // The model prints this key for mirror mode steps alone.
        if (steps[i].op == "SetMirrorMode")
        {
            EXPECT_EQ(changed ? 1.0 : 0.0, numpy[p + "changed"].at(0));
        }
        ExpectNear(t.GetMatrix(), numpy[p + "matrix"], 1e-4, "matrix");
        ExpectNear(t.GetCorrectedTransform(), numpy[p + "corrected"], 1e-4, "corrected");
        // Looser than the forward matrix, because small scales make large inverses. After the last
        // step the z translation is -1.39 / (0.01 x 0.5) = -278, where neighbouring floats are
        // already about 3e-5 apart.
        ExpectNear(t.GetInverseCorrectedTransform(), numpy[p + "inverseCorrected"], 1e-3, "inverse corrected");
        // The script prints no plain inverse, so the product with the matrix is held against
        // identity.
        ExpectNear(t.GetInverseMatrix() * t.GetMatrix(), identity, 1e-4, "inverse matrix");
        ExpectNear(t.GetLocalMatrix(), numpy[p + "local"], 1e-4, "local");
        // The position includes the frame origin in both modes, while the matrix applies the
        // origin in mirror mode alone, so this can differ from the matrix's translation.
        ExpectNear(t.GetPosition(), numpy[p + "position"], 1e-5, "position");
        EXPECT_NEAR(t.GetScale(), numpy[p + "scale"].at(0), 1e-6);
        // After the step with unequal columns this is no pure rotation: dividing by the mean 2
        // leaves columns of lengths 0.5, 1 and 1.5.
        ExpectNear(t.GetWorldRotation(), numpy[p + "worldRotation"], 1e-5, "world rotation");
        ExpectNear(t.WorldToModel(point), numpy[p + "worldToModel"], 1e-3, "world to model");
        ExpectNear(t.ModelToWorld(point), numpy[p + "modelToWorld"], 1e-4, "model to world");
        ExpectNear(t.WorldToFrame(point), numpy[p + "worldToFrame"], 1e-5, "world to frame");
        // The origin moves as a point and the direction as a vector with w = 0, so the frame
        // origin shifts the first and not the second.
        const ITransformation::Ray ray = t.WorldRayToFrame({point, direction});
        ExpectNear(ray.first, numpy[p + "rayOrigin"], 1e-5, "ray origin");
        ExpectNear(ray.second, numpy[p + "rayDirection"], 1e-5, "ray direction");
        // The length of a world x segment of 2 in model units: after the first Reset the scale is
        // 0.5, which gives 4.
        EXPECT_NEAR(t.GetLengthScale(2.0f), numpy[p + "lengthScale"].at(0), 1e-3);
        EXPECT_NEAR(t.GetFitScale(), numpy[p + "fitScale"].at(0), 1e-7);
    }
}

// The cases users meet: the default placement, a position that survives any
// frame origin, a mirror mode set twice, a box without extent.
TEST(UserCoordinateFrameTransformation, EdgeCases)
{
    UserCoordinateFrameTransformation t;
    t.Reset();
    // The default box runs from -1 to 1, so its longest side of 2 gives a scale of 1 / 2.
    EXPECT_EQ(t.GetScale(), 0.5f);
    EXPECT_EQ(t.GetPosition(), glm::vec3(0.0f, 0.25f, 1.4f));

    t.SetFrameOrigin(glm::vec3(3.0f, -4.0f, 5.0f));
    t.SetPosition(glm::vec3(0.5f, 0.5f, 0.5f));
    // The origin is taken off when the position is stored and added back when it is read. These
    // numbers are exact in binary, so equality holds.
    EXPECT_EQ(t.GetPosition(), glm::vec3(0.5f, 0.5f, 0.5f));
    // Outside mirror mode the matrix leaves the frame origin out.
    EXPECT_EQ(glm::vec3(t.GetMatrix()[3]), glm::vec3(-2.5f, 4.5f, -4.5f));

    EXPECT_TRUE(t.SetMirrorMode(true));
    EXPECT_EQ(t.GetFrameOrigin(), glm::vec3(0.0f, 0.3f, 1.4f));
    // Any scale other than the fit scale of 0.5 serves here: a second reset would overwrite it and
    // show.
    t.SetScale(2.0f);
    EXPECT_FALSE(t.SetMirrorMode(true));
    EXPECT_EQ(t.GetScale(), 2.0f) << "no reset without a change";

    t.SetBoundingBox(glm::vec3(2.0f), glm::vec3(2.0f));
    EXPECT_EQ(t.GetFitScale(), 0.01f);
    ITransformation& base = t;
    EXPECT_EQ(base.GetFrameRotation(), glm::mat4(1.0f));
}

// The grab tool carries a placement with SetWorldMatrix(move x GetMatrix())
// every frame: under a rotated frame, in mirror mode or not, a held hand
// moves nothing and thirty small moves add up to their product.
TEST(UserCoordinateFrameTransformation, CarriesUnderARotatedFrameAreRigid)
{
    // A move of a few millimetres, if a unit is a metre, and 1.5 degrees; thirty of them turn 45
    // degrees in all.
    const glm::mat4 step = glm::translate(glm::mat4(1.0f), glm::vec3(0.002f, -0.001f, 0.003f)) *
                           Rotation(1.5f, glm::normalize(glm::vec3(0.3f, 1.0f, -0.2f)));
    for (bool mirror : {true, false})
    {
        SCOPED_TRACE(mirror ? "mirror mode" : "desk");
        UserCoordinateFrameTransformation t;
        t.SetMirrorMode(mirror);
        // This has to come before SetRotation, which stores the wanted world rotation relative to
        // the frame rotation of that moment.
        t.SetFrameRotation(Rotation(40.0f, glm::vec3(0, 1, 0)));
        t.SetRotation(Rotation(-25.0f, glm::vec3(1, 0, 0)));
        const glm::mat4 start = t.GetMatrix();
        t.SetWorldMatrix(t.GetMatrix());
        ExpectNear(t.GetMatrix(), Doubles(start), 1e-5, "held still");
        // The expected product is never split into position, rotation and scale, so any drift from
        // thirty such splits in SetWorldMatrix shows as a difference.
        glm::mat4 want = start;
        for (int frame = 0; frame < 30; ++frame)
        {
            t.SetWorldMatrix(step * t.GetMatrix());
            want = step * want;
        }
        ExpectNear(t.GetMatrix(), Doubles(want), 1e-4, "carried");
    }
}

// The bounding box's twelve edges in model space, dashed with dashes of 0.1
// world units (expressed in model units) and lines 0.005 wide, in the
// caller's colour; nothing for a point, a box of 100 world units or more,
// or no renderer.
TEST(UserCoordinateFrameTransformation, DrawBoundingBox)
{
    UserCoordinateFrameTransformation placement;
    // Three different half sizes tell the axes apart, and the box is centred on zero so that one
    // absolute value tests both opposite faces.
    const glm::vec3 half(2.0f, 1.0f, 3.0f);
    placement.SetBoundingBox(-half, half);
    placement.SetScale(0.5f);
    placement.SetCorrection(glm::vec3(2.0f, 1.0f, 1.0f));
    placement.SetPosition(glm::vec3(0.3f, 0.2f, 1.0f));
    GeometryRenderer geometry(8);
    placement.DrawBoundingBox(&geometry, glm::ivec4(200, 100, 50, 255));
    const std::vector<GeometryRenderer::Vertex>& vertices = geometry.GetVertices();
    ASSERT_GT(vertices.size(), 16u);
    // Two vertices make one dash, so an odd count would mean half a line.
    ASSERT_EQ(vertices.size() % 2, 0u);
    // Several edges meet at a corner, so it turns up more than once. Rounding lets the repeats
    // fall together in the set.
    std::set<std::vector<float>> corners;
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        const GeometryRenderer::Vertex& vertex = vertices[i];
        EXPECT_FLOAT_EQ(vertex.size, 0.005f);
        EXPECT_EQ(glm::ivec4(vertex.color), glm::ivec4(200, 100, 50, 255));
        // On an edge: at least two coordinates on the box's faces.
        int onFaces = 0;
        for (int axis = 0; axis < 3; ++axis)
            onFaces += std::abs(std::abs(vertex.position[axis]) - half[axis]) < 1e-5f;
        EXPECT_GE(onFaces, 2) << i;
        if (onFaces == 3)
            corners.insert({std::round(vertex.position.x), std::round(vertex.position.y), std::round(vertex.position.z)});
    }
    // All eight corners appear only if the dashes reach the ends of the edges.
    EXPECT_EQ(corners.size(), 8u);
    // inverse(M) (0.1, 0, 0, 0) = (0.1 / (0.5 x 2), 0, 0): dashes 0.1 long.
    EXPECT_NEAR(glm::length(vertices[1].position - vertices[0].position), 0.1f, 1e-5f);

    // One renderer collects the cases that draw nothing, so a vertex from any of them fails the
    // check at the end.
    GeometryRenderer none(8);
    placement.SetBoundingBox(glm::vec3(1.0f), glm::vec3(1.0f));
    placement.DrawBoundingBox(&none, glm::ivec4(255));
    // At scale 0.5 the 400 model units are 200 world units along y and z, and 400 along x with its
    // correction of 2, well past the limit.
    placement.SetBoundingBox(glm::vec3(-200.0f), glm::vec3(200.0f));
    placement.DrawBoundingBox(&none, glm::ivec4(255));
    placement.DrawBoundingBox(nullptr, glm::ivec4(255));
    EXPECT_TRUE(none.GetVertices().empty());
}
