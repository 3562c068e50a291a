// Audio files from outside: the bytes as a file whose loudness the narration
// waveform asks for, and as captured microphone chunks that the wave writer
// turns into a file. Magnitudes come from whole blocks only; the wave file
// holds every chunk.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/audioscene.h"
#include "audio/mp3utils.h"
#include "audio/wavewriter.h"
#include "fuzzsupport.h"

#include "platform/ffmpeg/ffmpeg.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = OrvFuzz::WriteFile("input.audio", data, size);
    const FloatIntListPair magnitudes = MP3Utils::GetAudioMagnitudes(path, 300);
    for (int32_t value : magnitudes.second)
        OrvFuzz::Require(value >= 0 && value <= 32768);

    WaveWriter writer;
    writer.SetPath(OrvFuzz::Scratch() + "/chunks.txt", QX::Location::WorkingDir);
    size_t chunks = 0;
    for (size_t at = 0; at < size; at += AudioScene::k_audioBufferBytes, ++chunks)
    {
        const size_t left = size - at;
        writer.Append(data + at, static_cast<int>(left < AudioScene::k_audioBufferBytes
                                                      ? left
                                                      : static_cast<size_t>(AudioScene::k_audioBufferBytes)));
    }
    OrvFuzz::Require(writer.Write() == (chunks > 0));
    if (chunks > 0)
    {
        const std::string wave = OrvFuzz::Scratch() + "/chunks.wav";
        FILE* in = std::fopen(wave.c_str(), "rb");
        OrvFuzz::Require(in != nullptr);
        std::fseek(in, 0, SEEK_END);
        OrvFuzz::Require(std::ftell(in) == static_cast<long>(44 + chunks * AudioScene::k_audioBufferBytes));
        std::fclose(in);
    }
    return 0;
}
