#include "capture/keyframecapturereceiver.h"

#include <cstring>

#include "platform/ffmpeg/ffmpeg.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/meshset/meshset.h"
#include "logging/logging.h"
#include "narration/narrationplayer.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "statesync/worldstate.h"

namespace
{
// 2^31: no end.
constexpr float kNoEnd = 2147483648.0f;

std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// The export's folder below the user's videos (Videos/Orvane/<folder>/).
void MakeOutputFolders(const std::string& path)
{
    // Only the videos folder and a folder right below it: a video written
    // elsewhere makes none there.
    const boost::filesystem::path folder = boost::filesystem::path(path).parent_path().lexically_normal();
    const boost::filesystem::path videos =
        QX::FileSystem::GetAbsolutePath("x", QX::Location::UserVideos).parent_path().lexically_normal();
    const bool inVideos = folder == videos;
    if (!inVideos && folder.parent_path() != videos)
        return;
    // With its parents: a fresh account has no videos folder yet.
    boost::filesystem::path root;
    if (!QX::FileSystem::EnsureLocationRoot(QX::Location::UserVideos, root) || inVideos)
        return;
    const std::string name = folder.filename().string();
    if (name.empty() || name == "Orvane" || !QX::SafePath::IsSafeFileName(name))
        return;
    if (!QX::FileSystem::IsDirectory(root / name, QX::Location::WorkingDir))
        QX::FileSystem::MkDir(root / name);
}
} // namespace

KeyFrameCaptureReceiver::KeyFrameCaptureReceiver(const std::string& path, glm::ivec2 size, int sampleRate,
                                                 int endTimeMs, Core* core)
    : m_core(core), m_size(size), m_sampleRate(sampleRate),
      m_endTime(static_cast<float>(static_cast<double>(endTimeMs) * 0.001))
{
    // The constructor's end is in milliseconds; the no-end value stays.
    if (endTimeMs == 2147483647)
        m_endTime = kNoEnd;
    MakeOutputFolders(path);
    m_fileName = path + ".mp4";
    if (!Open(m_fileName, ConfigManager::GetIntVariable("captureFrameRate")))
        Finish();
}

KeyFrameCaptureReceiver::~KeyFrameCaptureReceiver()
{
    Finish();
}

bool KeyFrameCaptureReceiver::Fail(const std::string& reason)
{
    Print(PRINT_ERROR, "The video %s cannot be written: %s", m_fileName.c_str(), reason.c_str());
    m_failed = true;
    return false;
}

