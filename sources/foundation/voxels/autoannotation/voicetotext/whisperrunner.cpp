#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "audio/wavewriter.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/autoannotation/runners/externalrunner.h"
#include "foundation/voxels/autoannotation/voicetotext/sphinxdecoder.h"
#include "logging/logging.h"
#include "misc/stringconversions.h"
#include "platform/audio/microphone.h"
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
}

WhisperRunner::WhisperRunner(Core* core, bool torchMode, std::shared_ptr<WhisperPython> python,
                             const fs::path& modelFolder)
    : m_core(core),
      m_python(python          ? std::move(python)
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
    const std::vector<std::wstring> arguments{GetRunnerScriptPath("whisperRunner", "whisperRunner.py"),
                                              L"--inputPath",
                                              Utf8ToWString(inputPath),
                                              L"--outputPath",
                                              Utf8ToWString(outputPath),
                                              L"--model",
                                              Utf8ToWString(model)};
    std::vector<const wchar_t*> pointers;
    for (const std::wstring& argument : arguments)
        pointers.push_back(argument.c_str());
    return RunExternalRunner("whisperRunner", "whisperRunner.py", pointers);
}
