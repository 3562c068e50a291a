// Mesh creation from masks in a real Core on the shared context: a 64^3
// project in 16^3 blocks (tree height 2, voxel size 0.5 x 0.5 x 2) whose mask
// file python writes. Surfaces are checked against scikit-image and VTK on
// the same labels, for closedness and seams, names, colours and counts, and
// once saved against the buffers on the graphics card; a generated quadtree
// stands for a tree that never halves z. The running-task count must come
// back to 0 whatever goes wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#include <json/json.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "misc/colortable.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/octreetestsupport.h"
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

// Python's record of each mesh's arrays: DIR/<i>.v (four floats a vertex)
// and DIR/<i>.t (uint32 triangles), with its label, as Check takes them.
void AddMesh(const SurfaceMesh& mesh, const std::string& dir, size_t i, int label, std::vector<std::string>& args)
{
    const float* v = mesh.GetVertices();
    const uint32_t* t = mesh.GetIndices32();
    ASSERT_TRUE(v && t) << "the CPU copy stays until the save";
    const std::string name = dir + "/" + std::to_string(i);
    OrvTest::WriteFile(name + ".v",
                       std::string(reinterpret_cast<const char*>(v), static_cast<size_t>(mesh.GetVertexCount()) * 16));
    OrvTest::WriteFile(name + ".t",
                       std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(mesh.GetIndexCount()) * 4));
    args.insert(args.end(), {name + ".v", name + ".t", std::to_string(label)});
}

// A mask's colour in the project's map (built at the opening when none is
// stored), as the mask's mesh takes it.
glm::vec3 MaskColour(VoxelProject* project, int id)
{
    const uint32_t packed = project->GetMaskColorByID(static_cast<uint16_t>(id));
    return glm::vec3(packed & 0xFFu, (packed >> 8) & 0xFFu, (packed >> 16) & 0xFFu);
}

std::vector<std::shared_ptr<SurfaceMesh>> SortedMeshes(const MeshSet& set)
{
    // Meshes join the set as their builds end, in any order.
    std::vector<std::shared_ptr<SurfaceMesh>> made = set.GetMeshes();
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a->GetName() < b->GetName(); });
    return made;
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
        TaskManager::GetInstance()->Drain();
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

    // Python's verdict on the meshes (label of each), with the oracles
    // listed ("skimage,vtk", one of them or "0") on the same labels.
    static Json::Value Check(const std::vector<std::shared_ptr<SurfaceMesh>>& meshes, const std::vector<int>& labels,
                             const std::string& labelFile, const std::string& oracles)
    {
        const std::string dir = OrvTest::MakeScratchDir("meshcheck");
        std::vector<std::string> args{"check", labelFile, "0.5", "0.5", "2", oracles};
        for (size_t i = 0; i < meshes.size(); ++i)
            AddMesh(*meshes[i], dir, i, labels[i], args);
        const OrvTest::ProcessResult r = OrvTest::RunPython(OrvTest::ReadFile(k_script), args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        Json::Value result;
        Json::Reader().parse(r.output, result);
        return result;
    }

    std::unique_ptr<Core> m_core;
};

// At the tree's finest level the balls become two meshes named and coloured
// for their ids, each as scikit-image and VTK mesh the same label; one log
// line per queued block.
TEST_F(MeshCreation, BallsAtTheFinestLevelMatchScikitImageAndVtk)
{
    const Fixture& f = Balls();
    VoxelProject* project = Open(f, {3, 7});
    MeshManager* meshes = project->GetMeshManager();
    meshes->SetMarchingCubesDepth(2);
    OrvTest::LogCapture log;
    project->CreateMesh();
    ASSERT_TRUE(RunUntilIdle(meshes));
    const std::string text = log.Text();
    EXPECT_EQ(Count(text, "has been pushed to queue."), 64) << text;
    EXPECT_EQ(Count(text, "All new meshes loaded."), 1) << text;
    const std::vector<std::shared_ptr<SurfaceMesh>> made = SortedMeshes(*project->GetMeshSetPtr());
    ASSERT_EQ(made.size(), 2u) << text;
    const Json::Value checked = Check(made, {3, 7}, f.dir + "/labels.npy", "skimage,vtk");
    ASSERT_EQ(checked.size(), 2u);
    for (Json::ArrayIndex i = 0; i < 2; ++i)
    {
        const int label = i == 0 ? 3 : 7;
        const SurfaceMesh& mesh = *made[i];
        EXPECT_EQ(mesh.GetName().rfind("cells_", 0), 0u) << mesh.GetName();
        EXPECT_EQ(EndOf(mesh.GetName()), "_" + std::to_string(label) + ".obj");
        EXPECT_EQ(meshes->GetMeshColor(made[i]), MaskColour(project, label));
        EXPECT_TRUE(mesh.IsUnsaved());
        const Json::Value& r = checked[i];
        EXPECT_TRUE(r["closed"].asBool()) << "every edge used twice";
        EXPECT_EQ(r["euler"].asInt(), 2);
        for (const char* oracle : {"skimage", "vtk"})
        {
            EXPECT_NEAR(r["area"].asDouble(), r[oracle][0].asDouble(), 0.02 * r[oracle][0].asDouble()) << oracle;
            EXPECT_NEAR(r["volume"].asDouble(), r[oracle][1].asDouble(), 0.02 * r[oracle][1].asDouble()) << oracle;
        }
    }
}

