// The whole-file audio operations, their results checked by sox, ffprobe
// and numpy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "platform/ffmpeg/ffmpeg.h"

#include "audio/mp3utils.h"
#include "audiotestsupport.h"
#include "common/testsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace fs = boost::filesystem;

namespace
{
std::string Q(const std::string& word)
{
    return OrvTest::ShellQuote(word);
}

// Level and frequency measurements of a file by numpy over sox's samples:
// "rms FROM TO" (seconds) and "peak" (strongest frequency of the whole).
std::vector<double> Measure(const std::string& path, const std::vector<std::string>& what)
{
    std::vector<std::string> args = {path};
    args.insert(args.end(), what.begin(), what.end());
    const OrvTest::ProcessResult measured = OrvTest::RunPython(R"(
import subprocess, sys, numpy as np
rate = int(subprocess.run(['soxi', '-r', sys.argv[1]], capture_output=True, text=True, check=True).stdout)
raw = subprocess.run(['sox', sys.argv[1], '-t', 'raw', '-e', 'signed', '-b', '16', '-c', '1', '-L', '-'],
                     capture_output=True, check=True).stdout
s = np.frombuffer(raw, '<i2').astype(float)
args = sys.argv[2:]
while args:
    if args[0] == 'rms':
        a, b = int(float(args[1]) * rate), int(float(args[2]) * rate)
        print(np.sqrt(np.mean(s[a:b] ** 2)))
        args = args[3:]
    else:
        f = np.abs(np.fft.rfft(s))
        print(np.argmax(f) * rate / len(s))
        args = args[1:]
)", args);
    std::vector<double> values;
    for (const std::string& word : OrvTest::Words(measured.output))
        values.push_back(std::atof(word.c_str()));
    EXPECT_EQ(values.size(), what.size() == 0 ? 0 : values.size());
    return values;
}

std::vector<std::string> Leftovers(const std::string& folder, const std::string& keep)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string() != keep)
            names.push_back(entry.path().filename().string());
    return names;
}
} // namespace

class MP3UtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AudioTest::LoadSettings();
        m_folder = OrvTest::MakeScratchDir("mp3utils");
    }
    std::string m_folder;
};

// The graph text of a 44100 Hz planar-float stereo decoder around "anull",
// and the graph it makes; a description FFmpeg cannot parse makes none.
TEST_F(MP3UtilsTest, FilterGraphTextNamesEachSource)
{
    const std::string stereo = m_folder + "/stereo.mp3";
    ASSERT_TRUE(AudioTest::Run("sox -n -r 44100 -c 2 " + Q(stereo) + " synth 1 sine 440"));
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    ASSERT_TRUE(MP3Utils::OpenInputFile(stereo, &input, &decoder));
    EXPECT_EQ(MP3Utils::GetFilterGraphText(1, &decoder, "anull"),
              "abuffer=sample_rate=44100:sample_fmt=fltp:channel_layout=0x3[in0],[in0]anull,abuffersink");
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    EXPECT_TRUE(MP3Utils::CreateFilterGraph(&graph, 1, &source, &decoder, &sink, "anull"));
    EXPECT_NE(source, nullptr);
    EXPECT_NE(sink, nullptr);
    avfilter_graph_free(&graph);
    EXPECT_FALSE(MP3Utils::CreateFilterGraph(&graph, 1, &source, &decoder, &sink, "nosuchfilter=1"));
    EXPECT_EQ(graph, nullptr);
    MP3Utils::CloseInputFile(&input, &decoder);
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(decoder, nullptr);
    for (const std::string& bad : {m_folder + "/missing.wav", std::string("http://127.0.0.1:9/x.mp3"),
                                   "concat:" + stereo + "|" + stereo})
        EXPECT_FALSE(MP3Utils::OpenInputFile(bad, &input, &decoder)) << bad;
}

