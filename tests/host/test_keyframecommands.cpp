// `orvane keyframes` on a converted project whose key-frame sequence python
// planted into its store (the world states by the state tests' own writer):
// the list, and the video by ffprobe and ffmpeg under Xvfb.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "hostcommands.h"

using HostTest::Orvane;
using HostTest::Q;

namespace
{
// A volume whose planes differ, converted into folder/name.orv.
std::string ConvertedProject(const std::string& folder, const std::string& name)
{
    const std::string tif = folder + "/" + name + ".tif";
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:12, 0:14, 0:16]
tifffile.imwrite(sys.argv[1], (60 + (x * 9 + y * 5 + z * 3) % 190).astype(np.uint8))
)",
                                                           {tif});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    const std::string orv = folder + "/" + name + ".orv";
    const OrvTest::ProcessResult converted = Orvane("convert " + Q(tif) + " -o " + Q(orv));
    EXPECT_EQ(converted.exitCode, 0) << converted.output;
    return orv;
}

// ConvertedProject with the keys (plantkeys.py's JSON) planted; empty when
// that failed.
std::string KeyedProject(const std::string& folder, const std::string& name, const std::string& keys)
{
    const std::string orv = ConvertedProject(folder, name);
    const OrvTest::ProcessResult planted = OrvTest::RunPythonFile(ORV_PLANT_KEYS, {folder + "/" + name + ".ovm", keys});
    EXPECT_EQ(planted.exitCode, 0) << planted.output;
    return planted.exitCode == 0 ? orv : std::string();
}
} // namespace

// The list gives each key's time and hold; the video has the frames at the
// capture settings' rate up to the last key's end (2.75 s at 10 frames a
// second: frames 0 to 27), at their size (16R/9 x R), and moves the volume
// from the first key to the last.
TEST(KeyFramesCommand, ListsTheStoredKeysAndRecordsTheFramesTheirTimesGive)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("keyframes");
    const std::string orv = KeyedProject(folder, "Keyed", "[[0, 0, -0.1], [1000, 500, 0.0], [2500, 250, 0.1]]");
    ASSERT_FALSE(orv.empty());

    const OrvTest::ProcessResult list = Orvane("keyframes " + Q(orv) + " list");
    ASSERT_EQ(list.exitCode, 0) << list.output;
    EXPECT_EQ(list.output, "1\t0.000\t0.000\n2\t1.000\t0.500\n3\t2.500\t0.250\n");

    for (const char* setting : {"captureFrameRate 10", "videoCaptureResolution 72", "videoCaptureMode Normal"})
        ASSERT_EQ(Orvane(std::string("settings set ") + setting).exitCode, 0) << setting;
    const std::string video = folder + "/keys.mp4";
    const OrvTest::ProcessResult recorded = Orvane("keyframes " + Q(orv) + " video -o " + Q(video));
    ASSERT_EQ(recorded.exitCode, 0) << recorded.output;
    EXPECT_NE(recorded.output.find("Wrote " + video + "\n"), std::string::npos) << recorded.output;
    const OrvTest::ProcessResult probe = OrvTest::RunCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 " +
        Q(video));
    EXPECT_EQ(probe.output, "h264,128,72,10/1,28\n");
    // Only the video is left in the folder, and nothing went to the videos
    // folder of the user.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".mp4" || entry.path().filename().string().rfind(".orvane", 0) == 0)
            left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"keys.mp4"});
    const std::filesystem::path videos = std::string(std::getenv("HOME")) + "/Videos";
    if (std::filesystem::exists(videos))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(videos))
            EXPECT_NE(entry.path().filename(), std::filesystem::path(folder).filename()) << entry.path();

    // Between the first frame and the last the volume moved right: what it
    // left is darker, what it reached brighter, by ffmpeg's decoding.
    const OrvTest::ProcessResult moved = OrvTest::RunPython(R"(
import subprocess, sys
import numpy as np
raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', sys.argv[1], '-vf', "select='eq(n,0)+eq(n,27)'", '-vsync', '0',
                      '-f', 'rawvideo', '-pix_fmt', 'gray', '-'], capture_output=True, check=True).stdout
first, last = np.frombuffer(raw, np.uint8).reshape(2, 72, 128).astype(float)
d = last - first
def centre(w):
    cols = w.sum(axis=0)
    return (cols * np.arange(128)).sum() / cols.sum() if cols.sum() > 0 else -1
gained, lost = centre(np.maximum(d - 20, 0)), centre(np.maximum(-d - 20, 0))
print('gained at %.1f, lost at %.1f' % (gained, lost))
sys.exit(0 if lost >= 0 and gained > lost + 5 else 1)
)",
                                                           {video});
    EXPECT_EQ(moved.exitCode, 0) << moved.output;
}

