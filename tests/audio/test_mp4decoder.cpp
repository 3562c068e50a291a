// The room television's video decoder in a running engine (Xvfb): what it
// shows is read back from the television's texture and held against the
// ffmpeg command's own pictures by numpy; its sound against ffmpeg's own
// decoding and, played, from OpenAL Soft's wave back end by scipy.
#include <gtest/gtest.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audiodeviceselector.h"
#include "audio/audiostreamsource.h"
#include "audio/mp4decoder.h"
#include "capture/imagewriters/imagewriters.h"
#include "common/glfixture.h"
#include "audiotestsupport.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "qxframework/qxgui/guilabel.h"
#include "mediafixtures.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/roommanager.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "virtualdisplay/virtualdisplay.h"

class MP4DecoderProbe
{
public:
    static size_t Frames(MP4Decoder& decoder)
    {
        std::lock_guard<std::mutex> lock(decoder.m_queueMutex);
        return decoder.m_frames.size();
    }
    static std::vector<glm::ivec3> FrameSizes(MP4Decoder& decoder)
    {
        std::lock_guard<std::mutex> lock(decoder.m_queueMutex);
        std::vector<glm::ivec3> sizes;
        for (const VideoFrame& frame : decoder.m_frames)
            sizes.push_back(frame.picture.GetSize());
        return sizes;
    }
    static std::vector<uint8_t> QueuedSound(MP4Decoder& decoder)
    {
        std::lock_guard<std::mutex> lock(decoder.m_queueMutex);
        std::vector<uint8_t> bytes;
        for (const AudioChunk& chunk : decoder.m_audioChunks)
            bytes.insert(bytes.end(), chunk.bytes.begin(), chunk.bytes.begin() + chunk.byteCount);
        return bytes;
    }
    // The oldest queued picture's bytes, rows as stored.
    static OrvTest::Pixels<uint8_t> FirstPicture(MP4Decoder& decoder)
    {
        std::lock_guard<std::mutex> lock(decoder.m_queueMutex);
        OrvTest::Pixels<uint8_t> pixels;
        if (decoder.m_frames.empty())
            return pixels;
        const Raster& picture = decoder.m_frames.front().picture;
        pixels.width = picture.GetSize().x;
        pixels.height = picture.GetSize().y;
        pixels.channels = 4;
        pixels.data.assign(picture.GetData(), picture.GetData() + picture.GetDataSize());
        return pixels;
    }
    static double Clock(const MP4Decoder& decoder) { return decoder.m_clock; }
    static int MaxQueued(const MP4Decoder& decoder) { return decoder.m_maxQueuedFrames; }
    static FrameLayout Layout(const MP4Decoder& decoder) { return decoder.m_layout; }
    static int SoundChannels(const MP4Decoder& decoder) { return decoder.m_audioChannels; }
    static AudioStreamSource* Source(const MP4Decoder& decoder) { return decoder.m_audioSource.get(); }
    static std::mutex& QueueLock(MP4Decoder& decoder) { return decoder.m_queueMutex; }
};

namespace
{
// The device's output file, one for the process: OpenAL Soft reads its
// configuration once.
const std::string& DeviceFile()
{
    static const std::string file = AudioTest::UseWaveOutput();
    return file;
}

// numpy's side: the television's read-back (rows as uploaded, the bottom
// of the picture first) against ffmpeg's picture, top row first.
constexpr const char* kPictureCheck = R"(
import sys
import numpy as np
shown = np.load(sys.argv[1])
ref = np.fromfile(sys.argv[2], np.uint8)
w, h, width, height, top, left = (int(a) for a in sys.argv[3:9])
# The television's texture has no alpha of its own; the decoder's picture
# must have it.
alpha = sys.argv[9] == 'alpha'
problems = []
if shown.shape != (height, width, 4):
    print('size', shown.shape)
    sys.exit(1)
ref = ref.reshape(h, w, 4).astype(float)
upright = shown[::-1]
inside = np.zeros((height, width), bool)
inside[top:top + h, left:left + w] = True
channels = 4 if alpha else 3
if np.any(upright[~inside][:, :channels] != 0):
    problems.append('margins not zero')
picture = upright[top:top + h, left:left + w].astype(float)
if alpha and np.any(picture[:, :, 3] != 255):
    problems.append('picture not opaque')
def psnr(a, b):
    mse = np.mean((a[:, :, :3] - b[:, :, :3]) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)
score = psnr(picture, ref)
print('psnr %.1f upside-down %.1f' % (score, psnr(picture[::-1], ref)))
if score < 40:
    problems.append('psnr %.1f' % score)
print(*problems)
sys.exit(1 if problems else 0)
)";

