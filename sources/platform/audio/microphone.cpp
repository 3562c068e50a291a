#include "platform/audio/microphone.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <AL/al.h>
#include <AL/alc.h>
#include <boost/filesystem/path.hpp>

#include "platform/ffmpeg/ffmpeg.h"
#include "platform/ffmpeg/packetloop.h"

#include "logging/logging.h"

namespace Platform
{
namespace
{
using Clock = std::chrono::steady_clock;

// The whole file is held in memory: a stand-in microphone plays a short
// recording, never hours.
constexpr int64_t k_maxFileSeconds = 20 * 60;

CaptureClock& ClockSlot()
{
    static CaptureClock clock;
    return clock;
}

Clock::time_point Now()
{
    const CaptureClock& clock = ClockSlot();
    return clock ? clock() : Clock::now();
}

std::atomic<bool>& PlayedOutSlot()
{
    static std::atomic<bool> playedOut{false};
    return playedOut;
}

// Counts the restarts asked for; each WAV microphone follows the count.
std::atomic<uint64_t>& RestartsSlot()
{
    static std::atomic<uint64_t> restarts{0};
    return restarts;
}

// The file behind ORVANE_MICROPHONE; empty when the real devices are used.
std::string MicrophoneFile()
{
    const char* path = std::getenv("ORVANE_MICROPHONE");
    return path ? std::string(path) : std::string();
}

std::string MicrophoneName(const std::string& path)
{
    return "WAV: " + boost::filesystem::path(path).filename().string();
}

class OpenALCaptureDevice : public CaptureDevice
{
public:
    explicit OpenALCaptureDevice(ALCdevice* device) : m_device(device) {}
    ~OpenALCaptureDevice() override { alcCaptureCloseDevice(m_device); }
    std::string GetName() const override
    {
        const ALCchar* name = alcGetString(m_device, ALC_CAPTURE_DEVICE_SPECIFIER);
        return name ? std::string(name) : std::string();
    }
    void Start() override { alcCaptureStart(m_device); }
    void Stop() override { alcCaptureStop(m_device); }
    int GetAvailableSamples() override
    {
        ALCint samples = 0;
        alcGetIntegerv(m_device, ALC_CAPTURE_SAMPLES, 1, &samples);
        return samples;
    }
    void ReadSamples(int16_t* out, int count) override { alcCaptureSamples(m_device, out, count); }

private:
    ALCdevice* m_device;
};

// The file's samples at the capture rate, handed out as fast as the clock
// says a microphone would deliver them, then silence.
class WavMicrophone : public CaptureDevice
{
public:
    WavMicrophone(std::string name, std::vector<int16_t> samples, int rate)
        : m_name(std::move(name)), m_samples(std::move(samples)), m_rate(rate), m_restarts(RestartsSlot())
    {
        PlayedOutSlot() = m_samples.empty();
    }
    std::string GetName() const override { return m_name; }
    void Start() override
    {
        if (m_running)
            return;
        m_start = Now();
        m_running = true;
    }
    void Stop() override
    {
        m_before = Produced();
        m_running = false;
    }
    int GetAvailableSamples() override
    {
        FollowRestart();
        const int64_t available = Produced() - m_taken;
        return available > INT_MAX ? INT_MAX : static_cast<int>(available);
    }
    void ReadSamples(int16_t* out, int count) override
    {
        const int take = std::min(count, GetAvailableSamples());
        for (int i = 0; i < take; ++i)
        {
            const int64_t at = m_taken + i;
            out[i] = at < static_cast<int64_t>(m_samples.size()) ? m_samples[static_cast<size_t>(at)] : 0;
        }
        m_taken += take;
        if (m_taken >= static_cast<int64_t>(m_samples.size()))
            PlayedOutSlot() = true;
    }

private:
    // The file from its beginning again after a restart was asked for.
    void FollowRestart()
    {
        const uint64_t restarts = RestartsSlot();
        if (restarts == m_restarts)
            return;
        m_restarts = restarts;
        m_start = Now();
        m_before = 0;
        m_taken = 0;
        PlayedOutSlot() = m_samples.empty();
    }

    int64_t Produced() const
    {
        if (!m_running)
            return m_before;
        const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Now() - m_start).count();
        if (ns <= 0)
            return m_before;
        return m_before + static_cast<int64_t>(static_cast<__int128>(ns) * m_rate / 1000000000);
    }

    std::string m_name;
    std::vector<int16_t> m_samples;
    int m_rate;
    bool m_running = false;
    Clock::time_point m_start;
    int64_t m_before = 0; // produced before the last Stop
    int64_t m_taken = 0;
    uint64_t m_restarts;
};

struct Decoder
{
    AVFormatContext* input = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    ~Decoder()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&input);
    }
};
} // namespace

