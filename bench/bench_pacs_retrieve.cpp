// Retrieving a 500-instance CT study from dcmqrscp on 127.0.0.1: wall time
// and peak resident memory of our retrieve, next to DCMTK's movescu
// retrieving the same study from the same archive in the same run. Each
// retrieve runs in a process of its own, so that its peak is its own.
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "configsettings/configmanager.h"
#include "pacs/dicomquery.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
// Binds to port 0 of the loopback address (the braces leave sin_port zero), so the kernel picks an
// unused port, which getsockname then reads back. The socket is closed before returning so that
// the real server can bind that port itself.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The kernel reports the port in network byte order, while the configuration file and the
    // command lines need it as a plain number.
    return ntohs(address.sin_port);
}

// What one retrieve cost. A status of 0 is success, and -1 means the child did not exit normally.
struct Figures
{
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
    size_t files = 0;
};

// Runs job in a child process: its wall time, peak RSS and exit status.
template <typename Job>
Figures Measure(Job job, const std::string& folder)
{
    // Taken before the fork, so the wall time includes creating and ending the process.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // _exit hands the job's result over as the exit status without flushing stdio buffers copied
    // from the parent, which would print their contents twice.
    if (pid == 0)
        ::_exit(job());
    int status = 0;
    // wait4 fills in the usage of this one child. On Linux ru_maxrss is in KiB and is the larger
    // of the child's own peak and that of the descendants it waited for, so a movescu started
    // through a shell counts too.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Figures figures;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.peakKiB = usage.ru_maxrss;
    figures.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Counted after the clock was read, so the listing is not timed. The iterator does not enter
    // subfolders and throws if the folder is missing, so it must exist once the job has ended.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        figures.files += entry.is_regular_file() ? 1 : 0;
    return figures;
}

// Returns the raw wait status, not the exit code, so callers should only compare it with zero.
int Run(const std::string& command)
{
    return std::system(command.c_str());
}
} // namespace

int main()
{
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char scratchTemplate[] = "/tmp/orvane-bench-pacs-XXXXXX";
    const std::string root = ::mkdtemp(scratchTemplate);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    // In a C-MOVE the archive opens its own connection to the receiver, so the two receiving ports
    // are fixed here and written into the archive's HostTable below.
    const int archivePort = FreePort();
    const int storePort = FreePort();
    const int moverPort = FreePort();
    const std::string study = "1.2.826.0.1.3680043.8.498.71";
    if (Run("/usr/bin/python3 " + std::string(ORV_PACS_FIXTURE) + " studies " + root + "/sources 500 >/dev/null") != 0)
        return 1;
    std::filesystem::create_directories(root + "/db");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before dcmqrscp reads it.
    std::ofstream(root + "/dcmqrscp.cfg") << "NetworkTCPPort = " << archivePort
                                          << "\nMaxPDUSize = 16384\nMaxAssociations = 16\nHostTable BEGIN\n"
                                          << "orvane = (ORVANE, 127.0.0.1, " << storePort << ")\n"
                                          << "mover = (MOVER, 127.0.0.1, " << moverPort << ")\n"
                                          << "HostTable END\nVendorTable BEGIN\nVendorTable END\nAETable BEGIN\n"
                                          << "ARCHIVE " << root << "/db RW (200, 4096mb) ANY\nAETable END\n";
    // The exec replaces the child, so this pid is dcmqrscp itself and the SIGTERM at the end
    // reaches it directly.
    const pid_t archive = ::fork();
    if (archive == 0)
    {
        ::execlp("dcmqrscp", "dcmqrscp", "-c", (root + "/dcmqrscp.cfg").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Gives the archive time to start listening before storescu connects.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // std::system waits for storescu to end, so storing is over before either retrieve is timed.
    Run("storescu -aec ARCHIVE 127.0.0.1 " + std::to_string(archivePort) + " +sd " + root + "/sources/" + study);

    QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
    ConfigManager::LoadConfig();
    // Must equal the port in the ORVANE line of the HostTable, where the archive sends the
    // instances. It is set after LoadConfig so that loading cannot replace it.
    ConfigManager::SetIntVariable("dicomStorePort", storePort);
    const DicomServerInfo server{"archive", "ARCHIVE", "127.0.0.1", std::to_string(archivePort)};

    const std::string ours = DICOMQuery::TempFolder();
    const std::string theirs = root + "/movescu";
    std::filesystem::create_directories(theirs);
    const Figures movescu = Measure(
        [&] {
            // The status is reduced to 0 or 1 because _exit keeps only the low 8 bits: a movescu
            // exiting with 1 gives 256 here, which would come out as 0, a success.
            return Run("movescu -q -P -aet MOVER -aem MOVER -aec ARCHIVE --port " + std::to_string(moverPort) +
                       " -k QueryRetrieveLevel=STUDY -k PatientID=P1 -k StudyInstanceUID=" + study + " -od " +
                       theirs + " 127.0.0.1 " + std::to_string(archivePort) + " >/dev/null 2>&1") == 0
                       ? 0
                       : 1;
        },
        theirs);
    const Figures retrieve = Measure(
        [&] {
            // The module's lines are not what is measured.
            std::freopen("/dev/null", "w", stderr);
            // Both streams are redirected in the child only, so the parent can still print the
            // table.
            std::freopen("/dev/null", "w", stdout);
            DICOMQuery query;
            return query.Load(server, "P1", study) ? 0 : 1;
        },
        ours);

    std::printf("Retrieve of a 500-instance CT study from dcmqrscp on 127.0.0.1\n");
    std::printf("%-22s %10s %14s %8s %7s\n", "", "wall (s)", "peak RSS (MiB)", "files", "status");
    std::printf("%-22s %10.2f %14.1f %8zu %7d\n", "movescu (baseline)", movescu.seconds, movescu.peakKiB / 1024.0,
                movescu.files, movescu.status);
    std::printf("%-22s %10.2f %14.1f %8zu %7d\n", "DICOMQuery::Load", retrieve.seconds, retrieve.peakKiB / 1024.0,
                retrieve.files, retrieve.status);
    ::kill(archive, SIGTERM);
    ::waitpid(archive, nullptr, 0);
    // The archive has been waited for by now, so it no longer uses the database being deleted.
    std::filesystem::remove_all(root);
    return 0;
}
