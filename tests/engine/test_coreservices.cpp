// Every service getter of Core, by the three constructors: the full one in a
// running engine (Xvfb) builds them all; without graphics only the nine
// content libraries; the data-only one the seven record and JSON libraries,
// the card manager and the exercise and question libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <json/value.h>
#include <json/writer.h>

#include "aws/s3handler.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "menustates/menustatemachine.h"
#include "online/login/userauthenticator.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
enum Built
{
    // Full construction only.
    Full = 0,
    // Also without graphics: the content libraries.
    Libraries = 1,
    // Also in the data-only Core.
    DataOnly = 2,
    // Both without graphics and data-only.
    Everywhere = Libraries | DataOnly,
    // The card manager: full and data-only.
    Cards = 4,
};

struct Getter
{
    const char* name;
    std::function<const void*(const Core&)> get;
    int built;
};

#define ORV_GETTER(name, built) \
    Getter { #name, [](const Core& c) -> const void* { return c.name(); }, built }

const std::vector<Getter>& Getters()
{
    static const std::vector<Getter> getters = {
        ORV_GETTER(GetEventManager, Full),
        ORV_GETTER(GetInputManager, Full),
        ORV_GETTER(GetGeometryRenderer, Full),
        ORV_GETTER(GetUserGeometrySync, Full),
        ORV_GETTER(GetVirtualDisplay, Full),
        ORV_GETTER(GetObjectScene, Full),
        ORV_GETTER(GetMenuStateMachine, Full),
        ORV_GETTER(GetMaterialFactory, Full),
        ORV_GETTER(GetVRWorldTransform, Full),
        ORV_GETTER(GetRoom, Full),
        ORV_GETTER(GetVaulteryRelay, Full),
        ORV_GETTER(GetUserAuthenticator, Full),
        ORV_GETTER(GetLabelTextureFactory, Full),
        ORV_GETTER(GetVoiceCommandManager, Full),
        ORV_GETTER(GetVolumeLibrary, Everywhere),
        ORV_GETTER(GetSupplementalLibrary, Everywhere),
        ORV_GETTER(GetNarrationLibrary, Everywhere),
        ORV_GETTER(GetPresentationLibrary, Everywhere),
        ORV_GETTER(GetPythonScriptLibrary, Everywhere),
        ORV_GETTER(GetTeleprompterScriptLibrary, Everywhere),
        ORV_GETTER(GetShaderSettingLibrary, Everywhere),
        ORV_GETTER(GetSupplementalFileManager, Full),
        ORV_GETTER(GetCardManager, Cards),
        ORV_GETTER(GetCamera, Full),
        ORV_GETTER(GetKeyFrameManager, Full),
        ORV_GETTER(GetVRSelector, Full),
        ORV_GETTER(GetMonitorLaser, Full),
        ORV_GETTER(GetScreenSaver, Full),
        ORV_GETTER(GetCaptureManager, Full),
        ORV_GETTER(GetDroneCamera, Full),
        ORV_GETTER(GetTeleprompter, Full),
        ORV_GETTER(GetLocalServer, Full),
        ORV_GETTER(GetMultiplayerClient, Full),
        ORV_GETTER(GetAudioScene, Full),
        ORV_GETTER(GetNarrationPlayer, Full),
        ORV_GETTER(GetWorldState, Full),
        ORV_GETTER(GetTablet, Full),
        ORV_GETTER(GetWristwatch, Full),
        ORV_GETTER(GetFlipMenu, Full),
        ORV_GETTER(GetPresentationManager, Full),
        ORV_GETTER(GetConfettiManager, Full),
        ORV_GETTER(GetAudioRecorder, Full),
        ORV_GETTER(GetWaveWriter, Full),
        ORV_GETTER(GetHUD, Full),
        ORV_GETTER(GetDDEHandler, Full),
        ORV_GETTER(GetPodium, Full),
        ORV_GETTER(GetViewDataSupplier, Full),
        ORV_GETTER(GetImageRender, Full),
        ORV_GETTER(GetImageArc, Full),
        ORV_GETTER(GetPreview, Full),
        ORV_GETTER(GetPresentationsDataSupplier, Full),
        ORV_GETTER(GetNNGListener, Full),
        ORV_GETTER(GetAvatarManager, Full),
        ORV_GETTER(GetServerSecretaryRelay, Full),
        ORV_GETTER(GetInstancedMeshRenderer, Full),
        ORV_GETTER(GetConfirmationPrompt, Full),
        ORV_GETTER(GetVoicePrompt, Full),
        ORV_GETTER(GetMaskOctreeExtractor, Full),
        ORV_GETTER(GetS3Handler, Full),
        ORV_GETTER(GetEC2Handler, Full),
        ORV_GETTER(GetSSMHandler, Full),
        ORV_GETTER(GetLearningModuleState, Full),
        ORV_GETTER(GetLearningModuleRecorderState, Full),
        ORV_GETTER(GetCloudXRConcierge, Full),
        Getter{"GetWhisperRunner", [](const Core& c) -> const void* { return c.GetWhisperRunner().get(); }, Full},
        ORV_GETTER(GetMP4Decoder, Full),
        ORV_GETTER(GetQuestionLibrary, Everywhere),
        ORV_GETTER(GetExerciseLibrary, Everywhere),
        ORV_GETTER(GetClassroomFileSync, Full),
        ORV_GETTER(GetCameraController, Full),
    };
    return getters;
}
#undef ORV_GETTER

// The getters that answer null, or not, against the constructor's list.
std::string Wrong(const Core& core, int mask)
{
    std::string wrong;
    for (const Getter& g : Getters())
    {
        const bool expected = mask == Full || (g.built & mask) != 0;
        if ((g.get(core) != nullptr) != expected)
            wrong += std::string(g.name) + (expected ? " null; " : " set; ");
    }
    return wrong;
}
} // namespace