class Decoder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        DeviceFile();
        m_folder = OrvTest::MakeScratchDir("decoder");
        m_driver = EngineTest::StartWithWindow();
        ASSERT_NE(m_driver, nullptr);
        m_core = m_driver->GetApp()->GetCore();
        m_room = m_core->GetRoom();
        m_decoder = m_core->GetMP4Decoder();
        ASSERT_NE(m_decoder, nullptr);
        ASSERT_NE(m_room->GetDisplayTexture(), nullptr);
    }
    void TearDown() override { StopEngine(); }
    void StopEngine()
    {
        m_decoder = nullptr;
        m_room = nullptr;
        m_core = nullptr;
        m_driver.reset();
    }

    // Waits (at most 10 s) until the decoder has queued that many pictures.
    bool WaitForFrames(size_t count)
    {
        for (int i = 0; i < 2000; ++i)
        {
            if (MP4DecoderProbe::Frames(*m_decoder) >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // One frame's update once a picture is queued (or the video stopped):
    // the clock then moves by exactly the step.
    bool Step(double seconds)
    {
        for (int i = 0; i < 2000 && m_decoder->GetIsPlaying() && MP4DecoderProbe::Frames(*m_decoder) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!m_decoder->GetIsPlaying())
            return false;
        m_decoder->Update(seconds);
        return true;
    }
    void Mark()
    {
        Raster mark = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(4, 4, 1));
        m_room->DisplayRaster(mark, false);
    }
    OrvTest::Pixels<uint8_t> ReadTV()
    {
        const std::shared_ptr<QX::Texture> texture = m_room->GetDisplayTexture();
        glBindTexture(GL_TEXTURE_2D, texture->name);
        OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        return pixels;
    }
    // Picture n of the file as the ffmpeg command converts it (scaled to
    // w x h when given), RGBA rows from the top.
    std::string Reference(const std::string& file, int n, int w = 0, int h = 0)
    {
        const std::string out = m_folder + "/frame" + std::to_string(n) + ".rgba";
        const std::string scale =
            w > 0 ? ",scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=bilinear" : std::string();
        const OrvTest::ProcessResult made = OrvTest::RunCommand(
            "ffmpeg -nostdin -v error -y -i " + OrvTest::ShellQuote(file) + " -vf " +
            OrvTest::ShellQuote("select=eq(n\\," + std::to_string(n) + ")" + scale) +
            " -frames:v 1 -sws_flags bilinear -pix_fmt rgba -f rawvideo " + OrvTest::ShellQuote(out));
        EXPECT_EQ(made.exitCode, 0);
        return out;
    }
    // The television holds picture n of the file (w x h) at (left, top) of
    // its output, margins zero; the check's own line comes back.
    std::string TVShows(const std::string& file, int n, int w, int h, int top, int left)
    {
        return Shows(ReadTV(), "rgb", file, n, w, h, top, left);
    }
    std::string Shows(const OrvTest::Pixels<uint8_t>& shown, const char* channels, const std::string& file, int n,
                      int w, int h, int top, int left)
    {
        const OrvTest::ProcessResult checked = OrvTest::CheckPixels(
            kPictureCheck, shown,
            {Reference(file, n, w, h), std::to_string(w), std::to_string(h), std::to_string(shown.width),
             std::to_string(shown.height), std::to_string(top), std::to_string(left), channels});
        EXPECT_EQ(checked.exitCode, 0) << "picture " << n << ": " << checked.output;
        return checked.output;
    }
    double Psnr(const std::string& file, int n)
    {
        const std::string line = TVShowsQuiet(file, n);
        return std::atof(line.c_str());
    }
    std::string TVShowsQuiet(const std::string& file, int n)
    {
        const OrvTest::Pixels<uint8_t> tv = ReadTV();
        const OrvTest::ProcessResult checked = OrvTest::CheckPixels(R"(
import sys
import numpy as np
tv = np.load(sys.argv[1])[::-1].astype(float)
h, w = int(sys.argv[3]), int(sys.argv[4])
ref = np.fromfile(sys.argv[2], np.uint8).reshape(h, w, 4).astype(float)
top = (tv.shape[0] - h) // 2
mse = np.mean((tv[top:top + h, :w, :3] - ref[:, :, :3]) ** 2)
print(99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse))
)",
                                                                    tv, {Reference(file, n, 1280, 720), "720", "1280"});
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
        return checked.output;
    }
    std::string PromptTitle()
    {
        MenuStateMachine* menus = m_core->GetMenuStateMachine();
        GUIElement* root = menus->GetPromptRoot();
        GUILabel* title = root ? dynamic_cast<GUILabel*>(root->FindElement("promptTitle")) : nullptr;
        return menus->GetVirtualDisplay()->IsViewVisible(7) && title ? title->m_text : std::string("<no prompt>");
    }
    void HidePrompt() { m_core->GetMenuStateMachine()->GetVirtualDisplay()->SetViewVisible(7, false); }

    std::string m_folder;
    std::unique_ptr<ExecutionDriver> m_driver;
    Core* m_core = nullptr;
    RoomManager* m_room = nullptr;
    MP4Decoder* m_decoder = nullptr;
};

