#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "common/testsupport.h"
#include "platform/ffmpeg/ffmpeg.h"

namespace
{
// The FFmpeg libraries this process has mapped.
std::string MappedFFmpeg()
{
    std::string found;
    for (const char* name : {"/libavcodec.so", "/libavformat.so", "/libavutil.so", "/libavfilter.so",
                             "/libswscale.so", "/libswresample.so"})
        if (OrvTest::IsMapped(name))
            found += name;
    return found;
}
} // namespace

// Nothing maps FFmpeg until a call needs it; then each call reaches the
// library's own function, and what it returns is the library's.
TEST(FFmpegLibraries, LoadedByTheFirstCallAndCallingTheirOwnFunctions)
{
    ASSERT_EQ(MappedFFmpeg(), "");
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    ASSERT_NE(encoder, nullptr);
    EXPECT_STREQ(encoder->name, "pcm_s16le");
    EXPECT_NE(MappedFFmpeg().find("/libavcodec.so"), std::string::npos) << MappedFFmpeg();

    const struct
    {
        void* function;
        const char* name;
        const char* library;
    } cases[] = {
        {reinterpret_cast<void*>(ORV_FFMPEG_CALL(av_frame_alloc)), "av_frame_alloc", "/libavutil.so"},
        {reinterpret_cast<void*>(ORV_FFMPEG_CALL(avformat_open_input)), "avformat_open_input", "/libavformat.so"},
        {reinterpret_cast<void*>(ORV_FFMPEG_CALL(avfilter_graph_alloc)), "avfilter_graph_alloc", "/libavfilter.so"},
        {reinterpret_cast<void*>(ORV_FFMPEG_CALL(swr_convert)), "swr_convert", "/libswresample.so"},
        {reinterpret_cast<void*>(ORV_FFMPEG_CALL(sws_scale)), "sws_scale", "/libswscale.so"},
    };
    for (const auto& c : cases)
    {
        Dl_info info{};
        ASSERT_NE(dladdr(c.function, &info), 0) << c.name;
        ASSERT_NE(info.dli_sname, nullptr) << c.name;
        EXPECT_STREQ(info.dli_sname, c.name);
        EXPECT_NE(std::string(info.dli_fname).find(c.library), std::string::npos) << c.name << ": " << info.dli_fname;
    }

    // A frame made, filled and freed through the calls, as the decoders do.
    AVFrame* frame = av_frame_alloc();
    ASSERT_NE(frame, nullptr);
    frame->format = AV_SAMPLE_FMT_S16;
    frame->nb_samples = 480;
    av_channel_layout_default(&frame->ch_layout, 2);
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    EXPECT_GE(frame->linesize[0], 480 * 2 * av_get_bytes_per_sample(AV_SAMPLE_FMT_S16));
    av_frame_free(&frame);
    EXPECT_EQ(frame, nullptr);
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ASSERT_EQ(av_strerror(AVERROR(ENOENT), text, sizeof text), 0);
    EXPECT_STREQ(text, "No such file or directory");
}
