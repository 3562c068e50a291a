// The skeleton's files: SWC, CSV and adjacency exports against python's
// readers and NEURON, positions in every frame against numpy's float32
// conversion, HOC sectioning and reading as tables on the text, HOC
// exports loaded by NEURON and read back, SWC, Vaa3D, graph, MouseLight and
// voltage imports read back with plyvel, and failed imports that leave the
// store byte for byte as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "foundation/swcmanager/hocfiles.h"
#include "swctesting.h"

using SWCTest::Describe;
using SWCTest::Store;
using A = SWCManagerTestAccess;
using Frame = ProjectIO::CoordinateFrame;
namespace stdfs = std::filesystem;

namespace
{
const std::string k_parserDir = std::string(ORV_TEST_SOURCE_DIR) + "/../swcparser";

// Sorted, because a directory is listed in no fixed order; the expected lists rely on byte order,
// where "a (1).csv" comes before "a.csv" since a blank sorts before a dot.
std::vector<std::string> FileNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of a file that are neither empty nor comments, joined by "|".
std::string DataRows(const std::string& path)
{
    std::string rows;
    for (const std::string& line : OrvTest::SplitLines(OrvTest::ReadFile(path)))
        if (!line.empty() && line[0] != '#')
            rows += (rows.empty() ? "" : "|") + line;
    return rows;
}

// The text of a HOC file after its header block (it holds the time stamp).
std::string HOCBody(const std::string& path)
{
    const std::string text = OrvTest::ReadFile(path);
    size_t at = 0;
    for (int line = 0; line < 7 && at != std::string::npos; ++line)
        at = text.find("\r\n", at) + 2;
    return at == std::string::npos ? text : text.substr(at);
}

// Every key and value of the store, as python prints them.
std::string Dump(Store& store)
{
    // Covers all records, not just the decoded skeleton ones, and sorts them, so two equal dumps
    // mean equal keys and equal bytes. The store is closed while python reads it and open again on
    // return.
    return store.Python("print(sorted(kv.items()))\n");
}

std::string Write(const std::string& folder, const std::string& name, const std::string& text)
{
    const std::string path = folder + "/" + name;
    OrvTest::WriteFile(path, text);
    return path;
}

// The constructor gives voxel size and volume dimensions; origin and units then select what a
// position in a file means. Tests that pass a plain Frame() for a store without a voxel size get
// positions out just as the store holds them, such as 1 2 3 for V(1).
Frame MakeFrame(Frame::Origin origin, Frame::Units units, glm::vec3 voxel, glm::vec3 dims)
{
    Frame frame(voxel, dims);
    frame.SetOrigin(origin);
    frame.SetUnits(units);
    return frame;
}

// edit runs on the loaded skeleton before the exports. swc and csv hold names and rows in turn,
// and the names must stand in FileNames' sorted order, as the whole list is compared with the
// folder's content.
struct ExportCase
{
    const char* name;
    std::string entries;
    std::function<void(SWCManager&)> edit;
    std::vector<std::string> swc; // file name, rows, file name, rows, ...
    std::vector<std::string> csv;
};
} // namespace

// Rows are numbered anew from 1 in the order the walk meets the vertices, and the last field is
// the parent's new number or -1. For the chain 4-5, vertex 4 becomes row 1 of the second file and
// 5 becomes row 2 with parent 1, while the positions (4, 8, 12) and (5, 10, 15) still show which
// vertices they were. SWC files get a five-digit component number from 00000; CSV keeps the plain
// name for the first component and puts (1) into the second.
TEST(SWCFilesExport, ComponentsBecomeFilesWalkedDepthFirst)
{
    SWCTest::DefaultConfig();
    const auto none = [](SWCManager&) {};
    // In the emptied case vertex 3 is loaded as a component of its own, and the edge to 1 moves it
    // into the other, so its old list is left empty and takes no file number. In the cycle the
    // edge 3-1 leads back to a vertex already written and is dropped from the file, since a row
    // has room for one parent.
    const std::vector<ExportCase> cases = {
        {"two chains", "V(1), V(2), V(3), V(4), V(5), E(1, 2), E(2, 3), E(4, 5)", none,
         {"a00000.swc", "1 1 1 2 3 1 -1|2 1 2 4 6 1 1|3 1 3 6 9 1 2", "a00001.swc", "1 1 4 8 12 1 -1|2 1 5 10 15 1 1"},
         {"a (1).csv", "id,type,x,y,z,radius,parent_id|1,1,4,8,12,1,-1|2,1,5,10,15,1,1", "a.csv",
          "id,type,x,y,z,radius,parent_id|1,1,1,2,3,1,-1|2,1,2,4,6,1,1|3,1,3,6,9,1,2"}},
        {"an isolated vertex is a file; one inserted since is not", "V(7, type=4)",
         [](SWCManager& m) {
             glm::vec3 at(1, 1, 1);
             m.InsertPoint(at, 1.0f, 2);
         },
         {"a00000.swc", "1 4 7 14 21 1 -1"}, {"a.csv", "id,type,x,y,z,radius,parent_id|1,4,7,14,21,1,-1"}},
        {"an emptied component neither writes nor counts", "V(1), V(2), V(3), E(1, 2)",
         [](SWCManager& m) { m.InsertEdge(3, 1); },
         {"a00000.swc", "1 1 1 2 3 1 -1|2 1 2 4 6 1 1|3 1 3 6 9 1 1"},
         {"a.csv", "id,type,x,y,z,radius,parent_id|1,1,1,2,3,1,-1|2,1,2,4,6,1,1|3,1,3,6,9,1,1"}},
        {"a cycle writes each vertex once", "V(1), V(2), V(3), E(1, 2), E(2, 3), E(3, 1)", none,
         {"a00000.swc", "1 1 1 2 3 1 -1|2 1 2 4 6 1 1|3 1 3 6 9 1 2"},
         {"a.csv", "id,type,x,y,z,radius,parent_id|1,1,1,2,3,1,-1|2,1,2,4,6,1,1|3,1,3,6,9,1,2"}},
        {"an empty skeleton writes nothing", "", none, {}, {}},
    };
    std::vector<std::string> entries;
    for (const ExportCase& c : cases)
        entries.push_back(c.entries);
    // One python run writes all the stores, and the folders come back in the order of the cases,
    // so folders[i] belongs to cases[i].
    const std::vector<std::string> folders = SWCTest::WriteStores("export", entries);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const ExportCase& c = cases[i];
        SCOPED_TRACE(c.name);
        Store store(folders[i]);
        SWCManager manager;
        manager.InjectDB(store.Db());
        c.edit(manager);
        const std::string swcDir = OrvTest::MakeScratchDir("swc");
        const std::string csvDir = OrvTest::MakeScratchDir("csv");
        EXPECT_TRUE(manager.DumpSWC(swcDir + "/a.swc", Frame(), "cells"));
        EXPECT_TRUE(manager.DumpCSV(csvDir + "/a.csv", Frame()));
        for (const auto& pair : {std::make_pair(swcDir, c.swc), std::make_pair(csvDir, c.csv)})
        {
            std::vector<std::string> names;
            for (size_t f = 0; f < pair.second.size(); f += 2)
            {
                names.push_back(pair.second[f]);
                EXPECT_EQ(DataRows(pair.first + "/" + pair.second[f]), pair.second[f + 1]) << pair.second[f];
            }
            EXPECT_EQ(FileNames(pair.first), names);
        }
    }
}

