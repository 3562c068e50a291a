// The presentation manager's subtitles: the narrated audio transcribed by
// the speech runner, merged onto the presentation's time line.
#include "presentations/presentationmanager.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <json/json.h>

#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "audio/wavewriter.h"
#include "engine/core.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "hud/hud.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "taskmanager/taskmanager.h"

namespace
{
const char* const kSubtitlesSource = "sources/presentations/presentationsubtitles";

#define SUBTITLES_ERROR(...)                                                                                   \
    do                                                                                                         \
    {                                                                                                          \
        Print(PRINT_ERROR, __VA_ARGS__);                                                                       \
        PrintFunc("File:%s\nline:%d\n", kSubtitlesSource, __LINE__);                                           \
    } while (false)

namespace fs = boost::filesystem;

void MakeFolder(const fs::path& folder)
{
    if (!QX::FileSystem::IsDirectory(folder, QX::Location::WorkingDir))
        QX::FileSystem::MkDir(folder);
}

// Written beside and renamed: whoever waits for the file (the presentation's
// player, a host's script) never reads it half written, and a crash leaves
// the one before.
bool WriteText(const std::string& path, QX::Location::Type location, const std::string& text)
{
    QX::AtomicFileWriter out{QX::FileSystem::GetAbsolutePath(path, location)};
    return out.Valid() && (text.empty() || out.GetHandle().Write(text.data(), text.size())) && out.Commit();
}

// The per-narration road: each narration's track transcribed, then the
// transcriptions merged with their times moved by the lengths of the
// narrations before, as the player's clock adds them.
bool TranscribeNarrations(WhisperRunner& runner, const PresentationFile& presentation,
                          const std::vector<float>& durations, const std::string& name, const std::string& title,
                          const std::string& relativeBase, const std::string& transcriptions)
{
    bool success = true;
    std::vector<std::string> outputs;
    for (size_t n = 0; n < presentation.narrations.size(); ++n)
    {
        const PresentationFile::Narration& narration = presentation.narrations[n];
        const std::string audio = relativeBase + std::to_string(n) + ".mp3";
        std::string bytes;
        if (narration.narrationAudioTrack.Valid())
        {
            narration.narrationAudioTrack.Seek(0);
            narration.narrationAudioTrack.ReadAll(bytes);
            narration.narrationAudioTrack.Seek(0);
        }
        if (bytes.empty() || !WriteText(audio, QX::Location::ProgramData, bytes))
        {
            SUBTITLES_ERROR("Audio recording for presentation named '%s' not found. Now playing silently.",
                            title.c_str());
            success = false;
        }
        const std::string output = transcriptions + "/" + name + std::to_string(n) + "Transcription.json";
        outputs.push_back(output);
        const std::string absolute = QX::FileSystem::GetAbsolutePath(audio, QX::Location::ProgramData).string();
        if (!runner.RunScript(absolute, output))
            success = false;
        QX::FileSystem::Delete(absolute, QX::Location::WorkingDir);
    }
    if (!success)
    {
        SUBTITLES_ERROR("Whisper didn't generate subtitles from an mp3 for some reason");
        return false;
    }
    Json::Value result;
    int subtitle = 0;
    float offset = 0.0f;
    for (size_t n = 0; n < outputs.size(); ++n)
    {
        std::string text;
        QX::FileHandle in = QX::FileSystem::OpenFile(outputs[n], QX::IFile::FILE_READ, QX::Location::WorkingDir);
        Json::Value parsed;
        if (!in.Valid() || !in.ReadAll(text) || !ParseJson(text, parsed) || !parsed.isObject())
        {
            SUBTITLES_ERROR("We failed to properly process subtitles for the narration");
            success = false;
        }
        for (int k = 0; parsed.isObject() && parsed.isMember(std::to_string(k)); ++k)
        {
            const Json::Value& entry = parsed[std::to_string(k)];
            Json::Value& merged = result[std::to_string(subtitle++)];
            merged["text"] = entry.isObject() ? entry["text"] : Json::Value();
            const bool timed = entry.isObject() && entry["end"].isNumeric();
            merged["end"] = (timed ? entry["end"].asFloat() : 0.0f) + offset;
            if (!timed)
            {
                SUBTITLES_ERROR("We failed to properly process subtitles for the narration");
                success = false;
            }
        }
        in = QX::FileHandle();
        QX::FileSystem::Delete(outputs[n], QX::Location::WorkingDir);
        offset += n < durations.size() ? durations[n] : 0.0f;
    }
    if (!WriteText(transcriptions + "/" + name + "Transcription.json", QX::Location::WorkingDir,
                   Json::StyledWriter().write(result)))
    {
        SUBTITLES_ERROR("The subtitles of '%s' could not be written.", name.c_str());
        return false;
    }
    return success;
}
} // namespace

