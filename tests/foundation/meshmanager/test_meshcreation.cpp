// Mesh creation from masks in a real Core on the shared context: a 64^3
// project in 16^3 blocks (tree height 2, voxel size 0.5 x 0.5 x 2) whose mask
// file python writes. Surfaces are checked against scikit-image and VTK on
// the same labels, for closedness and seams, names, colours and counts; the
// running-task count must come back to 0 whatever goes wrong.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "qxframework/qxshader/qxshader.h"
#include "foundation/voxels/octree/volumeblockproject.h"
#include "projectfileio/project/projectio.h"
#include "projects/projecttestsupport.h"
#include "projects/voxelproject/voxelproject.h"
#include "taskmanager/taskmanager.h"

namespace
{
const std::string k_script = std::string(ORV_TEST_SOURCE_DIR) + "/meshcreation.py";

struct Fixture
{
    std::string dir;
    std::string orv;
};

// kind: "balls" (ids 3 and 7) or "blobs" (id 1 in three parts and a speck).
Fixture MakeFixture(const std::string& kind, bool withMasks = true)
{
    Fixture f;
    f.dir = OrvTest::MakeScratchDir("meshcreate_" + kind);
    const OrvTest::ProcessResult made = OrvTest::RunPython(OrvTest::ReadFile(k_script), {"make", kind, f.dir});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    const std::string raw = OrvTest::ReadFile(f.dir + "/data.raw");
    EXPECT_EQ(raw.size(), 64u * 64u * 64u);
    f.orv = OctreeTest::WriteVolumeProject(f.dir, "cells", raw.data(), 1, 1, glm::ivec3(64), glm::ivec3(16), 2);
    EXPECT_FALSE(f.orv.empty());
    {
        ProjectIO::Project project = ProjectIO::OpenProject(f.orv);
        project.SetVoxelSize(glm::vec3(0.5f, 0.5f, 2.0f));
        project.Close();
    }
    if (withMasks)
        OrvTest::WriteFile(f.dir + "/cells/cells.ovk", OrvTest::ReadFile(f.dir + "/mask.ovk"));
    return f;
}

const Fixture& Balls()
{
    static const Fixture f = MakeFixture("balls");
    return f;
}

std::string EndOf(const std::string& name)
{
    const size_t cut = name.rfind('_');
    return cut == std::string::npos ? name : name.substr(cut);
}

int Count(const std::string& text, const std::string& piece)
{
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

class MeshCreation : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
        ProjectTest::UseSceneResources();
        RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    }
    void SetUp() override
    {
        ConfigManager::SetBoolVariable("positiveMask", true);
        ConfigManager::SetBoolVariable("mcSingleMask", false);
        ConfigManager::SetBoolVariable("watertight", true);
        m_core.reset(new Core(glm::ivec2(96, 96), true));
    }
    void TearDown() override
    {
        m_core.reset();
        TaskManager::GetInstance()->Wait();
        TaskManager::GetInstance()->Update();
    }

    // Opens the project with its masks shown and their ids counted, as the
    // ROI tool leaves it.
    VoxelProject* Open(const Fixture& f, const std::vector<uint16_t>& ids)
    {
        VoxelProject* project = ProjectTest::OpenCurrentProject(m_core.get(), f.orv);
        EXPECT_TRUE(project->IsOpen());
        // As `orvane view` does: the first frame brings the render scheme.
        project->LoadFirstFrame();
        project->GetDVR().lock()->SetMasksEnabled(true);
        for (uint16_t id : ids)
            project->GetOctree()->SetMaskedVolumeByID(id, 1.0f);
        MeshManager* meshes = project->GetMeshManager();
        meshes->SetMarchingCubesSmoothness(0);
        meshes->SetCreateByIntensity(false);
        return project;
    }

