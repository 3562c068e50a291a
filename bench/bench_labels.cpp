// Labels, each figure next to what it stands on, in the same run:
// - a frame of 1,000 placed labels (20 texts, every fourth with a leader
//   line): the manager's Update queueing them, then the geometry renderer
//   drawing them, next to the same billboards, lines and dots queued
//   straight into the renderer and drawn;
// - the textures made over 100 frames: all in the first, none after.
//
//   xvfb-run -a bench_labels
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "benchgl.h"
#include "benchwindow.h"

#include "engine/core.h"
#include "foundation/labelmanager/labelmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxgui/qxguiloader.h"

namespace
{
using Label = LabelManager::PlacedLeaderLabelInfo;

constexpr int kRounds = 15;

void Row(const char* what, double ms, const char* baseline, double baseMs)
{
    std::printf("%-40s %9.3f ms   %-34s %9.3f ms   x%.1f\n", what, ms, baseline, baseMs,
                baseMs > 0 ? ms / baseMs : 0.0);
}

std::vector<Label> Placed(size_t n)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    std::vector<Label> labels;
    for (size_t i = 0; i < n; ++i)
    {
        const glm::vec3 p(u(random), u(random), u(random));
        const glm::vec3 q = i % 4 == 0 ? p + glm::vec3(5.0f, 3.0f, 0.0f) : p;
        labels.push_back({3, p, "Structure " + std::to_string(i % 20), 0.05f, q});
    }
    return labels;
}

QX::Camera Camera()
{
    QX::Camera camera;
    camera.SetPosition(glm::vec3(0.0f, 0.0f, 200.0f));
    camera.SetTarget(glm::vec3(0.0f));
    camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    camera.SetNearFar(1.0f, 500.0f);
    camera.UpdateViewMatrix();
    camera.UpdateProjection();
    camera.SetProjectionMatrix(glm::perspective(glm::radians(60.0f), 320.0f / 240.0f, 1.0f, 500.0f));
    return camera;
}
} // namespace

int main()
{
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_labels", 320, 240);
    if (!window)
        return 1;
    OrvBench::OpenEngineResources();
    GUILoader::GetInstance()->SetBaseDirectory("Menus/");
    {
        Core core(glm::ivec2(96, 96), true);
        LabelManager manager(&core);
        const std::vector<Label> labels = Placed(1000);
        manager.ApplyReceivedLabels({}, labels);
        GeometryRenderer renderer(2);
        renderer.LoadShaders();
        const QX::Camera camera = Camera();
        auto textures = [&] { return manager.GetLabelTextures().size() + manager.GetLeaderLabelTextures().size(); };

        std::vector<size_t> made;
        for (int frame = 0; frame < 100; ++frame)
        {
            const size_t before = textures();
            manager.Update(nullptr, &renderer);
            renderer.Draw(camera);
            renderer.Clear(false);
            made.push_back(textures() - before);
        }
        size_t later = 0;
        for (size_t i = 1; i < made.size(); ++i)
            later += made[i];
        std::printf("textures made over 100 frames: %zu in the first, %zu in the 99 after\n", made[0], later);

        const double update = OrvBench::MedianMilliseconds(kRounds, [&] {
            manager.Update(nullptr, &renderer);
            renderer.Draw(camera);
            renderer.Clear(false);
        });
        const double bare = OrvBench::MedianMilliseconds(kRounds, [&] {
            for (const Label& label : labels)
            {
                const bool leader = label.secondPosition != label.position;
                const LabelManager::LabelTextureInfo& entry =
                    (leader ? manager.GetLeaderLabelTextures() : manager.GetLabelTextures()).at(label.text);
                if (leader)
                {
                    renderer.AddVertex(label.position, 0.002f, glm::ivec4(14, 12, 12, 255));
                    renderer.AddVertex(label.secondPosition, 0.002f, glm::ivec4(14, 12, 12, 255));
                    renderer.EndLineStrip();
                }
                renderer.SetQuadTexture(entry.texture, entry.size, entry.size / 2);
                renderer.AddVertex(label.position, label.scale, glm::ivec4(255));
                renderer.EndBillboards();
                renderer.AddVertex(label.secondPosition, 0.004f, glm::ivec4(255));
                renderer.EndPoints();
            }
            renderer.Draw(camera);
            renderer.Clear(false);
        });
        Row("frame, 1000 labels (Update + draw)", update, "same geometry queued + drawn", bare);
    }
    return 0;
}
