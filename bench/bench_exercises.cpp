// The scene of a recorded exercise on a project with 100 moved surfaces of
// ten tags: CaptureWorldState with the capture's JSON form (serialisation
// and Base64), and RestoreWorldState with the transforms handed over, next
// to a bare copy of the same world state (WorldState::Clone). Under
// xvfb-run -a. Optional argument: the mesh count.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "benchgl.h"
#include "benchsupport.h"
#include "benchwindow.h"
#include "engine/core.h"
#include "foundation/learningmodules/recordedexercises.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/raster/raster.h"
#include "learningmodules/exerciserecorder.h"
#include "projectfileio/project/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"

namespace
{
namespace fs = boost::filesystem;

// Writes a small project of one UINT8 channel, 16 voxels a side, with a single block, and returns
// the path of its .orv file. An empty string means that the block could not be added; main then
// skips the measurement and exits with 1.
std::string MakeProject(const fs::path& folder)
{
    ProjectIO::Project made = ProjectIO::CreateProject(folder, "P");
    const glm::ivec3 size(16);
    const auto channels = static_cast<ProjectIO::Channels>(1);
    made.Init(ProjectIO::UINT8, channels, size, 1, 0);
    Raster raster =
        Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, channels), size);
    const uint64_t w = raster.GetDataSize();
    // Values run from 0 to 250 and start again. As 251 is not a multiple of 16, rows and slices do
    // not repeat: the voxel one slice (256 values) further on is 5 higher until the wrap.
    for (uint64_t i = 0; i < w; ++i)
        raster.GetData()[i] = static_cast<unsigned char>(i % 251);
    // The reservation is larger than the raw data, to leave room for data that grows when packed.
    // For w = 4096 it is 2 * (4096 + 16) + 32 = 8256 bytes.
    if (!made.AddBlock(raster, 0, 0, made.GetReserver().Reserve(2 * (w + w / 255) + 32), false))
        return std::string();
    made.FinilizeConversion();
    made.Close();
    return (folder / "P" / "P.orv").string();
}

// A quad of two triangles at a place of its own.
std::shared_ptr<SurfaceMesh> Quad(const std::string& name, float at)
{
    // Four floats per vertex, the last one zero, which is the 4 passed to SetVertices. The corners
    // are lower left, lower right, upper left, upper right.
    std::vector<float> vertices = {at, 0.0f, 0.0f, 0.0f, at + 1.0f, 0.0f, 0.0f, 0.0f,
                                   at, 1.0f, 0.0f, 0.0f, at + 1.0f, 1.0f, 0.0f, 0.0f};
    // Both triangles share the edge between corners 1 and 2 and run counter-clockwise seen from
    // positive z, so the quad faces one way.
    std::vector<uint32_t> indices = {0, 1, 2, 2, 1, 3};
    auto mesh = std::make_shared<SurfaceMesh>(name);
    mesh->SetVertices(vertices, 4);
    mesh->SetIndices32(indices);
    mesh->SetBoundingBox(glm::vec3(at, 0.0f, 0.0f), glm::vec3(at + 1.0f, 1.0f, 0.0f));
    mesh->Upload(true);
    return mesh;
}

// Prints a time and its ratio to the baseline: 0.006 s against 0.002 s gives 6.000 ms and 3.0. A
// baseline of zero prints a ratio of 0.0 instead of dividing by it.
void Report(const char* what, double seconds, double baseline)
{
    std::printf("  %-46s %9.3f ms  (%.1f x the copy)\n", what, seconds * 1e3,
                baseline > 0.0 ? seconds / baseline : 0.0);
}
} // namespace

