#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "narration/narrationfile/narrationfile.h"
#include "presentations/presentationfile/presentationfile.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "qxframework/qxfilesystem/filesystem.h"

class AudioPlayer;
class AudioRecorder;
class Core;
class CSharpCallback;
class Toolchain;

// Records what happens in a session as a narration and plays narrations
// back: the recorded shared-state items go into the world state at their
// times (or, joined to a session as its host, to the session), with the
// narrator's voice in step. One instance, Core's; main thread only.
class ORV_API NarrationPlayer
{
public:
    enum State
    {
        Idle = 0,
        Recording = 1,
        Playing = 2,
        Paused = 3,
        AwaitingSave = 4,
    };

    explicit NarrationPlayer(Core* core);
    ~NarrationPlayer();
    NarrationPlayer(const NarrationPlayer&) = delete;
    NarrationPlayer& operator=(const NarrationPlayer&) = delete;

    int GetState() const { return m_state; }
    // The user's tools, which playback hands to the recorded tools.
    void SetToolchain(const std::shared_ptr<Toolchain>& toolchain) { m_toolchain = toolchain; }
    void InjectDB(const ProjectIO::DBAccessor& db) { m_dbAccessor = db; }
    ProjectIO::DBAccessor GetCurrentDBAccessor() const { return m_dbAccessor; }

    // Once per frame with the frame time (or, while a video is captured,
    // the time up to the receiver's next frame).
    void Update(float dt);

    // --- playback -------------------------------------------------------------
    // Narrations are named as the library's FindNarration takes them: a
    // library path ("narration/Sub/a.ovn") is that file, a name (without
    // ".ovn") the first listed file of that name.
    // The library's narration; an empty file when the library lacks it or
    // it does not read.
    NarrationFile ReadNarrationFile(const std::string& name) const;
    // Plays the narration from its start; edits of the played narration
    // (TrimRemaining, a redub) go to that same file.
    bool Play(const std::string& name);
    // A scene of the presentation being played, from its start; the
    // presentation's subtitles come with it.
    bool PlayPresentation(const PresentationFile::Narration& narration);
    // Plays the narration as a saved scene: stops once the first viewer
    // placement is applied.
    bool RestoreState(const std::string& name);
    bool PausePlaying();
    bool ResumePlaying();
    bool StopPlaying();
    bool Seek(double seconds);
    // One step up or down the speed table.
    void ChangePlaybackSpeed(bool faster);
    void SetNextTimeMultiplier(float speed);
    // The playback speed now.
    float GetNextTimeMultiplier() const { return m_timeMultiplier; }
    static std::vector<float> GetPlaybackSpeeds();
    void PerformPlaybackSpeedCallback();
    void SetFastForwardPressed(bool pressed) { m_fastForwardPressed = pressed; }

    // Seconds since the recording or playback started.
    double GetElapsedSeconds() const { return m_elapsedSeconds; }
    // How far the narration has played (0 to 1).
    float GetPlaybackPercentage() const;
    std::string GetPlayingNarrationName() const { return m_playingName; }
    // The played library file ('/'-separated); empty for a presentation's
    // scene or while nothing plays.
    std::string GetPlayingNarrationPath() const { return m_playingPath; }
    float GetPlayingNarrationDuration() const { return m_playingDuration; }
    // The loaded file's version while playing or paused, else -1.
    int GetNarrationFormatVersion() const;
    // The first seek thumbnail at or after the time; empty when none.
    Raster GetSeekThumbnail(float seconds) const;
    // The time of the last whole record; -1 for a handle that is not open.
    float GetTrueRecordingDuration(const std::string& name) const;
    static float GetTrueRecordingDuration(QX::FileHandle recording);
    int GetRecordingDurationInt(const std::string& name) const;
    std::vector<std::string> GetRecordingNames() const;
    std::vector<std::string> GetRecordingRequiredProjects(const std::string& name) const;
    std::vector<std::string> GetRecordingRequiredSupplementalFiles(const std::string& name) const;

