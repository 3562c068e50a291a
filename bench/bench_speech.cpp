// Speech: a 3 s utterance (espeak-ng, 16 kHz) decoded by our back end next to
// pocketsphinx_continuous -infile on the same file and model (both load the
// model and decode once), and the voice-activity detector over a minute of
// that speech and silence next to numpy's RMS of the same 10 ms frames, all
// measured in this run.
// Usage: bench_speech [model folder]   (default Debian's en-us)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/voiceactivitydetector.h"
#include "benchsupport.h"
#include "foundation/voxels/autoannotation/voicetotext/sphinxdecoder.h"

namespace
{
bool Run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// A raw file of 16-bit samples.
std::vector<int16_t> ReadRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::copy(bytes.data(), bytes.data() + samples.size() * 2, reinterpret_cast<char*>(samples.data()));
    return samples;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string model = argc > 1 ? argv[1] : "/usr/share/pocketsphinx/model/en-us";
    char folderTemplate[] = "/tmp/bench_speechXXXXXX";
    const char* made = mkdtemp(folderTemplate);
    if (!made)
        return 1;
    const std::string folder = made;
    const std::string wav = folder + "/said.wav";
    const std::string raw = folder + "/said.raw";
    if (!Run("espeak-ng -w " + folder + "/espeak.wav 'set the opacity of the volume to one point five and show "
             "the labels' && sox -V1 " + folder + "/espeak.wav -r 16000 -b 16 -c 1 " + wav +
             " pad 0.2 3 trim 0 3 && sox " + wav + " -t raw -e signed -b 16 " + raw))
        return 1;
    const std::vector<int16_t> samples = ReadRaw(raw);

    // The baseline: the decoder's own program on the same file and model.
    const OrvBench::ChildRun continuous =
        OrvBench::RunChild({"pocketsphinx_continuous", "-infile", wav, "-hmm", model + "/en-us", "-lm",
                            model + "/en-us.lm.bin", "-dict", model + "/cmudict-en-us.dict", "-logfn", "/dev/null"},
                           true);
    if (!continuous.ok)
        std::printf("pocketsphinx_continuous failed; its figures below are not a baseline\n");

    std::string text;
    std::string why;
    double load = 0.0;
    double decode = 0.0;
    {
        Speech::SphinxDecoder decoder;
        load = OrvBench::BestSeconds(
            [&] {
                decoder.Free();
                decoder.Load(model, "", why);
            },
            1);
        if (!decoder.IsLoaded())
        {
            std::printf("the model did not load: %s\n", why.c_str());
            return 1;
        }
        decode = OrvBench::BestSeconds([&] { decoder.Decode(samples, "dictation", "", text); });
    }
    std::printf("3 s utterance, model load + decode: ours %.3f s (load %.3f, decode %.3f, \"%s\"); "
                "pocketsphinx_continuous -infile %.3f s (ratio %.2f); peak %.0f MiB, its %.0f MiB\n",
                load + decode, load, decode, text.c_str(), continuous.seconds,
                (load + decode) / continuous.seconds, OrvBench::PeakMiB(), continuous.peakMiB);
    std::fflush(stdout);

    // A minute of speech and silence at the microphone's rate.
    const std::string minute = folder + "/minute.wav";
    if (!Run("sox -V1 " + wav + " " + folder + "/pause.wav pad 3@3 && sox " + folder + "/pause.wav " + folder +
             "/pause.wav " + folder + "/pause.wav " + folder + "/pause.wav " + folder + "/pause.wav " + folder +
             "/pause.wav " + folder + "/pause.wav " + folder + "/pause.wav " + folder + "/pause.wav " + folder +
             "/pause.wav -r 48000 " + minute))
        return 1;
    EnergyVoiceModel energy;
    std::vector<float> audio;
    int rate = 0;
    if (!energy.Load() || !energy.ReadAudio(minute, audio, rate))
        return 1;
    std::vector<VoiceActivityModel::SpeechRun> runs;
    const double detect = OrvBench::BestSeconds([&] {
        runs.clear();
        energy.GetSpeechTimestamps(audio, rate, VoiceActivityDetector::k_minSpeechMs, runs);
    });
    // numpy's frame RMS of the same file, timed inside Python (its start-up
    // and the file's reading left out, as ours are).
    const std::string numpy = folder + "/numpy.txt";
    if (!Run("/usr/bin/python3 -c \"import sys, time, wave\nimport numpy as np\nw = wave.open(sys.argv[1])\n"
             "a = np.frombuffer(w.readframes(w.getnframes()), np.int16) / 32768.0\nn = w.getframerate() // 100\n"
             "best = 1e9\nfor i in range(3):\n    t = time.perf_counter()\n"
             "    r = np.sqrt((a[: len(a) // n * n].reshape(-1, n) ** 2).mean(axis=1))\n"
             "    best = min(best, time.perf_counter() - t)\nprint(best)\" " +
             minute + " > " + numpy))
        return 1;
    double baseline = 0.0;
    std::ifstream(numpy) >> baseline;
    std::printf("Detector over 60 s at %d Hz: ours %.4f s (%zu runs of speech); numpy frame RMS %.4f s "
                "(ratio %.2f)\n",
                rate, detect, runs.size(), baseline, baseline > 0.0 ? detect / baseline : 0.0);
    Run("rm -rf " + folder);
    return 0;
}
