// Sholl analysis: the worked example and the shell-count limits as tables,
// a seeded tree's CSV against a numpy count over its exported SWC file,
// free file names, a CSV that cannot be written, and the picture receiver
// writing a PNG that PIL reads.

#include <gtest/gtest.h>

#include <ctime>

#include <boost/filesystem.hpp>

#include "capture/capturemanager.h"
#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "swctesting.h"
#include "taskmanager/taskmanager.h"

using A = SWCManagerTestAccess;
namespace fs = boost::filesystem;

namespace
{
// A store of python (key, value) entries: P(id, x, y, z) a vertex, E(parent,
// child) an edge, voxels of size 1.
std::string Skeleton(const std::string& entries)
{
    const std::string dir = OrvTest::MakeScratchDir("sholl") + "/store";
    // The entries text is pasted inside an open python list whose closing bracket follows it. A
    // caller can therefore pass plain P(...) and E(...) calls, or text that closes the list
    // itself, runs statements of its own and leaves another list open at its end. The list ends up
    // in a dict, so of two entries with the same key the later one wins.
    const std::string script = SWCTest::Prelude() + R"PY(
def P(id, x, y, z):
    return (b'default::swcVertices::%d' % id, vertex(id, x, y, z, 1.0, 0, 3))
def E(parent, child):
    return (b'default::edge::%d-%d' % (parent, child), edge(parent, child))
entries = [(b'voxelSize', struct.pack('<3f', 1, 1, 1)), )PY" + entries + R"PY(]
write_store(sys.argv[1], dict(entries))
print('ok')
)PY";
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and don't
    // compile in a function that returns a string. A failed script is recorded here, and the path
    // is still handed back.
    EXPECT_EQ(OrvTest::RunPython(script, {dir}).output, "ok\n");
    return dir;
}

// The folder where the tests below look for both the CSV files and the picture.
fs::path Documents()
{
    return QX::FileSystem::GetLocationRoot(QX::Location::Documents);
}
} // namespace

