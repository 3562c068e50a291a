// The device selector over OpenAL Soft's wave back end and the WAV
// microphone, the microphone layer against numpy and sox, and the audio
// scene's pure rules (tones against a numpy float32 model, the slot routes).
#include <gtest/gtest.h>

#include <AL/al.h>
#include <AL/alc.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "audio/audiostreamsource.h"
#include "audiotestsupport.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "platform/audio/microphone.h"

namespace
{
// Gives each test a scratch folder, the wave output and a one-second noise file as microphone, all
// in place before the test builds its first selector.
class Devices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = OrvTest::MakeScratchDir("devices");
        m_deviceFile = AudioTest::UseWaveOutput();
        m_microphone = m_folder + "/voice.wav";
        // Noise, so that samples shifted by even one place no longer match the file. 48000 samples
        // at 48000 Hz need no resampling at the default capture rate.
        AudioTest::MakeNoise(m_microphone, 48000, 48000, 3);
        AudioTest::UseWavMicrophone(m_microphone);
        AudioTest::LoadSettings();
    }
    void TearDown() override
    {
        // The settings and the capture rate are process-wide; left alone, a device name or the
        // 12000 Hz of one test would carry over into the next.
        ConfigManager::ResetVariable("defaultAudioInput");
        ConfigManager::ResetVariable("defaultAudioOutput");
        s_captureSampleRate = 48000;
    }
    std::string m_folder;
    std::string m_deviceFile;
    std::string m_microphone;
};
} // namespace

// The block holds names that each end in a NUL, with one more NUL closing the list: "a\0b\0\0" is
// five bytes and two names.
TEST(DeviceList, SplitsOpenALBlocks)
{
    const struct
    {
        const char* block;
        size_t size;
        std::vector<std::string> names;
    } cases[] = {
        {"a\0b\0\0", 5, {"a", "b"}},
        {"\0", 1, {}},
        {"Wave File Writer\0\0", 18, {"Wave File Writer"}},
        {"x y (z)\0second\0third\0\0", 22, {"x y (z)", "second", "third"}},
    };
    for (const auto& c : cases)
    {
        // Built with its size, since a plain conversion from const char* would stop at the first
        // NUL and lose the later names.
        const std::string block(c.block, c.size);
        EXPECT_EQ(SplitDeviceList(block.c_str()), c.names) << c.size;
    }
    EXPECT_TRUE(SplitDeviceList(nullptr).empty());
}

// The WAV microphone is the only input; the wave writer the only output.
// Configured names that are not listed change nothing; a listed input
// opens by name.
TEST_F(Devices, DefaultsOpenAndUnlistedConfiguredNamesAreIgnored)
{
    const std::vector<std::string> inputs = {"WAV: voice.wav"};
    // An empty setting and the name of an absent device must lead to the same defaults.
    for (const char* configured : {"", "Headset (unplugged)"})
    {
        ConfigManager::SetStringVariable("defaultAudioInput", configured);
        ConfigManager::SetStringVariable("defaultAudioOutput", configured);
        // Built after the settings are stored, and anew for each configured name, because the
        // devices are chosen during construction.
        AudioDeviceSelector selector;
        EXPECT_EQ(selector.GetAvailableInputDeviceNames(), inputs);
        const std::vector<std::string> outputs = selector.GetAvailableOutputDeviceNames();
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(selector.GetCurrentOutputDeviceName(), outputs[0]);
        EXPECT_EQ(selector.GetDefaultOutputDeviceName(), outputs[0]);
        EXPECT_EQ(selector.GetDefaultInputDeviceName(), inputs[0]);
        ASSERT_NE(selector.GetCurrentInputDevice(), nullptr);
        EXPECT_EQ(selector.GetCurrentInputDeviceName(), inputs[0]);
        ASSERT_NE(selector.GetCurrentOutputContext(), nullptr);
        EXPECT_EQ(alcGetCurrentContext(), selector.GetCurrentOutputContext());
        // The first context replaces none, so there is nothing for users of the old one to
        // rebuild.
        EXPECT_FALSE(selector.GetIsContextDirty()) << configured;
    }
    // Listed: opened by name and started (the clock runs from there).
    ConfigManager::SetStringVariable("defaultAudioInput", inputs[0]);
    // In place before the selector opens and starts the microphone, so that the start and the
    // later reading use the same clock and 1000 samples come out exactly.
    AudioTest::ManualCaptureClock clock;
    AudioDeviceSelector selector;
    ASSERT_NE(selector.GetCurrentInputDevice(), nullptr);
    clock.Advance(1000, 48000);
    EXPECT_EQ(selector.GetCurrentInputDevice()->GetAvailableSamples(), 1000);
}