// Free text reaches the header in three ways here: the type names, the graph's meta lines and the
// project name. Line breaks in them come out as blanks, "\r\n" as two, so the "4 1 0 0 0 1 -1" in
// the project name stays behind its "#|" and cannot turn into a data row.
TEST(SWCFilesExport, HeaderBlockAndTextsThatCannotAddRows)
{
    SWCTest::DefaultConfig();
    // Items are id:name pairs: one without a colon gets an empty name, as 9 does, and what follows
    // a second colon is dropped, as "extra" is.
    ConfigManager::SetStringVariable("swcTypes", "0:Undefined;3:Basal Dendrite;9;5:Two\nLines:extra");
    Store store("header", "V(1), V(2), E(1, 2)");
    SWCManager manager;
    manager.InjectDB(store.Db());
    A::Graph(manager).meta = {" creator tracer 1.0", "x\n3 1 0 0 0 1 -1"};
    const std::string folder = OrvTest::MakeScratchDir("header");
    ASSERT_TRUE(manager.DumpSWC(folder + "/cells.swc", Frame(), "cells\r\n4 1 0 0 0 1 -1"));
    const std::vector<std::string> lines = OrvTest::SplitLines(OrvTest::ReadFile(folder + "/cells00000.swc"));
    ASSERT_EQ(lines.size(), 18u);
    const std::vector<std::string> head = {"# creator tracer 1.0", "#x 3 1 0 0 0 1 -1", "#|", "#|  Exported from Orvane:",
                                           "#|", "#|    Project = cells  4 1 0 0 0 1 -1"};
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), head);
    // The time changes from run to run, so just its start and the closing Z are checked; back() is
    // reached once the prefix has matched, thus not on an empty line.
    EXPECT_TRUE(lines[6].rfind("#|    Export Timestamp = 20", 0) == 0 && lines[6].back() == 'Z') << lines[6];
    const std::vector<std::string> tail = {"#|", "#|  Type mapping:", "#| ", "#|    0 = Undefined",
                                           "#|    3 = Basal Dendrite", "#|    9 = ", "#|    5 = Two Lines", "#|",
                                           "", "1 1 1 2 3 1 -1", "2 1 2 4 6 1 1"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()), tail);
    // A reader written from the format finds the two rows alone.
    EXPECT_EQ(OrvTest::RunPython(OrvTest::ReadFile(k_parserDir + "/swcreader.py"), {folder + "/cells00000.swc"}).output,
              "1 1 1.0 2.0 3.0 1.0 -1\n2 1 2.0 4.0 6.0 1.0 1\n");
}

TEST(SWCFilesExport, PositionsInEveryFrameAreNumpysAndNEURONLoadsThem)
{
    SWCTest::DefaultConfig();
    // The manager takes the voxel size from the voxelSize record, which has to match the frames'
    // voxel below, as the expected values use one size for both. Vertex 0 is the parent of 1 and
    // 2, which gives the parent column -1, 1, 1.
    Store store("frames", "(b'voxelSize', struct.pack('<3f', 0.5, 0.5, 2)),"
                          "(b'default::swcVertices::0', vertex(0, 10.25, -3.5, 7.125, 1.5, 0, 3)),"
                          "(b'default::swcVertices::1', vertex(1, -99.75, 40.5, -2.375, 0.3, 0, 2)),"
                          "(b'default::swcVertices::2', vertex(2, 33.3, 0.1, 4.9, 2.7, 0, 1)),"
                          "E(0, 1), E(0, 2)");
    SWCManager manager;
    manager.InjectDB(store.Db());
    // Vertex 0 traced along x: stored 10.25 is 5.125 in memory. Centre and physical units give
    // 5.125, bottom left adds half the volume, 50 x 0.5, for 30.125; in voxels the same point is
    // 10.25, or 60.25 from the bottom left. The mean voxel size is (0.5 + 0.5 + 2) / 3 = 1, so the
    // radius stays 1.5.
    const glm::vec3 voxel(0.5f, 0.5f, 2.0f), dims(100, 100, 10);
    // The script pairs files with frames by position, so this order and its frames list have to
    // change together.
    const std::vector<Frame> frames = {
        MakeFrame(Frame::Center, Frame::PhysicalUnits, voxel, dims),
        MakeFrame(Frame::BottomLeft, Frame::Voxels, voxel, dims),
        MakeFrame(Frame::BottomLeft, Frame::PhysicalUnits, voxel, dims),
        MakeFrame(Frame::Center, Frame::Voxels, voxel, dims),
    };
    const std::string folder = OrvTest::MakeScratchDir("frames");
    std::vector<std::string> files;
    for (size_t f = 0; f < frames.size(); ++f)
    {
        ASSERT_TRUE(manager.DumpSWC(folder + "/f" + std::to_string(f) + ".swc", frames[f], "p"));
        files.push_back(folder + "/f" + std::to_string(f) + "00000.swc");
    }
    // The rules of the coordinate frame in float32: memory positions are the
    // stored voxels times the voxel size, radii times the mean voxel size.
    const std::string script = R"PY(
import sys
import numpy as np
f32 = np.float32
s = np.array([0.5, 0.5, 2], f32)
h = np.array([100, 100, 10], f32) * f32(0.5)
mean = (s[0] + s[1] + s[2]) * f32(0.33333334)
stored = {0: (10.25, -3.5, 7.125, 1.5, 3), 1: (-99.75, 40.5, -2.375, 0.3, 2), 2: (33.3, 0.1, 4.9, 2.7, 1)}
order = [0, 1, 2]
frames = [('C', 'P'), ('B', 'V'), ('B', 'P'), ('C', 'V')]
for path, (origin, units) in zip(sys.argv[1:], frames):
    rows = [l.split() for l in open(path).read().splitlines() if l and not l.startswith('#')]
    assert [int(r[0]) for r in rows] == [1, 2, 3] and [int(r[6]) for r in rows] == [-1, 1, 1], rows
    for row, vid in zip(rows, order):
        x, y, z, r, t = stored[vid]
        p = np.array([x * 0.5, y * 0.5, z * 2.0], np.float64).astype(f32)
        radius = f32(f32(r) * mean)
        if units == 'V':
            q = p / s
            if origin == 'B':
                q = q + h
            radius = f32(3) / (s[1] + s[0] + s[2]) * radius
        else:
            q = p + h * s if origin == 'B' else p
        # As the format writes them: 15 and 7 significant digits.
        want = [float('%.15g' % float(v)) for v in q] + [float('%.7g' % float(f32(radius)))]
        got = [float(v) for v in row[2:6]]
        assert got == want and int(row[1]) == t, (path, row, want)
print('ok')
)PY";
    // The script prints ok after its last assertion, so a mismatch in one of the files leaves it
    // out. The comparison is exact, without a tolerance, because the script rounds in the same
    // steps and to the same digits.
    EXPECT_EQ(OrvTest::RunPython(script, files).output, "ok\n");
    // NEURON's own SWC reader and a reader written from the format: seven
    // fields, one root, parents before children.
    const std::string check = R"PY(
import subprocess, sys
for path in sys.argv[2:]:
    rows = [l.split() for l in open(path).read().splitlines() if l and not l.startswith('#')]
    assert all(len(r) == 7 for r in rows)
    assert sum(1 for r in rows if r[6] == '-1') == 1
    seen = set()
    for r in rows:
        assert r[6] == '-1' or int(r[6]) in seen, r
        seen.add(int(r[0]))
    out = subprocess.run([sys.executable, sys.argv[1], path], capture_output=True, text=True, check=True).stdout
    assert len([l for l in out.splitlines() if l.startswith('row ')]) == len(rows), out
print('ok')
)PY";
    // The first argument is the reader script, which the check starts in a process of its own for
    // each file; the remaining ones are the files. The number of rows that reader reports has to
    // equal the number of rows in the file.
    std::vector<std::string> args = {k_parserDir + "/neuronread.py"};
    args.insert(args.end(), files.begin(), files.end());
    EXPECT_EQ(OrvTest::RunPython(check, args).output, "ok\n");
}

TEST(SWCFilesExport, PositionsAndAdjacencyTablesReadByPythonsCsv)
{
    SWCTest::DefaultConfig();
    Store store("tables", "(b'voxelSize', struct.pack('<3f', 2, 2, 2)), V(0), V(1, type=3), V(2), E(0, 1), E(0, 2)");
    SWCManager manager;
    manager.InjectDB(store.Db());
    // InsertPoint takes memory coordinates while the stored vertices are in voxels. At voxel size
    // 2 the point (1, 1, 1) is 0.5 voxels from the centre, and half of 10, 20 and 30 is added:
    // 5.5, 10.5, 15.5. Its radius 0.5 becomes 0.25, whereas that of V(0) goes from 1 to 2 in
    // memory and back to 1.
    glm::vec3 at(1, 1, 1);
    EXPECT_EQ(manager.InsertPoint(at, 0.5f, 5), 3);
    // The skeleton has no vertex 77, yet asking about it leaves an entry in the neighbour map. The
    // tables write ids one higher than stored, so it appears as the row 78 with no neighbours.
    EXPECT_FALSE(manager.IsLeaf(77)); // an empty neighbour list of its own
    const std::string folder = OrvTest::MakeScratchDir("tables");
    const Frame frame = MakeFrame(Frame::BottomLeft, Frame::Voxels, glm::vec3(2.0f), glm::vec3(10, 20, 30));
    ASSERT_TRUE(manager.DumpPositionsCSV(folder + "/p.csv", frame));
    ASSERT_TRUE(manager.DumpAdjListCSV(folder + "/a.csv"));
    const std::string script = R"PY(
import csv, sys
p = list(csv.reader(open(sys.argv[1], newline=''), skipinitialspace=True))
a = list(csv.reader(open(sys.argv[2], newline=''), skipinitialspace=True))
print(p)
print(a)
)PY";
    EXPECT_EQ(OrvTest::RunPython(script, {folder + "/p.csv", folder + "/a.csv"}).output,
              "[['ID', 'X', 'Y', 'Z', 'Radius', 'Type'], ['1', '5.0000', '10.0000', '15.0000', '1.0000', '1'], "
              "['2', '6.0000', '12.0000', '18.0000', '1.0000', '3'], ['3', '7.0000', '14.0000', '21.0000', '1.0000', "
              "'1'], ['4', '5.5000', '10.5000', '15.5000', '0.2500', '5']]\n"
              "[['Node ID', 'Adjacent Node IDs'], ['1', '2', '3'], ['2', '1'], ['3', '1'], ['78']]\n");
}

