// "orvane presentations" as a user runs it: a lesson package from python's
// zipfile imported (its project into the volume library, read back by
// python's json), listed and exported byte for byte; what it refuses, with
// one line and its status.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "hostcommands.h"

using HostTest::Q;

namespace
{
struct PresentationRun
{
    int status;
    std::string output; // standard output
    std::string errors; // standard error
};

class PresentationCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_programData = OrvTest::MakeScratchDir("programdata");
        m_folder = OrvTest::MakeScratchDir("lessons");
    }

    PresentationRun Orvane(const std::string& arguments) const
    {
        const std::string errors = m_folder + "/stderr.txt";
        const OrvTest::ProcessResult out =
            OrvTest::RunCommand("cd " + Q(m_folder) + " && ORVANE_PROGRAM_DATA=" + Q(m_programData) + " " +
                                Q(ORV_HOST_PATH) + " presentations " + arguments + " </dev/null 2>" + Q(errors));
        return {out.exitCode, out.output, OrvTest::ReadFile(errors)};
    }

    std::string m_programData;
    std::string m_folder;
};
} // namespace

TEST_F(PresentationCommands, ALessonPackageIsImportedListedAndExported)
{
    const OrvTest::ProcessResult made = OrvTest::RunPython(HostTest::PythonWithModules(ORV_PRESENTATION_SCRIPTS, R"(
import os, zipfile
import presentationlibrary as pl
folder = sys.argv[1]
os.chdir(folder)
open('anatomy.ovp', 'wb').write(pl.presentation(0x8005, 'Anatomy'))
open('LOUD.OVP', 'wb').write(pl.presentation(5, 'Loud'))
open('notes.txt', 'w').write('notes')
with zipfile.ZipFile('lesson.ovz', 'w') as z:
    z.writestr('lesson.ovp', pl.presentation(5, 'Lesson', preview=pl.raster(6, 4, 3)))
    z.writestr('brain.orv', b'orva project')
)"),
                                                           {m_folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    PresentationRun run = Orvane("import lesson.ovz");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "Presentation successfully added.\n");
    run = Orvane("import anatomy.ovp");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "Presentation was successfully added.\n");

    run = Orvane("list");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "# presentations: " + m_programData +
                              "/presentationLibrary.json\n# name\tfolder\ttitle\tencrypted\n"
                              "lesson.ovp\t\tLesson\tno\nanatomy.ovp\t\tAnatomy\tyes\n");

    run = Orvane("export lesson " + Q(m_folder + "/out.ovp"));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "Wrote " + m_folder + "/out.ovp\n");
    EXPECT_EQ(OrvTest::ReadFile(m_folder + "/out.ovp"), OrvTest::ReadFile(m_folder + "/lesson/lesson.ovp"));
    EXPECT_EQ(Orvane("export anatomy.ovp copy.ovp").status, 0);
    EXPECT_EQ(OrvTest::ReadFile(m_folder + "/copy.ovp"), OrvTest::ReadFile(m_folder + "/anatomy.ovp"));

    const OrvTest::ProcessResult projects = OrvTest::RunPython(R"(
import json, sys
print(json.load(open(sys.argv[1]))['Projects']['brain']['path'])
)",
                                                               {m_programData + "/OrvaneProjectsLibrary.json"});
    EXPECT_EQ(projects.output, m_folder + "/lesson/brain.orv\n");

    // Each refusal: one line on standard error, nothing on standard output.
    const struct
    {
        std::string arguments;
        int status;
        const char* says;
    } refusals[] = {
        {"import lesson.ovz", 1, "orvane: Presentation already exists."},
        {"import missing.ovp", 1, "missing.ovp is not a file"},
        {"import LOUD.OVP", 1, "orvane: File type is not a presentation"},
        {"import notes.txt", 1, "orvane: File type is not a presentation"},
        {"import lesson/lesson.ovp", 1, "orvane: Presentation already exists."},
        {"export nowhere x.ovp", 1, "the library holds no presentation nowhere"},
        {"export lesson " + Q(m_folder + "/no/such/folder.ovp"), 1, "lesson.ovp was not exported"},
        {"", 2, "WORDS is required"},
        {"rename a b", 2, "unknown verb rename"},
        {"list more", 2, "list takes nothing more"},
        {"import", 2, "import takes one file"},
        {"export lesson", 2, "export takes a name and a file"},
    };
    OrvTest::WriteFile(m_folder + "/stderr.txt", "");
    for (const auto& refusal : refusals)
    {
        SCOPED_TRACE(refusal.arguments);
        run = Orvane(refusal.arguments);
        EXPECT_EQ(run.status, refusal.status);
        EXPECT_EQ(run.output, "");
        const std::vector<std::string> lines = OrvTest::SplitLines(run.errors);
        ASSERT_EQ(lines.size(), 1u) << run.errors;
        EXPECT_NE(lines[0].find(refusal.says), std::string::npos) << lines[0];
    }
    EXPECT_EQ(OrvTest::SplitLines(Orvane("list").output).size(), 4u);
}

