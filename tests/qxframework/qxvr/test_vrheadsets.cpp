// Headsets as the display-mode window starts them, one factory per family:
// on this machine (no runtime) both fail with one line naming the cause and
// the text form returns it; the scripted device stands in for a headset;
// the fake runtimes start, and missing eye chains fail the start.
#include <gtest/gtest.h>

#include <string>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxvr/nullvr.h"
#include "qxframework/qxvr/oculusvr/oculusvr.h"
#include "qxframework/qxvr/scripted/fakeoculus.h"
#include "qxframework/qxvr/scripted/fakeopenvr.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vivevr/vivevr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "headsettestsupport.h"

using OrvTest::LogCapture;

namespace
{
class HeadsetStartTest : public VRTest::HeadsetTest
{
protected:
    void TearDown() override
    {
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, nullptr);
        VRDeviceFactory::SetMaker(VR_FAMILY_OCULUS, nullptr);
        VRTest::HeadsetTest::TearDown();
    }
};
} // namespace

TEST_F(HeadsetStartTest, WithoutARuntimeBothHeadsetsFailWithTheirCause)
{
    LogCapture log;
    std::string error = "stale";
    EXPECT_EQ(VRDeviceFactory::StartHeadset(VR_FAMILY_OPENVR, nullptr, 320, 240, &error), nullptr);
    EXPECT_EQ(error, "no OpenVR runtime on this system");
    EXPECT_EQ(VRDeviceFactory::StartHeadset(VR_FAMILY_OCULUS, nullptr, 320, 240, &error), nullptr);
    EXPECT_EQ(error, "");
    const std::vector<std::string> pieces = log.Pieces();
    EXPECT_EQ(VRTest::LinesWith(pieces, "Unable to init VR runtime: no OpenVR runtime on this system").size(), 1u);
    EXPECT_EQ(VRTest::LinesWith(pieces, "Unable to init Oculus runtime: no Oculus runtime on this system").size(), 1u);
    EXPECT_EQ(VRTest::LinesWith(pieces, "Unable to init").size(), 2u);
    // The fallback the window keeps.
    const std::shared_ptr<VRDevice> fallback = VRDeviceFactory::Make(VR_FAMILY_NULL, nullptr);
    EXPECT_TRUE(dynamic_cast<NullVR*>(fallback.get()));
    // Each device made and dropped again.
    EXPECT_EQ(VRTest::LinesWith(pieces, "Exiting ViveVR").size(), 1u);
    EXPECT_EQ(VRTest::LinesWith(pieces, "Exiting OculusVR").size(), 1u);
    EXPECT_FALSE(OculusVR().IsAvailable());
}

TEST_F(HeadsetStartTest, TheScriptedDeviceStandsInForAHeadset)
{
    VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [](Core*) { return std::make_shared<ScriptedVR>(); });
    std::string error = "stale";
    const std::shared_ptr<VRDevice> device = VRDeviceFactory::StartHeadset(VR_FAMILY_OPENVR, nullptr, 0, 0, &error);
    ASSERT_TRUE(dynamic_cast<ScriptedVR*>(device.get()));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(VRDeviceFactory::PrepareHeadset(*device, true));
    VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, nullptr);
    EXPECT_TRUE(dynamic_cast<ViveVR*>(VRDeviceFactory::Make(VR_FAMILY_OPENVR, nullptr).get()));
}

TEST_F(HeadsetStartTest, FakeRuntimesStartAndMissingChainsFailTheStart)
{
    std::string error;
    ASSERT_TRUE(FakeOpenVR::InstallText(R"({"frame": 0, "device": {"eyeSize": [16, 12]}})"
                                        "\n",
                                        error))
        << error;
    const std::shared_ptr<VRDevice> openVR = VRDeviceFactory::StartHeadset(VR_FAMILY_OPENVR, nullptr, 0, 0, &error);
    ASSERT_TRUE(dynamic_cast<ViveVR*>(openVR.get()));
    EXPECT_TRUE(VRDeviceFactory::PrepareHeadset(*openVR, false));
    EXPECT_FALSE(openVR->IsSplitEyeDisplay());

    ASSERT_TRUE(FakeOculus::InstallText(R"({"frame": 0, "device": {"eyeSize": [16, 12]}, "oculus": {"noSwapChain": true}})"
                                        "\n",
                                        error))
        << error;
    const std::shared_ptr<VRDevice> oculus = VRDeviceFactory::StartHeadset(VR_FAMILY_OCULUS, nullptr, 320, 240, nullptr);
    ASSERT_TRUE(dynamic_cast<OculusVR*>(oculus.get()));
    EXPECT_FALSE(VRDeviceFactory::PrepareHeadset(*oculus, true));

    ASSERT_TRUE(FakeOculus::InstallText(R"({"frame": 0, "oculus": {"noSession": true}})"
                                        "\n",
                                        error))
        << error;
    LogCapture log;
    EXPECT_EQ(VRDeviceFactory::StartHeadset(VR_FAMILY_OCULUS, nullptr, 320, 240, nullptr), nullptr);
    EXPECT_EQ(VRTest::LinesWith(log.Pieces(), "Unable to init Oculus runtime: the runtime refused a session").size(), 1u);
}
