#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include <boost/filesystem.hpp>

#include "common/testsupport.h"
#include "narration/narrationfile/narrationfiletest.h"
#include "narration/narrationfile/narrationfilewriter.h"
#include "presentations/presentationfile/presentationfilewriter.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

using namespace NarrationFileTest;

namespace
{
// The oracle's version-5 presentation: order module, narration, narration,
// module; both narrations open Brain and Heart and show slide.png.
PresentationFile OracleFive(const std::string& dir)
{
    PresentationFile presentation;
    QX::FileHandle file = OverBytes(OrvTest::ReadFile(dir + "/p5.ovp"));
    QXSerialisation::ReadPresentationFile(file, presentation);
    return presentation;
}

std::vector<std::string> ProjectNames(const PresentationFile& p)
{
    std::vector<std::string> names;
    for (const auto& project : p.projects)
        names.push_back(project.name);
    return names;
}

std::vector<std::string> FileNames(const PresentationFile& p)
{
    std::vector<std::string> names;
    for (const auto& file : p.files)
        names.push_back(file.name);
    return names;
}

LearningModule ModuleNeeding(const std::string& name, const std::string& project)
{
    LearningModule module(name);
    // A surface selection needs the project its scene was captured in.
    LearningModule::ExerciseInfo info;
    info.type = 4;
    info.exercise = CreateExercise(4);
    info.exercise->SetProjectName(project);
    module.AddExercise(info);
    return module;
}
} // namespace

TEST(PresentationFile, VersionFlagAndOrder)
{
    PresentationFile presentation;
    presentation.header.formatVersion = 0x8005;
    EXPECT_EQ(5, presentation.GetVersion());
    EXPECT_TRUE(presentation.IsEncrypted());
    EXPECT_EQ(5, presentation.SetEncrypted(false));
    EXPECT_EQ(5, presentation.header.formatVersion);
    EXPECT_EQ(5, presentation.SetEncrypted(true));
    EXPECT_EQ(0x8005, presentation.header.formatVersion);

    // The preview reads even when a later field is damaged.
    const std::string dir = OrvTest::MakeScratchDir("thumb");
    ASSERT_EQ("ok\n", RunOracle("make", dir));
    const std::string bytes = OrvTest::ReadFile(dir + "/p5.ovp");
    PresentationFile full = OracleFive(dir);
    PresentationFile::ThumbnailGrabber grabber;
    QX::FileHandle cut = OverBytes(bytes.substr(0, bytes.size() / 2));
    ASSERT_EQ("no error", ErrorOf([&] { QXSerialisation::ReadPresentationThumbnail(cut, grabber); }));
    EXPECT_EQ(Contents(full.preview), Contents(grabber.thumbnail));
    EXPECT_FALSE(Contents(grabber.thumbnail).empty());

    // Narration thumbnails decode; none, or one cut short, gives the empty
    // raster.
    EXPECT_EQ(3, full.narrations[0].GetRaster().GetSize().x);
    EXPECT_EQ(0, PresentationFile::Narration().GetRaster().GetSize().x);
    PresentationFile::Narration cutThumbnail = full.narrations[0];
    const std::string thumbnail = Contents(cutThumbnail.narrationThumbnail);
    cutThumbnail.narrationThumbnail = OverBytes(thumbnail.substr(0, thumbnail.size() - 1));
    EXPECT_EQ(0, cutThumbnail.GetRaster().GetSize().x);
}

