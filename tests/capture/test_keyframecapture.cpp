// The MP4 receiver on numpy's frames (each numbered in blocks) and a 440 Hz
// tone: ffprobe reads the streams and counts the frames, ffmpeg decodes them
// for numpy to compare, picture by picture and by the tone's spectrum. Its
// frame clock, end and sound accumulator; a file that cannot be opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/keyframecapturereceiver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"

namespace
{
// The largest 32-bit int, passed as the end time wherever a test must not be stopped by the clock.
constexpr int kNoEnd = 2147483647;

// numpy's frames: frame k holds the bits of k as eight grey blocks in its
// upper half, over a green lower half; written top row first.
const char* const kMakeFrames = R"(
import sys
import numpy as np
width, height, count, rate, seconds = (int(v) for v in sys.argv[2:7])
frames = np.zeros((count, height, width, 3), np.uint8)
for k in range(count):
    for bit in range(8):
        if (k >> bit) & 1:
            frames[k, :height // 2, bit * width // 8:(bit + 1) * width // 8] = 235
    frames[k, height // 2:] = (40, 180, 60)
frames.tofile(sys.argv[1] + '/frames.rgb')
t = np.arange(rate * seconds // 30) / rate
(np.sin(2 * np.pi * 440 * t) * 12000).astype('<i2').tofile(sys.argv[1] + '/tone.s16')
)";

// What ffprobe and the decoded streams say, against numpy's frames: the
// pushed frame numbers (only the good ones) come in argv.
const char* const kCheck = R"(
import json, subprocess, sys
import numpy as np
path, folder, codec, width, height, fps, rate = sys.argv[1:8]
width, height, fps, rate = int(width), int(height), int(fps), int(rate)
expected = [int(k) for k in sys.argv[8].split(',')]
samples = int(sys.argv[9])
probe = json.loads(subprocess.run(['ffprobe', '-v', 'error', '-count_frames', '-show_streams', '-show_format',
                                   '-of', 'json', path], capture_output=True, check=True).stdout)
video = [s for s in probe['streams'] if s['codec_type'] == 'video']
audio = [s for s in probe['streams'] if s['codec_type'] == 'audio']
problems = []
def check(ok, text):
    if not ok:
        problems.append(text)
check(len(video) == 1 and len(audio) == 1, 'streams %s' % [s['codec_type'] for s in probe['streams']])
v, a = video[0], audio[0]
check(v['codec_name'] == codec, 'codec %s' % v['codec_name'])
check((v['width'], v['height']) == (width, height), 'size %sx%s' % (v['width'], v['height']))
check(v['r_frame_rate'] == '%d/1' % fps, 'rate %s' % v['r_frame_rate'])
check(int(v['nb_read_frames']) == len(expected), 'frames %s' % v['nb_read_frames'])
check(a['codec_name'] == 'aac' and int(a['channels']) == 1 and int(a['sample_rate']) == rate,
      'audio %s %s %s' % (a['codec_name'], a['channels'], a['sample_rate']))
period = 1.0 / fps
check(abs(float(v['duration']) - len(expected) * period) < period, 'video duration %s' % v['duration'])
check(abs(float(a['duration']) - samples / rate) < period, 'audio duration %s' % a['duration'])
# Every frame at its own time: pts k / fps.
times = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v', '-show_entries', 'frame=pts_time',
                        '-of', 'csv=p=0', path], capture_output=True, check=True, text=True).stdout.split()
check([round(float(t.split(',')[0]) * fps) for t in times] == list(range(len(expected))), 'times %s' % times[:50])
frames = np.fromfile(folder + '/frames.rgb', np.uint8).reshape(-1, height, width, 3).astype(np.float64)
raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
                     capture_output=True, check=True).stdout
decoded = np.frombuffer(raw, np.uint8).reshape(-1, height, width, 3).astype(np.float64)
check(len(decoded) == len(expected), 'decoded %d' % len(decoded))
for j, k in enumerate(expected[:len(decoded)]):
    error = np.abs(decoded[j] - frames[k]).mean()
    check(error < 3, 'frame %d (pushed %d) differs by %.2f' % (j, k, error))
sound = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-vn', '-f', 's16le', '-ac', '1', '-'],
                       capture_output=True, check=True).stdout