// The first picture on the television, while paused at the start: a 4:3
// frame holding the whole picture, zero (transparent black) around it, and
// the picture itself ffmpeg's, bottom row first. Opening the next file while
// one plays empties the queue first.
TEST_F(Decoder, TheFirstPictureFillsItsFourByThreeFrame)
{
    struct Row
    {
        const char* file;
        int width, height;             // the picture
        int outputWidth, outputHeight; // the frame
        int top, left;                 // where the picture sits, from the top left
    };
    // Pictures larger than the largest screen are scaled to fit it.
    const std::vector<Row> rows = {
        {"hd.mp4", 1280, 720, 1280, 960, 120, 0},
        {"tall.mp4", 540, 960, 1280, 960, 0, 370},
        // Rounding the 4:3 height down would cut the picture's last row.
        {"anim.gif", 642, 481, 642, 482, 1, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.file);
        const std::string file = MediaTest::Video(row.file);
        ASSERT_TRUE(m_decoder->Open(file.c_str()));
        EXPECT_TRUE(m_decoder->IsOpen());
        EXPECT_FALSE(m_decoder->GetIsPlaying());
        ASSERT_TRUE(WaitForFrames(1));
        for (const glm::ivec3& size : MP4DecoderProbe::FrameSizes(*m_decoder))
            EXPECT_EQ(size, glm::ivec3(row.outputWidth, row.outputHeight, 1)) << "a picture of the file before";
        const FrameLayout layout = MP4DecoderProbe::Layout(*m_decoder);
        EXPECT_EQ(layout.outputWidth, row.outputWidth);
        EXPECT_EQ(layout.outputHeight, row.outputHeight);
        EXPECT_FLOAT_EQ(layout.aspect, 4.0f / 3.0f);
        m_decoder->Update(0.016);
        const OrvTest::Pixels<uint8_t> tv = ReadTV();
        EXPECT_EQ(tv.width, row.outputWidth);
        EXPECT_EQ(tv.height, row.outputHeight);
        TVShows(file, 0, row.width, row.height, row.top, row.left);
        // The picture itself, margins transparent.
        Shows(MP4DecoderProbe::FirstPicture(*m_decoder), "alpha", file, 0, row.width, row.height, row.top, row.left);
        // The next file comes while this one plays ahead.
        EXPECT_TRUE(m_decoder->Play());
        ASSERT_TRUE(WaitForFrames(3));
    }
}