// Vertex 3 has no edge, which gives the export a second component and so a second file; that is
// what lets the first file succeed and the second fail. The exports do not create a missing
// folder, and the log names the numbered file, not the path that was passed in.
TEST(SWCFilesExport, AFileThatCannotBeWrittenGivesFalseAndKeepsWhatWasThere)
{
    SWCTest::DefaultConfig();
    Store store("unwritable", "V(1), V(2), V(3), E(1, 2)");
    SWCManager manager;
    manager.InjectDB(store.Db());
    const std::string folder = OrvTest::MakeScratchDir("unwritable");
    OrvTest::LogCapture log;
    EXPECT_FALSE(manager.DumpSWC(folder + "/missing/a.swc", Frame(), "p"));
    EXPECT_NE(log.Text().find("Error cannot open file: " + folder + "/missing/a00000.swc"), std::string::npos);
    EXPECT_FALSE(manager.DumpCSV(folder + "/missing/a.csv", Frame()));
    EXPECT_FALSE(manager.DumpPositionsCSV(folder + "/missing/p.csv", Frame()));
    EXPECT_FALSE(manager.DumpAdjListCSV(folder + "/missing/j.csv"));
    EXPECT_FALSE(manager.DumpHOC(folder + "/missing/h.hoc", Frame(), "p"));
    // The second file's place is a folder: the first is written, the
    // folder is left as it was.
    stdfs::create_directory(folder + "/b00001.swc");
    // The file inside makes the folder non-empty and shows afterwards that it is still the same
    // one.
    OrvTest::WriteFile(folder + "/b00001.swc/keep", "x");
    EXPECT_FALSE(manager.DumpSWC(folder + "/b.swc", Frame(), "p"));
    EXPECT_EQ(DataRows(folder + "/b00000.swc"), "1 1 1 2 3 1 -1|2 1 2 4 6 1 1");
    EXPECT_EQ(OrvTest::ReadFile(folder + "/b00001.swc/keep"), "x");
    // The listing also shows that the failed write left no partial or temporary file beside the
    // two.
    EXPECT_EQ(FileNames(folder), (std::vector<std::string>{"b00000.swc", "b00001.swc"}));
}

// ---- HOC ----

namespace
{
struct HOCCase
{
    const char* name;
    std::string entries;
    std::string body;
};
} // namespace

// In the expected texts the walk starts at a far end, here the highest id, and ids are written one
// higher, so V(2) is "SWC ID = 3". pt3dadd takes a diameter, hence 2 for radius 1. In the branch
// case the walk goes 3, 1 and closes there, because 1 has three neighbours; 2 and 0 then each open
// a section connected to the 1 end of sections[0]. The order of points, sections and children is
// part of what is compared.
TEST(SWCFilesHOC, SectioningAsTheTextSays)
{
    SWCTest::DefaultConfig();
    const std::string soma = "objref Soma\r\nSoma = new SectionList()\r\n";
    // In the type change case vertex 0 has type 1, but it still ends the type 3 section that
    // reaches it, so no Soma list is made at all. In the cycle the walk goes 3, 0, then 2, 1, and
    // at 1 it finds both neighbours, 0 and 2, already visited; the section open at that moment is
    // still written.
    const std::vector<HOCCase> cases = {
        {"a chain of one type is one section, far end first", "V(0), V(1), V(2), E(0, 1), E(1, 2)",
         soma + "create sections[1]\r\n\r\naccess sections[0]\r\nSoma.append()\r\nsections[0] {\r\n"
                "\tpt3dadd(2, 4, 6, 2) // SWC ID = 3\r\n\tpt3dadd(1, 2, 3, 2) // SWC ID = 2\r\n"
                "\tpt3dadd(0, 0, 0, 2) // SWC ID = 1\r\n}\r\n\r\n"},
        {"a branch point ends its section; children hang from it", "V(0), V(1), V(2), V(3), E(1, 0), E(1, 2), E(1, 3)",
         soma + "create sections[3]\r\n\r\naccess sections[0]\r\nSoma.append()\r\nsections[0] {\r\n"
                "\tpt3dadd(3, 6, 9, 2) // SWC ID = 4\r\n\tpt3dadd(1, 2, 3, 2) // SWC ID = 2\r\n}\r\n\r\n"
                "access sections[1]\r\nSoma.append()\r\nconnect sections[1](0), sections[0](1)\r\nsections[1] {\r\n"
                "\tpt3dadd(2, 4, 6, 2) // SWC ID = 3\r\n}\r\n\r\n"
                "access sections[2]\r\nSoma.append()\r\nconnect sections[2](0), sections[0](1)\r\nsections[2] {\r\n"
                "\tpt3dadd(0, 0, 0, 2) // SWC ID = 1\r\n}\r\n\r\n"},
        {"the vertex where the type changes closes the section",
         "V(0, type=1), V(1, type=3), V(2, type=3), E(0, 1), E(1, 2)",
         "objref BasalDendrite\r\nBasalDendrite = new SectionList()\r\ncreate sections[1]\r\n\r\n"
         "access sections[0]\r\nBasalDendrite.append()\r\nsections[0] {\r\n"
         "\tpt3dadd(2, 4, 6, 2) // SWC ID = 3\r\n\tpt3dadd(1, 2, 3, 2) // SWC ID = 2\r\n"
         "\tpt3dadd(0, 0, 0, 2) // SWC ID = 1\r\n}\r\n\r\n"},
        {"isolated vertices give no sections", "V(0), V(1)", "// no sections\r\n\r\n"},
        {"a type without a name is Unknown", "V(0, type=9), V(1, type=9), E(0, 1)",
         "objref Unknown\r\nUnknown = new SectionList()\r\ncreate sections[1]\r\n\r\naccess sections[0]\r\n"
         "Unknown.append()\r\nsections[0] {\r\n\tpt3dadd(1, 2, 3, 2) // SWC ID = 2\r\n"
         "\tpt3dadd(0, 0, 0, 2) // SWC ID = 1\r\n}\r\n\r\n"},
        {"numbers keep their float's digits",
         "(b'default::swcVertices::0', vertex(0, 1500000, 0.1, -2.5e-05, 2e-05, 0, 1)), V(1), E(0, 1)",
         soma + "create sections[1]\r\n\r\naccess sections[0]\r\nSoma.append()\r\nsections[0] {\r\n"
                "\tpt3dadd(1, 2, 3, 2) // SWC ID = 2\r\n\tpt3dadd(1.5e+06, 0.1, -2.5e-05, 4e-05) // SWC ID = 1\r\n"
                "}\r\n\r\n"},
        {"a walk that ends in a cycle keeps its last section", "V(0), V(1), V(2), V(3), E(3, 0), E(0, 1), E(1, 2), "
                                                               "E(2, 0)",
         soma + "create sections[2]\r\n\r\naccess sections[0]\r\nSoma.append()\r\nsections[0] {\r\n"
                "\tpt3dadd(3, 6, 9, 2) // SWC ID = 4\r\n\tpt3dadd(0, 0, 0, 2) // SWC ID = 1\r\n}\r\n\r\n"
                "access sections[1]\r\nSoma.append()\r\nconnect sections[1](0), sections[0](1)\r\nsections[1] {\r\n"
                "\tpt3dadd(2, 4, 6, 2) // SWC ID = 3\r\n\tpt3dadd(1, 2, 3, 2) // SWC ID = 2\r\n}\r\n\r\n"},
    };
    std::vector<std::string> entries;
    for (const HOCCase& c : cases)
        entries.push_back(c.entries);
    const std::vector<std::string> folders = SWCTest::WriteStores("hoc", entries);
    const std::string out = OrvTest::MakeScratchDir("hocout");
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        Store store(folders[i]);
        SWCManager manager;
        manager.InjectDB(store.Db());
        const std::string path = out + "/c" + std::to_string(i) + ".hoc";
        ASSERT_TRUE(manager.DumpHOC(path, Frame(), "cells\n//x"));
        EXPECT_EQ(HOCBody(path), cases[i].body);
        // The project's line break is turned into a blank, so "//x" stays within the comment.
        // SplitLines cuts at "\n", which leaves the "\r" of the line end in the text.
        EXPECT_EQ(OrvTest::SplitLines(OrvTest::ReadFile(path))[3], "//    Project = cells //x\r");
    }
}

