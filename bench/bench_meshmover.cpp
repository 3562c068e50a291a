// One frame of a mesh move on the main thread: the controller's pose in the
// volume's space (for the current and the attached volume), the mesh's new
// transform and its write to the project's store through the mesh manager,
// next to a bare DBAccessor::PutRaw of the same 64 bytes under the same key
// in the same store. Sharing with a session is not counted: the multiplayer
// client does not send yet. Prints the cost per frame and the store writes
// per second a move makes at 90 frames per second.
//
//   bench_meshmover [frames]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <boost/filesystem.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <leveldb/options.h>

#include "benchsupport.h"
#include "foundation/meshmanager/meshmanager.h"
#include "misc/stringconversions.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projects/usercoordinateframetransformation.h"
#include "toolchain/components/meshselector/meshmover.h"

namespace
{
constexpr double kFramesPerSecond = 90.0;
volatile float g_sink = 0.0f;

// The controller's world pose at a frame of a slow circle with a turn.
glm::mat4 Controller(int frame)
{
    const float t = 0.01f * static_cast<float>(frame);
    return glm::translate(glm::mat4(1.0f), glm::vec3(0.2f + 0.1f * std::cos(t), 1.1f, 0.1f * std::sin(t))) *
           glm::rotate(glm::mat4(1.0f), t, glm::vec3(0.0f, 0.0f, 1.0f));
}
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const boost::filesystem::path folder =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("orv-bench-meshmover-%%%%%%%%");
    ProjectIO::DBAccessor db;
    db.SetPath(Utf8ToWString(folder.string()));
    leveldb::Options options;
    options.create_if_missing = true;
    if (!db.Open(options) || !db.AddDirectory("default"))
    {
        std::fprintf(stderr, "no store at %s\n", folder.string().c_str());
        return 1;
    }
    MeshManager manager(1);
    manager.InjectDB(db, folder / "meshes", false);

    UserCoordinateFrameTransformation current;
    current.SetBoundingBox(glm::vec3(-64.0f), glm::vec3(64.0f));
    current.SetScale(0.004f);
    current.SetRotation(glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f))));
    current.SetPosition(glm::vec3(0.1f, 0.4f, 1.2f));
    UserCoordinateFrameTransformation attached;
    attached.SetBoundingBox(glm::vec3(-32.0f), glm::vec3(32.0f));
    attached.SetScale(0.008f);
    attached.SetPosition(glm::vec3(-0.3f, 0.4f, 1.2f));

    const glm::mat4 setTransform = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    const glm::mat4 grabPlacement = setTransform * glm::translate(glm::mat4(1.0f), glm::vec3(-4.0f, 0.0f, 0.0f));
    const glm::mat4 grab = Controller(0);
    const glm::mat4 grabPose = MeshMover::PoseInProject(current, glm::vec3(grab[3]), grab);
    const glm::mat4 grabPoseAttached = MeshMover::PoseInProject(attached, glm::vec3(grab[3]), grab);
    const std::string name = "left.obj";

    int frame = 0;
    const double move = OrvBench::BestSeconds([&] {
        for (int i = 0; i < frames; ++i)
        {
            const glm::mat4 c = Controller(++frame);
            const glm::mat4 pose = MeshMover::PoseInProject(current, glm::vec3(c[3]), c);
            const glm::mat4 poseAttached = MeshMover::PoseInProject(attached, glm::vec3(c[3]), c);
            const glm::mat4 target = pose * glm::inverse(grabPose) * grabPlacement;
            const glm::mat4 targetAttached = poseAttached * glm::inverse(grabPoseAttached) * grabPlacement;
            const glm::mat4 transform = glm::inverse(setTransform) * target;
            manager.SaveMeshTransform(transform, name);
            g_sink = g_sink + transform[3][0] + targetAttached[3][1];
        }
    });

    const std::string key = db.ScopedKey("meshTransform::" + name);
    std::string bytes(64, '\0');
    const double bare = OrvBench::BestSeconds([&] {
        for (int i = 0; i < frames; ++i)
        {
            const float value = static_cast<float>(i);
            std::memcpy(&bytes[48], &value, sizeof value);
            db.PutRaw(key, bytes);
        }
    });

    const double perMove = move / frames * 1e6;
    const double perPut = bare / frames * 1e6;
    std::printf("frames: %d\n", frames);
    std::printf("move frame (poses, transform, store write): %8.2f us\n", perMove);
    std::printf("bare PutRaw of 64 bytes (baseline):         %8.2f us\n", perPut);
    std::printf("ratio: %.2f\n", perMove / perPut);
    const double frameMicroseconds = 1e6 / kFramesPerSecond;
    std::printf("store writes per second during a move at %.0f fps: %.0f, taking %.3f%% of each %.2f ms frame\n",
                kFramesPerSecond, kFramesPerSecond, perMove / frameMicroseconds * 100.0, frameMicroseconds / 1e3);
    db.Close();
    boost::filesystem::remove_all(folder);
    return 0;
}