// The coarser levels use 8 and 1 blocks and still give closed surfaces
// without seams; a level below the tree's finest is cut to it (64 blocks,
// the finest level's scale); a region inside one block queues that block
// alone and meshes what lies in it.
TEST_F(MeshCreation, CoarserLevelsATooDeepLevelAndARegionInOneBlock)
{
    const Fixture& f = Balls();
    struct Case
    {
        const char* what;
        int depth;
        glm::vec3 roiMin;
        glm::vec3 roiMax;
        int blocks;
        int usedDepth;
        const char* onlyBlock;
        std::vector<int> labels;
    };
    const Case cases[] = {
        {"level 1", 1, glm::vec3(0.0f), glm::vec3(1.0f), 8, 1, nullptr, {3, 7}},
        {"level 0", 0, glm::vec3(0.0f), glm::vec3(1.0f), 1, 0, "Raster 0 has", {3, 7}},
        {"level 5 of a tree of height 2", 5, glm::vec3(0.0f), glm::vec3(1.0f), 64, 2, nullptr, {3, 7}},
        {"level 2 for the cut level's scale", 2, glm::vec3(0.0f), glm::vec3(1.0f), 64, 2, nullptr, {3, 7}},
        // Ball 3 spans voxels 12 to 31 in x and 15 to 34 in z; the region
        // ends at 25.6 on every axis.
        {"region in block 1 of level 1", 1, glm::vec3(0.05f), glm::vec3(0.4f), 1, 1, "Raster 1 has", {3}},
    };
    const std::string dir = OrvTest::MakeScratchDir("levels");
    std::vector<std::string> args{"check", f.dir + "/labels.npy", "0.5", "0.5", "2", "0"};
    size_t index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VoxelProject* project = Open(f, {3, 7});
        MeshManager* meshes = project->GetMeshManager();
        Shader* program = project->GetDVR().lock()->GetComputeProgram(DenseVoxelRenderer::k_maskProgram);
        meshes->SetMarchingCubesDepth(c.depth);
        meshes->SetMarchingCubesRoi(c.roiMin, c.roiMax);
        OrvTest::LogCapture log;
        meshes->CreateMeshes(project->GetMeshSetPtr(), project->GetProjectFile(), program, {3, 7}, 0, false);
        EXPECT_EQ(meshes->GetMarchingCubesDepth(), c.usedDepth);
        ASSERT_TRUE(RunUntilIdle(meshes));
        const std::string text = log.Text();
        EXPECT_EQ(Count(text, "has been pushed to queue."), c.blocks) << text;
        if (c.onlyBlock)
        {
            EXPECT_EQ(Count(text, c.onlyBlock + std::string(" been pushed to queue.")), 1) << text;
        }
        EXPECT_EQ(Count(text, "All new meshes loaded."), 1) << text;
        const std::vector<std::shared_ptr<SurfaceMesh>> made = SortedMeshes(*project->GetMeshSetPtr());
        ASSERT_EQ(made.size(), c.labels.size()) << text;
        for (size_t i = 0; i < made.size(); ++i)
        {
            EXPECT_EQ(EndOf(made[i]->GetName()), "_" + std::to_string(c.labels[i]) + ".obj");
            AddMesh(*made[i], dir, index++, c.labels[i], args);
        }
        m_core->CloseProjects();
    }
    const OrvTest::ProcessResult r = OrvTest::RunPython(OrvTest::ReadFile(k_script), args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Json::Value checked;
    Json::Reader().parse(r.output, checked);
    ASSERT_EQ(checked.size(), 9u) << r.output;
    for (Json::ArrayIndex i = 0; i < 8; ++i)
    {
        EXPECT_TRUE(checked[i]["closed"].asBool()) << "mesh " << i << ": every edge used twice " << r.output;
        EXPECT_EQ(checked[i]["euler"].asInt(), 2) << "mesh " << i;
    }
    // The cut level meshes as the finest level does, in the same units.
    for (Json::ArrayIndex i = 4; i < 6; ++i)
        for (const char* measure : {"area", "volume"})
            EXPECT_NEAR(checked[i][measure].asDouble(), checked[i + 2][measure].asDouble(),
                        1e-4 * checked[i + 2][measure].asDouble())
                << measure << " of mesh " << i;
    // Within one voxel of level 1 (2 x 2 x 2 of the finest) of the region's
    // far corner, 0.4 of 64 voxels of 0.5 x 0.5 x 2; the whole ball reaches
    // 15.25 in x and 67.8 in z.
    const Json::Value& cut = checked[8];
    EXPECT_LE(cut["max"][0].asDouble(), (0.4 * 64 + 2) * 0.5);
    EXPECT_LE(cut["max"][2].asDouble(), (0.4 * 64 + 2) * 2.0);
    EXPECT_LT(cut["volume"].asDouble(), checked[6]["volume"].asDouble());
}

