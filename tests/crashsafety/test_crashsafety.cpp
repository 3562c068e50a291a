// A process killed with SIGKILL at random moments while it converts a volume,
// closes a project (archiving its store into ".ovm"), saves the
// configuration, signs and unsigns a project, saves the volume library and
// writes or replaces narrations.
// After every kill the project opens as valid and reads back exactly what
// was committed, or says it is incomplete; the configuration and the library
// are the old file or the new one; the block file is the original or the
// signed one. Each operation is killed ORV_KILLS times.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/maskoctreefile.h"
#include "projectfileio/project/index.h"
#include "projectfileio/project/projectimplstandard.h"
#include "projectfileio/project/projectio.h"
#include "projectfileio/project/projectsigning.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{
const std::string k_conversionTests = ORV_CONVERSION_TESTS;

// --- The child process ------------------------------------------------------------

using Child = OrvTest::ChildProcess;

Child Spawn(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {ORV_CRASH_CHILD};
    all.insert(all.end(), args.begin(), args.end());
    return OrvTest::SpawnChild(all);
}

bool WaitFor(Child& child, const std::string& line)
{
    return OrvTest::WaitForLine(child, line, 120);
}

int KillAndReap(Child& child, bool killIt = true)
{
    return OrvTest::ReapChild(child, killIt);
}

// The largest n of the lines "<word> <n>", -1 when there is none.
long Last(const std::string& output, const std::string& word)
{
    long last = -1;
    for (const std::string& line : OrvTest::SplitLines(output))
        if (line.compare(0, word.size() + 1, word + " ") == 0)
            last = std::max(last, std::strtol(line.c_str() + word.size() + 1, nullptr, 10));
    return last;
}

void SleepFor(Clock::duration d)
{
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(d));
}

// --- Projects ---------------------------------------------------------------------

struct Stack
{
    std::string tiff;
    std::string npy;
};

