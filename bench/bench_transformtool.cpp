// The transformation tool in a running engine (its window under Xvfb) with
// the scripted headset, on a converted 16^3 volume:
//  - both hands holding the project: both tools' Update per frame (one-hand
//    targets, the two-hand step applied to the project, the gizmos), next to
//    the bare glm work of that frame measured in the same run, and the
//    allocations of the tools' frames after warm-up;
//  - PickMeshSet at a press on a closed sphere of about 100k triangles (the
//    tip inside it), next to a brute-force pass over the same triangles with
//    the same triangle tests (a sphere touch and a ray crossing each).
// The geometry renderer is emptied after each frame and not drawn.
// Usage: bench_transformtool [frames, default 2000]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "benchsupport.h"
#include "common/allocationwatch.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "platform/collision/triangletests.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "toolchain/components/transformation/transformationtool.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vrselector/vrselector.h"

namespace
{
// Writes to a volatile have to be carried out, so the optimizer cannot drop matrix work whose
// result nothing else reads.
volatile float g_sink = 0.0f;

// What one hand's frame does with matrices while both hands hold one
// project: the grab pose now, the one-hand target, and the two-hand target
// (midpoint and hand vector in the start's coordinates, the half turn, the
// scale about the start midpoint).
glm::mat4 BareHandFrame(const glm::mat4& pose, const glm::mat4& grab, const glm::mat4& start,
                        const glm::mat4& startInverse, const glm::vec3& h1, const glm::vec3& h2,
                        const glm::vec3& startVector, const glm::vec3& startMidpoint, const glm::mat4& frame)
{
    const glm::vec3 w(pose[3]);
    const glm::vec3 f(glm::inverse(frame) * glm::vec4(w, 1.0f));
    // The mat3 round trip drops the frame's translation; the transpose equals the inverse as long
    // as what is left is a pure rotation.
    const glm::mat4 c = glm::translate(glm::mat4(1.0f), f) * glm::transpose(glm::mat4(glm::mat3(frame))) * pose;
    // Applies the change since the grab to the start transform: while c still equals grab, the
    // product is start itself.
    const glm::mat4 target = c * glm::inverse(grab) * start;
    // The one-hand target is not part of the return value, so it has to reach the sink here or its
    // computation could vanish from the measurement.
    g_sink = g_sink + target[3][0];
    // The midpoint is a point (w = 1) and takes the inverse's translation; the hand vector below
    // is a direction and goes through the 3x3 part alone.
    const glm::vec3 m(startInverse * glm::vec4(0.5f * (h1 + h2), 1.0f));
    const glm::vec3 v = glm::mat3(startInverse) * (h1 - h2);
    const glm::vec3 a = glm::normalize(startVector);
    const glm::vec3 b = glm::normalize(v);
    const glm::vec3 axis = glm::cross(a, b);
    // For unit vectors, (1 + dot, cross) normalized is the rotation from a to b, without any
    // trigonometry: a = (1,0,0) and b = (0,1,0) give (1,0,0,1) / sqrt(2), 90 degrees about z. This
    // is why both vectors are normalized first.
    const glm::quat q = glm::normalize(glm::quat(1.0f + glm::dot(a, b), axis.x, axis.y, axis.z));
    // Halfway to the identity quaternion leaves half the angle, so a 90 degree turn becomes 45.
    const glm::quat r = glm::mix(q, glm::quat(1.0f, 0.0f, 0.0f, 0.0f), 0.5f);
    // The ratio of the hand distances: a start vector of length 0.3 and hands now 0.45 apart give
    // 1.5.
    const float scale = glm::distance(h1, h2) / glm::length(startVector);
    // Read from the right: the start midpoint goes to the origin, scale and turn act there, and
    // the result moves to the current midpoint. So the start midpoint lands exactly on m, whatever
    // the scale and the turn.
    return start * glm::translate(glm::mat4(1.0f), m) * glm::mat4_cast(r) *
           glm::scale(glm::mat4(1.0f), glm::vec3(scale)) * glm::translate(glm::mat4(1.0f), -startMidpoint);
}

// A closed UV sphere of radius 1 about the origin: rings x segments quads.
std::shared_ptr<SurfaceMesh> Sphere(int rings, int segments, std::vector<glm::vec3>& positions,
                                    std::vector<uint32_t>& triangles)
{
    // The mesh takes four floats per vertex, the brute-force pass plain vec3 positions. Both are
    // filled in the same loop, so one index list serves the two of them.
    std::vector<float> vertices;
    // The bound is inclusive, so there are rings + 1 rows with a whole row at each pole. The
    // vertices of a pole row coincide, which makes one triangle of each quad next to a pole
    // degenerate.
    for (int i = 0; i <= rings; ++i)
    {
        const float theta = 3.14159265f * static_cast<float>(i) / static_cast<float>(rings);
        // The seam column is not repeated; the index loop wraps round to column 0 instead.
        for (int j = 0; j < segments; ++j)
        {
            const float phi = 6.2831853f * static_cast<float>(j) / static_cast<float>(segments);
            const glm::vec3 p(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
            positions.push_back(p);
            vertices.insert(vertices.end(), {p.x, p.y, p.z, 0.0f});
        }
    }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j)
        {
            const uint32_t a = static_cast<uint32_t>(i * segments + j);
            // The modulo closes the surface. With 224 segments, i = 0 and j = 223 give a = 223, b
            // = 0, c = 447 and d = 224. A gap here could spoil the crossing parity that main
            // checks.
            const uint32_t b = static_cast<uint32_t>(i * segments + (j + 1) % segments);
            const uint32_t c = a + static_cast<uint32_t>(segments);
            const uint32_t d = b + static_cast<uint32_t>(segments);
            // The two triangles share the diagonal b-c, and both are wound counter-clockwise seen
            // from outside.
            triangles.insert(triangles.end(), {a, c, b, b, c, d});
        }
    auto mesh = std::make_shared<SurfaceMesh>("sphere");
    // The mesh is handed a copy, so the caller's triangle list stays as filled here for the
    // brute-force pass.
    std::vector<uint32_t> indices = triangles;
    mesh->SetVertices(vertices, 4);
    mesh->SetIndices32(indices);
    mesh->BuildCollisionMesh(false);
    return mesh;
}

} // namespace

