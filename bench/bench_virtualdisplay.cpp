// The virtual display's frame next to what it stands on, measured in the
// same run on a hidden window's context: Draw with every view shown (both
// controllers set, the menu open, all radial sections active) followed by
// the instanced draw of the section markers, next to as many plain
// glDrawElements of a panel mesh of the same size with the same program and
// the views' textures in a bare loop (all at the main screen's place, so the
// pixels filled differ). The frame-rate counter's draw calls of
// one display frame are printed: one per visible panel plus one instanced
// call for all markers.
// Usage: bench_virtualdisplay [frames, default 50]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "benchgl.h"
#include "benchwindow.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "interactiveobject/primativemeshrenderer.h"
#include "orvbuildsettings.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_virtualdisplay", 320, 240);
    if (!window)
        return 1;
    OrvBench::OpenEngineResources();

    int status = 0;
    {
        Core core(glm::ivec2(96, 96), true);
        VirtualDisplay* display = core.GetVirtualDisplay();
        QX::Camera* camera = core.GetCamera();
        camera->SetPosition(glm::vec3(0.0f));
        camera->SetDirection(glm::vec3(0.0f, 1.0f, 0.0f));
        camera->SetNearFar(0.05f, 50.0f);
        camera->SetFieldOfView(90.0f, 320.0f / 240.0f);
        camera->UpdateProjection();
        display->Update(0.0f);
        auto primary = std::make_shared<ScriptedController>("right", 1);
        auto secondary = std::make_shared<ScriptedController>("left", 2);
        primary->SetPosition(glm::vec3(0.2f, 0.4f, -0.3f));
        secondary->SetPosition(glm::vec3(-0.2f, 0.4f, -0.3f));
        display->SetControllers(primary, secondary);
        for (int view = 0; view < VirtualDisplay::k_viewCount; ++view)
            display->SetViewVisible(view, true);
        for (bool hand : {true, false})
        {
            display->SetRadialTransform(glm::translate(glm::mat4(1.0f), glm::vec3(hand ? 0.2f : -0.2f, 0.5f, -0.3f)),
                                        hand);
            display->SetActiveRadialSections(hand, 0xFF);
            display->SetSelectedRadial(1, hand);
        }
        PrimativeMeshRenderer* spheres = core.GetInstancedMeshRenderer();
        QX::RenderList list;
        QX::FrameBuffer target;
        target.SetDepthStencil(true);
        target.Create(320, 240, true, false, true, false);
        target.Bind();
        glViewport(0, 0, 320, 240);
        glEnable(GL_STENCIL_TEST);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);

        auto displayFrame = [&] {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            display->Draw(camera, true, false);
            glDisable(GL_DEPTH_TEST);
            spheres->Draw(list);
            glEnable(GL_DEPTH_TEST);
            spheres->Clear();
        };
        QX::FrameRateCounter* counter = QX::FrameRateCounter::GetInstance();
        counter->Update(0.01f);
        displayFrame();
        counter->Update(0.01f);
        const int drawCalls = counter->GetDrawCalls();
        const int panels = drawCalls - 1;
        const double displayMs = OrvBench::MedianMilliseconds(frames, displayFrame);

        // The baseline: the same program, a mesh of the same size, the views'
        // textures, one glDrawElements per panel with nothing around it.
        Shader* program = QX::ShaderManager::GetInstance()->GetShader("VirtualDisplay.fs", "VirtualDisplayCurved.vs", "");
        const float grid[8] = {0, 0, 1, 0, 0, 1, 1, 1};
        const uint32_t indices[6] = {0, 1, 2, 1, 3, 2};
        GLuint buffers[2];
        glGenBuffers(2, buffers);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, sizeof(grid), grid, GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
        const glm::mat4 pv = camera->GetProjectionMatrix() * camera->GetViewMatrix() * display->GetDisplayMatrix();
        const GLint size = program->GetUniform("u_size").location;
        const GLint angle = program->GetUniform("u_angle").location;
        auto plainFrame = [&] {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            QX::s_currentProgram = 0xFFFFFFFFu;
            program->Use();
            glEnable(GL_BLEND);
            glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
            glEnableVertexAttribArray(static_cast<GLuint>(program->a_pos));
            glVertexAttribPointer(static_cast<GLuint>(program->a_pos), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
            glUniformMatrix4fv(program->u_WVP.location, 1, GL_FALSE, &pv[0][0]);
            glUniform4f(program->u_color.location, 1.0f, 1.0f, 1.0f, 1.0f);
            glUniform2f(size, 1.175f, 0.4f);
            glUniform1f(angle, 0.5f);
            for (int i = 0; i < panels; ++i)
            {
                display->GetFrameBuffer(i % 12)->BindTexture(0);
                glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
            }
            glDisableVertexAttribArray(static_cast<GLuint>(program->a_pos));
            glDisable(GL_BLEND);
        };
        const double plainMs = OrvBench::MedianMilliseconds(frames, plainFrame);
        glDeleteBuffers(2, buffers);
        glDisable(GL_STENCIL_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        std::printf("virtual display, every view shown, %d frames (median)\n", frames);
        std::printf("  Draw + instanced markers        %8.3f ms  (%d draw calls: %d panels + %d instanced)\n",
                    displayMs, drawCalls, panels, drawCalls - panels);
        std::printf("  baseline: %2d plain glDrawElements %8.3f ms\n", panels, plainMs);
        // Views 0 to 11 are panels; 12 and 13 only add markers.
        if (panels != 12)
        {
            std::fprintf(stderr, "bench_virtualdisplay: expected 12 panels, counted %d\n", panels);
            status = 1;
        }
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return status;
}