Stack MakeStack(const std::string& name, glm::ivec3 size)
{
    const std::string out = OrvTest::MakeScratchDir("stacks") + "/" + name;
    const OrvTest::ProcessResult r = OrvTest::RunPython(
        OrvTest::ReadFile(k_conversionTests + "/makestack.py"),
        {out, std::to_string(size.x), std::to_string(size.y), std::to_string(size.z), "uint16", "1", "17",
         "multipage"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return {out + ".tif", out + ".npy"};
}

// What a finished project holds: its layout and every block's bytes.
struct Content
{
    glm::ivec3 blockSize{0};
    int height = 0;
    glm::ivec3 unpadded{0};
    std::map<std::pair<int, int>, std::string> blocks;
};

Content ReadContent(ProjectIO::Project& p)
{
    Content c;
    c.blockSize = p.GetBlockSize();
    c.height = p.GetPyramidHeight();
    c.unpadded = p.GetUnpaddedImageDimensions();
    const int64_t perFrame = ProjectIO::BlocksPerFrame(p.GetTreeK(), c.height);
    for (int t = 0; t < p.GetFrameCount(); ++t)
        for (int64_t path = 0; path < perFrame; ++path)
        {
            const Raster r = p.GetBlockSynchronous(t, static_cast<int>(path), MemoryReservation(), false);
            c.blocks[{t, static_cast<int>(path)}] =
                r.Valid() ? std::string(reinterpret_cast<const char*>(r.GetData()), r.GetDataSize()) : "unreadable";
        }
    return c;
}

void ExpectSameContent(const Content& got, const Content& want, const std::string& what)
{
    EXPECT_EQ(got.blockSize, want.blockSize) << what;
    EXPECT_EQ(got.height, want.height) << what;
    EXPECT_EQ(got.unpadded, want.unpadded) << what;
    ASSERT_EQ(got.blocks.size(), want.blocks.size()) << what;
    int differing = 0;
    for (const auto& block : want.blocks)
    {
        const auto other = got.blocks.find(block.first);
        differing += other == got.blocks.end() || other->second != block.second ? 1 : 0;
    }
    EXPECT_EQ(differing, 0) << what << ": blocks differ from the finished conversion";
}

// The independent reader of block files, against the source voxels.
std::string CheckWithPython(const std::string& orv, const std::string& npy, const Content& c)
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(
        OrvTest::ReadFile(k_conversionTests + "/checkproject.py"),
        {orv, npy, std::to_string(c.blockSize.x), std::to_string(c.blockSize.y), std::to_string(c.blockSize.z),
         std::to_string(c.height)});
    EXPECT_EQ(r.exitCode, 0);
    return r.output;
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

class ORV_KILL_SUITE : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const unsigned seed = std::random_device()();
        std::cout << "kill moments seeded with " << seed << std::endl;
        m_random.seed(seed);
    }

    // A moment from 0 to factor times d.
    Clock::duration Moment(Clock::duration d, double factor)
    {
        std::uniform_real_distribution<double> share(0.0, factor);
        return std::chrono::duration_cast<Clock::duration>(d * share(m_random));
    }

    // A converted project, written by a child that is left to finish.
    Content Convert(const Stack& stack, const std::string& orv, Clock::duration* took = nullptr)
    {
        Child child = Spawn({"convert", stack.tiff, orv});
        EXPECT_TRUE(WaitFor(child, "ready"));
        const auto start = Clock::now();
        EXPECT_TRUE(WaitFor(child, "done"));
        if (took)
            *took = Clock::now() - start;
        const int status = KillAndReap(child, false);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ProjectIO::Project p = ProjectIO::OpenProject(orv);
        EXPECT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
        Content c = ReadContent(p);
        p.Close();
        EXPECT_EQ(CheckWithPython(orv, stack.npy, c), "ok\n");
        return c;
    }

    // Kills a child that saves a file over and over, ORV_KILLS times at
    // random moments. The child (mode and arguments before BYTES and N)
    // prints "ready", then "saved <n>" after each save of a probe value
    // "<n>:" followed by "<n>," up to BYTES bytes, n counting up from N.
    // After each kill a copy of the file is kept; leftover(name) tells a
    // temporary file of a save cut short, which is counted and removed. Then
    // python reads every copy with readProbe (source defining
    // read_probe(path), which returns the probe value and checks the rest)
    // and checks it holds the probe of the last save that ended or of the
    // one under way, never a torn one. With aimAtWrites (and for every
    // fourth kill without it) the kill comes within 2 ms of a temporary file
    // appearing, for saves that spend most of their time after the write.
    void KillSavesAndCheck(const std::vector<std::string>& mode, const std::string& file,
                           const std::function<bool(const std::string&)>& leftover, const std::string& readProbe,
                           bool aimAtWrites = false)
    {
        const fs::path folder = fs::path(file).parent_path();
        const auto writing = [&] {
            std::error_code ec;
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
                if (leftover(it->path().filename().string()))
                    return true;
            return false;
        };
        const long bytes = 262144;
        const std::string samples = OrvTest::MakeScratchDir("samples");
        std::vector<std::string> args = {std::to_string(bytes)};
        long next = 0;
        int inside = 0;
        for (int i = 0; i < ORV_KILLS; ++i)
        {
            const std::string what = "kill " + std::to_string(i);
            std::vector<std::string> arguments = mode;
            arguments.push_back(std::to_string(bytes));
            arguments.push_back(std::to_string(next));
            Child child = Spawn(arguments);
            const bool ready = WaitFor(child, "ready");
            const auto start = Clock::now();
            if (!ready || !WaitFor(child, "saved " + std::to_string(next)))
            {
                ADD_FAILURE() << what << ": the child did not " << (ready ? "save" : "start");
                KillAndReap(child);
                return;
            }
            // Every fourth kill aims at a write: moments drawn from the time
            // to the first save can all miss the saves on a busy machine.
            if (aimAtWrites || i % 4 == 3)
            {
                const auto until = Clock::now() + std::chrono::seconds(5);
                while (!writing() && Clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                SleepFor(Moment(std::chrono::milliseconds(2), 1.0));
            }
            else
            {
                SleepFor(Moment(Clock::now() - start, 2.0));
            }
            KillAndReap(child);
            const long saved = Last(child.all, "saved");
            bool landed = false;
            for (const auto& entry : fs::directory_iterator(folder))
            {
                if (leftover(entry.path().filename().string()))
                {
                    landed = true;
                    fs::remove_all(entry.path());
                }
            }
            inside += landed ? 1 : 0;
            const std::string sample = samples + "/" + std::to_string(i);
            OrvTest::WriteFile(sample, OrvTest::ReadFile(file));
            args.push_back(sample + "=" + std::to_string(saved));
            next = saved + 2;
        }
        const OrvTest::ProcessResult r = OrvTest::RunPython(readProbe + R"(
import sys
size = int(sys.argv[1])
for arg in sys.argv[2:]:
    path, saved = arg.rsplit('=', 1)
    saved = int(saved)
    probe = read_probe(path)
    n = int(probe.split(':', 1)[0])
    assert n in (saved, saved + 1), (path, n, saved)
    head, piece = '%d:' % n, '%d,' % n
    assert probe == head + piece * max(0, -(-(size - len(head)) // len(piece))), (path, 'torn value')
print('ok')
)", args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, "ok\n");
        std::cout << inside << " of " << ORV_KILLS << " kills landed inside a save" << std::endl;
        EXPECT_GT(inside, 0);
    }

    std::mt19937 m_random;
};
} // namespace

// Killed while converting: a project that opens as valid holds exactly the
// finished conversion (by our reader and by the independent one); any other
// is reported as incomplete, never as valid.
TEST_F(ORV_KILL_SUITE, KilledConversionIsCompleteOrReportedIncomplete)
{
    // Wider than the largest block side: a tree of 73 blocks in three levels.
    const Stack stack = MakeStack("conversion", glm::ivec3(4100, 24, 16));
    Clock::duration took{};
    const Content reference = Convert(stack, OrvTest::MakeScratchDir("reference") + "/reference.orv", &took);
    ASSERT_GT(reference.blocks.size(), 8u);
    int valid = 0, incomplete = 0, nothing = 0;
    for (int i = 0; i < ORV_KILLS; ++i)
    {
        const std::string what = "kill " + std::to_string(i);
        const std::string orv = OrvTest::MakeScratchDir("killed") + "/killed.orv";
        Child child = Spawn({"convert", stack.tiff, orv});
        ASSERT_TRUE(WaitFor(child, "ready")) << what;
        // Every fourth kill aims at the conversion under way (within 2 ms
        // of its block file appearing): moments drawn from the reference's
        // time can all come after the end on a busy machine.
        if (i % 4 == 3)
        {
            const auto until = Clock::now() + std::chrono::seconds(5);
            while (!Exists(orv) && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            SleepFor(Moment(std::chrono::milliseconds(2), 1.0));
        }
        else
        {
            SleepFor(Moment(took, 1.2));
        }
        KillAndReap(child);
        const bool finished = child.all.find("done\n") != std::string::npos;
        if (!Exists(orv))
        {
            EXPECT_FALSE(finished) << what;
            ++nothing;
            continue;
        }
        ProjectIO::Project p = ProjectIO::OpenProject(orv);
        const ProjectIO::ProjectStatus status = p.GetStatus();
        if (status == ProjectIO::PS_VALID)
        {
            ++valid;
            ExpectSameContent(ReadContent(p), reference, what);
            p.Close();
            EXPECT_EQ(CheckWithPython(orv, stack.npy, reference), "ok\n") << what;
        }
        else
        {
            ++incomplete;
            EXPECT_FALSE(finished) << what;
            EXPECT_TRUE(status == ProjectIO::PS_CONVERSION_WAS_INTERRUPTED || status == ProjectIO::PS_INVALID)
                << what << ": status " << status;
            p.Close();
        }
    }
    std::cout << ORV_KILLS << " kills: " << valid << " valid, " << incomplete << " incomplete, " << nothing
              << " before the block file" << std::endl;
    // Kills landed inside the conversion.
    EXPECT_GT(incomplete, 0);
}

// Killed while opening, changing and closing a project over and over: the
// block file stays valid, and the metadata archive, read without the
// working store, holds the citation of the last close that ended or of the
// one that was under way.
TEST_F(ORV_KILL_SUITE, KilledCloseKeepsTheOldOrTheNewMetadata)
{
    const Stack stack = MakeStack("close", glm::ivec3(96, 64, 24));
    const std::string folder = OrvTest::MakeScratchDir("closing");
    const std::string orv = folder + "/closing.orv";
    const Content reference = Convert(stack, orv);
    const fs::path store =
        ProjectIO::ProjectImplStandard::MetadataFolderFor(fs::absolute(orv).string(), "closing").string();
    long next = 0;
    int inside = 0;
    for (int i = 0; i < ORV_KILLS; ++i)
    {
        const std::string what = "kill " + std::to_string(i);
        Child child = Spawn({"close-loop", orv, std::to_string(next)});
        ASSERT_TRUE(WaitFor(child, "ready")) << what;
        // The kill comes within about two closes after the first one.
        const auto start = Clock::now();
        ASSERT_TRUE(WaitFor(child, "closed " + std::to_string(next))) << what;
        SleepFor(Moment(Clock::now() - start, 2.0));
        KillAndReap(child);
        const long closed = Last(child.all, "closed");
        const long set = Last(child.all, "set");
        inside += set > closed ? 1 : 0;

        // What another machine would open: the block file and the archive.
        std::error_code ec;
        fs::remove_all(store, ec);
        ASSERT_EQ(OrvTest::RunCommand("unzip -tqq " + OrvTest::ShellQuote(folder + "/closing.ovm")).exitCode, 0)
            << what;
        ProjectIO::Project p = ProjectIO::OpenProject(orv);
        ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID) << what;
        const std::string citation = p.GetCitation();
        EXPECT_TRUE(citation == "citation " + std::to_string(closed) ||
                    citation == "citation " + std::to_string(closed + 1))
            << what << ": \"" << citation << "\" after close " << closed;
        ExpectSameContent(ReadContent(p), reference, what);
        p.Close();
        next = std::max(closed, std::strtol(citation.c_str() + std::strlen("citation "), nullptr, 10)) + 1;
    }
    std::cout << inside << " of " << ORV_KILLS << " kills landed between a change and the end of its close"
              << std::endl;
    EXPECT_GT(inside, 0);
}

// Killed while saving the configuration over and over: "config.xml" is
// always a whole file (read by python's XML parser) holding the value of the
// last save that ended or of the one under way.
TEST_F(ORV_KILL_SUITE, KilledConfigurationSaveLeavesTheOldOrTheNewFile)
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    KillSavesAndCheck({"config-loop", ORV_RESOURCE_ARCHIVE}, std::string(dataHome) + "/Orvane/config.xml",
                      [](const std::string& name) { return name == "config.xml.tmp" || name == "config.tmp"; },
                      R"(
import xml.etree.ElementTree as ET
count = None
def read_probe(path):
    global count
    root = ET.parse(path).getroot()
    assert root.tag == 'config', path
    if count is None:
        count = len(root)
    assert len(root) == count, (path, len(root), count)
    probes = [e.get('value') for e in root if e.tag == 'string' and e.get('name') == 'saveProbe']
    assert len(probes) == 1, path
    return probes[0]
)");
}

// Killed while saving the volume library over and over: python's json reads
// every kept library file, which holds all its entries and the probe of the
// last save that ended or of the one under way.
TEST_F(ORV_KILL_SUITE, KilledLibrarySaveLeavesTheOldOrTheNewFile)
{
    const std::string programData = OrvTest::MakeScratchDir("programdata");
    setenv("ORVANE_PROGRAM_DATA", programData.c_str(), 1);
    KillSavesAndCheck({"library-loop"}, programData + "/OrvaneProjectsLibrary.json",
                      [](const std::string& name) { return name.rfind(".OrvaneProjectsLibrary.json.tmp-", 0) == 0; },
                      R"(
import json
def read_probe(path):
    doc = json.load(open(path))
    assert doc['Version'] == '1.2', path
    assert len(doc['Projects']) == 21, (path, len(doc['Projects']))
    return doc['Projects']['probe']['notes']
)");
}

// Killed while writing a narration over and over: python reads every kept
// file as a whole version-5 narration holding the probe of the last write
// that ended or of the one under way.
TEST_F(ORV_KILL_SUITE, KilledNarrationWriteLeavesTheOldOrTheNewFile)
{
    const std::string programData = OrvTest::MakeScratchDir("narrationdata");
    setenv("ORVANE_PROGRAM_DATA", programData.c_str(), 1);
    KillSavesAndCheck({"narration-loop"}, programData + "/narration/probe.ovn",
                      [](const std::string& name) { return name.rfind(".probe.ovn.tmp-", 0) == 0; },
                      R"(
import struct
def read_probe(path):
    data = open(path, 'rb').read()
    version, build, count = struct.unpack_from('<HIi', data, 0)
    assert (version, build, count) == (5, 1, 2), path
    at, names = 10, []
    for _ in range(count):
        n, = struct.unpack_from('<i', data, at)
        names.append(data[at + 4:at + 4 + n].decode())
        at += 4 + n
    assert names[1] == 'Brain', path
    paths, duration, n = struct.unpack_from('<iiQ', data, at)
    assert (paths, duration, n) == (0, 60, 65536), path
    at += 16 + n
    assert data[at:] == struct.pack('<QQii', 0, 0, 0, 0), (path, 'tail')
    return names[0]
)");
}

// Killed while a presentation is made and encrypted over and over: python
// reads every kept file (unscrambled with the independent keystream when its
// header says so) as a whole presentation whose project is the probe of
// the last save that ended or of the one under way.
TEST_F(ORV_KILL_SUITE, KilledPresentationEncryptionLeavesTheOldOrTheNewFile)
{
    const std::string programData = OrvTest::MakeScratchDir("presentationdata");
    setenv("ORVANE_PROGRAM_DATA", programData.c_str(), 1);
    KillSavesAndCheck({"presentation-encrypt-loop"}, programData + "/presentation/probe.ovp",
                      [](const std::string& name) { return name.rfind(".probe.ovp.tmp-", 0) == 0; },
                      "import sys\nsys.path.insert(0, '" + std::string(ORV_PRESENTATION_SCRIPTS) + "')\n" + R"(
import presentationlibrary as pl
def read_probe(path):
    p = pl.read(open(path, 'rb').read(), 'crash key')
    assert (p['formatVersion'] & 0x7FFF, p['title'], len(p['projects'])) == (5, 'probe', 1), path
    return p['projects'][0][0]
)");
}

// Killed while a presentation gets a new preview over and over: every kept
// file reads whole, its preview one row holding the probe of the last write
// that ended or of the one under way.
TEST_F(ORV_KILL_SUITE, KilledPresentationThumbnailWriteLeavesTheOldOrTheNewFile)
{
    const std::string programData = OrvTest::MakeScratchDir("thumbnaildata");
    setenv("ORVANE_PROGRAM_DATA", programData.c_str(), 1);
    KillSavesAndCheck({"presentation-thumbnail-loop"}, programData + "/presentation/probe.ovp",
                      [](const std::string& name) { return name.rfind(".probe.ovp.tmp-", 0) == 0; },
                      "import sys\nsys.path.insert(0, '" + std::string(ORV_PRESENTATION_SCRIPTS) + "')\n" + R"(
import presentationlibrary as pl
def read_probe(path):
    p = pl.read(open(path, 'rb').read())
    assert p['projects'] == [['fixed', '', '']], path
    dtype, width, height, depth, rows = pl.read_raster(p['preview'])
    assert (dtype, height, depth) == (0, 1, 1), path
    return rows[0].decode()
)");
}

// Killed while the narration library replaces a listed narration over and
// over: python reads every kept file whole, holding the probe of the last
// update that ended or of the one under way. An update spends most of its
// time renumbering after the write, so the kills are aimed at the writes.
TEST_F(ORV_KILL_SUITE, KilledNarrationUpdateLeavesTheOldOrTheNewFile)
{
    const std::string programData = OrvTest::MakeScratchDir("narrationupdates");
    setenv("ORVANE_PROGRAM_DATA", programData.c_str(), 1);
    KillSavesAndCheck({"narration-update-loop"}, programData + "/narration/probe.ovn",
                      [](const std::string& name) { return name.rfind(".probe.ovn.tmp-", 0) == 0; },
                      R"(
import struct
def read_probe(path):
    data = open(path, 'rb').read()
    version, build, count = struct.unpack_from('<HIi', data, 0)
    assert (version, build, count) == (5, 1, 2), path
    at, names = 10, []
    for _ in range(count):
        n, = struct.unpack_from('<i', data, at)
        names.append(data[at + 4:at + 4 + n].decode())
        at += 4 + n
    assert names[1] == 'Brain', path
    paths, duration, n = struct.unpack_from('<iiQ', data, at)
    assert (paths, duration, n) == (0, 60, 65536), path
    at += 16 + n
    assert data[at:] == struct.pack('<QQii', 0, 0, 0, 0), (path, 'tail')
    return names[0]
)",
                      true);
}

