// Seeking in a 10-minute narration (a record every 1/30 s, a seek point every
// 3 s) at ten points, next to the baseline measured in the same run: the same
// narration with its start snapshot only, where a seek replays every record
// up to the time. Milliseconds per seek (median of the rounds).
// Usage: bench_narration [rounds, default 5]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "benchgl.h"
#include "benchwindow.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "engine/core.h"
#include "narration/narrationfile/narrationfile.h"
#include "narration/narrationplayer.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "statesync/istateprocessor.h"

namespace
{
// Copies the object's bytes as they lie in memory, so T must be a plain value without pointers.
// The width of the type decides the layout of the record, which is why callers cast to uint32_t or
// float.
template <typename T>
void Append(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

constexpr double k_seconds = 600.0;

// A turn and the room's brightness every frame.
NarrationFile TenMinutes(bool withSeekPoints)
{
    NarrationFile narration;
    narration.header.formatVersion = NarrationFile::k_currentFormatVersion;
    std::string stream;
    StateSync::WorldState scratch;
    scratch.Reset();
    // Both variants get this entry. Its key lies before the first record at time 0, and its offset
    // is left at the default.
    narration.narrationIndex[-1.0] = NarrationFile::NarrationIndexEntry();
    double nextKey = 3.0;
    // Frames 0 to 18000, both ends included, give 18,001 records.
    for (int frame = 0; frame * (1.0 / 30.0) <= k_seconds; ++frame)
    {
        const double t = frame / 30.0;
        std::string packet;
        Append(packet, static_cast<uint32_t>(IStateProcessor::ProjectTransformation));
        Append(packet, glm::rotate(glm::mat4(1.0f), 0.01f * frame, glm::vec3(0.0f, 0.0f, 1.0f)));
        Append(packet, static_cast<uint32_t>(IStateProcessor::RoomBrightness));
        Append(packet, static_cast<float>(frame % 100));
        // The entry is taken before the record is appended, so its offset points at the first byte
        // of the record with that time. A record is 88 bytes: 8 for the time, 4 for the length and
        // 76 of packet. The first seek point, at frame 90 and 3.0 s, therefore gets offset 7920.
        if (withSeekPoints && t >= nextKey)
        {
            NarrationFile::NarrationIndexEntry entry;
            entry.fileOffset = stream.size();
            narration.narrationIndex[t] = entry;
            nextKey += 3.0;
        }
        // The length counts the packet only, not the 12 bytes of time and length before it.
        Append(stream, t);
        Append(stream, static_cast<uint32_t>(packet.size()));
        stream += packet;
    }
    narration.narration.recording = QX::FileHandle(new QX::MemoryFileAppenable(), "");
    narration.narration.recording.Write(stream.data(), stream.size());
    narration.narration.narrationDurationSeconds = static_cast<int>(k_seconds);
    return narration;
}
} // namespace

int main(int argc, char** argv)
{
    // Text that isn't a number gives 0 from atoi and is raised to one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_narration", 320, 240);
    if (!window)
        return 1;
    const std::string scratch = (boost::filesystem::temp_directory_path() / "bench_narration").string();
    // Emptying the folder keeps narrations saved by an earlier run out of this one. Both variables
    // are set before Core is built, so that they are in place for anything it reads from them.
    boost::filesystem::remove_all(scratch);
    boost::filesystem::create_directories(scratch);
    setenv("ORVANE_PROGRAM_DATA", (scratch + "/programdata").c_str(), 1);
    setenv("HOME", scratch.c_str(), 1);
    OrvBench::OpenEngineResources();
    int status = 0;
    {
        // The enclosing block destroys Core before the window is closed and GLFW is shut down.
        Core core(glm::ivec2(96, 96), true);
        NarrationPlayer* player = core.GetNarrationPlayer();
        std::string indexed = "Indexed";
        std::string plain = "Plain";
        if (core.GetNarrationLibrary()->CreateNarrationFile(TenMinutes(true), indexed).empty() ||
            core.GetNarrationLibrary()->CreateNarrationFile(TenMinutes(false), plain).empty())
        {
            std::fprintf(stderr, "bench_narration: the narrations were not saved\n");
            return 1;
        }
        std::printf("%-8s %14s %18s\n", "seek to", "seek points ms", "replay from 0 ms");
        // The targets run from 59.5 to 595 s and fall between seek points. For 59.5 s the nearest
        // earlier one is at 57 s, which leaves about 75 records to replay, against about 1,785
        // from the start.
        for (int k = 1; k <= 10; ++k)
        {
            const double to = k * 59.5;
            double times[2] = {0.0, 0.0};
            for (int which = 0; which < 2; ++which)
            {
                // Starting playback stays outside the timed part. The rounds repeat the same seek,
                // so from the second one on the player has already been sent to that time.
                if (!player->Play(which == 0 ? indexed : plain))
                    return 1;
                times[which] = OrvBench::MedianMilliseconds(rounds, [&] {
                    // A failed seek doesn't stop the table; it only turns the exit status to 1.
                    if (!player->Seek(to))
                        status = 1;
                });
                player->StopPlaying();
            }
            std::printf("%-8.1f %14.3f %18.3f\n", to, times[0], times[1]);
        }
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return status;
}
