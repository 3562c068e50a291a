// The room television's video and the sound-track player at work, in a
// running engine (wave back end into /dev/null; needs $DISPLAY, Xvfb):
//  - 10 s of a 1920 x 1080, 30 fps video updated at 90 frames a second: the
//    worst and median time of MP4Decoder::Update, and how many pictures
//    were shown and how many skipped as late, next to one upload of a
//    finished 1920 x 1440 picture to the television;
//  - the peak memory of a 3840 x 2160 video at 60 fps with its queue of
//    pictures full, then played for a second, next to the same of a video
//    of the television's own size (640 x 420);
//  - a seek to minute 50 of a 60-minute MP3: how long Seek blocks and how
//    long until the first chunk from there is queued, next to
//    `ffmpeg -ss 3000 -i FILE -t 0.1 -f null -` (which seeks by the bitrate
//    instead of decoding from the start).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "audio/audioplayer.h"
#include "audio/mp4decoder.h"
#include "benchsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "multiplayer/roommanager.h"

class MP4DecoderProbe
{
public:
    // Pictures due by the clock after a step of dt.
    static int DueAfter(MP4Decoder& decoder, double dt)
    {
        std::lock_guard<std::mutex> lock(decoder.m_queueMutex);
        int due = 0;
        for (const VideoFrame& frame : decoder.m_frames)
            due += static_cast<double>(frame.timestamp) * decoder.m_videoTimeBase <= decoder.m_clock + dt;
        return due;
    }
    static size_t Frames(MP4Decoder& decoder)
    {
        std::lock_guard<std::mutex> lock(decoder.m_queueMutex);
        return decoder.m_frames.size();
    }
};

class AudioPlayerProbe
{
public:
    static bool Queued(AudioPlayer& player)
    {
        std::lock_guard<std::mutex> lock(player.m_queueMutex);
        return !player.m_chunks.empty();
    }
    static double OldestStart(AudioPlayer& player)
    {
        std::lock_guard<std::mutex> lock(player.m_queueMutex);
        return player.m_chunks.empty() ? -1.0
                                       : static_cast<double>(player.m_chunks.front().presentationTimestamp) *
                                             av_q2d(player.m_chunkTimeBase);
    }
};

namespace
{
using Clock = std::chrono::steady_clock;

bool Shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}
} // namespace