// Switching to the output in use replaces the context and dirties it, with
// the stored gain on the new listener; an unknown output changes nothing;
// an input that cannot be opened leaves no microphone, and the name is then
// the list's first.
TEST_F(Devices, SwitchingEndpoints)
{
    // 0.5 and 0.25 are exact in binary floating point, so the gains can be compared without a
    // tolerance.
    ConfigManager::SetFloatVariable("globalAudioGain", 0.5f);
    AudioDeviceSelector selector;
    ALfloat gain = 0.0f;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.5f);

    ALCcontext* before = selector.GetCurrentOutputContext();
    EXPECT_FALSE(selector.SetOutputDevice("No Such Speakers"));
    EXPECT_EQ(selector.GetCurrentOutputContext(), before);
    EXPECT_FALSE(selector.GetIsContextDirty());

    // A value unlike the first one: had the new listener merely taken over the old gain, the check
    // below would see 0.5.
    ConfigManager::SetFloatVariable("globalAudioGain", 0.25f);
    ASSERT_TRUE(selector.SetOutputDevice(selector.GetCurrentOutputDeviceName()));
    // OpenAL sources belong to their context, so whoever holds some must learn that it was
    // replaced.
    EXPECT_TRUE(selector.GetIsContextDirty());
    EXPECT_EQ(alcGetCurrentContext(), selector.GetCurrentOutputContext());
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.25f);
    // A source made in the new context plays.
    AudioStreamSource source;
    int16_t silence[100] = {};
    source.QueueBuffer(silence, sizeof silence, 12000, AL_FORMAT_MONO16);
    // alGetError keeps the first error until it is read, so this one check covers both making the
    // source and queueing the 100 silent samples.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);

    // Unlike a failed output switch, which keeps the old context, this one gives up the microphone
    // that was open.
    EXPECT_FALSE(selector.SetInputDevice("USB Microphone"));
    EXPECT_EQ(selector.GetCurrentInputDevice(), nullptr);
    EXPECT_EQ(selector.GetCurrentInputDeviceName(), "WAV: voice.wav");
    // Reopened by its name at the rate in force.
    s_captureSampleRate = 12000;
    AudioTest::ManualCaptureClock clock;
    ASSERT_TRUE(selector.SetInputDevice("WAV: voice.wav"));
    // One second at the new rate. Had the device been opened at 48000 Hz, the same second would
    // count 48000 samples.
    clock.Advance(12000, 12000);
    EXPECT_EQ(selector.GetCurrentInputDevice()->GetAvailableSamples(), 12000);
}

