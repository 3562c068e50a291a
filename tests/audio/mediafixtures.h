#pragma once

#include <string>
#include <vector>

#include "common/testsupport.h"

// Sound and video files the tests play, made by the ffmpeg command once and
// kept in the build tree, and the numpy pieces that read what came out.
namespace MediaTest
{
// The gliding tone of the click tracks: its frequency at a second of the
// file (400 Hz rising 2 Hz a second). The right channel of the stereo track
// glides from 600 Hz instead.
double ToneFrequency(double seconds, bool right = false);

// A 60-second MP3 of the gliding tone with a click every second, at k + 0.5
// seconds: "mono" (48000 Hz) or "stereo" (44100 Hz, the two channels apart).
std::string ClickTrack(const std::string& channels);
// An hour of the stereo track at 48000 Hz: a minute's MP3 frames sixty times
// over.
std::string HourTrack();

// Videos by name: "hd.mp4" (testsrc 1920 x 1080, 30 fps, 2 s, with B-frames,
// no sound), "hdsound.mp4" (the same with an AAC 440 Hz tone), "tall.mp4"
// (1080 x 1920, 1 s), "sound.mp4" (320 x 240 with an AAC 440 Hz tone, 2 s), "anim.gif" (642 x 481, 3 pictures at 10 fps),
// "surround.mp4" (320 x 240 with 5.1 AAC: a tone of its own per channel),
// "audioonly.mp4" (AAC only), "norate.m4v" (raw MPEG-4 video, 120 pictures,
// no average frame rate), "resize.h264" (15 pictures of 640 x 480, then 15
// of 320 x 240).
std::string Video(const std::string& name);

// A web server on 127.0.0.1 that answers every path with one file and
// prints "GET <path>" for each request.
class MediaServer
{
public:
    explicit MediaServer(const std::string& file);
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;
    bool Ok() const { return !m_port.empty(); }
    std::string Url(const std::string& name) const;
    // The requests seen so far, waiting up to the time for one more.
    std::vector<std::string> Requests(int milliseconds = 300);

private:
    OrvTest::ChildProcess m_child;
    std::string m_port;
    std::vector<std::string> m_requests;
};

// The python side: clicks(x, rate) is the onsets (seconds) of the clicks in
// samples x (float, one channel); locate(piece, reference, rate) where the
// piece starts in the reference (seconds) and the normalised correlation
// there, over the whole reference; peak(x, rate) the strongest frequency.
extern const char* const kSoundAnalysis;
} // namespace MediaTest
