#pragma once

// What the audio sources' FFmpeg readers share: owned frames and packets,
// error texts, opening local files only, and taking a decoder's frames.

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/ffmpeg/ffmpeg.h"

namespace FFmpegSupport
{
struct FrameDeleter
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

inline std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Local files only: names come from presentations, the world state and
// hosts, and must never reach the network or another protocol.
inline int OpenLocalInput(AVFormatContext** context, const char* path)
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int result = avformat_open_input(context, path, nullptr, &options);
    av_dict_free(&options);
    return result;
}

enum class Received
{
    Drained, // the decoder wants more input or has given its last frame
    Stopped, // take asked to stop
    Failed,  // a decoding error: the caller reports it in its own log
};

// Hands every frame the decoder has ready to take(frame), which answers
// false to stop early (it unreferences the frame itself).
template <typename Take>
Received ReceiveFrames(AVCodecContext* decoder, AVFrame* frame, Take take)
{
    for (;;)
    {
        const int received = avcodec_receive_frame(decoder, frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return Received::Drained;
        if (received < 0)
            return Received::Failed;
        if (!take(frame))
            return Received::Stopped;
    }
}

// A thread that is running when this returns. The thread owns the promise:
// a signal on the caller's stack could still be in use by the thread when
// the caller has gone on.
template <typename Body>
std::thread StartedThread(Body body)
{
    std::promise<void> started;
    std::future<void> running = started.get_future();
    std::thread thread([body = std::move(body), started = std::move(started)]() mutable {
        started.set_value();
        body();
    });
    running.wait();
    return thread;
}
} // namespace FFmpegSupport
