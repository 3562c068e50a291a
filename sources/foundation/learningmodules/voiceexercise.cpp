#include "foundation/learningmodules/voiceexercise.h"

#include "audio/voiceprompt.h"
#include "aws/s3handler.h"
#include "cloudxr/cloudxrconcierge.h"
#include "engine/core.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "online/login/userauthenticator.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

namespace
{
// The shared voice prompt as the exercise uses it.
namespace Dictation
{
void Configure(VoicePrompt* voice, const std::string& prompt, const std::function<void()>& done)
{
    voice->SetCancelLabel("Skip");
    voice->SetAcceptLabel("Save");
    voice->SetPrompt(prompt);
    voice->SetAcceptCallback(done);
    // Skipping completes the exercise too, with what was heard by then.
    voice->SetCancelCallback(done);
    voice->SetTimeThreshold(3.0f);
    voice->Show();
}

// Where the prompt keeps the recording of the last dictation, in the
// program data folder.
boost::filesystem::path RecordingPath()
{
    return VoicePrompt::GetRecordingPath();
}

void Reset(VoicePrompt* voice)
{
    voice->Reset();
}
} // namespace Dictation

constexpr int kVoicePromptView = 7;
} // namespace

VoiceExercise::VoiceExercise() = default;

VoiceExercise::VoiceExercise(const std::string& prompt_) : VoiceExerciseRecord(prompt_) {}

VoiceExercise::VoiceExercise(Core* core_, const std::string& prompt_, const std::string& explanation_,
                             int32_t points_)
    : VoiceExerciseRecord(core_, prompt_, explanation_, points_)
{
}

void VoiceExercise::Start()
{
    started = true;
    if (!core)
        return;
    if (VoicePrompt* voice = core->GetVoicePrompt())
    {
        Dictation::Configure(voice, prompt, [this]() { Complete(); });
        if (!answer.empty())
        {
            // Shown once the prompt is up, so a revisited question keeps its
            // earlier answer.
            const std::string earlier = answer;
            Core* owner = core;
            TaskManager::GetInstance()->AddTask(new TaskManager::Task([earlier, owner](std::function<void()>& done) {
                done = [earlier, owner]() {
                    if (VoicePrompt* prompt = owner->GetVoicePrompt())
                        prompt->SetEnteredText(earlier);
                };
            }));
        }
    }
    if (MenuStateMachine* menus = core->GetMenuStateMachine())
    {
        if (menus->IsMenuOpen())
            menus->OnMenuButton();
        menus->SetMenuButtonEnabled(false);
    }
    if (VirtualDisplay* display = core->GetVirtualDisplay())
        display->SetForcePromptFocus(false);
}

void VoiceExercise::Complete()
{
    IExercise::Complete();
    ClearHudText();
    VoicePrompt* voice = core ? core->GetVoicePrompt() : nullptr;
    const std::string text = voice ? voice->GetEnteredText() : std::string();
    if (!text.empty() && text != answer)
    {
        results.selectedAnswer = "\"" + text + "\"";
        results.earnedPoints = points;
        // The file name comes from the module's name: a plain name in the
        // save location only.
        const std::string reason = QX::SafePath::CheckRelativePath(savePath.generic_string());
        if (reason.empty())
        {
            const auto location = static_cast<QX::Location::Type>(saveLocation);
            QX::FileSystem::Copy(Dictation::RecordingPath(), QX::Location::ProgramData, savePath, location);
            Upload(QX::FileSystem::GetAbsolutePath(savePath, location));
        }
        else
        {
            Print(PRINT_WARNING, "Voice answer not saved: %s", reason.c_str());
        }
        answer = text;
    }
    HidePrompt(false);
}

void VoiceExercise::Stop()
{
    IExercise::Stop();
    ClearHudText();
    HidePrompt(true);
}

// Completing hides a prompt still shown; stopping hides it whatever it
// shows.
void VoiceExercise::HidePrompt(bool always)
{
    if (!core)
        return;
    if (MenuStateMachine* menus = core->GetMenuStateMachine())
        menus->SetMenuButtonEnabled(true);
    VirtualDisplay* display = core->GetVirtualDisplay();
    if (display)
        display->SetForcePromptFocus(true);
    if (display && (always || display->IsViewVisible(kVoicePromptView)))
    {
        display->SetViewVisible(kVoicePromptView, false);
        if (VoicePrompt* voice = core->GetVoicePrompt())
            Dictation::Reset(voice);
    }
}

void VoiceExercise::Upload(const boost::filesystem::path& localFile)
{
    // The teacher's copy under the account (and the class), keyed by the
    // copy's own file name; neither waits for its end.
    const std::string fileName = localFile.filename().string();
    if (!core || !QX::SafePath::IsSafeFileName(fileName))
        return;
    UserAuthenticator* users = core->GetUserAuthenticator();
    S3Handler* storage = core->GetS3Handler();
    if (!users || !storage || !users->IsLoggedIn())
        return;
    const std::string account = storage->GetAccountID();
    // Without an account no key can be right (the handler would refuse it).
    if (account.empty())
        return;
    VRSelector* selector = core->GetVRSelector();
    if (selector && selector->GetAutoBindSteamVR())
    {
        const std::string admin = users->GetAdminID();
        storage->AddUploadTask(localFile, (admin.empty() ? std::string() : admin + "/") + account + "/" + fileName);
    }
    CloudXRConcierge* concierge = core->GetCloudXRConcierge();
    if (concierge && concierge->GetHasJoinedClass())
        storage->AddUploadTask(localFile, concierge->GetHardwareClassCode() + "/" + account + "/" + fileName);
}