// The microphone hands out the file's samples as the clock allows, then
// silence; at another rate the file is resampled (sox's rate is the
// reference) and keeps its tone.
TEST_F(Devices, WavMicrophoneDeliversTheFileAtItsClock)
{
    // Read through sox rather than the capture layer, so the comparison does not rest on the code
    // under test.
    const std::vector<int16_t> file = AudioTest::ReadSamples(m_microphone);
    ASSERT_EQ(file.size(), 48000u);
    AudioTest::ManualCaptureClock clock;
    std::unique_ptr<Platform::CaptureDevice> mic = Platform::OpenCaptureDevice(nullptr, 48000, 1354);
    ASSERT_NE(mic, nullptr);
    // These 500 samples pass before Start and must not appear in the counts that follow.
    clock.Advance(500, 48000);
    EXPECT_EQ(mic->GetAvailableSamples(), 0) << "nothing before Start";
    mic->Start();
    clock.Advance(1355, 48000);
    EXPECT_EQ(mic->GetAvailableSamples(), 1355);
    // Filled with 7, so places that are not written show up, above all in the tail, which has to
    // be real zeros. The 50000 samples reach 2000 past the end of the file.
    std::vector<int16_t> got(50000, 7);
    mic->ReadSamples(got.data(), 1355);
    EXPECT_EQ(mic->GetAvailableSamples(), 0);
    EXPECT_FALSE(Platform::StandInMicrophonePlayedOut());
    // With the 1355 already read this makes 50000 since Start. The second read must carry on at
    // sample 1355, or the comparison with the file breaks at the seam.
    clock.Advance(50000 - 1355, 48000);
    mic->ReadSamples(got.data() + 1355, 50000 - 1355);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + 48000, got.end(), [](int16_t s) { return s == 0; }));
    // It was false after 1355 samples and turns true once all 48000 have been read.
    EXPECT_TRUE(Platform::StandInMicrophonePlayedOut());
    // Played again from its beginning, from the restart on: what was not
    // taken before it is dropped.
    clock.Advance(700, 48000);
    // The 700 samples pending at this point are dropped: the count returns to 0, and the next
    // 48000 are the file from its first sample.
    Platform::RestartStandInMicrophone();
    EXPECT_FALSE(Platform::StandInMicrophonePlayedOut());
    EXPECT_EQ(mic->GetAvailableSamples(), 0);
    clock.Advance(48000, 48000);
    ASSERT_EQ(mic->GetAvailableSamples(), 48000);
    std::vector<int16_t> again(48000, 7);
    mic->ReadSamples(again.data(), 48000);
    EXPECT_EQ(again, file);
    EXPECT_TRUE(Platform::StandInMicrophonePlayedOut());
    // A name that is not listed gives no device instead of falling back to the default microphone.
    EXPECT_EQ(Platform::OpenCaptureDevice("Other", 48000, 1354), nullptr);

    // A 440 Hz tone at 22050 Hz, heard at 12000 Hz.
    const std::string tone = m_folder + "/tone.wav";
    // 22050 to 12000 Hz is no whole-number ratio, so samples have to be interpolated, and 440 Hz
    // lies far below the new limit of 6000 Hz.
    AudioTest::MakeTone(tone, 1.0, 22050, 440.0);
    setenv("ORVANE_MICROPHONE", tone.c_str(), 1);
    std::vector<int16_t> resampled;
    ASSERT_TRUE(Platform::DecodeAudioFile(tone, 12000, resampled));
    const std::string reference = m_folder + "/reference.raw";
    ASSERT_TRUE(AudioTest::Run("sox " + OrvTest::ShellQuote(tone) + " -t raw -e signed -b 16 -c 1 -r 12000 " +
                               OrvTest::ShellQuote(reference)));
    const std::string ours = m_folder + "/ours.raw";
    OrvTest::WriteFile(ours, std::string(reinterpret_cast<const char*>(resampled.data()), resampled.size() * 2));
    // Prints both lengths, the strongest frequency of our samples and the RMS of the difference
    // divided by the RMS of sox's samples. Two resamplers need not agree bit for bit, hence a
    // ratio and no equality.
    const OrvTest::ProcessResult compared = OrvTest::RunPython(R"(
import sys, numpy as np
a = np.fromfile(sys.argv[1], '<i2').astype(float)
b = np.fromfile(sys.argv[2], '<i2').astype(float)
n = min(len(a), len(b))
f = np.argmax(np.abs(np.fft.rfft(a))) * 12000.0 / len(a)
# away from the ends, where the filters start and stop
err = np.sqrt(np.mean((a[200:n-200] - b[200:n-200]) ** 2)) / np.sqrt(np.mean(b[200:n-200] ** 2))
print(len(a), len(b), '%.1f' % f, '%.4f' % err)
)", {ours, reference});
    const std::vector<std::string> words = OrvTest::Words(compared.output);
    // The words are indexed below, so a script that failed and printed less has to stop the test
    // here.
    ASSERT_EQ(words.size(), 4u) << compared.output;
    EXPECT_NEAR(std::atoi(words[0].c_str()), 12000, 2);
    // About 12000 samples give spectrum steps of 1 Hz, so 1.5 allows the tone to fall one step
    // aside.
    EXPECT_NEAR(std::atof(words[2].c_str()), 440.0, 1.5);
    EXPECT_LT(std::atof(words[3].c_str()), 0.05) << "relative RMS difference from sox";

    // A file that is not audio opens no microphone.
    const std::string bad = m_folder + "/bad.wav";
    OrvTest::WriteFile(bad, "RIFF\x10\0\0\0WAVEjunk");
    setenv("ORVANE_MICROPHONE", bad.c_str(), 1);
    EXPECT_EQ(Platform::OpenCaptureDevice(nullptr, 48000, 1354), nullptr);
    // The file is still listed, although it cannot be opened. The length of 14 is 12 characters
    // and the two closing NULs, which a plain string literal would lose.
    EXPECT_EQ(Platform::GetCaptureDeviceListBlock(), std::string("WAV: bad.wav\0\0", 14));
}

