#include "audio/mp4decoder.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ffmpeg/ffmpeg.h"
#include "platform/ffmpeg/packetloop.h"

#include "audio/audiostreamsource.h"
#include "audio/ffmpegsupport.h"
#include "engine/core.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/roommanager.h"
#include "narration/narrationplayer.h"

using FFmpegSupport::ErrorText;
using FFmpegSupport::FramePtr;
using FFmpegSupport::OpenLocalInput;
using FFmpegSupport::PacketPtr;

namespace
{
constexpr float kPromptSeconds = 5.0f;

void Printed(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void PrintedError(const char* text)
{
    std::fputs(text, stderr);
    std::fputs("\n", stderr);
}

int RoundUpToEven(int value)
{
    return value + (value & 1);
}

} // namespace

MP4Decoder::MP4Decoder(Core* core) : m_core(core)
{
    // The thread is running before the constructor returns.
    m_decodeThread = FFmpegSupport::StartedThread([this] { DecodeLoop(); });
}

MP4Decoder::~MP4Decoder()
{
    Close();
    m_threadRunning = false;
    if (m_decodeThread.joinable())
        m_decodeThread.join();
    m_audioSource.reset();
}

FrameLayout MP4Decoder::MakeLayout(int width, int height)
{
    FrameLayout layout;
    layout.aspect = 4.0f / 3.0f;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // Even sizes, rounded up: rounding down could cut a row or a column off
    // the picture (642 x 481), and the scaler would write past the output.
    if (aspect >= layout.aspect)
    {
        layout.outputWidth = width;
        layout.outputHeight = RoundUpToEven(std::max(static_cast<int>(static_cast<float>(width) * 0.75f), height));
    }
    else
    {
        layout.outputHeight = height;
        layout.outputWidth =
            RoundUpToEven(std::max(static_cast<int>(static_cast<float>(height) * (4.0f / 3.0f)), width));
    }
    layout.verticalOffset = (height - layout.outputHeight) / 2;
    layout.horizontalOffset = (width - layout.outputWidth) / 2;
    return layout;
}

void MP4Decoder::ReleaseFile()
{
    if (m_videoCodecContext)
        avcodec_free_context(&m_videoCodecContext);
    if (m_audioCodecContext)
        avcodec_free_context(&m_audioCodecContext);
    if (m_formatContext)
        avformat_close_input(&m_formatContext);
    if (m_scaler)
        sws_freeContext(m_scaler);
    m_scaler = nullptr;
    if (m_resampler)
        swr_free(&m_resampler);
    m_videoDecoder = nullptr;
    m_audioStreamIndex = -1;
    m_videoStreamIndex = -1;
}

bool MP4Decoder::Fail(const char* printed, const std::string& prompt, bool errorStream)
{
    if (errorStream)
        PrintedError(printed);
    else
        Printed(printed);
    ReleaseFile();
    if (MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr)
        menus->ShowPrompt(prompt, kPromptSeconds);
    return false;
}

bool MP4Decoder::Open(const char* path)
{
    std::unique_lock<std::mutex> lock(m_decoderMutex);
    if (m_isOpen)
    {
        lock.unlock();
        Close();
        lock.lock();
    }
    m_isPlaying = false;
    ReleaseFile();
    {
        std::lock_guard<std::mutex> queue(m_queueMutex);
        m_decodedDuration = 0;
    }
    m_endOfStream = false;
    m_lastFrameShown = false;
    if (!path)
        return false;

    const int opened = OpenLocalInput(&m_formatContext, path);
    if (opened < 0)
    {
        m_formatContext = nullptr;
        const std::string reason = ErrorText(opened);
        const std::string printed = std::string("Could not open file ") + path + ": " + reason + "\n";
        return Fail(printed.c_str(), "Could not open file: " + reason);
    }
    if (avformat_find_stream_info(m_formatContext, nullptr) < 0)
        return Fail("Could not find stream information", "Could not find stream information");
    av_dump_format(m_formatContext, 0, path, 0);

    for (unsigned i = 0; i < m_formatContext->nb_streams; ++i)
    {
        const AVMediaType type = m_formatContext->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO && m_audioStreamIndex < 0)
            m_audioStreamIndex = static_cast<int>(i);
        if (type == AVMEDIA_TYPE_VIDEO && m_videoStreamIndex < 0)
            m_videoStreamIndex = static_cast<int>(i);
    }
    if (m_audioStreamIndex < 0)
        Printed("Could not find audio stream");
    if (m_videoStreamIndex < 0)
        return Fail("Could not find video stream", "Could not find video stream");