// A round trip by way of NEURON: the exported file is loaded by NEURON and matched with the
// skeleton, then imported into a second store whose records are matched with what NEURON holds.
// Writer and reader are thus not checked against each other alone, so an error that both share
// would still show.
TEST(SWCFilesHOC, NEURONLoadsTheExportAndTheImportStoresWhatNEURONRead)
{
    SWCTest::DefaultConfig();
    // A soma, an axon and two dendrite branches; one coordinate past 1e6
    // and one diameter below 1e-4.
    Store store("neuron",
                "(b'default::swcVertices::0', vertex(0, 0, 0, 0, 5, 0, 1)),"
                "(b'default::swcVertices::1', vertex(1, 10, 0, 0, 2, 0, 2)),"
                "(b'default::swcVertices::2', vertex(2, 20, 0.5, 0, 1.5, 0, 2)),"
                "(b'default::swcVertices::3', vertex(3, 1500000, -1234567, 0.25, 0.00002, 0, 2)),"
                "(b'default::swcVertices::4', vertex(4, -10, 3, 1, 1, 0, 3)),"
                "(b'default::swcVertices::5', vertex(5, -20, 6, 2, 1, 0, 3)),"
                "(b'default::swcVertices::6', vertex(6, -20, -6, 2, 0.75, 0, 3)),"
                "(b'default::swcVertices::7', vertex(7, -30, 9, 3, 0.5, 0, 3)),"
                "E(0, 1), E(1, 2), E(2, 3), E(0, 4), E(4, 5), E(4, 6), E(5, 7)");
    SWCManager manager;
    manager.InjectDB(store.Db());
    const std::string folder = OrvTest::MakeScratchDir("neuronhoc");
    const std::string path = folder + "/cell.hoc";
    ASSERT_TRUE(manager.DumpHOC(path, Frame(), "cell"));
    // NEURON's sections against the skeleton: every vertex once, with its
    // position and diameter as float32, neighbours along each section and
    // across each connection, the parent's types named.
    const std::string neuron = R"PY(
import sys
import numpy as np
from neuron import h
f32 = np.float32
assert h.load_file(sys.argv[1]) == 1
V = {0: (0, 0, 0, 5, 1), 1: (10, 0, 0, 2, 2), 2: (20, 0.5, 0, 1.5, 2), 3: (1500000, -1234567, 0.25, 0.00002, 2),
     4: (-10, 3, 1, 1, 3), 5: (-20, 6, 2, 1, 3), 6: (-20, -6, 2, 0.75, 3), 7: (-30, 9, 3, 0.5, 3)}
E = {(0, 1), (1, 2), (2, 3), (0, 4), (4, 5), (4, 6), (5, 7)}
E |= {(b, a) for a, b in E}
key = {tuple(float(f32(c)) for c in v[:3]) + (float(f32(f32(v[3]) * f32(2))),): i for i, v in V.items()}
names = {1: 'Soma', 2: 'Axon', 3: 'BasalDendrite'}
lists = {name: [s.name() for s in getattr(h, name)] for name in names.values()}
seen = []
for s in h.allsec():
    pts = [key[(float(f32(s.x3d(i))), float(f32(s.y3d(i))), float(f32(s.z3d(i))), float(f32(s.diam3d(i))))]
           for i in range(int(s.n3d()))]
    assert all((a, b) in E for a, b in zip(pts, pts[1:])), pts
    assert s.name() in lists[names[V[pts[0]][4]]], (s.name(), pts)
    r = h.SectionRef(sec=s)
    if r.has_parent():
        p = r.parent
        last = key[(float(f32(p.x3d(p.n3d() - 1))), float(f32(p.y3d(p.n3d() - 1))), float(f32(p.z3d(p.n3d() - 1))),
                    float(f32(p.diam3d(p.n3d() - 1))))]
        assert (last, pts[0]) in E, (last, pts)
    seen += pts
    print('section', len(pts), 'parent' if r.has_parent() else 'root')
print(sorted(seen))
)PY";
    // The script identifies points by position and diameter, as NEURON knows no vertex ids; this
    // works because no two of the eight vertices agree in all four numbers.
    const std::string read = OrvTest::RunPython(neuron, {path}).output;
    EXPECT_NE(read.find("[0, 1, 2, 3, 4, 5, 6, 7]\n"), std::string::npos) << read;
    // Sections end at the branch (vertex 4) and at the type changes (0 to 1).
    const std::vector<std::string> lines = OrvTest::SplitLines(read);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("section ", 0) == 0; }),
              4)
        << read;
    // 1500000 is shortened to an exponent, -1234567 keeps its seven digits because rounding to six
    // would move the point, and the radius 0.00002 is written as the diameter 4e-05.
    EXPECT_NE(OrvTest::ReadFile(path).find("pt3dadd(1.5e+06, -1234567, 0.25, 4e-05)"), std::string::npos);

    // Read back into a store of its own: the records hold NEURON's points.
    Store other("neuronback", "(b'default::sectionMapping::99-3', struct.pack('<qi', 99, 3))");
    // The store starts with a section mapping for a vertex 99 that the imported file does not
    // have; the False in the last check shows that a HOC import removes old mappings, unlike an
    // SWC import. The 7 edges are those of the skeleton, the 8 mappings one per vertex.
    SWCManager back;
    back.InjectDB(other.Db());
    ASSERT_TRUE(back.IngestHOCs({path}, "cell", Frame()));
    EXPECT_EQ(A::Graph(back).vertices.size(), 8u); // reloaded at once
    const std::string compare = R"PY(
import numpy as np
from neuron import h
f32 = np.float32
assert h.load_file(HOC) == 1
want = sorted((float(f32(s.x3d(i))), float(f32(s.y3d(i))), float(f32(s.z3d(i))), float(f32(f32(s.diam3d(i)) * f32(0.5))))
              for s in h.allsec() for i in range(int(s.n3d())))
have = sorted((v[1], v[2], v[3], float(f32(v[4]))) for k, v in D.items() if 'swcVertices' in k)
assert want == have, (want, have)
sections = sorted(k for k in kv if b'sectionMapping' in k)
print(len([k for k in D if 'edge::' in k]), len(sections), b'default::sectionMapping::99-3' in kv)
)PY";
    const std::string out = other.Python("HOC = '" + path + "'\n" + compare);
    EXPECT_NE(out.find("7 8 False\n"), std::string::npos) << out;
}

namespace
{
// The graph as one line: id:type:x,y,z,r per vertex, parent-child edges.
std::string DescribeGraph(const SWCP::Graph& g)
{
    // Streams print at most six significant digits by default, which is why the expected texts
    // below read 1.5e+06 and -3e-05. Vertices and edges stay in list order, so the reader's order
    // is compared too.
    std::ostringstream out;
    for (const SWCP::Vertex& v : g.vertices)
        out << v.id << ":" << v.type << ":" << v.x << "," << v.y << "," << v.z << "," << v.radius << " ";
    out << "e=";
    for (const SWCP::Edge& e : g.edges)
        out << e.idParent << "-" << e.idChild << " ";
    return out.str();
}

struct ReadCase
{
    const char* name;
    std::vector<std::string> files;
    std::string graph;
    std::string mapping;
    std::string logged = ""; // a warning the read logs
};
} // namespace

