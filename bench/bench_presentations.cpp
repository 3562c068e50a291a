// Opening a presentation of ten 10-minute narrations (a record every 1/30 s)
// next to the baseline measured in the same run: a plain read of the same
// file into memory. Then the seek bar's queries per call (elapsed time, the
// thumbnail under a time, the scene's completion), which work on the
// durations read at the open and never on the recordings. Milliseconds
// (median of the rounds), and microseconds per query.
// Usage: bench_presentations [rounds, default 3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "benchgl.h"
#include "benchwindow.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "engine/core.h"
#include "presentations/presentationmanager.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "statesync/istateprocessor.h"

namespace
{
// Appends the value's raw bytes in the machine's own byte order, without padding between values.
// It suits only trivially copyable types.
template <typename T>
void Append(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

constexpr double k_seconds = 600.0;

// Builds a recording as a row of records: a double time, a 32-bit packet size, then the packet,
// here a 32-bit kind and a float. That makes 20 bytes a record and 18,001 records for times 0 to
// 600 s, about 360 kB per narration.
PresentationFile::Narration TenMinutes(int k)
{
    PresentationFile::Narration narration;
    narration.narrationName = "Part " + std::to_string(k + 1);
    narration.narrationFormatVersion = 5;
    std::string stream;
    for (int frame = 0; frame * (1.0 / 30.0) <= k_seconds; ++frame)
    {
        // Built separately because its size has to be written before it. The brightness runs from
        // 0 to 99 and starts over, so neighbouring records differ.
        std::string packet;
        Append(packet, static_cast<uint32_t>(IStateProcessor::RoomBrightness));
        Append(packet, static_cast<float>(frame % 100));
        Append(stream, frame / 30.0);
        Append(stream, static_cast<uint32_t>(packet.size()));
        stream += packet;
    }
    narration.narrationRecording = QX::FileHandle(new QX::MemoryFileAppenable(), "");
    narration.narrationRecording.Write(stream.data(), stream.size());
    narration.narrationDurationSeconds = static_cast<int>(k_seconds);
    narration.narrationIndex[-1.0] = NarrationFile::NarrationIndexEntry();
    // One thumbnail per second with both ends included, so 601 of them.
    for (int t = 0; t <= static_cast<int>(k_seconds); ++t)
        narration.seekThumbnails[t] = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(16, 9, 1));
    return narration;
}

// Gives the mean over all calls, loop overhead included, and passes the call's number so that
// queries can vary. The count must be above zero, as it divides the time.
template <typename F>
double MicrosecondsPerCall(int calls, F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        f(i);
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / calls;
}
} // namespace

int main(int argc, char** argv)
{
    // atoi turns text that is no number into 0, which is raised to one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_presentations", 320, 240);
    if (!window)
        return 1;
    const std::string scratch = (boost::filesystem::temp_directory_path() / "bench_presentations").string();
    // Clears what an earlier run left, so that the library does not start with an old "Lecture".
    boost::filesystem::remove_all(scratch);
    boost::filesystem::create_directories(scratch);
    // Set before the engine's resources and Core are opened, so that they already see the scratch
    // folders.
    setenv("ORVANE_PROGRAM_DATA", (scratch + "/programdata").c_str(), 1);
    setenv("HOME", scratch.c_str(), 1);
    OrvBench::OpenEngineResources();
    int status = 0;
    {
        // Lives in its own block so that it is destroyed while the window, and with it the GL
        // context, still exists.
        Core core(glm::ivec2(96, 96), true);
        PresentationManager* presentations = core.GetPresentationManager();
        PresentationLibrary* library = core.GetPresentationLibrary();
        std::vector<PresentationFile::Narration> narrations;
        for (int k = 0; k < 10; ++k)
            narrations.push_back(TenMinutes(k));
        // One entry per narration: the ten items here match the ten narrations passed beside them.
        const std::vector<PresentationFile::PresentationItemType> order(10, PresentationFile::NarrationItem);
        const boost::filesystem::path path =
            library->CreatePresentationFile("Lecture", "", "", 0, {}, {}, order, narrations, {});
        if (path.empty())
        {
            std::fprintf(stderr, "bench_presentations: the presentation was not saved\n");
            return 1;
        }
        // The library's path is relative to the program data folder. It is resolved once here, so
        // the timed read opens an absolute path.
        const boost::filesystem::path absolute = QX::FileSystem::GetAbsolutePath(path, QX::Location::ProgramData);
        // The file was written moments ago, so this mostly measures reading from the system's file
        // cache, not from the disk.
        const double plain = OrvBench::MedianMilliseconds(rounds, [&] {
            QX::FileHandle file = QX::FileSystem::OpenFile(absolute, QX::IFile::FILE_READ, QX::Location::WorkingDir);
            if (file.ReadAll().empty())
                status = 1;
        });
        // There is no ClearState between rounds, so from the second round on the call comes while
        // the presentation of the round before is still loaded.
        const double open = OrvBench::MedianMilliseconds(rounds, [&] {
            if (!presentations->PlayPresentation("Lecture"))
                status = 1;
        });
        std::printf("%-34s %10s\n", "ten 10-minute narrations", "ms");
        std::printf("%-34s %10.2f\n", "plain read of the file", plain);
        std::printf("%-34s %10.2f\n", "PlayPresentation (open and start)", open);
        // The queries below need a presentation that is playing; they use the one the last round
        // left, which is why ClearState comes after them.
        const float total = presentations->GetCurrentPlayingPresentationDuration();
        const int calls = 100000;
        // Storing each result in a volatile keeps the compiler from dropping the calls.
        volatile float sink = 0.0f;
        const double elapsed = MicrosecondsPerCall(calls, [&](int) { sink = presentations->GetElapsedSeconds(); });
        // Spreads the requested times over the whole presentation without reaching its end. With a
        // total of 6,000 s, call 500 asks for about 3,009 s.
        const double thumb = MicrosecondsPerCall(
            calls, [&](int i) { sink = static_cast<float>(presentations->GetSeekThumbnail(total * (i % 997) / 997.0f).GetSize().x); });
        const double completed =
            MicrosecondsPerCall(calls, [&](int i) { sink = presentations->IsSceneCompleted(i % 10) ? 1.0f : 0.0f; });
        std::printf("%-34s %10s\n", "queries", "us/call");
        std::printf("%-34s %10.3f\n", "GetElapsedSeconds", elapsed);
        std::printf("%-34s %10.3f\n", "GetSeekThumbnail", thumb);
        std::printf("%-34s %10.3f\n", "IsSceneCompleted", completed);
        (void)sink;
        presentations->ClearState();
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    // Becomes 1 if any round read nothing or failed to play, even though the figures were printed.
    return status;
}
