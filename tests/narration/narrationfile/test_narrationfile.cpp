#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "common/allocationwatch.h"
#include "common/testsupport.h"
#include "narration/narrationfile/narrationfilewriter.h"
#include "narrationfiletest.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

using namespace NarrationFileTest;

namespace
{
const std::vector<std::string> k_narrations = {"n1.ovn", "n2.ovn", "n3.ovn", "n4.ovn",
                                               "n5.ovn", "n6.ovn", "dup.ovn"};

QX::FileHandle Growable()
{
    return QX::FileHandle(new QX::MemoryFileAppenable(), "growable");
}
} // namespace

// Every version the oracle writes reads member for member as it wrote them
// (equal times keep the later entry, version 6 reads as 5, snapshots of
// record version 30 carry no image), and what the engine writes back is the
// oracle's bytes.
TEST(NarrationFile, ReadsEveryVersionAndWritesTheSameBytes)
{
    const std::string dir = OrvTest::MakeScratchDir("narrations");
    ASSERT_EQ("ok\n", RunOracle("make", dir));
    for (const std::string& name : k_narrations)
    {
        SCOPED_TRACE(name);
        NarrationFile narration;
        ASSERT_EQ("no error", ErrorOf([&] { narration = NarrationFileWriter::ReadFileWorkingDir(dir + "/" + name); }));
        WriteJson(dir + "/" + name + ".dump.json", Dump(narration));
        NarrationFileWriter::WriteFileWorkingDir(narration, dir + "/" + name + ".rewritten");
    }
    for (const char* name : {"p0.ovp", "p1.ovp", "p2.ovp", "p3.ovp", "p4.ovp", "p5.ovp", "p32773.ovp"})
    {
        SCOPED_TRACE(name);
        PresentationFile presentation;
        QX::FileHandle file = OverBytes(OrvTest::ReadFile(dir + "/" + name));
        ASSERT_EQ("no error", ErrorOf([&] { QXSerialisation::ReadPresentationFile(file, presentation); }));
        WriteJson(dir + "/" + name + ".dump.json", Dump(presentation));
        QX::FileHandle out = Growable();
        QXSerialisation::WritePresentationFile(out, presentation);
        OrvTest::WriteFile(dir + "/" + name + ".rewritten", Contents(out));
    }
    EXPECT_EQ("ok\n", RunOracle("check", dir));
}

// A file cut short anywhere is refused with the serialisation error.
TEST(NarrationFile, FilesCutShortAreRefused)
{
    const std::string dir = OrvTest::MakeScratchDir("cut");
    ASSERT_EQ("ok\n", RunOracle("make", dir));
    for (const char* name : {"n1.ovn", "n3.ovn", "n4.ovn", "n5.ovn", "p2.ovp", "p3.ovp", "p4.ovp", "p5.ovp"})
    {
        const std::string bytes = OrvTest::ReadFile(dir + "/" + name);
        const bool isNarration = name[0] == 'n';
        for (size_t cut = 0; cut < bytes.size(); cut += 97)
        {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            QX::FileHandle file = OverBytes(bytes.substr(0, cut));
            const std::string error = ErrorOf([&] {
                if (isNarration)
                {
                    NarrationFile narration;
                    QXSerialisation::ReadNarrationFile(file, narration);
                }
                else
                {
                    PresentationFile presentation;
                    QXSerialisation::ReadPresentationFile(file, presentation);
                }
            });
            EXPECT_EQ(0u, error.find("IO Error. Failed on ")) << error;
        }
    }
}