bool KeyFrameCaptureReceiver::Open(const std::string& fileName, int frameRate)
{
    // A setting out of its range is named, not the file it would have made.
    for (const char* setting : {"videoCaptureMode", "videoCaptureResolution", "captureFrameRate", "captureBitRateMbps"})
    {
        const std::string problem = ConfigManager::CheckVariable(setting);
        if (!problem.empty())
        {
            Print(PRINT_ERROR, "No video can be exported: %s", problem.c_str());
            m_failed = true;
            return false;
        }
    }
    if (m_size.x <= 0 || m_size.y <= 0 || m_size.x % 2 != 0 || m_size.y % 2 != 0)
        return Fail("its size " + std::to_string(m_size.x) + " x " + std::to_string(m_size.y) +
                    " is not even and positive");
    if (frameRate <= 0)
        return Fail("the frame rate " + std::to_string(frameRate) + " is not positive");
    if (m_sampleRate <= 0)
        return Fail("the sample rate " + std::to_string(m_sampleRate) + " is not positive");
    m_frameRate = frameRate;

    const AVOutputFormat* format = av_guess_format("mp4", fileName.c_str(), nullptr);
    if (!format)
        return Fail("no MP4 muxer");
    const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
    const bool hevc = mode.compare(0, 6, "Stereo") == 0 || mode == "Mono 360";
    const AVCodec* videoEncoder = avcodec_find_encoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (!videoEncoder)
        return Fail(hevc ? "no H.265 encoder" : "no H.264 encoder");
    const AVCodec* audioEncoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!audioEncoder)
        return Fail("no AAC encoder");

    m_avFormatContext = avformat_alloc_context();
    if (!m_avFormatContext)
        return Fail("out of memory");
    m_avFormatContext->oformat = format;
    m_avFormatContext->url = av_strdup(fileName.c_str());
    m_video_avstream = avformat_new_stream(m_avFormatContext, nullptr);
    m_audio_avstream = avformat_new_stream(m_avFormatContext, nullptr);
    m_videoCodec = avcodec_alloc_context3(videoEncoder);
    m_audioCodec = avcodec_alloc_context3(audioEncoder);
    m_packet = av_packet_alloc();
    if (!m_avFormatContext->url || !m_video_avstream || !m_audio_avstream || !m_videoCodec || !m_audioCodec ||
        !m_packet)
        return Fail("out of memory");
    m_video_avstream->id = 0;
    m_audio_avstream->id = 1;

    m_videoCodec->bit_rate = static_cast<int64_t>(ConfigManager::GetFloatVariable("captureBitRateMbps") * 1000000.0);
    m_videoCodec->width = m_size.x;
    m_videoCodec->height = m_size.y;
    m_videoCodec->time_base = AVRational{1, frameRate};
    m_videoCodec->framerate = AVRational{frameRate, 1};
    m_videoCodec->gop_size = 10;
    m_videoCodec->pix_fmt = AV_PIX_FMT_YUV420P;
    // No B-frames: with zerolatency x265 refuses any (it has no lookahead
    // for them) and x264 drops them anyway.
    m_videoCodec->max_b_frames = 0;
    if (format->flags & AVFMT_GLOBALHEADER)
    {
        m_videoCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        m_audioCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    av_opt_set(m_videoCodec->priv_data, "preset", "fast", 0);
    av_opt_set(m_videoCodec->priv_data, "tune", "zerolatency", 0);
    av_opt_set(m_videoCodec->priv_data, "qp", "18", 0);
    int result = avcodec_open2(m_videoCodec, videoEncoder, nullptr);
    if (result < 0)
        return Fail("the video encoder does not open: " + ErrorText(result));

    m_audioCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_audioCodec->bit_rate = 16LL * m_sampleRate;
    m_audioCodec->sample_rate = m_sampleRate;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&m_audioCodec->ch_layout, &mono);
    m_audioCodec->time_base = AVRational{1, m_sampleRate};
    m_audioCodec->profile = FF_PROFILE_AAC_LOW;
    m_audioCodec->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    result = avcodec_open2(m_audioCodec, audioEncoder, nullptr);
    if (result < 0)
        return Fail("the sound encoder does not open: " + ErrorText(result));

    if (avcodec_parameters_from_context(m_video_avstream->codecpar, m_videoCodec) < 0 ||
        avcodec_parameters_from_context(m_audio_avstream->codecpar, m_audioCodec) < 0)
        return Fail("the streams cannot take the encoders' parameters");
    m_video_avstream->time_base = m_videoCodec->time_base;
    m_audio_avstream->time_base = m_audioCodec->time_base;
    // The tag players other than FFmpeg's expect for H.265 in MP4.
    if (hevc)
        m_video_avstream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    // Only a plain file: the name never selects another protocol.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    result = avio_open2(&m_avFormatContext->pb, ("file:" + fileName).c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (result < 0)
        return Fail("the file does not open: " + ErrorText(result));
    m_fileOpened = true;
    m_avFormatContext->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    result = avformat_write_header(m_avFormatContext, nullptr);
    if (result < 0)
        return Fail("the header cannot be written: " + ErrorText(result));
    m_headerWritten = true;

    m_videoFrame = av_frame_alloc();
    m_audioFrame = av_frame_alloc();
    if (!m_videoFrame || !m_audioFrame)
        return Fail("out of memory");
    m_videoFrame->format = AV_PIX_FMT_YUV420P;
    m_videoFrame->width = m_size.x;
    m_videoFrame->height = m_size.y;
    m_audioFrame->format = m_audioCodec->sample_fmt;
    m_audioFrame->sample_rate = m_sampleRate;
    av_channel_layout_copy(&m_audioFrame->ch_layout, &mono);
    m_audioFrame->nb_samples = m_audioCodec->frame_size;
    if (av_frame_get_buffer(m_videoFrame, 0) < 0 || av_frame_get_buffer(m_audioFrame, 0) < 0)
        return Fail("out of memory");
    m_scaler = sws_getContext(m_size.x, m_size.y, AV_PIX_FMT_RGB24, m_size.x, m_size.y, AV_PIX_FMT_YUV420P,
                              SWS_BICUBLIN, nullptr, nullptr, nullptr);
    if (!m_scaler)
        return Fail("no colour converter");
    if (swr_alloc_set_opts2(&m_resampler, &mono, m_audioCodec->sample_fmt, m_sampleRate, &mono, AV_SAMPLE_FMT_S16,
                            m_sampleRate, 0, nullptr) < 0 ||
        swr_init(m_resampler) < 0)
        return Fail("no sound converter");
    return true;
}