TEST(SWCFilesHOC, ReaderCases)
{
    // The types case depends on these defaults: the names select 1, 3 and 4, and Unknown gets 8,
    // one past the highest configured id. A section in no list gets 0.
    SWCTest::DefaultConfig();
    const std::string block = "sections[0] {\n  pt3dadd(0, 0, 0, 2)\n  pt3dadd(1, 0, 0, 2)\n  pt3dadd(2, 0, 0, 2)\n}\n";
    // Sections are put into the graph last one first, while ids follow the order of the points: in
    // the first case the second file's points get 3 to 5 but stand ahead of 0 to 2. Section
    // numbers come from the file, so both files map to 0. A diameter of 4 gives radius 2. In the
    // second case sections[1] hangs from the last point of sections[0], edge 1-2, whereas
    // sections[7] is unknown and leaves vertex 3 without a parent.
    const std::vector<ReadCase> cases = {
        {"two files: ids go on, the second file's sections come first",
         {block, "sections[0] {\n pt3dadd(5, 5, 5, 4)\n pt3dadd(6, 5, 5, 4)\n pt3dadd(7, 5, 5, 4)\n}\n"},
         "3:0:5,5,5,2 4:0:6,5,5,2 5:0:7,5,5,2 0:0:0,0,0,1 1:0:1,0,0,1 2:0:2,0,0,1 e=3-4 4-5 0-1 1-2 ", "0:0 1:0 2:0 3:0 4:0 5:0 "},
        {"a connect line before the block hangs it from an earlier section",
         {"sections[0] {\n pt3dadd(0, 0, 0, 2)\n pt3dadd(1, 0, 0, 2)\n}\n"
          "connect sections[1](0), sections[0](1)\nsections[1] {\n pt3dadd(2, 0, 0, 2)\n}\n"
          "connect sections[2](0), sections[7](1)\nsections[2] {\n pt3dadd(3, 0, 0, 2)\n}\n"},
         "3:0:3,0,0,1 2:0:2,0,0,1 0:0:0,0,0,1 1:0:1,0,0,1 e=1-2 0-1 ", "0:0 1:0 2:1 3:2 "},
        {"points: pt3dadd calls with or without blanks; comments, stray numbers and a pt3dadd with no section "
         "give none",
         {"sections[3] {\n\tpt3dadd(1, 2, 3, 4) // SWC ID = 9\n// 5, 6, 7, 8\n\tpt3dadd(1,2,3,4)\n\n"
          "x -1.5, .5, 2., 10 y\n  }\npt3dadd(9, 9, 9, 9)\n"},
         "0:0:1,2,3,2 1:0:1,2,3,2 e=0-1 ", "0:3 1:3 ", "r2_0.hoc, line 8: pt3dadd with no known section"},
        {"types: named, Unknown gets a new id, none is 0",
         {"Soma.append()\nsections[0] {\n pt3dadd(0, 0, 0, 2)\n}\nsections[1] {\n pt3dadd(1, 0, 0, 2)\n}\n"
          "Unknown.append()\nsections[2] {\n pt3dadd(2, 0, 0, 2)\n}\n"
          "BasalDendrite.append()\nsections[3] {\n pt3dadd(3, 0, 0, 2)\n}\n"
          "ApicalDendrite.append()\nsections[4] {\n pt3dadd(4, 0, 0, 2)\n}\n"},
         "4:4:4,0,0,1 3:3:3,0,0,1 2:8:2,0,0,1 1:0:1,0,0,1 0:1:0,0,0,1 e=", "0:0 1:1 2:2 3:3 4:4 "},
        {"exponents read as written; old numbers as before",
         {"sections[0] {\n pt3dadd(1.5e+06, 2, -3e-05, 4e-05)\n pt3dadd(-1, -2.5, .5, 3)\n}\n"},
         "0:0:1.5e+06,2,-3e-05,2e-05 1:0:-1,-2.5,0.5,1.5 e=0-1 ", "0:0 1:0 "},
    };
    const std::string folder = OrvTest::MakeScratchDir("hocread");
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        std::vector<boost::filesystem::path> paths;
        // File names carry the case and file index, and the expected warning quotes r2_0.hoc, so
        // moving the points case to another place in the table breaks it.
        for (size_t f = 0; f < cases[i].files.size(); ++f)
            paths.push_back(Write(folder, "r" + std::to_string(i) + "_" + std::to_string(f) + ".hoc", cases[i].files[f]));
        SWCP::Graph graph;
        graph.meta = {"kept"};
        HOCReader reader(graph);
        OrvTest::LogCapture log;
        ASSERT_TRUE(reader.Read(paths));
        EXPECT_NE(log.Text().find(cases[i].logged), std::string::npos) << log.Text();
        EXPECT_EQ(DescribeGraph(graph), cases[i].graph);
        EXPECT_EQ(graph.meta, std::vector<std::string>{"kept"});
        std::ostringstream mapping;
        for (const auto& entry : reader.GetSectionMapping())
            mapping << entry.first << ":" << entry.second << " ";
        EXPECT_EQ(mapping.str(), cases[i].mapping);
    }
    // A number that cannot be read, or a file without points, fails the
    // read and leaves the graph, also after a good file.
    const std::string noPoints = "holds no pt3dadd points";
    const std::vector<std::pair<std::string, std::string>> bads = {
        {"sections[0] {\n pt3dadd(-, 1, 2, 3)\n}\n", "bad.hoc, line 2"},
        {"connect sections[1](0), sections[99999999999](1)\n", "bad.hoc, line 1"},
        {"create soma\nsoma {\n  pt3dadd(1, 2,\n 3)\n}\n", "bad.hoc, line 4"},
        {"create soma\nsoma pt3dadd(1, 2, 3e39, 4)\n", "bad.hoc, line 2"},
        {"create soma\nsoma pt3dadd(1, 2, x, 4)\n", "bad.hoc, line 2"},
        {"// no sections\r\n\r\n", "bad.hoc " + noPoints},
        {"create soma, dend[2]\nconnect dend[0](0), soma(1)\nsoma { pt3dadd(0, 0, 0, 1) pt3dclear() }\n"
         "// pt3dadd(1, 2, 3, 4)\n/* dend pt3dadd(1, 2, 3, 4) */\n",
         "bad.hoc " + noPoints},
    };
    for (const auto& bad : bads)
    {
        SCOPED_TRACE(bad.first);
        SWCP::Graph graph;
        // A vertex is already in the graph, so a cleared graph would be noticed. good.hoc is read
        // first, so points of a file that did parse would show as well if they were added before
        // the failure.
        graph.vertices.emplace_back(5, 1, 0, 0, 0, 1.0f);
        HOCReader reader(graph);
        OrvTest::LogCapture log;
        EXPECT_FALSE(reader.Read(std::vector<boost::filesystem::path>{Write(folder, "good.hoc", block),
                                                                   Write(folder, "bad.hoc", bad.first)}));
        EXPECT_NE(log.Text().find(bad.second), std::string::npos) << log.Text();
        EXPECT_EQ(DescribeGraph(graph), "5:1:0,0,0,1 e=");
    }
}

namespace
{
// A point as "x,y,z,radius" in float's digits, as the oracle prints it.
std::string PointKey(const SWCP::Vertex& v)
{
    // Nine significant digits tell any two floats apart. The position is narrowed to float first,
    // as the oracle does with NEURON's values, since a double with more digits could print
    // differently. Four numbers of at most 15 characters with three commas stay well below 128.
    char text[128];
    snprintf(text, sizeof(text), "%.9g,%.9g,%.9g,%.9g", static_cast<double>(static_cast<float>(v.x)),
             static_cast<double>(static_cast<float>(v.y)), static_cast<double>(static_cast<float>(v.z)),
             static_cast<double>(v.radius));
    return text;
}

// The graph as sorted lines: "v point type", "s points of one section in
// order", "e parent child".
std::string GraphLines(const SWCP::Graph& graph, const std::map<int64_t, int32_t>& mapping)
{
    // Ids mean nothing to NEURON, so points are named by PointKey and the lines are sorted; the
    // order of points within a section is kept inside its single s line. The pointers refer into
    // graph.vertices, which stays unchanged here. at() throws for an edge or mapping whose id has
    // no vertex.
    std::map<int64_t, const SWCP::Vertex*> byId;
    std::vector<std::string> lines;
    for (const SWCP::Vertex& v : graph.vertices)
    {
        byId[v.id] = &v;
        lines.push_back("v " + PointKey(v) + " " + std::to_string(v.type));
    }
    std::map<int32_t, std::string> sections;
    for (const auto& entry : mapping) // ids ascend in pt3dadd order
        sections[entry.second] += " " + PointKey(*byId.at(entry.first));
    for (const auto& section : sections)
        lines.push_back("s" + section.second);
    for (const SWCP::Edge& e : graph.edges)
        lines.push_back("e " + PointKey(*byId.at(e.idParent)) + " " + PointKey(*byId.at(e.idChild)));
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}
} // namespace

