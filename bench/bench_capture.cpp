// The video capture, measured in one run:
// - MP4 encoding of 600 frames of 1280 x 720 (a moving gradient) through the
//   capture's receiver, in frames per second, beside the ffmpeg program
//   encoding the same raw frames with the same settings (libx264, preset
//   fast, tune zerolatency, qp 18) from a file;
// - on a running engine (needs $DISPLAY, Xvfb with llvmpipe), a captured
//   frame (the capture manager's off-screen render handed to a receiver)
//   beside the application's off-screen render alone, ms per frame at
//   1280 x 720.
//
//   bench_capture [frames (600)]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/ffmpeg/ffmpeg.h"

#include "capture/capturemanager.h"
#include "capture/keyframecapturereceiver.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Frame k, rows bottom-up as the renderer gives them.
Raster MakeFrame(int k)
{
    Raster frame = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(kWidth, kHeight, 1));
    for (int y = 0; y < kHeight; ++y)
    {
        uint8_t* row = frame.GetScanLinePtr(y, 0);
        for (int x = 0; x < kWidth; ++x)
        {
            row[3 * x] = static_cast<uint8_t>(x + k * 3);
            row[3 * x + 1] = static_cast<uint8_t>(y + k);
            row[3 * x + 2] = static_cast<uint8_t>((x ^ y) + k * 2);
        }
    }
    return frame;
}

void EncodingFigures(const std::string& folder, int count)
{
    ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
    ConfigManager::SetIntVariable("captureFrameRate", 30);
    ConfigManager::SetFloatVariable("captureBitRateMbps", 20.0f);
    // A cycle of distinct frames, made once: the timing covers encoding only.
    std::vector<Raster> frames;
    for (int k = 0; k < 30; ++k)
        frames.push_back(MakeFrame(k));
    {
        std::ofstream raw(folder + "/frames.rgb", std::ios::binary);
        for (int k = 0; k < count; ++k)
        {
            const Raster& frame = frames[static_cast<size_t>(k % 30)];
            for (int y = kHeight - 1; y >= 0; --y)
                raw.write(reinterpret_cast<const char*>(frame.GetScanLinePtr(y, 0)), kWidth * 3);
        }
    }
    const std::string ffmpeg = "ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 1280x720 -r 30 -i " + folder +
                               "/frames.rgb -c:v libx264 -preset fast -tune zerolatency -qp 18 -pix_fmt yuv420p " +
                               folder + "/ffmpeg.mp4";
    Clock::time_point start = Clock::now();
    const bool baselineRan = std::system(ffmpeg.c_str()) == 0;
    const double baseline = Seconds(start);

    start = Clock::now();
    {
        KeyFrameCaptureReceiver receiver(folder + "/capture", glm::ivec2(kWidth, kHeight), 48000, 2147483647, nullptr);
        for (int k = 0; k < count; ++k)
            receiver.PushFrame(frames[static_cast<size_t>(k % 30)]);
    }
    const double ours = Seconds(start);
    std::printf("\nMP4 encoding of %d frames of %d x %d (frames per second):\n", count, kWidth, kHeight);
    if (baselineRan)
        std::printf("ffmpeg from a raw file (baseline)   %8.1f\n", count / baseline);
    else
        std::printf("ffmpeg from a raw file (baseline)   failed\n");
    std::printf("capture receiver                    %8.1f\n", count / ours);
}

// Receives and drops frames, as a video export's receiver would take them.
class Sink : public StudioCameraReceiver
{
public:
    Sink() : StudioCameraReceiver(glm::ivec2(kWidth, kHeight)) {}
    void PushFrame(Raster frame) override { m_last = frame; }

private:
    Raster m_last;
};

void CaptureFigures()
{
    if (!std::getenv("DISPLAY"))
    {
        std::printf("\nNo $DISPLAY: no capture figures (run under xvfb-run).\n");
        return;
    }
    setenv("ORVANE_RESOURCES", ORV_RESOURCE_FOLDER, 1);
    std::unique_ptr<ExecutionDriver> driver(new ExecutionDriver());
    driver->SetShowSplash(false);
    if (driver->Initialize(false) != 0)
    {
        std::printf("\nThe engine did not start: no capture figures.\n");
        return;
    }
    ovApplication* app = driver->GetApp();
    CaptureManager* capture = app->GetCore()->GetCaptureManager();
    const int frames = 30;
    app->OffScreenRender(glm::ivec2(kWidth, kHeight), false, 60.0f, false);
    Clock::time_point start = Clock::now();
    for (int i = 0; i < frames; ++i)
        app->OffScreenRender(glm::ivec2(kWidth, kHeight), false, 75.0f, false);
    const double alone = Seconds(start) * 1000.0 / frames;
    capture->SetReciever(std::make_shared<Sink>());
    start = Clock::now();
    for (int i = 0; i < frames; ++i)
        capture->DoOffScreenRender(app);
    const double captured = Seconds(start) * 1000.0 / frames;
    capture->SetReciever(nullptr);
    std::printf("\nA frame of %d x %d on the running engine (ms):\n", kWidth, kHeight);
    std::printf("OffScreenRender alone (baseline)    %8.1f\n", alone);
    std::printf("captured by the capture manager     %8.1f\n", captured);
}
} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
    av_log_set_level(AV_LOG_QUIET);
    char folderTemplate[] = "/tmp/bench_captureXXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (!folder)
        return 1;
    EncodingFigures(folder, count);
    CaptureFigures();
    std::system(("rm -rf " + std::string(folder)).c_str());
    return 0;
}