// A watertight mesh of a region that cuts ball 3 is closed where the
// region's box cuts it, whether a cut face lies inside a block
// (the surface closes over the background just outside the region) or on a
// block border (the block below closes it): every edge is used by two
// triangles, and area and volume are scikit-image's for the ball's voxels
// whose centres lie in the box (numpy crops the labels).
TEST_F(MeshCreation, ARegionCuttingABallGivesAClosedMeshOfTheVoxelsInside)
{
    const Fixture& f = Balls();
    struct Case
    {
        const char* what;
        glm::vec3 low; // voxels of the finest level (16^3 blocks)
        glm::vec3 high;
    };
    // Ball 3 spans voxels 12 to 30 in x, 13 to 31 in y and 16 to 33 in z.
    const Case cases[] = {
        {"a box inside the ball, its faces inside blocks", glm::vec3(16.8f, 16.8f, 20.8f), glm::vec3(26.7f, 26.7f, 30.7f)},
        {"lower faces on block borders", glm::vec3(16.0f, 16.0f, 16.0f), glm::vec3(26.7f, 30.6f, 28.2f)},
        {"one face cut, the others around the ball", glm::vec3(4.0f, 4.0f, 24.8f), glm::vec3(40.0f, 40.0f, 45.0f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VoxelProject* project = Open(f, {3, 7});
        MeshManager* meshes = project->GetMeshManager();
        Shader* program = project->GetDVR().lock()->GetComputeProgram(DenseVoxelRenderer::k_maskProgram);
        meshes->SetMarchingCubesDepth(2);
        meshes->SetMarchingCubesRoi(c.low / 64.0f, c.high / 64.0f);
        meshes->CreateMeshes(project->GetMeshSetPtr(), project->GetProjectFile(), program, {3}, 0, false);
        ASSERT_TRUE(RunUntilIdle(meshes));
        const std::vector<std::shared_ptr<SurfaceMesh>> made = SortedMeshes(*project->GetMeshSetPtr());
        ASSERT_EQ(made.size(), 1u);

        const std::string cropped = OrvTest::MakeScratchDir("meshcut") + "/labels.npy";
        const OrvTest::ProcessResult crop = OrvTest::RunPython(R"(
import sys
import numpy as np
labels = np.load(sys.argv[1])
low, high = np.array(sys.argv[3:6], float), np.array(sys.argv[6:9], float)
centres = np.arange(labels.shape[0]) + 0.5
keep = [(centres >= low[a]) & (centres <= high[a]) for a in range(3)]
inside = keep[2][:, None, None] & keep[1][None, :, None] & keep[0][None, None, :]
np.save(sys.argv[2], np.where(inside, labels, 0).astype(labels.dtype))
)",
                                                               {f.dir + "/labels.npy", cropped, std::to_string(c.low.x),
                                                                std::to_string(c.low.y), std::to_string(c.low.z),
                                                                std::to_string(c.high.x), std::to_string(c.high.y),
                                                                std::to_string(c.high.z)});
        ASSERT_EQ(crop.exitCode, 0) << crop.output;
        const Json::Value checked = Check(made, {3}, cropped, "skimage");
        ASSERT_EQ(checked.size(), 1u);
        const Json::Value& r = checked[0];
        EXPECT_TRUE(r["closed"].asBool()) << "every edge used twice";
        EXPECT_EQ(r["euler"].asInt(), 2);
        EXPECT_NEAR(r["area"].asDouble(), r["skimage"][0].asDouble(), 0.02 * r["skimage"][0].asDouble());
        EXPECT_NEAR(r["volume"].asDouble(), r["skimage"][1].asDouble(), 0.02 * r["skimage"][1].asDouble());
        m_core->CloseProjects();
    }
}

// A mask that reaches all six faces of the volume (three bars from face to
// face) gives a closed watertight mesh at every level: each edge used by two
// triangles (numpy over the mesh's arrays), one piece of genus 0, and the
// area and volume scikit-image finds on the labels padded with background.
TEST_F(MeshCreation, AMaskTouchingEveryFaceOfTheVolumeGivesAClosedMesh)
{
    const Fixture f = MakeFixture("cross");
    for (int depth : {2, 0})
    {
        SCOPED_TRACE(depth);
        VoxelProject* project = Open(f, {5});
        MeshManager* meshes = project->GetMeshManager();
        Shader* program = project->GetDVR().lock()->GetComputeProgram(DenseVoxelRenderer::k_maskProgram);
        meshes->SetMarchingCubesDepth(depth);
        meshes->SetMarchingCubesRoi(glm::vec3(0.0f), glm::vec3(1.0f));
        meshes->CreateMeshes(project->GetMeshSetPtr(), project->GetProjectFile(), program, {5}, 0, false);
        ASSERT_TRUE(RunUntilIdle(meshes));
        const std::vector<std::shared_ptr<SurfaceMesh>> made = SortedMeshes(*project->GetMeshSetPtr());
        ASSERT_EQ(made.size(), 1u);
        const Json::Value checked = Check(made, {5}, f.dir + "/labels.npy", depth == 2 ? "skimage" : "0");
        ASSERT_EQ(checked.size(), 1u);
        const Json::Value& r = checked[0];
        EXPECT_TRUE(r["closed"].asBool()) << "every edge used twice";
        EXPECT_EQ(r["euler"].asInt(), 2);
        if (depth == 2)
        {
            EXPECT_NEAR(r["area"].asDouble(), r["skimage"][0].asDouble(), 0.02 * r["skimage"][0].asDouble());
            EXPECT_NEAR(r["volume"].asDouble(), r["skimage"][1].asDouble(), 0.02 * r["skimage"][1].asDouble());
            // From the first voxel plane to past the last, on every axis.
            for (Json::ArrayIndex a = 0; a < 3; ++a)
            {
                const double voxel = a == 2 ? 2.0 : 0.5;
                EXPECT_NEAR(r["min"][a].asDouble(), 0.0, 1e-4) << a;
                EXPECT_NEAR(r["max"][a].asDouble(), 64 * voxel, 1e-3) << a;
            }
        }
        m_core->CloseProjects();
    }
}

// After the save the project's store and the record files it points to hold
// exactly what was uploaded to the graphics card, with each mesh's colour
// and counts (read by python: plyvel, lz4).
TEST_F(MeshCreation, SavedRecordsHoldTheUploadedBuffers)
{
    // A project of its own: the saved meshes stay in it.
    const Fixture f = MakeFixture("balls");
    VoxelProject* project = Open(f, {3, 7});
    MeshManager* meshes = project->GetMeshManager();
    meshes->SetMarchingCubesDepth(1);
    project->CreateMesh();
    ASSERT_TRUE(RunUntilIdle(meshes));
    const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr();
    const std::vector<std::shared_ptr<SurfaceMesh>> made = SortedMeshes(*set);
    ASSERT_EQ(made.size(), 2u);
    const std::string dumps = OrvTest::MakeScratchDir("uploaded");
    std::vector<std::string> args{"saved", f.dir + "/cells/cells.ovm",
                                  project->GetProjectFile().GetPathToMeshes().string(), dumps};
    for (size_t i = 0; i < made.size(); ++i)
    {
        const SurfaceMesh& mesh = *made[i];
        QX::GeometryBuffer geometry = mesh.GetGeometry();
        ASSERT_EQ(geometry.GetIndexSize(), 4);
        std::vector<float> vertices(static_cast<size_t>(mesh.GetVertexCount()) * 4);
        geometry.ReadVertices(vertices.data(), mesh.GetVertexCount(), 4);
        std::vector<uint32_t> indices(static_cast<size_t>(mesh.GetIndexCount()));
        geometry.ReadIndices(indices.data(), mesh.GetIndexCount());
        OrvTest::WriteFile(dumps + "/" + mesh.GetName() + ".v",
                           std::string(reinterpret_cast<const char*>(vertices.data()), vertices.size() * 4));
        OrvTest::WriteFile(dumps + "/" + mesh.GetName() + ".t",
                           std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 4));
        const glm::vec3 color = MaskColour(project, i == 0 ? 3 : 7);
        args.push_back(mesh.GetName());
        for (int c = 0; c < 3; ++c)
        {
            char exact[32];
            std::snprintf(exact, sizeof(exact), "%.9g", static_cast<double>(color[c]));
            args.push_back(exact);
        }
    }
    OrvTest::LogCapture log;
    meshes->SaveNewMeshes(set);
    ASSERT_TRUE(RunUntilIdle(meshes));
    EXPECT_EQ(Count(log.Text(), "New meshes have been saved."), 1) << log.Text();
    EXPECT_EQ(set->GetUnsavedCount(), 0u);
    // Closing archives the store.
    m_core->CloseProjects();
    const OrvTest::ProcessResult r = OrvTest::RunPython(OrvTest::ReadFile(k_script), args);
    EXPECT_EQ(r.output, "ok\n");
}