// Trimming, delaying and mixing into new files: lengths by ffprobe, levels
// and frequencies by numpy.
TEST_F(MP3UtilsTest, TrimDelayAndMixMakeWhatTheySay)
{
    const std::string base = m_folder + "/base.wav";   // 5 s at 440 Hz
    const std::string voice = m_folder + "/voice.wav"; // 2 s at 880 Hz
    AudioTest::MakeTone(base, 6.0, 48000, 440.0);
    AudioTest::MakeTone(voice, 2.0, 48000, 880.0);
    const std::string base5 = m_folder + "/base5.wav";
    ASSERT_TRUE(AudioTest::Run("sox " + Q(base) + " " + Q(base5) + " trim 0 5"));

    // Trim 1 to 5 s: 4 s that fade out over the last half second.
    const std::string trimmed = m_folder + "/trimmed.wav";
    ASSERT_TRUE(MP3Utils::TrimAudioFile(base, 1.0f, 5.0f, trimmed));
    EXPECT_NEAR(AudioTest::Duration(trimmed), 4.0, 0.03);
    std::vector<double> levels = Measure(trimmed, {"rms", "1", "2", "rms", "3.9", "4.0", "peak"});
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_GT(levels[0], 5000.0);
    EXPECT_LT(levels[1], levels[0] * 0.2) << "the end fades out";
    EXPECT_NEAR(levels[2], 440.0, 2.0);

    // Trim 0 to 2 s after a 1 s delay: a silent second, then the tone.
    const std::string delayed = m_folder + "/delayed.mp3";
    ASSERT_TRUE(MP3Utils::TrimAndDelayAudioFile(base, 0.0f, 2.0f, 1.0f, delayed));
    EXPECT_EQ(AudioTest::Probe(delayed)["codec_name"], "mp3");
    EXPECT_NEAR(AudioTest::Duration(delayed), 3.0, 0.06);
    levels = Measure(delayed, {"rms", "0.1", "0.9", "rms", "1.2", "1.4"});
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_LT(levels[0], 50.0);
    EXPECT_GT(levels[1], 4000.0);

    // A 2 s voice over a 5 s base lasts 2 s; weights 1 and 0 give the voice.
    const struct
    {
        float w1;
        float w2;
        double peak;
    } mixes[] = {{1.0f, 0.0f, 880.0}, {0.0f, 1.0f, 440.0}};
    for (const auto& mix : mixes)
    {
        const std::string mixed = m_folder + "/mixed.wav";
        ASSERT_TRUE(MP3Utils::CombineAudioFiles(voice, base5, mixed, mix.w1, mix.w2));
        EXPECT_NEAR(AudioTest::Duration(mixed), 2.0, 0.03);
        levels = Measure(mixed, {"peak", "rms", "0.5", "1.5"});
        ASSERT_EQ(levels.size(), 2u);
        EXPECT_NEAR(levels[0], mix.peak, 2.0);
        EXPECT_NEAR(levels[1], 8000.0 / std::sqrt(2.0), 300.0) << "one tone at its own level";
    }
    EXPECT_FALSE(MP3Utils::CombineAudioFiles(m_folder + "/missing.wav", base5, m_folder + "/never.wav"));
    EXPECT_FALSE(fs::exists(m_folder + "/never.wav"));
}

// In place: the trimmed file takes the input's place, nothing is left beside
// it, and a file of the user's that is named like an intermediate stays.
// A filter that fails leaves the input byte for byte as it was.
TEST_F(MP3UtilsTest, InPlaceReplacesOnlyAWholeResult)
{
    const std::string folder = OrvTest::MakeScratchDir("inplace");
    const std::string input = folder + "/take.wav";
    AudioTest::MakeTone(input, 6.0, 48000, 440.0);
    const std::string original = OrvTest::ReadFile(input);
    const fs::path music = QX::FileSystem::GetLocationRoot(QX::Location::UserMusic);
    fs::create_directories(music);
    OrvTest::WriteFile((music / "temptake.wav").string(), "the user's own file");

    EXPECT_FALSE(MP3Utils::FilterAudio(input, "nosuchfilter"));
    EXPECT_EQ(OrvTest::ReadFile(input), original);
    EXPECT_EQ(Leftovers(folder, "take.wav"), std::vector<std::string>());

    // The output cannot grow past 100 kB: the write fails part way.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(MP3Utils::TrimAudioFile(input, 0.5f, 5.5f) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed write is reported";
    EXPECT_EQ(OrvTest::ReadFile(input), original);
    EXPECT_EQ(Leftovers(folder, "take.wav"), std::vector<std::string>());

    ASSERT_TRUE(MP3Utils::TrimAudioFile(input, 1.0f, 5.0f));
    EXPECT_NEAR(AudioTest::Duration(input), 4.0, 0.03);
    EXPECT_EQ(AudioTest::Probe(input)["codec_name"], "pcm_s16le");
    EXPECT_EQ(Leftovers(folder, "take.wav"), std::vector<std::string>());
    EXPECT_EQ(OrvTest::ReadFile((music / "temptake.wav").string()), "the user's own file");

    // An MP3 stays an MP3.
    const std::string mp3 = folder + "/take.mp3";
    ASSERT_TRUE(AudioTest::Run("sox -n -r 44100 -c 1 " + Q(mp3) + " synth 6 sine 440"));
    ASSERT_TRUE(MP3Utils::TrimAudioFile(mp3, 1.0f, 5.0f));
    EXPECT_EQ(AudioTest::Probe(mp3)["codec_name"], "mp3");
    EXPECT_NEAR(AudioTest::Duration(mp3), 4.0, 0.06);
}

