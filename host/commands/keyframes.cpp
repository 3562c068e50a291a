// `orvane keyframes`: a project's stored key-frame sequence listed, or
// recorded into a video as the R key of a view's window records it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "engine/stillpicture/stillpicture.h"
#include "keyframes/keyframekeys.h"
#include "keyframes/keyframemanager.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/project/projectio.h"

#include "commands.h"

namespace OrvaneHost
{
namespace
{
// The user sequence the project stores for its current experiment, as the
// engine reads it when the project opens; 0, or the status after one line.
int ReadStoredKeys(const std::string& path, ProjectIO::Project& project, std::map<int32_t, int32_t>& keys)
{
    if (const int refused = CheckProjectPath(path))
        return refused;
    g_showInfo = false;
    project = ProjectIO::OpenProject(path);
    const ProjectIO::DBAccessor db = project.GetDBAccessor();
    if (project.GetStatus() != ProjectIO::PS_VALID || !db.IsOpen())
        return Fail("%s cannot be opened: the project is %s", path.c_str(), StatusText(project.GetStatus()));
    std::string bytes;
    if (!db.GetRaw(KeyFrameStore::RawKey(db.GetExperiment(), KeyFrameStore::k_worldStateItem), &bytes))
        return 0;
    try
    {
        for (const auto& key : KeyFrameStore::ReadWorldStateKeys(bytes))
            keys[key.first] = key.second.hold;
    }
    catch (const std::runtime_error& error)
    {
        return Fail("the key frames stored in %s do not read (%s)", path.c_str(), error.what());
    }
    return 0;
}

std::string Seconds(int64_t milliseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

int ListKeyFrames(const std::string& path)
{
    ProjectIO::Project project;
    std::map<int32_t, int32_t> keys;
    if (const int failed = ReadStoredKeys(path, project, keys))
        return failed;
    int number = 0;
    for (const auto& key : keys)
        Say("%d\t%s\t%s\n", ++number, Seconds(key.first).c_str(), Seconds(key.second).c_str());
    return kStatusDone;
}

// The R key's road without the window: the project opened and its first
// look settled as a view shows it, then the key-frame manager records the
// user sequence at the capture settings' size and frame rate.
int RecordKeyFrames(const std::string& path, const std::string& output)
{
    VideoTarget video;
    if (const int refused = CheckVideoTarget("keyframes", output, video))
        return refused;
    // Held until the engine has opened it: the project is read once.
    ProjectIO::Project checked;
    std::map<int32_t, int32_t> keys;
    if (const int failed = ReadStoredKeys(path, checked, keys))
        return failed;
    if (keys.empty())
        return Fail("%s holds no key frames (the key-frame tool places them)", path.c_str());
    ExecutionDriver driver;
    if (!OpenEngineWithoutWindow(driver))
        return 1;
    Core* core = driver.GetApp()->GetCore();
    // As a view draws it.
    const StillPicture::PlainBackground plain(std::nullopt);
    ForgetEngineError();
    VoxelProject* voxels = StillPicture::OpenForDrawing(core, path);
    checked = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
    if (!voxels)
        return Fail("%s could not be opened%s", path.c_str(), EngineReason().c_str());
    SettleViewLook(driver, voxels);
    KeyFrameManager* manager = core->GetKeyFrameManager();
    if (manager->GetKeyFrameTrack(KeyFrameManager::k_userTrack)->GetKeyFrames() != keys)
        return Fail("the engine did not take the key frames of %s%s", path.c_str(), EngineReason().c_str());
    manager->SetAreKeyFramesActive(true);
    const StopSignals stop;
    ForgetEngineError();
    if (!manager->RecordMP4(video.working))
        return Fail("the key frames of %s cannot be recorded%s", path.c_str(), EngineReason().c_str());
    return FinishVideo(driver, video, stop, static_cast<float>(manager->GetEndTime()) / 1000.0f);
}

struct KeyFramesArguments
{
    std::vector<std::string> words;
    std::string output;
};

const std::vector<std::string> kKeyFramesVerbs = {"list", "video"};

int KeyFrames(const KeyFramesArguments& arguments)
{
    const std::vector<std::string>& words = arguments.words;
    const std::string verb = words.size() < 2 ? std::string() : words[1];
    if (words.size() < 2)
        return UsageError("keyframes", "keyframes needs a project and list or video");
    if (!IsVerb(kKeyFramesVerbs, verb))
        return UsageError("keyframes", "unknown verb %s", verb.c_str());
    if (verb == "list")
    {
        if (words.size() != 2)
            return UsageError("keyframes", "list takes nothing more");
        if (!arguments.output.empty())
            return UsageError("keyframes", "list takes no -o");
        return ListKeyFrames(words[0]);
    }
    if (words.size() != 2)
        return UsageError("keyframes", "video takes nothing more than -o FILE.mp4");
    return RecordKeyFrames(words[0], arguments.output);
}
} // namespace

Command AddKeyFrames(CLI::App& app)
{
    auto arguments = std::make_shared<KeyFramesArguments>();
    CLI::App* command =
        app.add_subcommand("keyframes", "list a project's key frames or record them into a video");
    command->add_option("WORDS", arguments->words, "the project, then list or video")->required();
    command->add_option("-o,--output", arguments->output, "video: the video to write")->type_name("FILE.mp4");
    command->footer(
        "keyframes PROJECT.orv list\n"
        "    one line a stored key frame, in order: its number, its time and its hold\n"
        "    time in seconds (tab-separated).\n"
        "keyframes PROJECT.orv video -o FILE.mp4\n"
        "    records the key-frame sequence into a video as the R key of a view's\n"
        "    window does, at the size and frame rate of the capture settings. Needs a\n"
        "    display.");
    return {command, [arguments] { return KeyFrames(*arguments); }, kKeyFramesVerbs, 1};
}
} // namespace OrvaneHost
