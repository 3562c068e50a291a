#pragma once

// The drawing tests' target: a 320 x 240 frame buffer on the shared
// context with the text engine started, the layout context and the host's
// projection for it.

#include <gtest/gtest.h>

#include <string>

#include <epoxy/gl.h>
#include <unistd.h>
#include <glm/gtc/matrix_transform.hpp>

#include "../qxtextengine/texttestsupport.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgui/guilayoutcontext.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace GuiDraw
{
constexpr int kWidth = 320, kHeight = 240;

inline GUILayoutContext Context()
{
    GUILayoutContext context;
    context.aspect = static_cast<float>(kWidth) / static_cast<float>(kHeight);
    context.widthPixels = kWidth;
    context.heightPixels = kHeight;
    return context;
}

// The host's projection: GUI units to clip space.
inline glm::mat4 ViewProjection()
{
    const float aspect = Context().aspect;
    return glm::ortho(-aspect, aspect, -1.0f, 1.0f, -1.0f, 1.0f);
}

class GUIDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TextTest::StartEngine();
        ConfigManager::LoadConfig();
        QX::TextureManager::GetInstance()->SetPath("Textures/");
        ASSERT_EQ(m_target.Create(kWidth, kHeight, true, false, true, false), 0);
        m_target.Bind();
        glViewport(0, 0, kWidth, kHeight);
        TextEngine::GetInstance()->SetScreenSize(kWidth, kHeight);
        QX::s_currentProgram = 0xFFFFFFFFu;
        Clear();
    }
    void TearDown() override
    {
        m_target.Unbind();
        TextEngine::GetInstance()->Shutdown();
    }

    static void Clear()
    {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    QX::FrameBuffer m_target;
};

// Runs one test of this executable under apitrace, with the variable
// childVariable set to 1 so that the child can tell, and feeds the dump of
// its calls to awk with the program; awk's output.
inline std::string TraceChild(const std::string& childVariable, const std::string& testName,
                              const std::string& awkProgram)
{
    const std::string trace = OrvTest::ScratchRoot() + "/" + testName + ".trace";
    std::string exe(4096, '\0');
    exe.resize(static_cast<size_t>(readlink("/proc/self/exe", &exe[0], exe.size())));
    const OrvTest::ProcessResult run = OrvTest::RunCommand(
        childVariable + "=1 apitrace trace --api gl -o " + OrvTest::ShellQuote(trace) + " " +
        OrvTest::ShellQuote(exe) + " --gtest_filter=" + testName + " > /dev/null");
    EXPECT_EQ(run.exitCode, 0);
    const OrvTest::ProcessResult dump = OrvTest::RunCommand("apitrace dump --color=never " +
                                                            OrvTest::ShellQuote(trace) + " | awk '" + awkProgram + "'");
    EXPECT_EQ(dump.exitCode, 0);
    return dump.output;
}
} // namespace GuiDraw