TEST(SWCFilesHOC, NEURONProgramsReadAsNEURONReadsThem)
{
    SWCTest::DefaultConfig();
    // NEURON loads each program and prints every section's points, the
    // type its name stands for, the edges along it (from its last point
    // when it hangs by its 1 end) and the edge from the parent's point
    // nearest the connection's arc position (arc3d) to its hanging end.
    const std::string oracle = R"PY(
import struct, sys
from neuron import h
def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]
TYPES = {'soma': 1, 'axon': 2, 'dend': 3, 'dendrite': 3, 'apic': 4, 'apical': 4}
assert h.load_file(sys.argv[1]) == 1
def key(s, i):
    return '%.9g,%.9g,%.9g,%.9g' % (f32(s.x3d(i)), f32(s.y3d(i)), f32(s.z3d(i)), f32(s.diam3d(i)) * 0.5)
lines = []
for s in h.allsec():
    n = int(s.n3d())
    if n == 0:
        continue
    keys = [key(s, i) for i in range(n)]
    lines += ['v %s %d' % (k, TYPES.get(s.name().split('[')[0], 0)) for k in keys]
    lines.append('s ' + ' '.join(keys))
    order = keys[::-1] if h.section_orientation(sec=s) == 1 else keys
    lines += ['e %s %s' % (a, b) for a, b in zip(order, order[1:])]
    ps = s.parentseg()
    if ps is not None and ps.sec.n3d() > 0:
        p, m = ps.sec, int(ps.sec.n3d())
        target = h.parent_connection(sec=s) * p.arc3d(m - 1)
        near = min(range(m), key=lambda i: (abs(p.arc3d(i) - target), i))
        lines.append('e %s %s' % (key(p, near), order[0]))
print('----')
print('\n'.join(sorted(lines)))
)PY";
    // In the fourth program the last line adds to dend[0], the section accessed last, since
    // prefixes such as dend[2] hold for one statement. That makes dend[0] 28 long, so the
    // connection at 0.6 means 16.8 and the nearest point is the one at 20; without the late point
    // it would mean 12 and the point at 10. A reader therefore has to settle connections after all
    // points are known.
    const std::vector<std::pair<const char*, std::string>> programs = {
        {"create of plain and indexed names, connect, blocks on one line and on many, access",
         "create soma, dend[2]\n"
         "connect dend[0](0), soma(1)\n"
         "connect dend[1](0), dend[0](1)\n"
         "soma { pt3dclear() pt3dadd(0, 0, 0, 10) pt3dadd(10, 0, 0, 10) }\n"
         "dend[0] {\n  pt3dadd(10, 0, 0, 2)\n  pt3dadd(20, 5, 0, 2)\n}\n"
         "access dend[1]\n"
         "pt3dadd(20, 5, 0, 1.5)\n"
         "pt3dadd(30, 5, 5e-1, 1.5)\n"},
        {"comments of both kinds, several statements a line, pt3dclear, a child at the parent's 0 end",
         "/* A soma, an axon from its 0 end and\n"
         "   two apical pieces { not a block } */ create soma, axon, apic[2] // apic[3] {\n"
         "soma pt3dadd(7, 7, 7, 7) /* cleared below */\n"
         "soma { pt3dclear() pt3dadd(0, 0, 0, 8) pt3dadd(0, 10, 0, 8) /* pt3dadd(1, 1, 1, 1) */ "
         "pt3dadd(0, 20, 0, 8) }\n"
         "axon { pt3dadd(0, 0, 1, 1) pt3dadd(0, -30, 1, 1) }\n"
         "connect axon(0), soma(0)\n"
         "apic[0] { pt3dadd(0, 20, 1, 3) pt3dadd(0, 40, 1, 2.5) }\n"
         "apic[1] {pt3dadd(0,40,2,1)pt3dadd(5,50,2,1)}\n"
         "connect apic[0](0), soma(1)\n"
         "connect apic[1](0), apic[0](1)\n"
         "// pt3dadd(9, 9, 9, 9)\n"},
        {"exponents, signs and decimals; a name of no type; a child inside its parent",
         "create soma, dend, hillock\n"
         "soma {\n"
         "    pt3dadd(-1.5e+06, 2.5E3, 4e-05, 1e1)\n"
         "    pt3dadd(-1.4e+06, 2.5e3, -.5, 1E+01)\n"
         "    pt3dadd(-1.0E6, 2500, -0.5, 9.5)\n"
         "}\n"
         "dend { pt3dadd(1.25e-3, -3e2, 7., 4e-05) pt3dadd(2, -0.0004, 1e-7, 2.e-1) }\n"
         "hillock { pt3dadd(-1e6, 2.5e3, 1.0e-10, 3) pt3dadd(-999999, 2500, 2, 2.5) }\n"
         "connect dend(0), soma(0.3)\n"
         "connect hillock(0), soma(1)\n"},
        {"access and one-statement prefixes; parent connect child(x), y; a child by its 1 end; a point after all",
         "create soma, dend[3], axon\n"
         "access soma\n"
         "pt3dadd(0, 0, 0, 12)\n"
         "pt3dadd(0, 0, 15, 12)\n"
         "access dend[0]\n"
         "pt3dadd(0, 0, 15, 3)\n"
         "pt3dadd(10, 0, 15, 2)\n"
         "pt3dadd(20, 0, 15, 1)\n"
         "dend[1] pt3dadd(0, 0, 0.5, 2)\n"
         "dend[1] pt3dadd(-10, 0, 0.5, 2)\n"
         "dend[2] pt3dadd(20, 0, 16, 1)\n"
         "dend[2] pt3dadd(30, 0, 16, 1)\n"
         "axon { pt3dadd(0, 1, 0, 1) pt3dadd(0, 2, -40, 1) }\n"
         "soma connect dend[0](0), 1\n"
         "soma connect dend[1](1), 0\n"
         "connect dend[2](0), dend[0](0.6)\n"
         "soma connect axon(0), 0.2\n"
         "pt3dadd(28, 0, 15, 1)\n"},
        {"procedures as a cell builder writes them",
         "proc celldef() {\n  topol()\n}\n"
         "create soma, dendrite[2]\n"
         "proc topol() { local i\n"
         "  connect dendrite[0](0), soma(1)\n"
         "  connect dendrite[1](0), dendrite[0](1)\n"
         "  basic_shape()\n"
         "}\n"
         "proc basic_shape() {\n"
         "  soma {pt3dclear() pt3dadd(0, 0, 0, 6) pt3dadd(6, 0, 0, 6)}\n"
         "  dendrite[0] {pt3dclear() pt3dadd(6, 0, 0, 1) pt3dadd(40, 10, 0, 1)}\n"
         "  dendrite[1] {pt3dclear() pt3dadd(40, 10, 0, 0.8) pt3dadd(60, 30, 0, 0.5)}\n"
         "}\n"
         "celldef()\n"
         "forall { nseg = 1 }\n"},
    };
    const std::string folder = OrvTest::MakeScratchDir("hocneuron");
    for (size_t i = 0; i < programs.size(); ++i)
    {
        SCOPED_TRACE(programs[i].first);
        const std::string path = Write(folder, "p" + std::to_string(i) + ".hoc", programs[i].second);
        const OrvTest::ProcessResult neuron = OrvTest::RunPython(oracle, {path});
        // Whatever NEURON prints while loading comes before the oracle's own lines; the marker
        // separates them, and 5 is the length of "----" with its line break.
        const size_t marker = neuron.output.find("----\n");
        ASSERT_TRUE(neuron.exitCode == 0 && marker != std::string::npos) << neuron.output;
        SWCP::Graph graph;
        HOCReader reader(graph);
        ASSERT_TRUE(reader.Read({path}));
        EXPECT_EQ(GraphLines(graph, reader.GetSectionMapping()), neuron.output.substr(marker + 5));
    }
}

// ---- imports ----

namespace
{
struct ImportCase
{
    const char* name;
    std::vector<std::string> files;
    Frame frame;
    std::string stored; // python's decoded records
};
} // namespace