// The join, leave and command tones equal a numpy float32 model of their
// formulas, sample for sample.
TEST(AudioTones, EqualTheirFloat32Model)
{
    // The model produces 6000 samples for join and leave and 1500 + 3000 for the command tone; the
    // script compares the lengths too.
    std::vector<int16_t> join(AudioScene::k_toneSamples), leave(AudioScene::k_toneSamples),
        chime(AudioScene::k_commandToneSamples);
    AudioScene::MakeJoinLeaveTone(false, join.data());
    AudioScene::MakeJoinLeaveTone(true, leave.data());
    AudioScene::MakeCommandTone(chime.data());
    const std::string folder = OrvTest::MakeScratchDir("tones");
    const auto save = [&](const std::string& name, const std::vector<int16_t>& s) {
        OrvTest::WriteFile(folder + "/" + name, std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2));
        return folder + "/" + name;
    };
    save("join", join);
    save("leave", leave);
    save("chime", chime);
    // Each step is rounded to float32 in a fixed order, because a sum or product taken in double
    // would differ in the last bits and now and then change a sample. int() truncates toward zero
    // like a C++ cast. The join tone's x climbs from 600 by 0.05 a sample to about 900 while its
    // amplitude grows from 8192 to 14191; the leave tone's falls to about 300 and 2193. The
    // command tone truncates after adding each of its three partials, so their order matters as
    // well.
    const OrvTest::ProcessResult model = OrvTest::RunPython(R"(
import sys, numpy as np
f32 = np.float32
def sinf(x):
    # correctly rounded single-precision sine
    return f32(np.sin(np.float64(x)))
def chirp(leaving):
    k = f32(2.0) * f32(0.00026179940) if leaving else f32(0.00026179940)
    a, x = 8192, f32(600.0)
    out = np.zeros(6000, np.int16)
    for n in range(6000):
        out[n] = int(sinf(k * x * f32(n)) * f32(a))
        a += -1 if leaving else 1
        x = f32(x + f32(-0.05 if leaving else 0.05))
    return out
def chime():
    out = []
    for length in (1500, 3000):
        for n in range(length):
            e = np.exp(-0.0016438698483418558 * n)
            p1 = sinf(f32(0.27397832) * f32(n)) * f32(750)
            p2 = sinf(f32(0.54795665) * f32(n)) * f32(375)
            p3 = sinf(f32(1.0959133) * f32(n)) * f32(187)
            a = np.int16(int(float(p1) * e))
            b = np.int16(int(int(a) + float(p2) * e))
            out.append(np.int16(int(int(b) + float(p3) * e)))
    return np.array(out, np.int16)
bad = []
for name, want in (('join', chirp(False)), ('leave', chirp(True)), ('chime', chime())):
    got = np.fromfile(sys.argv[1] + '/' + name, '<i2')
    diff = np.nonzero(got != want)[0]
    if len(got) != len(want) or len(diff):
        bad.append('%s: %d samples differ, first at %s' % (name, len(diff), diff[:5]))
# the join tone rises and grows, the leave tone falls and fades
print('\n'.join(bad) if bad else 'ok')
)", {folder});
    // Comparing the output also catches a script that crashed, since it then prints no "ok".
    EXPECT_EQ(model.output, "ok\n");
    // The join tone grows louder, the leave tone fades.
    const auto peak = [](const std::vector<int16_t>& s, size_t from) {
        int m = 0;
        for (size_t i = from; i < from + 500; ++i)
            m = std::max(m, std::abs(static_cast<int>(s[i])));
        return m;
    };
    // The amplitude moves by one a sample: it is at least 13592 from sample 5400 on, against at
    // most 8691 in the first 500. The leave tone drops from 8192 to below 2793, so 4000 leaves
    // room on both sides.
    EXPECT_GT(peak(join, 5400), peak(join, 0) + 4000);
    EXPECT_LT(peak(leave, 5400), peak(leave, 0) - 4000);
}