// The headers alone, as the library rewrites them in place: read from the
// oracle's files, written back as the files' own first bytes; modules at
// host paths.
TEST(PresentationFile, HeadersAndModulesAtPaths)
{
    const std::string dir = OrvTest::MakeScratchDir("headers");
    ASSERT_EQ("ok\n", RunOracle("make", dir));
    for (uint16_t stored : {uint16_t(5), uint16_t(0x8005), uint16_t(1)})
    {
        SCOPED_TRACE(stored);
        const std::string bytes = OrvTest::ReadFile(dir + "/p" + std::to_string(stored) + ".ovp");
        PresentationFile::PresentationFileHeader header;
        QX::FileHandle file = OverBytes(bytes);
        QXSerialisation::ReadPresentationFileHeader(file, header);
        const uint16_t version = stored & 0x7FFF;
        EXPECT_EQ(stored, header.formatVersion);
        EXPECT_EQ(900u + version, header.minBuildNumber);
        EXPECT_EQ("Anatomy " + std::to_string(version), header.title);
        EXPECT_EQ("Dr A", header.author);
        EXPECT_EQ("2024-05-01T09:30:00Z", header.creationDateString);
        EXPECT_EQ("Bones \xc3\xa9", header.description);
        const size_t used = file.Tell();
        QX::FileHandle written(new QX::MemoryFileAppenable(), "");
        QXSerialisation::WritePresentationFileHeader(written, header);
        EXPECT_EQ(OrvTest::HexDump(bytes.substr(0, used)), OrvTest::HexDump(Contents(written)));
        // Cut inside the description: the serialisation error.
        QX::FileHandle cut = OverBytes(bytes.substr(0, used - 1));
        EXPECT_NE("no error", ErrorOf([&] { QXSerialisation::ReadPresentationFileHeader(cut, header); }));
    }
    for (int version : {5, 6, 1})
    {
        NarrationFile::NarrationFileHeader header;
        QXSerialisation::ReadNarrationFileHeader(
            OverBytes(OrvTest::ReadFile(dir + "/n" + std::to_string(version) + ".ovn")), header);
        EXPECT_EQ(version, header.formatVersion);
        EXPECT_EQ(1200u + version, header.minBuildNumber);
    }
    EXPECT_NE("no error", ErrorOf([&] {
        NarrationFile::NarrationFileHeader header;
        QXSerialisation::ReadNarrationFileHeader(OverBytes(std::string(5, '\0')), header);
    }));

    // A module at a host path holds what the module writes.
    const LearningModule module = ModuleNeeding("Quiz", "Kidney");
    QX::FileHandle expected(new QX::MemoryFileAppenable(), "");
    module.Write(expected);
    NarrationFileWriter::WriteOVAWorkingDir(module, dir + "/quiz.ova");
    EXPECT_EQ(OrvTest::HexDump(Contents(expected)), OrvTest::HexDump(OrvTest::ReadFile(dir + "/quiz.ova")));
    const LearningModule read = NarrationFileWriter::ReadOVAWorkingDir(dir + "/quiz.ova");
    EXPECT_EQ("Quiz", read.GetName());
    EXPECT_EQ(std::vector<std::string>{"Kidney"}, read.GetProjectNames());
    EXPECT_NE(std::string::npos,
              ErrorOf([&] { NarrationFileWriter::ReadOVAWorkingDir(dir + "/none.ova"); }).find("none.ova"));
    EXPECT_NE(std::string::npos,
              ErrorOf([&] { NarrationFileWriter::WriteOVAWorkingDir(module, dir + "/no/quiz.ova"); })
                  .find("no/quiz.ova"));
}