    // Frames until the creation is over (bounded).
    static bool RunUntilIdle(MeshManager* meshes)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;)
        {
            meshes->Update();
            if (!meshes->GetHasRunningTasks())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Python's verdict on one mesh against scikit-image and VTK.
    static Json::Value Check(const SurfaceMesh& mesh, int label, const std::string& labels)
    {
        const std::string base = OrvTest::MakeScratchDir("meshcheck");
        const float* v = mesh.GetVertices();
        const uint32_t* t = mesh.GetIndices32();
        EXPECT_TRUE(v && t);
        if (!v || !t)
            return Json::Value();
        OrvTest::WriteFile(base + "/v.raw", std::string(reinterpret_cast<const char*>(v),
                                                         static_cast<size_t>(mesh.GetVertexCount()) * 16));
        OrvTest::WriteFile(base + "/t.raw", std::string(reinterpret_cast<const char*>(t),
                                                         static_cast<size_t>(mesh.GetIndexCount()) * 4));
        const OrvTest::ProcessResult r =
            OrvTest::RunPython(OrvTest::ReadFile(k_script), {"check", base + "/v.raw", base + "/t.raw",
                                                             std::to_string(label), "0.5", "0.5", "2", labels});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        Json::Value result;
        Json::Reader().parse(r.output, result);
        return result;
    }

    std::unique_ptr<Core> m_core;
};

// Every level meshes the balls closed and seamless, the finest one as
// scikit-image and VTK do; one log line per queued block.
TEST_F(MeshCreation, BallsOfTwoIdsBecomeTwoClosedMeshesAtEveryLevel)
{
    const Fixture& f = Balls();
    for (int depth : {2, 1, 0})
    {
        SCOPED_TRACE("depth " + std::to_string(depth));
        VoxelProject* project = Open(f, {3, 7});
        MeshManager* meshes = project->GetMeshManager();
        meshes->SetMarchingCubesDepth(depth);
        OrvTest::LogCapture log;
        fprintf(stderr, "DBG tags %zu current %d dvr %d prog %p\n", project->GetOctree()->GetMaskedTags().size(), (int)project->GetIsCurrent(), (int)!!project->GetDVR().lock(), (void*)project->GetDVR().lock()->GetComputeProgram(DenseVoxelRenderer::k_maskProgram));
        fprintf(stderr, "DBG render %p use %d\n", (void*)(project->GetRenderSchemes() ? project->GetRenderSchemes()->GetCurrentRender() : nullptr), (int)project->GetDVR().lock()->GetComputeProgram(DenseVoxelRenderer::k_maskProgram)->Use());
        project->CreateMesh();
        ASSERT_TRUE(RunUntilIdle(meshes));
        const std::string text = log.Text();
        EXPECT_EQ(Count(text, "has been pushed to queue."), depth == 2 ? 64 : depth == 1 ? 8 : 1) << text;
        EXPECT_EQ(Count(text, "Raster 0 has been pushed to queue."), depth == 0 ? 1 : 0);
        EXPECT_EQ(Count(text, "All new meshes loaded."), 1) << text;
        const std::vector<std::shared_ptr<SurfaceMesh>> made = project->GetMeshSetPtr()->GetMeshes();
        ASSERT_EQ(made.size(), 2u) << text;
        const std::string prefix = "cells_";
        for (size_t i = 0; i < 2; ++i)
        {
            const int label = i == 0 ? 3 : 7;
            const SurfaceMesh& mesh = *made[i];
            EXPECT_EQ(mesh.GetName().rfind(prefix, 0), 0u) << mesh.GetName();
            EXPECT_EQ(EndOf(mesh.GetName()), "_" + std::to_string(label) + ".obj");
            EXPECT_EQ(meshes->GetMeshColor(made[i]), GetVec3Color(label));
            EXPECT_TRUE(mesh.IsUnsaved());
            const Json::Value r = Check(mesh, label, f.dir + "/labels.npy");
            EXPECT_TRUE(r["closed"].asBool()) << "every edge used twice";
            EXPECT_EQ(r["euler"].asInt(), 2);
            if (depth == 2)
                for (const char* oracle : {"skimage", "vtk"})
                {
                    EXPECT_NEAR(r["area"].asDouble(), r[oracle][0].asDouble(), 0.02 * r[oracle][0].asDouble())
                        << oracle;
                    EXPECT_NEAR(r["volume"].asDouble(), r[oracle][1].asDouble(), 0.02 * r[oracle][1].asDouble())
                        << oracle;
                }
        }
        m_core->CloseProjects();
    }
}
} // namespace