// A 4K video at 60 a second: its pictures are queued at the largest
// screen's size (ffmpeg's own scaling of the picture on the television),
// and no more of them than the queue's bytes hold (54 frames of 1280 x 960
// RGBA in 256 MiB), not a second and a half (90).
TEST_F(Decoder, A4KVideoIsQueuedAtTheScreensSize)
{
    const std::string file = MediaTest::Video("uhd60.mp4");
    ASSERT_TRUE(m_decoder->Open(file.c_str()));
    const int most = 54;
    EXPECT_EQ(MP4DecoderProbe::MaxQueued(*m_decoder), most);
    ASSERT_TRUE(WaitForFrames(1));
    m_decoder->Update(0.016);
    TVShows(file, 0, 1280, 720, 120, 0);
    m_decoder->Play();
    ASSERT_TRUE(WaitForFrames(static_cast<size_t>(most)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<glm::ivec3> sizes = MP4DecoderProbe::FrameSizes(*m_decoder);
    EXPECT_EQ(sizes.size(), static_cast<size_t>(most));
    for (const glm::ivec3& size : sizes)
        EXPECT_EQ(size, glm::ivec3(1280, 960, 1));
}

// Decoding runs a second and a half ahead: 45 pictures at 30 a second, 90
// for a file that gives no average rate; paused at the start, one.
TEST_F(Decoder, DecodesAheadASecondAndAHalf)
{
    const std::vector<std::pair<const char*, size_t>> rows = {{"hd.mp4", 45}, {"norate.m4v", 90}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.first);
        ASSERT_TRUE(m_decoder->Open(MediaTest::Video(row.first).c_str()));
        EXPECT_EQ(MP4DecoderProbe::MaxQueued(*m_decoder), static_cast<int>(row.second));
        ASSERT_TRUE(WaitForFrames(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(MP4DecoderProbe::Frames(*m_decoder), 1u);
        m_decoder->Play();
        ASSERT_TRUE(WaitForFrames(row.second));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(MP4DecoderProbe::Frames(*m_decoder), row.second);
    }
}

// Before Play the clock holds and every frame shows the first picture again;
// Play, Stop and Play go on from where it stopped; at the end the last
// picture stays until the file has rewound to its first, not playing.
TEST_F(Decoder, HoldsPlaysStopsAndEndsOnItsLastPicture)
{
    const std::string file = MediaTest::Video("hd.mp4");
    ASSERT_TRUE(m_decoder->Open(file.c_str()));
    ASSERT_TRUE(WaitForFrames(1));
    for (int i = 0; i < 3; ++i)
    {
        Mark();
        m_decoder->Update(0.1);
        EXPECT_EQ(ReadTV().width, 1280) << "the first picture is shown every frame";
        EXPECT_EQ(MP4DecoderProbe::Clock(*m_decoder), 0.0);
    }
    ASSERT_TRUE(m_decoder->Play());
    for (int i = 0; i < 31; ++i)
        ASSERT_TRUE(Step(1.0 / 60));
    EXPECT_NEAR(MP4DecoderProbe::Clock(*m_decoder), 31.0 / 60, 1e-9);
    EXPECT_FALSE(m_decoder->Stop());
    EXPECT_FALSE(m_decoder->GetIsPlaying());
    for (int i = 0; i < 5; ++i)
        m_decoder->Update(0.1);
    EXPECT_NEAR(MP4DecoderProbe::Clock(*m_decoder), 31.0 / 60, 1e-9);
    // 0.517 s: picture 15 (0.5 s), not its neighbours.
    const double shown = Psnr(file, 15);
    EXPECT_GE(shown, 40.0);
    EXPECT_GT(shown, Psnr(file, 14) + 3.0);
    EXPECT_GT(shown, Psnr(file, 16) + 3.0);
    EXPECT_TRUE(m_decoder->Play());
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Step(1.0 / 60));
    EXPECT_NEAR(MP4DecoderProbe::Clock(*m_decoder), 41.0 / 60, 1e-9);

    int steps = 0;
    while (steps < 400 && Step(1.0 / 30))
        ++steps;
    EXPECT_FALSE(m_decoder->GetIsPlaying());
    EXPECT_EQ(MP4DecoderProbe::Clock(*m_decoder), 0.0);
    TVShows(file, 59, 1280, 720, 120, 0);
    ASSERT_TRUE(WaitForFrames(1));
    m_decoder->Update(0.016);
    TVShows(file, 0, 1280, 720, 120, 0);
    EXPECT_TRUE(m_decoder->IsOpen());
}

// An animated GIF starts again after its last picture and keeps playing.
TEST_F(Decoder, AnAnimatedGifLoops)
{
    const std::string file = MediaTest::Video("anim.gif");
    ASSERT_TRUE(m_decoder->Open(file.c_str()));
    ASSERT_TRUE(m_decoder->Play());
    int restarts = 0;
    double last = 0.0;
    for (int i = 0; i < 60; ++i)
    {
        ASSERT_TRUE(Step(0.05)) << "stopped at step " << i;
        const double clock = MP4DecoderProbe::Clock(*m_decoder);
        restarts += clock < last;
        last = clock;
    }
    EXPECT_GE(restarts, 2);
    EXPECT_TRUE(m_decoder->GetIsPlaying());
}

// A file without sound plays silently ("Could not find audio stream" once);
// 5.1 is queued as stereo, ffmpeg's own mix-down; a file with sound is heard
// from the device whole.
TEST_F(Decoder, SoundAsTheFileHasIt)
{
    {
        OrvTest::StdoutCapture printed;
        ASSERT_TRUE(m_decoder->Open(MediaTest::Video("hd.mp4").c_str()));
        const std::string text = printed.Finish();
        const size_t found = text.find("Could not find audio stream");
        EXPECT_NE(found, std::string::npos) << text;
        EXPECT_EQ(text.find("Could not find audio stream", found + 1), std::string::npos) << text;
    }
    EXPECT_EQ(MP4DecoderProbe::Source(*m_decoder), nullptr);
    m_decoder->Play();
    for (int i = 0; i < 10; ++i)
        Step(1.0 / 30);
    EXPECT_TRUE(MP4DecoderProbe::QueuedSound(*m_decoder).empty());

    const std::string surround = MediaTest::Video("surround.mp4");
    ASSERT_TRUE(m_decoder->Open(surround.c_str()));
    EXPECT_EQ(MP4DecoderProbe::SoundChannels(*m_decoder), 2);
    m_decoder->Play();
    ASSERT_TRUE(WaitForFrames(45));
    const std::vector<uint8_t> sound = MP4DecoderProbe::QueuedSound(*m_decoder);
    const std::string raw = m_folder + "/surround.raw";
    OrvTest::WriteFile(raw, std::string(sound.begin(), sound.end()));
    const std::string reference = m_folder + "/surround-ffmpeg.raw";
    ASSERT_EQ(OrvTest::RunCommand("ffmpeg -nostdin -v error -y -i " + OrvTest::ShellQuote(surround) +
                                  " -ac 2 -f s16le " + OrvTest::ShellQuote(reference))
                  .exitCode,
              0);
    const OrvTest::ProcessResult compared = OrvTest::RunPython(std::string(MediaTest::kSoundAnalysis) + R"(
import sys
x = np.fromfile(sys.argv[1], '<i2').astype(float)
ref = np.fromfile(sys.argv[2], '<i2').astype(float)
if len(x) < 2 * 48000:
    print('short', len(x))
    sys.exit(1)
for c in range(2):
    start, score = locate(x[c::2][:48000], ref[c::2], 48000)
    print(start, score)
)",
                                                                 {raw, reference});
    ASSERT_EQ(compared.exitCode, 0) << compared.output;
    const std::vector<std::string> found = OrvTest::Words(compared.output);
    ASSERT_EQ(found.size(), 4u);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_NEAR(std::atof(found[2 * c].c_str()), 0.0, 0.01) << "channel " << c;
        EXPECT_GT(std::atof(found[2 * c + 1].c_str()), 0.99) << "channel " << c;
    }

    // Played in time, the device gives out the file's own sound, a rising
    // tone that places every piece of it: each 50 ms of the device's output
    // lies 50 ms further into ffmpeg's decoding than the one before, so no
    // chunk was skipped (AAC's chunks are short: eight buffers hold less
    // than the sound queued ahead).
    const std::string sweep = MediaTest::Video("sweep.mp4");
    const std::string decoded = m_folder + "/sweep-ffmpeg.raw";
    ASSERT_EQ(OrvTest::RunCommand("ffmpeg -nostdin -v error -y -i " + OrvTest::ShellQuote(sweep) + " -ac 1 -f s16le " +
                                  OrvTest::ShellQuote(decoded))
                  .exitCode,
              0);
    ASSERT_TRUE(m_decoder->Open(sweep.c_str()));
    EXPECT_EQ(MP4DecoderProbe::SoundChannels(*m_decoder), 1);
    ASSERT_NE(MP4DecoderProbe::Source(*m_decoder), nullptr);
    // Decoded ahead before the first frame: a sanitizer's decoding can be
    // slower than the sound at first, which is not what is tested here.
    m_decoder->Play();
    ASSERT_TRUE(WaitForFrames(45));
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    const Clock::time_point end = last + std::chrono::milliseconds(1200);
    // The longest frame: eight buffers of AAC hold 170 ms, and a frame much
    // later than that lets any source run dry (a loaded machine).
    double longest = 0.0;
    while (Clock::now() < end)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const Clock::time_point now = Clock::now();
        const double frame = std::chrono::duration<double>(now - last).count();
        longest = std::max(longest, frame);
        m_decoder->Update(frame);
        last = now;
    }
    StopEngine();
    const OrvTest::ProcessResult heard = OrvTest::RunPython(std::string(MediaTest::kSoundAnalysis) + R"(
import sys
from scipy.io import wavfile
rate, x = wavfile.read(sys.argv[1])
x = x.astype(float)
ref = np.fromfile(sys.argv[2], '<i2').astype(float)
loud = np.nonzero(np.abs(x) > 0.05 * 32767)[0]
if len(loud) < rate // 2:
    print('silent', len(loud))
    sys.exit(1)
played = x[loud[0]:loud[-1]]
# A run of silence inside the tone is a gap the source ran dry in.
quiet = np.abs(played) < 0.01 * 32767
runs = np.diff(np.concatenate(([0], quiet.astype(int), [0])))
lengths = np.nonzero(runs == -1)[0] - np.nonzero(runs == 1)[0]
step = rate // 20
found = [locate(played[i:i + step], ref, rate) for i in range(step, len(played) - 2 * step, step)]
starts = np.array([f[0] for f in found])
skips = int(np.sum(np.abs(np.diff(starts) - 0.05) > 0.001))
print(int(np.sum(lengths >= 48)), len(found), skips, min(f[1] for f in found))
gaps = np.nonzero(runs == 1)[0][lengths >= 48]
print('gaps at', *['%.3f s (%.1f ms)' % (g / rate, n * 1e3 / rate) for g, n in zip(gaps, lengths[lengths >= 48])])
)",
                                                              {DeviceFile(), decoded});
    ASSERT_EQ(heard.exitCode, 0) << heard.output;
    std::vector<std::string> played = OrvTest::Words(heard.output);
    ASSERT_GE(played.size(), 6u) << heard.output;
    played.resize(4);
    EXPECT_GE(std::atoi(played[1].c_str()), 15) << "the device played too little";
    if (longest < 0.1)
    {
        EXPECT_EQ(played[0], "0") << "gaps of 1 ms or more in the sound: " << heard.output;
        EXPECT_EQ(played[2], "0") << "pieces of the sound skipped: " << heard.output;
    }
    else
        std::printf("A frame of %.0f ms: gaps in the sound are not the decoder's.\n", longest * 1e3);
    EXPECT_GT(std::atof(played[3].c_str()), 0.95) << "the device's sound is not the file's";
}