TEST(SWCSholl, TablesOfTheWorkedCases)
{
    SWCTest::DefaultConfig();
    // Two values of csv steer the loop: an empty string stops after the shell count and step are
    // checked, and "none" means the analysis must return an empty path. Other values are compared
    // with the written file byte for byte, "\r\n" included.
    struct Case
    {
        const char* name;
        std::string entries;
        int64_t origin;
        float step;
        std::string unit;
        int32_t shells;
        std::string csv;
    };
    // A point's shell number is its distance over the step, rounded up, and an edge crosses the
    // shells from its lower number (at least 1) up to, but not including, its higher one. In the
    // worked example the ends get 0 and 3 (25 / 10 = 2.5), so shells 1 and 2 are crossed and 3 is
    // not. In the second case 12 and 18 both get 2, so that edge adds nothing. For the limits,
    // 1250 / 10 gives 125 shells and 1250 / 9.9 = 126.3 gives 127.
    const std::vector<Case> cases = {
        {"the worked example", "P(1, 0, 0, 0), P(2, 0, 0, 25), E(1, 2)", 1, 10.0f, "um", 3,
         "# Dendrite Length: 25.000000um\r\n# Total Intersections: 2\r\n"
         "Sphere Number, Radius (um), Intersection Count\r\n1, 10.00, 1\r\n2, 20.00, 1\r\n3, 30.00, 0\r\n"},
        {"ends on one shell number cross nothing", "P(1, 0, 0, 0), P(2, 12, 0, 0), P(3, 18, 0, 0), E(2, 3), E(1, 2)",
         1, 10.0f, "", 2,
         "# Dendrite Length: 18.000000\r\n# Total Intersections: 1\r\n"
         "Sphere Number, Radius (units), Intersection Count\r\n1, 10.00, 1\r\n2, 20.00, 0\r\n"},
        {"125 shells are allowed", "P(1, 0, 0, 0), P(2, 1250, 0, 0), E(1, 2)", 1, 10.0f, "nm", 125, ""},
        {"127 shells are not", "P(1, 0, 0, 0), P(2, 1250, 0, 0), E(1, 2)", 1, 9.9f, "nm", 0,
         "# Dendrite Length: 1250.000000nm\r\n# Total Intersections: 0\r\n"
         "Sphere Number, Radius (nm), Intersection Count\r\n"},
        {"step 0", "P(1, 0, 0, 0), P(2, 0, 3, 4), E(1, 2)", 1, 0.0f, "um", 0,
         "# Dendrite Length: 5.000000um\r\n# Total Intersections: 0\r\n"
         "Sphere Number, Radius (um), Intersection Count\r\n"},
        // Vertex 3's component lies within the shells but is not the origin's.
        {"other components are ignored",
         "P(1, 0, 0, 0), P(2, 0, 0, 25), E(1, 2), P(3, 0, 5, 0), P(4, 0, 15, 0), E(3, 4)", 1, 10.0f, "um", 3,
         "# Dendrite Length: 25.000000um\r\n# Total Intersections: 2\r\n"
         "Sphere Number, Radius (um), Intersection Count\r\n1, 10.00, 1\r\n2, 20.00, 1\r\n3, 30.00, 0\r\n"},
        {"an origin that is no vertex", "P(1, 0, 0, 0)", 9, 10.0f, "um", 0, "none"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SWCTest::Store store(Skeleton(c.entries));
        // Declared after the store, so that the manager is destroyed before the database it was
        // given.
        SWCManager m;
        m.InjectDB(store.Db());
        m.SetShollOrigin(c.origin);
        m.SetShollRadius(c.step);
        EXPECT_EQ(m.GetShollShellCount(), c.shells);
        // A step that yields no shells reads back as 0, both for step 0 and for the 9.9 that would
        // need 127 shells. With an origin that is no vertex the count is 0 as well, but the step
        // keeps its value of 10.
        EXPECT_EQ(m.GetShollRadius(), c.shells == 0 && c.csv != "none" ? 0.0f : c.step);
        if (c.csv.empty())
            continue;
        const std::string path = m.ComputeShollAnalysis(c.unit, nullptr);
        if (c.csv == "none")
        {
            EXPECT_EQ(path, "");
            // Radius 0 is what tells a missing origin apart from a found one.
            EXPECT_EQ(m.GetShollOrigin().radius, 0.0f);
            continue;
        }
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(OrvTest::ReadFile(path), c.csv);
        EXPECT_EQ(m.GetShollOrigin().id, c.origin);
        // The CSV goes to the documents folder, not to a scratch directory, so it has to be
        // deleted here.
        fs::remove(path);
    }
}

// A seeded tree exported as SWC: numpy counts the crossings over the file's
// edges in float32, as the analysis does, and python's csv reads our file.
TEST(SWCSholl, SeededTreeAgreesWithNumpyOverItsSWC)
{
    SWCTest::DefaultConfig();
    // The leading "*[]]" closes the list that Skeleton opened, which lets the script go on with
    // statements. The last line opens a new list with a repeated voxelSize, for Skeleton's own
    // bracket to close. Vertices 1000 and 1001 form a second component near the origin, which must
    // not enter the counts.
    const std::string entries = R"PY(*[]]
import random
rnd = random.Random(8607)
pos = {1: (0, 0, 0)}
for i in range(2, 400):
    parent = rnd.randrange(1, i)
    x, y, z = pos[parent]
    pos[i] = (x + rnd.randint(-6, 6), y + rnd.randint(-6, 6), z + rnd.randint(-6, 6))
    entries.append(E(parent, i))
for i, p in pos.items():
    entries.append(P(i, *p))
entries += [P(1000, 3, 3, 3), P(1001, 30, 3, 3), E(1000, 1001)]
entries += [(b'voxelSize', struct.pack('<3f', 1, 1, 1)))PY";
    SWCTest::Store store(Skeleton(entries));
    SWCManager m;
    m.InjectDB(store.Db());
    m.SetShollOrigin(1);
    m.SetShollRadius(7.0f);
    // Keeps the comparison from passing on a tree too small to cross several shells.
    ASSERT_GT(m.GetShollShellCount(), 3);
    const std::string csv = m.ComputeShollAnalysis("um", nullptr);
    ASSERT_FALSE(csv.empty());
    const std::string folder = OrvTest::MakeScratchDir("shollswc");
    ASSERT_TRUE(m.DumpSWC(folder + "/t.swc", ProjectIO::CoordinateFrame(), "p"));
    // Positions are whole numbers, so a distance can be an exact multiple of 7, where the last bit
    // of the product decides how it rounds up; hence the float32 at each step. For example, ends
    // at distances 5 and 16 get shell numbers 1 and 3, which counts shells 1 and 2, the spheres at
    // 7 and 14.
    const std::string script = R"PY(
import csv, sys
import numpy as np
rows = [l.split() for l in open(sys.argv[1]) if l.strip() and not l.startswith('#')]
pos = {int(r[0]): np.array([float(r[2]), float(r[3]), float(r[4])], dtype=np.float32) for r in rows}
edges = [(int(r[6]), int(r[0])) for r in rows if int(r[6]) != -1]
origin = pos[1]
step = np.float32(7.0)
inv = np.float32(1) / step
def dist(a, b):
    d = (a - b).astype(np.float32)
    return np.float32(np.sqrt(np.float32(d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]))
counts, total, length = {}, 0, 0.0
for p, c in edges:
    length += float(dist(pos[p], pos[c]))
    a = int(np.ceil(np.float32(dist(origin, pos[p]) * inv)))
    b = int(np.ceil(np.float32(dist(origin, pos[c]) * inv)))
    for s in range(max(min(a, b), 1), max(a, b)):
        counts[s] = counts.get(s, 0) + 1
        total += 1
with open(sys.argv[2], newline='') as f:
    lines = list(csv.reader(f))
assert lines[0] == ['# Dendrite Length: %fum' % length], (lines[0], length)
assert lines[1] == ['# Total Intersections: %d' % total], lines[1]
assert lines[2] == ['Sphere Number', ' Radius (um)', ' Intersection Count'], lines[2]
shells = int(sys.argv[3])
assert len(lines) == 3 + shells
for s, row in enumerate(lines[3:], 1):
    want = [s, '%.2f' % (np.float32(s) * step), counts.get(s, 0)]
    assert [int(row[0]), row[1].strip(), int(row[2])] == want, (s, row)
print('ok', len(edges), total > 50)
)PY";
    // The exported file read here is numbered t00000.swc although "t.swc" was asked for. Its 398
    // edges are those of the 399 vertices joined to vertex 1, so the pair 1000-1001 is not in it.
    // The trailing True says that more than 50 crossings were compared.
    EXPECT_EQ(OrvTest::RunPython(script, {folder + "/t00000.swc", csv, std::to_string(m.GetShollShellCount())}).output,
              "ok 398 True\n");
}

