// Sharing and previews, each figure beside a baseline measured in the same
// run:
// - the peak resident memory of sharing a project of 2 GiB (a sparse file
//   and its companion, zipped stored and put to a loopback server that
//   drops the bytes) beside that of `zip -0` over the same files;
// - Preview::Update on a clean, shown preview (needs $DISPLAY: Xvfb) beside
//   the rebuild it spares, Refresh of the same three slides.
//
//   bench_vaultery [updates (100000)]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "benchsupport.h"
#include "capture/supplementalfiles/supplementalfilemanager.h"
#include "configsettings/configmanager.h"
#include "datalibraries/supplementallibrary/supplementallibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "online/http/service.h"
#include "preview/preview.h"
#include "studio/podium.h"
#include "vaultery/vaulteryrelay.h"

namespace
{
using Clock = std::chrono::steady_clock;

// ftruncate sets the length without writing data, so on a file system with sparse files even a
// huge one takes almost no disk space; it reads back as zeros. A failed open skips the truncation
// and the close.
bool SparseFile(const std::string& path, off_t size)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    const bool made = fd >= 0 && ::ftruncate(fd, size) == 0;
    if (fd >= 0)
        ::close(fd);
    return made;
}

// The baseline zip runs as a child process with a peak of its own, while the upload runs in this
// process, whose peak is reset first.
void Sharing(const std::string& folder, VaulteryRelay& relay)
{
    const std::string project = folder + "/Scan.orv";
    // The shift is done in off_t: 2 << 30 is 2147483648, one more than a 32-bit int can hold.
    if (!SparseFile(project, off_t(2) << 30) || !SparseFile(folder + "/Scan.ovm", 1 << 20))
    {
        std::printf("No sparse project: no sharing figures.\n");
        return;
    }
    // The server object has to outlive HandleUpload, hence a local of this function; port 0 means
    // that it did not start.
    OrvBench::PythonServer server({ORV_SHARING_SERVER, folder + "/requests.jsonl", folder + "/state.json", "-"});
    if (server.port == 0)
    {
        std::printf("The loopback server did not start: no sharing figures.\n");
        return;
    }
    // The port is known only once the server runs, so the address is set here, before the upload
    // needs it.
    ConfigManager::SetStringVariable("vaulteryUploadAddress", "http://127.0.0.1:" + std::to_string(server.port));
    ConfigManager::SetStringVariable("vaulterySiteAddress", "https://share.example.org");

    const OrvBench::ChildRun zip =
        OrvBench::RunChild({"zip", "-0", "-q", folder + "/baseline.zip", project, folder + "/Scan.ovm"}, true);
    // A stored archive is as large as its input, so the 2 GiB copy is removed before the upload
    // makes its own.
    std::remove((folder + "/baseline.zip").c_str());

    // The peak is a high-water mark that does not fall by itself; without the reset, earlier use
    // of memory could hide the upload's.
    OrvBench::ResetPeakRSS();
    const double before = OrvBench::PeakMiB();
    const Clock::time_point start = Clock::now();
    const std::string link = relay.HandleUpload("projects", "Scan", "", false, true, project, "");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double peak = OrvBench::PeakMiB();
    std::printf("Sharing a 2 GiB project, peak resident memory (MiB):\n");
    // A failed zip shows as -1.0 in the table.
    std::printf("zip -0 of the same files (baseline, %6.1f s)   %10.1f\n", zip.seconds, zip.ok ? zip.peakMiB : -1.0);
    std::printf("HandleUpload, zip and PUT (%6.1f s)            %10.1f (%.1f before)\n", seconds, peak, before);
    if (link.find("/upload/project/") == std::string::npos)
        std::printf("The upload gave no link.\n");
}

void Previews(const std::string& folder, int updates)
{
    if (!std::getenv("DISPLAY"))
    {
        std::printf("No $DISPLAY: no preview figures (run under xvfb-run).\n");
        return;
    }
    setenv("ORVANE_RESOURCES", ORV_RESOURCE_FOLDER, 1);
    // The driver is freed on return, before main deletes the folder that holds the slides.
    std::unique_ptr<ExecutionDriver> driver(new ExecutionDriver());
    driver->SetShowSplash(false);
    if (driver->Initialize(false) != 0)
    {
        std::printf("The engine did not start: no preview figures.\n");
        return;
    }
    Core* core = driver->GetApp()->GetCore();
    SupplementalLibrary* library = core->GetSupplementalLibrary();
    OrvBench::RunChild({"/usr/bin/python3", "-c",
                        "import sys\nfrom PIL import Image\nfor n in 'abc':\n"
                        "    Image.new('RGB', (640, 360), (40, 90, 200)).save(sys.argv[1] + '/' + n + '.png')\n",
                        folder},
                       true);
    for (const char* name : {"a.png", "b.png", "c.png"})
        library->AddFile(folder + "/" + name, "");
    library->SetActiveFilesList("");
    core->GetSupplementalFileManager()->Update(0.0f);
    Preview* preview = core->GetPodium()->GetRecorderPreview();
    preview->SetIsActive(true);
    // This first Update runs before the clock, so building the slides does not count towards the
    // clean calls.
    preview->Update(0.0f);

    Clock::time_point start = Clock::now();
    // Timed before the Refresh loop, so no forced rebuild comes before the clean calls.
    for (int i = 0; i < updates; ++i)
        preview->Update(0.016f);
    const double clean = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / updates;
    const int rebuilds = 50;
    start = Clock::now();
    for (int i = 0; i < rebuilds; ++i)
        preview->Refresh();
    const double rebuild = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rebuilds;
    std::printf("\nPreview of %zu slides, a call (ns):\n", library->GetActiveFilesList().size());
    std::printf("Refresh, the rebuild (baseline)                %12.1f\n", rebuild);
    std::printf("Update of a clean, shown preview               %12.1f\n", clean);
}
} // namespace

int main(int argc, char** argv)
{
    // At least 1, since the count is also the divisor of the mean.
    const int updates = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/bench_vaultery_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made)
        return 1;
    const std::string folder = made;
    // Set before the service and the engine start, so that both variables already point into the
    // temporary folder.
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("ORVANE_PROGRAM_DATA", (folder + "/programdata").c_str(), 1);
    WebUtils::Service::GetInstance()->Init(1, WebUtils::ConnectionSettings());
    {
        // The scope ends the relay before the engine starts, and sharing comes first, so the
        // engine's memory is not in its peak.
        VaulteryRelay relay;
        Sharing(folder, relay);
    }
    Previews(folder, updates);
    OrvBench::RunChild({"rm", "-rf", folder}, true);
    // Skipped figures are reported as text only; the exit code stays 0.
    return 0;
}
