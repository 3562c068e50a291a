// What the exports share (frame sizes, cloud keys) and the two small
// receivers' lives, without OpenGL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/captureexport.h"
#include "capture/capturereceiver.h"

// The resolution is the frame's height and the mode picks the width: 16:9 for Normal, square for
// Stereo 360, half the height for Stereo 180, twice the height for Mono 360. At 480 a 16:9 width
// would be 853.3, so the expected 852 shows rounding down to an even number. A mode without a rule
// of its own, here "anything", gets the 16:9 frame.
TEST(CaptureExport, FrameSizesPerModeStayEvenForTheEncoders)
{
    struct Case
    {
        const char* mode;
        int resolution;
        glm::ivec2 size;
    };
    const Case cases[] = {
        {"Normal", 1080, {1920, 1080}},     {"Normal", 720, {1280, 720}},
        {"Normal", 480, {852, 480}},        {"Anaglyph", 1440, {2560, 1440}},
        {"anything", 2160, {3840, 2160}},   {"Stereo 360", 1080, {1080, 1080}},
        {"Stereo 180", 1080, {540, 1080}},  {"Stereo 180", 7200, {3600, 7200}},
        {"Mono 360", 1080, {2160, 1080}},   {"Mono 360", 2880, {5760, 2880}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureExportSize(c.mode, c.resolution), c.size) << c.mode << " " << c.resolution;
}

TEST(CaptureExport, UploadKeysTakeOnlyPlainNames)
{
    struct Case
    {
        const char* group;
        const char* account;
        const char* path;
        const char* key;
    };
    // A key is the group, the account and the last part of the path joined by slashes; an empty
    // group drops out together with its slash. An empty account, an empty file name, a slash or
    // backslash inside a part, or a part that is just two dots gives an empty key.
    const Case cases[] = {
        {"A", "B", "/home/x/Videos/Orvane/clip.mp4", "A/B/clip.mp4"},
        {"", "B", "/home/x/Videos/Orvane/clip.mp4", "B/clip.mp4"},
        {"K", "B", "/home/x/Videos/Orvane/clip.mp4", "K/B/clip.mp4"},
        {"K", "B", "clip.mp4", "K/B/clip.mp4"},
        {"A/x", "B", "/v/clip.mp4", ""},
        {"A", "B/y", "/v/clip.mp4", ""},
        {"A", "..", "/v/clip.mp4", ""},
        {"..", "B", "/v/clip.mp4", ""},
        {"A", "", "/v/clip.mp4", ""},
        {"A", "B", "/v/", ""},
        {"A", "B", "/v/a\\b.mp4", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureUploadKey(c.group, c.account, c.path), c.key) << c.group << " " << c.account << " " << c.path;
}

TEST(CaptureReceivers, AOneShotReceiverHandsOverOneFrameThenIsDone)
{
    std::vector<Raster> frames;
    SingleFrameCaptureReceiver receiver(glm::ivec2(160, 90), true, [&frames](Raster frame) { frames.push_back(frame); });
    EXPECT_FALSE(receiver.IsDone());
    EXPECT_TRUE(receiver.IsFrameNeeded());
    EXPECT_TRUE(receiver.IsAlphaNeeded());
    EXPECT_EQ(receiver.GetSize(), glm::ivec2(160, 90));
    EXPECT_EQ(receiver.GetFOV(), 60.0f);
    EXPECT_EQ(receiver.GetFilePath(), "");
    const Raster frame = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(160, 90, 1));
    receiver.PushFrame(frame);
    ASSERT_EQ(frames.size(), 1u);
    // Addresses are compared here, not pixels: the raster must reach the callback still sharing
    // the storage of the pushed one.
    EXPECT_EQ(frames[0].GetData(), frame.GetData());
    EXPECT_TRUE(receiver.IsDone());
}

TEST(CaptureReceivers, TheDroneReceiverFollowsItsSizeAndDoneMarks)
{
    StudioCameraReceiver drone(glm::ivec2(870, 546));
    EXPECT_EQ(drone.GetFOV(), 75.0f);
    EXPECT_FALSE(drone.IsAlphaNeeded());
    // The frame is deliberately not 870 x 546. Pushing it leaves the receiver running; the done
    // state follows MarkDone and ClearDone instead.
    drone.PushFrame(Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(4, 4, 1)));
    EXPECT_FALSE(drone.IsDone());
    drone.SetSize(glm::ivec2(640, 360));
    EXPECT_EQ(drone.GetSize(), glm::ivec2(640, 360));
    drone.MarkDone();
    EXPECT_TRUE(drone.IsDone());
    drone.ClearDone();
    EXPECT_FALSE(drone.IsDone());
}
