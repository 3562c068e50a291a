// Two `orvane view --join` engines in a real `orvane server`'s room, each on
// OpenAL Soft's wave back end (stereo): ada joins unmuted with an espeak-ng
// recording as her microphone. numpy finds ada's speech (at 12 kHz,
// resampled by sox) in what ben's speakers played, well above a backwards
// control; ben's log says ada's slot got a loudness above 0; and with
// "useSpatialAudio" ada, to ben's left, is louder on the left channel; off,
// both channels are equal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "sessionfixtures.h"

namespace
{
using OrvTest::ShellQuote;
using Clock = std::chrono::steady_clock;

bool WaitForText(const std::string& path, const std::string& text, int seconds)
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end)
    {
        if (OrvTest::ReadFile(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

int EndsWithin(OrvTest::ChildProcess& child, int seconds)
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(child.pid, &status, WNOHANG) == 0)
    {
        if (Clock::now() >= end)
        {
            OrvTest::ReapChild(child, true);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    close(child.output);
    child.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Engine
{
    std::string name;
    std::string data;     // settings folder
    std::string script;   // --vr-script
    std::string output;   // what it prints
    std::string speakers; // the wave back end's file
    OrvTest::ChildProcess process;
};

// Its settings: the shipped ones with its name, the server's TCP ports and
// the spatial switch; its speakers a stereo wave file.
void Prepare(Engine& engine, const std::string& folder, int tcpBase, bool spatial, const char* head)
{
    engine.data = folder + "/" + engine.name + "-settings";
    engine.script = folder + "/" + engine.name + ".jsonl";
    engine.output = folder + "/" + engine.name + ".txt";
    engine.speakers = folder + "/" + engine.name + "-speakers.wav";
    OrvTest::WriteFile(folder + "/" + engine.name + ".conf",
                       "[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=48000\n"
                       "[wave]\nfile=" + engine.speakers + "\n");
    ASSERT_EQ(OrvTest::RunCommand("env XDG_DATA_HOME=" + ShellQuote(engine.data) + " " + ShellQuote(ORV_HOST_PATH) +
                                  " --version >/dev/null")
                  .exitCode,
              0);
    const OrvTest::ProcessResult set = OrvTest::RunPython(R"(
import os, re, sys
path = os.path.join(sys.argv[1], 'Orvane', 'config.xml')
text = open(path).read()
for name, value in (('avatarName', sys.argv[2]), ('slotTCPBase', sys.argv[3]), ('useSpatialAudio', sys.argv[4])):
    text, n = re.subn(r'(name="%s" value=")[^"]*' % name, lambda m: m.group(1) + value, text)
    assert n == 1, name
open(path, 'w').write(text)
)",
                                                          {engine.data, engine.name, std::to_string(tcpBase),
                                                           spatial ? "True" : "False"});
    ASSERT_EQ(set.exitCode, 0) << set.output;
    OrvTest::WriteFile(engine.script, std::string("{\"frame\": 0, \"head\": {\"position\": ") + head + "}}\n");
}

void Start(Engine& engine, const std::string& folder, const std::string& project, const std::string& udp,
           const std::string& microphone)
{
    engine.process = OrvTest::SpawnChild(
        {"/bin/sh", "-c",
         "exec env -u XDG_SESSION_TYPE -u ORVANE_MICROPHONE XDG_DATA_HOME=" + ShellQuote(engine.data) +
             " ALSOFT_DRIVERS=wave ALSOFT_CONF=" + ShellQuote(folder + "/" + engine.name + ".conf") +
             (microphone.empty() ? std::string() : " ORVANE_MICROPHONE=" + ShellQuote(microphone)) +
             " ORVANE_ACCESS_CODE=4711 " + ShellQuote(ORV_HOST_PATH) + " view " + ShellQuote(project) +
             " --join 127.0.0.1:" + udp + (microphone.empty() ? "" : " --unmuted") +
             " --vr-script " + ShellQuote(engine.script) +
             " --quit-after 100000 --verbose >" + ShellQuote(engine.output) + " 2>&1 </dev/null"});
    ASSERT_GT(engine.process.pid, 0);
}

// Prints how many of ada's loud 50 ms pieces of speech peak above 0.9 in
// their normalised cross-correlation with what ben heard (voices arrive in
// 113 ms chunks with gaps between them, so a piece is found where it
// landed); how many pieces of the same speech played backwards do, a
// control of the same spectrum that ben never heard (its pieces peak near
// 0.5 by chance); the number of loud pieces; and the median RMS of ben's
// left and right channels where ada's pieces were found, so that the join
// tone (played before ada's head is known) does not count.
const char* const k_analyse = R"PY(
import sys, subprocess, numpy as np
from scipy.io import wavfile
speech_path, heard_path, folder = sys.argv[1:4]
subprocess.run(['sox', speech_path, '-r', '12000', '-c', '1', '-b', '16', folder + '/speech12k.wav'], check=True)
subprocess.run(['sox', heard_path, '-r', '12000', '-b', '16', folder + '/heard12k.wav'], check=True)
_, speech = wavfile.read(folder + '/speech12k.wav')
_, heard = wavfile.read(folder + '/heard12k.wav')
assert heard.ndim == 2 and heard.shape[1] == 2, heard.shape
speech = speech.astype(float)
heard = heard.astype(float)
mono = heard.mean(axis=1)
n = 600
size = 1 << int(np.ceil(np.log2(len(mono) + n)))
spectrum = np.fft.rfft(mono, size)
energy = np.concatenate([[0], np.cumsum(mono ** 2)])
window = energy[n:] - energy[:-n]
def matches(source):
    found = []
    for start in range(0, len(source) - n, n):
        piece = source[start:start + n]
        if np.sqrt(np.mean(piece ** 2)) < 1000:
            continue
        corr = np.fft.irfft(spectrum * np.conj(np.fft.rfft(piece, size)), size)[:len(window)]
        corr = corr / (np.sqrt(window * np.sum(piece ** 2)) + 1e-9)
        found.append((np.max(corr), int(np.argmax(corr))))
    return found
def median(values):
    return float(np.median(values)) if len(values) else 0.0
found = matches(speech)
# the control: the same speech backwards, alike in spectrum and loudness
control = matches(speech[::-1].copy())
places = [lag for best, lag in found if best > 0.9]
rms = lambda lag, c: np.sqrt(np.mean(heard[lag:lag + n, c] ** 2))
print('%d %d %d %.1f %.1f' % (len(places), sum(best > 0.9 for best, _ in control), len(found),
                              median([rms(l, 0) for l in places]), median([rms(l, 1) for l in places])))
)PY";

struct Heard
{
    int found = 0;   // ada's pieces found in what ben heard
    int control = 0; // backwards pieces found
    int pieces = 0;  // loud pieces of ada's speech
    double left = 0.0;
    double right = 0.0;
    bool logged = false;
};

Heard RunSession(bool spatial)
{
    Heard heard;
    const std::string project = SessionTest::Project();
    const std::string folder = OrvTest::MakeScratchDir(spatial ? "sessionaudio-spatial" : "sessionaudio-flat");
    const std::string speech = folder + "/ada.wav";
    EXPECT_EQ(OrvTest::RunCommand("espeak-ng -w " + ShellQuote(speech) +
                                  " 'Good morning. This is Ada, speaking from the left side of the room.'")
                  .exitCode,
              0);
    const SessionTest::Ports ports = SessionTest::FreePorts();
    const std::string udp = std::to_string(ports.udp);
    OrvTest::ChildProcess server = OrvTest::SpawnChild(
        {"/usr/bin/env", "ORVANE_ACCESS_CODE=4711", ORV_HOST_PATH, "server", "--name", "teacher", "--port", udp,
         "--tcp-base", std::to_string(ports.tcpBase), "--seconds", "300"});
    EXPECT_TRUE(OrvTest::WaitForLine(server, "Serving teacher on UDP port " + udp + " and TCP ports " +
                                                 std::to_string(ports.tcpBase) + " to " +
                                                 std::to_string(ports.tcpBase + 31) +
                                                 ", on this machine only; Ctrl-C stops.",
                                     30))
        << server.all;

    // Ada stands a metre and a half to ben's left, both looking the same way
    // (the room turns both alike: ben faces the world's -x).
    Engine ben{"ben", "", "", "", "", {}};
    Engine ada{"ada", "", "", "", "", {}};
    Prepare(ben, folder, ports.tcpBase, spatial, "[0, 1.6, 0]");
    Prepare(ada, folder, ports.tcpBase, spatial, "[-1.5, 1.6, 0]");
    // Ben first, so that he is in the room when ada's microphone opens at
    // the session's rate (the file plays from then on). Only ada speaks: ben
    // joins muted, as every join is without --unmuted.
    Start(ben, folder, project, udp, "");
    const std::string joined = "frame 1: right hand holds transformTool in slot 1";
    if (!WaitForText(ben.output, joined, 120))
    {
        ADD_FAILURE() << OrvTest::ReadFile(ben.output);
        OrvTest::ReapChild(ben.process, true);
        OrvTest::ReapChild(server, true);
        return heard;
    }
    Start(ada, folder, project, udp, speech);
    EXPECT_TRUE(WaitForText(ada.output, joined, 120)) << OrvTest::ReadFile(ada.output);
    heard.logged = WaitForText(ben.output, "Audio: hearing user slot", 30);
    // The speech lasts about 4 s.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    for (Engine* engine : {&ada, &ben})
    {
        EXPECT_TRUE(OrvTest::PressEscapeOver(engine->process.pid));
        EXPECT_EQ(EndsWithin(engine->process, 60), 0) << OrvTest::ReadFile(engine->output);
    }
    kill(server.pid, SIGTERM);
    OrvTest::ReapChild(server, false);

    const OrvTest::ProcessResult analysed = OrvTest::RunPython(k_analyse, {speech, ben.speakers, folder});
    const std::vector<std::string> words = OrvTest::Words(analysed.output);
    EXPECT_EQ(words.size(), 5u) << analysed.output << OrvTest::ReadFile(ben.output);
    if (words.size() == 5)
    {
        heard.found = std::atoi(words[0].c_str());
        heard.control = std::atoi(words[1].c_str());
        heard.pieces = std::atoi(words[2].c_str());
        heard.left = std::atof(words[3].c_str());
        heard.right = std::atof(words[4].c_str());
    }
    return heard;
}
} // namespace

TEST(SessionAudio, BenHearsAdaAtHerHead)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    for (bool spatial : {true, false})
    {
        SCOPED_TRACE(spatial ? "spatial" : "flat");
        const Heard heard = RunSession(spatial);
        EXPECT_TRUE(heard.logged) << "ada's slot never had a loudness above 0";
        // Her speech arrives sample for sample: most pieces peak near 1. The
        // session keeps one chunk a user, so a frame slower than a chunk
        // (113 ms) lets a newer one replace it: a busy machine loses some.
        EXPECT_GT(heard.pieces, 20);
        EXPECT_GE(heard.found, heard.pieces / 4);
        EXPECT_LE(heard.control, 1);
        EXPECT_GT(heard.left + heard.right, 200.0);
        if (spatial)
            EXPECT_GT(heard.left, 4.0 * heard.right) << "ada is to ben's left";
        else
            EXPECT_NEAR(heard.left, heard.right, 0.01 * heard.left);
        std::printf("%s: %d of %d pieces found (backwards: %d), left %.1f, right %.1f\n", spatial ? "spatial" : "flat",
                    heard.found, heard.pieces, heard.control, heard.left, heard.right);
    }
}
