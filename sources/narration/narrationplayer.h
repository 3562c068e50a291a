#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "projectfileio/metadata/dbaccessor.h"

class Toolchain;

// Plays recorded narrations. Only what the engine calls so far.
class NarrationPlayer
{
public:
    // 0 idle, 1 recording, 2 playing, 3 paused, 4 stopped after recording.
    int GetState() const
    {
        // pending: narration
        return 0;
    }
    // The user's tools, which playback hands to the recorded tools.
    void SetToolchain(const std::shared_ptr<Toolchain>&)
    {
        // pending: narration
    }
    // True while a recorded state is being put back.
    bool GetIsRestoringState() const
    {
        // pending: narration
        return false;
    }
    void SetIsRestoringState(bool)
    {
        // pending: narration
    }
    void Update(float)
    {
        // pending: narration
    }
    // True while the recorded view hides the menus and tools.
    bool InterfacesShouldHide() const
    {
        // pending: narration
        return false;
    }
    bool GetIsThirdPerson() const
    {
        // pending: narration
        return false;
    }
    // Seconds since the recording or playback started.
    float GetElapsedSeconds() const
    {
        // pending: narration
        return 0.0f;
    }
    // How far the narration has played (0 to 1).
    float GetPlaybackPercentage() const
    {
        // pending: narration
        return 0.0f;
    }
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: narration
    }
    void StopPlaying()
    {
        // pending: narration
    }
    float GetPlayingNarrationDuration() const
    {
        // pending: narration
        return 0.0f;
    }
    std::string GetPlayingNarrationName() const
    {
        // pending: narration
        return std::string();
    }
    // The playback speed the speed buttons offer next.
    float GetNextTimeMultiplier() const
    {
        // pending: narration
        return 1.0f;
    }
    // Plays the named narration from its start.
    void Play(const std::string&)
    {
        // pending: narration
    }
    void PausePlaying()
    {
        // pending: narration
    }
    void ResumePlaying()
    {
        // pending: narration
    }
    void Seek(float /*seconds*/)
    {
        // pending: narration
    }
    void ChangePlaybackSpeed(bool /*faster*/)
    {
        // pending: narration
    }
    // The narration's own audio is being recorded again: the microphone goes
    // to the narration instead of the session.
    bool GetIsRedubbingAudio() const
    {
        // pending: narration
        return false;
    }
    // One chunk of the microphone for the redub.
    void UpdateAudioBuffer(const int16_t*, size_t /*bytes*/, double /*timeStamp*/)
    {
        // pending: narration
    }
    // 2 and later carry their own audio track.
    int GetNarrationFormatVersion() const
    {
        // pending: narration
        return 0;
    }
    // The output device changed: the audio player makes its source anew.
    void ResetAudioSource()
    {
        // pending: narration
    }
    // Tells the host the gain changed.
    void PerformVolumeCallback()
    {
        // pending: narration
    }
    // Starts a recording of that name after the countdown.
    void RecordWithCountdown(const std::string&)
    {
        // pending: narration
    }
    // Ends the recording and asks whether to keep it.
    void StopRecording()
    {
        // pending: narration
    }
    // A recording's name made from the time.
    std::string GetTimeStampFilename() const
    {
        // pending: narration
        return std::string();
    }
    // The speed of the next frame, while fast forward is held.
    void SetNextTimeMultiplier(float)
    {
        // pending: narration
    }
    void SetFastForwardPressed(bool)
    {
        // pending: narration
    }
};
