// The scene renderer's frame next to what it stands on, measured in the same
// run on a hidden window's context:
// - a frame of 10,000 segments, 5,000 spheres and 1,000 billboards: the time
//   of adding the vertices, of closing them, of Draw (until the GPU is
//   done), and the draw calls; the segments alone through Draw next to the
//   same segments drawn by one glDrawArrays from a buffer with a
//   pass-through program;
// - a kept skeleton of 100,000 tube vertices under 100 changing points:
//   Clear(true) and the points, next to rebuilding the skeleton every frame;
// - the shared text: a 1 MiB peer text of vertices and one of separators
//   parsed, next to counting its semicolons.
// Usage: bench_geometryrenderer [frames, default 10]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "benchwindow.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "orvbuildsettings.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexture.h"

namespace
{
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The median of the step's time over the frames, after one run that is not
// counted (the lists' growth and first-use costs stay out of short runs).
double Median(int frames, const std::function<double()>& step)
{
    step();
    std::vector<double> times;
    for (int i = 0; i < frames; ++i)
        times.push_back(step());
    std::sort(times.begin(), times.end());
    // With an even count this is the upper of the two middle values: ten frames take index 5, the
    // sixth smallest. The list is never empty, as main raises the frame count to at least 1.
    return times[times.size() / 2];
}

// The positions are made once and reused by every step, so the cost of random numbers stays out of
// the scene's timings.
struct Scene
{
    std::vector<glm::vec3> segments; // pairs
    std::vector<glm::vec3> spheres;
    std::vector<glm::vec3> billboards;
};

Scene MakeScene()
{
    // A fixed seed gives the same scene in each run of one build, so timings can be compared from
    // run to run.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Scene scene;
    for (int i = 0; i < 10000; ++i)
    {
        const glm::vec3 a(u(random), u(random), u(random));
        scene.segments.push_back(a);
        // The second end lies within 0.05 of the first on each axis, which keeps the segments
        // short.
        scene.segments.push_back(a + 0.05f * glm::vec3(u(random), u(random), u(random)));
    }
    for (int i = 0; i < 5000; ++i)
        scene.spheres.emplace_back(u(random), u(random), u(random));
    for (int i = 0; i < 1000; ++i)
        scene.billboards.emplace_back(u(random), u(random), u(random));
    return scene;
}

// Adds both ends of every segment. With close set, each pair is ended as a strip of its own;
// without it the vertices are only appended, which lets main time the two parts separately.
void AddSegments(GeometryRenderer& renderer, const Scene& scene, bool close)
{
    for (size_t i = 0; i < scene.segments.size(); i += 2)
    {
        renderer.AddVertex(scene.segments[i], 0.004f, glm::ivec4(255, 200, 80, 255));
        renderer.AddVertex(scene.segments[i + 1], 0.004f, glm::ivec4(255, 200, 80, 255));
        if (close)
            renderer.EndLineStrip();
    }
}

// Adds the whole scene in the order segments, spheres, billboards. With close set, every primitive
// is closed singly, 16,000 closings in all, and the lists stay filled for Draw. Without it the
// vertices are dropped again at the end.
void AddFrame(GeometryRenderer& renderer, const Scene& scene, const std::shared_ptr<QX::Texture>& texture, bool close)
{
    AddSegments(renderer, scene, close);
    for (const glm::vec3& p : scene.spheres)
    {
        renderer.AddVertex(p, 0.01f, glm::ivec4(120, 200, 255, 255));
        if (close)
            renderer.EndSpheres();
    }
    // The texture is set before the first billboard is closed. The 8 x 8 is the size of the image
    // that main uploads.
    renderer.SetQuadTexture(texture, glm::ivec2(8, 8), glm::ivec2(4, 4));
    for (const glm::vec3& p : scene.billboards)
    {
        renderer.AddVertex(p, 0.002f, glm::ivec4(255));
        if (close)
            renderer.EndBillboards();
    }
    // Unclosed vertices must not pile up from run to run. This clear happens inside the caller's
    // timed span and so counts as part of adding.
    if (!close)
        renderer.Clear(false);
}

// The baseline program: positions through one matrix, one colour.
const char* const kPassVertex = "#version 450 compatibility\n"
                                "in vec3 a_pos;\n"
                                "uniform mat4 u_WVP;\n"
                                "void main() { gl_Position = u_WVP * vec4(a_pos, 1.0); }\n";
const char* const kPassFragment = "#version 450 compatibility\n"
                                  "out vec4 fragColor;\n"
                                  "void main() { fragColor = vec4(1.0, 0.8, 0.3, 1.0); }\n";
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_geometryrenderer", 320, 240);
    if (!window)
        return 1;
    glViewport(0, 0, 320, 240);
    const std::string archive = std::string(ORV_RESOURCE_FOLDER) + "/data.qx";
    // The archive has to be registered, and the shader path set, before LoadShaders further down
    // asks for its programs.
    QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(
        QX::FileHandle(new QX::DiskFile(archive, QX::IFile::FILE_READ), archive), ORV_RESOURCE_ARCHIVE_KEY));
    QX::ShaderManager::GetInstance()->SetPath("shaders/");

    QX::Camera camera;
    camera.SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    // From y = -4 the camera looks at the origin, so the scene's cube from -1 to 1 lies about 3 to
    // 5 units ahead, well within the near and far planes.
    camera.SetPosition(glm::vec3(0.0f, -4.0f, 0.0f));
    camera.SetTarget(glm::vec3(0.0f));
    camera.SetNearFar(0.1f, 50.0f);
    camera.SetFieldOfView(40.0f, 320.0f / 240.0f);
    camera.UpdateProjection();
    std::shared_ptr<QX::Texture> texture = QX::Texture::Create();
    texture->Bind(0);
    const std::vector<uint8_t> texels(8 * 8 * 4, 200);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // Only level 0 is uploaded. OpenGL's default minifying filter expects mipmaps and would leave
    // the texture incomplete, so a filter without them is set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    const Scene scene = MakeScene();
    GeometryRenderer renderer(0);
    renderer.LoadShaders();
    auto clearTarget = []() {
        // glClear does not touch the depth buffer while depth writes are off, so they are switched
        // on first, whatever state the last Draw left.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    };

    // The frame.
    const double add = Median(frames, [&]() {
        const Clock::time_point start = Clock::now();
        AddFrame(renderer, scene, texture, false);
        return Milliseconds(start);
    });
    const double addAndClose = Median(frames, [&]() {
        // Clearing comes before the clock starts, so only adding and closing are timed. The
        // geometry of the last run is not cleared and is what the Draw step below draws.
        renderer.Clear(false);
        const Clock::time_point start = Clock::now();
        AddFrame(renderer, scene, texture, true);
        return Milliseconds(start);
    });
    QX::FrameRateCounter* counter = QX::FrameRateCounter::GetInstance();
    const double draw = Median(frames, [&]() {
        clearTarget();
        // Waits until the clear is done, so that its GPU time does not fall into the measured
        // span. The glFinish after Draw makes the span last until the drawing itself is finished.
        glFinish();
        counter->Update(0.0f);
        const Clock::time_point start = Clock::now();
        renderer.Draw(camera);
        glFinish();
        return Milliseconds(start);
    });
    // The step calls Update ahead of each Draw; this further call follows the last one, so two
    // updates enclose that frame before GetDrawCalls is read.
    counter->Update(0.0f);
    std::printf("frame of 10,000 segments, 5,000 spheres, 1,000 billboards (median of %d):\n", frames);
    // The closing time is a difference of two medians: 3.0 ms for adding and closing less 1.2 ms
    // for adding gives 1.8 ms.
    std::printf("  adding %.2f ms, closing %.2f ms, Draw %.2f ms, %d draw calls\n", add, addAndClose - add, draw,
                counter->GetDrawCalls());

    // The segments alone, next to one glDrawArrays of the same lines.
    renderer.Clear(false);
    AddSegments(renderer, scene, true);
    const double segments = Median(frames, [&]() {
        clearTarget();
        glFinish();
        const Clock::time_point start = Clock::now();
        renderer.Draw(camera);
        glFinish();
        return Milliseconds(start);
    });
    Shader pass;
    if (pass.Build("", "pass-through", kPassVertex, kPassFragment, nullptr) != 0)
        return 1;
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(scene.segments.size() * sizeof(glm::vec3)),
                 scene.segments.data(), GL_STATIC_DRAW);
    // The positions are already in world space, so projection times view is the whole transform
    // and no model matrix is needed.
    const glm::mat4 wvp = camera.GetProjectionMatrix() * camera.GetViewMatrix();
    const double baseline = Median(frames, [&]() {
        clearTarget();
        glFinish();
        const Clock::time_point start = Clock::now();
        // glUniformMatrix4fv writes to the program in use, so Use has to come first.
        pass.Use();
        glUniformMatrix4fv(pass.u_WVP.location, 1, GL_FALSE, &wvp[0][0]);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glEnableVertexAttribArray(static_cast<GLuint>(pass.a_pos));
        // The null pointer means offset 0 in the bound buffer, so the buffer must be bound before
        // this call. A stride of 0 stands for tightly packed positions, 12 bytes each.
        glVertexAttribPointer(static_cast<GLuint>(pass.a_pos), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        // The count is in vertices: 20,000 of them make 10,000 separate lines.
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(scene.segments.size()));
        glDisableVertexAttribArray(static_cast<GLuint>(pass.a_pos));
        // Attribute and buffer binding are reset so that this step leaves no state behind for the
        // renderer's later draws.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glFinish();
        return Milliseconds(start);
    });
    glDeleteBuffers(1, &buffer);
    std::printf("10,000 segments: Draw (glowing bands) %.2f ms; baseline glDrawArrays of GL_LINES %.2f ms\n", segments,
                baseline);

    // A kept skeleton of 100,000 tube vertices (1,000 strips of 100) under 100
    // points that change every frame.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<glm::vec3> skeleton;
    for (int strip = 0; strip < 1000; ++strip)
    {
        glm::vec3 p(u(random), u(random), u(random));
        for (int i = 0; i < 100; ++i)
        {
            // Each strip is a random walk: it starts anywhere in the cube and moves by at most
            // 0.01 per axis from vertex to vertex.
            skeleton.push_back(p);
            p += 0.01f * glm::vec3(u(random), u(random), u(random));
        }
    }
    auto addSkeleton = [&]() {
        for (size_t i = 0; i < skeleton.size(); ++i)
        {
            renderer.AddVertex(skeleton[i], 0.004f, glm::ivec4(180, 255, 120, 255));
            // Closes a strip at indices 99, 199 and so on, the last vertex of each hundred, so
            // walks that start elsewhere are not joined by a tube.
            if (i % 100 == 99)
                renderer.EndTubeStrip();
        }
    };
    auto addPoints = [&]() {
        // The generator is captured by reference, so every call places the points anew. All 100
        // are closed together by one EndPoints.
        for (int i = 0; i < 100; ++i)
            renderer.AddVertex(glm::vec3(u(random), u(random), u(random)), 0.02f, glm::ivec4(255));
        renderer.EndPoints();
    };
    renderer.Clear(false);
    addSkeleton();
    // The order matters: the lists are emptied, the skeleton is added and closed, and only then is
    // it marked as kept. Points added later are not part of it, and Clear(true) leaves the
    // skeleton standing.
    renderer.KeepPersistentTubes();
    // The median time of building the frame's lists; the last frame's Draw.
    auto frame = [&](const std::function<void()>& build, double& drawTime) {
        // Only the build time is returned and so enters the median. The draw time goes out through
        // the reference and is overwritten in each run, which leaves that of the last one.
        return Median(frames, [&]() {
            const Clock::time_point start = Clock::now();
            build();
            const double built = Milliseconds(start);
            clearTarget();
            const Clock::time_point drawStart = Clock::now();
            renderer.Draw(camera);
            glFinish();
            drawTime = Milliseconds(drawStart);
            return built;
        });
    };
    double keptDraw = 0.0;
    const double kept = frame(
        [&]() {
            renderer.Clear(true);
            addPoints();
        },
        keptDraw);
    double rebuiltDraw = 0.0;
    const double rebuilt = frame(
        [&]() {
            // Clear(false) drops the kept skeleton too, so it has to be added again in every
            // frame. That is the cost compared with the kept case.
            renderer.Clear(false);
            addSkeleton();
            addPoints();
        },
        rebuiltDraw);
    std::printf("100,000-vertex skeleton under 100 new points: Clear(true) and the points %.3f ms (Draw %.1f ms); "
                "rebuilt every frame %.3f ms (Draw %.1f ms)\n",
                kept, keptDraw, rebuilt, rebuiltDraw);

    // Peer texts of 1 MiB: vertices, and separators only.
    std::string vertices;
    // Repeats the renderer's last vertex until the text is nearly full; the 64 bytes leave a
    // margin for the final piece and the ending added below. The list must not be empty, or size()
    // - 1 would wrap; the last rebuilt frame has not been cleared. The loop ends only because each
    // call lengthens the text.
    while (vertices.size() + 64 < UserGeometrySync::k_maxTextBytes)
        UserGeometrySync::AppendVertices(vertices, renderer.GetVertices(), renderer.GetVertices().size() - 1);
    vertices += "p:";
    const std::string colons(UserGeometrySync::k_maxTextBytes, ':');
    // The cast gives both list entries the same pointer type, without which the element type of
    // the braced list could not be deduced.
    for (const std::string* text : {static_cast<const std::string*>(&vertices), &colons})
    {
        const double parse = Median(frames, [&]() {
            // Each run gets an empty renderer and a full vertex budget, so no run is affected by
            // what an earlier one parsed. Both are set up before the clock starts.
            GeometryRenderer target(0);
            size_t budget = UserGeometrySync::k_maxVerticesPerFrame;
            const Clock::time_point start = Clock::now();
            UserGeometrySync::ParseUserGeometry(*text, target, budget);
            return Milliseconds(start);
        });
        // Writing to a volatile keeps the compiler from dropping a count whose result nobody
        // reads.
        volatile size_t sink = 0;
        const double count = Median(frames, [&]() {
            const Clock::time_point start = Clock::now();
            sink = sink + static_cast<size_t>(std::count(text->begin(), text->end(), ';'));
            return Milliseconds(start);
        });
        std::printf("1 MiB peer text of %s: parsed in %.2f ms; baseline counting its semicolons %.3f ms\n",
                    text == &vertices ? "vertices" : "separators", parse, count);
    }

    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