// What the decoder cannot show is refused with its prompt and leaves it
// closed; a web address, or a local playlist naming one, is never fetched,
// by Open or by GetThumbnail (ffprobe, left to its own protocols, does).
TEST_F(Decoder, RefusesWhatItCannotShow)
{
    MediaTest::MediaServer server(MediaTest::Video("hd.mp4"));
    ASSERT_TRUE(server.Ok());
    const std::string playlist = m_folder + "/list.m3u8";
    OrvTest::WriteFile(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" + server.Url("listed.mp4") +
                                     "\n#EXT-X-ENDLIST\n");
    struct Row
    {
        std::string path;
        std::string prompt; // how it begins
        std::string printed;
    };
    const std::vector<Row> rows = {
        {MediaTest::Video("audioonly.mp4"), "Could not find video stream", "Could not find video stream"},
        {m_folder + "/missing.mp4", "Could not open file: No such file or directory", "Could not open file "},
        {server.Url("direct.mp4"), "Could not open file: ", "Could not open file "},
        {playlist, "Could not ", "Could not "},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.path);
        HidePrompt();
        OrvTest::StdoutCapture printed;
        EXPECT_FALSE(m_decoder->Open(row.path.c_str()));
        const std::string text = printed.Finish();
        EXPECT_NE(text.find(row.printed), std::string::npos) << text;
        EXPECT_EQ(PromptTitle().rfind(row.prompt, 0), 0u) << PromptTitle();
        EXPECT_FALSE(m_decoder->IsOpen());
        EXPECT_FALSE(m_decoder->Play());
        EXPECT_FALSE(m_decoder->GetIsPlaying());
        EXPECT_FALSE(m_decoder->GetThumbnail(row.path.c_str()).Valid());
    }
    EXPECT_FALSE(m_decoder->Stop());
    EXPECT_TRUE(server.Requests().empty()) << server.Requests().front();
    EXPECT_EQ(OrvTest::RunCommand("ffprobe -v quiet " + OrvTest::ShellQuote(server.Url("probe.mp4"))).exitCode, 0);
    const std::vector<std::string> requests = server.Requests(2000);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0], "GET /probe.mp4");
}