TEST(SWCSholl, TakenNamesAndUnwritableFolders)
{
    SWCTest::DefaultConfig();
    SWCTest::Store store(Skeleton("P(1, 0, 0, 0), P(2, 0, 0, 25), E(1, 2)"));
    SWCManager m;
    m.InjectDB(store.Db());
    m.SetShollOrigin(1);
    m.SetShollRadius(10.0f);
    // Every name of this second and the next two is taken: the analysis
    // takes "_1" and leaves the earlier files alone.
    const fs::path documents = Documents();
    fs::create_directories(documents);
    std::vector<fs::path> taken;
    // Read before the analysis runs, so the stamp it picks can't be earlier than the first name.
    // The three names cover a run that starts up to about two seconds later.
    const std::time_t now = std::time(nullptr);
    for (int k = 0; k < 3; ++k)
    {
        const std::time_t at = now + k;
        std::tm local{};
        localtime_r(&at, &local);
        char name[64];
        std::strftime(name, sizeof(name), "sholl_%Y-%m-%d_%H-%M-%S", &local);
        taken.push_back(documents / name);
        OrvTest::WriteFile(taken.back().string() + ".csv", "earlier");
    }
    const std::string path = m.ComputeShollAnalysis("um", nullptr);
    ASSERT_FALSE(path.empty());
    bool matched = false;
    for (const fs::path& base : taken)
    {
        EXPECT_EQ(OrvTest::ReadFile(base.string() + ".csv"), "earlier");
        // The second in which the analysis took its stamp is unknown, so a match with one of the
        // three bases is enough.
        matched = matched || path == base.string() + "_1.csv";
    }
    EXPECT_TRUE(matched) << path;
    // The first result now takes a name too, so a repeat must find another one and still write the
    // same table.
    const std::string second = m.ComputeShollAnalysis("um", nullptr);
    EXPECT_NE(second, path);
    EXPECT_EQ(OrvTest::ReadFile(second), OrvTest::ReadFile(path));

    // Documents is a file: logged, nothing written, no picture requested.
    fs::remove_all(documents);
    // With a plain file at the folder's path, no file can be created beneath it, whatever the
    // user's permissions.
    OrvTest::WriteFile(documents.string(), "not a folder");
    OrvTest::LogCapture log;
    EXPECT_EQ(m.ComputeShollAnalysis("um", nullptr), "");
    EXPECT_NE(log.Text().find("Sholl analysis"), std::string::npos) << log.Text();
    // The picture test below uses this same path as a folder.
    fs::remove(documents);
}

