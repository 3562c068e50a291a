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

namespace Speech
{
class SphinxDecoder;
}

// The speech back end behind the transcriber: PocketSphinx over the model
// folder of "speechModelFolder" (Debian's pocketsphinx-en-us). The calls run
// on the transcriber's worker only, one at a time. Tests put a fake in its
// place.
class ORV_API WhisperPython
{
public:
    WhisperPython();
    virtual ~WhisperPython();
    // The model's files are in the folder; false with what is missing. No
    // model is ever downloaded.
    virtual bool CheckModel(const std::string& folder, std::string& why);
    // The decoder's library answers; false when it cannot.
    virtual bool ImportModule();
    // Loads the model of the folder (name: the acoustic model, "en-us"),
    // with the words of the resource "speech/words.dict" added; false when
    // it cannot.
    virtual bool LoadModel(const std::string& name, const std::string& folder);
    // The wave file resampled to 16 kHz and decoded as one utterance: with
    // the JSGF grammar of the resource "speech/<request>.gram" (the file's
    // stem) when there is one, else with the language model; numbers come
    // back as digits. False when the file cannot be read or decoding fails;
    // true with an empty text when nothing was said.
    virtual bool Transcribe(const std::string& waveFile, std::string& text);
    // Drops the model.
    virtual void Release();
    // A whole recording (any file the audio decoder reads: MP3, WAV) as the
    // transcription JSON: subtitles "0", "1", ... in order, each with "text",
    // "start", "end" and "words" (each word's "word", "start" and "end"),
    // times in seconds from the file's start. The recording is cut into
    // utterances at its pauses and each decoded with the language model of
    // the folder, loaded at the first call. Any thread, one call at a time.
    // False with the reason when the model or the file cannot be read.
    virtual bool TranscribeFile(const std::string& audioFile, const std::string& modelFolder, std::string& json,
                                std::string& why);

private:
    std::unique_ptr<Speech::SphinxDecoder> m_decoder;
    // The file transcription's own decoder: it keeps silence, so word times
    // count from each utterance's first sample.
    std::unique_ptr<Speech::SphinxDecoder> m_fileDecoder;
};

// Turns recorded speech into text with the speech back end, its model loaded
// once by a worker thread of the runner's own (only in torch mode), and whole
// audio files into timed transcriptions with a back end of their own (in any
// mode). Created shared by Core. Requests run one at a time.
class ORV_API WhisperRunner
{
public:
    // In torch mode the worker starts and loads the model. python defaults to
    // the back end that SetBackEndMaker makes (PocketSphinx); modelFolder to
    // GetModelFolder().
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
    // Transcribes a whole audio file into the output file (the JSON of
    // WhisperPython::TranscribeFile, written through a temporary file and a
    // rename); true when it was written. Blocks its caller, never needs the
    // main thread; calls queue behind one another. The model is always the
    // speech model folder's: model names the transcription's model for logs.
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
    // The setting "speechModelFolder": the model files.
    static boost::filesystem::path GetModelFolder();
    // What makes the back end of runners made without one (tests put a fake
    // in a running engine); null: PocketSphinx.
    static void SetBackEndMaker(std::function<std::shared_ptr<WhisperPython>()> maker);
    // The wave file of a request name.
    static boost::filesystem::path GetRequestFile(const boost::filesystem::path& name);

private:
    void Worker();
    // The request's wave file, by its name.
    bool WriteWave(const boost::filesystem::path& name);

    std::shared_ptr<WhisperPython> m_python;
    boost::filesystem::path m_modelFolder;
    std::function<bool(const boost::filesystem::path&)> m_waveWriter;
    std::shared_ptr<WaveWriter> m_engineWaveWriter;

    // RunScript's back end, made at its first call; m_fileMutex keeps one
    // file at a time.
    std::mutex m_fileMutex;
    std::shared_ptr<WhisperPython> m_fileBackEnd;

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