tone = np.frombuffer(sound, '<i2').astype(np.float64)
spectrum = np.abs(np.fft.rfft(tone))
peak = np.fft.rfftfreq(len(tone), 1.0 / rate)[np.argmax(spectrum)]
check(abs(peak - 440) < 3, 'peak at %.1f Hz' % peak)
print('\n'.join(problems) if problems else 'ok')
)";

// The frame of numpy's file, stored bottom row first with rows padded to 4.
Raster LoadFrame(const std::string& bytes, int k, int width, int height)
{
    // Row y of the raster takes row height - 1 - y of picture k, which turns numpy's top-first
    // order into bottom-first. The copy goes row by row through GetScanLinePtr because the file's
    // rows are packed while the raster's are padded, so one copy of the whole picture would shear
    // it.
    Raster frame = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(width, height, 1));
    const size_t row = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        std::copy_n(bytes.data() + (static_cast<size_t>(k) * height + (height - 1 - y)) * row, row,
                    frame.GetScanLinePtr(y, 0));
    return frame;
}

// The settings are static and outlast a test, so each test sets them itself, and does so before it
// constructs a receiver: a frame rate of 0 already shows in the state of a newly built one.
void SetCaptureConfig(const std::string& mode, int frameRate)
{
    ConfigManager::SetStringVariable("videoCaptureMode", mode);
    ConfigManager::SetIntVariable("captureFrameRate", frameRate);
    ConfigManager::SetFloatVariable("captureBitRateMbps", 8.0f);
}
} // namespace

// Frames pushed as marked ('.' a good frame, 'e' an empty raster, 's' a frame
// of another size, 'r' an R8 frame), with the tone pushed in the audio
// scene's 2708-byte chunks alongside.
TEST(KeyFrameCapture, FramesAndToneReachTheFileWhole)
{
    struct Case
    {
        const char* mode;
        const char* codec;
        int frameRate;
        int sampleRate;
        std::string pushes;
    };
    // The mode decides the expected codec. In the first case 45 frames are pushed but 38 are good,
    // so the file must hold 38 pictures at times 0/30 to 37/30 without gaps. In the last case the
    // first push is empty, so pushed frame 1 becomes the picture at time 0.
    const Case cases[] = {
        {"Normal", "h264", 30, 48000, std::string(20, '.') + "eeeee" + std::string(18, '.') + "sr"},
        {"Anaglyph", "h264", 24, 12000, std::string(24, '.')},
        {"Mono 360", "hevc", 30, 12000, std::string(12, '.')},
        {"Stereo 180", "hevc", 30, 48000, "e" + std::string(8, '.')},
    };
    // The width is even, as the encoder needs, but 158 * 3 = 474 bytes is not a multiple of 4, so
    // every raster row carries 2 bytes of padding that must not leak into the picture.
    const int width = 158;
    const int height = 90;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        const std::string folder = OrvTest::MakeScratchDir("mp4");
        const int count = static_cast<int>(c.pushes.size());
        // The last argument is the tone's length in thirtieths of a second, the unit the script
        // divides by. 45 pushes at 30 per second give 45, so 1.5 s or 72000 samples at 48000 Hz;
        // 24 pushes at 24 per second give 30, so 1 s.
        const OrvTest::ProcessResult made = OrvTest::RunPython(
            kMakeFrames, {folder, std::to_string(width), std::to_string(height), std::to_string(count),
                          std::to_string(c.sampleRate), std::to_string(count * 30 / c.frameRate)});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::string frames = OrvTest::ReadFile(folder + "/frames.rgb");
        const std::string tone = OrvTest::ReadFile(folder + "/tone.s16");
        SetCaptureConfig(c.mode, c.frameRate);
        // Collects the numbers of the good frames as a comma-separated list, which the check
        // script uses to pair each decoded picture with the numpy frame it came from.
        std::string good;
        {
            // The receiver lives in its own block because no call here closes the file: it has to
            // be destroyed, and the MP4 completed, before ffprobe opens it below.
            KeyFrameCaptureReceiver receiver(folder + "/clip", glm::ivec2(width, height), c.sampleRate, kNoEnd, nullptr);
            ASSERT_EQ(receiver.GetFilePath(), folder + "/clip.mp4");
            size_t sent = 0;
            for (int k = 0; k < count; ++k)
            {
                const char kind = c.pushes[static_cast<size_t>(k)];
                if (kind == '.')
                {
                    receiver.PushFrame(LoadFrame(frames, k, width, height));
                    good += (good.empty() ? "" : ",") + std::to_string(k);
                }
                else if (kind == 'e')
                    receiver.PushFrame(Raster());
                else if (kind == 's')
                    receiver.PushFrame(Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(width / 2, height, 1)));
                else
                    receiver.PushFrame(Raster::ConstructEmpty(Raster::R8, glm::ivec3(width, height, 1)));
                // The clock moves on by one frame for every kind of push, rejected ones included,
                // so it follows k and not the number of pictures written.
                EXPECT_FLOAT_EQ(receiver.GetNextFrameTime(), static_cast<float>(k + 1) / c.frameRate);
                // The sound up to the next frame's time.
                const size_t due = std::min(tone.size(), static_cast<size_t>(k + 1) * tone.size() / count) & ~size_t(1);
                while (sent < due)
                {
                    const size_t chunk = std::min<size_t>(2708, due - sent);
                    receiver.PushAudioBuffer(reinterpret_cast<const uint8_t*>(tone.data() + sent),
                                             static_cast<int>(chunk));
                    sent += chunk;
                }
            }
            EXPECT_FALSE(receiver.IsDone());
        }
        const OrvTest::ProcessResult checked = OrvTest::RunPython(
            kCheck, {folder + "/clip.mp4", folder, c.codec, std::to_string(width), std::to_string(height),
                     std::to_string(c.frameRate), std::to_string(c.sampleRate), good,
                     std::to_string(tone.size() / 2)});
        // The script prints either ok or one line for each mismatch, so comparing the output
        // instead of the exit code puts the reasons into the test's failure message.
        EXPECT_EQ(checked.output, "ok\n");
    }
}

