#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include <json/json.h>

#include "audio/voiceactivitydetector.h"
#include "audio/wavewriter.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/autoannotation/voicetotext/sphinxdecoder.h"
#include "logging/logging.h"
#include "misc/stringconversions.h"
#include "platform/audio/microphone.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxtimer.h"

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kWhisperRunnerSourceName = "sources/foundation/voxels/autoannotation/voicetotext/whisperrunner";
// The acoustic model inside the model folder.
constexpr const char* kModelName = "en-us";
// A busy runner is looked at this often, this many times, before a waiting
// request gives up.
constexpr std::chrono::milliseconds kBusyStep(50);
constexpr int kBusySteps = 100;

void PrintLocation(int line)
{
    PrintFunc("File:%s\nline:%d\n", kWhisperRunnerSourceName, line);
}

// The text of a resource file; empty when there is none.
std::string ReadResource(const std::string& path)
{
    const QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::Resources);
    std::string text;
    if (!file.Valid() || !file.ReadAll(text))
        return std::string();
    return text;
}

std::function<std::shared_ptr<WhisperPython>()>& BackEndMaker()
{
    static std::function<std::shared_ptr<WhisperPython>()> maker;
    return maker;
}

std::shared_ptr<WhisperPython> MakeBackEnd()
{
    return BackEndMaker() ? BackEndMaker()() : std::make_shared<WhisperPython>();
}

// --- whole recordings ----------------------------------------------------------

// Speech runs closer than this are one utterance; each utterance goes to the
// decoder with this much of the silence around it.
constexpr double kJoinSeconds = 0.4;
constexpr double kPadSeconds = 0.2;
// Longer utterances are cut at their quietest 10 ms in the last quarter.
constexpr double kLongestUtterance = 20.0;
// A subtitle ends at a pause, at so many words or after so many seconds.
constexpr double kSubtitlePause = 0.6;
constexpr unsigned kSubtitleWords = 12;
constexpr double kSubtitleSeconds = 6.0;

using Span = std::pair<size_t, size_t>;

// The utterances of a recording, as sample ranges, from the engine's energy
// detector of voice activity.
std::vector<Span> Utterances(const std::vector<int16_t>& samples)
{
    const int rate = Speech::k_modelSampleRate;
    std::vector<float> audio(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        audio[i] = static_cast<float>(samples[i]) / 32768.0f;
    EnergyVoiceModel detector;
    detector.Load();
    std::vector<VoiceActivityModel::SpeechRun> runs;
    detector.GetSpeechTimestamps(audio, rate, 50, runs);
    std::vector<Span> joined;
    const auto join = static_cast<size_t>(kJoinSeconds * rate);
    for (const VoiceActivityModel::SpeechRun& run : runs)
    {
        const Span span(static_cast<size_t>(run.start), static_cast<size_t>(run.end));
        if (!joined.empty() && span.first <= joined.back().second + join)
            joined.back().second = span.second;
        else
            joined.push_back(span);
    }
    const auto pad = static_cast<size_t>(kPadSeconds * rate);
    const auto longest = static_cast<size_t>(kLongestUtterance * rate);
    const size_t frame = rate / 100;
    std::vector<Span> utterances;
    for (const Span& span : joined)
    {
        size_t start = span.first > pad ? span.first - pad : 0;
        const size_t end = std::min(samples.size(), span.second + pad);
        while (end - start > longest)
        {
            size_t cut = start + longest;
            double quietest = -1.0;
            for (size_t at = start + longest * 3 / 4; at + frame <= start + longest; at += frame)
            {
                double energy = 0.0;
                for (size_t i = at; i < at + frame; ++i)
                    energy += static_cast<double>(audio[i]) * audio[i];
                if (quietest < 0.0 || energy < quietest)
                    quietest = energy, cut = at + frame / 2;
            }
            utterances.emplace_back(start, cut);
            start = cut;
        }
        utterances.emplace_back(start, end);
    }
    return utterances;
}

double Milliseconds(double seconds)
{
    return std::round(seconds * 1000.0) / 1000.0;
}

// The words as subtitles in the transcription's JSON form.
std::string SubtitlesJson(const std::vector<Speech::TimedWord>& words)
{
    Json::Value result(Json::objectValue);
    Json::Value subtitle;
    const auto close = [&] {
        if (!subtitle.isNull())
            result[std::to_string(result.size())] = subtitle;
        subtitle = Json::Value();
    };
    double lastEnd = 0.0;
    for (const Speech::TimedWord& word : words)
    {
        if (!subtitle.isNull() &&
            (word.start - lastEnd > kSubtitlePause || subtitle["words"].size() >= kSubtitleWords ||
             word.end - subtitle["start"].asDouble() > kSubtitleSeconds))
            close();
        if (subtitle.isNull())
        {
            subtitle["text"] = word.word;
            subtitle["start"] = Milliseconds(word.start);
            subtitle["words"] = Json::Value(Json::arrayValue);
        }
        else
            subtitle["text"] = subtitle["text"].asString() + " " + word.word;
        subtitle["end"] = Milliseconds(word.end);
        Json::Value timed;
        timed["word"] = word.word;
        timed["start"] = Milliseconds(word.start);
        timed["end"] = Milliseconds(word.end);
        subtitle["words"].append(timed);
        lastEnd = word.end;
    }
    close();
    return Json::StyledWriter().write(result);
}
} // namespace