// Counts and lengths the rest of the file cannot hold fail before anything
// of their size is allocated.
TEST(NarrationFile, HostileCountsFailWithoutAllocating)
{
    // A version-5 narration up to its recording: no names, duration 0.
    auto narrationFront = [] {
        std::string bytes("\x05\x00\x01\x00\x00\x00", 6);
        return bytes + std::string(12, '\0');
    };
    struct Case
    {
        const char* what;
        std::string tail;
    };
    auto le64 = [](uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
    auto le32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const std::string emptyBlobs = le64(0) + le64(0) + le64(0);
    double time = 1.0;
    const std::string key(reinterpret_cast<const char*>(&time), 8);
    const std::vector<Case> cases = {
        {"recording blob of 2^62 bytes", le64(uint64_t(1) << 62) + "abc"},
        {"preview blob past the end", le64(0) + le64(1000) + std::string(999, 'x')},
        {"index count 2^31-1", emptyBlobs + le32(INT32_MAX) + std::string(64, '\0')},
        {"raster 65535 cubed", emptyBlobs + le32(0) + le32(1) + key + le32(0) + le32(65535) + le32(65535) +
                                   le32(65535) + std::string(64, '\0')},
        {"negative thumbnail count", emptyBlobs + le32(0) + le32(-1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        QX::FileHandle file = OverBytes(narrationFront() + c.tail);
        OrvTest::StartWatchingAllocations();
        const std::string error = ErrorOf([&] {
            NarrationFile narration;
            QXSerialisation::ReadNarrationFile(file, narration);
        });
        const size_t largest = OrvTest::StopWatchingAllocations();
        // A read that fails, not a write of what was never there.
        EXPECT_EQ(0u, error.find("IO Error. Failed on Read")) << error;
        EXPECT_LT(largest, size_t(1) << 20);
    }
}

// The published small vectors.
TEST(NarrationFile, EmptyPartsAndSerializedSizes)
{
    QX::FileHandle file = Growable();
    QXSerialisation::Serialiser s(file, true);
    QXSerialisation::WriteBlob(s, QX::FileHandle(new QX::MemoryFileAppenable(), ""));
    EXPECT_EQ(std::string(8, '\0'), Contents(file));
    file = Growable();
    QXSerialisation::Serialiser t(file, true);
    QXSerialisation::WriteStringList(t, {});
    EXPECT_EQ(std::string(4, '\0'), Contents(file));

    // An empty blob reads back as the empty file it was.
    NarrationFile read;
    QX::FileHandle empty = OverBytes(std::string(8, '\0'));
    QXSerialisation::Serialiser r(empty, false);
    QXSerialisation::ReadBlob(r, read.preview);
    EXPECT_EQ(0u, read.preview.GetSize());
    EXPECT_EQ(8u, empty.Tell());

    NarrationFileWriter writer;
    EXPECT_EQ(4u, writer.GetSerializedSize(std::vector<std::string>{}));
    EXPECT_EQ(15u, writer.GetSerializedSize(std::vector<std::string>{"a", "bc"}));
    EXPECT_EQ(7u, writer.GetSerializedSize(std::string("abc")));
}

// A narration made from parts lands in the program data folder's narration
// folder; a name that is not one file name writes nothing.
TEST(NarrationFileWriter, WritesFromPartsOnlyUnderItsFolder)
{
    const std::string dir = OrvTest::MakeScratchDir("parts");
    ASSERT_EQ("ok\n", RunOracle("make", dir));
    const NarrationFile source = NarrationFileWriter::ReadFileWorkingDir(dir + "/n5.ovn");
    QX::FileHandle audio(new QX::MemoryFileAppenable(), "");
    audio.Write("abc", 3);
    audio.Seek(0);
    NarrationFileWriter writer;
    writer.WriteFile(77, "Lesson one", source.narration.recording, 9, {"Brain"}, {},
                     QX::FileHandle(new QX::MemoryFileAppenable(), ""), audio, {}, {});
    const boost::filesystem::path root = QX::FileSystem::GetLocationRoot(QX::Location::ProgramData);
    const boost::filesystem::path written = root / "narration" / "Lesson one.ovn";
    ASSERT_TRUE(boost::filesystem::exists(written));
    boost::filesystem::copy_file(written, dir + "/parts.ovn");
    EXPECT_EQ("ok\n", RunOracle("parts", dir));

    for (const char* name : {"../x", "a/b", "tab\there"})
    {
        SCOPED_TRACE(name);
        const std::string error = ErrorOf([&] {
            writer.WriteFile(1, name, source.narration.recording, 1, {}, {}, QX::FileHandle(), QX::FileHandle(),
                             {}, {});
        });
        EXPECT_NE("no error", error);
    }
    EXPECT_FALSE(boost::filesystem::exists(root / "x.ovn"));
    EXPECT_FALSE(boost::filesystem::exists(root / "narration" / "a"));

    // A folder that cannot be written is refused naming the path.
    const std::string error = ErrorOf([&] { NarrationFileWriter::WriteFileWorkingDir(source, dir + "/none/x.ovn"); });
    EXPECT_NE(std::string::npos, error.find(dir + "/none/x.ovn")) << error;
    EXPECT_NE(std::string::npos, ErrorOf([&] { NarrationFileWriter::ReadFileWorkingDir(dir + "/missing.ovn"); })
                                     .find("missing.ovn"));

    // An existing file survives a write that fails part way: here the
    // recording, a file open for appending, cannot be read back.
    const std::string kept = dir + "/kept.ovn";
    NarrationFileWriter::WriteFileWorkingDir(source, kept);
    const std::string before = OrvTest::ReadFile(kept);
    OrvTest::WriteFile(dir + "/unreadable.bin", "0123456789");
    NarrationFile broken = source;
    broken.narration.recording =
        QX::FileSystem::OpenFile(dir + "/unreadable.bin", QX::IFile::FILE_APPEND, QX::Location::WorkingDir);
    ASSERT_EQ(10u, broken.narration.recording.GetSize());
    EXPECT_NE("no error", ErrorOf([&] { NarrationFileWriter::WriteFileWorkingDir(broken, kept); }));
    EXPECT_EQ(before, OrvTest::ReadFile(kept));
    std::vector<std::string> left;
    for (const auto& entry : boost::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().find("kept") != std::string::npos)
            left.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"kept.ovn"}, left);

    // A new file is never put over an existing one, nor over a dangling link.
    const auto writeSource = [&](QX::FileHandle& file) { QXSerialisation::WriteNarrationFile(file, source); };
    EXPECT_FALSE(NarrationFiles::WriteNewAtomically(kept, writeSource));
    EXPECT_EQ(before, OrvTest::ReadFile(kept));
    boost::filesystem::create_symlink(dir + "/nowhere", dir + "/dangling.ovn");
    EXPECT_FALSE(NarrationFiles::WriteNewAtomically(dir + "/dangling.ovn", writeSource));
    EXPECT_FALSE(boost::filesystem::exists(dir + "/nowhere"));
    EXPECT_TRUE(NarrationFiles::WriteNewAtomically(dir + "/new.ovn", writeSource));
    EXPECT_EQ(before, OrvTest::ReadFile(dir + "/new.ovn"));
    left.clear();
    for (const auto& entry : boost::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

// The projects a recording opens and the images it shows, each once; a
// damaged recording throws instead of guessing.
TEST(NarrationFileWriter, ScansRecordings)
{
    const std::string dir = OrvTest::MakeScratchDir("scan");
    ASSERT_EQ("ok\n", RunOracle("make", dir));
    NarrationFile narration = NarrationFileWriter::ReadFileWorkingDir(dir + "/n5.ovn");
    QX::FileHandle recording = narration.narration.recording;
    EXPECT_EQ((std::set<std::string>{"Brain", "Heart"}), NarrationFileWriter::GetNarrationProjects(recording));
    EXPECT_EQ((std::set<std::string>{"slide.png"}), NarrationFileWriter::GetNarrationFiles(recording));
    QX::FileHandle empty(new QX::MemoryFileAppenable(), "");
    EXPECT_TRUE(NarrationFileWriter::GetNarrationProjects(empty).empty());

    const std::string bytes = Contents(recording);
    uint32_t unknown = 999999;
    std::string unknownItem = bytes.substr(0, 8);
    const uint32_t four = 4;
    unknownItem += std::string(reinterpret_cast<const char*>(&four), 4) +
                   std::string(reinterpret_cast<const char*>(&unknown), 4);
    // Items cut inside a record that fits: the later records follow, so
    // only the record's own length can tell.
    const auto record = [&bytes](const std::string& body) {
        const uint32_t length = static_cast<uint32_t>(body.size());
        return bytes.substr(0, 8) + std::string(reinterpret_cast<const char*>(&length), 4) + body + bytes;
    };
    const uint32_t opened = 500, opacity = 221;
    const int32_t nameLength = 5;
    const std::string cutName = record(std::string(reinterpret_cast<const char*>(&opened), 4) +
                                       std::string(reinterpret_cast<const char*>(&nameLength), 4) + "Br");
    const std::string cutOpacity = record(std::string(reinterpret_cast<const char*>(&opacity), 4) + "\0\0");
    struct Case
    {
        const char* what;
        std::string recording;
    };
    const std::vector<Case> cases = {
        {"record past the end", bytes.substr(0, bytes.size() - 1)},
        {"record header cut", bytes + std::string(5, '\0')},
        {"unknown item", unknownItem},
        {"project name past its record", cutName},
        {"opacity cut to two bytes", cutOpacity},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        QX::FileHandle damaged(new QX::MemoryFileAppenable(), "");
        damaged.Write(c.recording.data(), c.recording.size());
        EXPECT_NE("no error", ErrorOf([&] { NarrationFileWriter::GetNarrationProjects(damaged); }));
        EXPECT_NE("no error", ErrorOf([&] { NarrationFileWriter::GetNarrationFiles(damaged); }));
        NarrationFile copy = narration;
        copy.narration.recording = damaged;
        const std::vector<std::string> names = copy.projectNames;
        const uint64_t offset = copy.narrationIndex.rbegin()->second.fileOffset;
        EXPECT_NE("no error", ErrorOf([&] { NarrationFileWriter::SwapProjectReference(copy, "Other"); }));
        EXPECT_EQ(names, copy.projectNames);
        EXPECT_EQ(offset, copy.narrationIndex.rbegin()->second.fileOffset);
        EXPECT_EQ(c.recording, Contents(copy.narration.recording));
    }
}

// Pointing a narration at another project: record lengths, file offsets,
// snapshot slot 0 and the project list, checked by the oracle. A shorter
// name shrinks records and moves offsets back; the snapshots' slot files
// keep their size, as the world state's always do.
TEST(NarrationFileWriter, SwapsTheProjectReference)
{
    const std::string dir = OrvTest::MakeScratchDir("swap");
    ASSERT_EQ("ok\n", RunOracle("make", dir));
    for (const auto& c : {std::make_pair("same", "Spine"), std::make_pair("long", "Cerebellum"),
                          std::make_pair("short", "Eye")})
    {
        NarrationFile narration = NarrationFileWriter::ReadFileWorkingDir(dir + "/swap-before.ovn");
        NarrationFileWriter::SwapProjectReference(narration, c.second);
        NarrationFileWriter::WriteFileWorkingDir(narration, dir + "/swap-" + c.first + ".ovn");
    }
    EXPECT_EQ("ok\n", RunOracle("swap", dir));
}
