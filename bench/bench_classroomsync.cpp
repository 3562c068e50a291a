// The classroom sync's checksum and download of one large file: CRC-32 MB/s
// of ComputeFileChecksum next to python's zlib.crc32 over the same file in
// 1 MiB blocks, and the peak resident memory of a sync that downloads it
// from the Flask back end of the tests (classroomservice.py), next to the
// peak before the sync. Same file, same run.
// Usage: bench_classroomsync [file MiB, default 2048] [work folder, default $TMPDIR]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>

#include "benchsupport.h"
#include "classroomsync/classroomfilesync.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "online/http/service.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = boost::filesystem;

namespace
{
void Fail(const char* what)
{
    std::fprintf(stderr, "bench_classroomsync: %s\n", what);
    std::exit(1);
}

// Collects the command's standard output until end of file. If the pipe can't be opened the result
// is an empty string, which the caller in main then rejects because it can't parse two fields from
// it.
std::string Run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The back end in a child process; its port from its first line.
struct Server
{
    pid_t pid = -1;
    int port = 0;
    Server(const std::string& log, const std::string& store, const std::string& control)
    {
        int fds[2];
        if (pipe(fds) != 0)
            Fail("no pipe");
        // The child makes the pipe's write end its standard output and becomes the python process.
        // execlp returns only on failure, and _exit then ends the child without running the exit
        // handlers or flushing the stdio buffers it copied from the parent.
        pid = fork();
        if (pid == 0)
        {
            dup2(fds[1], 1);
            close(fds[0]);
            execlp("python3", "python3", ORV_CLASSROOM_SERVICE, log.c_str(), store.c_str(), control.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent has to give up its own write end: otherwise a child that dies early would
        // never produce end of file, and the fgets loop below would wait for ever.
        close(fds[1]);
        FILE* in = fdopen(fds[0], "r");
        char line[256];
        // Reads up to the READY line, picking up the port on the way: "PORT 5000" sets port to
        // 5000. A failed fork or exec ends the loop by end of file with port still 0, which the
        // check after it reports.
        while (in && fgets(line, sizeof(line), in))
        {
            if (std::sscanf(line, "PORT %d", &port) == 1)
                continue;
            if (std::string(line).rfind("READY", 0) == 0)
                break;
        }
        if (port == 0)
            Fail("the back end did not start");
    }
    ~Server()
    {
        // waitpid after the signal reaps the child, so it doesn't stay behind as a zombie.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};
} // namespace

int main(int argc, char** argv)
{
    const long mib = argc > 1 ? std::atol(argv[1]) : 2048;
    const char* tmp = std::getenv("TMPDIR");
    // The process id in the name keeps simultaneous runs out of each other's folders.
    const fs::path work = fs::path(argc > 2 ? argv[2] : (tmp ? tmp : "/tmp")) / ("bench_classroomsync." + std::to_string(getpid()));
    // T1 is the teacher id configured further down, and big/big.meshz is the path under which the
    // copy is looked for in programdata/mandatory after the sync.
    fs::create_directories(work / "store/T1/big");
    fs::create_directories(work / "programdata");
    const std::string file = (work / "store/T1/big/big.meshz").string();
    // Bytes that no compression or sparse file makes cheap.
    if (std::system(("head -c " + std::to_string(mib) + "M /dev/urandom > " + file).c_str()) != 0)
        Fail("could not write the file");

    std::string ours;
    const double oursSeconds = OrvBench::BestSeconds(
        [&] {
            ours = ClassroomFileSync::ComputeFileChecksum(
                QX::FileSystem::OpenFile(file, QX::IFile::FILE_READ, QX::Location::WorkingDir));
        },
        2);
    // Prints the CRC's four big-endian bytes in base64, then the better time of two passes, like
    // the two runs above. A CRC of 1 gives "AAAAAQ==". The script sits in single shell quotes, so
    // its own strings must use double quotes.
    const std::string python = Run(
        "python3 -c 'import base64, sys, time, zlib\n"
        "best = None\n"
        "for _ in range(2):\n"
        "    start = time.monotonic(); crc = 0\n"
        "    with open(sys.argv[1], \"rb\") as f:\n"
        "        while True:\n"
        "            b = f.read(1048576)\n"
        "            if not b: break\n"
        "            crc = zlib.crc32(b, crc)\n"
        "    t = time.monotonic() - start; best = t if best is None or t < best else best\n"
        "print(base64.b64encode(crc.to_bytes(4, \"big\")).decode(), best)' " + file);
    char pythonSum[64] = {};
    double pythonSeconds = 0;
    // Both fields must parse and the sums must agree before any speed is printed, so the two
    // figures are for the same result.
    if (std::sscanf(python.c_str(), "%63s %lf", pythonSum, &pythonSeconds) != 2 || ours != pythonSum)
        Fail("the checksums differ");
    // The factor 1.048576 turns MiB into units of 10^6 bytes: 2048 MiB read in 2 s is 2147.5 / 2,
    // printed as 1074 MB/s.
    std::printf("CRC-32 of %ld MiB: ComputeFileChecksum %.0f MB/s, python zlib.crc32 %.0f MB/s\n", mib,
                mib * 1.048576 / oursSeconds, mib * 1.048576 / pythonSeconds);

    // A sync that downloads the file.
    setenv("ORVANE_PROGRAM_DATA", (work / "programdata").c_str(), 1);
    QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
    ConfigManager::LoadConfig();
    Server server((work / "log.jsonl").string(), (work / "store").string(), (work / "control.json").string());
    // The port is known only once the Server constructor has returned, so this setting has to
    // follow it.
    ConfigManager::SetStringVariable("usageServiceAddress", "http://127.0.0.1:" + std::to_string(server.port));
    ConfigManager::SetStringVariable(ClassroomFileSync::kTeacherIdsVariable, "T1");
    WebUtils::Service::GetInstance()->Init(2, WebUtils::ConnectionSettings(5, 60, false));
    double before = 0;
    double during = 0;
    double seconds = 0;
    {
        Core core;
        ClassroomFileSync sync(&core);
        // Resetting here, after the checksum runs, keeps their memory out of both figures.
        OrvBench::ResetPeakRSS();
        before = OrvBench::PeakMiB();
        const auto start = std::chrono::steady_clock::now();
        sync.SyncEducationFiles();
        // Polling every 50 ms means the measured time can include up to about one interval after
        // the download has finished.
        while (sync.GetDownloadPercentage() < 100.0f)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        during = OrvBench::PeakMiB();
    }
    const std::string copy = (work / "programdata/mandatory/big/big.meshz").string();
    // Checked after the peak was read, so this pass over the file doesn't count towards the sync's
    // memory. The sum it must match was already confirmed by python.
    if (ClassroomFileSync::ComputeFileChecksum(
            QX::FileSystem::OpenFile(copy, QX::IFile::FILE_READ, QX::Location::WorkingDir)) != ours)
        Fail("the downloaded copy differs");
    std::printf("Sync of %ld MiB: %.1f s, peak resident %.1f MiB (%.1f MiB before the sync)\n", mib, seconds, during,
                before);
    fs::remove_all(work);
    return 0;
}