WhisperPython::WhisperPython() = default;

WhisperPython::~WhisperPython() = default;

bool WhisperPython::CheckModel(const std::string& folder, std::string& why)
{
    return Speech::CheckModelFolder(folder, why);
}

bool WhisperPython::ImportModule()
{
    m_decoder.reset(new Speech::SphinxDecoder());
    return true;
}

bool WhisperPython::LoadModel(const std::string& name, const std::string& folder)
{
    if (!m_decoder || name != kModelName)
        return false;
    std::string why;
    if (m_decoder->Load(folder, ReadResource("speech/words.dict"), why))
        return true;
    Print(PRINT_WARNING, "The speech model did not load: %s", why.c_str());
    PrintLocation(__LINE__);
    return false;
}

bool WhisperPython::Transcribe(const std::string& waveFile, std::string& text)
{
    text.clear();
    if (!m_decoder || !m_decoder->IsLoaded())
        return false;
    std::vector<int16_t> samples;
    if (!Platform::DecodeAudioFile(waveFile, Speech::k_modelSampleRate, samples))
        return false;
    // The request's own grammar, when the resources have one.
    const std::string request = fs::path(waveFile).stem().string();
    const std::string grammar =
        QX::SafePath::IsSafeFileName(request) ? ReadResource("speech/" + request + ".gram") : std::string();
    std::string words;
    if (!m_decoder->Decode(samples, request, grammar, words))
        return false;
    text = Speech::WordsToDigits(words);
    return true;
}

void WhisperPython::Release()
{
    m_decoder.reset();
    m_fileDecoder.reset();
}

bool WhisperPython::TranscribeFile(const std::string& audioFile, const std::string& modelFolder, std::string& json,
                                   std::string& why)
{
    json.clear();
    if (!m_fileDecoder)
    {
        std::unique_ptr<Speech::SphinxDecoder> decoder(new Speech::SphinxDecoder());
        if (!decoder->Load(modelFolder, ReadResource("speech/words.dict"), why, true))
            return false;
        m_fileDecoder = std::move(decoder);
    }
    std::vector<int16_t> samples;
    if (!Platform::DecodeAudioFile(audioFile, Speech::k_modelSampleRate, samples))
    {
        why = "the audio file " + audioFile + " cannot be read";
        return false;
    }
    std::vector<Speech::TimedWord> words;
    for (const Span& utterance : Utterances(samples))
    {
        const std::vector<int16_t> piece(samples.begin() + static_cast<std::ptrdiff_t>(utterance.first),
                                         samples.begin() + static_cast<std::ptrdiff_t>(utterance.second));
        std::vector<Speech::TimedWord> heard;
        if (!m_fileDecoder->DecodeWords(piece, heard))
        {
            why = "the decoder failed on " + audioFile;
            return false;
        }
        const double offset = static_cast<double>(utterance.first) / Speech::k_modelSampleRate;
        for (Speech::TimedWord& word : heard)
        {
            word.start += offset;
            word.end += offset;
            words.push_back(std::move(word));
        }
    }
    json = SubtitlesJson(words);
    return true;
}