// The end counts written and empty frames alike, against seconds after
// SetEndTime and milliseconds from the constructor; 2^31 - 1 never ends.
TEST(KeyFrameCapture, TheEndCountsEveryFrame)
{
    struct Case
    {
        int constructorEndMs;
        int setEnd; // -1: not called
        int framesBefore; // pushed before SetEndTime
        int framesAfter;
        bool doneBefore;
        bool doneAfter;
    };
    // Done means that frames / 30 is strictly greater than the end. With an end of 1000 ms, 30
    // frames reach exactly 1 s and are not done, while the 31st is. An end of 0 still needs one
    // frame. The case that passes kNoEnd to SetEndTime matters because that many seconds, turned
    // into milliseconds, would not fit a 32-bit int.
    const Case cases[] = {
        {kNoEnd, 0, 0, 0, false, false}, // no frame yet
        {kNoEnd, 0, 0, 1, false, true},  {kNoEnd, 0, 3, 0, false, true},
        {kNoEnd, kNoEnd, 0, 300, false, false}, {kNoEnd, -1, 400, 0, false, false},
        {1000, -1, 30, 0, false, false}, {1000, -1, 31, 0, true, true},
        {kNoEnd, 1, 30, 1, false, true}, {kNoEnd, 2, 31, 0, false, false},
    };
    SetCaptureConfig("Normal", 30);
    const std::string folder = OrvTest::MakeScratchDir("ends");
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(n);
        // The counter in the name gives each receiver a file of its own, so no case reopens the
        // output of an earlier one.
        KeyFrameCaptureReceiver receiver(folder + "/end" + std::to_string(n++), glm::ivec2(32, 32), 48000,
                                         c.constructorEndMs, nullptr);
        for (int i = 0; i < c.framesBefore; ++i)
            receiver.PushFrame(Raster());
        // Checked before SetEndTime, so the row with 3 frames and an end of 0 shows that setting
        // the end can by itself finish a receiver, without another push.
        EXPECT_EQ(receiver.IsDone(), c.doneBefore);
        if (c.setEnd >= 0)
            receiver.SetEndTime(c.setEnd);
        for (int i = 0; i < c.framesAfter; ++i)
            receiver.PushFrame(Raster());
        EXPECT_EQ(receiver.IsDone(), c.doneAfter);
    }
    // 45 frames of which 5 empty at 30 per second: the next frame is due at
    // 1.5 s.
    KeyFrameCaptureReceiver receiver(folder + "/clock", glm::ivec2(32, 32), 48000, kNoEnd, nullptr);
    // The empty ones are frames 0, 9, 18, 27 and 36. Counting only the 40 written frames would
    // give 1.33 s instead of 1.5 s.
    for (int i = 0; i < 45; ++i)
        receiver.PushFrame(i % 9 == 0 ? Raster() : Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(32, 32, 1)));
    EXPECT_FLOAT_EQ(receiver.GetNextFrameTime(), 1.5f);
}

