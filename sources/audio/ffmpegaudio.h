#pragma once

// Settings shared by the recorder and the MP3 utilities' outputs.
#include "platform/ffmpeg/ffmpeg.h"

namespace AudioEncoding
{
// Bit rate asked of every output: the data rate of 48000 Hz 16-bit mono.
constexpr int64_t k_bitRate = 768000;
// Frame size given to encoders that take any (PCM).
constexpr int k_pcmFrameSize = 1354;

// 16-bit mono at that rate: packed samples where the encoder takes them,
// else planar (for one channel the same bytes); the bit rate within what the
// encoder can do; the global header when the container asks for it.
void Configure(AVCodecContext* encoder, const AVCodec* codec, const AVOutputFormat* container, int sampleRate);
// Opens the output file for writing through the "file" protocol only.
int OpenFileForWriting(AVFormatContext* output, const char* path);
} // namespace AudioEncoding
