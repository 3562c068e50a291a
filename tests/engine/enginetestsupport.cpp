#include "enginetestsupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/sessionjoin.h"
#include "multiplayer/multiplayerclient.h"

namespace EngineTest
{
void UseLoopbackSessionPorts()
{
    ConfigManager::SetIntVariableInMemory("localUDP", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPFirst", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPLast", 0);
    ConfigManager::SetBoolVariableInMemory("multiplayerServerOnNetwork", false);
    ConfigManager::SetIntVariableInMemory("serverUDP", OrvTest::FreeLoopbackPortRun(1, true));
    ConfigManager::SetIntVariableInMemory("slotTCPBase", OrvTest::FreeLoopbackPortRun(32, false));
}

bool FramesUntil(const std::function<void()>& frame, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end)
    {
        frame();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool JoinLoopbackSession(Core& core, const std::string& code, const std::function<void()>& frame)
{
    MultiplayerClient* client = core.GetMultiplayerClient();
    if (!client)
        return false;
    client->Init();
    ConfigManager::SetStringVariable("discoveryAddress", "127.0.0.1");
    client->DiscoverLocalServers();
    ConfigManager::SetStringVariable("discoveryAddress", "255.255.255.255");
    if (!FramesUntil(frame, [&] { return !client->GetLocalServerList().empty(); }))
        return false;
    ConnectToSession(core, client->GetLocalServerList()[0], code);
    return FramesUntil(frame, [&] {
        return client->GetUserId() > 0 || client->GetState() == MultiplayerClient::Disconnected;
    });
}

std::unique_ptr<ExecutionDriver> StartWithWindow(bool torchMode)
{
    if (!std::getenv("DISPLAY"))
    {
        ADD_FAILURE() << "run under xvfb-run";
        return nullptr;
    }
    UseResourceFolder(ORV_RESOURCE_FOLDER);
    std::unique_ptr<ExecutionDriver> driver(new ExecutionDriver());
    // No start-up window over the ones the tests look at.
    driver->SetShowSplash(false);
    if (driver->Initialize(false, torchMode) != 0 || !glfwGetCurrentContext())
    {
        ADD_FAILURE() << "the engine did not start with a window";
        return nullptr;
    }
    glfwSetWindowSize(glfwGetCurrentContext(), 320, 240);
    return driver;
}

std::vector<uint8_t> ReadWindow(int width, int height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void UseResourceFolder(const std::string& folder)
{
    setenv("ORVANE_RESOURCES", folder.c_str(), 1);
    EnterFreshWorkingFolder("work");
}

std::string EnterFreshWorkingFolder(const std::string& name)
{
    const std::string folder = OrvTest::MakeScratchDir(name);
    EXPECT_EQ(chdir(folder.c_str()), 0);
    return folder;
}

void WriteArchive(const std::string& path, const std::map<std::string, std::string>& entries)
{
    std::vector<std::string> args = {path};
    for (const auto& entry : entries)
    {
        args.push_back(entry.first);
        args.push_back(entry.second);
    }
    OrvTest::ProcessResult result = OrvTest::RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as archive:
    for name, text in zip(sys.argv[2::2], sys.argv[3::2]):
        archive.writestr(name, text)
)", args);
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

int RecordingDialogs::ShowMessageBox(const Platform::MessageBoxRequest& request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(request);
    if (request.buttons == Platform::DialogButtons::YesNo && m_yesNoAnswer >= 0)
        return m_yesNoAnswer;
    // "Continue" of an assertion box, OK of the others.
    return request.buttons == Platform::DialogButtons::YesNoCancel ? Platform::DIALOG_CANCEL : Platform::DIALOG_OK;
}

void RecordingDialogs::SetYesNoAnswer(int answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_yesNoAnswer = answer;
}

std::vector<Platform::MessageBoxRequest> RecordingDialogs::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::shared_ptr<RecordingDialogs> RecordingDialogs::Install()
{
    auto dialogs = std::make_shared<RecordingDialogs>();
    Platform::SetDialogProvider(dialogs);
    return dialogs;
}
} // namespace EngineTest