int main(int argc, char** argv)
{
    const int meshCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("bench_exercises-%%%%%%");
    fs::create_directories(folder);
    // Both variables are set, replacing values already there, before the engine's resources and
    // the Core are opened. They point into the temporary folder, which is removed at the end.
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    setenv("ORVANE_PROGRAM_DATA", folder.c_str(), 1);
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_exercises", 96, 96);
    if (!window)
        return 1;
    OrvBench::OpenEngineResources();
    const std::string orv = MakeProject(folder);
    bool complete = !orv.empty();
    if (complete)
    {
        // The Core lives in this inner block so that it is destroyed while the window and its
        // context still exist.
        Core core(glm::ivec2(96, 96), true);
        VoxelProject* project = new VoxelProject(&core, false);
        project->Init();
        project->SetIsCurrent(true);
        core.SetProject(project);
        project->OpenProjectFile(orv.c_str(), false, true);
        complete = project->IsOpen();
        if (complete)
        {
            project->LoadFirstFrame();
            const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr();
            MeshManager* meshes = project->GetMeshManager();
            for (int m = 0; m < meshCount; ++m)
            {
                // Quads are one unit wide and start two units apart, so they never overlap: m3
                // covers x from 6 to 7.
                const std::shared_ptr<SurfaceMesh> mesh = Quad("m" + std::to_string(m), 2.0f * m);
                set->AddMesh(mesh);
                // Tags repeat every ten meshes, so with the default count each of t0 to t9 is on
                // ten meshes.
                mesh->SetTags({"t" + std::to_string(m % 10)});
                // The shift grows with the index. For m0 it is zero, which leaves the identity, so
                // the check after the restore looks at m1, shifted by 0.01.
                mesh->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0.01f * m, 0.0f, 0.0f)));
            }
            for (int t = 0; t < 10; ++t)
                meshes->SetTagOpacity("t" + std::to_string(t), 0.1f * t, false);

            NarrationFile::NarrationIndexEntry capture;
            std::string json;
            // The step assigns to variables declared outside it, so the capture of the last run is
            // still there for the exercise and the printed sizes.
            const double captured = OrvBench::BestSeconds([&] {
                capture = IExerciseRecorder::CaptureWorldState(&core);
                json = ExerciseCapture::ToBase64(capture);
            }, 10);
            MeshSelectionExercise exercise(&core, "Select", "", 1, "m0", "P", capture);
            exercise.Init(&core);
            // Every run has transforms to give back.
            const double restored = OrvBench::BestSeconds([&] {
                // Without this reset, runs after the first would find the meshes already in their
                // captured places. The reset is inside the step, so its cost is part of the
                // reported time.
                for (const std::shared_ptr<SurfaceMesh>& mesh : set->GetMeshes())
                    mesh->SetTransform(glm::mat4(1.0f));
                exercise.RestoreWorldState(capture);
            }, 10);
            // The run counts as complete if no transform is still pending and m1 has left the
            // identity that the last reset gave it.
            complete = !exercise.HasPendingMeshTransforms() &&
                       set->GetMeshByName("m1")->GetTransform() != glm::mat4(1.0f);
            StateSync::WorldState copy;
            const double copied = OrvBench::BestSeconds([&] { copy = core.GetWorldState()->Clone(); }, 10);
            std::map<std::string, glm::mat4> transforms;
            // The transforms are read back from the capture itself, so the printed count is what
            // was recorded and not what was set above.
            capture.state.GetSlot(20, transforms);
            std::printf("%d meshes (%zu moved in the capture), 10 tags; the capture's JSON form %zu characters\n",
                        meshCount, transforms.size(), json.size());
            Report("CaptureWorldState + JSON form", captured, copied);
            Report("RestoreWorldState, transforms handed over", restored, copied);
            std::printf("  %-46s %9.3f ms\n", "baseline: WorldState::Clone", copied * 1e3);
        }
        core.CloseProjects();
    }
    boost::system::error_code error;
    // With an error_code argument remove_all reports failure without throwing, so a leftover
    // folder does not change the exit code.
    fs::remove_all(folder, error);
    glfwDestroyWindow(window);
    glfwTerminate();
    return complete ? 0 : 1;
}
