#include "enginetestsupport.h"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "common/testsupport.h"
#include "engine/executiondriver.h"

namespace EngineTest
{
std::unique_ptr<ExecutionDriver> StartWithWindow()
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
    if (driver->Initialize(false) != 0 || !glfwGetCurrentContext())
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
    // "Continue" of an assertion box, OK of the others.
    return request.buttons == Platform::DialogButtons::YesNoCancel ? Platform::DIALOG_CANCEL : Platform::DIALOG_OK;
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