    // The fade of a presentation's scene: out (the picture darkens, nothing
    // plays) before it, in while it starts.
    float GetFadeOutSeconds() const { return m_fadeOutSeconds; }
    float GetFadeInSeconds() const { return m_fadeInSeconds; }

    bool GetHasAppliedViewerPosition() const { return m_hasAppliedViewerPosition; }
    bool GetIsThirdPerson() const { return m_isThirdPerson; }
    glm::vec3 GetLastViewerPosition() const { return m_lastViewerPosition; }
    // True while a recorded state is being put back.
    bool GetIsRestoringState() const { return m_isRestoringState; }
    void SetIsRestoringState(bool restoring) { m_isRestoringState = restoring; }
    void ClearSubtitles();
    // The subtitle shown last, and until when (presentation time).
    std::string GetSubtitleText() const { return m_subtitleText; }
    // The sample rate of exported narration audio.
    int GetAudioSampleRate() const;

    // --- recording ------------------------------------------------------------
    // Recording starts after a three-second countdown; a name given while
    // one runs is ignored.
    void RecordWithCountdown(const std::string& name);
    // Ends the recording and asks whether to save it.
    bool StopRecording();
    // Into the narration library; a failed write keeps the recording and
    // its audio and asks again.
    void SaveRecording();
    void DiscardRecording();
    void RequireSupplementalFile(const std::string& name);
    // True while the recorded view hides the menus and tools.
    bool InterfacesShouldHide() const { return m_state == Recording && m_hideInterfacesFrames > 0; }
    // The local time as "%Y-%m-%d_%H-%M-%S".
    static std::string GetTimeStampFilename();
    std::string GetCurrentRecordingName() const;
    float GetCountdownSeconds() const { return m_countdownSeconds; }
    // The recording being made.
    const std::map<double, NarrationFile::NarrationIndexEntry>& GetRecordingIndex() const { return m_recordingIndex; }
    const std::map<double, Raster>& GetRecordingThumbnails() const { return m_recordingThumbnails; }

    // --- editing ----------------------------------------------------------------
    // Edited narrations are saved under their own name; a failed save keeps
    // the old file and says so.
    // Paused: what follows the paused position goes, and the rest is saved;
    // playback stops.
    bool TrimRemaining();
    // The library narration cut to start..end seconds (clamped to its
    // length); records before the start stay at time 0.
    void TrimNarration(const std::string& name, float startSeconds, float endSeconds);
    // The file's whole content becomes the narration's audio track.
    void ReplaceAudioTrack(const std::string& name, const std::string& audioPath);
    // The audio track into the folder as name.wav or name.mp3, by content.
    void ExportAudioTrack(const std::string& name, const std::string& folder);
    // The loaded narration plays the file's audio instead of its own until
    // RestoreOriginalPlayingAudio; nothing is saved.
    void TemporarilyReplacePlayingAudio(const std::string& audioPath);
    void RestoreOriginalPlayingAudio();
    // The loaded narration's audio and the file mixed into "overlayed.wav"
    // (the narration's length), played in its place; the mix's path.
    std::string OverlayAudioTrackOnOpenNarration(const std::string& audioPath, float narrationWeight = 1.0f,
                                                 float overlayWeight = 1.0f);
    // The loaded narration's audio: its duration and one mean amplitude per
    // 300 samples.
    std::pair<float, std::list<int32_t>> GetFrameMagnitudesOfPlayingScene() const;
    // The narrator's avatar (URL and version) and colour in every record and
    // snapshot of the narration.
    void EditConstants(const std::string& name, bool changeAvatar, bool changeColour, const std::string& avatarURL,
                       int avatarVersion, int colour);
    // The same for the loaded narration, in memory; playback goes on from
    // where it is.
    void EditCurrentPlayingConstants(bool changeAvatar, bool changeColour, const std::string& avatarURL,
                                     int avatarVersion, int colour);
    // Applies the item at offset to the world state and appends its bytes
    // to the destination; false when it is unknown or cut short.
    static bool CopyStatePacket(QX::FileHandle source, QX::FileHandle destination, uint32_t offset,
                                StateSync::WorldState* world);

