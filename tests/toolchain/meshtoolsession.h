#pragma once

// A running engine with the scripted headset over a converted 16 x 14 x 12
// volume with two cubes that `orvane mesh import` stored from OBJ files
// python wrote ("left.obj" tagged a and b at model x = -4, "right.obj"
// tagged c at x = +4, each 3 units wide), shared by the mesh selector and
// mesh review tests. The right hand aims its controller (not the tilted
// pointer) at world points; stored keys are read by python3-plyvel from a
// copy of the open store.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include "common/objcubes.h"
#include "engine/ovapplication.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "handsession.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"

namespace MeshToolTest
{
using HandTest::Floats;
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;
using HandTest::Mat;
using HandTest::PythonNumbers;

// Reads the store of the open project from a copy: prints "missing" or the
// value's bytes as 32-bit floats, for the experiment key's item.
const char kReadStoreItem[] = R"(
import os
import shutil
import struct
import sys
import tempfile
import plyvel
copy = os.path.join(tempfile.mkdtemp(), "db")
shutil.copytree(sys.argv[1], copy)
try:
    os.remove(os.path.join(copy, "LOCK"))
except OSError:
    pass
db = plyvel.DB(copy, create_if_missing=False)
kv = dict(db.iterator())
db.close()
n = struct.unpack_from("<i", kv.get(b"currentExp", struct.pack("<i", 7) + b"default"))[0]
key = kv.get(b"currentExp", struct.pack("<i", 7) + b"default")[4:4 + n] + b"::" + sys.argv[2].encode()
if sys.argv[3] == "prefix":
    print(len([k for k in kv if k.startswith(key)]))
elif key not in kv:
    print("missing")
else:
    v = kv[key]
    print(" ".join("%.7g" % f for f in struct.unpack("<%df" % (len(v) // 4), v)))
)";

class MeshToolSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        const std::string folder = OrvTest::MakeScratchDir("meshtool");
        const std::string name = std::filesystem::path(folder).filename().string();
        const std::string input = folder + "/" + name + ".tif";
        const std::string left = folder + "/left.obj";
        const std::string right = folder + "/right.obj";
        const OrvTest::ProcessResult made = OrvTest::RunPython(std::string(OrvTest::ObjCubesPython()) + R"(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:12, 0:14, 0:16]
tifffile.imwrite(sys.argv[1], (40 + (x * 7 + y * 5 + z * 3) % 200).astype(np.uint8))
write_cubes(((sys.argv[2], -4.0), (sys.argv[3], 4.0)))
)",
                                                               {input, left, right});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        m_orv = folder + "/out/" + name + ".orv";
        const std::string host = OrvTest::ShellQuote(ORV_HOST_PATH);
        const OrvTest::ProcessResult converted = OrvTest::RunCommand(
            host + " convert " + OrvTest::ShellQuote(input) + " -o " + OrvTest::ShellQuote(m_orv) + " 2>&1");
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        const OrvTest::ProcessResult imported =
            OrvTest::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + host + " mesh " + OrvTest::ShellQuote(m_orv) +
                                " import " + OrvTest::ShellQuote(left) + " " + OrvTest::ShellQuote(right) + " 2>&1");
        ASSERT_EQ(imported.exitCode, 0) << imported.output;
        {
            ProjectIO::Project file = ProjectIO::OpenProject(m_orv);
            for (const char* tag : {"a", "b", "c"})
                ASSERT_TRUE(file.CreateTag("default", tag)) << tag;
            ASSERT_TRUE(file.AddTagToMesh("default", "a", "left.obj"));
            ASSERT_TRUE(file.AddTagToMesh("default", "b", "left.obj"));
            ASSERT_TRUE(file.AddTagToMesh("default", "c", "right.obj"));
            file.Close();
        }
        ASSERT_NO_FATAL_FAILURE(OpenInRuntimeRoom(m_orv, 2));
        m_project = m_core->GetCurrentProject();
        ASSERT_NE(m_project, nullptr);
        for (int i = 0; i < 400 && !(Set().GetPendingNames().empty() && Set().GetMeshes().size() == 2); ++i)
            Steps(1);
        ASSERT_EQ(Set().GetMeshes().size(), 2u);
        ASSERT_TRUE(Set().GetPendingNames().empty());
        const ITransformation::Box box = m_project->GetTransformation()->GetBoundingBox();
        // The cubes lie inside the volume's box.
        ASSERT_GT(box.second.x, 6.0f);
        ASSERT_GT(glm::min(box.second.y, box.second.z), 2.0f);
        // 2 cm voxels, turned and in front of the right hand.
        Place(0.02f, glm::radians(30.0f), glm::vec3(0.25f, 0.45f, 1.25f));
        m_controller = std::dynamic_pointer_cast<ScriptedController>(m_vr->GetHand(HAND_RIGHT));
        ASSERT_NE(m_controller, nullptr);
    }
    void Place(float scale, float angle, const glm::vec3& position)
    {
        ITransformation* transformation = m_project->GetTransformation();
        transformation->SetScale(scale);
        transformation->SetRotation(glm::rotate(glm::mat4(1.0f), angle, glm::normalize(glm::vec3(0.3f, 0.2f, 1.0f))));
        transformation->SetPosition(position);
        Steps(2);
    }
    MeshSet& Set() const { return *m_project->GetMeshSetPtr(); }
    MeshManager& Meshes() const { return *m_project->GetMeshManager(); }
    std::shared_ptr<SurfaceMesh> Mesh(const std::string& name) const { return Set().GetMeshByName(name); }
    // A mesh point (its own coordinates) in the world.
    glm::vec3 World(const std::string& mesh, const glm::vec3& point) const
    {
        const glm::mat4 m = m_project->GetTransformation()->GetCorrectedTransform() * Set().GetTransform() *
                            Mesh(mesh)->GetTransform() * Set().GetProjectMatrix();
        return glm::vec3(m * glm::vec4(point, 1.0f));
    }
    // The controller's world pose (axes and position).
    glm::mat4 ControllerWorld() const
    {
        const QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
        return world->PlaceInWorld(glm::mat4(glm::mat3(m_controller->GetOrientation())), m_controller->GetPosition());
    }
    // Holds the right hand at a runtime position and turns it until the
    // controller's -Z axis points at the world target.
    void AimAt(const glm::vec3& runtimePosition, const glm::vec3& target, float roll = 0.0f)
    {
        const QX::VRWorldTransform* world = m_core->GetVRWorldTransform();
        glm::quat orientation(1.0f, 0.0f, 0.0f, 0.0f);
        for (int round = 0; round < 10; ++round)
        {
            ASSERT_TRUE(m_vr->SetHandPose(HAND_RIGHT, runtimePosition, orientation));
            m_vr->Update(1.0f / 90.0f);
            const glm::vec3 origin = world->LocalToWorld(m_controller->GetPosition());
            const glm::mat3 frame(world->RotateToWorld(m_controller->GetOrientation()));
            const glm::vec3 ray = -glm::normalize(frame[2]);
            const glm::vec3 wanted = glm::normalize(target - origin);
            if (glm::dot(ray, wanted) > 0.99999999f)
                break;
            const glm::mat3 turn = glm::mat3_cast(glm::rotation(ray, wanted));
            orientation = glm::normalize(orientation * glm::quat_cast(glm::inverse(frame) * turn * frame));
        }
        orientation = glm::normalize(orientation * glm::angleAxis(roll, glm::vec3(0.0f, 0.0f, 1.0f)));
        Pose(HAND_RIGHT, runtimePosition, orientation);
        m_vr->Update(1.0f / 90.0f);
        m_orientation = orientation;
    }
    void Trigger(bool pressed, float seconds = 0.0305f)
    {
        Press(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, pressed);
        Step(seconds);
    }
    // The item of the open store's current experiment through plyvel.
    std::string StoreItem(const std::string& item, bool prefixCount = false) const
    {
        ProjectIO::DBAccessor db = m_project->GetProjectFile().GetDBAccessor();
        const std::string path = std::filesystem::path(db.GetPath()).string();
        const OrvTest::ProcessResult run =
            OrvTest::RunPython(kReadStoreItem, {path, item, prefixCount ? "prefix" : "item"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::string out = run.output;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }

    std::string m_orv;
    VoxelProject* m_project = nullptr;
    std::shared_ptr<ScriptedController> m_controller;
    glm::quat m_orientation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
};
} // namespace MeshToolTest
