#pragma once

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"

class Core;
class WaveWriter;

// The calls into the embedded interpreter's "whisper" module. Each call takes
// the interpreter's global lock itself. The engine's interpreter is not there
// yet, so every call fails and no transcription is made.
class ORV_API WhisperPython
{
public:
    virtual ~WhisperPython();
    // Imports "whisper"; false when it cannot.
    virtual bool ImportModule();
    // The module's "load_model" with the model's name and "download_root"
    // set to folder; false when no model came back.
    virtual bool LoadModel(const std::string& name, const std::string& folder);
    // The module's "load_audio" of a wave file, then the model's
    // "transcribe" of that audio: its item "text" as UTF-8. False when a
    // call fails or there is no text.
    virtual bool Transcribe(const std::string& waveFile, std::string& text);
    // Drops the module and the model.
    virtual void Release();
};

// Turns recorded speech into text with the whisper model "base.en", loaded
// once by a worker thread of the runner's own (only in torch mode), and whole
// audio files into transcriptions with the outside runner "whisperRunner".
// Created shared by Core. Requests run one at a time.
class ORV_API WhisperRunner
{
public:
    // In torch mode the worker starts and loads the model. python defaults to
    // the engine's interpreter; modelFolder to GetModelFolder().
    WhisperRunner(Core* core, bool torchMode, std::shared_ptr<WhisperPython> python = nullptr,
                  const boost::filesystem::path& modelFolder = {});
    // Stops the worker and waits for it (after its current request).
    ~WhisperRunner();
    WhisperRunner(const WhisperRunner&) = delete;
    WhisperRunner& operator=(const WhisperRunner&) = delete;

    // Writes the recorded speech as name + ".wav" in the folder "whisperInput"
    // of ProgramData, has the worker transcribe it and returns the text.
    // Empty when the model is not ready (still loading, none, stopped), the
    // name is no single file name, the wave file cannot be written, the runner
    // stays busy with another request (at once without wait, after about 5 s
    // of 50 ms steps with it), or the transcription takes longer than the
    // setting "whisperWaitSeconds". A request never returns an earlier one's
    // text.
    std::string Transcribe(boost::filesystem::path name, bool wait);
    // Transcribes a whole audio file with the runner "whisperRunner" into the
    // output file; true when the runner succeeded.
    bool RunScript(const std::string& inputPath, const std::string& outputPath,
                   const std::string& model = "medium.en");
    // Ends the worker after its current request, or at once when it is idle.
    void RequestStop();

    // The wave writer that Transcribe asks for the request's file (a path),
    // true when written. Set before the first request. Without one the
    // engine's own wave writer writes what it holds as the request's file.
    void SetWaveWriter(std::function<bool(const boost::filesystem::path&)> writer);
    // The engine's wave writer (Core's, kept alive for a request still
    // running when Core goes); set before the first request.
    void SetEngineWaveWriter(std::shared_ptr<WaveWriter> writer);

    // Torch mode's worker has tried to load the model.
    bool IsLoaded() const { return !m_loading.load(); }
    bool IsBusy() const { return m_busy.load(); }
    // "python/whisperRunner" of the installation: the model files.
    static boost::filesystem::path GetModelFolder();
    // The wave file of a request name.
    static boost::filesystem::path GetRequestFile(const boost::filesystem::path& name);

private:
    void Worker();
    // The model file is there with the digest of "whisperModelSha256".
    bool ModelFileIsTrusted(std::string& why) const;
    // The request's wave file, by its name.
    bool WriteWave(const boost::filesystem::path& name);

    Core* m_core = nullptr;
    std::shared_ptr<WhisperPython> m_python;
    boost::filesystem::path m_modelFolder;
    std::function<bool(const boost::filesystem::path&)> m_waveWriter;
    std::shared_ptr<WaveWriter> m_engineWaveWriter;

    std::atomic<bool> m_stop{false};
    // From a caller's claim until it has taken its text, or, when it gave up
    // waiting, until the worker has finished its request.
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_loading{true};
    bool m_modelReady = false; // the worker's own

    // Under m_mutex: the request handed over, the last one done with its
    // text, and whether its caller gave up.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_requestReady = false;
    uint64_t m_requestId = 0;
    boost::filesystem::path m_request;
    uint64_t m_doneId = 0;
    std::string m_text;
    bool m_abandoned = false;
    std::thread m_worker;
};
