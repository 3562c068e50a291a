#pragma once

// FFmpeg, loaded on first use: its libraries and the hundred others they
// pull in would otherwise be mapped and bound at every start of the engine,
// its tools and its tests, which mostly never decode or encode a file.
// Include FFmpeg only through this header: each function the engine calls is
// a macro that fetches the library's own function, found once, and calls it.
// A function missing from the list below is a link error (nothing links
// FFmpeg itself), so the list cannot fall behind the code silently.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/common.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#define ORV_FFMPEG_FUNCTIONS(X) \
    X(av_buffersink_get_channels) \
    X(av_buffersink_get_frame) \
    X(av_buffersink_get_sample_rate) \
    X(av_buffersink_get_time_base) \
    X(av_buffersink_set_frame_size) \
    X(av_buffersrc_add_frame) \
    X(av_buffersrc_add_frame_flags) \
    X(av_channel_layout_copy) \
    X(av_channel_layout_default) \
    X(av_channel_layout_uninit) \
    X(av_dict_free) \
    X(av_dict_set) \
    X(av_dump_format) \
    X(av_find_best_stream) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_get_buffer) \
    X(av_frame_make_writable) \
    X(av_frame_unref) \
    X(av_free) \
    X(av_freep) \
    X(av_get_bytes_per_sample) \
    X(av_get_sample_fmt_name) \
    X(av_guess_format) \
    X(av_interleaved_write_frame) \
    X(av_log_set_level) \
    X(av_opt_set) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_rescale_ts) \
    X(av_packet_unref) \
    X(av_read_frame) \
    X(av_rescale_q) \
    X(av_samples_alloc) \
    X(av_seek_frame) \
    X(av_strdup) \
    X(av_strerror) \
    X(av_write_trailer) \
    X(avcodec_alloc_context3) \
    X(avcodec_find_decoder) \
    X(avcodec_find_encoder) \
    X(avcodec_flush_buffers) \
    X(avcodec_free_context) \
    X(avcodec_is_open) \
    X(avcodec_open2) \
    X(avcodec_parameters_from_context) \
    X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) \
    X(avcodec_receive_packet) \
    X(avcodec_send_frame) \
    X(avcodec_send_packet) \
    X(avfilter_graph_alloc) \
    X(avfilter_graph_config) \
    X(avfilter_graph_dump) \
    X(avfilter_graph_free) \
    X(avfilter_graph_parse2) \
    X(avfilter_inout_free) \
    X(avformat_alloc_context) \
    X(avformat_alloc_output_context2) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_free_context) \
    X(avformat_new_stream) \
    X(avformat_open_input) \
    X(avformat_write_header) \
    X(avio_closep) \
    X(avio_flush) \
    X(avio_open2) \
    X(swr_alloc_set_opts2) \
    X(swr_convert) \
    X(swr_free) \
    X(swr_get_delay) \
    X(swr_get_out_samples) \
    X(swr_init) \
    X(sws_freeContext) \
    X(sws_getContext) \
    X(sws_scale)

namespace FFmpegLibraries
{
enum class Function : int
{
#define ORV_FFMPEG_ENTRY(name) name,
    ORV_FFMPEG_FUNCTIONS(ORV_FFMPEG_ENTRY)
#undef ORV_FFMPEG_ENTRY
    count
};

// The library's function, found on the first call (which loads FFmpeg).
// When FFmpeg's libraries cannot be loaded, which only a broken installation
// can cause (they are the package's dependencies), this says which and why on
// the standard error and the process aborts, as it would have at its start
// had they been linked.
void* Find(Function function);

template <typename Pointer>
Pointer Get(Function function)
{
    return reinterpret_cast<Pointer>(Find(function));
}
} // namespace FFmpegLibraries

// A call of name(...) fetches the function and calls it with the same
// arguments; decltype keeps FFmpeg's own declaration, so the arguments are
// checked as for a direct call.
#define ORV_FFMPEG_CALL(name) \
    (::FFmpegLibraries::Get<decltype(&::name)>(::FFmpegLibraries::Function::name))