    AVStream* video = m_formatContext->streams[m_videoStreamIndex];
    m_videoDecoder = avcodec_find_decoder(video->codecpar->codec_id);
    if (!m_videoDecoder)
        return Fail("Could not find video codec", "Could not find video codec");
    m_videoCodecContext = avcodec_alloc_context3(m_videoDecoder);
    if (!m_videoCodecContext || avcodec_parameters_to_context(m_videoCodecContext, video->codecpar) < 0 ||
        avcodec_open2(m_videoCodecContext, m_videoDecoder, nullptr) < 0)
        return Fail("Could not open video codec", "Could not open video codec");

    av_log_set_level(AV_LOG_QUIET);

    m_videoWidth = m_videoCodecContext->width;
    m_videoHeight = m_videoCodecContext->height;
    m_videoFormat = m_videoCodecContext->pix_fmt;
    m_picture = PictureSize(m_videoWidth, m_videoHeight);
    if (m_videoWidth > 0 && m_videoHeight > 0 && m_videoFormat >= 0)
        m_scaler = sws_getContext(m_videoWidth, m_videoHeight, static_cast<AVPixelFormat>(m_videoFormat), m_picture.x,
                                  m_picture.y, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // A picture of no size, or in a format the scaler cannot read, cannot be
    // shown at all.
    if (!m_scaler)
        return Fail("Could not open video codec", "Could not open video codec");
    m_layout = MakeLayout(m_picture.x, m_picture.y);

    const AVRational rate = video->avg_frame_rate;
    const int perSecond = rate.den != 0 ? rate.num / rate.den : 0;
    m_maxQueuedFrames = rate.den == 0 || perSecond < 1 ? 90 : perSecond + perSecond / 2;
    // A second and a half, unless that is more than the byte cap holds.
    const size_t pictureBytes = static_cast<size_t>(m_layout.outputWidth) * m_layout.outputHeight * 4;
    const size_t fit = k_maxQueuedBytes / std::max<size_t>(pictureBytes, 1);
    m_maxQueuedFrames = static_cast<int32_t>(std::clamp<size_t>(fit, 2, static_cast<size_t>(m_maxQueuedFrames)));
    m_videoTimeBase = av_q2d(video->time_base);

    const AVCodec* audioDecoder =
        m_audioStreamIndex >= 0
            ? avcodec_find_decoder(m_formatContext->streams[m_audioStreamIndex]->codecpar->codec_id)
            : nullptr;
    if (audioDecoder)
    {
        AVStream* audio = m_formatContext->streams[m_audioStreamIndex];
        m_audioCodecContext = avcodec_alloc_context3(audioDecoder);
        if (!m_audioCodecContext || avcodec_parameters_to_context(m_audioCodecContext, audio->codecpar) < 0)
            return Fail("Error: Could not allocate codec context", "Could not allocate codec context", true);
        if (avcodec_open2(m_audioCodecContext, audioDecoder, nullptr) < 0)
            return Fail("Error: Could not open codec", "Could not open codec", true);
        // A layout that names no channels gets the usual one for its count.
        AVChannelLayout in{};
        if (m_audioCodecContext->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, m_audioCodecContext->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&in, &m_audioCodecContext->ch_layout);
        // Wider sound is mixed down to the two channels it is played as.
        AVChannelLayout out{};
        if (in.nb_channels > 2)
            av_channel_layout_default(&out, 2);
        else
            av_channel_layout_copy(&out, &in);
        const int made = swr_alloc_set_opts2(&m_resampler, &out, AV_SAMPLE_FMT_S16, m_audioCodecContext->sample_rate,
                                             &in, m_audioCodecContext->sample_fmt,
                                             m_audioCodecContext->sample_rate, 0, nullptr);
        m_audioChannels = out.nb_channels;
        av_channel_layout_uninit(&out);
        av_channel_layout_uninit(&in);
        m_audioRate = m_audioCodecContext->sample_rate;
        m_audioTimeBase = av_q2d(audio->time_base);
        if (made < 0 || !m_resampler || swr_init(m_resampler) < 0 || m_audioRate <= 0 || m_audioChannels < 1)
        {
            // Sound it cannot convert: the video plays silently.
            if (m_resampler)
                swr_free(&m_resampler);
            avcodec_free_context(&m_audioCodecContext);
        }
        else
        {
            m_audioSource.reset();
            if (alcGetCurrentContext())
            {
                m_audioSource = std::make_shared<AudioStreamSource>();
                m_audioSource->SetGain(1.0f);
            }
        }
    }
    m_loops = std::strcmp(m_formatContext->iformat->name, "gif") == 0;
    m_isOpen = true;
    m_clock = 0.0;
    return true;
}

void MP4Decoder::Close()
{
    std::lock_guard<std::mutex> lock(m_decoderMutex);
    if (m_isOpen)
    {
        ReleaseFile();
        m_isOpen = false;
        m_isPlaying = false;
    }
    std::lock_guard<std::mutex> queue(m_queueMutex);
    m_frames.clear();
    m_audioChunks.clear();
    m_frameCount = 0;
}

bool MP4Decoder::Play()
{
    if (!m_isOpen)
        return false;
    m_isPlaying = true;
    return true;
}

bool MP4Decoder::Stop()
{
    m_isPlaying = false;
    return false;
}

void MP4Decoder::DecodeLoop()
{
    while (m_threadRunning)
    {
        const auto wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
        if (m_decoderMutex.try_lock())
        {
            DecodeStep();
            m_decoderMutex.unlock();
        }
        // At least a moment after a long pass, so that Open or Close waiting
        // for the lock gets it.
        std::this_thread::sleep_until(std::max(wake, std::chrono::steady_clock::now() + std::chrono::milliseconds(1)));
    }
}

glm::ivec2 MP4Decoder::PictureSize(int width, int height)
{
    if (width <= 0 || height <= 0 || (width <= k_maxPictureWidth && height <= k_maxPictureHeight))
        return glm::ivec2(width, height);
    const double scale = std::min(static_cast<double>(k_maxPictureWidth) / width,
                                  static_cast<double>(k_maxPictureHeight) / height);
    const auto even = [](double v) { return std::max(2, 2 * static_cast<int>(std::lround(v / 2.0))); };
    return glm::ivec2(std::min(even(width * scale), k_maxPictureWidth),
                      std::min(even(height * scale), k_maxPictureHeight));
}

Raster MP4Decoder::ConvertFrame(const AVFrame* frame, const FrameLayout& layout, SwsContext* scaler, int width,
                                int height, int format, std::vector<uint8_t>& scratch, glm::ivec2 picture)
{
    // A picture of another size than the scaler's would be read past its
    // planes.
    if (!frame || !scaler || frame->width != width || frame->height != height || frame->format != format)
        return Raster();
    // The scaler's output size; the file's own unless given.
    const int outWidth = picture.x > 0 ? picture.x : width;
    const int outHeight = picture.y > 0 ? picture.y : height;
    Raster raster = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(layout.outputWidth, layout.outputHeight, 1));
    if (!raster.Valid())
        return Raster();
    // The scaler writes whole blocks of pixels and can run past the end of a
    // row (8 pixels of a 1080-pixel one): it draws into a padded, aligned
    // picture of its own, whose rows go into the output bottom row first.
    const int rowBytes = outWidth * 4;
    const int scratchStride = FFALIGN(rowBytes, 128);
    scratch.resize(static_cast<size_t>(scratchStride) * (outHeight + 1) + 64);
    uint8_t* aligned = reinterpret_cast<uint8_t*>(FFALIGN(reinterpret_cast<uintptr_t>(scratch.data()), 64));
    uint8_t* destination[4] = {aligned, nullptr, nullptr, nullptr};
    int destinationStrides[4] = {scratchStride, 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, height, destination, destinationStrides);
    const size_t stride = static_cast<size_t>(layout.outputWidth) * 4;
    uint8_t* start = raster.GetData() + static_cast<size_t>(-layout.verticalOffset) * stride +
                     static_cast<size_t>(-layout.horizontalOffset) * 4;
    for (int y = 0; y < outHeight; ++y)
        std::memcpy(start + static_cast<size_t>(outHeight - 1 - y) * stride,
                    aligned + static_cast<size_t>(y) * scratchStride, static_cast<size_t>(rowBytes));
    return raster;
}

