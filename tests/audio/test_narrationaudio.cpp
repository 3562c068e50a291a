// The narrator's voice of a presentation, written by the wave writer: the
// presentation is made by the narration file tests' Python writer, the
// expected samples by Python from its own model, the file read by Python's
// wave module.
#include <gtest/gtest.h>

#include <string>

#include "audio/wavewriter.h"
#include "common/testsupport.h"
#include "presentations/presentationfile/presentationfile.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
// Makes DIR/voice.ovp: narration 0 with slot-0 voice items of 2708, 4000
// and 1000 bytes among other items and a guest's (slot 3) voice, narration 1
// with one more slot-0 item; DIR/want.raw holds the expected samples.
const char* const kMake = R"(
import os, struct, sys
folder, here, statesync = sys.argv[1], sys.argv[2], sys.argv[3]
sys.argv = [sys.argv[0], '-', '-', statesync]
sys.path.insert(0, here)
import narrationfiles as nf
import numpy as np
ws = nf.ws
def voice(slot, t, samples):
    data = samples.astype('<i2').tobytes()
    return ws.item('UserAudioBuffer', nf.p('IdI', slot, t, len(data)), data)
rng = np.random.default_rng(3)
chunk = lambda n: (rng.standard_normal(n) * 4000).astype('<i2')
a, b, c, d, guest = chunk(1354), chunk(2000), chunk(500), chunk(1354), chunk(1354)
first = nf.recording([(0.0, nf.item_opacity(0.5) + voice(0, 0.0, a)),
                      (0.1, voice(3, 0.1, guest) + voice(0, 0.1, b) + nf.item_opacity(0.25)),
                      (0.2, voice(0, 0.2, c))])
second = nf.recording([(0.0, voice(0, 0.0, d) + nf.item_opened('Heart'))])
m = nf.presentation_model(5)
m['narrations'][0]['recording'] = first.hex()
m['narrations'][1]['recording'] = second.hex()
nf.write(os.path.join(folder, 'voice.ovp'), nf.s_presentation(m))
want = np.concatenate([a, b[:1354], np.concatenate([c, np.zeros(854, '<i2')]), d]).astype('<i2')
nf.write(os.path.join(folder, 'want.raw'), want.tobytes())
)";

const char* const kCheck = R"(
import sys, wave, numpy as np
w = wave.open(sys.argv[1], 'rb')
want = np.frombuffer(open(sys.argv[2], 'rb').read(), '<i2')
got = np.frombuffer(w.readframes(w.getnframes()), '<i2')
print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), np.array_equal(got, want))
)";
} // namespace

TEST(NarrationAudio, CollectsTheNarratorsVoiceOfEveryNarration)
{
    const std::string folder = OrvTest::MakeScratchDir("narrationaudio");
    const OrvTest::ProcessResult made = OrvTest::RunPython(
        kMake, {folder, std::string(ORV_TEST_SOURCE_DIR) + "/../narration/narrationfile",
                std::string(ORV_TEST_SOURCE_DIR) + "/../statesync"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    PresentationFile presentation;
    QXSerialisation::ReadPresentationFile(
        QX::FileSystem::OpenFile(folder + "/voice.ovp", QX::IFile::FILE_READ, QX::Location::WorkingDir), presentation);
    ASSERT_EQ(presentation.narrations.size(), 2u);

    WaveWriter writer;
    const std::string out = folder + "/voice.wav";
    ASSERT_TRUE(writer.WriteNarrationAudio(presentation, out, QX::Location::WorkingDir));
    const OrvTest::ProcessResult read = OrvTest::RunPython(kCheck, {out, folder + "/want.raw"});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(OrvTest::SplitLines(read.output).at(0), "1 2 12000 5416 True");

    // For transcription: the title names the file in the input folder.
    ASSERT_TRUE(ExportPresentationAudio(writer, presentation));
    const std::string exported =
        QX::FileSystem::GetAbsolutePath("whisperInput/" + presentation.header.title + ".wav",
                                        QX::Location::ProgramData)
            .string();
    EXPECT_EQ(OrvTest::ReadFile(exported), OrvTest::ReadFile(out));
    // A title with separators stays one file name there.
    const std::string input = QX::FileSystem::GetAbsolutePath("whisperInput", QX::Location::ProgramData).string();
    presentation.header.title = "../../escape";
    EXPECT_TRUE(ExportPresentationAudio(writer, presentation));
    EXPECT_FALSE(QX::FileSystem::IsFile(input + "/../../escape.wav", QX::Location::WorkingDir));
    EXPECT_TRUE(QX::FileSystem::IsFile(input + "/.._.._escape.wav", QX::Location::WorkingDir));
    presentation.header.title = "..";
    EXPECT_FALSE(ExportPresentationAudio(writer, presentation));

    // Without any narrator voice: nothing to write.
    presentation.narrations.resize(0);
    EXPECT_FALSE(writer.WriteNarrationAudio(presentation, folder + "/none.wav", QX::Location::WorkingDir));
    EXPECT_FALSE(QX::FileSystem::IsFile(folder + "/none.wav", QX::Location::WorkingDir));
}
