#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audioscene.h"
#include "audio/wavewriter.h"
#include "qxframework/qxexport.h"

// The calls a voice-activity model answers: its import and loading, reading
// a wave file, and the stretches of speech in what was read.
class ORV_API VoiceActivityModel
{
public:
    // Samples from the start of the audio read.
    struct SpeechRun
    {
        int64_t start = 0;
        int64_t end = 0;
    };

    virtual ~VoiceActivityModel();
    // On a pool worker.
    virtual bool Import() = 0;
    // On the main thread, after the import.
    virtual bool Load() = 0;
    // A 16-bit PCM wave file as samples of -1 to 1 and its rate; false when
    // it cannot be read.
    virtual bool ReadAudio(const std::string& path, std::vector<float>& audio, int& rate) = 0;
    // The stretches of speech at least minSpeechMs long; false when the run
    // failed.
    virtual bool GetSpeechTimestamps(const std::vector<float>& audio, int rate, int minSpeechMs,
                                     std::vector<SpeechRun>& runs) = 0;
};

// The engine's model: speech is a run of 10 ms frames whose level lies well
// above the noise floor heard so far (and above -40 dBFS). The floor follows
// quieter frames at once and louder ones slowly, so it keeps its level
// through speech.
class ORV_API EnergyVoiceModel : public VoiceActivityModel
{
public:
    bool Import() override { return true; }
    bool Load() override;
    bool ReadAudio(const std::string& path, std::vector<float>& audio, int& rate) override;
    bool GetSpeechTimestamps(const std::vector<float>& audio, int rate, int minSpeechMs,
                             std::vector<SpeechRun>& runs) override;

    // A frame counts as speech at this RMS (of full scale) and above, and
    // at this many times the floor.
    static constexpr float k_minimumLevel = 0.01f;
    static constexpr float k_aboveFloor = 4.0f;
    float GetNoiseFloor() const { return m_floor; }

private:
    float m_floor = 0.0f;
};

// Is the user speaking? Collects the microphone's chunks and, at most every
// 0.3 s of scene time (shared by every detector of the process), writes
// them to "whisperInput/VAD.wav" in ProgramData and asks the model for
// speech of at least 50 ms in them. The model is imported on the task pool
// and loaded on the main thread; until then, and when either failed, no
// voice is heard. Main thread only.
class ORV_API VoiceActivityDetector : public WaveWriter
{
public:
    // model: null gives the energy model.
    explicit VoiceActivityDetector(std::shared_ptr<VoiceActivityModel> model = nullptr);
    ~VoiceActivityDetector();
    VoiceActivityDetector(const VoiceActivityDetector&) = delete;
    VoiceActivityDetector& operator=(const VoiceActivityDetector&) = delete;

    // Every captured chunk, with the scene clock.
    void Process(const AudioScene::AudioBuffer& chunk, float time);
    bool GetIsVoiceDetected() const { return m_isVoiceDetected; }
    bool GetIsModelLoading() const { return m_isModelLoading; }

    // The scene time of the last run of any detector.
    static double s_lastDetectionTime;
    static constexpr double k_detectionInterval = 0.3;
    static constexpr int k_minSpeechMs = 50;

private:
    // The completion of the import, on the main thread.
    void LoadModel(bool imported);

    std::shared_ptr<VoiceActivityModel> m_model;
    bool m_isModelReady = false;
    bool m_isModelLoading = true;
    bool m_isBusy = false;
    bool m_isVoiceDetected = false;
    // A completion that comes after the detector went finds this expired.
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};
