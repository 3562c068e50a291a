// The engine started, drawn and ended three times in one process, as hosts
// do: a new driver in manual mode, then one driver started asynchronously,
// terminated and started again. Each start builds its own programs,
// textures, materials, glyph atlas, models and renders in its own context: every
// picture (a scripted headset's eye with the prompt, the window mirroring
// it) equals the first, and the GL's debug output reports no error.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "../virtualdisplay/vdtestsupport.h"
#include "common/glfixture.h"
#include "enginetestsupport.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

namespace
{
constexpr int kEye = 96;
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// What the GL's debug output says of errors while it is installed.
std::mutex s_errorsMutex;
std::vector<std::string> s_errors;

void GLAPIENTRY RecordError(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message, const void*)
{
    if (type != GL_DEBUG_TYPE_ERROR && severity != GL_DEBUG_SEVERITY_HIGH)
        return;
    std::lock_guard<std::mutex> lock(s_errorsMutex);
    s_errors.push_back(message);
}

struct Picture
{
    std::vector<uint8_t> eye;
    std::vector<uint8_t> window;
    bool operator==(const Picture& other) const { return eye == other.eye && window == other.window; }
};

// Runs on the engine's thread, in its next frame.
void OnEngineThread(std::function<void()> function)
{
    TaskManager::GetInstance()->AddCallback(new std::function<void()>(std::move(function)));
}

// The engine's own frame, in the headset: the prompt's panel in front of the
// head, the room and the sky around it. Returns what the eye and the window
// show; program is the one the engine's cache hands out for the blit.
Picture Draw(ovApplication* app, Shader** program)
{
    glfwSetWindowSize(glfwGetCurrentContext(), kWidth, kHeight);
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(RecordError, nullptr);
    Core* core = app->GetCore();
    app->SetScreenViewportSize(QX::ScreenBufferSizes{kWidth, kHeight, kWidth, kHeight});
    EXPECT_TRUE(core->GetVRSelector()->TrySetState(3));
    auto* headset = dynamic_cast<ScriptedVR*>(core->GetVRSelector()->GetVR().get());
    EXPECT_NE(headset, nullptr);
    if (!headset || !headset->SetEyeSize(kEye, kEye))
        return Picture();
    // The first frame in the headset may put the viewer before the project
    // (the last tracking kind is process-wide, so only some starts do): each
    // start then stands in the runtime's room.
    app->Update(0.0f);
    core->GetVRWorldTransform()->SetAngle(0.0f);
    core->GetVRWorldTransform()->SetPosition(glm::vec3(0.0f));
    EXPECT_TRUE(core->GetMenuStateMachine()->ShowPrompt("Delete the surface?", "Surfaces", "Delete", "Keep", "",
                                                        [] {}, [] {}, nullptr));
    EXPECT_TRUE(VDTest::PlacePrompt(*core->GetVirtualDisplay()));
    for (int frame = 0; frame < 2; ++frame)
    {
        app->Update(0.0f);
        app->DrawAll();
    }
    Picture picture;
    std::shared_ptr<QX::Texture> eye = headset->GetEyeTexture(0);
    eye->Bind(0);
    const OrvTest::Pixels<uint8_t> eyePixels = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    eye->Unbind();
    EXPECT_EQ(eyePixels.width, kEye);
    EXPECT_EQ(eyePixels.height, kEye);
    picture.eye = eyePixels.data;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    picture.window = OrvTest::ReadRGBA(0, 0, kWidth, kHeight).data;
    *program = QX::ShaderManager::GetInstance()->GetShader("DVR/voxelBlit.fs", "DVR/voxelBlit.vs", "");
    EXPECT_TRUE((*program)->IsLinked());
    EXPECT_TRUE(glIsProgram((*program)->GetProgram()));
    EXPECT_EQ(glGetUniformLocation((*program)->GetProgram(), "u_panels"), (*program)->GetUniform("u_panels").location);
    EXPECT_TRUE((*program)->Use());
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), (*program)->GetProgram());
    core->GetVRSelector()->TrySetState(0);
    glDisable(GL_DEBUG_OUTPUT);
    return picture;
}

class EngineRestarts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [](Core*) { return std::make_shared<ScriptedVR>(); });
    }
    void TearDown() override { VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, nullptr); }
};
} // namespace

