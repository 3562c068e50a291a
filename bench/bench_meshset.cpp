// The mesh set per frame on a hidden window's context: 5,000 meshes of 200
// triangles, Update (view data, order) and Draw, next to a bare loop of
// glDrawElements over the same buffers with one program and no per-mesh
// state; RefreshOpacities of the 5,000 meshes with three tags each; and the
// brush pass over one mesh of 1M vertices next to the same step on the CPU.
// Usage: bench_meshset [frames, default 20]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "benchgl.h"
#include "benchsupport.h"
#include "benchwindow.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshsession.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxshader/qxshadermanager.h"

namespace
{
// Times the mesh set's work per frame, its opacity refresh and a brush pass, each on a hidden
// window's context. BenchLinks stands in for the project the set would normally ask: it hands over
// the manager, an identity transform, a scale of 1 and no region. Strip builds and uploads the
// small meshes, which main adds to one set and then updates and draws with a fixed camera. The
// large brush mesh never joins the set. The manager, the set and the meshes live in one block that
// ends before the context is destroyed.
class BenchLinks : public MeshSet::Links
{
public:
    explicit BenchLinks(MeshManager* manager) : m_manager(manager), m_session(MeshSession::OverCore(nullptr)) {}
    MeshManager* Manager() override { return m_manager; }
    glm::mat4 ProjectTransform() override { return glm::mat4(1.0f); }
    float ProjectScale() override { return 1.0f; }
    bool ShownRoi(glm::vec3&, glm::vec3&) override { return false; }
    MeshSession& Session() override { return *m_session; }

private:
    // Not owned. main declares the manager before the set that holds these links, so the manager
    // is destroyed after it.
    MeshManager* m_manager;
    std::unique_ptr<MeshSession> m_session;
};

// A strip of triangles: (cells + 1) x 2 vertices, 2 cells triangles.
std::shared_ptr<SurfaceMesh> Strip(const std::string& name, const glm::vec3& at, int cells, float size)
{
    std::vector<float> vertices;
    for (int i = 0; i <= cells; ++i)
        for (int j = 0; j < 2; ++j)
        {
            const glm::vec3 p = at + glm::vec3(size * i / cells, size * j, 0.0f);
            vertices.insert(vertices.end(), {p.x, p.y, p.z, 0.0f});
            // The float just added is 0, so all four of its bytes are 0, and setting the third to
            // 127 gives a normal along +z. The pointer is taken anew for each vertex because the
            // insert may move the vector's memory.
            int8_t* normal = reinterpret_cast<int8_t*>(&vertices.back());
            normal[2] = 127;
        }
    std::vector<uint32_t> indices;
    for (int i = 0; i < cells; ++i)
    {
        // Column i holds vertex 2i below and 2i + 1 above. Both triangles run counterclockwise
        // seen from +z, in agreement with the normal. With 100 cells the last index is 2 x 99 + 3
        // = 201, the last of 202 vertices.
        const uint32_t a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
        indices.insert(indices.end(), {a, c, b, b, c, d});
    }
    auto mesh = std::make_shared<SurfaceMesh>(name);
    const int count = static_cast<int>(vertices.size() / 4);
    mesh->SetVertices(vertices, 4);
    mesh->SetIndices32(indices);
    mesh->SetBoundingBox(at, at + glm::vec3(size, size, 0.0f));
    (void)count;
    // Needs a current GL context, so main opens the window before it makes any strip.
    mesh->Upload(true);
    return mesh;
}
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_meshset", 320, 240);
    if (!window)
        return 1;
    OrvBench::OpenEngineResources();
    {
        MeshManager manager(1);
        auto set = std::make_shared<MeshSet>(nullptr, false);
        set->SetLinks(std::make_unique<BenchLinks>(&manager));
        // A fixed seed, so that repeated runs draw the same scene.
        std::mt19937 random(7);
        // Chosen to fit the camera below: x runs from -1.8 to 1.65 with the strip's width, y from
        // -1.44 to 1.33 and z from -1.6 to 1.8, so every mesh lies inside the view box and none is
        // drawn off screen.
        std::uniform_real_distribution<float> place(-1.8f, 1.6f);
        const int meshCount = 5000;
        for (int m = 0; m < meshCount; ++m)
        {
            auto mesh = Strip("m" + std::to_string(m), glm::vec3(place(random), place(random) * 0.8f, -place(random)),
                              100, 0.05f);
            set->AddMesh(mesh);
            // After AddMesh, which takes the (here empty) stored tags.
            mesh->SetTags({"t" + std::to_string(m % 3), "u" + std::to_string(m % 5), "all"});
        }
        QX::Camera camera;
        camera.SetPosition(glm::vec3(0.0f, 0.0f, 5.0f));
        camera.SetTarget(glm::vec3(0.0f));
        camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
        camera.UpdateViewMatrix();
        // The box is 4 wide and 3 high, the same shape as the 320 x 240 viewport. From z = 5 the
        // meshes lie 3.2 to 6.6 away, between the near and far planes.
        camera.SetProjectionMatrix(glm::ortho(-2.0f, 2.0f, -1.5f, 1.5f, 0.1f, 20.0f));
        glViewport(0, 0, 320, 240);
        glEnable(GL_DEPTH_TEST);

        const double update = OrvBench::MedianMilliseconds(frames, [&] { set->Update(nullptr, camera.GetPosition(), 0.016f); });
        const double draw = OrvBench::MedianMilliseconds(frames, [&] {
            // The baseline clears too, so this cost is the same on both sides.
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            set->DrawHighlights(&camera);
            set->Draw(&camera);
        });
        Shader* program = QX::ShaderManager::GetInstance()->GetShader("Mesh.fs", "Mesh.vs", "");
        // Fetched once, outside the timing, so the baseline loop measures only the draws.
        const std::vector<std::shared_ptr<SurfaceMesh>> meshes = set->GetMeshes();
        const double bare = OrvBench::MedianMilliseconds(frames, [&] {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            program->Use();
            for (const auto& mesh : meshes)
                mesh->Draw(program);
        });
        std::printf("%d meshes of 200 triangles, ms per frame\n", meshCount);
        std::printf("  MeshSet::Update                 %9.3f\n", update);
        std::printf("  MeshSet::DrawHighlights + Draw  %9.3f\n", draw);
        std::printf("  baseline: bare glDrawElements   %9.3f\n", bare);

        // Mesh m carries t0 when m divides by 3 and u1 when m % 5 is 1, so some meshes have one of
        // the two tags, some neither, and some, such as m6, both.
        manager.SetTagOpacity("t0", 0.3f, false);
        manager.SetTagOpacity("u1", 0.6f, false);
        const double refresh = 1000.0 * OrvBench::BestSeconds([&] { set->RefreshOpacities(); });
        std::printf("  RefreshOpacities, 3 tags a mesh %9.3f\n", refresh);

        // The brush pass over 1M vertices against the CPU's pass.
        const int side = 1000;
        auto big = std::make_shared<SurfaceMesh>("big");
        std::vector<float> vertices(static_cast<size_t>(side) * side * 4, 0.0f);
        for (int i = 0; i < side * side; ++i)
        {
            // The remainder is the column and the whole-number quotient the row: i = 2500 gives x
            // = 0.5 and y = 0.002.
            vertices[4 * i] = (i % side) / float(side);
            vertices[4 * i + 1] = (i / side) / float(side);
        }
        // Copied before the mesh gets the vector, so the CPU pass starts from the same unmarked
        // vertices.
        std::vector<float> cpu = vertices;
        // One triangle is enough, since this mesh is never drawn; only its million vertices
        // matter.
        std::vector<uint32_t> indices = {0, 1, 2};
        big->SetVertices(vertices, 4);
        big->SetIndices32(indices);
        big->SetBoundingBox(glm::vec3(0.0f), glm::vec3(1.0f, 1.0f, 0.0f));
        big->Upload(true);
        Shader* edit = QX::ShaderManager::GetInstance()->GetComputeShader("EditMesh.cs");
        GLuint counter = 0;
        glGenBuffers(1, &counter);
        bool hide = true;
        const double gpu = OrvBench::MedianMilliseconds(frames, [&] {
            // The fourth component changes sign from run to run, 0.3 and then -0.3, so a run does
            // not just repeat the call before it.
            big->BrushEdit(edit, glm::vec4(0.5f, 0.5f, 0.0f, hide ? 0.3f : -0.3f), counter, false);
            hide = !hide;
        });
        const glm::vec4 stroke(0.5f, 0.5f, 0.0f, 0.3f);
        const double reference = 1000.0 * OrvBench::BestSeconds([&] {
            uint32_t* words = reinterpret_cast<uint32_t*>(cpu.data());
            int marked = 0;
            for (int v = 0; v < side * side; ++v)
            {
                const glm::vec3 p(cpu[4 * v], cpu[4 * v + 1], cpu[4 * v + 2]);
                const glm::vec3 d = p - glm::vec3(stroke);
                // Squared distances save a square root: 0.2 from the centre gives 0.04, within
                // 0.09, while 0.4 gives 0.16 and is left alone. The mark is the top bit of the
                // fourth word, clear of the normal's three bytes. It stays in cpu between runs, so
                // a vertex is stored to and counted only once.
                if (glm::dot(d, d) <= stroke.w * stroke.w && !(words[4 * v + 3] & 0x80000000u))
                {
                    words[4 * v + 3] |= 0x80000000u;
                    ++marked;
                }
            }
            (void)marked;
        });
        std::printf("brush pass over %d vertices, ms\n", side * side);
        std::printf("  EditMesh.cs on the context      %9.3f\n", gpu);
        std::printf("  baseline: CPU loop              %9.3f\n", reference);
        // Done inside the block, while the context that made the buffer still exists.
        glDeleteBuffers(1, &counter);
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
