// Sound and video files from presentations and supplemental files: the bytes
// as a file that the sound-track player opens and decodes (a few bounded
// passes, a seek and a tempo change), that the video decoder opens and
// decodes, and whose thumbnail is asked for. Every chunk holds whole 16-bit
// sample frames of one or two channels; every picture and thumbnail is RGBA
// with exactly its pixels.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ffmpeg/ffmpeg.h"

#include "audio/audioplayer.h"
#include "audio/mp4decoder.h"
#include "fuzzsupport.h"

class AudioPlayerProbe
{
public:
    // One decoding pass as the thread runs it; false when there was nothing
    // to do.
    static bool Pass(AudioPlayer& player)
    {
        std::lock_guard<std::mutex> lock(player.m_decoderMutex);
        return player.DecodeAvailable();
    }
    static void Check(AudioPlayer& player)
    {
        std::lock_guard<std::mutex> lock(player.m_queueMutex);
        OrvFuzz::Require(player.m_chunkChannels == 1 || player.m_chunkChannels == 2);
        for (const AudioChunk& chunk : player.m_chunks)
        {
            OrvFuzz::Require(chunk.byteCount > 0 && static_cast<size_t>(chunk.byteCount) == chunk.bytes.size());
            OrvFuzz::Require(chunk.byteCount % (2 * player.m_chunkChannels) == 0);
            OrvFuzz::Require(chunk.byteCount <= 2 * player.m_chunkChannels * AudioPlayer::k_chunkSamples);
        }
    }
};

class MP4DecoderProbe
{
public:
    static void Pass(MP4Decoder& decoder)
    {
        std::lock_guard<std::mutex> lock(decoder.m_decoderMutex);
        decoder.DecodeStep();
    }
    static void Check(MP4Decoder& decoder)
    {
        std::lock_guard<std::mutex> lock(decoder.m_queueMutex);
        const FrameLayout& layout = decoder.m_layout;
        OrvFuzz::Require(decoder.m_frames.size() <= static_cast<size_t>(decoder.m_maxQueuedFrames) + 64);
        for (const VideoFrame& frame : decoder.m_frames)
        {
            OrvFuzz::Require(frame.picture.GetDataType() == Raster::RGBA8);
            OrvFuzz::Require(frame.picture.GetSize() == glm::ivec3(layout.outputWidth, layout.outputHeight, 1));
            OrvFuzz::Require(frame.picture.GetDataSize() ==
                             static_cast<uint64_t>(layout.outputWidth) * layout.outputHeight * 4);
        }
        for (const AudioChunk& chunk : decoder.m_audioChunks)
            OrvFuzz::Require(static_cast<size_t>(chunk.byteCount) == chunk.bytes.size() &&
                             chunk.byteCount % (2 * decoder.m_audioChannels) == 0);
    }
};

namespace
{
std::unique_ptr<AudioPlayer> s_player;
std::unique_ptr<MP4Decoder> s_decoder;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    av_log_set_level(AV_LOG_QUIET);
    // No OpenAL context: nothing is played, only decoded.
    s_player.reset(new AudioPlayer(nullptr));
    s_decoder.reset(new MP4Decoder(nullptr));
    std::atexit([] {
        s_player.reset();
        s_decoder.reset();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = OrvFuzz::WriteFile("input.media", data, size);

    if (s_player->Open(path))
    {
        s_player->Play();
        for (int i = 0; i < 8 && AudioPlayerProbe::Pass(*s_player); ++i)
            AudioPlayerProbe::Check(*s_player);
        s_player->Update(0.5);
        s_player->Seek(0.25);
        s_player->SetTempo(1.5f);
        for (int i = 0; i < 4 && AudioPlayerProbe::Pass(*s_player); ++i)
            AudioPlayerProbe::Check(*s_player);
        s_player->Update(0.5);
        s_player->SetTempo(1.0f);
    }
    s_player->Close();

    if (s_decoder->Open(path.c_str()))
    {
        s_decoder->Play();
        for (int i = 0; i < 6; ++i)
        {
            MP4DecoderProbe::Pass(*s_decoder);
            MP4DecoderProbe::Check(*s_decoder);
            s_decoder->Update(0.2);
        }
    }
    s_decoder->Close();

    const Raster thumbnail = s_decoder->GetThumbnail(path.c_str());
    if (thumbnail.Valid())
    {
        const glm::ivec3 shape = thumbnail.GetSize();
        OrvFuzz::Require(thumbnail.GetDataType() == Raster::RGBA8 && shape.x > 0 && shape.y > 0 && shape.z == 1);
        OrvFuzz::Require(thumbnail.GetDataSize() == static_cast<uint64_t>(shape.x) * shape.y * 4);
    }
    return 0;
}
