// A GUI tree of 300 elements (30 panels, each with 4 buttons, 4 check boxes
// and a label) on a hidden window's context: microseconds per frame of
// Layout and of Draw (with the text flushed and the GL finished), next to a
// raw-GL floor measured in the same run: the tree's 270 rectangles as quads
// of the same program, one uniform and one draw call each (the same pixels,
// without materials, widgets or text).
// Usage: bench_gui [frames, default 200]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "benchwindow.h"
#include "guidrawsupport.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxscene/quad2d.h"
#include "qxframework/qxtextengine/textengine.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280, kHeight = 720;

double Micros(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_gui", kWidth, kHeight);
    if (!window)
        return 1;
    glViewport(0, 0, kWidth, kHeight);
    const std::string archive = std::string(ORV_RESOURCE_FOLDER) + "/data.qx";
    QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(
        QX::FileHandle(new QX::DiskFile(archive, QX::IFile::FILE_READ), archive), ORV_RESOURCE_ARCHIVE_KEY));
    QX::ShaderManager::GetInstance()->SetPath("shaders/");
    TextEngine* text = TextEngine::GetInstance();
    TextEngine::TypefaceDescription sans;
    sans.paths = {"fonts/DejaVuSans.ttf", "", "", ""};
    text->SetShader(QX::ShaderManager::GetInstance()->GetShader("textShader.fs", "textShader.vs", ""));
    text->Init({sans});
    text->AddFontStyle("Regular", 14, 0, 0);
    text->SetDPI(72, 72);
    text->SetScreenSize(kWidth, kHeight);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    GUILayoutContext context;
    context.aspect = static_cast<float>(kWidth) / static_cast<float>(kHeight);
    context.widthPixels = kWidth;
    context.heightPixels = kHeight;
    const glm::mat4 viewProjection = glm::ortho(-context.aspect, context.aspect, -1.0f, 1.0f, -1.0f, 1.0f);
    std::unique_ptr<GUIElement> root = GuiDraw::SampleTree();
    // Warm-up: programs, glyphs and the text batch.
    for (int i = 0; i < 3; ++i)
    {
        root->Layout(context, 0.016f, true);
        root->Draw(viewProjection, true);
        text->Flush();
    }
    glFinish();
    double layout = 0.0, draw = 0.0;
    for (int frame = 0; frame < frames; ++frame)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        Clock::time_point start = Clock::now();
        root->Layout(context, 0.016f, true);
        layout += Micros(start);
        start = Clock::now();
        root->Draw(viewProjection, true);
        text->Flush();
        glFinish();
        draw += Micros(start);
    }

    // The floor: the tree's rectangles, the element's transform as the one
    // uniform, one draw call per quad.
    std::vector<glm::mat3> rectangles;
    std::function<void(GUIElement*)> collect = [&](GUIElement* element) {
        if (element->GetRenderProxy().GetMesh())
            rectangles.push_back(element->GetLocalTransform());
        element->ForEachChild(collect);
    };
    collect(root.get());
    Shader* program = QX::ShaderManager::GetInstance()->GetShader("Sprite.fs", "Sprite.vs", "");
    QX::Quad2D quad;
    quad.SetRect(glm::vec2(0.0f), glm::vec2(1.0f));
    QX::s_currentProgram = 0xFFFFFFFFu;
    program->Use();
    glUniformMatrix4fv(program->u_WVP.location, 1, GL_FALSE, glm::value_ptr(viewProjection));
    glUniform4f(program->u_color.location, 0.8f, 0.3f, 0.1f, 1.0f);
    glUniform1f(program->u_focus.location, 1.0f);
    const int transformLocation = program->u_local2dTransform.location;
    glFinish();
    double floor = 0.0;
    for (int frame = 0; frame < frames; ++frame)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        const Clock::time_point start = Clock::now();
        for (const glm::mat3& transform : rectangles)
        {
            glUniformMatrix3fv(transformLocation, 1, GL_FALSE, glm::value_ptr(transform));
            quad.Draw(program);
        }
        glFinish();
        floor += Micros(start);
    }

    std::printf("GUI tree of 300 elements, %d x %d, %d frames (llvmpipe under Xvfb):\n", kWidth, kHeight, frames);
    std::printf("  Layout                      %9.1f us/frame\n", layout / frames);
    std::printf("  Draw (text flushed, finish) %9.1f us/frame\n", draw / frames);
    std::printf("  raw GL floor, %zu quads     %9.1f us/frame (the same rectangles, one uniform and one draw call each)\n",
                rectangles.size(), floor / frames);
    text->Shutdown();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
