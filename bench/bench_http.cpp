// The HTTP service against one python3 http.server on 127.0.0.1 (keep-alive):
// 1 kB GETs per second on three connections next to three threads of plain
// libcurl easy handles, and one large body streamed to a file (MB/s and peak
// memory) next to the curl command. Same server, same run.
// Usage: bench_http [GET count, default 3000] [body MiB, default 1024] [work folder, default $TMPDIR]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <curl/curl.h>

#include "benchsupport.h"
#include "online/http/service.h"
#include "qxframework/qxfilesystem/diskfile.h"

// Passed to posix_spawn so that python3 inherits this process's environment.
extern char** environ;

namespace fs = boost::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using OrvBench::PeakMiB;
using OrvBench::ResetPeakRSS;

// Does not return, so callers carry on without an else branch.
void Fail(const char* what)
{
    std::fprintf(stderr, "bench_http: %s\n", what);
    std::exit(1);
}

// python3's http.server over the folder, HTTP/1.1 so connections are kept.
struct Server
{
    pid_t pid = -1;
    int port = 0;

    // Starts the child with its standard output on a pipe and blocks until it has printed its
    // port. When the constructor returns, the server's socket is bound and requests can be sent.
    explicit Server(const std::string& folder)
    {
        // Port 0 lets the kernel pick a free port, which the script prints and flushes at once,
        // since output to a pipe would otherwise stay buffered. With -c, sys.argv[1] is the first
        // word after the script, the folder.
        static const char* script =
            "import functools, http.server, sys\n"
            "http.server.SimpleHTTPRequestHandler.protocol_version = 'HTTP/1.1'\n"
            "http.server.SimpleHTTPRequestHandler.log_message = lambda *a: None\n"
            "http.server.SimpleHTTPRequestHandler.disable_nagle_algorithm = True\n"
            "handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])\n"
            "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)\n"
            "server.daemon_threads = True\n"
            "print(server.server_address[1], flush=True)\n"
            "server.serve_forever()\n";
        int ends[2];
        if (pipe(ends) != 0)
            Fail("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        // argv holds pointers into these strings, so words must stay alive and unchanged until the
        // spawn call is done.
        std::vector<std::string> words = {"/usr/bin/python3", "-c", script, folder};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        // posix_spawn returns the error number itself, so any value but 0 is a failure.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            Fail("python3 does not start");
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own write end, or the read below would never see end of file if
        // the child died before printing.
        close(ends[1]);
        char line[32] = {};
        size_t got = 0;
        // Reads one byte at a time up to the newline and keeps the last byte as terminator. For
        // "43211\n" got ends at 5, the newline stays in line[5], and atoi stops there.
        while (got < sizeof(line) - 1 && read(ends[0], line + got, 1) == 1 && line[got] != '\n')
            ++got;
        close(ends[0]);
        port = std::atoi(line);
        // A child that exits without printing leaves no digits, which atoi turns into 0.
        if (port <= 0)
            Fail("the server did not start");
    }
    // The script serves forever, so it is killed; waitpid then reaps it so that no zombie remains.
    // A failed start exits in the constructor, so pid is a real child here.
    ~Server()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::string Url(const std::string& name) const
    {
        return "http://127.0.0.1:" + std::to_string(port) + "/" + name;
    }
};

// libcurl takes any return value other than the byte count as a write error and aborts the
// transfer. Without a callback it would write the bodies to standard output.
size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

double ServiceGets(const std::string& url, int count)
{
    WebUtils::Service service;
    // Init comes before the clock starts, so setting up the service is not counted.
    service.Init(3, WebUtils::ConnectionSettings());
    std::vector<WebUtils::UrlResponsePtr> responses;
    responses.reserve(count);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
    {
        WebUtils::UrlRequest request;
        request.SetUrl(url);
        request.SetMethod(WebUtils::UrlRequest::GET);
        responses.push_back(service.AddRequest(request));
    }
    // Polling can add about a millisecond to the time, 0.1% of a run that takes one second.
    while (!service.Finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double seconds = Seconds(start);
    // Checked after the clock has stopped; a single unfinished response ends the program, so a
    // rate is never printed for a partly failed run.
    for (const auto& response : responses)
        if (!response->IsFinished())
            Fail("a GET failed");
    return count / seconds;
}

// Thread start, handle setup and cleanup all fall inside the measured time here.
double PlainGets(const std::string& url, int count)
{
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int t = 0; t < 3; ++t)
    {
        threads.emplace_back([&, t] {
            // An easy handle must not be used by two threads at once. Keeping one per thread also
            // lets its connection be reused from one GET to the next.
            CURL* handle = curl_easy_init();
            curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Discard);
            // Keeps libcurl from using signals for timeouts, which is needed in a program with
            // several threads.
            curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
            // The threads share the work by stride: with count = 10, thread 0 takes 0, 3, 6, 9,
            // thread 1 takes 1, 4, 7 and thread 2 takes 2, 5, 8.
            for (int i = t; i < count; i += 3)
                if (curl_easy_perform(handle) != CURLE_OK)
                    Fail("a plain GET failed");
            curl_easy_cleanup(handle);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return count / Seconds(start);
}

struct Figure
{
    double seconds = 0;
    double peakMiB = 0;
};

Figure ServiceToFile(const std::string& url, const std::string& path)
{
    WebUtils::Service service;
    service.Init(1, WebUtils::ConnectionSettings());
    // Placed after Init and right before the download, so that the peak read below belongs to this
    // transfer and not to the small GETs before it.
    ResetPeakRSS();
    const auto start = Clock::now();
    WebUtils::UrlRequest request;
    request.SetUrl(url);
    QX::FileHandle file(new QX::DiskFile(path, QX::IFile::FILE_WRITE), path);
    WebUtils::UrlResponsePtr response = service.AddRequest(request, file);
    while (!service.Finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Figure figure;
    figure.seconds = Seconds(start);
    figure.peakMiB = PeakMiB();
    if (!response->IsFinished())
        Fail("the large GET failed");
    return figure;
}

Figure CurlCommand(const std::string& url, const std::string& path)
{
    // With -f curl exits with an error on an HTTP error status instead of saving the error page;
    // -s silences the progress meter.
    const OrvBench::ChildRun run = OrvBench::RunChild({"curl", "-s", "-f", "-o", path, url});
    if (!run.ok)
        Fail("curl failed");
    Figure figure;
    figure.seconds = run.seconds;
    figure.peakMiB = run.peakMiB;
    return figure;
}
} // namespace

int main(int argc, char** argv)
{
    const int gets = argc > 1 ? std::atoi(argv[1]) : 3000;
    const uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
    const char* tmp = std::getenv("TMPDIR");
    // unique_path replaces each % with a random hex digit, so the remove_all at the end only
    // touches this run's own folder.
    const fs::path work = fs::path(argc > 3 ? argv[3] : (tmp ? tmp : "/tmp")) / fs::unique_path("orv-bench-http-%%%%%%");
    fs::create_directories(work / "served");
    std::ofstream((work / "served" / "small.bin").string(), std::ios::binary) << std::string(1000, 'x');
    // A sparse file, read once so that both downloads find it in the page
    // cache: the first reader would pay for zero-filling it.
    std::ofstream((work / "served" / "big.bin").string(), std::ios::binary).close();
    // The shift turns MiB into bytes in 64 bits: 1024 << 20 is 1073741824.
    fs::resize_file(work / "served" / "big.bin", mib << 20);
    {
        std::ifstream warm((work / "served" / "big.bin").string(), std::ios::binary);
        std::vector<char> buffer(1 << 20);
        while (warm.read(buffer.data(), static_cast<std::streamsize>(buffer.size())))
        {
        }
    }
    std::printf("bench_http: %d GETs of 1000 bytes, one body of %llu MiB, python3 http.server on 127.0.0.1\n", gets,
                static_cast<unsigned long long>(mib));
    Server server((work / "served").string());
    // Must run before any thread uses libcurl; otherwise the first curl_easy_init would do the
    // global setup from within a worker thread.
    curl_global_init(CURL_GLOBAL_ALL);

    const double ours = ServiceGets(server.Url("small.bin"), gets);
    const double plain = PlainGets(server.Url("small.bin"), gets);
    std::printf("  %-40s %8.0f GETs/s\n", "Service, 3 connections", ours);
    std::printf("  %-40s %8.0f GETs/s\n", "3 threads of plain libcurl (baseline)", plain);

    const std::string oursPath = (work / "ours.bin").string();
    const std::string curlPath = (work / "curl.bin").string();
    const Figure toFile = ServiceToFile(server.Url("big.bin"), oursPath);
    const Figure command = CurlCommand(server.Url("big.bin"), curlPath);
    // Compares the bytes on disk with the served size, a check apart from the success reported by
    // each client.
    if (fs::file_size(oursPath) != (mib << 20) || fs::file_size(curlPath) != (mib << 20))
        Fail("a body arrived short");
    // One MiB is 1.048576 MB, so 1024 MiB is 1073.7 MB, and a download of 2 seconds gives 536.9
    // MB/s.
    const double megabytes = static_cast<double>(mib) * 1.048576;
    std::printf("  %-40s %8.1f MB/s   peak %7.1f MiB\n", "Service, body to a file", megabytes / toFile.seconds,
                toFile.peakMiB);
    std::printf("  %-40s %8.1f MB/s   peak %7.1f MiB\n", "curl -o (baseline)", megabytes / command.seconds,
                command.peakMiB);
    curl_global_cleanup();
    fs::remove_all(work);
    return 0;
}
