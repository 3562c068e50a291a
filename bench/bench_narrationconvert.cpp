// Converting a 10-minute format-4 narration (a record every 1/30 s) to the
// current format by the narration player's replay, one narration second a
// step, next to the baseline measured in the same run: applying the same
// records to a world state through the item registry alone. Milliseconds
// (the best of the rounds).
// Usage: bench_narrationconvert [rounds, default 3]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "benchgl.h"
#include "benchsupport.h"
#include "benchwindow.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "engine/core.h"
#include "narration/narrationfile/narrationfile.h"
#include "narration/narrationplayer.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"

namespace
{
// Copies the value's bytes as they lie in memory, so T must be a plain type. ApplyAll reads the
// length back at a fixed offset and depends on these exact widths.
template <typename T>
void Append(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

constexpr double k_seconds = 600.0;

// A turn and the room's brightness every frame.
std::string Records()
{
    std::string stream;
    for (int frame = 0; frame * (1.0 / 30.0) <= k_seconds; ++frame)
    {
        // Two items, each a 4-byte id and its value: 68 bytes for the matrix and 8 for the
        // brightness, so 76 in all. With the 12 bytes of time and length ahead of it a record
        // takes 88.
        std::string packet;
        Append(packet, static_cast<uint32_t>(IStateProcessor::ProjectTransformation));
        Append(packet, glm::rotate(glm::mat4(1.0f), 0.01f * frame, glm::vec3(0.0f, 0.0f, 1.0f)));
        Append(packet, static_cast<uint32_t>(IStateProcessor::RoomBrightness));
        Append(packet, static_cast<float>(frame % 100));
        Append(stream, frame / 30.0);
        Append(stream, static_cast<uint32_t>(packet.size()));
        stream += packet;
    }
    return stream;
}

// Wraps the shared records in a version 4 header without any index entries. It is called anew in
// each round because a conversion replaces the saved file.
NarrationFile FormatFour(const std::string& stream)
{
    NarrationFile narration;
    narration.header.formatVersion = 4;
    narration.narration.recording = QX::FileHandle(new QX::MemoryFileAppenable(), "");
    narration.narration.recording.Write(stream.data(), stream.size());
    narration.narration.narrationDurationSeconds = static_cast<int>(k_seconds);
    narration.audioTrack = QX::FileHandle(new QX::MemoryFileAppenable(), "");
    // The track is just these three bytes, so next to no audio data takes part in the measurement.
    narration.audioTrack.Write("ID3", 3);
    return narration;
}

// Every item of every record through its processor.
void ApplyAll(const std::string& stream)
{
    // A new world for each call, so no round starts from the state that the one before it left.
    StateSync::WorldState world;
    world.Reset();
    size_t at = 0;
    // Twelve bytes are the time and the length; a shorter rest can't hold a record and ends the
    // loop. The subtraction is unsigned, so it relies on lengths that never carry the position
    // past the end, as Records writes them.
    while (stream.size() - at >= 12)
    {
        uint32_t length = 0;
        // Skips the 8-byte time, which this baseline doesn't need. The length is copied out
        // bytewise because nothing guarantees its alignment inside the string.
        std::copy_n(stream.data() + at + 8, 4, reinterpret_cast<char*>(&length));
        QX::FileHandle packet(new QX::MemoryFileNoCopy(stream.data() + at + 12, length), "");
        // ProcessState has to move the packet's position forward, since that is what ends this
        // loop. When it returns false the rest of the packet is dropped, but the next record is
        // still found, because the step below uses the stored length and not the bytes consumed.
        while (packet.Tell() < length)
            if (!StateProcessorRegister::ProcessState(&world, packet, false))
                break;
        at += 12 + length;
    }
}
} // namespace

int main(int argc, char** argv)
{
    // At least one round, also when the argument isn't a number.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_narrationconvert", 320, 240);
    if (!window)
        return 1;
    const std::string scratch = (boost::filesystem::temp_directory_path() / "bench_narrationconvert").string();
    // Starts from an empty folder, so no narration from an earlier run is in the library. The
    // environment is set before Core is built.
    boost::filesystem::remove_all(scratch);
    boost::filesystem::create_directories(scratch);
    setenv("ORVANE_PROGRAM_DATA", (scratch + "/programdata").c_str(), 1);
    setenv("HOME", scratch.c_str(), 1);
    OrvBench::OpenEngineResources();
    const std::string stream = Records();
    int status = 0;
    {
        Core core(glm::ivec2(96, 96), true);
        NarrationPlayer* player = core.GetNarrationPlayer();
        NarrationLibrary* library = core.GetNarrationLibrary();
        // Declared outside the lambda and cleared in each round, so the printed count is that of
        // the last round.
        int steps = 0;
        const double convert = OrvBench::BestSeconds(
            [&] {
                std::string name = "Old";
                // The round before leaves Old.ovn in converted form. It is removed so that each
                // round starts from version 4 again. This, the saving and the version check at the
                // end all lie inside the timed lambda.
                if (library->HasFile("Old.ovn"))
                    library->RemoveFile(library->GetPathFromFilename("Old.ovn"));
                if (library->CreateNarrationFile(FormatFour(stream), name).empty())
                {
                    status = 1;
                    return;
                }
                player->ConvertNarrationToNewFormat(name);
                steps = 0;
                // The conversion only advances through Update. At one narration second a step it
                // takes some 600 steps, so the limit matters only if it never finishes; the
                // version check below then sets the failure status.
                while (player->GetIsConvertingOldFormat() && steps < 100000)
                {
                    player->Update(1.0f / 30.0f);
                    ++steps;
                }
                // Checks the version of the file in the library, so a conversion that ended
                // without replacing it also counts as a failure.
                if (library->GetNarrationFormatVersion(library->GetPathFromFilename("Old.ovn")) != 5)
                    status = 1;
            },
            rounds);
        const double apply = OrvBench::BestSeconds([&] { ApplyAll(stream); }, rounds);
        std::printf("%-36s %12s\n", "10-minute narration (18001 records)", "ms");
        std::printf("%-36s %12.1f  (%d steps)\n", "converted by replay", convert * 1000.0, steps);
        std::printf("%-36s %12.1f\n", "baseline: records through registry", apply * 1000.0);
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return status;
}
