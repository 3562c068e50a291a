// The service's queue and workers: order, concurrency, reuse of connections,
// cancelling, and a server that goes away mid-transfer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "httptestsupport.h"
#include "online/http/service.h"
#include "online/http/syncrequest.h"

using namespace WebUtils;
using HttpTest::Contains;
using HttpTest::MakeRequest;

namespace
{
class Queue : public HttpTest::ServerSuite
{
protected:
    // The server's records whose query holds the tag.
    static std::vector<Json::Value> Tagged(const std::string& tag)
    {
        std::vector<Json::Value> found;
        for (const Json::Value& record : s_servers->Requests())
            if (Contains(record["query"].asString(), "tag=" + tag + "&") ||
                Contains(record["query"].asString() + "&", "tag=" + tag + "&"))
                found.push_back(record);
        return found;
    }

    // Waits (bounded) until the server has seen that many tagged requests.
    static bool WaitForServer(const std::string& tag, size_t count)
    {
        for (int i = 0; i < 1000 && Tagged(tag).size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Tagged(tag).size() >= count;
    }
};

// Counts the finished callbacks of one request.
struct Calls
{
    std::atomic<int> count{0};
    std::atomic<int> state{-1};
};

UrlRequest Counted(const std::string& url, const std::shared_ptr<Calls>& calls)
{
    UrlRequest request = MakeRequest(url);
    request.SetFinishedCallback([calls](UrlResponsePtr response) {
        calls->state = response->GetState();
        ++calls->count;
    });
    return request;
}
} // namespace

TEST_F(Queue, AtMostOneTransferPerConnectionInArrivalOrder)
{
    {
        Service service;
        service.Init(3, HttpTest::QuietSettings());
        std::vector<std::shared_ptr<Calls>> calls;
        for (int i = 0; i < 7; ++i)
        {
            calls.push_back(std::make_shared<Calls>());
            service.AddRequest(Counted(s_servers->Url("/silent?tag=three&ms=400&i=" + std::to_string(i)), calls.back()));
        }
        EXPECT_FALSE(service.Finished());
        ASSERT_TRUE(HttpTest::WaitFinished(service));
        for (const auto& call : calls)
        {
            EXPECT_EQ(call->count, 1);
            EXPECT_EQ(call->state, UrlRequest::FINISHED);
        }
        int most = 0;
        for (const Json::Value& record : Tagged("three"))
            most = std::max(most, record["active"].asInt());
        EXPECT_EQ(most, 3);
    }

    Service single;
    single.Init(1, HttpTest::QuietSettings());
    for (int i = 0; i < 8; ++i)
        single.AddRequest(MakeRequest(s_servers->Url("/echo?tag=fifo&i=" + std::to_string(i))));
    ASSERT_TRUE(HttpTest::WaitFinished(single));
    const std::vector<Json::Value> fifo = Tagged("fifo");
    ASSERT_EQ(fifo.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(fifo[i]["pairs"][1][1].asString(), std::to_string(i));
}

TEST_F(Queue, HundredRequestsShareThreeConnections)
{
    Service service;
    service.Init(3, HttpTest::QuietSettings());
    std::vector<UrlResponsePtr> responses;
    for (int i = 0; i < 100; ++i)
        responses.push_back(service.AddRequest(MakeRequest(s_servers->Url("/echo?tag=hundred&i=" + std::to_string(i)))));
    ASSERT_TRUE(HttpTest::WaitFinished(service));
    for (const UrlResponsePtr& response : responses)
        EXPECT_TRUE(response->IsFinished());
    std::set<int> clientPorts;
    for (const Json::Value& record : Tagged("hundred"))
        clientPorts.insert(record["client_port"].asInt());
    EXPECT_EQ(Tagged("hundred").size(), 100u);
    EXPECT_LE(clientPorts.size(), 3u);
}

// A queued request is dropped without a callback; a running one stops and
// gets its callback.
TEST_F(Queue, CancelQueuedAndRunning)
{
    Service service;
    service.Init(1, HttpTest::QuietSettings());
    auto runningCalls = std::make_shared<Calls>();
    auto queuedCalls = std::make_shared<Calls>();
    UrlRequest running = Counted(s_servers->Url("/silent?tag=cancel&ms=20000"), runningCalls);
    UrlRequest queued = Counted(s_servers->Url("/echo?tag=cancelqueued"), queuedCalls);
    UrlResponsePtr runningResponse = service.AddRequest(running);
    UrlResponsePtr queuedResponse = service.AddRequest(queued);
    ASSERT_TRUE(WaitForServer("cancel", 1));
    EXPECT_FALSE(service.Finished());

    service.Cancel(queued);
    EXPECT_EQ(queuedResponse->GetState(), UrlRequest::READY);
    const auto start = std::chrono::steady_clock::now();
    service.Cancel(running);
    ASSERT_TRUE(HttpTest::WaitFinished(service, 10));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(runningCalls->count, 1);
    EXPECT_EQ(runningCalls->state, UrlRequest::FAILED);
    EXPECT_TRUE(runningResponse->HasFailed());
    EXPECT_EQ(queuedCalls->count, 0);
    EXPECT_EQ(queuedResponse->GetState(), UrlRequest::READY);
    EXPECT_TRUE(Tagged("cancelqueued").empty());

    // CancelAll empties the queue and stops what runs.
    std::vector<std::shared_ptr<Calls>> calls;
    for (int i = 0; i < 4; ++i)
    {
        calls.push_back(std::make_shared<Calls>());
        service.AddRequest(Counted(s_servers->Url("/silent?tag=all&ms=20000&i=" + std::to_string(i)), calls.back()));
    }
    ASSERT_TRUE(WaitForServer("all", 1));
    service.CancelAll();
    ASSERT_TRUE(HttpTest::WaitFinished(service, 10));
    EXPECT_EQ(calls[0]->count, 1);
    EXPECT_EQ(calls[0]->state, UrlRequest::FAILED);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(calls[i]->count, 0);
}

// A blocking wait ends when the request is served (its callback has run by
// then), and when Cancel drops it from the queue while another request keeps
// the service busy.
TEST_F(Queue, BlockingWaitEndsWhenCancelDropsTheRequest)
{
    Service service;
    service.Init(1, HttpTest::QuietSettings());
    std::atomic<int> calls{0};
    UrlResponsePtr served = RunAndWait(service, MakeRequest(s_servers->Url("/echo?tag=served")), QX::FileHandle(),
                                       [&calls](UrlResponsePtr) { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(served->IsFinished());

    UrlRequest running = MakeRequest(s_servers->Url("/silent?tag=busy&ms=20000"));
    service.AddRequest(running);
    ASSERT_TRUE(WaitForServer("busy", 1));
    UrlRequest queued = MakeRequest(s_servers->Url("/echo?tag=dropped"));
    std::future<UrlResponsePtr> waiting = std::async(std::launch::async, [&] {
        return RunAndWait(service, queued, QX::FileHandle(), [&calls](UrlResponsePtr) { ++calls; });
    });
    for (int i = 0; i < 1000 && !service.Holds(queued); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(service.Holds(queued));
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    service.Cancel(queued);
    const bool ended = waiting.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    service.Cancel(running);
    ASSERT_TRUE(ended);
    EXPECT_EQ(waiting.get()->GetState(), UrlRequest::READY);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(HttpTest::WaitFinished(service, 10));
    EXPECT_TRUE(Tagged("dropped").empty());
}

// Threads add requests and cancel half of them soon after. A cancelled request
// either never ran (no callback) or ended failed with one callback; it never
// completes, wherever the cancel found it. The others all complete.
TEST_F(Queue, AddAndCancelFromManyThreads)
{
    Service service;
    service.Init(3, HttpTest::QuietSettings());
    struct Entry
    {
        UrlResponsePtr response;
        std::shared_ptr<Calls> calls;
        bool cancelled = false;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&, t] {
            std::mt19937 random(1234 + t);
            for (int i = 0; i < 40; ++i)
            {
                Entry entry;
                entry.calls = std::make_shared<Calls>();
                entry.cancelled = random() % 2 == 0;
                UrlRequest request = Counted(s_servers->Url(entry.cancelled ? "/silent?tag=stress&ms=300" : "/echo?tag=stress"),
                                             entry.calls);
                entry.response = service.AddRequest(request);
                // The cancel finds the request queued, taken by a worker,
                // attached or running.
                if (entry.cancelled)
                {
                    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 80);
                    while (std::chrono::steady_clock::now() < until)
                    {
                    }
                    service.Cancel(request);
                }
                std::lock_guard<std::mutex> lock(mutex);
                entries.push_back(entry);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(HttpTest::WaitFinished(service, 60));
    int neverRan = 0, stopped = 0;
    for (const Entry& entry : entries)
    {
        const int state = entry.response->GetState();
        if (!entry.cancelled)
        {
            EXPECT_EQ(state, UrlRequest::FINISHED);
            EXPECT_EQ(entry.calls->count, 1);
        }
        else if (state == UrlRequest::READY)
        {
            EXPECT_EQ(entry.calls->count, 0);
            ++neverRan;
        }
        else
        {
            EXPECT_EQ(state, UrlRequest::FAILED);
            EXPECT_EQ(entry.calls->count, 1);
            ++stopped;
        }
    }
    EXPECT_EQ(entries.size(), 160u);
    EXPECT_GT(neverRan + stopped, 0);
}

// The server dies while it sends: the transfer ends at once, failed.
TEST(QueueServer, ServerExitMidTransferEndsTheTransfer)
{
    HttpTest::Servers servers;
    ASSERT_TRUE(servers.Running());
    ConnectionSettings settings = HttpTest::QuietSettings();
    settings.m_timeout = 60;
    UrlConnection connection(settings);
    UrlResponsePtr response = std::make_shared<UrlResponse>();
    ASSERT_TRUE(connection.AttachRequest(MakeRequest(servers.Url("/big?n=100000000&ms=20")), response));
    std::atomic<bool> done{false};
    std::thread worker([&] {
        connection.RunRequest();
        done = true;
    });
    for (int i = 0; i < 1000 && connection.GetReceivedDataSize() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(connection.GetReceivedDataSize(), 0u);
    EXPECT_EQ(connection.GetResponse(), response);
    servers.Kill();
    const auto killed = std::chrono::steady_clock::now();
    while (!done && std::chrono::steady_clock::now() - killed < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(10));
    worker.join();
    EXPECT_TRUE(response->HasFailed());
    EXPECT_EQ(connection.GetLastError(), UrlConnection::OTHER);
    EXPECT_EQ(connection.GetState(), UrlConnection::ERROR);
    EXPECT_EQ(connection.GetReceivedDataSize(), 0u);
    EXPECT_EQ(connection.GetResponse(), nullptr);
}

// The global initialisation is shared; the last service to go cleans it up.
TEST(QueueServer, ServicesShareTheGlobalInitialisation)
{
    OrvTest::LogCapture log;
    {
        Service first;
        {
            Service second;
            second.Init(1, HttpTest::QuietSettings());
        }
        EXPECT_FALSE(Contains(log.Text(), "Destroy Curl"));
    }
    const std::string text = log.Text();
    EXPECT_EQ(text.find("I: Initialize Curl\n"), text.rfind("I: Initialize Curl\n"));
    EXPECT_NE(text.find("I: Initialize Curl\n"), std::string::npos);
    EXPECT_EQ(text.rfind("I: Destroy Curl\n"), text.size() - std::string("I: Destroy Curl\n").size());
}