// Whatever a start meets, the running-task count comes back to 0 and the
// tools may start again: a region that misses every block, ids without
// voxels, a back end whose blocks never come, and a failure in any step.
TEST_F(MeshCreation, TheRunningCountAlwaysReturnsToZero)
{
    VoxelProject* project = Open(Balls(), {3, 7});
    MeshManager* meshes = project->GetMeshManager();
    const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr();
    Shader* program = project->GetDVR().lock()->GetComputeProgram(DenseVoxelRenderer::k_maskProgram);
    const ProjectIO::Project file = project->GetProjectFile();
    struct Case
    {
        const char* what;
        glm::vec3 roiMin;
        std::vector<uint16_t> labels;
        const char* failure;
        bool emptyProject;
    };
    for (const Case& c : {Case{"region outside", glm::vec3(2.0f), {3, 7}, "", false},
                          Case{"ids without voxels", glm::vec3(0.0f), {9, 11}, "", false},
                          Case{"no blocks come", glm::vec3(0.0f), {3}, "", true},
                          Case{"block step", glm::vec3(0.0f), {3, 7}, "block", false},
                          Case{"mask pass", glm::vec3(0.0f), {3, 7}, "mask", false},
                          Case{"surface step", glm::vec3(0.0f), {3, 7}, "surface", false},
                          Case{"merge", glm::vec3(0.0f), {3, 7}, "merge", false},
                          Case{"build", glm::vec3(0.0f), {3, 7}, "build", false}})
    {
        SCOPED_TRACE(c.what);
        // The empty project's start cut the level to its own height.
        meshes->SetMarchingCubesDepth(1);
        meshes->SetMarchingCubesRoi(c.roiMin, c.roiMin + glm::vec3(1.0f));
        meshes->InjectFailure(c.failure);
        meshes->SetBlockWaitLimit(std::chrono::milliseconds(200));
        OrvTest::LogCapture log;
        const size_t before = set->GetMeshes().size();
        meshes->CreateMeshes(set, c.emptyProject ? ProjectIO::Project() : file, program, c.labels, 0, false);
        ASSERT_TRUE(RunUntilIdle(meshes)) << log.Text();
        const size_t made = set->GetMeshes().size() - before;
        const std::string failure = c.failure;
        if (failure == "block" || failure == "mask" || failure == "surface" || failure == "build")
            EXPECT_EQ(made, failure == "build" ? 1u : 2u) << "one block or one mesh is lost, not the start";
        else
        {
            EXPECT_EQ(made, 0u);
            EXPECT_EQ(Count(log.Text(), "No mesh was found."), failure.empty() ? 1 : 0) << log.Text();
        }
        if (!failure.empty())
        {
            EXPECT_NE(log.Text().find("injected failure in the " + failure + " step"), std::string::npos);
        }
    }
    meshes->InjectFailure("");
}

