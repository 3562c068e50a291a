/*
 * Runs one dcmqrscp server per test process, fills it with generated studies and supplies the
 * ports, settings and stderr capture that PACS tests use. The order of the set-up is fixed: the
 * fixture writes the studies, ports are picked, the configuration naming them is written, the
 * server is started and polled until it accepts, then storescu sends the studies. The store port
 * goes both into the archive's host table and into the settings, so a C-MOVE arrives where the
 * retrieving code listens.
 */
#include "pacstestsupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace PacsTest
{
namespace
{
// Returns the port that was bound, or -1 if bind or listen fails. Port 0 lets the kernel choose,
// so the number is read back with getsockname.
int Bound(int port, bool keep)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int result = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd, 1) == 0)
    {
        socklen_t length = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        result = ntohs(address.sin_port);
    }
    if (!keep || result < 0)
        ::close(fd);
    return result;
}

bool Accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}
} // namespace

int FreePort()
{
    return OrvTest::FreeLoopbackPort();
}

bool CanBind(int port)
{
    return Bound(port, false) == port;
}

OrvTest::ProcessResult Fixture(const std::vector<std::string>& args)
{
    std::string command = "/usr/bin/python3 " + OrvTest::ShellQuote(ORV_PACS_FIXTURE);
    for (const std::string& arg : args)
        command += " " + OrvTest::ShellQuote(arg);
    // Error text is dropped because callers parse this output or compare it exactly.
    return OrvTest::RunCommand(command + " 2>/dev/null");
}

Archive& Archive::Get()
{
    static Archive archive;
    return archive;
}

Archive::Archive()
{
    const std::string root = OrvTest::MakeScratchDir("archive");
    m_sources = root + "/sources";
    const OrvTest::ProcessResult made = Fixture({"studies", m_sources});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    for (const std::string& line : OrvTest::SplitLines(made.output))
    {
        // A line holds three words: "P1 1.2.3 4" gives patient P1, uid 1.2.3 and count 4. The
        // order is kept, as tests pick studies by index.
        std::istringstream words(line);
        Study study;
        words >> study.patient >> study.uid >> study.count;
        m_studies.push_back(study);
    }
    EXPECT_EQ(m_studies.size(), 3u) << made.output;

    m_port = FreePort();
    m_moverPort = FreePort();
    const int storePort = StorePort();
    const std::string database = root + "/db";
    std::filesystem::create_directories(database);
    std::ofstream config(root + "/dcmqrscp.cfg");
    // C-MOVE destinations are looked up in the host table, so a title missing there is refused.
    // ANY admits calling titles that are not listed, such as LOADER.
    config << "NetworkTCPPort = " << m_port << "\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
           << "HostTable BEGIN\n"
           << "orvane = (" << kOwnTitle << ", 127.0.0.1, " << storePort << ")\n"
           << "mover = (" << kMoverTitle << ", 127.0.0.1, " << m_moverPort << ")\n"
           << "HostTable END\nVendorTable BEGIN\nVendorTable END\n"
           << "AETable BEGIN\n"
           << kArchiveTitle << " " << database << " RW (200, 1024mb) ANY\n"
           << "AETable END\n";
    // Closed now so that the text is on disk before the server reads it.
    config.close();
    m_log = root + "/dcmqrscp.log";
    // With exec, timeout takes over the shell's process and passes a SIGTERM on to dcmqrscp.
    // Associations needs the lines that -v logs.
    m_child = OrvTest::SpawnChild(
        // Ends by itself should this process die without stopping it.
        {"/bin/sh", "-c", "exec timeout 900 dcmqrscp -v -c " + OrvTest::ShellQuote(root + "/dcmqrscp.cfg") + " >" +
                              OrvTest::ShellQuote(m_log) + " 2>&1"});
    // Waits up to 300 times 100 ms, about 30 seconds; if that runs out, the storescu runs below
    // fail.
    for (int attempt = 0; attempt < 300 && !Accepts(m_port); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const Study& study : m_studies)
    {
        const OrvTest::ProcessResult stored =
            OrvTest::RunCommand("storescu -aet LOADER -aec " + std::string(kArchiveTitle) + " 127.0.0.1 " +
                                std::to_string(m_port) + " +sd " + OrvTest::ShellQuote(SourceOf(study)) + " 2>&1");
        EXPECT_EQ(stored.exitCode, 0) << stored.output;
    }
}

Archive::~Archive()
{
    // A pid of 0 or -1 would make kill signal a whole group of processes.
    if (m_child.pid > 0)
    {
        ::kill(m_child.pid, SIGTERM);
        OrvTest::ReapChild(m_child, false);
    }
}

DicomServerInfo Archive::Server() const
{
    return DicomServerInfo{"archive", kArchiveTitle, "127.0.0.1", std::to_string(m_port)};
}

// Counts log lines, including those from loading the archive, so compare two readings rather than
// expect an absolute number.
int Archive::Associations() const
{
    int count = 0;
    for (const std::string& line : OrvTest::SplitLines(OrvTest::ReadFile(m_log)))
        if (line.find("Association Received") != std::string::npos)
            ++count;
    return count;
}

int StorePort()
{
    // Must not change once chosen: the running archive has it in its configuration.
    static const int port = FreePort();
    return port;
}

void UseSettings(int dimseTimeout, const std::string& ownTitle)
{
    static bool loaded = false;
    if (!loaded)
    {
        QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
        ConfigManager::LoadConfig();
        loaded = true;
    }
    // Set on each call, so one test's time-out or title does not carry over into the next.
    ConfigManager::SetIntVariable("dicomStorePort", StorePort());
    ConfigManager::SetIntVariable("dicomDimseTimeout", dimseTimeout);
    ConfigManager::SetStringVariable("aeTitle", ownTitle);
}

StderrCapture::StderrCapture()
{
    static int s_counter = 0;
    m_path = OrvTest::ScratchRoot() + "/stderr-" + std::to_string(++s_counter) + ".txt";
    // Text still buffered belongs to the old destination, so it is flushed before the switch;
    // Finish does the same before switching back.
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    const int file = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
}

StderrCapture::~StderrCapture()
{
    Finish();
}

// May be called repeatedly: only the first call restores stderr, later ones just read the file
// again. The destructor relies on this, and covers tests that leave early.
std::string StderrCapture::Finish()
{
    if (m_saved >= 0)
    {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    return OrvTest::ReadFile(m_path);
}
} // namespace PacsTest