#define av_buffersink_get_channels(...) ORV_FFMPEG_CALL(av_buffersink_get_channels)(__VA_ARGS__)
#define av_buffersink_get_frame(...) ORV_FFMPEG_CALL(av_buffersink_get_frame)(__VA_ARGS__)
#define av_buffersink_get_sample_rate(...) ORV_FFMPEG_CALL(av_buffersink_get_sample_rate)(__VA_ARGS__)
#define av_buffersink_get_time_base(...) ORV_FFMPEG_CALL(av_buffersink_get_time_base)(__VA_ARGS__)
#define av_buffersink_set_frame_size(...) ORV_FFMPEG_CALL(av_buffersink_set_frame_size)(__VA_ARGS__)
#define av_buffersrc_add_frame(...) ORV_FFMPEG_CALL(av_buffersrc_add_frame)(__VA_ARGS__)
#define av_buffersrc_add_frame_flags(...) ORV_FFMPEG_CALL(av_buffersrc_add_frame_flags)(__VA_ARGS__)
#define av_channel_layout_copy(...) ORV_FFMPEG_CALL(av_channel_layout_copy)(__VA_ARGS__)
#define av_channel_layout_default(...) ORV_FFMPEG_CALL(av_channel_layout_default)(__VA_ARGS__)
#define av_channel_layout_uninit(...) ORV_FFMPEG_CALL(av_channel_layout_uninit)(__VA_ARGS__)
#define av_dict_free(...) ORV_FFMPEG_CALL(av_dict_free)(__VA_ARGS__)
#define av_dict_set(...) ORV_FFMPEG_CALL(av_dict_set)(__VA_ARGS__)
#define av_dump_format(...) ORV_FFMPEG_CALL(av_dump_format)(__VA_ARGS__)
#define av_find_best_stream(...) ORV_FFMPEG_CALL(av_find_best_stream)(__VA_ARGS__)
#define av_frame_alloc(...) ORV_FFMPEG_CALL(av_frame_alloc)(__VA_ARGS__)
#define av_frame_free(...) ORV_FFMPEG_CALL(av_frame_free)(__VA_ARGS__)
#define av_frame_get_buffer(...) ORV_FFMPEG_CALL(av_frame_get_buffer)(__VA_ARGS__)
#define av_frame_make_writable(...) ORV_FFMPEG_CALL(av_frame_make_writable)(__VA_ARGS__)
#define av_frame_unref(...) ORV_FFMPEG_CALL(av_frame_unref)(__VA_ARGS__)
#define av_free(...) ORV_FFMPEG_CALL(av_free)(__VA_ARGS__)
#define av_freep(...) ORV_FFMPEG_CALL(av_freep)(__VA_ARGS__)
#define av_get_bytes_per_sample(...) ORV_FFMPEG_CALL(av_get_bytes_per_sample)(__VA_ARGS__)
#define av_get_sample_fmt_name(...) ORV_FFMPEG_CALL(av_get_sample_fmt_name)(__VA_ARGS__)
#define av_guess_format(...) ORV_FFMPEG_CALL(av_guess_format)(__VA_ARGS__)
#define av_interleaved_write_frame(...) ORV_FFMPEG_CALL(av_interleaved_write_frame)(__VA_ARGS__)
#define av_log_set_level(...) ORV_FFMPEG_CALL(av_log_set_level)(__VA_ARGS__)
#define av_opt_set(...) ORV_FFMPEG_CALL(av_opt_set)(__VA_ARGS__)
#define av_packet_alloc(...) ORV_FFMPEG_CALL(av_packet_alloc)(__VA_ARGS__)
#define av_packet_free(...) ORV_FFMPEG_CALL(av_packet_free)(__VA_ARGS__)
#define av_packet_rescale_ts(...) ORV_FFMPEG_CALL(av_packet_rescale_ts)(__VA_ARGS__)
#define av_packet_unref(...) ORV_FFMPEG_CALL(av_packet_unref)(__VA_ARGS__)
#define av_read_frame(...) ORV_FFMPEG_CALL(av_read_frame)(__VA_ARGS__)
#define av_rescale_q(...) ORV_FFMPEG_CALL(av_rescale_q)(__VA_ARGS__)
#define av_samples_alloc(...) ORV_FFMPEG_CALL(av_samples_alloc)(__VA_ARGS__)
#define av_seek_frame(...) ORV_FFMPEG_CALL(av_seek_frame)(__VA_ARGS__)
#define av_strdup(...) ORV_FFMPEG_CALL(av_strdup)(__VA_ARGS__)
#define av_strerror(...) ORV_FFMPEG_CALL(av_strerror)(__VA_ARGS__)
#define av_write_trailer(...) ORV_FFMPEG_CALL(av_write_trailer)(__VA_ARGS__)
#define avcodec_alloc_context3(...) ORV_FFMPEG_CALL(avcodec_alloc_context3)(__VA_ARGS__)
#define avcodec_find_decoder(...) ORV_FFMPEG_CALL(avcodec_find_decoder)(__VA_ARGS__)
#define avcodec_find_encoder(...) ORV_FFMPEG_CALL(avcodec_find_encoder)(__VA_ARGS__)
#define avcodec_flush_buffers(...) ORV_FFMPEG_CALL(avcodec_flush_buffers)(__VA_ARGS__)
#define avcodec_free_context(...) ORV_FFMPEG_CALL(avcodec_free_context)(__VA_ARGS__)
#define avcodec_is_open(...) ORV_FFMPEG_CALL(avcodec_is_open)(__VA_ARGS__)
#define avcodec_open2(...) ORV_FFMPEG_CALL(avcodec_open2)(__VA_ARGS__)
#define avcodec_parameters_from_context(...) ORV_FFMPEG_CALL(avcodec_parameters_from_context)(__VA_ARGS__)
#define avcodec_parameters_to_context(...) ORV_FFMPEG_CALL(avcodec_parameters_to_context)(__VA_ARGS__)
#define avcodec_receive_frame(...) ORV_FFMPEG_CALL(avcodec_receive_frame)(__VA_ARGS__)
#define avcodec_receive_packet(...) ORV_FFMPEG_CALL(avcodec_receive_packet)(__VA_ARGS__)
#define avcodec_send_frame(...) ORV_FFMPEG_CALL(avcodec_send_frame)(__VA_ARGS__)
#define avcodec_send_packet(...) ORV_FFMPEG_CALL(avcodec_send_packet)(__VA_ARGS__)
#define avfilter_graph_alloc(...) ORV_FFMPEG_CALL(avfilter_graph_alloc)(__VA_ARGS__)
#define avfilter_graph_config(...) ORV_FFMPEG_CALL(avfilter_graph_config)(__VA_ARGS__)
#define avfilter_graph_dump(...) ORV_FFMPEG_CALL(avfilter_graph_dump)(__VA_ARGS__)
#define avfilter_graph_free(...) ORV_FFMPEG_CALL(avfilter_graph_free)(__VA_ARGS__)
#define avfilter_graph_parse2(...) ORV_FFMPEG_CALL(avfilter_graph_parse2)(__VA_ARGS__)
#define avfilter_inout_free(...) ORV_FFMPEG_CALL(avfilter_inout_free)(__VA_ARGS__)
#define avformat_alloc_context(...) ORV_FFMPEG_CALL(avformat_alloc_context)(__VA_ARGS__)
#define avformat_alloc_output_context2(...) ORV_FFMPEG_CALL(avformat_alloc_output_context2)(__VA_ARGS__)
#define avformat_close_input(...) ORV_FFMPEG_CALL(avformat_close_input)(__VA_ARGS__)
#define avformat_find_stream_info(...) ORV_FFMPEG_CALL(avformat_find_stream_info)(__VA_ARGS__)
#define avformat_free_context(...) ORV_FFMPEG_CALL(avformat_free_context)(__VA_ARGS__)
#define avformat_new_stream(...) ORV_FFMPEG_CALL(avformat_new_stream)(__VA_ARGS__)
#define avformat_open_input(...) ORV_FFMPEG_CALL(avformat_open_input)(__VA_ARGS__)
#define avformat_write_header(...) ORV_FFMPEG_CALL(avformat_write_header)(__VA_ARGS__)
#define avio_closep(...) ORV_FFMPEG_CALL(avio_closep)(__VA_ARGS__)
#define avio_flush(...) ORV_FFMPEG_CALL(avio_flush)(__VA_ARGS__)
#define avio_open2(...) ORV_FFMPEG_CALL(avio_open2)(__VA_ARGS__)
#define swr_alloc_set_opts2(...) ORV_FFMPEG_CALL(swr_alloc_set_opts2)(__VA_ARGS__)
#define swr_convert(...) ORV_FFMPEG_CALL(swr_convert)(__VA_ARGS__)
#define swr_free(...) ORV_FFMPEG_CALL(swr_free)(__VA_ARGS__)
#define swr_get_delay(...) ORV_FFMPEG_CALL(swr_get_delay)(__VA_ARGS__)
#define swr_get_out_samples(...) ORV_FFMPEG_CALL(swr_get_out_samples)(__VA_ARGS__)
#define swr_init(...) ORV_FFMPEG_CALL(swr_init)(__VA_ARGS__)
#define sws_freeContext(...) ORV_FFMPEG_CALL(sws_freeContext)(__VA_ARGS__)
#define sws_getContext(...) ORV_FFMPEG_CALL(sws_getContext)(__VA_ARGS__)
#define sws_scale(...) ORV_FFMPEG_CALL(sws_scale)(__VA_ARGS__)