TEST(CoreServices, FullConstructionBuildsEveryService)
{
    std::unique_ptr<ExecutionDriver> driver = EngineTest::StartWithWindow();
    ASSERT_NE(driver, nullptr);
    Core* core = driver->GetApp()->GetCore();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(Wrong(*core, Full), "");
    // Projects come and go: none at the start.
    EXPECT_EQ(core->GetProject(), nullptr);
    EXPECT_EQ(core->GetAttachedProject(), nullptr);
    // Both displays know the monitor's density; the panels keep one point
    // per pixel.
    const glm::ivec2 density = core->GetVirtualDisplay()->GetScreenDensity();
    EXPECT_GT(density.x, 0);
    EXPECT_GT(density.y, 0);
    EXPECT_EQ(core->GetMenuStateMachine()->GetNarratorVirtualDisplay()->GetScreenDensity(), density);
    EXPECT_EQ(core->GetVirtualDisplay()->GetSurface(0).pointsPerPixelX, 1.0f);
    // The application keeps Core's voice commands until it frees Core.
    ovApplication* app = driver->GetApp();
    EXPECT_NE(app->GetVoiceCommandManager(), nullptr);
    EXPECT_EQ(app->GetVoiceCommandManager(), core->GetVoiceCommandManager());
    driver->Update();
    app->Free();
    EXPECT_EQ(app->GetVoiceCommandManager(), nullptr);
    driver.reset();
}

TEST(CoreServices, WithoutGraphicsAndDataOnlyBuildOnlyTheirLists)
{
    {
        Core core(glm::ivec2(96, 96), false);
        EXPECT_EQ(Wrong(core, Libraries), "");
    }
    {
        Core core;
        EXPECT_EQ(Wrong(core, DataOnly | Cards), "");
    }
}

