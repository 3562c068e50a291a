#pragma once

// The avatar manager's tests: the source resources (settings, the avatar
// program) on the process's one context, the request service, and the
// manager's cache folder.

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "avatarmanager/avatarmanager.h"
#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "online/http/httptestsupport.h"
#include "online/http/service.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxshader/qxshadermanager.h"

namespace AvatarTest
{
class ManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool once = false;
        if (once)
            return;
        once = true;
        QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
        ConfigManager::LoadConfig();
        QX::ShaderManager::GetInstance()->SetPath("shaders/");
        WebUtils::Service::GetInstance()->Init(4, HttpTest::QuietSettings());
    }

    void SetUp() override
    {
        ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
        ConfigManager::SetStringVariable("avatarGlbURL", "");
        ConfigManager::SetIntVariable("avatarGlbVersion", 0);
        ConfigManager::SetStringVariable(Avatar::kServiceAddressVariable, "");
        ConfigManager::SetVariableChangedCallback(nullptr);
        boost::system::error_code error;
        boost::filesystem::remove_all(CacheFolder(), error);
    }
    void TearDown() override
    {
        ConfigManager::SetVariableChangedCallback(nullptr);
        EXPECT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
    }

    static std::string CacheFolder()
    {
        return (QX::FileSystem::GetLocationRoot(QX::Location::LocalAppData) / "avatars").string();
    }
    static std::string CacheFile(const std::string& name) { return CacheFolder() + "/" + name; }
    static void Cache(const std::string& name, const std::string& bytes)
    {
        boost::filesystem::create_directories(CacheFolder());
        OrvTest::WriteFile(CacheFile(name), bytes);
    }

    // Frames of the manager until done holds; false after the time.
    static bool FramesUntil(AvatarManager& manager, const AvatarManager::Session& session,
                            const std::function<bool()>& done, double seconds = 20.0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;)
        {
            manager.Update(0.016f, session);
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Frames for that long.
    static void Frames(AvatarManager& manager, const AvatarManager::Session& session, double seconds)
    {
        FramesUntil(manager, session, [] { return false; }, seconds);
    }
};
} // namespace AvatarTest