// In the skipped rows case the first row ends in a blank, which counts as an eighth piece, so
// vertex 1 is not stored; the edge 1-2 still is, because row 2 names 1 as its parent. Leading
// blanks, tabs and runs of blanks between numbers do no harm.
TEST(SWCFilesImport, SWCFilesReplaceTheStoredSkeleton)
{
    SWCTest::DefaultConfig();
    const Frame voxels = MakeFrame(Frame::Center, Frame::Voxels, glm::vec3(2, 2, 4), glm::vec3(10));
    // At voxel size (2, 2, 4) the physical position 10, -4, 6 is stored as 5, -2, 1.5, and the
    // radius is divided by the mean size 8 / 3, so 8 becomes 3.
    const Frame physical = MakeFrame(Frame::Center, Frame::PhysicalUnits, glm::vec3(2, 2, 4), glm::vec3(10));
    // The ids of a second file go up by the number of vertices read before it: 1 to 3 become 4 to
    // 6 after three rows, and 7 becomes 8 after one row, even though that row's id is 5. Parents
    // move with them. An offset is added to the positions of the file that names it, 1 + 10 = 11,
    // and not to those of the next.
    const std::vector<ImportCase> cases = {
        {"radius 0 becomes 1", {"1 1 0 0 0 0 -1\n"}, Frame(), "swcVertices::1 [1, 0.0, 0.0, 0.0, 1.0, 0, 1]"},
        {"two files number on",
         {"1 2 0 0 0 1 -1\n2 2 1 0 0 1 1\n3 2 2 0 0 1 2\n", "# second\n1 3 0 1 0 1 -1\n2 3 0 2 0 1 1\n3 3 0 3 0 1 2"},
         Frame(),
         "edge::1-2 [1, 2]|edge::2-3 [2, 3]|edge::4-5 [4, 5]|edge::5-6 [5, 6]|"
         "swcVertices::1 [1, 0.0, 0.0, 0.0, 1.0, 0, 2]|swcVertices::2 [2, 1.0, 0.0, 0.0, 1.0, 0, 2]|"
         "swcVertices::3 [3, 2.0, 0.0, 0.0, 1.0, 0, 2]|swcVertices::4 [4, 0.0, 1.0, 0.0, 1.0, 0, 3]|"
         "swcVertices::5 [5, 0.0, 2.0, 0.0, 1.0, 0, 3]|swcVertices::6 [6, 0.0, 3.0, 0.0, 1.0, 0, 3]"},
        {"an offset holds for its own file",
         {"# OFFSET 10 20 30\n#\n5 1 1 1 1 2 -1\n", "7 1 1 1 1 2 -1\n"}, Frame(),
         "swcVertices::5 [5, 11.0, 21.0, 31.0, 2.0, 0, 1]|swcVertices::8 [8, 1.0, 1.0, 1.0, 2.0, 0, 1]"},
        {"rows of other than seven pieces are skipped",
         {"1 1 0 0 0 1 -1 \n\t 2 1 5 5 5 1 1\r\n# a comment\n3 1 0 0\n\n4\t1  0 0 0 1 2\n"}, Frame(),
         "edge::1-2 [1, 2]|edge::2-4 [2, 4]|swcVertices::2 [2, 5.0, 5.0, 5.0, 1.0, 0, 1]|"
         "swcVertices::4 [4, 0.0, 0.0, 0.0, 1.0, 0, 1]"},
        {"voxels are stored as they are", {"1 1 10 -4 6 3 -1\n"}, voxels,
         "swcVertices::1 [1, 10.0, -4.0, 6.0, 3.0, 0, 1]"},
        {"physical units are divided by the voxel size", {"1 1 10 -4 6 8 -1\n"}, physical,
         "swcVertices::1 [1, 5.0, -2.0, 1.5, 3.0, 0, 1]"},
    };
    const std::string folder = OrvTest::MakeScratchDir("swcin");
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        // The old vertex 40 and the edge 40-41 must be gone after the import, though 41 has no
        // vertex record. The section mapping and the record under another prefix have to survive.
        Store store("swcin", "V(40), E(40, 41), (b'default::sectionMapping::40-1', struct.pack('<qi', 40, 1)),"
                             "(b'other::swcVertices::1', b'x')");
        SWCManager manager;
        manager.InjectDB(store.Db());
        std::vector<boost::filesystem::path> paths;
        for (size_t f = 0; f < cases[i].files.size(); ++f)
            paths.push_back(Write(folder, "f" + std::to_string(i) + "_" + std::to_string(f) + ".swc", cases[i].files[f]));
        ASSERT_TRUE(manager.IngestSWCs(paths, "p", cases[i].frame));
        EXPECT_EQ(store.Python("print('|'.join('%s %s' % (k[9:], v) for k, v in sorted(D.items())))\n"
                               "assert kv[b'default::sectionMapping::40-1'] and kv[b'other::swcVertices::1'] == b'x'\n"),
                  cases[i].stored + "\n");
    }
}

TEST(SWCFilesImport, Vaa3DGraphsMouseLightAndVoltages)
{
    SWCTest::DefaultConfig();
    const std::string folder = OrvTest::MakeScratchDir("otherin");
    {
        SCOPED_TRACE("Vaa3D");
        Store store("vaa3d", "V(9)");
        SWCManager manager;
        manager.InjectDB(store.Db());
        // Half the volume, (50, 50, 25), is subtracted: 10, 20, 30 becomes -40, -30, 5. A radius
        // of 0 is stored as 0, unlike in IngestSWCs, where it becomes 1.
        ASSERT_TRUE(manager.IngestSWCFromVaa3D(Write(folder, "v.swc", "#name\n1 2 10 20 30 3 -1\n2 2 12 20 30 0 1\n"),
                                               glm::vec3(100, 100, 50), "p"));
        EXPECT_EQ(store.Python("print(sorted(D.items()))\n"),
                  "[('default::edge::1-2', [1, 2]), ('default::swcVertices::1', [1, -40.0, -30.0, 5.0, 3.0, 0, 2]), "
                  "('default::swcVertices::2', [2, -38.0, -30.0, 5.0, 0.0, 0, 2])]\n");
    }
    {
        SCOPED_TRACE("graph");
        Store store("graph", "(b'voxelSize', struct.pack('<3f', 2, 2, 2)), V(1), V(5), E(1, 5)");
        SWCManager manager;
        manager.InjectDB(store.Db());
        SWCP::Graph graph;
        graph.vertices.emplace_back(5, 2, 8.0, -4.0, 2.0, 6.0f);
        graph.vertices.emplace_back(6, 2, 0.0, 0.0, 0.0, 2.0f);
        graph.edges.emplace_back(5, 6);
        graph.rootIDs = {5};
        // A graph is merged into the store and does not replace it: vertex 1 and the edge 1-5
        // stay, vertex 5 is overwritten under its id and 6 is new. Positions and radii are divided
        // by the voxel size 2, so x = 8 is stored as 4 and radius 6 as 3.
        ASSERT_TRUE(manager.IngestSWCGraph(graph, Frame(glm::vec3(2.0f), glm::vec3(10))));
        EXPECT_EQ(store.Python("print(sorted(D.items()))\n"),
                  "[('default::edge::1-5', [1, 5]), ('default::edge::5-6', [5, 6]), "
                  "('default::swcVertices::1', [1, 1.0, 2.0, 3.0, 1.0, 0, 1]), "
                  "('default::swcVertices::5', [5, 4.0, -2.0, 1.0, 3.0, 0, 2]), "
                  "('default::swcVertices::6', [6, 0.0, 0.0, 0.0, 1.0, 0, 2])]\n");
    }
    {
        SCOPED_TRACE("MouseLight");
        SWCManager manager;
        // Positions are taken relative to (5900, 4000, 6800), so the first axon point 5910 gives x
        // = 10, and a sample without coordinates counts as 0 and lands at -5900. Numbering starts
        // with the axon at 1 to 3, then the dendrite at 4 and 5, though the JSON lists the
        // dendrite first; the somas get 8 and 9. Radii go by kind: 10 for axon, 14 for dendrite,
        // 22 for soma. The entry 7 and the key "other" give nothing.
        const std::string json = R"({"neurons": [
          {"soma": {"x": 5901, "y": 4002, "z": 6803}, "dendrite": [
              {"sampleNumber": 1, "structureIdentifier": 3, "x": 5900, "y": 4000, "z": 6800, "parentNumber": -1},
              {"sampleNumber": 2, "structureIdentifier": 3, "parentNumber": 1}],
           "axon": [
              {"sampleNumber": 1, "structureIdentifier": 2, "x": 5910, "y": 4000, "z": 6800, "parentNumber": -1},
              {"sampleNumber": 2, "structureIdentifier": 2, "parentNumber": 1},
              {"sampleNumber": 3, "structureIdentifier": 2, "parentNumber": 2}],
           "other": 1},
          {"soma": {}}, 7]} // comments are allowed)";
        ASSERT_TRUE(manager.ImportDragAndDroppedMouseLightJSON(Write(folder, "m.json", json)));
        EXPECT_EQ(Describe(manager), "v=1,2,3,4,5,8,9 e=1-2,2-3,4-5 c=1:1,2,3;2:4,5;3:8;4:9; n=4");
        EXPECT_EQ(DescribeGraph(A::Graph(manager)),
                  "1:2:10,0,0,10 2:2:-5900,-4000,-6800,10 3:2:-5900,-4000,-6800,10 4:3:0,0,0,14 "
                  "5:3:-5900,-4000,-6800,14 8:1:1,2,3,22 9:1:-5900,-4000,-6800,22 e=1-2 2-3 4-5 ");
        SWCTest::CheckInvariants(manager);
        // Not JSON: nothing changes.
        OrvTest::LogCapture log;
        EXPECT_FALSE(manager.ImportDragAndDroppedMouseLightJSON(Write(folder, "bad.json", "{\"neurons\": [")));
        EXPECT_FALSE(manager.ImportDragAndDroppedMouseLightJSON(folder + "/missing.json"));
        EXPECT_EQ(Describe(manager), "v=1,2,3,4,5,8,9 e=1-2,2-3,4-5 c=1:1,2,3;2:4,5;3:8;4:9; n=4");
    }
    {
        SCOPED_TRACE("voltages");
        SWCManager manager;
        ConfigManager::SetStringVariable("voltagesFolder", "voltages");
        OrvTest::LogCapture log;
        manager.ImportVoltageData();
        EXPECT_NE(log.Text().find("does not exist"), std::string::npos);
        EXPECT_FALSE(A::HasVoltageData(manager));
        // The folder name from the configuration is looked up below Orvane in XDG_DATA_HOME, which
        // has to be set in the test's environment.
        const std::string voltages = std::string(std::getenv("XDG_DATA_HOME")) + "/Orvane/voltages";
        stdfs::create_directories(voltages);
        Write(voltages, "0.txt", "-70\n-60\n");
        Write(voltages, "1.txt", "-65\n");
        Write(voltages, "notes.txt", "1\n");
        Write(voltages, "2.txt", "-50\nx\n");
        manager.ImportVoltageData();
        ASSERT_EQ(A::Voltages(manager).size(), 2u);
        EXPECT_EQ(A::Voltages(manager)[0], (std::map<int32_t, float>{{0, -70.0f}, {1, -65.0f}}));
        EXPECT_EQ(A::Voltages(manager)[1], (std::map<int32_t, float>{{0, -60.0f}}));
        EXPECT_EQ(A::MinVoltage(manager), -70.0f);
        EXPECT_EQ(A::MaxVoltage(manager), -60.0f);
        EXPECT_TRUE(A::HasVoltageData(manager));
        EXPECT_NE(log.Text().find("notes.txt is not named by a time step"), std::string::npos);
        EXPECT_NE(log.Text().find("2.txt, line 2"), std::string::npos);
    }
}