// An engine started with cached cloud keys that have expired, while the
// back end (loginservers.py, "silent") holds its answer: the start does not
// wait for it and the frames go on with the stored login; when the answer
// comes, the storage handler takes the renewed keys (and account) on the
// next frame, with no call of the host's.
TEST(CoreServices, AnExpiredCloudLoginIsRenewedWhileTheFramesRun)
{
    const std::string folder = OrvTest::MakeScratchDir("startuplogin");
    const std::string log = folder + "/requests.jsonl";
    const std::string state = folder + "/state.json";
    Json::Value users(Json::objectValue);
    Json::Value& ann = users["users"]["ann@example.org"];
    ann["password"] = "pw";
    ann["token"] = "TOK";
    Json::Value& reply = ann["reply"];
    reply["user_token"] = "TOK";
    for (const char* suffix : {"", "_dydb_s3"})
    {
        reply[std::string("aws_key_id") + suffix] = "AKIDRENEWED";
        reply[std::string("aws_key_secret") + suffix] = "renewed-secret";
        reply[std::string("aws_session_token") + suffix] = "renewed-session";
        reply[std::string("aws_key_expiration") + suffix] = "2099-01-01T00:00:00";
        reply[std::string("aws_role_id") + suffix] = "role:u7";
    }
    const auto writeState = [&](bool silent) {
        users["silent"] = silent;
        OrvTest::WriteFile(state + ".new", Json::FastWriter().write(users));
        std::rename((state + ".new").c_str(), state.c_str());
    };
    writeState(true);
    OrvTest::ChildProcess server;
    const std::vector<std::string> ports = OrvTest::SpawnServer(server, {ORV_PYTHON, ORV_LOGIN_SERVERS, log, state});
    ASSERT_FALSE(ports.empty());
    const std::string origin = "http://127.0.0.1:" + OrvTest::Words(ports[0]).back();

    // A first start stores the addresses in the user's settings.
    std::unique_ptr<ExecutionDriver> driver = EngineTest::StartWithWindow();
    ASSERT_NE(driver, nullptr);
    ConfigManager::SetStringVariable("usageServiceAddress", origin + "/backend");
    ConfigManager::SetStringVariable("s3Endpoint", origin);
    const std::filesystem::path cache = UserAuthenticator::CachePath().string();
    driver.reset();
    UserAuthenticator::UserCredentials cached;
    cached.version = 1;
    cached.email = "ann@example.org";
    cached.userToken = "TOK";
    cached.userTokenExpiration = "2099-01-01T00:00:00";
    for (UserAuthenticator::AWSCredentials* set : {&cached.ec2_ssm_creds, &cached.dydb_s3_creds})
    {
        set->awsTokenID = "AKIDOLD";
        set->awsTokenSecret = "old-secret";
        set->awsTokenExpiration = "2001-01-01T00:00:00";
        set->awsRoleID = "role:old7";
    }
    cached.rememberMe = true;
    std::filesystem::create_directories(cache.parent_path());
    OrvTest::WriteFile(cache.string(), UserAuthenticator::CacheBytes(cached));

    const auto start = std::chrono::steady_clock::now();
    driver = EngineTest::StartWithWindow();
    const auto took = std::chrono::steady_clock::now() - start;
    Core* core = driver ? driver->GetApp()->GetCore() : nullptr;
    UserAuthenticator* login = core ? core->GetUserAuthenticator() : nullptr;
    S3Handler* storage = core ? core->GetS3Handler() : nullptr;
    std::chrono::steady_clock::duration longest{};
    bool held = false;
    if (login && storage)
    {
        EXPECT_TRUE(EngineTest::FramesUntil([&] { driver->Update(); }, [&] { return !OrvTest::ReadFile(log).empty(); }));
        for (int frame = 0; frame < 5; ++frame)
        {
            const auto begun = std::chrono::steady_clock::now();
            driver->Update();
            longest = std::max(longest, std::chrono::steady_clock::now() - begun);
        }
        // Meanwhile the stored login stands, and the storage has its keys.
        held = login->IsStartupLoginPending() && storage->GetAccountID() == "old7";
    }
    writeState(false);
    ASSERT_TRUE(login && storage);
    // The server holds the login for up to 30 s; neither the start nor a
    // frame waits for it.
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_TRUE(held) << OrvTest::ReadFile(log);
    EXPECT_LT(longest, std::chrono::seconds(10));
    EXPECT_TRUE(EngineTest::FramesUntil([&] { driver->Update(); }, [&] { return storage->GetAccountID() == "u7"; }));
    EXPECT_EQ(login->GetAwsTokenSecret_DYDB_S3(), "renewed-secret");
    ConfigManager::SetStringVariable("usageServiceAddress", "");
    ConfigManager::SetStringVariable("s3Endpoint", "");
    driver.reset();
    OrvTest::ReapChild(server, true);
}