TEST_F(EngineRestarts, EachStartDrawsTheSamePictureWithItsOwnObjects)
{
    std::vector<Picture> pictures;
    std::vector<std::string> programs;
    std::vector<int> renders;
    const auto taken = [&](ovApplication* app) {
        Shader* program = nullptr;
        pictures.push_back(Draw(app, &program));
        programs.push_back(program ? program->GetLabel() : "");
        renders.push_back(RenderSchemes().GetRenderCount());
    };

    // A host that makes a driver per start, in manual mode.
    {
        std::unique_ptr<ExecutionDriver> driver = EngineTest::StartWithWindow();
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        taken(driver->GetApp());
    }
    // One driver started, terminated and started again on its worker.
    ExecutionDriver driver;
    driver.SetShowSplash(false);
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE(start);
        ASSERT_EQ(driver.RunAsync(false, false, false), 0);
        OnEngineThread([&] {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            taken(driver.GetApp());
        });
        driver.RequestUpdate();
        driver.Wait();
        driver.Terminate();
        EXPECT_EQ(driver.GetApp()->GetCore(), nullptr) << "the engine ends with its driver's termination";
        EXPECT_EQ(driver.GetHWND(), nullptr) << "and so does its window";
    }

    ASSERT_EQ(pictures.size(), 3u);
    size_t lit = 0;
    for (uint8_t value : pictures[0].eye)
        lit += value > 16;
    EXPECT_GT(lit, pictures[0].eye.size() / 8) << "the first eye shows something";
    EXPECT_GT(renders[0], 1);
    for (size_t i = 1; i < pictures.size(); ++i)
    {
        EXPECT_TRUE(pictures[i].eye == pictures[0].eye) << "eye of start " << i;
        EXPECT_TRUE(pictures[i].window == pictures[0].window) << "window of start " << i;
        EXPECT_EQ(programs[i], programs[0]);
        EXPECT_EQ(renders[i], renders[0]) << "each start reads the scheme file into an empty render list";
    }
    std::lock_guard<std::mutex> lock(s_errorsMutex);
    for (const std::string& error : s_errors)
        ADD_FAILURE() << error;
}

// The pool outlives an engine: what one engine's work hands over must reach
// that engine while it ends, never the next engine of the process.
TEST_F(EngineRestarts, WorkStillRunningAtTheEndHandsOverToItsOwnEngine)
{
    std::unique_ptr<ExecutionDriver> driver = EngineTest::StartWithWindow();
    ASSERT_NE(driver, nullptr);
    ovApplication* const app = driver->GetApp();
    Core* const core = app->GetCore();
    bool alive = true;
    std::atomic<bool> started{false};
    bool handedOver = false;
    bool coreWasThere = false;
    bool calledBack = false;
    TaskManager::GetInstance()->AddTask(new TaskManager::Task([&](std::function<void()>& done) {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        done = [&] {
            handedOver = true;
            coreWasThere = alive && app->GetCore() == core;
            // What a completion queues for the main thread as the engine
            // ends is a frame's work: no frame comes, and no later engine
            // may run it.
            TaskManager::GetInstance()->AddCallback(new std::function<void()>([&] { calledBack = true; }));
        };
    }));
    // Work that waits for a step on the main thread, as a conversion does:
    // the end runs that step too rather than waiting for ever.
    std::atomic<bool> stepRan{false};
    TaskManager::GetInstance()->AddTask(new TaskManager::Task([&](std::function<void()>&) {
        auto step = std::make_shared<std::promise<void>>();
        std::future<void> stepDone = step->get_future();
        TaskManager::GetInstance()->AddCallback(new std::function<void()>([step] { step->set_value(); }));
        stepRan = stepDone.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }));
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto ending = std::chrono::steady_clock::now();
    driver.reset();
    alive = false;
    EXPECT_TRUE(handedOver) << "the completion was left for a later engine";
    EXPECT_TRUE(coreWasThere);
    EXPECT_TRUE(stepRan);
    EXPECT_FALSE(calledBack);
    EXPECT_LT(std::chrono::steady_clock::now() - ending, std::chrono::seconds(10));

    // A second engine finds nothing of the first's left to run.
    handedOver = false;
    std::unique_ptr<ExecutionDriver> next = EngineTest::StartWithWindow();
    ASSERT_NE(next, nullptr);
    for (int i = 0; i < 3; ++i)
        next->Update();
    EXPECT_FALSE(handedOver);
    EXPECT_FALSE(calledBack);
}