bool DecodeAudioFile(const std::string& path, int sampleRate, std::vector<int16_t>& samples)
{
    samples.clear();
    if (sampleRate <= 0)
        return false;
    Decoder d;
    AVDictionary* options = nullptr;
    // Local files only: the name must never reach the network.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&d.input, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0 || avformat_find_stream_info(d.input, nullptr) < 0)
        return false;
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(d.input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return false;
    d.codec = avcodec_alloc_context3(codec);
    if (!d.codec || avcodec_parameters_to_context(d.codec, d.input->streams[stream]->codecpar) < 0 ||
        avcodec_open2(d.codec, codec, nullptr) < 0 || d.codec->sample_rate <= 0 || d.codec->ch_layout.nb_channels <= 0)
        return false;
    AVChannelLayout in;
    if (d.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, d.codec->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in, &d.codec->ch_layout) < 0)
        return false;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    const int made = swr_alloc_set_opts2(&d.resampler, &mono, AV_SAMPLE_FMT_S16, sampleRate, &in,
                                         d.codec->sample_fmt, d.codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (made < 0 || swr_init(d.resampler) < 0)
        return false;
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (!d.packet || !d.frame)
        return false;

    const size_t limit = static_cast<size_t>(k_maxFileSeconds * sampleRate);
    bool ok = true;
    // A null input flushes what the resampler holds.
    const auto convert = [&](const uint8_t** data, int count) {
        const int room = swr_get_out_samples(d.resampler, count);
        if (room <= 0)
            return;
        const size_t old = samples.size();
        samples.resize(old + static_cast<size_t>(room));
        uint8_t* out = reinterpret_cast<uint8_t*>(samples.data() + old);
        const int got = swr_convert(d.resampler, &out, room, data, count);
        if (got < 0)
            ok = false;
        samples.resize(old + static_cast<size_t>(std::max(got, 0)));
    };
    const auto drain = [&] {
        while (avcodec_receive_frame(d.codec, d.frame) == 0)
        {
            convert(const_cast<const uint8_t**>(d.frame->extended_data), d.frame->nb_samples);
            av_frame_unref(d.frame);
        }
    };
    if (FFmpegPackets::Decode(d.input, stream, d.codec, d.packet, [&](bool sent) {
            if (sent)
                drain();
            return ok && samples.size() < limit;
        }))
        convert(nullptr, 0);
    if (samples.size() > limit)
        samples.resize(limit);
    return ok;
}

std::string GetCaptureDeviceListBlock()
{
    const std::string file = MicrophoneFile();
    if (!file.empty())
        return MicrophoneName(file) + std::string(2, '\0');
    const ALCchar* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    if (!list)
        return std::string(1, '\0');
    const ALCchar* end = list;
    while (*end)
        end += std::strlen(end) + 1;
    return std::string(list, static_cast<size_t>(end - list) + 1);
}

std::string GetDefaultCaptureDeviceName()
{
    const std::string file = MicrophoneFile();
    if (!file.empty())
        return MicrophoneName(file);
    const ALCchar* name = alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
    return name ? std::string(name) : std::string();
}

std::unique_ptr<CaptureDevice> OpenCaptureDevice(const char* name, int sampleRate, int bufferSamples)
{
    const std::string file = MicrophoneFile();
    if (!file.empty())
    {
        const std::string own = MicrophoneName(file);
        if (name && *name && own != name)
            return nullptr;
        std::vector<int16_t> samples;
        if (!DecodeAudioFile(file, sampleRate, samples))
        {
            Print(PRINT_WARNING, "The microphone file %s cannot be read\n", file.c_str());
            return nullptr;
        }
        return std::unique_ptr<CaptureDevice>(new WavMicrophone(own, std::move(samples), sampleRate));
    }
    ALCdevice* device =
        alcCaptureOpenDevice(name && *name ? name : nullptr, static_cast<ALCuint>(sampleRate), AL_FORMAT_MONO16,
                             bufferSamples);
    if (!device)
        return nullptr;
    return std::unique_ptr<CaptureDevice>(new OpenALCaptureDevice(device));
}

bool StandInMicrophonePlayedOut()
{
    return PlayedOutSlot();
}

void RestartStandInMicrophone()
{
    ++RestartsSlot();
    PlayedOutSlot() = false;
}

void SetCaptureClock(CaptureClock clock)
{
    ClockSlot() = std::move(clock);
}
} // namespace Platform