WhisperRunner::WhisperRunner(Core* /*core*/, bool torchMode, std::shared_ptr<WhisperPython> python,
                             const fs::path& modelFolder)
    : m_python(python          ? std::move(python)
               : BackEndMaker() ? BackEndMaker()()
                                : std::make_shared<WhisperPython>()),
      m_modelFolder(modelFolder.empty() ? GetModelFolder() : modelFolder)
{
    // A thread of its own: the worker waits for requests as long as the
    // engine runs, which would take a worker from the task pool for good.
    if (torchMode)
        m_worker = std::thread(&WhisperRunner::Worker, this);
}

WhisperRunner::~WhisperRunner()
{
    RequestStop();
    if (m_worker.joinable())
        m_worker.join();
}

fs::path WhisperRunner::GetModelFolder()
{
    return fs::path(ConfigManager::GetStringVariable("speechModelFolder"));
}

void WhisperRunner::SetBackEndMaker(std::function<std::shared_ptr<WhisperPython>()> maker)
{
    BackEndMaker() = std::move(maker);
}

fs::path WhisperRunner::GetRequestFile(const fs::path& name)
{
    fs::path file = QX::FileSystem::GetAbsolutePath(fs::path("whisperInput") / name, QX::Location::ProgramData);
    file += ".wav";
    return file;
}

void WhisperRunner::SetWaveWriter(std::function<bool(const fs::path&)> writer)
{
    m_waveWriter = std::move(writer);
}

void WhisperRunner::RequestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

void WhisperRunner::SetEngineWaveWriter(std::shared_ptr<WaveWriter> writer)
{
    m_engineWaveWriter = std::move(writer);
}

bool WhisperRunner::WriteWave(const fs::path& name)
{
    if (m_waveWriter)
        return m_waveWriter(GetRequestFile(name));
    if (!m_engineWaveWriter)
        return false;
    fs::path file = fs::path("whisperInput") / name;
    file += ".wav";
    m_engineWaveWriter->SetPath(file, QX::Location::ProgramData);
    return m_engineWaveWriter->Write();
}

void WhisperRunner::Worker()
{
    const uint64_t t0 = QX::GetTimeMilliseconds();
    std::string why;
    // Only a model already in its folder loads: nothing is downloaded.
    if (m_python->CheckModel(m_modelFolder.string(), why))
    {
        m_modelReady = m_python->ImportModule() && m_python->LoadModel(kModelName, m_modelFolder.string());
        if (!m_modelReady)
            why = "the back end could not load it from " + m_modelFolder.string();
    }
    if (!m_modelReady)
    {
        Print(PRINT_WARNING, "The speech model is not loaded: %s", why.c_str());
        PrintLocation(__LINE__);
    }
    Print(PRINT_INFO, "Whisper Loading Time: %d", static_cast<int>(QX::GetTimeMilliseconds() - t0));
    m_loading = false;

    for (;;)
    {
        fs::path request;
        uint64_t id = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop.load() || m_requestReady; });
            if (m_stop)
                break;
            request = m_request;
            id = m_requestId;
            m_requestReady = false;
        }
        const uint64_t t1 = QX::GetTimeMilliseconds();
        std::string text;
        if (m_modelReady && !m_python->Transcribe(GetRequestFile(request).string(), text))
            text.clear();
        Print(PRINT_INFO, "Transcribed '%s' in %f seconds", text.c_str(),
              static_cast<double>(QX::GetTimeMilliseconds() - t1) * 0.001);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_text = text;
            m_doneId = id;
            // Nobody waits for this text any more: the runner is free.
            if (m_abandoned)
            {
                m_abandoned = false;
                m_busy = false;
            }
        }
        m_wake.notify_all();
    }
    m_python->Release();
    std::lock_guard<std::mutex> lock(m_mutex);
    // A request handed over but never taken: its caller stops waiting.
    if (m_requestReady || m_abandoned)
    {
        m_requestReady = false;
        m_abandoned = false;
        m_busy = false;
    }
    m_wake.notify_all();
}