// Killed while the narration library sets a narration's preview over and
// over: python reads every kept file whole, its other fields as they were and
// its preview the probe of the last one set or of the one under way.
TEST_F(ORV_KILL_SUITE, KilledNarrationPreviewLeavesTheOldOrTheNewFile)
{
    const std::string programData = OrvTest::MakeScratchDir("narrationpreviews");
    setenv("ORVANE_PROGRAM_DATA", programData.c_str(), 1);
    KillSavesAndCheck({"narration-preview-loop"}, programData + "/narration/probe.ovn",
                      [](const std::string& name) { return name.rfind(".probe.ovn.tmp-", 0) == 0; },
                      R"(
import struct
def read_probe(path):
    data = open(path, 'rb').read()
    head = struct.pack('<HIi', 5, 1, 2) + struct.pack('<i', 5) + b'fixed' + struct.pack('<i', 5) + b'Brain'
    assert data.startswith(head), path
    at = len(head)
    paths, duration, n = struct.unpack_from('<iiQ', data, at)
    assert (paths, duration, n) == (0, 60, 65536), path
    assert data[at + 16:at + 16 + n] == b'\x5a' * n, path
    at += 16 + n
    n, = struct.unpack_from('<Q', data, at)
    dtype, x, y, z = struct.unpack_from('<4i', data, at + 8)
    padded = (x + 3) // 4 * 4
    assert (dtype, y, z, n) == (0, 1, 1, 16 + padded), (path, dtype, y, z, n)
    voxels = data[at + 24:at + 24 + padded]
    assert voxels[x:] == bytes(padded - x), (path, 'padding')
    at += 8 + n
    assert data[at:] == struct.pack('<Qii', 0, 0, 0), (path, 'tail')
    return voxels[:x].decode()
)");
}