int main(int argc, char** argv)
{
    // At least 10, also for text that is no number (atoi gives 0), so the divisions by frames
    // below have a nonzero divisor.
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "bench_transformtool: no display (run it under xvfb-run -a)\n");
        return 1;
    }
    const std::filesystem::path top = OrvBench::EngineBenchFolder("bench_transformtool", ORV_RESOURCE_FOLDER);
    if (top.empty())
        return 1;
    const std::string orv = OrvBench::EightBitProject(top, "volume", 16, ORV_HOST_PATH);
    if (orv.empty())
    {
        std::fprintf(stderr, "bench_transformtool: the volume could not be converted\n");
        return 1;
    }
    int status = 1;
    {
        ExecutionDriver driver;
        if (!OrvBench::StartEngine("bench_transformtool", driver))
            return 1;
        driver.BringForeground();
        Core* core = driver.GetApp()->GetCore();
        // The maker has to be registered before the state change that creates the device; the cast
        // below then confirms that the selector really holds a ScriptedVR.
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [](Core*) { return std::make_shared<ScriptedVR>(); });
        const bool started = core->GetVRSelector()->TrySetState(VRSelector::VR_STATE_OPENVR);
        const auto vr = std::dynamic_pointer_cast<ScriptedVR>(core->GetVRSelector()->GetVR());
        // Half a turn about y, which sends x to -x and z to -z.
        const glm::quat back = glm::angleAxis(3.14159265f, glm::vec3(0.0f, 1.0f, 0.0f));
        // Evaluated in order, so the project is opened only once the scripted headset is running.
        if (!started || !vr || !driver.GetApp()->OpenProjectByPath(orv))
        {
            std::fprintf(stderr, "bench_transformtool: no scripted headset or no project\n");
            return 1;
        }
        vr->SetHandPose(VRScript::HAND_LEFT, glm::vec3(-0.15f, 1.1f, -0.25f), back);
        vr->SetHandPose(VRScript::HAND_RIGHT, glm::vec3(0.15f, 1.1f, -0.25f), back);
        for (int i = 0; i < 5; ++i)
            driver.Update();
        const std::shared_ptr<Toolchain> tools = core->GetMenuStateMachine()->GetToolchain();
        // Index 0 is the tool fetched with true, whose controller is used as the right hand
        // further down; index 1 is the left. A missing toolchain or tool gives null entries,
        // caught by one check below.
        const std::shared_ptr<Tool> hands[2] = {tools ? tools->GetActiveTool(true) : nullptr,
                                                tools ? tools->GetActiveTool(false) : nullptr};
        TransformationTool* logic[2] = {hands[0] ? hands[0]->GetComponent<TransformationTool>() : nullptr,
                                        hands[1] ? hands[1]->GetComponent<TransformationTool>() : nullptr};
        VoxelProject* project = core->GetCurrentProject();
        if (!logic[0] || !logic[1] || !project)
        {
            std::fprintf(stderr, "bench_transformtool: no transformation tool in both hands\n");
            return 1;
        }
        // Both hands take hold, then move apart with a twist.
        vr->SetPressed(VRScript::HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
        // A full engine frame after each press lets the right hand take hold alone first, with the
        // left joining a frame later.
        driver.Update();
        vr->SetPressed(VRScript::HAND_LEFT, QX::VR::BUTTON_TRIGGER, true);
        driver.Update();
        // The hands go from 0.30 apart to sqrt(0.42^2 + 0.1^2 + 0.1^2) = 0.443, about 1.48 times
        // as far, so the two-hand step has a real scale and turn to work out.
        vr->SetHandPose(VRScript::HAND_LEFT, glm::vec3(-0.2f, 1.05f, -0.2f), back);
        vr->SetHandPose(VRScript::HAND_RIGHT, glm::vec3(0.22f, 1.15f, -0.3f),
                        glm::angleAxis(0.3f, glm::vec3(0.0f, 0.0f, 1.0f)) * back);
        driver.Update();
        // Without this check the timed Update calls could measure idle tools and still print a
        // plausible figure.
        if (logic[0]->m_grabMode != 1 || logic[1]->m_grabMode != 1)
        {
            std::fprintf(stderr, "bench_transformtool: the hands did not take hold\n");
            return 1;
        }
        GeometryRenderer* geometry = core->GetGeometryRenderer();
        // Runs the two tools' Update alone, not the engine's whole frame. The Clear keeps what
        // they submit from piling up over thousands of frames.
        const auto toolFrames = [&](int count) {
            for (int frame = 0; frame < count; ++frame)
            {
                logic[0]->Update(1.0f / 90.0f);
                logic[1]->Update(1.0f / 90.0f);
                geometry->Clear(false);
            }
        };
        // Warm-up: buffers that grow on first use do so here, before the allocation counter is
        // read.
        toolFrames(50);
        const uint64_t allocationsBefore = OrvTest::AllocationCount();
        toolFrames(frames);
        const uint64_t allocations = OrvTest::AllocationCount() - allocationsBefore;
        // Timed in a separate batch after the count, so the harness itself adds nothing to the
        // allocation figure. The time of a batch of frames is divided down to one frame.
        const double tool = OrvBench::BestSeconds([&] { toolFrames(frames); }) / frames;

        const VRHandControllerPtr right = hands[0]->GetController();
        const VRHandControllerPtr left = hands[1]->GetController();
        const QX::VRWorldTransform* world = core->GetVRWorldTransform();
        const auto pose = [&](const VRHandControllerPtr& c) {
            return glm::translate(glm::mat4(1.0f), world->LocalToWorld(c->GetPosition())) *
                   world->RotateToWorld(c->GetOrientation());
        };
        // The poses, the frame and the tips are read once, outside the timed loop. The hands stand
        // still during the tool frames as well, so constants do for the baseline.
        const glm::mat4 poses[2] = {pose(right), pose(left)};
        const glm::mat4 frame = project->GetTransformation()->GetCorrectedTransform();
        const glm::vec3 h1 = logic[0]->GetControllerTip(right);
        const glm::vec3 h2 = logic[0]->GetControllerTip(left);
        // One frame means both hands, as in toolFrames, so the total is divided by frames and not
        // by frames times two.
        const double bare = OrvBench::BestSeconds([&] {
                                for (int f = 0; f < frames; ++f)
                                    for (int hand = 0; hand < 2; ++hand)
                                    {
                                        const glm::mat4 m = BareHandFrame(
                                            poses[hand], logic[hand]->m_grabPoseMain, TransformationTool::s_startMain,
                                            TransformationTool::s_startMainInverse, h1, h2,
                                            TransformationTool::s_startHandVectorMain,
                                            TransformationTool::s_startMidpointMain, frame);
                                        g_sink = g_sink + m[3][0];
                                    }
                            }) /
                            frames;
        // Both hands let go, and one engine frame passes, before the sphere is added; the picks
        // below then do not start from the two-hand hold.
        vr->SetPressed(VRScript::HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
        vr->SetPressed(VRScript::HAND_LEFT, QX::VR::BUTTON_TRIGGER, false);
        driver.Update();

        // The press on a mesh: the tip at the sphere's centre, a mesh
        // radius inside every face.
        std::vector<glm::vec3> positions;
        std::vector<uint32_t> triangles;
        // 224 x 224 quads of two triangles each make 100352 triangles. The call also fills
        // positions and triangles for the brute-force pass.
        const std::shared_ptr<SurfaceMesh> sphere = Sphere(224, 224, positions, triangles);
        const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr();
        set->AddMesh(sphere);
        for (int i = 0; i < 3; ++i)
            driver.Update();
        const glm::vec3 centre(set->GetMeshModelMatrix(sphere) * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        const glm::mat4 o = right->GetOrientation();
        // The controller's position is set off by 0.07 along its own z axis, since it is the tip
        // and not the tracked position that has to land on the centre.
        const glm::vec3 tracked = world->WorldToLocal(centre) + 0.07f * glm::vec3(o[2]);
        // SetHandPose takes y as up while the local space has z up: (0.1, 0.2, 1.1) is passed as
        // (0.1, 1.1, -0.2).
        vr->SetHandPose(VRScript::HAND_RIGHT, glm::vec3(tracked.x, tracked.z, -tracked.y), back);
        // Updates the headset alone: the new pose reaches the controller without an engine frame
        // in which the tools would act on it.
        vr->Update(1.0f / 90.0f);
        const int picks = 20;
        bool picked = true;
        const double pick = OrvBench::BestSeconds([&] {
                                for (int i = 0; i < picks; ++i)
                                {
                                    // PickMeshSet stands left of the &&, so it runs in every pass
                                    // even after a miss; the other way round, one miss would turn
                                    // the remaining passes into empty ones.
                                    picked = logic[0]->PickMeshSet(false, right) && picked;
                                    // Undoes the hold the pick may have set, both the mode and the
                                    // shared flag, so that each pass starts like a fresh press.
                                    logic[0]->m_grabMode = 0;
                                    TransformationTool::s_mainHeld = false;
                                }
                            }) /
                            picks;
        // Brings the tip into the sphere's own coordinates, so the brute-force pass can test the
        // raw positions without transforming any vertex.
        const glm::vec3 q(glm::inverse(set->GetMeshModelMatrix(sphere)) *
                          glm::vec4(logic[0]->GetControllerTip(right), 1.0f));
        // The direction is arbitrary: from inside a closed surface a ray crosses it an odd number
        // of times, from outside an even number.
        const Collision::Ray ray(q, glm::vec3(1.0f, 0.0f, 0.0f));
        int crossings = 0;
        bool near = false;
        const double brute = OrvBench::BestSeconds([&] {
                                 for (int i = 0; i < picks; ++i)
                                 {
                                     // Reset in every pass, so the values left at the end describe
                                     // a single pass; a sum over an even number of passes would
                                     // always be even and break the parity check.
                                     crossings = 0;
                                     near = false;
                                     for (size_t t = 0; t + 2 < triangles.size(); t += 3)
                                     {
                                         const glm::vec3& a = positions[triangles[t]];
                                         const glm::vec3& b = positions[triangles[t + 1]];
                                         const glm::vec3& c = positions[triangles[t + 2]];
                                         float hit = 0.0f;
                                         // The || stops calling the sphere test after the first
                                         // touch. With the tip at the centre, the faces are about
                                         // 1 away and the radius is 0.05, so it runs for every
                                         // triangle.
                                         near = near || Collision::SphereTriangle(q, 0.05f, a, b, c);
                                         // hit only receives the test's output value; the count
                                         // uses the returned bool.
                                         crossings += Collision::RayTriangle(ray, a, b, c, hit) ? 1 : 0;
                                     }
                                 }
                             }) /
                             picks;

        std::printf("Transformation tool, both hands holding a 16^3 project, %d frames:\n", frames);
        std::printf("  both tools' Update per frame   %9.2f us\n", tool * 1e6);
        std::printf("  bare glm work of that frame    %9.2f us  (baseline)\n", bare * 1e6);
        std::printf("  allocations after warm-up      %9llu\n", static_cast<unsigned long long>(allocations));
        std::printf("PickMeshSet on a closed sphere of %zu triangles (tip inside):\n", triangles.size() / 3);
        std::printf("  PickMeshSet                    %9.2f us  (hit: %s)\n", pick * 1e6, picked ? "yes" : "no");
        std::printf("  brute-force sphere + ray pass  %9.2f us  (baseline; %d crossings, near: %s)\n", brute * 1e6,
                    crossings, near ? "yes" : "no");
        // Success needs a hit on every pick and an odd crossing count, which confirms that the tip
        // really was inside. The times and near are only printed.
        status = picked && crossings % 2 == 1 ? 0 : 1;
    }
    return status;
}
