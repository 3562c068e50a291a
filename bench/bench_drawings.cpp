// Freehand drawings at their largest: 32 users x 100 strokes x 200 nodes
// (640,000 nodes), measured in the same run on a hidden window's context:
// - Update's per-frame work without a session: every node of every user
//   carried through the model matrix into the render lists (and emptied
//   again, as the frame's end does);
// - Draw of those lists with the brush program, cube and plane brushes, one
//   draw call per stroke, until the GPU is done;
// next to the baseline: the same 640,000 render vertices drawn from client
// memory by one glDrawArrays of line strips with a pass-through program.
// Usage: bench_drawings [rounds, default 3]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "benchgl.h"
#include "benchwindow.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxshader/qxshader.h"

namespace
{
constexpr int kUsers = 32;
constexpr int kStrokes = 100;
constexpr int kNodes = 200;

DrawingManager::DrawingNode Node(int user, int stroke, int i)
{
    DrawingManager::DrawingNode node;
    const float t = static_cast<float>(i) / kNodes;
    node.position = glm::vec3(-0.5f + t, 0.02f * static_cast<float>(user) - 0.3f,
                              0.8f + 0.004f * static_cast<float>(stroke) + 0.02f * std::sin(20.0f * t));
    node.normal = glm::vec3(0.0f, 1.0f, 0.0f);
    node.color = glm::vec3(255.0f, 127.0f, 0.0f);
    node.size = 0.004f;
    node.strokeId = static_cast<uint16_t>(stroke + 1);
    node.action = 1;
    node.brushMode = (user + stroke) % 2;
    return node;
}

const char* const kPassVertex = "#version 450 compatibility\n"
                                "in vec3 a_pos; in vec4 a_color; uniform mat4 u_WVP; out vec4 v_color;\n"
                                "void main() { v_color = a_color / 255.0; gl_Position = u_WVP * vec4(a_pos, 1.0); }\n";
const char* const kPassFragment = "#version 450 compatibility\n"
                                  "in vec4 v_color; out vec4 fragColor; void main() { fragColor = v_color; }\n";
} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_drawings", 640, 480);
    if (!window)
        return 1;
    OrvBench::OpenEngineResources();

    DrawingManager manager(nullptr);
    if (!manager.GetShader() || !manager.GetShader()->IsLinked())
    {
        std::fprintf(stderr, "bench_drawings: the brush program did not build\n");
        return 1;
    }
    // User 0 through the local drawing, the others as shared points.
    DrawingManager::Drawing local(kStrokes);
    for (int s = 0; s < kStrokes; ++s)
        for (int i = 0; i < kNodes; ++i)
            local[static_cast<size_t>(s)].push_back(Node(0, s, i));
    manager.SetCurrentUserDrawing(local);
    std::vector<DrawingManager::DrawingNode> slots(kUsers);
    for (int s = 0; s < kStrokes; ++s)
        for (int i = 0; i < kNodes; ++i)
        {
            for (int u = 1; u < kUsers; ++u)
                slots[static_cast<size_t>(u)] = Node(u, s, i);
            manager.ApplyReceivedNodes(slots, false, 0u, 0);
        }

    const glm::mat4 model = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0.2f, 0.3f)), 0.3f,
                                        glm::vec3(0.0f, 0.0f, 1.0f));
    const double update = OrvBench::MedianMilliseconds(rounds, [&]() {
        manager.ClearRenderLists();
        manager.BuildRenderLists(model, 1.0f);
    });
    size_t vertices = 0;
    for (const auto& stroke : manager.GetRenderVertices())
        vertices += stroke.size();

    QX::Camera camera;
    camera.SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    camera.SetPosition(glm::vec3(0.0f, -2.0f, 1.0f));
    camera.SetTarget(glm::vec3(0.0f, 0.0f, 1.0f));
    camera.SetNearFar(0.1f, 20.0f);
    camera.SetFieldOfView(50.0f, 640.0f / 480.0f);
    camera.UpdateProjection();
    glViewport(0, 0, 640, 480);
    const double draw = OrvBench::MedianMilliseconds(rounds, [&]() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        manager.Draw(&camera);
    });

    // The baseline: one client-array draw of the same vertices.
    std::vector<DrawingManager::RenderVertex> all;
    all.reserve(vertices);
    for (const auto& stroke : manager.GetRenderVertices())
        all.insert(all.end(), stroke.begin(), stroke.end());
    Shader plain;
    if (plain.Build("", "bench_drawings pass-through", kPassVertex, kPassFragment, nullptr) != 0 || !plain.Use())
    {
        std::fprintf(stderr, "bench_drawings: the pass-through program did not build\n");
        return 1;
    }
    const glm::mat4 vp = camera.GetProjectionMatrix() * camera.GetViewMatrix();
    const double baseline = OrvBench::MedianMilliseconds(rounds, [&]() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        plain.Use();
        if (plain.u_WVP.location >= 0)
            glUniformMatrix4fv(plain.u_WVP.location, 1, GL_FALSE, &vp[0][0]);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(static_cast<GLuint>(plain.a_pos));
        glVertexAttribPointer(static_cast<GLuint>(plain.a_pos), 3, GL_FLOAT, GL_FALSE, 32, &all[0].position);
        glEnableVertexAttribArray(static_cast<GLuint>(plain.a_color));
        glVertexAttribPointer(static_cast<GLuint>(plain.a_color), 4, GL_UNSIGNED_BYTE, GL_FALSE, 32, &all[0].color);
        glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(all.size()));
        glDisableVertexAttribArray(static_cast<GLuint>(plain.a_pos));
        glDisableVertexAttribArray(static_cast<GLuint>(plain.a_color));
    });

    std::printf("drawings: %d users x %d strokes x %d nodes = %zu render vertices, %d strokes\n", kUsers, kStrokes,
                kNodes, vertices, manager.GetRenderStrokeCount());
    std::printf("  Update (render lists)          %10.2f ms\n", update);
    std::printf("  Draw (brush program)           %10.2f ms\n", draw);
    std::printf("  baseline: one client-array draw %9.2f ms\n", baseline);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