// A thumbnail is the file's first picture at its own size, written upright
// by WritePngFile; PIL reads it as ffmpeg's picture.
TEST_F(Decoder, ThumbnailsAreTheFirstPicture)
{
    EXPECT_FALSE(m_decoder->GetThumbnail((m_folder + "/missing.mp4").c_str()).Valid());
    EXPECT_FALSE(m_decoder->GetThumbnail(nullptr).Valid());
    for (const std::pair<const char*, glm::ivec3>& row :
         {std::make_pair("hd.mp4", glm::ivec3(1920, 1080, 1)), std::make_pair("anim.gif", glm::ivec3(642, 481, 1))})
    {
        SCOPED_TRACE(row.first);
        const std::string file = MediaTest::Video(row.first);
        const Raster thumbnail = m_decoder->GetThumbnail(file.c_str());
        ASSERT_TRUE(thumbnail.Valid());
        EXPECT_EQ(thumbnail.GetDataType(), Raster::RGBA8);
        EXPECT_EQ(thumbnail.GetSize(), row.second);
        const std::string png = m_folder + "/" + row.first + ".png";
        ASSERT_TRUE(WritePngFile(thumbnail, png, QX::Location::WorkingDir, false));
        const OrvTest::ProcessResult checked = OrvTest::RunPython(R"(
import sys
import numpy as np
from PIL import Image
image = Image.open(sys.argv[1])
w, h = image.size
got = np.asarray(image.convert('RGBA')).astype(float)
ref = np.fromfile(sys.argv[2], np.uint8).reshape(h, w, 4).astype(float)
def psnr(a, b):
    mse = np.mean((a[:, :, :3] - b[:, :, :3]) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)
print(w, h, psnr(got, ref), psnr(got[::-1], ref))
)",
                                                                  {png, Reference(file, 0)});
        ASSERT_EQ(checked.exitCode, 0) << checked.output;
        const std::vector<std::string> found = OrvTest::Words(checked.output);
        ASSERT_EQ(found.size(), 4u);
        EXPECT_EQ(std::atoi(found[0].c_str()), row.second.x);
        EXPECT_EQ(std::atoi(found[1].c_str()), row.second.y);
        EXPECT_GE(std::atof(found[2].c_str()), 40.0) << "upright";
        EXPECT_LT(std::atof(found[3].c_str()), 30.0) << "upside down";
    }
    EXPECT_FALSE(m_decoder->IsOpen()) << "a thumbnail opens nothing";
}