// MP3 comes back as the same handle, WAV as a memory file holding MP3, and
// bytes that are no audio as the same handle; no temporary file stays.
TEST_F(MP3UtilsTest, ConvertMemoryFileToMP3)
{
    const std::string wav = m_folder + "/speech.wav";
    const std::string mp3 = m_folder + "/speech.mp3";
    AudioTest::MakeTone(wav, 1.0, 48000, 440.0);
    ASSERT_TRUE(AudioTest::Run("sox " + Q(wav) + " " + Q(mp3)));
    const fs::path temp = QX::FileSystem::GetLocationRoot(QX::Location::Temp);
    auto tempFiles = [&]() {
        std::vector<std::string> names;
        if (fs::is_directory(temp))
            names = Leftovers(temp.string(), "");
        return names;
    };
    const std::vector<std::string> before = tempFiles();

    auto inMemory = [](const std::string& bytes) {
        return QX::FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), fs::path());
    };
    const struct
    {
        std::string bytes;
        bool same;
    } cases[] = {{OrvTest::ReadFile(mp3), true},
                 {OrvTest::ReadFile(wav), false},
                 {std::string(5000, 'x'), true},
                 {OrvTest::ReadFile(wav).substr(0, 30), true}};
    for (const auto& c : cases)
    {
        const QX::FileHandle given = inMemory(c.bytes);
        const QX::FileHandle result = MP3Utils::ConvertMemoryFileToMP3(given);
        ASSERT_TRUE(result.Valid());
        EXPECT_EQ(result.GetPointerConst() == given.GetPointerConst(), c.same) << c.bytes.size();
        if (!c.same)
        {
            const std::string converted = m_folder + "/converted.bin";
            OrvTest::WriteFile(converted, std::string(result.GetPointerConst(), result.GetSize()));
            EXPECT_EQ(AudioTest::Probe(converted)["codec_name"], "mp3");
            EXPECT_NEAR(AudioTest::Duration(converted), 1.0, 0.06);
        }
        EXPECT_EQ(tempFiles(), before);
    }
}

// 40 values for each second at 300 samples a value, each within 1 of numpy's
// mean of sox's 12000 Hz mono samples; a video's audio is found behind it.
TEST_F(MP3UtilsTest, MagnitudesMatchSoxAndNumpy)
{
    const std::string wav = m_folder + "/level.wav";
    ASSERT_TRUE(AudioTest::Run("sox -n -r 48000 -c 1 -b 16 " + Q(wav) +
                               " synth 1 sine 300 fade t 0 1 0.4 vol 0.6"));
    const FloatIntListPair magnitudes = MP3Utils::GetAudioMagnitudes(wav, 300);
    const OrvTest::ProcessResult expected = OrvTest::RunPython(R"(
import subprocess, sys, numpy as np
raw = subprocess.run(['sox', sys.argv[1], '-r', '12000', '-c', '1', '-t', 'raw', '-e', 'signed', '-b', '16', '-L', '-'],
                     capture_output=True, check=True).stdout
s = np.abs(np.frombuffer(raw, '<i2').astype(np.int64))
n = len(s) // 300
print(' '.join(str(v) for v in s[:n * 300].reshape(n, 300).mean(axis=1)))
)", {wav});
    const std::vector<std::string> want = OrvTest::Words(expected.output);
    ASSERT_EQ(want.size(), 40u);
    ASSERT_EQ(magnitudes.second.size(), 40u);
    // The two resamplers start and end differently: the first and last
    // values agree within a thousandth, all others within 1.
    size_t i = 0;
    for (int32_t value : magnitudes.second)
    {
        const double expected = std::atof(want[i].c_str());
        const bool edge = i == 0 || i + 1 == want.size();
        EXPECT_NEAR(value, expected, edge ? std::max(1.0, expected * 1e-3) : 1.0) << "value " << i;
        ++i;
    }
    EXPECT_GT(magnitudes.first, 0.9f);
    EXPECT_LT(magnitudes.first, 1.0f);

    const std::string video = m_folder + "/video.mp4";
    ASSERT_TRUE(AudioTest::Run("ffmpeg -v error -f lavfi -i color=c=black:s=32x32:d=1 -f lavfi -i sine=f=440:d=1 "
                               "-map 0:v -map 1:a -c:v mpeg4 -c:a aac -shortest " + Q(video)));
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    ASSERT_TRUE(MP3Utils::OpenInputFile(video, &input, &decoder));
    EXPECT_EQ(MP3Utils::GetAudioStreamIndex(input), 1);
    MP3Utils::CloseInputFile(&input, &decoder);
    EXPECT_EQ(MP3Utils::GetAudioStreamIndex(nullptr), -1);
    const FloatIntListPair videoMagnitudes = MP3Utils::GetAudioMagnitudes(video, 300);
    EXPECT_NEAR(static_cast<double>(videoMagnitudes.second.size()), 40.0, 2.0);

    for (const std::string& bad : {m_folder + "/missing.wav", video + ".cut"})
    {
        if (bad == video + ".cut")
            OrvTest::WriteFile(bad, OrvTest::ReadFile(video).substr(0, 200));
        const FloatIntListPair none = MP3Utils::GetAudioMagnitudes(bad, 300);
        EXPECT_TRUE(none.second.empty()) << bad;
    }
}
