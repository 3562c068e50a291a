#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <utility>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFormatContext;
struct AVFrame;

// The presentation time of the last frame (seconds) and one loudness value
// per block of samples.
typedef std::pair<float, std::list<int32_t>> FloatIntListPair;

// Stateless FFmpeg helpers for audio files: inputs opened at their first
// audio stream, outputs with their encoder, filter graphs from a text, and
// whole-file operations built on them. Every FFmpeg object is the caller's.
// Inputs are read only through the "file" protocol.
class ORV_API MP3Utils
{
public:
    static bool OpenInputFile(const std::string& path, AVFormatContext** inputContext,
                              AVCodecContext** decoderContext);
    static void CloseInputFile(AVFormatContext** inputContext, AVCodecContext** decoderContext);
    // The container comes from the name; its default audio encoder takes
    // 16-bit mono at 48000 Hz. On failure nothing is left open.
    static bool OpenOutputFile(const std::string& path, AVFormatContext** outputContext,
                               AVCodecContext** encoderContext);
    // An output whose encoder takes what the decoder delivers.
    static bool OpenOutputFileLikeInputFile(const std::string& path, AVFormatContext** outputContext,
                                            AVCodecContext** encoderContext, AVFormatContext* inputContext,
                                            AVCodecContext* decoderContext);
    static void CloseOutputFile(AVFormatContext** outputContext, AVCodecContext** encoderContext);
    // The first audio stream; -1 for null, no streams or no audio stream.
    static int GetAudioStreamIndex(AVFormatContext* context);

    // The graph text for inputs 0..count-1 fed by those decoders, around a
    // description.
    static std::string GetFilterGraphText(int inputCount, AVCodecContext** decoderContexts,
                                          const std::string& description);
    static bool CreateFilterGraph(AVFilterGraph** graph, int inputCount, AVFilterContext** sourceContexts,
                                  AVCodecContext** decoderContexts, AVFilterContext** sinkContext,
                                  const std::string& description);
    // A null frame drains the encoder.
    static bool EncodeWriteFrame(AVFormatContext* outputContext, AVCodecContext* encoderContext, AVFrame* frame,
                                 int streamIndex);
    // A null frame ends the input.
    static bool FilterEncodeWriteFrame(AVFilterContext* sourceContext, AVFilterContext* sinkContext,
                                       AVFormatContext* outputContext, AVCodecContext* encoderContext,
                                       AVFrame* frame, int streamIndex);

    // Without an output path the input is replaced, and only when the whole
    // new file was written: a failure leaves it as it was.
    static bool FilterAudio(const std::string& inputPath, const std::string& description,
                            const std::string& outputPath = std::string());
    static bool TrimAudioFile(const std::string& path, float start, float end,
                              const std::string& outputPath = std::string());
    static bool TrimAndDelayAudioFile(const std::string& path, float start, float end, float delay,
                                      const std::string& outputPath = std::string());
    // The mix lasts as long as the audio file.
    static bool CombineAudioFiles(const std::string& audioPath, const std::string& baseAudioPath,
                                  const std::string& outputPath, float weight1 = 1.0f, float weight2 = 1.0f);
    // The same handle when the file is MP3 already or cannot be converted;
    // else a memory file holding the MP3.
    static QX::FileHandle ConvertMemoryFileToMP3(QX::FileHandle file);
    // The mean absolute 16-bit sample of every samplesPerValue samples at
    // 12000 Hz mono.
    static FloatIntListPair GetAudioMagnitudes(const std::string& path, int samplesPerValue = 300);
};