// One table of the per-slot route: own slot, bit set, cleared or changed,
// narration, connected, studio camera.
TEST(AudioRoutes, OneTableOfSlotPasses)
{
    using In = AudioScene::SlotInputs;
    using Route = AudioScene::SlotRoute;
    // Bit n of the masks stands for slot n: 0b110 means that slots 1 and 2 are present.
    const auto in = [](int slot, int own, bool narration, bool connected, uint32_t current, uint32_t previous,
                       bool studio) {
        In i;
        i.slot = slot;
        i.ownSlot = own;
        i.narrationActive = narration;
        i.connected = connected;
        i.currentSlots = current;
        i.previousSlots = previous;
        i.studioCamera = studio;
        return i;
    };
    const auto route = [](bool leave, bool play, bool silent, bool join) {
        Route r;
        r.leaveTone = leave;
        r.play = play;
        r.silent = silent;
        r.joinTone = join;
        return r;
    };
    // A skipped slot: nothing is read from it and no tone is made.
    const Route none = route(false, false, false, false);
    // The tones come from comparing the masks: bit 3 set in 0b1010 but not in the previous 0b0010
    // is a join, the reverse a leave, and equal masks make no tone. The studio camera turns a slot
    // that would be skipped into one that is read silently. Narration in a session overrides
    // absence: slot 6, gone from 0b1000010 to 0b0010, still plays and has no leave tone. An own
    // slot of -1 matches no slot.
    const struct
    {
        const char* what;
        In input;
        Route expected;
    } cases[] = {
        {"another user present plays", in(2, 1, false, true, 0b110, 0b110, false), route(false, true, false, false)},
        {"the own slot never plays", in(1, 1, false, true, 0b110, 0b110, false), none},
        {"the own slot with the studio camera is read silently", in(1, 1, false, true, 0b110, 0b110, true),
         route(false, true, true, false)},
        {"a slot that appears plays and chimes in", in(3, 1, false, true, 0b1010, 0b0010, false),
         route(false, true, false, true)},
        {"a slot that goes plays the leave tone", in(3, 1, false, true, 0b0010, 0b1010, false),
         route(true, false, false, false)},
        {"a gone slot with the studio camera is read silently", in(3, 1, false, true, 0b0010, 0b1010, true),
         route(true, true, true, false)},
        {"an empty slot that stays empty does nothing", in(5, 1, false, true, 0b0010, 0b0010, false), none},
        {"the first update after joining: no change, no tone", in(3, 1, false, true, 0b1010, 0b1010, false),
         route(false, true, false, false)},
        {"narration playback alone: slot 0 plays", in(0, -1, true, false, 0, 0, false),
         route(false, true, false, false)},
        {"narration playback alone: other slots are skipped", in(4, -1, true, false, 0, 0, false), none},
        {"narration playback alone, studio camera: others are read silently", in(4, -1, true, false, 0, 0, true),
         route(false, true, true, false)},
        {"narration in a session: every present slot plays", in(4, 1, true, true, 0b10010, 0b10010, false),
         route(false, true, false, false)},
        {"narration fills every slot: no leave tone", in(6, 1, true, true, 0b0010, 0b1000010, false),
         route(false, true, false, false)},
    };
    // EXPECT lets the remaining rows run after a failure, and the row's text tells which rule
    // broke.
    for (const auto& c : cases)
        EXPECT_TRUE(AudioScene::RouteSlot(c.input) == c.expected) << c.what;
}
