#pragma once

// The drawing tests' target: a 320 x 240 frame buffer on the shared
// context with the text engine started, the layout context and the host's
// projection for it.

#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "../qxtextengine/texttestsupport.h"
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
} // namespace GuiDraw