void MP4Decoder::QueueAudioFrame(const AVFrame* frame)
{
    const int samples = static_cast<int>(swr_get_delay(m_resampler, m_audioRate)) + frame->nb_samples;
    uint8_t* buffer = nullptr;
    if (samples <= 0 || av_samples_alloc(&buffer, nullptr, m_audioChannels, samples, AV_SAMPLE_FMT_S16, 0) < 0)
        return;
    const int converted = swr_convert(m_resampler, &buffer, samples, const_cast<const uint8_t**>(frame->extended_data),
                                      frame->nb_samples);
    if (converted > 0)
    {
        AudioChunk chunk;
        chunk.byteCount = 2 * m_audioChannels * converted;
        chunk.bytes.assign(buffer, buffer + chunk.byteCount);
        chunk.presentationTimestamp = frame->pts;
        chunk.bestEffortTimestamp = frame->best_effort_timestamp;
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_audioChunks.push_back(std::move(chunk));
    }
    av_freep(&buffer);
}

void MP4Decoder::DecodeStep()
{
    if (!m_isOpen)
        return;
    PacketPtr packet(av_packet_alloc());
    FramePtr videoFrame(av_frame_alloc());
    FramePtr audioFrame(av_frame_alloc());
    if (!packet || !videoFrame || !audioFrame)
        return;

    // Every picture the video decoder has ready, converted outside the
    // queue lock.
    auto receivePictures = [&]() {
        const auto received = FFmpegSupport::ReceiveFrames(m_videoCodecContext, videoFrame.get(), [&](AVFrame*) {
            VideoFrame picture;
            picture.picture = ConvertFrame(videoFrame.get(), m_layout, m_scaler, m_videoWidth, m_videoHeight,
                                           m_videoFormat, m_scratch, m_picture);
            picture.timestamp = videoFrame->best_effort_timestamp;
            picture.duration = videoFrame->pkt_duration;
            av_frame_unref(videoFrame.get());
            if (!picture.picture.Valid())
                return true;
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_decodedDuration += picture.duration;
            m_frames.push_back(std::move(picture));
            m_frameCount = m_frames.size();
            return true;
        });
        if (received == FFmpegSupport::Received::Failed)
            PrintedError("Error: Failed to receive frame from decoder");
    };
    auto receiveSound = [&]() {
        const auto received = FFmpegSupport::ReceiveFrames(m_audioCodecContext, audioFrame.get(), [&](AVFrame*) {
            const double end =
                static_cast<double>(audioFrame->best_effort_timestamp + audioFrame->pkt_duration) * m_audioTimeBase;
            if (end >= m_clock)
                QueueAudioFrame(audioFrame.get());
            av_frame_unref(audioFrame.get());
            return true;
        });
        if (received == FFmpegSupport::Received::Failed)
            PrintedError("Error: Failed to receive frame from decoder");
    };

    for (;;)
    {
        const size_t queued = m_frameCount;
        if (queued >= static_cast<size_t>(m_maxQueuedFrames))
            break;
        // Paused at the start: one picture to show.
        if (!m_isPlaying && m_clock <= 0.0 && queued > 0)
            break;
        if (av_read_frame(m_formatContext, packet.get()) < 0)
        {
            if (!m_endOfStream)
            {
                // The pictures the decoder still holds back are the file's
                // last ones.
                avcodec_send_packet(m_videoCodecContext, nullptr);
                receivePictures();
            }
            EndOfStream();
            break;
        }
        // The packet to its decoder, then what that has ready; false when the
        // decoder refuses it.
        auto feed = [&](AVCodecContext* decoder, const auto& receive) {
            if (avcodec_send_packet(decoder, packet.get()) < 0)
            {
                PrintedError("Error: Failed to send packet to decoder");
                return false;
            }
            receive();
            return true;
        };
        bool stop = false;
        if (packet->stream_index == m_videoStreamIndex)
            stop = !feed(m_videoCodecContext, receivePictures);
        else if (packet->stream_index == m_audioStreamIndex && m_audioCodecContext)
            stop = !feed(m_audioCodecContext, receiveSound);
        av_packet_unref(packet.get());
        if (stop)
            break;
    }
}

