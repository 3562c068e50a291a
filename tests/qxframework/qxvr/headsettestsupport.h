#pragma once

// The fixture of the headset tests: a real context, unsmoothed controllers,
// and a fake runtime installed per test; both runtimes are none again after
// each test.
#include <memory>
#include <string>

#include "common/glfixture.h"
#include "configsettings/configmanager.h"
#include "platform/oculus/oculusapi.h"
#include "platform/openvr/openvrapi.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "vrtestsupport.h"

namespace VRTest
{
class HeadsetTest : public OrvTest::GLTest
{
protected:
    static void SetUpTestSuite() { MountResources(); }
    void SetUp() override
    {
        OrvTest::GLTest::SetUp();
        ConfigManager::SetFloatVariable("controllerSmoothing", 1.0f);
    }
    void TearDown() override
    {
        vr::InstallRuntime(nullptr);
        OculusRuntime::Install(nullptr);
        ConfigManager::ResetVariable("controllerSmoothing");
        EXPECT_FALSE(CheckGLError(true));
    }

    // FakeOpenVR or FakeOculus made from the script and installed.
    template <typename Fake>
    std::shared_ptr<Fake> Install(const std::string& script)
    {
        std::string error;
        std::shared_ptr<Fake> fake = Fake::InstallText(script, error);
        EXPECT_TRUE(fake) << error;
        return fake;
    }
};
} // namespace VRTest