// Killed while self-signing and unsigning a project over and over: the block
// file is always byte for byte the original (cmp) or the signed file, which
// opens as valid, signed and with the original's blocks. Temporary files left
// beside it must not keep the project, opened by its folder, from opening or
// from being signed again by the next child.
TEST_F(ORV_KILL_SUITE, KilledSigningLeavesTheOriginalOrTheSignedFile)
{
    // The maker key of self-signed files comes from the configuration defaults.
    QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
    ConfigManager::LoadConfig();
    const Stack stack = MakeStack("signing", glm::ivec3(96, 64, 24));
    const std::string folder = OrvTest::MakeScratchDir("signing");
    const std::string orv = folder + "/signing.orv";
    const Content reference = Convert(stack, orv);
    const std::string original = OrvTest::MakeScratchDir("unsigned") + "/signing.orv";
    fs::copy_file(orv, original);
    const fs::path stores =
        ProjectIO::ProjectImplStandard::MetadataFolderFor(fs::absolute(orv).string(), "signing").parent_path().string();
    // Whether a file or folder being written beside the block file or the
    // store was left since then: the kill came inside a rewrite.
    auto leftSince = [&](fs::file_time_type since) {
        for (const fs::path& where : {fs::path(folder), stores})
            for (const auto& entry : fs::directory_iterator(where))
            {
                const std::string name = entry.path().filename().string();
                std::error_code ec;
                if ((name.find(".tmp") != std::string::npos || name.find(".restoring-") != std::string::npos ||
                     name.find(".removed-") != std::string::npos) &&
                    fs::last_write_time(entry.path(), ec) >= since)
                    return true;
            }
        return false;
    };
    int plain = 0, sealed = 0, inside = 0;
    for (int i = 0; i < ORV_KILLS; ++i)
    {
        const std::string what = "kill " + std::to_string(i);
        const fs::file_time_type spawned = fs::file_time_type::clock::now();
        Child child = Spawn({"sign-loop", orv});
        ASSERT_TRUE(WaitFor(child, "ready")) << what;
        // Every other kill comes within the second signing, the others within
        // the second unsigning, each as long as the first one took.
        const auto start = Clock::now();
        ASSERT_TRUE(WaitFor(child, "signed 0")) << what << ": " << child.all;
        const auto signing = Clock::now() - start;
        ASSERT_TRUE(WaitFor(child, "unsigned 0")) << what << ": " << child.all;
        const auto unsigning = Clock::now() - start - signing;
        if (i % 2 == 0)
        {
            SleepFor(Moment(signing, 1.2));
        }
        else
        {
            ASSERT_TRUE(WaitFor(child, "signed 1")) << what << ": " << child.all;
            SleepFor(Moment(unsigning, 1.2));
        }
        KillAndReap(child);
        inside += leftSince(spawned) ? 1 : 0;

        const bool same = OrvTest::RunCommand("cmp -s " + OrvTest::ShellQuote(orv) + " " +
                                              OrvTest::ShellQuote(original)).exitCode == 0;
        const bool isSigned = ProjectIO::IsProjectSigned(orv);
        EXPECT_TRUE(same || isSigned) << what << ": neither the original nor a signed file";
        (same ? plain : sealed) += 1;
        const std::string bytes = OrvTest::ReadFile(orv);
        {
            ProjectIO::Project p = ProjectIO::OpenProject(folder);
            ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID) << what << (same ? ": original" : ": signed");
            EXPECT_EQ(p.IsSigned(), !same) << what;
            ExpectSameContent(ReadContent(p), reference, what);
            p.Close();
        }
        // Looking did not change it.
        EXPECT_TRUE(OrvTest::ReadFile(orv) == bytes) << what;
    }
    std::cout << ORV_KILLS << " kills: " << plain << " left the original, " << sealed << " the signed file; "
              << inside << " landed inside a rewrite" << std::endl;
    EXPECT_GT(plain, 0);
    EXPECT_GT(sealed, 0);
    EXPECT_GT(inside, 0);
}

