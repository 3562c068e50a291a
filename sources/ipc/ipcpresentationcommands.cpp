// Commands 5 and 12: playing and recording library presentations for a
// controlling process.
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "capture/capturemanager.h"
#include "capture/capturereceiver.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "engine/core.h"
#include "ipc/ipccommands.h"
#include "ipc/ipcprotocol.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"

namespace
{
constexpr std::chrono::milliseconds kStartPoll(10);
constexpr std::chrono::milliseconds kRecordingPoll(100);
// A recording asked for but never begun must not hold the receiver, which
// serves no one else meanwhile.
constexpr std::chrono::seconds kRecordingStartLimit(60);

std::string NotFound(const std::string& name)
{
    return "No presentation named " + name + " was found.";
}

// The library belongs to the main thread, which may refresh it.
bool InLibrary(Core* core, const std::string& name)
{
    PresentationLibrary* library = core->GetPresentationLibrary();
    return library && library->HasFile(name + ".ovp");
}
} // namespace

// ---------------------------------------------------------------- command 5

void PlayPresentationCommand::Execute(const void* data, size_t length)
{
    const std::string name = SplitIPCText(IPCArgumentText(data, length), '\t')[0];
    Core* core = m_core;
    RunOnMainThread(
        [core, name](IPCCommand& command) -> std::function<void()> {
            const bool stopOnly = name == " ";
            // An unknown name leaves whatever plays as it is.
            if (!stopOnly && !InLibrary(core, name))
            {
                command.PushReply(NotFound(name));
                command.SetFinished();
                return nullptr;
            }
            PresentationManager* presentations = core->GetPresentationManager();
            if (presentations && presentations->GetState() != 0)
            {
                presentations->StopPlaying(false);
                if (NarrationPlayer* player = core->GetNarrationPlayer())
                    player->StopPlaying();
                command.PushReply("The current presentation is stopped.");
            }
            if (!stopOnly)
                command.PushReply(presentations && presentations->PlayPresentation(name, 0)
                                      ? "Started playing presentation " + name
                                      : "Failed to play " + name);
            command.SetFinished();
            return nullptr;
        },
        true);
}

// --------------------------------------------------------------- command 12

struct RecordPresentationCommand::Work
{
    std::string name;
    // Written by the main thread, read by the receive thread.
    std::atomic<bool> started{false};
    std::atomic<bool> receiver{false};
    std::atomic<bool> looking{false};
    bool begun = false;
    std::chrono::steady_clock::time_point startDeadline;
};

RecordPresentationCommand::RecordPresentationCommand(Core* core) : IPCCommand(core), m_work(new Work())
{
}

RecordPresentationCommand::~RecordPresentationCommand()
{
    // A main-thread step still running holds the work.
    Abandon();
}

void RecordPresentationCommand::Execute(const void* data, size_t length)
{
    // The whole text is the name: a tab is part of it.
    m_work->name = IPCArgumentText(data, length);
    Core* core = m_core;
    RunOnMainThread(
        [core](IPCCommand& base) -> std::function<void()> {
            auto& command = static_cast<RecordPresentationCommand&>(base);
            Work& work = *command.m_work;
            if (!InLibrary(core, work.name))
            {
                command.PushReply(NotFound(work.name));
                command.SetFinished();
                return nullptr;
            }
            CaptureManager* capture = core->GetCaptureManager();
            if (capture)
                if (std::shared_ptr<CaptureReciever> running = capture->GetCaptureReceiver())
                    running->SetEndTime(0);
            PresentationManager* presentations = core->GetPresentationManager();
            if (presentations)
                presentations->StopPlaying(false);
            if (NarrationPlayer* player = core->GetNarrationPlayer())
                player->StopPlaying();
            core->CloseProjects();
            if (MenuStateMachine* menus = core->GetMenuStateMachine())
            {
                menus->Reset();
                menus->PushState<IdleMenuState>();
            }
            const bool started = presentations && presentations->PlayPresentation(work.name, 0);
            if (started)
                presentations->RecordVideo(work.name);
            work.started.store(started);
            work.startDeadline = std::chrono::steady_clock::now() + kRecordingStartLimit;
            command.WaitOnReceiver([](IPCCommand& c) { static_cast<RecordPresentationCommand&>(c).WaitForRecording(); },
                                   kStartPoll);
            return nullptr;
        },
        false);
}

void RecordPresentationCommand::WaitForRecording()
{
    Work& work = *m_work;
    if (!work.started.load())
    {
        PushReply("Failed to record " + work.name + ".");
        SetFinished();
        return;
    }
    // The receiver is the main thread's: each look is asked of it, one at a
    // time, and read here once it has answered.
    if (work.looking.load())
        return;
    const bool present = work.receiver.load();
    if (!work.begun && present)
    {
        work.begun = true;
        WaitOnReceiver([](IPCCommand& c) { static_cast<RecordPresentationCommand&>(c).WaitForRecording(); },
                       kRecordingPoll);
    }
    else if (work.begun && !present)
    {
        PushReply("Finished recording presentation: " + work.name + ".");
        SetFinished();
        return;
    }
    else if (!work.begun && std::chrono::steady_clock::now() >= work.startDeadline)
    {
        PushReply("Failed to record " + work.name + ".");
        SetFinished();
        return;
    }
    work.looking.store(true);
    Core* core = m_core;
    RunOnMainThread(
        [core](IPCCommand& base) -> std::function<void()> {
            Work& w = *static_cast<RecordPresentationCommand&>(base).m_work;
            CaptureManager* capture = core->GetCaptureManager();
            w.receiver.store(capture && capture->GetCaptureReceiver() != nullptr);
            w.looking.store(false);
            return nullptr;
        },
        false);
}