    // While redubbing, the played records go into a new recording without
    // their voice items, and the microphone's chunks with them; stopping
    // saves it as the narration.
    void SetIsRedubbingAudio(bool redubbing);
    // The narration's own audio is being recorded again: the microphone goes
    // to the narration instead of the session.
    bool GetIsRedubbingAudio() const { return m_isRedubbingAudio; }
    // One chunk of the microphone for the redub: at most one chunk's bytes,
    // a shorter one padded with silence.
    void UpdateAudioBuffer(const int16_t* samples, size_t bytes, double timeStamp);
    // One played record (its packet) into the redub's output.
    void RedubAudioBuffer(QX::FileHandle packet, QX::FileHandle output, double time, int length);
    // Exports the loaded narration as an MP4 video while it plays. path: the
    // file without ".mp4"; empty, a free name after the narration in the
    // user's videos. The export ends with the narration: whole when it
    // played to its end, failed (a line says so, and no video stays) when
    // it stopped before, at a damaged record or by StopPlaying.
    void RecordVideo(const std::string& path = std::string());
    enum VideoExportState
    {
        NoVideoExport = 0,
        VideoExporting = 1,
        // The video is complete at GetVideoExportPath.
        VideoExported = 2,
        VideoExportFailed = 3,
    };
    // How the export RecordVideo started last stands: a host waits for
    // VideoExported or VideoExportFailed.
    int GetVideoExportState() const;
    // The video file (".mp4") of that export.
    std::string GetVideoExportPath() const { return m_videoExportPath; }

    // --- old formats ------------------------------------------------------------
    // Replays an old-format narration one second per frame and saves it in
    // the current format (index, thumbnails, the narrator's voice as MP3).
    // Refused while a presentation plays, while recording and while joined
    // to a session.
    void ConvertNarrationToNewFormat(const std::string& name);
    // The same for a presentation's narration, handed back to the
    // presentation manager.
    void ConvertPresentationNarrationToNewFormat(const PresentationFile::Narration& narration);
    bool GetIsConvertingOldFormat() const { return m_convertingOldFormat; }

    // --- audio, menus and the host ----------------------------------------------
    // The output device changed: the audio player makes its source anew.
    void ResetAudioSource();
    void SetVolume(float gain);
    // Tells the host the gain changed.
    void PerformVolumeCallback();
    AudioPlayer* GetAudioPlayer() const { return m_audioPlayer.get(); }

    void SetNarrationPlayingCallback(CSharpCallback* callback) { m_playingCallback = callback; }
    void SetNarrationPlayCallback(CSharpCallback* callback) { m_playCallback = callback; }
    void SetNarrationStopCallback(CSharpCallback* callback) { m_stopCallback = callback; }
    void SetVolumeCallback(CSharpCallback* callback) { m_volumeCallback = callback; }
    void SetPlaybackSpeedCallback(CSharpCallback* callback) { m_playbackSpeedCallback = callback; }

    // One flag per hand-held narration tool; each reads and clears its own.
    std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
    void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_areMenusDirty = dirty; }
    std::pair<bool, bool> GetHidePrompt() const { return m_hidePrompt; }
    void SetHidePrompt(std::pair<bool, bool> hide) { m_hidePrompt = hide; }
    std::pair<bool, bool> GetShouldUpdateVolumeSlider() const { return m_shouldUpdateVolumeSlider; }
    void SetShouldUpdateVolumeSlider(std::pair<bool, bool> update) { m_shouldUpdateVolumeSlider = update; }
    std::string GetNameHighlightedInToolMenus() const { return m_nameHighlightedInToolMenus; }
    void SetNameHighlightedInToolMenus(const std::string& name) { m_nameHighlightedInToolMenus = name; }

    // The stored sizes of a string list and of a string.
    static size_t GetSerializedSize(const std::vector<std::string>& values);
    static size_t GetSerializedSize(const std::string& value);

    // Bytes of records read by playback since the player was made (what a
    // seek replays).
    uint64_t GetReplayedBytes() const { return m_replayedBytes; }