void KeyFrameCaptureReceiver::Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame)
{
    int result = avcodec_send_frame(codec, frame);
    if (result < 0 && result != AVERROR_EOF)
    {
        Print(PRINT_ERROR, "Encoding for %s failed: %s", m_fileName.c_str(), ErrorText(result).c_str());
        return;
    }
    while ((result = avcodec_receive_packet(codec, m_packet)) >= 0)
    {
        // Each picture lasts one frame, the last one too.
        if (codec == m_videoCodec && m_packet->duration == 0)
            m_packet->duration = 1;
        av_packet_rescale_ts(m_packet, codec->time_base, stream->time_base);
        m_packet->stream_index = stream->index;
        const int written = av_interleaved_write_frame(m_avFormatContext, m_packet);
        if (written < 0 && !m_loggedWriteError)
        {
            m_loggedWriteError = true;
            Print(PRINT_ERROR, "Writing %s failed: %s", m_fileName.c_str(), ErrorText(written).c_str());
        }
        av_packet_unref(m_packet);
    }
}

void KeyFrameCaptureReceiver::PushFrame(Raster frame)
{
    if (m_failed)
        return;
    const glm::ivec3 size = frame.GetSize();
    if (!frame.GetData())
    {
        ++m_framesSkipped;
        return;
    }
    const uint64_t stride = frame.GetScanLineSizeAligned();
    if (frame.GetDataType() != Raster::RGB8 || size.x != m_size.x || size.y != m_size.y || !frame.GetData() ||
        frame.GetDataSize() < stride * static_cast<uint64_t>(size.y))
    {
        if (!m_loggedBadFrame)
        {
            m_loggedBadFrame = true;
            Print(PRINT_WARNING, "A frame of %d x %d, not an RGB8 frame of %d x %d, is left out of %s.", size.x, size.y,
                  m_size.x, m_size.y, m_fileName.c_str());
        }
        ++m_framesSkipped;
        return;
    }
    if (av_frame_make_writable(m_videoFrame) < 0)
    {
        ++m_framesSkipped;
        return;
    }
    // Last stored row first: the picture comes out upright.
    const uint8_t* source[1] = {frame.GetData() + static_cast<uint64_t>(size.y - 1) * stride};
    const int sourceStride[1] = {-static_cast<int>(stride)};
    sws_scale(m_scaler, source, sourceStride, 0, size.y, m_videoFrame->data, m_videoFrame->linesize);
    m_videoFrame->pts = m_framesWritten;
    Encode(m_videoCodec, m_video_avstream, m_videoFrame);
    ++m_framesWritten;
}

void KeyFrameCaptureReceiver::EncodeAudio(const uint8_t* samples, int sampleCount)
{
    if (av_frame_make_writable(m_audioFrame) < 0)
        return;
    m_audioFrame->nb_samples = sampleCount;
    const uint8_t* source[1] = {samples};
    const int converted = swr_convert(m_resampler, m_audioFrame->data, sampleCount, source, sampleCount);
    if (converted < 0)
    {
        Print(PRINT_ERROR, "Sound conversion for %s failed.", m_fileName.c_str());
        return;
    }
    m_audioFrame->nb_samples = converted;
    m_audioFrame->pts = m_samplesWritten;
    m_samplesWritten += converted;
    Encode(m_audioCodec, m_audio_avstream, m_audioFrame);
}

