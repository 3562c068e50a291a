#include "httptestsupport.h"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <json/reader.h>

#include "online/http/headerlines.h"

namespace HttpTest
{
Servers* ServerSuite::s_servers = nullptr;

Servers::Servers(const Options& options)
{
    m_log = OrvTest::MakeScratchDir("httpserver") + "/requests.jsonl";
    std::vector<std::string> argv = {ORV_PYTHON, std::string(ORV_HTTP_TEST_DIR) + "/httpservers.py", m_log};
    if (options.tls)
    {
        argv.push_back("--certs");
        argv.push_back(CertificateFolder());
    }
    if (!options.rawReplies.empty())
    {
        const std::string folder = OrvTest::MakeScratchDir("rawreplies");
        for (const auto& reply : options.rawReplies)
            OrvTest::WriteFile(folder + "/" + reply.first, reply.second);
        argv.push_back("--raw");
        argv.push_back(folder);
    }
    if (!options.repliesFile.empty())
    {
        argv.push_back("--replies");
        argv.push_back(options.repliesFile);
    }
    for (const std::string& port : OrvTest::SpawnServer(m_child, argv))
    {
        std::istringstream words(port);
        std::string name;
        int number = 0;
        if (words >> name >> number)
            m_ports[name] = number;
    }
}

Servers::~Servers()
{
    Kill();
}

void Servers::Kill()
{
    if (m_child.pid > 0)
        OrvTest::ReapChild(m_child, true);
}

int Servers::Port(const std::string& server) const
{
    auto found = m_ports.find(server);
    return found == m_ports.end() ? 0 : found->second;
}

std::string Servers::Url(const std::string& path, const std::string& server) const
{
    const bool tls = server != "http" && server != "raw";
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port(server)) + path;
}

std::vector<Json::Value> Servers::Requests() const
{
    std::vector<Json::Value> records;
    for (const std::string& line : OrvTest::SplitLines(OrvTest::ReadFile(m_log)))
        records.push_back(ParseJson(line));
    return records;
}

const std::string& CertificateFolder()
{
    static const std::string folder = [] {
        const std::string made = OrvTest::MakeScratchDir("certificates");
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_PYTHON) + " " +
                            OrvTest::ShellQuote(std::string(ORV_HTTP_TEST_DIR) + "/makecerts.py") + " " + OrvTest::ShellQuote(made));
        return made;
    }();
    return folder;
}

Outcome Run(WebUtils::Service& service, WebUtils::UrlRequest request, int seconds, QX::FileHandle file)
{
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable done;
        bool called = false;
    };
    auto shared = std::make_shared<Shared>();
    request.SetFinishedCallback([shared](WebUtils::UrlResponsePtr) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->called = true;
        shared->done.notify_all();
    });
    Outcome outcome;
    outcome.response = service.AddRequest(request, file);
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->done.wait_for(lock, std::chrono::seconds(seconds), [&] { return shared->called; });
    outcome.called = shared->called;
    outcome.requestState = request.GetState();
    if (outcome.called)
        outcome.response->GetString(outcome.body);
    return outcome;
}

Direct RunOn(WebUtils::UrlConnection& connection, WebUtils::UrlRequest request, QX::FileHandle file)
{
    Direct direct;
    direct.response = file.Valid() ? std::make_shared<WebUtils::UrlResponse>(file)
                                   : std::make_shared<WebUtils::UrlResponse>();
    const auto start = std::chrono::steady_clock::now();
    direct.attached = connection.AttachRequest(request, direct.response);
    if (direct.attached)
        connection.RunRequest();
    direct.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    direct.error = connection.GetLastError();
    direct.state = connection.GetState();
    direct.response->GetString(direct.body);
    return direct;
}

WebUtils::UrlRequest MakeRequest(const std::string& url, int method)
{
    WebUtils::UrlRequest request;
    request.SetUrl(url);
    request.SetMethod(method);
    return request;
}

WebUtils::ConnectionSettings QuietSettings()
{
    return WebUtils::ConnectionSettings(5, 20, true, true, 1, true, "Orvane", false);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool WaitFinished(WebUtils::Service& service, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!service.Finished())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

Json::Value ParseJson(const std::string& text)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    return value;
}

std::string ReceivedHeader(const Json::Value& record, const std::string& name, int* count)
{
    std::string value;
    int found = 0;
    for (const Json::Value& header : record["headers"])
    {
        if (WebUtils::SameHeaderName(header[0].asString(), name))
        {
            value = header[1].asString();
            ++found;
        }
    }
    if (count)
        *count = found;
    return value;
}
} // namespace HttpTest