// Components: three blobs of id 1 become _0, _1 and _2 in the colours of
// their indices, the speck is dropped; with "positiveMask" off one mesh of
// every marked voxel results, named for label 1.
TEST_F(MeshCreation, ComponentsAndTheUnsplitMask)
{
    static const Fixture blobs = MakeFixture("blobs");
    for (bool components : {true, false})
    {
        SCOPED_TRACE(components ? "components" : "positive mask off");
        VoxelProject* project = Open(blobs, {1});
        MeshManager* meshes = project->GetMeshManager();
        meshes->SetMarchingCubesDepth(2);
        ConfigManager::SetBoolVariable("mcConnectedComponents", components);
        ConfigManager::SetBoolVariable("positiveMask", components);
        project->CreateMesh();
        ASSERT_TRUE(RunUntilIdle(meshes));
        ConfigManager::SetBoolVariable("mcConnectedComponents", false);
        ConfigManager::SetBoolVariable("positiveMask", true);
        std::vector<std::shared_ptr<SurfaceMesh>> made = project->GetMeshSetPtr()->GetMeshes();
        std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a->GetName() < b->GetName(); });
        if (!components)
        {
            ASSERT_EQ(made.size(), 1u);
            EXPECT_EQ(EndOf(made[0]->GetName()), "_1.obj");
            m_core->CloseProjects();
            continue;
        }
        ASSERT_EQ(made.size(), 3u);
        for (int j = 0; j < 3; ++j)
        {
            EXPECT_EQ(EndOf(made[j]->GetName()), "_" + std::to_string(j) + ".obj");
            EXPECT_EQ(meshes->GetMeshColor(made[j]), GetVec3Color(j));
        }
        const Json::Value checked = Check(made, {1, 1, 1}, blobs.dir + "/labels.npy", "0");
        ASSERT_EQ(checked.size(), 3u);
        double volume = 0.0;
        for (const Json::Value& r : checked)
        {
            EXPECT_TRUE(r["closed"].asBool());
            EXPECT_EQ(r["euler"].asInt(), 2);
            volume += r["volume"].asDouble();
        }
        // The three blobs' voxels (0.5 x 0.5 x 2 each), within the surface's cut corners.
        EXPECT_GT(volume, 0.0);
        m_core->CloseProjects();
    }
}