void KeyFrameCaptureReceiver::PushAudioBuffer(const uint8_t* bytes, int byteCount)
{
    if (m_failed || !bytes || byteCount <= 0)
        return;
    m_audioAccumulator.insert(m_audioAccumulator.end(), bytes, bytes + byteCount);
    const size_t frameBytes = 2u * static_cast<size_t>(m_audioCodec->frame_size);
    size_t offset = 0;
    while (m_audioAccumulator.size() - offset >= frameBytes)
    {
        EncodeAudio(m_audioAccumulator.data() + offset, m_audioCodec->frame_size);
        offset += frameBytes;
    }
    m_audioAccumulator.erase(m_audioAccumulator.begin(), m_audioAccumulator.begin() + static_cast<long>(offset));
}

bool KeyFrameCaptureReceiver::IsFrameNeeded()
{
    if (m_failed)
        return false;
    bool ready = true;
    if (m_core)
    {
        for (VoxelProject* project : {BaseProject::ToVoxelProject(m_core->GetProject()), m_core->GetAttachedProject()})
            if (project && project->GetMeshSetPtr() && !project->GetMeshSetPtr()->GetPendingNames().empty())
                ready = false;
        // A playing narration also waits for the presenter's avatar when the
        // recording gives it an address.
        NarrationPlayer* narration = m_core->GetNarrationPlayer();
        StateSync::WorldState* world = m_core->GetWorldState();
        AvatarManager* avatars = m_core->GetAvatarManager();
        std::vector<std::string> urls;
        if (narration && narration->GetState() == NarrationPlayer::Playing && world && avatars &&
            world->GetSlot(StateSync::WorldState::UserAvatarURLs, urls) && !urls.empty() && !urls[0].empty() &&
            !avatars->HasUserAvatar(0))
            ready = false;
    }
    return ready;
}

bool KeyFrameCaptureReceiver::IsDone()
{
    if (m_failed)
        return true;
    return m_endTime != kNoEnd &&
           static_cast<float>(m_framesWritten + m_framesSkipped) > m_endTime * static_cast<float>(m_frameRate);
}

float KeyFrameCaptureReceiver::GetNextFrameTime()
{
    if (m_frameRate <= 0)
        return 0.0f;
    return static_cast<float>(m_framesWritten + m_framesSkipped) / static_cast<float>(m_frameRate);
}

void KeyFrameCaptureReceiver::SetEndTime(int seconds)
{
    m_endTime = static_cast<float>(seconds);
}

void KeyFrameCaptureReceiver::Abandon(const std::string& reason)
{
    if (m_failed)
        return;
    Print(PRINT_ERROR, "The video export ends without its video: %s", reason.c_str());
    m_failed = true;
}

std::string KeyFrameCaptureReceiver::GetFilePath()
{
    return m_failed ? std::string() : m_fileName;
}

void KeyFrameCaptureReceiver::Finish()
{
    bool written = false;
    if (m_headerWritten && !m_failed)
    {
        // The sound short of a whole encoder frame goes out as a last, short one.
        if (m_audioAccumulator.size() >= 2)
            EncodeAudio(m_audioAccumulator.data(), static_cast<int>(m_audioAccumulator.size() / 2));
        m_audioAccumulator.clear();
        // The encoders hold frames back; they go in before the trailer.
        Encode(m_videoCodec, m_video_avstream, nullptr);
        Encode(m_audioCodec, m_audio_avstream, nullptr);
        const int result = av_write_trailer(m_avFormatContext);
        if (result < 0)
            Print(PRINT_ERROR, "The video %s was not finished: %s", m_fileName.c_str(), ErrorText(result).c_str());
        written = result >= 0 && !m_loggedWriteError;
    }
    m_headerWritten = false;
    avcodec_free_context(&m_videoCodec);
    avcodec_free_context(&m_audioCodec);
    if (m_avFormatContext && m_avFormatContext->pb)
        avio_closep(&m_avFormatContext->pb);
    // A file that failed on its way holds no video.
    if (m_failed && m_fileOpened)
    {
        boost::system::error_code error;
        boost::filesystem::remove(m_fileName, error);
    }
    m_fileOpened = false;
    avformat_free_context(m_avFormatContext);
    m_avFormatContext = nullptr;
    m_video_avstream = nullptr;
    m_audio_avstream = nullptr;
    av_frame_free(&m_videoFrame);
    av_frame_free(&m_audioFrame);
    av_packet_free(&m_packet);
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    swr_free(&m_resampler);
    if (m_finished)
    {
        const std::function<void(bool)> finished = std::move(m_finished);
        m_finished = nullptr;
        finished(written);
    }
}