void PresentationManager::GenerateSubtitles(const std::string& fileName)
{
    PresentationLibrary* library = core ? core->GetPresentationLibrary() : nullptr;
    const fs::path path = library ? library->GetPathFromFilename(fileName) : fs::path();
    if (path.empty())
    {
        SUBTITLES_ERROR("The presentation library does not contain '%s'; no subtitles.", fileName.c_str());
        return;
    }
    const PresentationFile presentation = ReadPresentationFile(path, QX::Location::ProgramData);
    // The stored value, the scrambling bit included.
    const bool perNarration = presentation.header.formatVersion > 3;
    // Every file the work writes is named from the file's name, which the
    // library holds once and the player looks the subtitles up by; two
    // presentations of one title keep their own.
    const std::string name = path.stem().string();
    const std::string title = presentation.header.title;
    if (!QX::SafePath::IsSafeFileName(name) || !QX::SafePath::IsSafeFileName(name + "0000Transcription.json"))
    {
        SUBTITLES_ERROR("The presentation's file name '%s' cannot name its subtitle files.", fileName.c_str());
        return;
    }
    // Read now, on this thread: the merge moves each narration's subtitles
    // by the lengths the presentation's clock counts.
    const std::vector<float> durations = NarrationDurations(presentation);
    const std::string relativeBase = (fs::path("whisperInput") / name).string();
    const fs::path absoluteBase = QX::FileSystem::GetAbsolutePath(relativeBase, QX::Location::ProgramData);
    const std::string audio = absoluteBase.string() + (perNarration ? ".mp3" : ".wav");
    fs::path root;
    QX::FileSystem::EnsureLocationRoot(QX::Location::ProgramData, root);
    MakeFolder(absoluteBase.parent_path());
    if (QX::FileSystem::IsFile(audio, QX::Location::WorkingDir))
        QX::FileSystem::Delete(audio, QX::Location::WorkingDir);
    HUD* hud = core->GetHUD();
    if (hud)
        hud->ShowText("We are generating subtitles for this presentation\nit may take a few minutes", 300000, 0);

    const std::shared_ptr<WhisperRunner> runner = core->GetWhisperRunner();
    const std::shared_ptr<ConversionProgress> alive = m_conversion;
    Core* owner = core;
    TaskManager::GetInstance()->AddTask(new TaskManager::Task(
        [runner, presentation, durations, perNarration, name, title, relativeBase, audio, alive, owner](
            std::function<void()>& completion) {
            const fs::path folder = QX::FileSystem::GetAbsolutePath("whisperTranscriptions", QX::Location::ProgramData);
            MakeFolder(folder);
            bool success = false;
            if (!runner)
                SUBTITLES_ERROR("There is no speech runner; no subtitles.");
            else if (perNarration)
                success = TranscribeNarrations(*runner, presentation, durations, name, title, relativeBase,
                                               folder.string());
            else
            {
                WaveWriter writer;
                if (!ExportPresentationAudio(writer, presentation, name))
                    SUBTITLES_ERROR("Failed to export presentation audio");
                else
                    success = runner->RunScript(audio, folder.string() + "/" + name + "Transcription.json");
            }
            completion = [success, alive, owner] {
                HUD* shown = alive->alive && owner ? owner->GetHUD() : nullptr;
                if (shown)
                    shown->ShowText(success ? "We are done generating subtitles"
                                            : "We failed to generate subtitles.\nPlease contact us for support",
                                    5000, 0);
            };
        }));
}