// Killed while appending mask records and writing their voxels: every file
// left is intact or recovered from its backup, passes orvreader.py, and
// every append and save the child reported reads back.
TEST_F(ORV_KILL_SUITE, KilledMaskAppendsKeepEveryCompletedAppend)
{
    MaskOctree::Layout layout;
    layout.blockSize = glm::ivec3(16);
    layout.frames = 1;
    layout.pyramidHeight = 2;
    layout.treeK = 8;
    int recovered = 0;
    int midway = 0;
    for (int i = 0; i < ORV_KILLS; ++i)
    {
        const std::string what = "kill " + std::to_string(i);
        const std::string folder = OrvTest::MakeScratchDir("masks" + std::to_string(i));
        const std::string ovk = folder + "/volume.ovk";
        Child child = Spawn({"mask-loop", ovk});
        ASSERT_TRUE(WaitFor(child, "ready")) << what;
        // Each kill at another moment after the first append, timed by how
        // long that one took (the machine may be busy).
        const auto start = Clock::now();
        ASSERT_TRUE(WaitFor(child, "appended 0")) << what << ": " << child.all;
        SleepFor((Clock::now() - start) * (1 + (i * 7 % ORV_KILLS) * 40 / ORV_KILLS));
        KillAndReap(child);
        const long appended = Last(child.all, "appended");
        const long saved = Last(child.all, "saved");
        midway += appended >= 0 && child.all.find("done") == std::string::npos ? 1 : 0;

        MaskOctree::MaskOctreeFile file(ovk, layout);
        ProjectIO::Index index;
        std::string why;
        const MaskOctree::ReadResult result = file.Read(index, why);
        ASSERT_TRUE(result == MaskOctree::ReadResult::Opened || result == MaskOctree::ReadResult::Recovered)
            << what << ": " << why;
        recovered += result == MaskOctree::ReadResult::Recovered ? 1 : 0;
        const OrvTest::ProcessResult check =
            OrvTest::RunCommand(std::string("/usr/bin/python3 ") + ORV_ORVREADER + " " + ovk +
                                " | /usr/bin/python3 -c \"import json,sys; p=json.load(sys.stdin)['problems']; "
                                "print('ok' if not p else p)\"");
        EXPECT_EQ(check.output, "ok\n") << what;
        for (long n = 0; n <= appended; ++n)
        {
            std::vector<char> body;
            ASSERT_TRUE(file.ReadBody(index.offsets[static_cast<size_t>(n)], 0, static_cast<int>(n), body, why))
                << what << ": block " << n << ": " << why;
            if (n <= saved)
            {
                const uint16_t* voxels = reinterpret_cast<const uint16_t*>(body.data());
                EXPECT_EQ(voxels[0], n + 1) << what;
                EXPECT_EQ(voxels[body.size() / 2 - 1], n + 1) << what;
            }
        }
    }
    std::printf("mask kills: %d of %d midway, %d recovered from the backup\n", midway, ORV_KILLS, recovered);
    // A busy machine stretches the first append more than the later ones,
    // so fewer kills land midway; a quarter still kills many appends.
    EXPECT_GE(midway, ORV_KILLS / 4) << "the kills missed the appends";
}