// A project without keys, a missing project and a folder that is not there
// are one line each and status 1, and leave no video; a missing -o is a
// usage mistake; a stored sequence cut short is one line and status 1.
TEST(KeyFramesCommand, RefusesWhatItCannotRecord)
{
    const std::string folder = OrvTest::MakeScratchDir("keyless");
    const std::string orv = ConvertedProject(folder, "Plain");
    const OrvTest::ProcessResult empty = Orvane("keyframes " + Q(orv) + " list");
    EXPECT_EQ(empty.exitCode, 0) << empty.output;
    EXPECT_EQ(empty.output, "");
    const struct
    {
        std::string arguments;
        std::string says;
    } cases[] = {
        {Q(orv) + " video -o " + Q(folder + "/v.mp4"), "holds no key frames"},
        {Q(folder + "/missing.orv") + " video -o " + Q(folder + "/v.mp4"), "does not exist"},
        {Q(orv) + " video -o " + Q(folder + "/no/v.mp4"), "its folder is missing"},
    };
    for (const auto& c : cases)
    {
        const OrvTest::ProcessResult run = Orvane("keyframes " + c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments << "\n" << run.output;
        const std::vector<std::string> errors = HostTest::ErrorLines(run.output);
        ASSERT_EQ(errors.size(), 1u) << run.output;
        EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/v.mp4"));
    EXPECT_EQ(Orvane("keyframes " + Q(orv) + " video").exitCode, 2);

    // A stored sequence cut short in its first key does not read.
    const OrvTest::ProcessResult cut = OrvTest::RunPython(R"PY(
import struct, sys
sys.path.insert(0, sys.argv[2])
import annotationstore
annotationstore.pack_archive(sys.argv[1], {b'default::worldStateTrack': struct.pack('<ii', 2, 0) + b'cut'},
                             update=True)
)PY",
                                                          {folder + "/Plain.ovm", ORV_ANNOTATION_SCRIPTS});
    ASSERT_EQ(cut.exitCode, 0) << cut.output;
    const OrvTest::ProcessResult damaged = Orvane("keyframes " + Q(orv) + " list");
    EXPECT_EQ(damaged.exitCode, 1) << damaged.output;
    const std::vector<std::string> errors = HostTest::ErrorLines(damaged.output);
    ASSERT_EQ(errors.size(), 1u) << damaged.output;
    EXPECT_NE(errors[0].find("do not read"), std::string::npos) << errors[0];
    EXPECT_EQ(Orvane("keyframes " + Q(orv) + " video -o " + Q(folder + "/v.avi")).exitCode, 2);
}

// Capture settings a hand edit left out of their range fail the export in
// one line that names the setting, not the video's working file, and leave
// no video.
TEST(KeyFramesCommand, CaptureSettingsOutOfRangeAreNamed)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("outofrange");
    const std::string orv = KeyedProject(folder, "Ranged", "[[0, 500, 0.0]]");
    ASSERT_FALSE(orv.empty());
    const struct
    {
        const char* setting;
        const char* says;
    } cases[] = {
        {"<int name=\"captureFrameRate\" value=\"0\" />",
         "captureFrameRate is 0; it takes a whole number from 1 to 240"},
        {"<string name=\"videoCaptureMode\" value=\"Sideways\" />",
         "videoCaptureMode is \"Sideways\"; it takes one of Normal, Anaglyph, Mono 360, Stereo 360, Stereo 180"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.setting);
        const std::string home = OrvTest::MakeScratchDir("outofrangehome");
        std::filesystem::create_directories(home + "/Orvane");
        OrvTest::WriteFile(home + "/Orvane/config.xml", std::string("<?xml version=\"1.0\"?>\n<config>\n\t") +
                                                            c.setting + "\n</config>\n");
        const std::string video = folder + "/ranged.mp4";
        const OrvTest::ProcessResult run = OrvTest::RunCommand("env XDG_DATA_HOME=" + Q(home) + " " + Q(ORV_HOST_PATH) +
                                                               " keyframes " + Q(orv) + " video -o " + Q(video) +
                                                               " 2>&1 </dev/null");
        EXPECT_EQ(run.exitCode, 1) << run.output;
        const std::vector<std::string> errors = HostTest::ErrorLines(run.output);
        ASSERT_EQ(errors.size(), 1u) << run.output;
        EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
        EXPECT_EQ(errors[0].find(".orvane-video"), std::string::npos) << errors[0];
        EXPECT_FALSE(std::filesystem::exists(video));
    }
}

// Interrupted (SIGINT, SIGTERM or SIGHUP as soon as its video's file
// appears), an export ends in one line and status 1 and leaves no file
// behind; the last key holds for ten minutes, so only the signal ends it.
TEST(KeyFramesCommand, AnInterruptedExportLeavesNothing)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("interrupted");
    const std::string orv = KeyedProject(folder, "Long", "[[0, 600000, 0.0]]");
    ASSERT_FALSE(orv.empty());
    for (const char* signal : {"SIGINT", "SIGTERM", "SIGHUP"})
    {
        SCOPED_TRACE(signal);
        const std::string out = folder + "/videos-" + signal;
        std::filesystem::create_directories(out);
        const OrvTest::ProcessResult run = OrvTest::RunPython(R"PY(
import glob, os, signal, subprocess, sys, time
host, orv, out, name = sys.argv[1:5]
p = subprocess.Popen([host, 'keyframes', orv, 'video', '-o', os.path.join(out, 'long.mp4')],
                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, text=True)
deadline = time.time() + 120
while not glob.glob(os.path.join(out, '.orvane-video-*')) and p.poll() is None and time.time() < deadline:
    time.sleep(0.001)
started = bool(glob.glob(os.path.join(out, '.orvane-video-*')))
p.send_signal(getattr(signal, name))
said, _ = p.communicate(timeout=120)
print('started' if started else 'never started', p.returncode, sorted(os.listdir(out)))
print(said)
)PY",
                                                            {ORV_HOST_PATH, orv, out, signal});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(OrvTest::SplitLines(run.output).at(0), "started 1 []") << run.output;
        EXPECT_NE(run.output.find("orvane: interrupted: "), std::string::npos) << run.output;
    }
}