// Scene deletion keeps only what the remaining scenes use.
TEST(PresentationFileWriter, DeleteScenes)
{
    const std::string dir = OrvTest::MakeScratchDir("delete");
    ASSERT_EQ("ok\n", RunOracle("make", dir));
    struct Case
    {
        const char* what;
        std::vector<int32_t> positions;
        std::vector<int> order;
        size_t narrations;
        std::vector<std::string> modules;
        std::vector<std::string> projects;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {"both narrations", {1, 2}, {1, 1}, 0, {"Quiz", "Tour"}, {"Kidney"}, {}},
        {"first module and a narration", {0, 2}, {0, 1}, 1, {"Tour"}, {"Brain", "Heart", "Kidney"}, {"slide.png"}},
        {"nothing", {}, {1, 0, 0, 1}, 2, {"Quiz", "Tour"}, {"Brain", "Heart", "Kidney"}, {"slide.png"}},
        {"out of range ignored", {-1, 4, 9}, {1, 0, 0, 1}, 2, {"Quiz", "Tour"}, {"Brain", "Heart", "Kidney"},
         {"slide.png"}},
        {"everything", {0, 1, 2, 3}, {}, 0, {}, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PresentationFile presentation = OracleFive(dir);
        presentation.learningModules = {ModuleNeeding("Quiz", "Kidney"), ModuleNeeding("Tour", "Kidney")};
        // Duplicates collapse, unused entries go.
        presentation.projects.push_back({"Heart", "h2 again", ""});
        presentation.projects.push_back({"Kidney", "h3", ""});
        presentation.projects.push_back({"Unused", "h4", ""});
        presentation.files.push_back({"unused.png", PresentationFile::PNG, QX::FileHandle()});
        const PresentationFile result = PresentationFileWriter::DeleteScenes(presentation, c.positions);
        std::vector<int> order;
        for (auto type : result.presentationOrder)
            order.push_back(type);
        EXPECT_EQ(c.order, order);
        EXPECT_EQ(c.narrations, result.narrations.size());
        std::vector<std::string> modules;
        for (const auto& module : result.learningModules)
            modules.push_back(module.GetName());
        EXPECT_EQ(c.modules, modules);
        EXPECT_EQ(c.projects, ProjectNames(result));
        EXPECT_EQ(c.files, FileNames(result));
        EXPECT_EQ(ProjectNames(result), ProjectNames(presentation));
        if (!result.projects.empty() && result.projects[0].name == "Brain")
        {
            EXPECT_EQ("h2", result.projects[1].hash);
        }
    }
}

// Pointing scenes at another project: narrations and modules named, the new
// project appended.
TEST(PresentationFileWriter, SwapProjectReferences)
{
    const std::string dir = OrvTest::MakeScratchDir("swapscenes");
    ASSERT_EQ("ok\n", RunOracle("make", dir));
    struct Case
    {
        const char* what;
        std::vector<int32_t> positions;
        std::vector<std::string> projects;
        std::vector<std::string> firstNarrationProjects;
    };
    const std::vector<Case> cases = {
        {"first narration", {1}, {"Brain", "Heart", "Kidney", "Spine", "Spine"}, {"Spine"}},
        {"all scenes", {0, 1, 2, 3}, {"Spine", "Spine"}, {"Spine"}},
        {"out of range", {-1, 7}, {"Brain", "Heart", "Kidney", "Spine"}, {"Brain", "Heart"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PresentationFile presentation = OracleFive(dir);
        presentation.learningModules = {ModuleNeeding("Quiz", "Kidney"), ModuleNeeding("Tour", "Kidney")};
        presentation.projects.push_back({"Kidney", "h3", ""});
        presentation.projects.push_back({"Spine", "old", ""});
        const PresentationFile result =
            PresentationFileWriter::SwapProjectReferences(presentation, c.positions, "Spine", "hs");
        EXPECT_EQ(c.projects, ProjectNames(result));
        EXPECT_EQ("hs", result.projects.back().hash);
        EXPECT_EQ("", result.projects.back().url);
        QX::FileHandle recording = result.narrations[0].narrationRecording;
        const std::set<std::string> opened = NarrationFileWriter::GetNarrationProjects(recording);
        EXPECT_EQ(c.firstNarrationProjects, std::vector<std::string>(opened.begin(), opened.end()));
        std::string slot0;
        result.narrations[0].narrationIndex.begin()->second.state.GetSlot(0, slot0);
        EXPECT_EQ(c.firstNarrationProjects.size() == 1 ? "Spine" : "Brain", slot0);
    }

    // A damaged recording in a scene not swapped: the error, and the
    // presentation as it was, its module's exercise included.
    PresentationFile presentation = OracleFive(dir);
    presentation.learningModules = {ModuleNeeding("Quiz", "Kidney"), ModuleNeeding("Tour", "Kidney")};
    const std::string recording = Contents(presentation.narrations[1].narrationRecording);
    presentation.narrations[1].narrationRecording = OverBytes(recording.substr(0, recording.size() - 1));
    const std::vector<std::string> before = ProjectNames(presentation);
    EXPECT_NE("no error",
              ErrorOf([&] { PresentationFileWriter::SwapProjectReferences(presentation, {0}, "Spine", "hs"); }));
    EXPECT_EQ(std::vector<std::string>{"Kidney"}, presentation.learningModules[0].GetProjectNames());
    EXPECT_EQ(before, ProjectNames(presentation));
}

// A presentation from parts lands at presentation/<title>.ovp, dated now in
// UTC; a title that is not one file name writes nothing.
TEST(PresentationFileWriter, WritesUnderItsTitle)
{
    const std::string dir = OrvTest::MakeScratchDir("write");
    ASSERT_EQ("ok\n", RunOracle("make", dir));
    PresentationFile source = OracleFive(dir);
    PresentationFileWriter writer;
    writer.WriteFile("Anatomy", "Dr A", "Bones", 321, source.projects, source.files, source.presentationOrder,
                     source.narrations, source.learningModules);
    const boost::filesystem::path root = QX::FileSystem::GetLocationRoot(QX::Location::ProgramData);
    const std::string path = (root / "presentation" / "Anatomy.ovp").string();
    ASSERT_TRUE(boost::filesystem::exists(path));
    const PresentationFile written = writer.ReadFileWorkingDir(path);
    EXPECT_EQ(5, written.header.formatVersion);
    EXPECT_EQ(321u, written.header.minBuildNumber);
    EXPECT_EQ("Anatomy", written.header.title);
    EXPECT_TRUE(std::regex_match(written.header.creationDateString,
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << written.header.creationDateString;
    const OrvTest::ProcessResult python = OrvTest::RunPython(
        "import sys, datetime\n"
        "got = datetime.datetime.strptime(sys.argv[1], '%Y-%m-%dT%H:%M:%SZ').replace(tzinfo=datetime.timezone.utc)\n"
        "now = datetime.datetime.now(datetime.timezone.utc)\n"
        "print('ok' if abs((now - got).total_seconds()) < 60 else 'off by %s' % (now - got))\n",
        {written.header.creationDateString});
    EXPECT_EQ("ok\n", python.output);
    EXPECT_EQ(Dump(source)["narrations"], Dump(written)["narrations"]);

    for (const char* title : {"../x", "a/b", "tab\there"})
    {
        SCOPED_TRACE(title);
        EXPECT_NE("no error", ErrorOf([&] { writer.WriteFile(title, "", "", 0, {}, {}, {}, {}, {}); }));
    }
    EXPECT_FALSE(boost::filesystem::exists(root / "x.ovp"));
}

// The narration's audio becomes MP3 that ffprobe reads.
TEST(PresentationFileWriter, NarrationAudioBecomesMp3)
{
    const std::string dir = OrvTest::MakeScratchDir("mp3");
    ASSERT_EQ("ok\n", RunOracle("make", dir));
    ASSERT_EQ(0, OrvTest::RunPython("import sys, wave, struct, math\n"
                                    "w = wave.open(sys.argv[1], 'wb')\n"
                                    "w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)\n"
                                    "w.writeframes(b''.join(struct.pack('<h', int(8000 * math.sin(k / 10.0)))"
                                    " for k in range(48000)))\n"
                                    "w.close()\n",
                                    {dir + "/voice.wav"})
                     .exitCode);
    NarrationFile narration = NarrationFileWriter::ReadFileWorkingDir(dir + "/n5.ovn");
    const std::string wav = OrvTest::ReadFile(dir + "/voice.wav");
    narration.audioTrack = QX::FileHandle(new QX::MemoryFileAppenable(), "");
    narration.audioTrack.Write(wav.data(), wav.size());
    narration.audioTrack.Seek(0);
    const PresentationFile::Narration converted =
        PresentationFileWriter::GetAsPresentationNarration("Voice", narration);
    EXPECT_EQ("Voice", converted.narrationName);
    EXPECT_EQ(5, converted.narrationFormatVersion);
    EXPECT_EQ(narration.narration.recording.file, converted.narrationRecording.file);
    OrvTest::WriteFile(dir + "/voice.mp3", Contents(converted.narrationAudioTrack));
    const OrvTest::ProcessResult probe = OrvTest::RunCommand(
        "ffprobe -v error -show_entries format=format_name -of csv=p=0 " + OrvTest::ShellQuote(dir + "/voice.mp3"));
    EXPECT_EQ("mp3\n", probe.output);

    // And back: a presentation narration as a narration file, build 0.
    PresentationFile::Narration source = converted;
    const NarrationFile back = NarrationFileWriter::GetAsNarrationFile(source);
    EXPECT_EQ(5, back.header.formatVersion);
    EXPECT_EQ(0u, back.header.minBuildNumber);
    EXPECT_TRUE(back.projectNames.empty());
}