// The picture's callback, fed a raster that numpy made (top half red,
// bottom half blue, bottom row first as frames arrive), writes a
// 1024 x 1024 PNG upright.
TEST(SWCSholl, PictureReceiverWritesThePng)
{
    const std::string dir = OrvTest::MakeScratchDir("shollpng");
    ASSERT_EQ(OrvTest::RunPython(R"PY(
import sys
import numpy as np
img = np.zeros((150, 200, 3), np.uint8)
img[:75] = (255, 0, 0)
img[75:] = (0, 0, 255)
img[::-1].tofile(sys.argv[1] + '/frame')
print('ok')
)PY",
                                 {dir})
                  .output,
              "ok\n");
    const std::string bytes = OrvTest::ReadFile(dir + "/frame");
    Raster frame = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(200, 150, 1));
    // 200 pixels of 3 bytes make 600, already a multiple of 4, so the rows have no padding and
    // numpy's packed bytes can be copied in one go.
    ASSERT_EQ(frame.GetScanLineSizeAligned(), 600u);
    std::copy(bytes.begin(), bytes.end(), frame.GetData());
    CaptureManager capture;
    const std::shared_ptr<CaptureReciever> receiver = SWCManager::MakeShollReceiver(&capture, "sholl_picture.png");
    EXPECT_EQ(receiver->GetSize(), glm::ivec2(1024, 1024));
    EXPECT_FALSE(receiver->IsAlphaNeeded());
    receiver->PushFrame(frame);
    EXPECT_TRUE(receiver->IsDone());
    // The PNG may be opened only after the task manager has run dry; IsDone is already true before
    // that.
    TaskManager::GetInstance()->Wait();
    const std::string png = (Documents() / "sholl_picture.png").string();
    // PIL counts rows from the top, so row 100 must be red and row 900 blue, and an upside-down
    // picture would swap them. Both lie far from the seam at row 512, where scaling may blend the
    // colours.
    EXPECT_EQ(OrvTest::RunPython(R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
print(im.size, im.mode, im.getpixel((512, 100)), im.getpixel((512, 900)))
)PY",
                                 {png})
                  .output,
              "(1024, 1024) RGB (255, 0, 0) (0, 0, 255)\n");
}
