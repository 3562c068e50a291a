// The application starts the web request service and, at shutdown, waits for
// its last callbacks before anything is deleted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/ovapplication.h"
#include "engine/usage/usagereporter.h"
#include "engine/usage/versionchecker.h"
#include "enginetestsupport.h"
#include "online/http/httptestsupport.h"
#include "online/http/service.h"
#include "taskmanager/taskmanager.h"

using WebUtils::Service;
using WebUtils::UrlRequest;
using WebUtils::UrlResponsePtr;

namespace
{
// Linux gives a process one directory entry per thread under /proc/self/task, so the number of
// entries is the number of threads alive right now. Threads started by libraries count too, which
// is why the test compares two counts and expects no fixed number.
size_t ThreadCount()
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        (void)entry;
        ++count;
    }
    return count;
}
} // namespace

TEST(HttpStartup, RequestsWorkAfterADataOnlyInitAndAcrossARestart)
{
    HttpTest::Servers servers;
    ASSERT_TRUE(servers.Running());
    EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE(start);
        ovApplication app;
        app.SetupFileSystem();
        // Taken anew in each pass: on the second one it already includes the threads that outlived
        // the first Free.
        const size_t before = ThreadCount();
        ASSERT_EQ(app.Init(), 0);
        // The first start adds the three workers; a restart adds none.
        if (start == 1)
        {
            EXPECT_EQ(ThreadCount(), before);
        }
        const size_t running = ThreadCount();
        // The application has started the service by now. Asking for three workers again must
        // leave the thread count as it was.
        Service::GetInstance()->Init(3, WebUtils::ConnectionSettings());
        EXPECT_EQ(ThreadCount(), running);

        // The echo server returns the request it received as JSON, so the User-Agent checked below
        // is the one that went over the wire.
        HttpTest::Outcome outcome =
            HttpTest::Run(*Service::GetInstance(), HttpTest::MakeRequest(servers.Url("/echo?start=" + std::to_string(start))));
        ASSERT_TRUE(outcome.called);
        EXPECT_TRUE(outcome.response->IsFinished());
        EXPECT_EQ(HttpTest::ReceivedHeader(HttpTest::ParseJson(outcome.body), "User-Agent"), "Orvane");
        app.Free();
    }
}

// A request whose callback takes its time while the application shuts down:
// Free cancels it and returns only after the callback has returned.
TEST(HttpStartup, FreeWaitsForTheLastCallback)
{
    HttpTest::Servers servers;
    ASSERT_TRUE(servers.Running());
    EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
    ovApplication app;
    app.SetupFileSystem();
    ASSERT_EQ(app.Init(), 0);

    // Atomic, because the callback may run on another thread than the one that reads these after
    // Free.
    std::atomic<bool> callbackDone{false};
    std::atomic<int> stateSeen{-1};
    // The 20 s of silence lie far beyond the 5 s allowed below, so a Free that waited for the
    // answer instead of cancelling would fail the test.
    UrlRequest request = HttpTest::MakeRequest(servers.Url("/silent?ms=20000"));
    request.SetFinishedCallback([&](UrlResponsePtr response) {
        stateSeen = response->GetState();
        // The pause stands between the two stores on purpose: if Free returned once the callback
        // had merely begun, callbackDone would still be false. The lambda also refers to locals of
        // this test, so it must not outlive them.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        callbackDone = true;
    });
    Service::GetInstance()->AddRequest(request);
    // Waits at most 1000 x 10 ms = 10 s for the request to reach the server, so that Free meets
    // one in flight and not one still queued.
    for (int i = 0; i < 1000 && servers.Requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(servers.Requests().size(), 1u);

    const auto start = std::chrono::steady_clock::now();
    app.Free();
    EXPECT_TRUE(callbackDone);
    EXPECT_EQ(stateSeen, UrlRequest::FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(Service::GetInstance()->Finished());
}

// Init starts the update check with the host's identifier and the usage log;
// each frame counts towards the next save.
TEST(HttpStartup, InitChecksForUpdatesAndLogsUsage)
{
    HttpTest::Servers servers;
    ASSERT_TRUE(servers.Running());
    EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
    const std::string programData = OrvTest::MakeScratchDir("programdata");
    setenv("ORVANE_PROGRAM_DATA", programData.c_str(), 1);
    ovApplication app;
    app.SetupFileSystem();
    // Set before Init, because Init is what sends the update check to this address.
    ConfigManager::SetStringVariable("usageServiceAddress", servers.Url(""));
    app.SetLicenseID("host-id");
    ASSERT_EQ(app.Init(), 0);
    ASSERT_NE(app.GetVersionChecker(), nullptr);
    ASSERT_NE(app.GetUsageReporter(), nullptr);
    ASSERT_TRUE(HttpTest::WaitFinished(*Service::GetInstance()));
    // The test server echoes: no "version" in its answer.
    EXPECT_EQ(app.GetVersionChecker()->IsUpdateAvailable(), VersionChecker::NO_VERSION);
    const std::vector<Json::Value> requests = servers.Requests();
    ASSERT_EQ(requests.size(), 1u) << "no log yet, so no report";
    EXPECT_EQ(requests[0]["path"].asString(), "/serverApp/latestVersion/");
    EXPECT_EQ(requests[0]["pairs"][0][1].asString(), "host-id");

    // The log is written by a background task; reading the file before the wait could find it
    // missing or half written.
    TaskManager::GetInstance()->Wait();
    const std::string log = programData + "/metrics.json";
    const std::string first = OrvTest::ReadFile(log);
    EXPECT_FALSE(first.empty());
    // One frame of 20 s stays below the 30 s interval, the second brings the sum to 40 s and
    // passes it.
    app.Update(20.0f);
    app.Update(20.0f);
    TaskManager::GetInstance()->Wait();
    EXPECT_NE(OrvTest::ReadFile(log), first) << "saved after 30 s of frames";
    app.Free();
    EXPECT_EQ(app.GetUsageReporter(), nullptr);
    EXPECT_EQ(app.GetVersionChecker(), nullptr);
    // The configuration is static and outlives the application, so the address of this test's
    // server is taken out again for the tests that follow.
    ConfigManager::SetStringVariable("usageServiceAddress", "");
}