int main()
{
    if (!std::getenv("DISPLAY"))
    {
        std::printf("No $DISPLAY: run under xvfb-run -a.\n");
        return 0;
    }
    const std::string folder = "/tmp/bench_playback";
    Shell("mkdir -p " + folder);
    const std::string video = folder + "/hd10.mp4";
    const std::string minute = folder + "/minute.mp3";
    const std::string hour = folder + "/hour.mp3";
    const std::string uhd = folder + "/uhd60.mp4";
    const std::string tv = folder + "/tv60.mp4";
    if (!Shell("test -s " + video + " || ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1920x1080:rate=30:"
               "duration=10 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -c:v libx264 -preset "
               "veryfast -pix_fmt yuv420p -c:a aac -shortest " +
               video) ||
        !Shell("test -s " + hour + " || { ffmpeg -nostdin -v error -y -f lavfi -i 'aevalsrc=0.2*sin(2*PI*440*t)|"
               "0.2*sin(2*PI*660*t):s=48000:d=60' -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 " +
               minute + " && for i in $(seq 60); do cat " + minute + "; done >" + hour + "; }") ||
        !Shell("test -s " + uhd + " || ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=3840x2160:rate=60:"
               "duration=3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + uhd) ||
        !Shell("test -s " + tv + " || ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x420:rate=60:"
               "duration=3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + tv))
    {
        std::printf("ffmpeg could not make the files.\n");
        return 1;
    }

    const char* conf = "/tmp/bench_playback_alsoft.conf";
    if (FILE* f = std::fopen(conf, "w"))
    {
        std::fputs("[general]\ndrivers=wave\nchannels=stereo\n[wave]\nfile=/dev/null\n", f);
        std::fclose(f);
    }
    setenv("ALSOFT_CONF", conf, 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    unsetenv("ORVANE_MICROPHONE");
    setenv("ORVANE_RESOURCES", ORV_RESOURCE_FOLDER, 1);
    std::unique_ptr<ExecutionDriver> driver(new ExecutionDriver());
    driver->SetShowSplash(false);
    if (driver->Initialize(false) != 0)
    {
        std::printf("The engine did not start.\n");
        return 1;
    }
    Core* core = driver->GetApp()->GetCore();
    MP4Decoder* decoder = core->GetMP4Decoder();
    RoomManager* room = core->GetRoom();

    // Baseline: showing one finished picture, as Update does when one is due.
    Raster picture = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(1920, 1440, 1));
    std::vector<double> uploads;
    for (int i = 0; i < 60; ++i)
    {
        const Clock::time_point start = Clock::now();
        room->DisplayRaster(Raster(picture), true);
        uploads.push_back(Since(start));
    }
    std::sort(uploads.begin(), uploads.end());

    if (!decoder->Open(video.c_str()))
    {
        std::printf("The decoder could not open the video.\n");
        return 1;
    }
    // Playing from a full queue, as after a while of playback.
    decoder->Play();
    for (int i = 0; i < 500 && MP4DecoderProbe::Frames(*decoder) < 45; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<double> updates;
    std::vector<double> showing;
    int shown = 0;
    int skipped = 0;
    const double step = 1.0 / 90;
    const Clock::time_point begin = Clock::now();
    Clock::time_point next = begin;
    while (Since(begin) < 10.0 && decoder->GetIsPlaying())
    {
        next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(step));
        std::this_thread::sleep_until(next);
        const int due = MP4DecoderProbe::DueAfter(*decoder, step);
        const Clock::time_point start = Clock::now();
        decoder->Update(step);
        updates.push_back(Since(start));
        if (due > 0)
            showing.push_back(updates.back());
        shown += due > 0;
        skipped += std::max(0, due - 1);
    }
    decoder->Close();
    std::sort(updates.begin(), updates.end());
    std::sort(showing.begin(), showing.end());
    if (showing.empty())
        showing.push_back(0.0);
    std::printf("video, 1920 x 1080 at 30 fps, 10 s at 90 updates a second: Update median %.2f ms (%.2f ms when it "
                "shows a picture), worst %.2f ms; %d pictures shown, %d skipped as late (of 300)\n",
                updates[updates.size() / 2] * 1e3, showing[showing.size() / 2] * 1e3, updates.back() * 1e3, shown,
                skipped);
    std::printf("baseline, showing one finished 1920 x 1440 picture: median %.2f ms, worst %.2f ms\n",
                uploads[uploads.size() / 2] * 1e3, uploads.back() * 1e3);

    // Memory: the rise of the peak resident size over a play of each file.
    const auto playPeak = [&](const std::string& file, size_t& frames) {
        decoder->Close();
        OrvBench::ResetPeakRSS();
        const double before = OrvBench::PeakMiB();
        frames = 0;
        if (!decoder->Open(file.c_str()))
            return -1.0;
        decoder->Play();
        // The queue filled as far as the decoder goes ahead (a 4K picture
        // decodes slower than it plays here), then a second of playing.
        const Clock::time_point filling = Clock::now();
        size_t last = 0;
        Clock::time_point grew = filling;
        while (Since(filling) < 20.0 && Since(grew) < 1.0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const size_t now = MP4DecoderProbe::Frames(*decoder);
            if (now > last)
            {
                last = now;
                grew = Clock::now();
            }
        }
        const Clock::time_point start = Clock::now();
        Clock::time_point at = start;
        while (Since(start) < 1.0 && decoder->GetIsPlaying())
        {
            at += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
            std::this_thread::sleep_until(at);
            decoder->Update(1.0 / 60);
            frames = std::max(frames, MP4DecoderProbe::Frames(*decoder));
        }
        decoder->Close();
        return OrvBench::PeakMiB() - before;
    };
    size_t uhdFrames = 0;
    size_t tvFrames = 0;
    const double uhdPeak = playPeak(uhd, uhdFrames);
    const double tvPeak = playPeak(tv, tvFrames);
    std::printf("\nvideo, 3840 x 2160 at 60 fps, queue full: peak memory +%.0f MiB, at most %zu pictures queued\n",
                uhdPeak, uhdFrames);
    std::printf("baseline, the television's 640 x 420 at 60 fps, queue full: peak memory +%.0f MiB, at most %zu "
                "pictures queued\n",
                tvPeak, tvFrames);

    AudioPlayer player(core);
    if (!player.Open(hour))
    {
        std::printf("The player could not open the hour.\n");
        return 1;
    }
    for (int i = 0; i < 500 && !AudioPlayerProbe::Queued(player); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Clock::time_point asked = Clock::now();
    player.Seek(3000.0);
    const double blocked = Since(asked);
    while (AudioPlayerProbe::OldestStart(player) < 0.0 && Since(asked) < 120.0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double ready = Since(asked);
    const double landed = AudioPlayerProbe::OldestStart(player);
    const OrvBench::ChildRun ffmpeg =
        OrvBench::RunChild({"ffmpeg", "-nostdin", "-v", "error", "-ss", "3000", "-i", hour, "-t", "0.1", "-f", "null", "-"}, true);
    std::printf("seek to minute 50 of 60 (MP3, 48000 Hz stereo): Seek blocks %.1f ms, first chunk (at %.2f s) "
                "queued after %.2f s\n",
                blocked * 1e3, landed, ready);
    std::printf("baseline, ffmpeg -ss 3000 -t 0.1 (the first 0.1 s from there): %.2f s%s\n", ffmpeg.seconds,
                ffmpeg.ok ? "" : " (failed)");
    return 0;
}