// The sound waits for whole encoder frames of 1024 samples (2048 bytes).
TEST(KeyFrameCapture, SoundWaitsForWholeEncoderFrames)
{
    struct Case
    {
        std::vector<int> pushes;
        int waiting;
        int64_t samples;
    };
    // Whatever does not fill 2048 bytes stays waiting and joins the next push: 3000 leaves 952,
    // and 1200 more make 2152, one more encoder frame with 104 left. 2047 followed by 1 shows that
    // an odd split between pushes is carried over as well. A zero or negative length adds nothing.
    const Case cases[] = {
        {{3000}, 952, 1024},
        {{3000, 1200}, 104, 2048},
        {{2047}, 2047, 0},
        {{2047, 1}, 0, 1024},
        {{2708, 2708, 2708}, 8124 - 3 * 2048, 3072},
        {{0, -5}, 0, 0},
    };
    SetCaptureConfig("Normal", 30);
    const std::string folder = OrvTest::MakeScratchDir("sound");
    const std::vector<uint8_t> silence(10000, 0);
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(n);
        KeyFrameCaptureReceiver receiver(folder + "/s" + std::to_string(n++), glm::ivec2(32, 32), 48000, kNoEnd,
                                         nullptr);
        for (int bytes : c.pushes)
            receiver.PushAudioBuffer(silence.data(), bytes);
        // The two counters complement each other: samples written * 2 plus the bytes waiting
        // equals the bytes accepted. No picture is pushed in this test, so sound does not wait for
        // video.
        EXPECT_EQ(receiver.GetAudioBytesWaiting(), c.waiting);
        EXPECT_EQ(receiver.GetSamplesWritten(), c.samples);
    }
}

// A file that cannot be made, or a size the encoder cannot take: no file,
// no path, done at once, and frames and sound are ignored.
TEST(KeyFrameCapture, AReceiverThatCannotWriteIsDoneAtOnce)
{
    SetCaptureConfig("Normal", 30);
    const std::string folder = OrvTest::MakeScratchDir("unwritable");
    // A plain file, so that the second case below asks for a clip inside something that is not a
    // folder.
    OrvTest::WriteFile(folder + "/file", "x");
    struct Case
    {
        std::string path;
        glm::ivec2 size;
        int frameRate;
    };
    // The first two cases fail on the path, through a missing folder and a file used as a folder.
    // The last two have a path that could be written but fail on an odd width of 63 and on a frame
    // rate of 0.
    const Case cases[] = {
        {folder + "/missing/deeper/clip", {64, 36}, 30},
        {folder + "/file/clip", {64, 36}, 30},
        {folder + "/odd", {63, 36}, 30},
        {folder + "/norate", {64, 36}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        SetCaptureConfig("Normal", c.frameRate);
        KeyFrameCaptureReceiver receiver(c.path, c.size, 48000, kNoEnd, nullptr);
        EXPECT_TRUE(receiver.IsDone());
        EXPECT_EQ(receiver.GetFilePath(), "");
        EXPECT_FALSE(receiver.IsFrameNeeded());
        // The frame has the receiver's own size and a valid format, and the sound below fills two
        // encoder frames of 2048 bytes. Neither can be turned away as bad input, so both calls
        // reach the state without an open file and must simply return.
        receiver.PushFrame(Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(c.size, 1)));
        const std::vector<uint8_t> silence(4096, 0);
        receiver.PushAudioBuffer(silence.data(), 4096);
    }
    // The listing covers the scratch folder itself, where the odd and norate cases would leave
    // their clips if a file were created before the settings were refused.
    EXPECT_FALSE(OrvTest::RunCommand("ls " + OrvTest::ShellQuote(folder)).output.find(".mp4") != std::string::npos);
}
