/*
 * Makes the sound and video files of the media tests with ffmpeg and serves one of them over HTTP.
 * A request passes through Once, which remembers paths within the process, then through Make or
 * Cached, which look for the file on disk under a hash of its recipe and run the command only when
 * it is missing. An empty path means failure at each of these levels, and Once tries such a key
 * again. MediaServer runs a python child and learns its port, and later its requests, from the
 * lines the child prints.
 */
#include "mediafixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "common/testsupport.h"

namespace MediaTest
{
namespace
{
// Held by Once while a file is being made, and not recursive: a make function must call Make or
// Cached, not ClickTrack, HourTrack or Video, or it would deadlock.
std::mutex s_mutex;

const std::string& Folder()
{
    static const std::string folder = OrvTest::MakeScratchDir("media");
    return folder;
}

// Files already made, kept for every test process: in ORV_TEST_MEDIA_CACHE
// when set (scripts/test.sh keeps it outside the checkout, so every tree and
// every later run finds them), else in the build tree. Each is named after
// the command that makes it and the ffmpeg that ran it, and put in place
// whole.
const std::string& Cache()
{
    static const std::string folder = [] {
        const char* shared = std::getenv("ORV_TEST_MEDIA_CACHE");
        // A variable that is set but empty counts as unset.
        const std::string path =
            shared && *shared ? std::string(shared) : std::string(ORV_TEST_BINARY_DIR) + "/media-cache";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// ffmpeg's own version line: another build of it may make other bytes.
const std::string& FFmpegVersion()
{
    static const std::string version = [] {
        const OrvTest::ProcessResult run = OrvTest::RunCommand("ffmpeg -nostdin -version");
        return run.output.substr(0, run.output.find('\n'));
    }();
    return version;
}

// FNV-1a: the same key in every tree and compiler, unlike std::hash.
uint64_t StableHash(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    // The bytes are taken unsigned, because a signed char above 127 would sign-extend and change
    // the hash between platforms. The product wraps modulo 2^64, as unsigned arithmetic defines.
    for (const unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

std::string CachedName(const std::string& name, const std::string& recipe)
{
    char key[32];
    // The recipe is hashed with its OUT placeholder still in it, so the key does not depend on the
    // temporary name. Changing any argument of a recipe gives a new key and so a new file; the old
    // one is simply not found again.
    std::snprintf(key, sizeof key, "%016llx",
                  static_cast<unsigned long long>(StableHash(FFmpegVersion() + "\n" + recipe)));
    return Cache() + "/" + key + "-" + name;
}

bool Exists(const std::string& path)
{
    struct stat info;
    // An empty file counts as missing and is made again.
    return stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

// The file a command line makes at OUT (its name's extension kept), from
// the cache or made now.
std::string Cached(const std::string& name, const std::string& recipe)
{
    const std::string path = CachedName(name, recipe);
    if (Exists(path))
        return path;
    // The name must have an extension: without a dot, the substr(dot) below throws. ffmpeg chooses
    // the container by that extension, so the temporary name keeps it.
    const size_t dot = name.rfind('.');
    // The process id and random number keep parallel makers apart. The part file lies in the cache
    // folder itself, so the rename stays within one file system and other processes see either no
    // file or a whole one.
    const std::string part = Cache() + "/part" + std::to_string(getpid()) + "-" + name.substr(0, dot) + "-" +
                             std::to_string(std::rand()) + name.substr(dot);
    std::string command = recipe;
    // Only the first OUT is replaced, so a recipe must contain it and must not have those letters
    // earlier.
    command.replace(command.find("OUT"), 3, OrvTest::ShellQuote(part));
    const OrvTest::ProcessResult made = OrvTest::RunCommand(command);
    EXPECT_EQ(made.exitCode, 0) << "could not make " << name;
    if (made.exitCode != 0 || std::rename(part.c_str(), path.c_str()) != 0)
    {
        std::remove(part.c_str());
        return std::string();
    }
    return path;
}

// The tone glides, so no second of it looks like another; the clicks are
// short full pulses.
std::string ClickExpression(double base)
{
    // The phase base*t + t*t has the slope base + 2t, the frequency ToneFrequency returns; change
    // the two together. At t = 0.5 the mod is 0, so the pulse is on for 2 ms from every k + 0.5.
    // Tone and click together peak at 0.95 and do not clip. The commas are escaped because a bare
    // one would separate filters in the graph.
    return "0.15*sin(2*PI*(" + std::to_string(static_cast<int>(base)) + "*t+t*t))+0.8*lt(mod(t+0.5\\,1)\\,0.002)";
}

// Runs ffmpeg quietly; the file, or empty with a test failure.
std::string Make(const std::string& name, const std::string& arguments)
{
    return Cached(name, "ffmpeg -nostdin -v error -y " + arguments + " OUT");
}

std::string Lavfi(const std::string& graph)
{
    return "-f lavfi -i " + OrvTest::ShellQuote(graph);
}

std::string Once(const std::string& key, const std::function<std::string()>& make)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    static std::map<std::string, std::string> made;
    auto it = made.find(key);
    // An empty entry is a failed attempt, so it is made again and overwritten.
    if (it == made.end() || it->second.empty())
        it = made.insert_or_assign(key, make()).first;
    return it->second;
}

const char* const kMp3 = " -c:a libmp3lame -b:a 128k";
} // namespace

double ToneFrequency(double seconds, bool right)
{
    // At 30 s the left channel is at 460 Hz and the right at 660 Hz.
    return (right ? 600.0 : 400.0) + 2.0 * seconds;
}

std::string ClickTrack(const std::string& channels)
{
    return Once("click-" + channels, [&] {
        if (channels == "mono")
            return Make("mono.mp3", Lavfi("aevalsrc=" + ClickExpression(400) + ":s=48000:d=60") + kMp3);
        // Any value other than "mono" ends up here.
        return Make("stereo.mp3",
                    Lavfi("aevalsrc=" + ClickExpression(400) + "|" + ClickExpression(600) + ":s=44100:d=60") + kMp3);
    });
}

std::string HourTrack()
{
    return Once("hour", [] {
        // Without a header frame or tags, sixty copies of the frames read as
        // one long stream.
        const std::string minute =
            Make("minute.mp3", Lavfi("aevalsrc=" + ClickExpression(400) + "|" + ClickExpression(600) +
                                     ":s=48000:d=60") +
                                   kMp3 + " -write_xing 0 -id3v2_version 0");
        if (minute.empty())
            return std::string();
        // The minute's path, hash included, is part of this recipe, so a changed minute also gives
        // a new hour. The glide starts over with each copy: at 61 s the left tone is back at 402
        // Hz.
        return Cached("hour.mp3", "for i in $(seq 60); do cat " + OrvTest::ShellQuote(minute) + "; done >OUT");
    });
}

std::string Video(const std::string& name)
{
    return Once(name, [&]() -> std::string {
        const std::string x264 = " -c:v libx264 -pix_fmt yuv420p";
        // The veryfast preset keeps B-frames, which ultrafast turns off; -g 30 puts at most 30
        // pictures, one second, between keyframes.
        if (name == "hd.mp4")
            return Make(name, Lavfi("testsrc=size=1920x1080:rate=30:duration=2") + x264 + " -preset veryfast -g 30");
        if (name == "hdsound.mp4")
            return Make(name, Lavfi("testsrc=size=1920x1080:rate=30:duration=2") + " " +
                                  Lavfi("sine=frequency=440:sample_rate=48000:duration=2") + x264 +
                                  " -preset ultrafast -c:a aac -shortest");
        // 4K at 60 a second: scaled down, and more than the queue's bytes.
        if (name == "uhd60.mp4")
            return Make(name, Lavfi("testsrc=size=3840x2160:rate=60") + " -frames:v 70" + x264 +
                                  " -preset ultrafast");
        if (name == "tall.mp4")
            return Make(name, Lavfi("testsrc=size=1080x1920:rate=30:duration=1") + x264 + " -preset ultrafast");
        // The odd height rules out x264 with yuv420p, which needs even sizes.
        if (name == "anim.gif")
            return Make(name, Lavfi("testsrc=size=642x481:rate=10") + " -frames:v 3");
        // A tone rising from 300 to 700 Hz: every piece of it has one place.
        if (name == "sweep.mp4")
            return Make(name, Lavfi("testsrc=size=320x240:rate=30:duration=2") + " " +
                                  Lavfi("aevalsrc=0.3*sin(2*PI*(300*t+100*t*t)):s=48000:d=2") + x264 +
                                  " -preset ultrafast -c:a aac -b:a 128k -shortest");
        // In 5.1 order the fourth expression is the low-frequency channel, hence its 60 Hz. Six
        // tones of 0.15 add up to at most 0.9.
        if (name == "surround.mp4")
            return Make(name, Lavfi("testsrc=size=320x240:rate=30:duration=3") + " " +
                                  Lavfi("aevalsrc=0.15*sin(2*PI*300*t)|0.15*sin(2*PI*500*t)|0.15*sin(2*PI*700*t)|"
                                        "0.15*sin(2*PI*60*t)|0.15*sin(2*PI*900*t)|0.15*sin(2*PI*1100*t)"
                                        ":s=48000:d=3:channel_layout=5.1") +
                                  x264 + " -preset ultrafast -c:a aac -shortest");
        if (name == "audioonly.mp4")
            return Make(name, Lavfi("sine=frequency=440:sample_rate=48000:duration=2") + " -c:a aac");
        if (name == "norate.m4v")
            return Make(name, Lavfi("testsrc=size=320x240:rate=30:duration=4") + " -c:v mpeg4 -f m4v");
        if (name == "resize.h264")
        {
            // Raw H.264 carries its parameter sets in the stream, so the two files joined by cat
            // decode as one stream that changes size after 15 pictures.
            const std::string large = Make("large.h264", Lavfi("testsrc=size=640x480:rate=30") +
                                                             " -frames:v 15 -c:v libx264 -preset ultrafast");
            const std::string small = Make("small.h264", Lavfi("testsrc=size=320x240:rate=30") +
                                                             " -frames:v 15 -c:v libx264 -preset ultrafast");
            if (large.empty() || small.empty())
                return std::string();
            return Cached(name, "cat " + OrvTest::ShellQuote(large) + " " + OrvTest::ShellQuote(small) + " >OUT");
        }
        // The empty result is not kept, so each request for an unknown name fails its test.
        ADD_FAILURE() << "no fixture " << name;
        return std::string();
    });
}

MediaServer::MediaServer(const std::string& file)
{
    const std::string script = Folder() + "/mediaserver.py";
    // Port 0 lets the system pick a free port, so parallel tests do not collide. The socket
    // already listens when READY is printed, and the flushes are needed because python buffers
    // output to a pipe. Range headers are ignored: each GET gets the whole file with status 200.
    OrvTest::WriteFile(script, R"(
import http.server, sys
data = open(sys.argv[1], 'rb').read()
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print('GET', self.path, flush=True)
        self.send_response(200)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
print('PORT', server.server_address[1], flush=True)
print('READY', flush=True)
server.serve_forever()
)");
    const std::vector<std::string> ports = OrvTest::SpawnServer(m_child, {"/usr/bin/python3", script, file});
    if (!ports.empty())
        m_port = ports.front();
    // EXPECT, because ASSERT returns from its function and cannot be used in a constructor;
    // callers can test Ok() themselves.
    EXPECT_TRUE(Ok()) << "the web server did not start";
}

MediaServer::~MediaServer()
{
    if (m_child.pid > 0)
        OrvTest::ReapChild(m_child, true);
}

std::string MediaServer::Url(const std::string& name) const
{
    return "http://127.0.0.1:" + m_port + "/" + name;
}

std::vector<std::string> MediaServer::Requests(int milliseconds)
{
    std::string line;
    // The wait applies to each line anew, so the call returns once nothing has arrived for that
    // long. The list grows over the server's life: earlier requests are returned again.
    while (OrvTest::NextLine(m_child, line, milliseconds))
        if (line.rfind("GET ", 0) == 0)
            m_requests.push_back(line);
    return m_requests;
}

// clicks takes samples above half of full scale, which the 0.15 tone stays under, and ignores
// further ones within 50 ms of an onset, so one pulse counts once. locate correlates by FFT,
// padded to both lengths so that nothing wraps round, and divides by the energy under the piece,
// or the loudest place would win over the best match. The piece must not be longer than the
// reference. peak is as fine as rate / len(x): one second of sound gives 1 Hz steps.
const char* const kSoundAnalysis = R"(
import numpy as np
def clicks(x, rate, level=0.5 * 32767):
    idx = np.nonzero(np.abs(x) > level)[0]
    on = []
    for i in idx:
        if not on or i - on[-1] > rate // 20:
            on.append(int(i))
    return np.array(on, dtype=float) / rate
def locate(piece, reference, rate):
    n = len(reference) + len(piece)
    size = 1 << int(np.ceil(np.log2(n)))
    xc = np.fft.irfft(np.fft.rfft(reference, size) * np.conj(np.fft.rfft(piece, size)), size)
    xc = xc[:len(reference) - len(piece) + 1]
    sums = np.concatenate(([0.0], np.cumsum(reference ** 2)))
    energy = np.sqrt(np.maximum(sums[len(piece):] - sums[:-len(piece)], 1e-9))
    nc = xc / (energy * np.sqrt((piece ** 2).sum()) + 1e-9)
    k = int(np.argmax(nc))
    return k / rate, float(nc[k])
def peak(x, rate):
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    return float(np.fft.rfftfreq(len(x), 1.0 / rate)[int(np.argmax(spectrum))])
)";
} // namespace MediaTest