// By intensity, masks hidden: an 8-bit volume holding 50 and 200, the
// values passed in the high byte as the project does, gives one mesh per
// value. A quadtree (16 x 16 x 8 blocks, height 2, every voxel of its root
// 1) meshes its root alone whatever level is asked for, and its z, never
// halved, keeps the voxel's size.
TEST_F(MeshCreation, IntensityValuesOfAnEightBitVolumeAndOfAQuadtreesRoot)
{
    VoxelProject* project = Open(Balls(), {});
    project->GetDVR().lock()->SetMasksEnabled(false);
    MeshManager* meshes = project->GetMeshManager();
    const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr();
    meshes->SetMarchingCubesDepth(2);
    meshes->SetMarchingCubesRoi(glm::vec3(0.0f), glm::vec3(1.0f));
    meshes->SetCreateByIntensity(true);
    Shader* program = project->GetDVR().lock()->GetComputeProgram(DenseVoxelRenderer::k_maskProgram);
    meshes->CreateMeshes(set, project->GetProjectFile(), program, {50 << 8, 200 << 8}, 0, false);
    ASSERT_TRUE(RunUntilIdle(meshes));
    std::vector<std::shared_ptr<SurfaceMesh>> made = SortedMeshes(*set);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(EndOf(made[0]->GetName()), "_12800.obj");
    EXPECT_EQ(EndOf(made[1]->GetName()), "_51200.obj");
    // 50 fills ball 7 and 200 ball 3.
    const Json::Value checked = Check(made, {7, 3}, Balls().dir + "/labels.npy", "vtk");
    ASSERT_EQ(checked.size(), 2u);
    for (const Json::Value& r : checked)
    {
        EXPECT_NEAR(r["volume"].asDouble(), r["vtk"][1].asDouble(), 0.02 * r["vtk"][1].asDouble());
    }

    const OctreeTest::TestProject quadtree = OctreeTest::MakeTestProject(4, 2, glm::ivec3(16, 16, 8));
    ASSERT_EQ(OctreeTest::BlockByte(0, 0), 1);
    OrvTest::LogCapture log;
    meshes->CreateMeshes(set, quadtree.project, program, {1 << 8}, 0, false);
    ASSERT_TRUE(RunUntilIdle(meshes));
    meshes->SetCreateByIntensity(false);
    const std::string text = log.Text();
    EXPECT_EQ(Count(text, "has been pushed to queue."), 1) << text;
    EXPECT_EQ(Count(text, "Raster 0 has been pushed to queue."), 1) << text;
    EXPECT_EQ(quadtree.backEnd->Asked().size(), 1u);
    EXPECT_EQ(quadtree.backEnd->Asked().count(0), 1u) << "only the root is read";
    made = SortedMeshes(*set);
    ASSERT_EQ(made.size(), 3u) << text;
    // "cells_..." sort first.
    const std::shared_ptr<SurfaceMesh> root = made[2];
    EXPECT_EQ(root->GetName().rfind("generated_", 0), 0u) << root->GetName();
    EXPECT_EQ(EndOf(root->GetName()), "_256.obj");
    // The block's far faces (its near ones have no outside voxel): 16 voxels
    // of 4 (the root's stride) in x and y, 8 of 1 in z.
    glm::vec3 low;
    glm::vec3 high;
    root->GetBoundingBox(low, high);
    EXPECT_NEAR(high.x, 64.0f, 1e-4f);
    EXPECT_NEAR(high.y, 64.0f, 1e-4f);
    EXPECT_NEAR(high.z, 8.0f, 1e-4f);
}

