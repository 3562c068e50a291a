#include "audio/voiceactivitydetector.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "audio/audiostreamsource.h"
#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxtimer.h"
#include "taskmanager/taskmanager.h"

namespace
{
// Written without ".wav": the writer appends it.
constexpr const char* kDetectorRecording = "whisperInput/VAD";
constexpr const char* kDetectorFile = "whisperInput/VAD.wav";
// The floor starts here (-80 dBFS), never goes below it, and rises by this
// share of the distance per louder frame (about 10 s to close two thirds of
// a step).
constexpr float kFloorStart = 1e-4f;
constexpr float kFloorRise = 0.001f;

uint32_t ReadLE(const unsigned char* bytes, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}
} // namespace

VoiceActivityModel::~VoiceActivityModel() = default;

bool EnergyVoiceModel::Load()
{
    m_floor = kFloorStart;
    return true;
}

bool EnergyVoiceModel::ReadAudio(const std::string& path, std::vector<float>& audio, int& rate)
{
    audio.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    bool format = false;
    size_t at = 12;
    while (at + 8 <= bytes.size())
    {
        const unsigned char* chunk = bytes.data() + at;
        const uint64_t size = ReadLE(chunk + 4, 4);
        const size_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            // 16-bit PCM, one channel: what the wave writer writes.
            if (size < 16 || body + 16 > bytes.size() || ReadLE(bytes.data() + body, 2) != 1 ||
                ReadLE(bytes.data() + body + 2, 2) != 1 || ReadLE(bytes.data() + body + 14, 2) != 16)
                return false;
            rate = static_cast<int>(ReadLE(bytes.data() + body + 4, 4));
            format = rate > 0;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            if (!format)
                return false;
            // A data chunk cut short is no recording: nothing is heard in it.
            if (body + size > bytes.size())
                return false;
            const size_t end = body + static_cast<size_t>(size);
            audio.reserve((end - body) / 2);
            for (size_t i = body; i + 2 <= end; i += 2)
                audio.push_back(static_cast<float>(static_cast<int16_t>(ReadLE(bytes.data() + i, 2))) / 32768.0f);
            return true;
        }
        at = body + static_cast<size_t>(std::min<uint64_t>(size + (size & 1), bytes.size()));
    }
    return false;
}

bool EnergyVoiceModel::GetSpeechTimestamps(const std::vector<float>& audio, int rate, int minSpeechMs,
                                           std::vector<SpeechRun>& runs)
{
    runs.clear();
    if (rate < 100 || m_floor <= 0.0f)
        return false;
    const size_t frame = static_cast<size_t>(rate / 100);
    const size_t minFrames = static_cast<size_t>((minSpeechMs + 9) / 10);
    size_t runStart = 0;
    size_t runFrames = 0;
    const auto endRun = [&](size_t end) {
        if (runFrames >= minFrames && runFrames > 0)
            runs.push_back({static_cast<int64_t>(runStart), static_cast<int64_t>(end)});
        runFrames = 0;
    };
    for (size_t at = 0; at + frame <= audio.size(); at += frame)
    {
        double sum = 0.0;
        for (size_t i = at; i < at + frame; ++i)
            sum += static_cast<double>(audio[i]) * audio[i];
        const float level = static_cast<float>(std::sqrt(sum / static_cast<double>(frame)));
        const bool voiced = level >= k_minimumLevel && level >= m_floor * k_aboveFloor;
        if (level < m_floor)
            m_floor = std::max(kFloorStart, level);
        else
            m_floor += (level - m_floor) * kFloorRise;
        if (voiced)
        {
            if (runFrames == 0)
                runStart = at;
            ++runFrames;
        }
        else
            endRun(at);
    }
    endRun(audio.size() - audio.size() % frame);
    return true;
}

double VoiceActivityDetector::s_lastDetectionTime = 0.0;

VoiceActivityDetector::VoiceActivityDetector(std::shared_ptr<VoiceActivityModel> model)
    : m_model(model ? std::move(model) : std::make_shared<EnergyVoiceModel>())
{
    SetPath(kDetectorRecording, QX::Location::ProgramData);
    std::shared_ptr<VoiceActivityModel> imported = m_model;
    std::weak_ptr<char> alive = m_alive;
    VoiceActivityDetector* self = this;
    TaskManager::GetInstance()->AddTask(
        new TaskManager::Task([imported, alive, self](std::function<void()>& completion) {
            const uint64_t start = QX::GetTimeMilliseconds();
            const bool ok = imported->Import();
            Print(PRINT_INFO, "SileroVAD Import Time: %d", static_cast<int>(QX::GetTimeMilliseconds() - start));
            completion = [alive, self, ok]() {
                if (!alive.expired())
                    self->LoadModel(ok);
            };
        }));
}

VoiceActivityDetector::~VoiceActivityDetector()
{
    m_alive.reset();
}

void VoiceActivityDetector::LoadModel(bool imported)
{
    const uint64_t start = QX::GetTimeMilliseconds();
    m_isModelReady = imported && m_model->Load();
    m_isModelLoading = false;
    Print(PRINT_INFO, "SileroVAD Load Model Time: %d", static_cast<int>(QX::GetTimeMilliseconds() - start));
    if (!m_isModelReady)
        Print(PRINT_WARNING, "The voice-activity model did not load: no voice will be detected");
}

void VoiceActivityDetector::Process(const AudioScene::AudioBuffer& chunk, float time)
{
    Append(chunk.buffer, AudioScene::k_audioBufferBytes);
    if (m_isBusy)
        return;
    // A scene clock that went back (a new engine in this process) starts the
    // marks again instead of waiting for the old clock's time.
    const double now = static_cast<double>(time);
    if (now >= s_lastDetectionTime && now - s_lastDetectionTime < k_detectionInterval)
        return;
    s_lastDetectionTime = now;
    if (m_isModelLoading)
    {
        m_isVoiceDetected = false;
        return;
    }
    m_isBusy = true;
    // Labelled with the rate the microphone runs at now.
    Start();
    Write();
    Clear();
    bool heard = false;
    if (m_isModelReady)
    {
        std::vector<float> audio;
        std::vector<VoiceActivityModel::SpeechRun> runs;
        int rate = 0;
        const std::string path = QX::FileSystem::GetAbsolutePath(kDetectorFile, QX::Location::ProgramData).string();
        heard = m_model->ReadAudio(path, audio, rate) &&
                m_model->GetSpeechTimestamps(audio, rate, k_minSpeechMs, runs) && !runs.empty();
    }
    m_isVoiceDetected = heard;
    m_isBusy = false;
}