void MP4Decoder::EndOfStream()
{
    if (m_frameCount > 0 || !m_lastFrameShown || !m_endOfStream)
    {
        m_endOfStream = true;
        return;
    }
    m_lastFrameShown = false;
    av_seek_frame(m_formatContext, m_videoStreamIndex, 0, 0);
    // Both decoders were drained or hold frames from the end.
    avcodec_flush_buffers(m_videoCodecContext);
    if (m_audioCodecContext)
        avcodec_flush_buffers(m_audioCodecContext);
    m_endOfStream = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_decodedDuration = 0;
        m_audioChunks.clear();
    }
    m_clock = 0.0;
    // Animated pictures loop; a video goes back to its first picture and
    // waits.
    if (!m_loops)
        m_isPlaying = false;
}

bool MP4Decoder::TakeFrameForTime(double clock, Raster& picture)
{
    double best = -1.0;
    for (auto it = m_frames.begin(); it != m_frames.end();)
    {
        const double t = static_cast<double>(it->timestamp) * m_videoTimeBase;
        if (t > clock)
        {
            ++it;
            continue;
        }
        if (t > best)
        {
            best = t;
            picture = it->picture;
        }
        // The newest picture decoded so far: the last one once the end has
        // been read. Not waiting for the end to be seen first, since the
        // update may take the file's last picture before the decoder
        // reads the end right after it.
        if (it->timestamp + it->duration >= m_decodedDuration)
            m_lastFrameShown = true;
        it = m_frames.erase(it);
    }
    m_frameCount = m_frames.size();
    return best >= 0.0;
}

