// What the video commands share (narrations video, keyframes video): the
// file the user named, checked before the engine starts; the engine's frames
// while its own export writes the video; the finished video put in place.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "capture/capturemanager.h"
#include "capture/capturereceiver.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "qxframework/qxtimer.h"

#include "commands.h"

namespace OrvaneHost
{
namespace
{
// An export whose next frame has not moved for this long has stalled (a
// mesh or an avatar that never arrives).
constexpr uint64_t kStallMs = 120000;

bool EndsWithMp4(const std::string& name)
{
    if (name.size() <= 4)
        return false;
    std::string end = name.substr(name.size() - 4);
    for (char& c : end)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".mp4";
}
} // namespace

int CheckVideoTarget(const std::string& command, const std::string& output, VideoTarget& video)
{
    if (output.empty())
        return UsageError(command, "video needs -o FILE.mp4");
    if (!EndsWithMp4(output))
        return UsageError(command, "-o needs a file name ending in .mp4, not %s", output.c_str());
    std::error_code ec;
    const stdfs::path target = stdfs::absolute(output, ec).lexically_normal();
    const stdfs::path folder = target.parent_path();
    if (ec || target.filename().empty() || stdfs::is_directory(target, ec) || !stdfs::is_directory(folder, ec) ||
        ::access(folder.c_str(), W_OK | X_OK) != 0)
        return Fail("%s cannot be written: its folder is missing or not writable", output.c_str());
    video.given = output;
    video.target = target;
    // Written beside the target under a name of its own and put in place
    // whole: a video that fails leaves the file of that name as it was.
    video.working = (folder / (".orvane-video-" + std::to_string(::getpid()))).string();
    return 0;
}

bool OpenEngineWithoutWindow(ExecutionDriver& driver)
{
    // Nothing is shown on the way to the video.
    driver.SetShowSplash(false);
    if (driver.Initialize(false) != 0 || !driver.GetHWND())
        return Fail("no window could be opened (is a display set?)"), false;
    return true;
}

int FinishVideo(ExecutionDriver& driver, const VideoTarget& video, const StopSignals&, float seconds,
                const std::function<bool()>& playing)
{
    ovApplication* app = driver.GetApp();
    CaptureManager* capture = app->GetCore()->GetCaptureManager();
    std::shared_ptr<CaptureReciever> receiver = capture->GetCaptureReceiver();
    const std::string written = video.working + ".mp4";
    std::error_code ec;
    // A receiver whose encoders or file did not open is done at once.
    if (!receiver || receiver->GetFilePath().empty())
    {
        capture->SetReciever(nullptr);
        stdfs::remove(written, ec);
        return Fail("%s cannot be written%s", video.given.c_str(), EngineReason().c_str());
    }
    Progress progress("Exporting");
    const uint64_t start = QX::GetTimeMilliseconds();
    uint64_t moved = start;
    float next = receiver->GetNextFrameTime();
    // The capture manager lets go of the receiver once the export is done.
    while (capture->GetCaptureReceiver() == receiver && !driver.IsGoingToExit())
    {
        driver.Update();
        // The window stays hidden and draws nothing: the export's frame,
        // which a shown window renders off screen before its own, is
        // rendered alone.
        app->DrawCaptureFrame();
        // What the video shows stopped before its end (a damaged record): the
        // engine fails its export, or it would go on recording the still scene.
        if (playing && !playing() && (!receiver->IsDone() || receiver->GetFilePath().empty()) &&
            capture->GetCaptureReceiver() == receiver)
        {
            capture->SetReciever(nullptr);
            receiver.reset();
            stdfs::remove(written, ec);
            return Fail("%s was not written: what it records stopped before its end%s", video.given.c_str(),
                        EngineReason().c_str());
        }
        if (StopSignals::Caught() != 0)
        {
            capture->SetReciever(nullptr);
            receiver.reset();
            stdfs::remove(written, ec);
            return Fail("interrupted: %s was not written", video.given.c_str());
        }
        const uint64_t now = QX::GetTimeMilliseconds();
        const float at = receiver->GetNextFrameTime();
        if (at != next)
        {
            next = at;
            moved = now;
        }
        else if (now - moved > kStallMs)
        {
            capture->SetReciever(nullptr);
            receiver.reset();
            stdfs::remove(written, ec);
            return Fail("the video stalled at %.2f s: no frame came for %llu s%s", next,
                        static_cast<unsigned long long>(kStallMs / 1000), EngineReason().c_str());
        }
        if (seconds > 0.0f)
            progress.Show(std::min(100.0f, 100.0f * next / seconds), (now - start) * 0.001f,
                          next > 0.0f ? (now - start) * 0.001f * (seconds - next) / next : -1.0f, false);
    }
    if (capture->GetCaptureReceiver() == receiver)
    {
        capture->SetReciever(nullptr);
        receiver.reset();
        stdfs::remove(written, ec);
        return Fail("the engine closed before the video was finished");
    }
    const bool failed = receiver->GetFilePath().empty();
    // The file is finished when its receiver goes.
    const int errors = g_errorsLogged.load();
    receiver.reset();
    if (failed || g_errorsLogged.load() != errors || !stdfs::is_regular_file(written, ec) ||
        stdfs::file_size(written, ec) == 0)
    {
        stdfs::remove(written, ec);
        return Fail("%s was not written%s%s", video.given.c_str(),
                    failed && playing && !playing() ? ": what it records stopped before its end" : "",
                    EngineReason().c_str());
    }
    progress.Show(100.0f, (QX::GetTimeMilliseconds() - start) * 0.001f, 0.0f, true);
    stdfs::rename(written, video.target, ec);
    if (ec)
    {
        const std::string why = ec.message();
        stdfs::remove(written, ec);
        return Fail("%s cannot be written: %s", video.given.c_str(), why.c_str());
    }
    Say("Wrote %s\n", video.target.c_str());
    return kStatusDone;
}
} // namespace OrvaneHost