std::string WhisperRunner::Transcribe(fs::path name, bool wait)
{
    if (m_loading || m_stop)
        return std::string();
    const std::string reason = QX::SafePath::CheckFileName(name.string());
    if (!reason.empty())
    {
        Print(PRINT_ERROR, "A speech request cannot be named \"%s\": %s", name.string().c_str(), reason.c_str());
        PrintLocation(__LINE__);
        return std::string();
    }
    // One request at a time: the caller that claims the runner owns it until
    // it has its text.
    bool idle = false;
    if (!m_busy.compare_exchange_strong(idle, true))
    {
        if (!wait)
            return std::string();
        for (int steps = 0;; ++steps)
        {
            std::this_thread::sleep_for(kBusyStep);
            idle = false;
            if (m_busy.compare_exchange_strong(idle, true))
                break;
            if (steps > kBusySteps || m_stop)
                return std::string();
        }
    }
    if (!WriteWave(name))
    {
        Print(PRINT_ERROR, "Failed to write wave file for whisper inference");
        PrintLocation(__LINE__);
        m_busy = false;
        return std::string();
    }
    const int limitSeconds = std::max(0, ConfigManager::GetIntVariable("whisperWaitSeconds"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t id = ++m_requestId;
    m_request = name;
    m_requestReady = true;
    m_wake.notify_all();
    // Only this request's own text is taken: an earlier request's text never
    // answers it.
    const bool done = m_wake.wait_until(lock, deadline, [&] { return m_doneId == id || m_stop.load(); });
    if (done && m_doneId == id)
    {
        const std::string text = m_text;
        m_busy = false;
        return text;
    }
    // The worker frees the runner when it has finished this request.
    m_abandoned = true;
    if (m_stop)
        return std::string();
    lock.unlock();
    Print(PRINT_WARNING, "The speech request \"%s\" got no text within %d seconds", name.string().c_str(),
          limitSeconds);
    PrintLocation(__LINE__);
    return std::string();
}

bool WhisperRunner::RunScript(const std::string& inputPath, const std::string& outputPath, const std::string& model)
{
    std::lock_guard<std::mutex> lock(m_fileMutex);
    if (!m_fileBackEnd)
        m_fileBackEnd = MakeBackEnd();
    const uint64_t t0 = QX::GetTimeMilliseconds();
    std::string json;
    std::string why;
    if (!m_fileBackEnd->TranscribeFile(inputPath, m_modelFolder.string(), json, why))
    {
        Print(PRINT_ERROR, "The speech of %s was not transcribed: %s", inputPath.c_str(), why.c_str());
        PrintLocation(__LINE__);
        return false;
    }
    QX::AtomicFileWriter out{fs::path(outputPath)};
    if (!out.Valid() || !out.GetHandle().Write(json.data(), json.size()) || !out.Commit())
    {
        Print(PRINT_ERROR, "The transcription %s could not be written: %s", outputPath.c_str(),
              out.GetError().c_str());
        PrintLocation(__LINE__);
        return false;
    }
    // One model decodes every file: the speech model folder's.
    Print(PRINT_INFO, "Transcribed %s (asked for %s) in %f seconds", inputPath.c_str(), model.c_str(),
          static_cast<double>(QX::GetTimeMilliseconds() - t0) * 0.001);
    return true;
}