void MP4Decoder::Update(double seconds)
{
    if (!m_isOpen)
        return;
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    const int narrationState = narration ? narration->GetState() : 0;
    const bool advancing = (m_isPlaying && narrationState == 0) || narrationState == 1 || narrationState == 2;
    // One atomic step: the decode thread may set the clock back to 0 at a
    // rewind meanwhile, and that must not be lost.
    if (advancing && m_frameCount > 0)
    {
        double clock = m_clock.load();
        while (!m_clock.compare_exchange_weak(clock, clock + seconds))
        {
        }
    }

    std::unique_lock<std::mutex> lock(m_queueMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    Raster picture;
    bool show = false;
    if (!advancing)
    {
        if (!m_frames.empty() && m_clock == 0.0)
        {
            picture = m_frames.front().picture;
            show = true;
        }
    }
    else
    {
        show = TakeFrameForTime(m_clock, picture);
        // The output device was replaced: the old source went with it.
        if (m_audioSource && m_audioSource->IsStale())
        {
            m_audioSource->Forget();
            m_audioSource.reset();
            if (alcGetCurrentContext())
                m_audioSource = std::make_shared<AudioStreamSource>();
        }
        const int format = m_audioChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
        if (m_audioSource)
            m_audioSource->RecycleBuffers();
        // A playing source gets its next chunks a little early, so that it
        // never runs dry between them; so does one that starts with a chunk
        // due now (alone, a 21 ms chunk can be played out before the next
        // frame).
        bool playing = m_audioSource && m_audioSource->HoldsSound();
        while (!m_audioChunks.empty())
        {
            const AudioChunk& chunk = m_audioChunks.front();
            const double start = static_cast<double>(chunk.bestEffortTimestamp) * m_audioTimeBase;
            if (start > m_clock + (playing ? AudioStreamSource::k_playAheadSeconds : 0.0))
                break;
            // Eight buffers hold less than the time queued ahead when the
            // chunks are short (AAC's 1024 samples): a chunk that is early
            // waits for a free buffer instead of being dropped, which would
            // skip its sound and leave the source to run dry later.
            if (m_audioSource && start > m_clock && m_audioSource->GetFreeBufferCount() == 0)
                break;
            if (m_audioSource)
            {
                m_audioSource->QueueBuffer(chunk.bytes.data(), chunk.byteCount, m_audioRate, format);
                m_audioSource->RecycleBuffers();
                playing = true;
            }
            m_audioChunks.pop_front();
        }
    }
    lock.unlock();
    RoomManager* room = m_core ? m_core->GetRoom() : nullptr;
    if (show && room)
        room->DisplayRaster(Raster(picture), true);
}

Raster MP4Decoder::GetThumbnail(const char* path)
{
    if (!path)
        return Raster();
    AVFormatContext* input = nullptr;
    const int opened = OpenLocalInput(&input, path);
    if (opened < 0)
    {
        Printed(("Could not open file: " + ErrorText(opened) + "\n").c_str());
        return Raster();
    }
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    auto finish = [&](Raster result) {
        if (scaler)
            sws_freeContext(scaler);
        if (codec)
            avcodec_free_context(&codec);
        avformat_close_input(&input);
        return result;
    };
    if (avformat_find_stream_info(input, nullptr) < 0)
    {
        Printed("Could not find stream information");
        return finish(Raster());
    }
    av_dump_format(input, 0, path, 0);
    int index = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            index = static_cast<int>(i);
    if (index < 0)
    {
        Printed("Could not find video stream");
        return finish(Raster());
    }
    const AVCodec* decoder = avcodec_find_decoder(input->streams[index]->codecpar->codec_id);
    if (!decoder)
    {
        Printed("Could not find video codec");
        return finish(Raster());
    }
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, input->streams[index]->codecpar) < 0 ||
        avcodec_open2(codec, decoder, nullptr) < 0)
    {
        Printed("Could not open video codec");
        return finish(Raster());
    }
    av_log_set_level(AV_LOG_QUIET);
    const int width = codec->width;
    const int height = codec->height;
    const int format = codec->pix_fmt;
    if (width > 0 && height > 0 && format >= 0)
        scaler = sws_getContext(width, height, static_cast<AVPixelFormat>(format), width, height, AV_PIX_FMT_RGBA,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler)
    {
        Printed("Could not open video codec");
        return finish(Raster());
    }
    FrameLayout native;
    native.outputWidth = width;
    native.outputHeight = height;
    native.aspect = static_cast<float>(width) / static_cast<float>(height);

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return finish(Raster());
    Raster picture;
    std::vector<uint8_t> scratch;
    auto receive = [&]() {
        const auto received = FFmpegSupport::ReceiveFrames(codec, frame.get(), [&](AVFrame*) {
            Raster converted = ConvertFrame(frame.get(), native, scaler, width, height, format, scratch);
            av_frame_unref(frame.get());
            if (converted.Valid())
                picture = std::move(converted);
            return true;
        });
        if (received == FFmpegSupport::Received::Failed)
            PrintedError("Error: Failed to receive frame from decoder");
    };
    // A file of few pictures: the decoder may still hold the first at the
    // end of the stream.
    FFmpegPackets::Decode(input, index, codec, packet.get(), [&](bool sent) {
        if (!sent)
        {
            PrintedError("Error: Failed to send packet to decoder");
            return false;
        }
        receive();
        return !picture.Valid();
    });
    return finish(picture);
}