// "mcSimpl": about a third of the triangles, close to VTK's quadric
// decimation of the same surface.
TEST_F(MeshCreation, SimplifiedMeshesKeepAThirdOfTheTriangles)
{
    std::vector<int> triangles;
    for (bool simplify : {false, true})
    {
        VoxelProject* project = Open(Balls(), {3});
        MeshManager* meshes = project->GetMeshManager();
        meshes->SetMarchingCubesDepth(2);
        ConfigManager::SetBoolVariable("mcSingleMask", true);
        project->GetROIManager()->SetMaskID(3);
        ConfigManager::SetBoolVariable("mcSimpl", simplify);
        project->CreateMesh();
        ASSERT_TRUE(RunUntilIdle(meshes));
        ConfigManager::SetBoolVariable("mcSimpl", false);
        ConfigManager::SetBoolVariable("mcSingleMask", false);
        const std::vector<std::shared_ptr<SurfaceMesh>> made = project->GetMeshSetPtr()->GetMeshes();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(EndOf(made[0]->GetName()), "_3.obj");
        triangles.push_back(made[0]->GetIndexCount() / 3);
        if (simplify)
        {
            const std::string base = OrvTest::MakeScratchDir("simplified");
            OrvTest::WriteFile(base + "/v", std::string(reinterpret_cast<const char*>(made[0]->GetVertices()),
                                                        static_cast<size_t>(made[0]->GetVertexCount()) * 16));
            OrvTest::WriteFile(base + "/t", std::string(reinterpret_cast<const char*>(made[0]->GetIndices32()),
                                                        static_cast<size_t>(made[0]->GetIndexCount()) * 4));
            const OrvTest::ProcessResult r = OrvTest::RunPython(
                OrvTest::ReadFile(k_script),
                {"simplified", base + "/v", base + "/t", "3", "0.5", "0.5", "2", Balls().dir + "/labels.npy"});
            ASSERT_EQ(r.exitCode, 0) << r.output;
            Json::Value result;
            Json::Reader().parse(r.output, result);
            EXPECT_NEAR(result["triangles"].asDouble(), result["vtk"].asDouble(), 0.15 * result["vtk"].asDouble());
            EXPECT_LT(result["hausdorff"].asDouble(), 1.0) << "in voxels";
        }
        m_core->CloseProjects();
    }
    EXPECT_NEAR(triangles[1], triangles[0] / 3.0, 0.1 * triangles[0]);
}