// While the queue is held, Update returns at once and shows nothing.
TEST_F(Decoder, UpdateNeverWaitsForTheQueue)
{
    ASSERT_TRUE(m_decoder->Open(MediaTest::Video("hd.mp4").c_str()));
    ASSERT_TRUE(WaitForFrames(1));
    Mark();
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    std::thread holder([&] {
        std::lock_guard<std::mutex> queue(MP4DecoderProbe::QueueLock(*m_decoder));
        std::unique_lock<std::mutex> lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(3), [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    const auto start = std::chrono::steady_clock::now();
    m_decoder->Update(0.1);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    holder.join();
    EXPECT_LT(took, 1.0);
    EXPECT_EQ(ReadTV().width, 4) << "something was shown";
    m_decoder->Update(0.1);
    EXPECT_EQ(ReadTV().width, 1280);
}

// A picture of another size than the stream began with (640 x 480, then
// 320 x 240) is skipped, never read past its planes.
TEST_F(Decoder, PicturesOfAnotherSizeAreSkipped)
{
    ASSERT_TRUE(m_decoder->Open(MediaTest::Video("resize.h264").c_str()));
    const FrameLayout layout = MP4DecoderProbe::Layout(*m_decoder);
    EXPECT_EQ(layout.outputWidth, 640);
    EXPECT_EQ(layout.outputHeight, 480);
    m_decoder->Play();
    ASSERT_TRUE(WaitForFrames(15));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<glm::ivec3> sizes = MP4DecoderProbe::FrameSizes(*m_decoder);
    EXPECT_EQ(sizes.size(), 15u);
    for (const glm::ivec3& size : sizes)
        EXPECT_EQ(size, glm::ivec3(640, 480, 1));
}

// The video's sound goes on after the output device is replaced: the
// decoder makes its source anew in the new context.
TEST_F(Decoder, SoundGoesOnAfterAnOutputSwitch)
{
    ASSERT_TRUE(m_decoder->Open(MediaTest::Video("hdsound.mp4").c_str()));
    m_decoder->Play();
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(Step(1.0 / 30));
    AudioDeviceSelector* selector = m_core->GetAudioDeviceSelector();
    ASSERT_TRUE(selector->SetOutputDevice(selector->GetCurrentOutputDeviceName()));
    ASSERT_TRUE(MP4DecoderProbe::Source(*m_decoder)->IsStale());
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(Step(1.0 / 30));
    AudioStreamSource* source = MP4DecoderProbe::Source(*m_decoder);
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->IsStale());
    EXPECT_EQ(alIsSource(source->GetSource()), AL_TRUE);
    // The sound is decoded on a worker, which may trail the pictures on a
    // loaded machine: updates that hold the clock give it time.
    ALint queued = 0;
    ALint processed = 0;
    for (int i = 0; i < 500 && queued + processed == 0; ++i)
    {
        if (i > 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            m_decoder->Update(0.0);
        }
        alGetSourcei(source->GetSource(), AL_BUFFERS_QUEUED, &queued);
        alGetSourcei(source->GetSource(), AL_BUFFERS_PROCESSED, &processed);
    }
    EXPECT_GT(queued + processed, 0);
}
} // namespace