private:
    bool StartRecording();
    // A saved narration goes up for the signed-in user (a machine bound to
    // the headset runtime: under the teacher's id) and for the class the
    // machine joined.
    void UploadSavedNarration(const boost::filesystem::path& saved);
    // Refused, with its error line, while recording and for a session's
    // guest.
    bool MayStartPlaying() const;
    void CountdownStep(float dt);
    void RecordingStep(float dt);
    // The current state as the first items of a recording.
    void RecordStartState();
    // The current project's annotations, meshes, palette and playback.
    void RecordProjectStartState();
    NarrationFile::NarrationIndexEntry IndexEntry(bool withStrokes) const;
    void ShowSavePrompt();
    // The recording, its index and thumbnails gone; Idle.
    void ClearRecording();
    // The recording's working WAV (without ".wav") in UserMusic.
    std::string RecordingWaveName() const { return WorkingFileName(m_recordingName); }

    // Everything due up to the elapsed time; false (playback stopped) when
    // a record or item is damaged.
    bool ApplyRecordedPackets();
    // An opened project with meshes is not placed yet after half a second.
    bool IsWaitingForMeshes() const;
    bool ApplyPacket(double time);
    // dt as the step leaves it (a dropped frame: 0); returnNow when a
    // nested update has finished the frame or playback stopped.
    void PlaybackStep(float& dt, bool& returnNow);
    void ApplyViewerPosition(float dt);
    void SpinStep(float dt);
    // The loaded file's recording and audio as playing begins; the start
    // state now, or once the fade out has darkened the picture.
    bool StartPlaying(const std::string& name, bool resetSpeed, bool startStateNow = true);
    // The world state and drawing the narration starts from.
    void ApplyStartState();
    // The fade of a presentation's scene; false when the frame ends here.
    bool FadeStep(float dt);
    // A name from a host or a file as a working-file name in UserMusic.
    static std::string WorkingFileName(const std::string& name);
    // Closes the audio and deletes its working copy.
    void CloseAudio();
    void TellClientNarrationState(uint8_t state);
    // A video export that follows the narration ends as it stops: whole
    // when it played to its end, else failed.
    void EndFollowingExport(bool playedToEnd);
    // The presentation's transcription, found by its file's stem.
    void LoadPresentationSubtitles();
    void UpdateSubtitles();
    // Moves to the subtitle that the presentation time t falls in.
    void AdvanceSubtitles(float t);
    void ShowSubtitle(float t);
    void Run(CSharpCallback* callback) const;
    // The played narration's library path, or its name when it has none.
    std::string PlayingTarget() const { return m_playingPath.empty() ? m_playingName : m_playingPath; }
    // Through the library's atomic write; false, with its error line, when
    // the old file stays.
    bool SaveEditedNarration(const NarrationFile& narration, const std::string& name);
    // The new recording and index for a new avatar or colour; false when
    // the narration has no recording.
    bool RewriteConstants(NarrationFile& narration, bool changeAvatar, bool changeColour,
                          const std::string& avatarURL, int avatarVersion, int colour) const;
    // The slot-0 loudness items follow the audio file.
    static QX::FileHandle RewriteVoiceMeans(QX::FileHandle recording, const std::string& audioPath);
    // The conversion's start shared by both sources; false when refused.
    bool StartConversion(uint16_t formatVersion, QX::FileHandle audioTrack);
    // The replay waits while the project it opened is loading.
    bool IsConversionHeldBack() const;
    void ConvertOldFormatStep();
    // One old record into the new recording: the narrator's voice items go
    // to the MP3, the others are applied and copied.
    void ConvertRecord(double time, const char* packet, size_t length);
    void PlaceConversionViewer();
    void FinishConversion();
    void FinishNarrationConversion(QX::FileHandle audio);
    void FinishPresentationNarrationConversion(QX::FileHandle audio);
    // The conversion's working MP3 (without ".mp3") in UserMusic.
    std::string ConversionAudioName() const { return WorkingFileName(m_playingName); }
    // Ends a conversion without writing anything.
    void AbandonConversion();
    // A working file is deleted once nothing writes it any more (3 s at
    // most); a missing one is skipped.
    static void DeleteWorkingFile(const std::string& name, QX::Location::Type location);

    Core* m_core = nullptr;
    std::shared_ptr<Toolchain> m_toolchain;
    int m_state = Idle;
    ProjectIO::DBAccessor m_dbAccessor;
    QX::FileHandle m_recording;
    std::unique_ptr<AudioPlayer> m_audioPlayer;
    float m_timeMultiplier = 1.0f;
    std::pair<bool, bool> m_areMenusDirty{false, false};
    std::pair<bool, bool> m_hidePrompt{false, false};
    bool m_isRedubbingAudio = false;
    std::string m_playingName;
    // The library file being played, converted or edited.
    std::string m_playingPath;
    // The audio track's working file of the loaded narration.
    std::string m_playingAudioFile;
    std::string m_nameHighlightedInToolMenus;
    std::vector<char> m_packetBuffer;
    float m_elapsedSeconds = 0.0f;
    float m_fadeOutSeconds = 0.0f;
    float m_fadeInSeconds = 0.0f;
    // The fade in's whole length: two seconds, or the scene when shorter.
    float m_fadeInTotal = 2.0f;
    bool m_startStatePending = false;
    int m_hideInterfacesFrames = 0;
    float m_playingDuration = 0.0f;
    NarrationFile m_playingFile;
    int m_lastClientState = 0;
    bool m_hasAppliedViewerPosition = false;
    bool m_isThirdPerson = false;
    glm::vec3 m_lastViewerPosition{0.0f};
    CSharpCallback* m_playingCallback = nullptr;
    CSharpCallback* m_playCallback = nullptr;
    CSharpCallback* m_stopCallback = nullptr;
    CSharpCallback* m_volumeCallback = nullptr;
    CSharpCallback* m_playbackSpeedCallback = nullptr;
    int m_playbackSpeedIndex = 2;
    bool m_fastForwardPressed = false;
    std::pair<bool, bool> m_shouldUpdateVolumeSlider{false, false};
    bool m_isRestoringState = false;
    float m_subtitleEndTime = 0.0f;
    int m_subtitleIndex = 0;
    bool m_subtitlesLoaded = false;
    // (end, text) per subtitle, in order.
    std::vector<std::pair<float, std::string>> m_subtitles;
    std::string m_subtitleText;
    uint64_t m_replayedBytes = 0;
    QX::FileHandle m_redubRecording;
    bool m_convertingOldFormat = false;
    QX::FileHandle m_conversionRecording;
    std::unique_ptr<AudioRecorder> m_conversionAudioRecorder;
    int16_t m_audioBuffer[1354] = {};
    double m_lastAudioBufferTime = 0.0;
    bool m_hasNewAudioBuffer = false;

    std::map<double, NarrationFile::NarrationIndexEntry> m_recordingIndex;
    std::map<double, Raster> m_recordingThumbnails;
    std::string m_recordingName;
    std::set<std::string> m_requiredSupplementalFiles;
    float m_countdownSeconds = 0.0f;
    float m_thumbnailTimer = 0.0f;
    float m_indexTimer = 0.0f;
    int m_recordingDurationSeconds = 0;
    std::vector<std::string> m_requiredProjects;
    QX::FileHandle m_preview;
    // Set when playback reached the recording's end, for the stop that follows.
    bool m_playedToEnd = false;
    // Written by the export's receiver as it finishes, which may outlive
    // the player.
    std::shared_ptr<std::atomic<int>> m_videoExportState;
    std::string m_videoExportPath;
};