// All failures run against one store, each with a manager of its own. The store is dumped after
// each of them and compared with the dump from before the loop, so a change made by one import is
// reported under its name. The manager's skeleton and the proofreading file of project p are
// checked as well, since a failed import may touch neither.
TEST(SWCFilesImport, AFailedImportLeavesTheStoreByteForByte)
{
    SWCTest::DefaultConfig();
    const std::string folder = OrvTest::MakeScratchDir("failin");
    const std::string good = Write(folder, "good.swc", "1 1 0 0 0 1 -1\n");
    const std::string goodHoc = Write(folder, "good.hoc", "sections[0] {\n pt3dadd(0, 0, 0, 2)\n}\n");
    struct Failure
    {
        const char* name;
        std::function<bool(SWCManager&)> import;
        std::string logged;
    };
    const std::vector<Failure> failures = {
        {"a missing file after a good one",
         [&](SWCManager& m) { return m.IngestSWCs({good, folder + "/missing.swc"}, "p", Frame()); },
         "missing.swc cannot be read"},
        {"x as a coordinate",
         [&](SWCManager& m) {
             return m.IngestSWCs({good, Write(folder, "x.swc", "1 1 0 0 0 1 -1\n2 1 0 x 0 1 1\n")}, "p", Frame());
         },
         "x.swc, line 2"},
        {"a folder for a file", [&](SWCManager& m) { return m.IngestSWCs({folder}, "p", Frame()); }, "cannot be read"},
        {"an empty Vaa3D line",
         [&](SWCManager& m) {
             return m.IngestSWCFromVaa3D(Write(folder, "e.swc", "1 2 10 20 30 3 -1\n\n2 2 10 20 30 3 1\n"),
                                         glm::vec3(10), "p");
         },
         "e.swc, line 2"},
        {"a Vaa3D file without rows",
         [&](SWCManager& m) { return m.IngestSWCFromVaa3D(Write(folder, "n.swc", "# only\n"), glm::vec3(10), "p"); },
         "n.swc, line 2"},
        {"a missing Vaa3D file",
         [&](SWCManager& m) { return m.IngestSWCFromVaa3D(folder + "/gone.swc", glm::vec3(10), "p"); },
         "gone.swc cannot be read"},
        {"a HOC number that cannot be read",
         [&](SWCManager& m) {
             return m.IngestHOCs({goodHoc, Write(folder, "b.hoc", "sections[0] {\n pt3dadd(., 1, 2, 3)\n}\n")}, "p",
                                 Frame());
         },
         "b.hoc, line 2"},
        {"a missing HOC file",
         [&](SWCManager& m) { return m.IngestHOCs({folder + "/gone.hoc"}, "p", Frame()); }, "gone.hoc cannot be read"},
        {"a HOC program without points",
         [&](SWCManager& m) {
             const std::string empty = Write(folder, "n.hoc", "create soma, dend\nconnect dend(0), soma(1)\n");
             return m.IngestHOCs({goodHoc, empty}, "p", Frame());
         },
         "n.hoc holds no pt3dadd points"},
        {"MouseLight JSON that does not parse",
         [&](SWCManager& m) {
             return m.ImportDragAndDroppedMouseLightJSON(Write(folder, "bad.json", "{\"neurons\": [{\"soma\": "));
         },
         "bad.json is not JSON"},
    };
    Store store("failin", "V(1), V(2), E(1, 2), (b'default::sectionMapping::1-0', struct.pack('<qi', 1, 0))");
    const std::string before = Dump(store);
    // The file is named after the project passed to the imports, here p, and must exist beforehand
    // for the checks on its survival and deletion to mean something.
    const std::string proofread = std::string(std::getenv("XDG_DATA_HOME")) + "/Orvane/p_proofread.json";
    stdfs::create_directories(std::string(std::getenv("XDG_DATA_HOME")) + "/Orvane");
    OrvTest::WriteFile(proofread, "{}");
    for (const Failure& f : failures)
    {
        SCOPED_TRACE(f.name);
        SWCManager manager;
        manager.InjectDB(store.Db());
        OrvTest::LogCapture log;
        EXPECT_FALSE(f.import(manager));
        EXPECT_NE(log.Text().find(f.logged), std::string::npos) << log.Text();
        EXPECT_EQ(Describe(manager), "v=1,2 e=1-2 c=1:1,2; n=1");
        EXPECT_EQ(Dump(store), before);
        EXPECT_TRUE(stdfs::is_regular_file(proofread));
    }
    // A successful import deletes the proofreading file, never a folder of
    // that name, and nothing for a name that is no file name.
    SWCManager manager;
    manager.InjectDB(store.Db());
    ASSERT_TRUE(manager.IngestSWCs({good}, "p", Frame()));
    EXPECT_FALSE(stdfs::exists(proofread));
    // With a folder under the file's name the import still succeeds and leaves it in place; the
    // text in keep proves that at the end, also for the name ../p, whose path would lead out of
    // the data folder.
    stdfs::create_directory(proofread);
    OrvTest::WriteFile(proofread + "/keep", "x");
    ASSERT_TRUE(manager.IngestSWCs({good}, "p", Frame()));
    ASSERT_TRUE(manager.IngestSWCs({good}, "../p", Frame()));
    EXPECT_EQ(OrvTest::ReadFile(proofread + "/keep"), "x");
}