// The mask program runs while the project opens, so that a renderer that
// builds its code at the first dispatch does so then; nothing else about the
// opening changes (the other cases here open projects the same way).
TEST_F(MeshCreation, TheMaskProgramRunsWhileTheProjectOpens)
{
    const Fixture& f = Balls();
    VoxelProject* project = new VoxelProject(m_core.get(), false);
    project->Init();
    project->SetIsCurrent(true);
    m_core->SetProject(project);
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_COMPUTE_SHADER_INVOCATIONS_ARB, query);
    project->OpenProjectFile(f.orv.c_str(), false, true);
    glEndQuery(GL_COMPUTE_SHADER_INVOCATIONS_ARB);
    GLuint64 invocations = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &invocations);
    glDeleteQueries(1, &query);
    ASSERT_TRUE(project->IsOpen());
    EXPECT_GT(invocations, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

#ifdef ORV_HOST_PATH
// `orvane mesh PROJECT from-masks` makes, saves and prints both meshes, which
// `orvane mesh list` then shows.
TEST(MeshCommand, FromMasksSavesTheMeshesOfEveryMask)
{
    const Fixture f = MakeFixture("balls");
    const std::string host = OrvTest::ShellQuote(ORV_HOST_PATH);
    const std::string orv = OrvTest::ShellQuote(f.orv);
    const OrvTest::ProcessResult run = OrvTest::RunCommand(host + " mesh " + orv + " from-masks 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> lines;
    for (const std::string& line : OrvTest::SplitLines(run.output))
        if (line.find(".obj ") != std::string::npos)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << run.output;
    const OrvTest::ProcessResult list = OrvTest::RunCommand(host + " mesh " + orv + " list 2>&1");
    ASSERT_EQ(list.exitCode, 0) << list.output;
    std::vector<std::string> stored;
    for (const std::string& line : OrvTest::SplitLines(list.output))
        if (line.find(".obj ") != std::string::npos)
            stored.push_back(line);
    ASSERT_EQ(stored.size(), 2u) << list.output;
    for (size_t i = 0; i < 2; ++i)
    {
        const std::string label = i == 0 ? "3" : "7";
        EXPECT_NE(stored[i].find("_" + label + ".obj "), std::string::npos) << stored[i];
        const std::string name = stored[i].substr(0, stored[i].find(' '));
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.rfind(name + " ", 0) == 0; }),
                  lines.end())
            << "printed and stored alike: " << run.output;
        // The colour of the mask in the map built at the opening.
        const glm::ivec3 rgb = DefaultMaskPalette[static_cast<size_t>(std::stoi(label)) % DefaultMaskPalette.size()];
        EXPECT_NE(stored[i].find(std::to_string(rgb.x) + " " + std::to_string(rgb.y) + " " + std::to_string(rgb.z)),
                  std::string::npos)
            << stored[i];
    }
}

// A project without masks has nothing to mesh (status 1); a level the tree
// lacks and an unknown option are usage errors (status 2).
TEST(MeshCommand, WithoutMasksNothingIsFoundAndBadOptionsAreRefused)
{
    const Fixture bare = MakeFixture("balls", false);
    const std::string host = OrvTest::ShellQuote(ORV_HOST_PATH);
    const std::string orv = OrvTest::ShellQuote(bare.orv);
    const OrvTest::ProcessResult none = OrvTest::RunCommand(host + " mesh " + orv + " from-masks 2>&1");
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.output.find("No mesh was found."), std::string::npos) << none.output;
    EXPECT_EQ(OrvTest::RunCommand(host + " mesh " + orv + " from-masks --level 3 2>&1").exitCode, 2);
    EXPECT_EQ(OrvTest::RunCommand(host + " mesh " + orv + " from-masks --bogus 2>&1").exitCode, 2);
}
#endif
} // namespace