// Two sentences espeak-ng says are the sound track (MP3, by ffmpeg) of a
// presentation's two narrations, written by Python from the file layout: the
// subtitles the command makes end where sox finds each sentence's speech
// end, on the presentation's time line.
TEST_F(PresentationCommands, SubtitlesAreMadeFromTheNarratedSound)
{
    const std::string track = m_folder + "/track.wav";
    const OrvTest::ProcessResult spoken = OrvTest::RunCommand(
        "/usr/bin/python3 " + Q(ORV_SPOKEN_TRACK) + " make " + Q(track) +
        " 'The heart pumps blood through the body.' 'Red cells carry oxygen to every organ.' 2>&1 && "
        "ffmpeg -loglevel error -y -i " + Q(track) + " -codec:a libmp3lame -b:a 64k " + Q(m_folder + "/track.mp3") +
        " 2>&1");
    ASSERT_EQ(spoken.exitCode, 0) << spoken.output;
    const OrvTest::ProcessResult made = OrvTest::RunPython(HostTest::PythonWithModules(ORV_PRESENTATION_SCRIPTS, R"(
import os
import presentationlibrary as pl
data, mp3 = sys.argv[1], open(sys.argv[2], 'rb').read()
out = pl.header(5, 'Anatomy') + pl.p('i', 0) + pl.blob(b'') + pl.p('i', 0) + pl.p('i', 0) + pl.p('i', 2)
# Each narration's recording lasts its 12 s: an empty record at 0 and at 12.
recording = pl.p('dI', 0.0, 0) + pl.p('dI', 12.0, 0)
for name in ('First', 'Second'):
    out += pl.text(name) + pl.p('i', 12) + pl.blob(recording) + pl.blob(b'')
    out += pl.blob(mp3) + pl.p('i', 0) + pl.p('H', 5) + pl.p('i', 0)
out += pl.p('i', 0) + pl.p('i', 2) + pl.p('i', 0) * 2
os.makedirs(os.path.join(data, 'presentation'))
# A file whose name is not its title: the subtitles take the file's name.
open(os.path.join(data, 'presentation', 'heart-lesson.ovp'), 'wb').write(out)
)"),
                                                           {m_programData, m_folder + "/track.mp3"});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const PresentationRun run = Orvane("subtitles heart-lesson");
    const std::string written = m_programData + "/whisperTranscriptions/heart-lessonTranscription.json";
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_EQ(run.output, "Wrote " + written + "\n");
    const OrvTest::ProcessResult checked = OrvTest::RunCommand("/usr/bin/python3 " + Q(ORV_SPOKEN_TRACK) + " check " +
                                                               Q(track + ".spans.json") + " " + Q(written) + " 0 12");
    EXPECT_EQ(checked.output, "ok\n") << OrvTest::ReadFile(written);

    const PresentationRun missing = Orvane("subtitles Nosuch");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.errors.find("the library holds no presentation Nosuch"), std::string::npos) << missing.errors;
    EXPECT_EQ(Orvane("subtitles").status, 2);
}

// Two narration names, each once at the top and once in a folder, one of the
// two old (version 4) and the other current, so that whichever of them the
// library lists first, a name alone would leave an old one behind: the
// command converts every narration by its library path, names each in its
// line, and python finds every file at version 5. A learning module beside
// them is no item.
TEST_F(PresentationCommands, ConvertReachesEveryNarrationByItsPath)
{
    const OrvTest::ProcessResult made = OrvTest::RunPython(HostTest::PythonWithModules(ORV_NARRATION_SCRIPTS, R"(
import os
import narrationfiles as nf
top = os.path.join(sys.argv[1], 'narration')
os.makedirs(os.path.join(top, 'Unit'))
def narration(version):
    model = nf.narration_model(version)
    model['recording'] = nf.recording([(0.0, nf.item_opacity(0.5)), (1.0, nf.item_opacity(0.25)),
                                       (2.0, nf.item_opacity(0.75))]).hex()
    model['duration'] = 2
    return nf.s_narration(model)
for path, version in (('Old.ovn', 5), ('Unit/Old.ovn', 4), ('Older.ovn', 4), ('Unit/Older.ovn', 5)):
    open(os.path.join(top, path), 'wb').write(narration(version))
open(os.path.join(top, 'Quiz.ova'), 'wb').write(b'a module')
)"),
                                                           {m_programData});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const PresentationRun run = Orvane("convert");
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    std::vector<std::string> converted;
    for (const std::string& line : OrvTest::SplitLines(run.output))
        if (line.find(" narration/") != std::string::npos)
            converted.push_back(line.substr(line.find(' ') + 1, line.find(" (") - line.find(' ') - 1));
    std::sort(converted.begin(), converted.end());
    EXPECT_EQ(converted, (std::vector<std::string>{"narration/Old.ovn", "narration/Older.ovn",
                                                   "narration/Unit/Old.ovn", "narration/Unit/Older.ovn"}))
        << run.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(run.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Converted: " + std::to_string(lines.size() - 1) + " items looked at") << run.output;
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import os, struct, sys
top = os.path.join(sys.argv[1], 'narration')
for path in ('Old.ovn', 'Unit/Old.ovn', 'Older.ovn', 'Unit/Older.ovn'):
    print(path, struct.unpack('<H', open(os.path.join(top, path), 'rb').read(2))[0])
)",
                                                           {m_programData});
    EXPECT_EQ(read.output, "Old.ovn 5\nUnit/Old.ovn 5\nOlder.ovn 5\nUnit/Older.ovn 5\n");
}
