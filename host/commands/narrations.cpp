// `orvane narrations`: the machine's narration library listed without a
// window or a host, and a narration exported as a video as the narrator
// tool exports it.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "narration/narrationfile/narrationfile.h"
#include "narration/narrationplayer.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxserialisation/qxserialisation.h"

#include "commands.h"

namespace OrvaneHost
{
namespace
{
bool IsNarrationFile(const boost::filesystem::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".ovn";
}

// "H:MM:SS" or "M:SS".
std::string NarrationLength(int32_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

int ListNarrations()
{
    NarrationLibrary library;
    if (library.ReloadLibrary() != 0)
        return Fail("the narration library's index cannot be read");
    for (const boost::filesystem::path& path : library.GetFiles())
    {
        if (!IsNarrationFile(path))
            continue;
        NarrationFile narration;
        std::string length = "?";
        std::string version = "?";
        // The index still lists a file deleted on disk: nothing there is
        // damaged, it is gone.
        if (!QX::FileSystem::IsFile(path.generic_string(), QX::Location::ProgramData))
            length = "missing";
        else
            try
            {
                const QX::FileHandle file =
                    QX::FileSystem::OpenFile(path.generic_string(), QX::IFile::FILE_READ, QX::Location::ProgramData);
                if (!file.Valid())
                    throw std::runtime_error("cannot be opened");
                QXSerialisation::ReadNarrationFileSummary(file, narration);
                // The length the player plays and shows: up to the last
                // record, not the whole seconds stored when it was saved.
                QXSerialisation::Serialiser recording(file, false);
                QXSerialisation::ReadBlob(recording, narration.narration.recording);
                const float seconds = narration.narration.recording.Valid()
                                          ? NarrationPlayer::GetTrueRecordingDuration(narration.narration.recording)
                                          : 0.0f;
                length = NarrationLength(static_cast<int32_t>(std::max(seconds, 0.0f)));
                version = std::to_string(narration.header.formatVersion);
            }
            catch (const std::exception&)
            {
                // Listed all the same: the user sees which file is damaged.
                length = "damaged";
            }
        Say("%s\t%s\t%s\n", path.generic_string().c_str(), length.c_str(), version.c_str());
    }
    return kStatusDone;
}

// The narration at path of the library, played from its start and exported
// by the narration player as the narrator tool's export does: the frames at
// the capture settings' size and rate, with the narration's sound.
int ExportNarration(const std::string& path, const std::string& output)
{
    VideoTarget video;
    if (const int refused = CheckVideoTarget("narrations", output, video))
        return refused;
    g_showInfo = false;
    // Only the file of that path: a name alone could be another folder's.
    bool listed = false;
    {
        NarrationLibrary library;
        if (library.ReloadLibrary() != 0)
            return Fail("the narration library's index cannot be read");
        for (const boost::filesystem::path& file : library.GetFiles())
            listed = listed || (IsNarrationFile(file) && file.generic_string() == path);
    }
    if (!listed)
        return Fail("%s is not a narration of this machine's library (`orvane narrations list` lists them)",
                    path.c_str());
    ExecutionDriver driver;
    if (!OpenEngineWithoutWindow(driver))
        return 1;
    NarrationPlayer* player = driver.GetApp()->GetCore()->GetNarrationPlayer();
    ForgetEngineError();
    if (!player->Play(path))
        return Fail("%s cannot be played%s", path.c_str(), EngineReason().c_str());
    const StopSignals stop;
    player->RecordVideo(video.working);
    return FinishVideo(driver, video, stop, player->GetPlayingNarrationDuration(),
                       [player] { return player->GetState() != NarrationPlayer::Idle; });
}

const std::vector<std::string> kNarrationsVerbs = {"list", "video"};

int Narrations(const std::vector<std::string>& words, const std::string& output)
{
    const std::string verb = words.empty() ? std::string() : words[0];
    if (!IsVerb(kNarrationsVerbs, verb))
        return UsageError("narrations", "unknown verb %s", verb.c_str());
    if (verb == "list")
    {
        if (words.size() != 1)
            return UsageError("narrations", "list takes nothing more");
        if (!output.empty())
            return UsageError("narrations", "list takes no -o");
        return ListNarrations();
    }
    if (words.size() != 2)
        return UsageError("narrations", "video takes one narration's path (as list prints it)");
    return ExportNarration(words[1], output);
}
} // namespace

Command AddNarrations(CLI::App& app)
{
    auto words = std::make_shared<std::vector<std::string>>();
    auto output = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand("narrations", "list this machine's narrations or export one as a video");
    command->add_option("WORDS", *words, "list, or video PATH")->required();
    command->add_option("-o,--output", *output, "video: the video to write")->type_name("FILE.mp4");
    command->footer(
        "narrations list\n"
        "    one line a narration: its path in the library, its length (as played;\n"
        "    \"damaged\" for a file that does not read, \"missing\" for one deleted\n"
        "    on disk), its format version (tab-separated).\n"
        "narrations video PATH -o FILE.mp4\n"
        "    plays the narration at PATH (as list prints it) and writes it as a video\n"
        "    with its sound, at the size and frame rate of the capture settings. Needs\n"
        "    a display.");
    return {command, [words, output] { return Narrations(*words, *output); }, kNarrationsVerbs, 0};
}
} // namespace OrvaneHost
