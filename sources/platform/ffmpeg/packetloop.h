#pragma once

#include "platform/ffmpeg/ffmpeg.h"

namespace FFmpegPackets
{
// Sends the decoder every packet of one stream of the input, in order, then
// the end of the stream. After each packet taken(sent) runs, sent false
// when the decoder refused the packet, and answers whether to read on; after
// the end, taken(true) once more. False when taken stopped the reading (the
// end is then not sent).
template <typename Taken>
bool Decode(AVFormatContext* input, int stream, AVCodecContext* decoder, AVPacket* packet, Taken taken)
{
    while (av_read_frame(input, packet) >= 0)
    {
        // Only the stream's own packets: another stream's would be decoded
        // as this one's.
        if (packet->stream_index != stream)
        {
            av_packet_unref(packet);
            continue;
        }
        const int sent = avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        if (!taken(sent >= 0))
            return false;
    }
    avcodec_send_packet(decoder, nullptr);
    taken(true);
    return true;
}
} // namespace FFmpegPackets
