// "orvane info --annotations", "orvane masks", "orvane mesh list" and "orvane annotations" on a
// converted project whose metadata archive python has given annotation records.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "commandscripts.h"
#include "common/testsupport.h"

using HostTest::k_annotationStore;
using HostTest::k_readTable;
using HostTest::Orvane;
using HostTest::Q;

namespace
{
// A converted project dir/p/cells.orv (one block) whose store python gives
// the records of the script (it calls pack_archive(sys.argv[1], ..., True)).
std::string MakeProject(const std::string& dir, const std::string& records)
{
    // Three steps that build on each other: the script writes cells.tif, the convert command makes
    // p/cells.orv from it, and python then rewrites the archive beside it. The function returns a
    // string, so it uses EXPECT: gtest's ASSERT macros need a void function. A failed step is
    // therefore recorded and the next ones still run.
    EXPECT_EQ(OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_CONVERSION_SCRIPTS) + "/makestack.py"),
                                 {dir + "/cells", "20", "10", "6", "uint8", "1", "3", "multipage"})
                  .exitCode,
              0);
    // The project goes into its own folder p, apart from the image. Both p/cells.orv and
    // p/cells.ovm matter later: commands are given the first, while python writes and checks
    // records in the second.
    const OrvTest::ProcessResult convert = Orvane("convert " + Q(dir + "/cells.tif") + " -o " + Q(dir + "/p/cells.orv"));
    EXPECT_EQ(convert.exitCode, 0) << convert.output;
    // The shared store helpers and the test's records are joined into one python program, so the
    // records text can use struct, sys and the packing functions without importing them itself.
    // The conversion has to come first, because the archive path handed to python is the one
    // inside the converted project's folder.
    const OrvTest::ProcessResult r =
        OrvTest::RunPython(OrvTest::ReadFile(k_annotationStore) + records, {dir + "/p/cells.ovm"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return dir + "/p/cells.orv";
}

// Python's verdict on the project's store after a command.
std::string CheckStore(const std::string& dir, const std::string& checks)
{
    // The checks text runs between opening the store and st.done(), so each line in it must be a
    // complete python statement ending in a newline. Callers compare the whole output with "ok\n",
    // which is why the exit status is not handed back.
    const std::string script = OrvTest::ReadFile(k_annotationStore) +
                               "unpack_archive(sys.argv[1], sys.argv[2])\n"
                               "st = Store(sys.argv[2])\n" +
                               checks + "st.done()\n";
    // The archive is unpacked into a scratch directory and read there, so looking at the records
    // does not open the project through the program under test.
    return OrvTest::RunPython(script, {dir + "/p/cells.ovm", OrvTest::MakeScratchDir("store")}).output;
}

// Records chosen so that each count has one right answer. Some values, such as b'vertex' and
// b'series', are not real nodes or series, so counting must go by keys and not by decoding. Label
// keys carry a leading space or single colons from a time, which must not be mistaken for the "::"
// separator. The identity matrix has ones where i % 5 is 0, that is at 0, 5, 10 and 15.
const char* const k_annotations = R"PY(
def trace(name, frames):
    return s(name) + i32(len(frames)) + b''.join(i32(f) + struct.pack('<3f', 0, 0, f) for f in frames)
identity = struct.pack('<16f', *[float(i % 5 == 0) for i in range(16)])
records = {
    b'::dirs::run 2': s(b'run 2'),
    b'currentExp': s(b'run 2'),
    b'default::tracking::a': trace(b'a', [0, 1, 2]),
    b'default::tracking::b': trace(b'b', [0, 1, 2, 3, 4]),
    b'default::numberOfMeasurements': i32(2),
    b'default::numberOfAngles': i32(1),
    b'default::labels:: soma': s(b'soma'),
    b'default::labels::2024-01-02T03:04:05Zaxon': s(b'axon'),
    b'default::mvdCount': i32(9),
    b'default::multiTracking::0': b'series',
    b'default::meshMeta::cell': struct.pack('<2i', 1200, 400),
    b'default::meshMeta::nucleus': struct.pack('<2i', 36, 12),
    b'run 2::countingPoints::0': struct.pack('<3f2i', 0, 0, 0, 1, 0),
    b'run 2::meshMeta::a': struct.pack('<2i', 3, 1),
    # Molecules are the placements; an empty one and a record alone are none.
    b'default::pdb::1ABC': identity,
    b'default::pdb::SMALL': identity,
    b'default::pdb::GONE': b'',
    b'default::embeddedPDBs::OLD': b'record',
    b'run 2::pdb::2XYZ': identity,
}
for n in range(3):
    records[b'default::countingPoints::%d' % n] = struct.pack('<3f2i', n, n, n, 0, n)
for n in range(4):
    records[b'default::swcVertices::%d' % n] = b'vertex'
pack_archive(sys.argv[1], records, True)
)PY";

// The name "a, b" holds a comma, so a table must quote it. Ids 3 and 12 tell number order from
// text order: as text, 12 would come before 3. The records name no current experiment and give no
// colours, so the export test also covers what the program supplies for both.
const char* const k_maskNames = R"PY(
pack_archive(sys.argv[1], {
    b'::dirs::run2': s(b'run2'),
    b'default::mask::3': s(b'a, b'),
    b'default::mask::12': s(b'granule'),
    b'run2::mask::5': s(b'x'),
}, True)
)PY";
} // namespace

// Both experiments must be reported although run 2 is the current one, and the current one must be
// marked as such. The store is checked afterwards because the command has to visit default as
// well, which must not be saved as a change of experiment.
TEST(AnnotationCommands, InfoCountsTheAnnotationsOfEveryExperiment)
{
    const std::string dir = OrvTest::MakeScratchDir("annotations");
    const std::string project = MakeProject(dir, k_annotations);
    // The error stream is dropped here, so the exact comparison below sees standard output alone
    // and a log line cannot disturb it.
    const OrvTest::ProcessResult info =
        OrvTest::RunCommand(Q(ORV_HOST_PATH) + " info --annotations " + Q(project) + " 2>/dev/null");
    EXPECT_EQ(info.exitCode, 0);
    // Text before "Status:" is left out of the comparison; everything after it must match to the
    // letter. The sums come from the records: trace points are 3 frames of a plus 5 of b, so 8;
    // measurements are 2 plus 1 angle, so 3; multivariate points are the stored number 9.
    // Molecules are 2 because the empty GONE and the embedded OLD do not count.
    EXPECT_EQ(info.output.substr(info.output.find("Status:")),
              "Status:      valid\n"
              "\n"
              "Experiment default\n"
              "  Counting points:     3\n"
              "  Onion series:        1\n"
              "  Trace points:        8\n"
              "  Measurements:        3\n"
              "  Labels:              2\n"
              "  Skeleton nodes:      4\n"
              "  Multivariate points: 9\n"
              "  Molecules:           2\n"
              "  Meshes:              2\n"
              "    cell: 1200 vertices, 400 triangles\n"
              "    nucleus: 36 vertices, 12 triangles\n"
              "\n"
              "Experiment run 2 (current)\n"
              "  Counting points:     1\n"
              "  Onion series:        0\n"
              "  Trace points:        0\n"
              "  Measurements:        0\n"
              "  Labels:              0\n"
              "  Skeleton nodes:      0\n"
              "  Multivariate points: 0\n"
              "  Molecules:           1\n"
              "  Meshes:              1\n"
              "    a: 3 vertices, 1 triangles\n");
    // Reading leaves the project's current experiment as it was.
    EXPECT_EQ(CheckStore(dir, "st.expect(b'currentExp', s(b'run 2'))\n"), "ok\n");
}

// One line per stored mesh of the experiment, as plyvel reads the store:
// name, vertex and triangle counts, colour (black when none is stored).
TEST(AnnotationCommands, MeshListAgreesWithTheStore)
{
    const std::string dir = OrvTest::MakeScratchDir("meshlist");
    // Each mesh covers one case: cell.obj has a dot in its name and a colour part of 127.9,
    // nucleus has no colour record, gone has an empty meta record and must not be listed, and "a
    // b" has a space in its name.
    const std::string project = MakeProject(dir, R"PY(
records = {
    b'::dirs::run 2': s(b'run 2'), b'currentExp': s(b'run 2'),
    b'default::meshMeta::cell.obj': struct.pack('<2i', 1200, 400),
    b'default::meshColors::cell.obj': struct.pack('<3f', 255, 127.9, 3),
    b'default::meshMeta::nucleus': struct.pack('<2i', 36, 12),
    b'default::meshMeta::gone': b'',
    b'run 2::meshMeta::a b': struct.pack('<2i', 3, 1),
    b'run 2::meshColors::a b': struct.pack('<3f', 1, 2, 3),
}
pack_archive(sys.argv[1], records, True)
)PY");
    // Works out the wanted listing straight from the records, so the command is compared with a
    // second reader and not with fixed text. The name is what follows the last colon of the key,
    // and int() cuts the colour parts off. For default this gives "cell.obj 1200 400 255 127 3"
    // and "nucleus 36 12 0 0 0".
    const std::string expected = R"PY(
import io
unpack_archive(sys.argv[1], sys.argv[2])
st = Store(sys.argv[2])
exp = sys.argv[3].encode()
for key in st.keys(exp + b'::meshMeta::'):
    if not st.kv[key]:
        continue
    name = key.split(b':')[-1]
    v, t = struct.unpack('<2i', st.kv[key])
    c = st.kv.get(exp + b'::meshColors::' + name)
    rgb = [int(x) for x in struct.unpack('<3f', c)] if c else [0, 0, 0]
    print(name.decode(), v, t, *rgb)
)PY";
    // Run 2 is the current experiment, so it is listed without the option to show that the command
    // falls back to the current one; default has to be named.
    for (const std::string& experiment : {std::string("default"), std::string("run 2")})
    {
        const OrvTest::ProcessResult run =
            OrvTest::RunCommand(Q(ORV_HOST_PATH) + " mesh " + Q(project) + " list" +
                                (experiment == "default" ? " --experiment default" : "") + " 2>/dev/null");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string want =
            OrvTest::RunPython(OrvTest::ReadFile(k_annotationStore) + expected,
                               {dir + "/p/cells.ovm", OrvTest::MakeScratchDir("meshlist-store"), experiment})
                .output;
        // Without this, a python script that printed nothing would agree with a command that
        // printed nothing.
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(run.output, want) << experiment;
    }
    // Status 1 stands for input the command cannot work on, here an image in place of a project or
    // an unknown experiment; status 2 stands for a wrong command line, here the action "rename".
    const OrvTest::ProcessResult bad = Orvane("mesh " + Q(dir + "/cells.tif") + " list");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(OrvTest::SplitLines(bad.output).size(), 1u) << bad.output;
    EXPECT_EQ(Orvane("mesh " + Q(project) + " list --experiment nope").exitCode, 1);
    EXPECT_EQ(Orvane("mesh " + Q(project) + " rename").exitCode, 2);
}

// Exports both experiments, imports a table into the one that is not current, and then tries the
// refusals. The order matters: the exports show the stored names before the import adds mask 7 to
// run2.
TEST(AnnotationCommands, MaskTablesExportAndImport)
{
    const std::string dir = OrvTest::MakeScratchDir("masks");
    const std::string project = MakeProject(dir, k_maskNames);
    OrvTest::ProcessResult run = Orvane("masks " + Q(project) + " export " + Q(dir + "/default.csv"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Wrote 2 masks of experiment default"), std::string::npos) << run.output;
    // Python's own reading of the table shows that the comma in "a, b" survived as one field, and
    // that 3 comes before 12. All values are compared as text, as a csv reader returns them.
    EXPECT_EQ(OrvTest::RunPython(k_readTable, {dir + "/default.csv"}).output,
              "[['id', 'name', 'r', 'g', 'b'], ['3', 'a, b', '128', '0', '255'], "
              "['12', 'granule', '255', '192', '0']]\n");
    ASSERT_EQ(Orvane("masks " + Q(project) + " export " + Q(dir + "/run2.csv") + " --experiment run2").exitCode, 0);
    EXPECT_EQ(OrvTest::RunPython(k_readTable, {dir + "/run2.csv"}).output,
              "[['id', 'name', 'r', 'g', 'b'], ['5', 'x', '112', '255', '64']]\n");

    // The first row has a quoted comma in its name and must be stored. The second has "three"
    // where a number belongs: that row is left out with a message, while the command still
    // succeeds and keeps the good row.
    OrvTest::WriteFile(dir + "/in.csv", "id,name,r,g,b\n7,\"seven, sure\",1,2,3\n8,eight,1,2,three\n");
    run = Orvane("masks " + Q(project) + " import " + Q(dir + "/in.csv") + " --experiment run2");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("is skipped"), std::string::npos) << run.output;
    // The colour of mask 7 is looked up at byte 16 + 7 * 4 = 44 of the colour map, four bytes
    // long: 1, 2, 3 and a zero. A missing map reads as empty bytes, so it shows up as a failed
    // check and not as a python error. The last check holds that --experiment run2 did not make
    // run2 the current experiment.
    EXPECT_EQ(CheckStore(dir, "st.expect(b'run2::mask::7', s(b'seven, sure'))\n"
                              "st.check(b'run2::mask::8' not in st.kv, 'mask 8 stored')\n"
                              "v = st.kv.get(b'run2::maskColorMap::1', b'')\n"
                              "st.check(v[16 + 28:16 + 32] == bytes([1, 2, 3, 0]), 'texel 7 %r' % v[44:48])\n"
                              "st.expect(b'currentExp', s(b'default'))\n"),
              "ok\n");

    // An unknown experiment, a missing input file, a missing output folder and a file that is no
    // project all end with status 1. The unknown action "rename" is a usage error and ends with 2.
    EXPECT_EQ(Orvane("masks " + Q(project) + " export " + Q(dir + "/x.csv") + " --experiment nope").exitCode, 1);
    EXPECT_EQ(Orvane("masks " + Q(project) + " import " + Q(dir + "/missing.csv")).exitCode, 1);
    EXPECT_EQ(Orvane("masks " + Q(project) + " export " + Q(dir + "/no/such/x.csv")).exitCode, 1);
    EXPECT_EQ(Orvane("masks " + Q(project) + " rename " + Q(dir + "/x.csv")).exitCode, 2);
    EXPECT_EQ(Orvane("masks " + Q(dir + "/cells.tif") + " export " + Q(dir + "/x.csv")).exitCode, 1);
}

// A user's round trip: two SWC files in; SWC, HOC and CSV out, read by a
// python reader written from the format, by NEURON and by python's csv; bad
// input refused in one line with the store left as it was.
TEST(AnnotationCommands, SkeletonsRoundTripThroughOtherProgramsFiles)
{
    const std::string dir = OrvTest::MakeScratchDir("skeletons");
    const std::string project = MakeProject(dir, "pack_archive(sys.argv[1], {b'::dirs::run 2': s(b'run 2')}, True)\n");
    // Both files number their nodes from 1, so reading them into one skeleton must renumber the
    // second or its nodes would collide with the first's. The first is a chain of three nodes, the
    // second a pair at negative x, which keeps the two trees easy to tell apart in every output.
    OrvTest::WriteFile(dir + "/a.swc", "# traced\n1 1 10 20 3 2 -1\n2 3 11 20 3 1.5 1\n3 3 12 21 3 1 2\n");
    OrvTest::WriteFile(dir + "/b.swc", "1 2 -5 0 0 1 -1\n2 2 -6 0 0 1 1\n");
    // Nothing to export yet: said so, and no file.
    const OrvTest::ProcessResult none =
        Orvane("annotations " + Q(project) + " export skeletons " + Q(dir + "/empty.swc"));
    // An empty skeleton is no failure: the status is 0 and the message says that nothing was
    // written. The file looked for next has the number 00000, the name the first tree's file would
    // get.
    EXPECT_EQ(none.exitCode, 0) << none.output;
    EXPECT_EQ(none.output, "The skeleton of experiment default has no nodes; nothing was written.\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/empty00000.swc"));
    const OrvTest::ProcessResult in =
        Orvane("annotations " + Q(project) + " import skeletons " + Q(dir + "/a.swc") + " " + Q(dir + "/b.swc"));
    ASSERT_EQ(in.exitCode, 0) << in.output;
    // Three nodes from a.swc and two from b.swc make the five; both files add to one skeleton
    // within a single command.
    EXPECT_NE(in.output.find("Read 2 files into the skeleton of experiment default: 5 nodes."), std::string::npos)
        << in.output;

    const std::string out = dir + "/out";
    // The folder has to exist before the export, since a path in a missing folder is refused, as
    // the table of refusals below shows.
    std::filesystem::create_directory(out);
    for (const std::string& file : {std::string("cells.swc"), std::string("cells.hoc"), std::string("cells.csv"),
                                    std::string("table.csv --adjacency")})
    {
        // An entry may carry an option after its file name. The part before the space is quoted as
        // the path, and the rest is appended unquoted so the shell passes it as its own argument.
        // "table.csv --adjacency" gives "table.csv" and " --adjacency"; without a space find
        // returns npos, so the name is the whole entry and the rest is empty.
        const std::string name = file.substr(0, file.find(' '));
        const OrvTest::ProcessResult r = Orvane("annotations " + Q(project) + " export skeletons " + Q(out + "/" + name) +
                                                file.substr(name.size()));
        EXPECT_EQ(r.exitCode, 0) << file << r.output;
        // The files written, by name: one per tree, or the adjacency pair.
        const std::map<std::string, std::string> said = {
            {"cells.swc", out + "/cells00000.swc, " + out + "/cells00001.swc."},
            {"cells.hoc", out + "/cells.hoc."},
            {"cells.csv", out + "/cells.csv, " + out + "/cells (1).csv."},
            {"table.csv", out + "/table_adjacency.csv, " + out + "/table_positions.csv."}};
        EXPECT_EQ(r.output, "Wrote the skeleton of experiment default to " + said.at(name) + "\n");
    }
    const std::string reader = std::string(ORV_CONVERSION_SCRIPTS) + "/../../swcparser/swcreader.py";
    // Ids, types and parents must match as text, while places and radii are compared as numbers,
    // because 1.5 may be written with more digits. NEURON holds diameters, hence the halving. Row
    // counts include the heading: 4 for the tree of three nodes, 3 for the pair. In the adjacency
    // tables the trees share one numbering, 2 to 4 and 5 to 6, whereas each SWC file starts again
    // at 1.
    const std::string check = R"PY(
import csv, math, subprocess, sys
from neuron import h
out, reader = sys.argv[1], sys.argv[2]
def rows(path):
    got = subprocess.run([sys.executable, reader, path], capture_output=True, text=True, check=True).stdout
    return [l.split() for l in got.splitlines()]
def close(a, b):
    return all(math.isclose(float(x), float(y), rel_tol=1e-6, abs_tol=1e-6) for x, y in zip(a, b))
a = rows(out + '/cells00000.swc')
b = rows(out + '/cells00001.swc')
want_a = [['1', '1', '10', '20', '3', '2', '-1'], ['2', '3', '11', '20', '3', '1.5', '1'], ['3', '3', '12', '21', '3', '1', '2']]
want_b = [['1', '2', '-5', '0', '0', '1', '-1'], ['2', '2', '-6', '0', '0', '1', '1']]
assert len(a) == 3 and len(b) == 2, (a, b)
assert all(r[:2] == w[:2] and r[6] == w[6] and close(r[2:6], w[2:6]) for r, w in zip(a + b, want_a + want_b)), (a, b)
assert h.load_file(out + '/cells.hoc') == 1
points = sorted((round(s.x3d(i), 3), round(s.y3d(i), 3), round(s.z3d(i), 3), round(s.diam3d(i) / 2, 3))
                for s in h.allsec() for i in range(int(s.n3d())))
assert points == [(-6, 0, 0, 1), (-5, 0, 0, 1), (10, 20, 3, 2), (11, 20, 3, 1.5), (12, 21, 3, 1)], points
table = list(csv.reader(open(out + '/cells.csv', newline='')))
assert table[0] == ['id', 'type', 'x', 'y', 'z', 'radius', 'parent_id'] and len(table) == 4, table
assert len(list(csv.reader(open(out + '/cells (1).csv', newline='')))) == 3
adjacency = list(csv.reader(open(out + '/table_adjacency.csv', newline=''), skipinitialspace=True))
positions = list(csv.reader(open(out + '/table_positions.csv', newline=''), skipinitialspace=True))
assert adjacency == [['Node ID', 'Adjacent Node IDs'], ['2', '3'], ['3', '2', '4'], ['4', '3'], ['5', '6'], ['6', '5']], adjacency
assert [r[0] for r in positions[1:]] == ['2', '3', '4', '5', '6'], positions
print('ok')
)PY";
    // The line "ok" is searched for instead of compared with the whole output, so anything else
    // printed while NEURON loads does not matter.
    EXPECT_NE(OrvTest::RunPython(check, {out, reader}).output.find("ok\n"), std::string::npos);

    // Bad input: one line and status 1 (a file), or 2 (a usage error);
    // the stored skeleton stays.
    OrvTest::WriteFile(dir + "/bad.swc", "1 1 0 0 0 1 -1\n2 1 x 0 0 1 1\n");
    // The second entry names a good file and then a missing one: the import must be refused as a
    // whole, not keep what it read from the first. The usage errors are --vaa3d with two files, an
    // unknown file ending, an unknown kind, and --adjacency on an import.
    const std::vector<std::pair<std::string, int>> refused = {
        {"import skeletons " + Q(dir + "/bad.swc"), 1},
        {"import skeletons " + Q(dir + "/a.swc") + " " + Q(dir + "/missing.swc"), 1},
        {"import skeletons --vaa3d " + Q(dir + "/a.swc") + " " + Q(dir + "/b.swc"), 2},
        {"export skeletons " + Q(out + "/x.txt"), 2},
        {"export skeletons " + Q(dir + "/nofolder/x.swc"), 1},
        {"import skeletons " + Q(dir + "/a.swc") + " --experiment nope", 1},
        {"import meshes " + Q(dir + "/a.swc"), 2},
        {"import skeletons " + Q(dir + "/a.swc") + " --adjacency", 2},
    };
    for (const auto& r : refused)
    {
        const OrvTest::ProcessResult result = Orvane("annotations " + Q(project) + " " + r.first);
        EXPECT_EQ(result.exitCode, r.second) << r.first << "\n" << result.output;
        const std::vector<std::string> lines = OrvTest::SplitLines(result.output);
        // Calling rfind with position 0 can match at the start of the line alone, so this counts
        // the lines that begin with "orvane:". There must be exactly one, and the check on the
        // number of lines then rules out any other text.
        const size_t failures = static_cast<size_t>(
            std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("orvane:", 0) == 0; }));
        EXPECT_EQ(failures, 1u) << r.first << "\n" << result.output;
        // A usage error is one line too.
        EXPECT_EQ(lines.size(), 1u) << r.first << "\n" << result.output;
    }
    // The five nodes of the first import are still there. Had the refused import of a.swc with the
    // missing file been stored in place of them, three would be found.
    EXPECT_EQ(CheckStore(dir, "st.check(len(st.keys(b'default::swcVertices::')) == 5, 'five nodes')\n"), "ok\n");
}

// Vaa3D's two kinds of file of one image, as Vaa3D writes them (a marker
// file: "x,y,z,radius,shape,name,comment,color_r,color_g,color_b" rows; an
// SWC file of the same places in voxels): the skeleton's nodes and the
// counting points land on the same places, y down the image's rows in both.
TEST(AnnotationCommands, Vaa3DSkeletonsAndMarkersOfOneImageLandTogether)
{
    const std::string dir = OrvTest::MakeScratchDir("vaa3d");
    const std::string project = MakeProject(dir, "pack_archive(sys.argv[1], {}, True)\n");
    // The same two places, (4, 2, 1) and (7, 9, 5), are written in both files, so any difference
    // in the stored places comes from how each kind is read. All three coordinates differ within
    // each place, which exposes swapped axes, and y grows from 2 to 9 for the check of the row
    // direction.
    OrvTest::WriteFile(dir + "/cells.marker", "##x,y,z,radius,shape,name,comment, color_r,color_g,color_b\n"
                                              "4,2,1,1,1,,,255,0,0\n7,9,5,1,1,,,255,0,0\n");
    OrvTest::WriteFile(dir + "/cells.swc", "#name cells\n#comment traced in Vaa3D\n"
                                           "##n,type,x,y,z,radius,parent\n1 3 4 2 1 1 -1\n2 3 7 9 5 1 1\n");
    // The skeleton needs --vaa3d to be read in Vaa3D's frame; the marker file is given without an
    // option. ASSERT stops the test at a failed import, since comparing the two kinds needs both.
    for (const std::string& kind : {std::string("counts ") + Q(dir + "/cells.marker"),
                                    std::string("skeletons --vaa3d ") + Q(dir + "/cells.swc")})
    {
        const OrvTest::ProcessResult r = Orvane("annotations " + Q(project) + " import " + kind);
        ASSERT_EQ(r.exitCode, 0) << kind << "\n" << r.output;
    }
    // Nodes are looked up by the id at the start of their record, points are taken in key order,
    // and the two are paired first with first. Points are stored as 32-bit floats and node places
    // as doubles, hence the tolerance of 1e-5 in place of equality. The two agreeing is not
    // enough, as both could be flipped alike, so the rows are checked on their own at the end.
    EXPECT_EQ(CheckStore(dir, R"PY(
points = [struct.unpack('<3f2i', st.kv[k])[:3] for k in st.keys(b'default::countingPoints::')]
nodes = {struct.unpack('<qdddfBi', st.kv[k])[0]: struct.unpack('<qdddfBi', st.kv[k])[1:4]
         for k in st.keys(b'default::swcVertices::')}
st.check(len(points) == 2 and sorted(nodes) == [1, 2], 'two of each: %r %r' % (points, nodes))
for point, node in zip(points, [nodes.get(1), nodes.get(2)]):
    st.check(node is not None and all(abs(a - b) < 1e-5 for a, b in zip(point, node)),
             'marker %r, skeleton node %r' % (point, node))
# The second place is further down the rows than the first in both.
st.check(points[1][1] > points[0][1], 'marker rows %r' % (points,))
)PY"),
              "ok\n");
}

// A table goes in through the command and shows as the experiment's
// multivariate points; a refused table or an export changes nothing.
TEST(AnnotationCommands, MultivariateTablesImportAndAreCounted)
{
    const std::string dir = OrvTest::MakeScratchDir("multivariate");
    const std::string project = MakeProject(dir, "pack_archive(sys.argv[1], {}, True)\n");
    // The last row has no newline and must still count, and the label column holds text, not
    // numbers. The narrow table is well formed but has two columns, one fewer than an import
    // needs.
    OrvTest::WriteFile(dir + "/cells.csv", "id,size,label\n1,2.5,a\n2,3,b");
    OrvTest::WriteFile(dir + "/narrow.csv", "id,size\n1,2");
    const OrvTest::ProcessResult in = Orvane("annotations " + Q(project) + " import multivariate " + Q(dir + "/cells.csv"));
    ASSERT_EQ(in.exitCode, 0) << in.output;
    EXPECT_NE(in.output.find("Read 2 rows of"), std::string::npos) << in.output;
    // The option follows the project here, while the earlier info test puts it first; both orders
    // have to work.
    const OrvTest::ProcessResult info = Orvane("info " + Q(project) + " --annotations");
    EXPECT_NE(info.output.find("Multivariate points: 2"), std::string::npos) << info.output;

    // A narrow or missing table is a fault of the input, so status 1. Two tables at once, or an
    // export, which this kind does not offer, are usage errors, so status 2.
    const std::vector<std::pair<std::string, int>> refused = {
        {"import multivariate " + Q(dir + "/narrow.csv"), 1},
        {"import multivariate " + Q(dir + "/missing.csv"), 1},
        {"import multivariate " + Q(dir + "/cells.csv") + " " + Q(dir + "/cells.csv"), 2},
        {"export multivariate " + Q(dir + "/out.csv"), 2},
    };
    for (const auto& r : refused)
    {
        const OrvTest::ProcessResult result = Orvane("annotations " + Q(project) + " " + r.first);
        EXPECT_EQ(result.exitCode, r.second) << r.first << "\n" << result.output;
        // A usage error is one line too.
        const std::vector<std::string> lines = OrvTest::SplitLines(result.output);
        // ASSERT and not EXPECT, because the next line reads lines[0], which must exist.
        ASSERT_EQ(lines.size(), 1u) << r.first << "\n" << result.output;
        EXPECT_EQ(lines[0].rfind("orvane:", 0), 0u) << r.first << "\n" << result.output;
    }
    const OrvTest::ProcessResult narrow =
        Orvane("annotations " + Q(project) + " import multivariate " + Q(dir + "/narrow.csv"));
    EXPECT_NE(narrow.output.find("at least 3 columns"), std::string::npos) << narrow.output;
    // The stored name is that of the imported file without its ending. Had the refused narrow.csv
    // been stored, the name would no longer be "cells" and the count would be 1.
    EXPECT_EQ(CheckStore(dir, "st.expect(b'default::mvdName', s(b'cells'))\n"
                              "st.expect(b'default::mvdCount', i32(2))\n"),
              "ok\n");
}

// Counts, traces and onion series out and back in through the command, in
// the frame the options choose; python reads the files and the store. A
// refused file or option says one line and changes nothing; the user's
// configuration stays as it was.
TEST(AnnotationCommands, PointFilesRoundTripInTheChosenFrame)
{
    const std::string dir = OrvTest::MakeScratchDir("pointfiles");
    // Places are stored as voxels from the centre, negative ones included. The colour numbers 0, 5
    // and 6 must come out as Red, Blue and Violet, and the series colour (0, 0, 255) as Blue. The
    // trace skips from frame 0 to 4 and the series has the number 1, so code that renumbered
    // frames or series would be noticed.
    const std::string project = MakeProject(dir, R"PY(
def series(color, points):
    return struct.pack('<3i', *color) + i32(len(points)) + b''.join(
        struct.pack('<i3f', f, *points[f]) for f in sorted(points))
def trace(name, frames):
    return s(name) + i32(len(frames)) + b''.join(struct.pack('<I3f', f, *p) for f, p in sorted(frames.items()))
records = {
    b'default::countingPoints::0': struct.pack('<3f2i', -9.5, 4, 2.5, 0, 0),
    b'default::countingPoints::1': struct.pack('<3f2i', 0, -4.5, -2.5, 5, 1),
    b'default::countingPoints::2': struct.pack('<3f2i', 3.25, 0.5, 0, 6, 2),
    b'default::tracking::Red': trace(b'Red', {0: (1, 2, 0.5), 4: (-2, 0, 1)}),
    b'default::multiTracking::1': series((0, 0, 255), {0: (1, 1, 1), 2: (2, 2, -1)}),
}
pack_archive(sys.argv[1], records, True)
)PY");
    // Hashes are printed with their paths and in sorted order, so a changed, added or removed
    // config.xml alters the text. With -r, xargs runs nothing when no file is found, and the
    // output is then empty both times.
    const std::string configs = "find \"$HOME\" -name config.xml | sort | xargs -r sha256sum";
    const std::string configBefore = OrvTest::RunCommand(configs).output;

    // Out in voxels from the corner: the stored centred voxels plus half the
    // project's extent, its one block of 20 x 12 x 8 voxels (the 10 x 6
    // planes padded to whole blocks).
    const std::string frame = " --origin corner --units voxels";
    for (const std::string out : {"counts.csv", "counts.json", "traces.csv", "traces.json", "onion.csv"})
    {
        // The file's stem doubles as the kind on the command line: "traces.json" exports traces.
        // All five exports share one frame, and three of these files are imported again further
        // down with the same options.
        const std::string kind = out.substr(0, out.find('.'));
        const OrvTest::ProcessResult r = Orvane("annotations " + Q(project) + " export " +
                                                (kind == "counts" ? "counts" : kind) + " " + Q(dir + "/" + out) + frame);
        ASSERT_EQ(r.exitCode, 0) << out << "\n" << r.output;
    }
    // Half the extent is (10, 6, 4), so the stored point (-9.5, 4, 2.5) must be written as (0.5,
    // 10, 6.5), and the trace's frame 4 at (-2, 0, 1) as (8, 6, 5). Differences are gathered in a
    // list and printed together, so one run names every file that is off; "ok" appears when the
    // list is empty.
    EXPECT_EQ(OrvTest::RunPython(R"PY(
import csv, json, sys
import numpy as np
d = sys.argv[1]
half = np.array([10.0, 6.0, 4.0])
problems = []
def near(a, b):
    return np.abs(np.asarray(a, float) - np.asarray(b, float)).max() < 1e-4
counts = list(csv.reader(open(d + '/counts.csv')))
want = [('Red', (-9.5, 4, 2.5)), ('Blue', (0, -4.5, -2.5)), ('Violet', (3.25, 0.5, 0))]
if counts[0] != ['color', 'x', 'y', 'z'] or len(counts) != 4 or not all(
        r[0] == w[0] and near([float(v) for v in r[1:]], np.array(w[1]) + half) for r, w in zip(counts[1:], want)):
    problems.append('counts.csv %r' % counts)
doc = json.load(open(d + '/counts.json'))
if [p['color'] for p in doc['countingPoints']] != ['Red', 'Blue', 'Violet'] or not all(
        near([p['x'], p['y'], p['z']], np.array(w[1]) + half) for p, w in zip(doc['countingPoints'], want)):
    problems.append('counts.json %r' % doc)
traces = list(csv.reader(open(d + '/traces.csv')))
if traces[0] != ['series', 'frame', 'x', 'y', 'z'] or [r[:2] for r in traces[1:]] != [['Red', '0'], ['Red', '4']] or \
        not near([float(v) for v in traces[1][2:]], np.array([1, 2, 0.5]) + half):
    problems.append('traces.csv %r' % traces)
if not near([json.load(open(d + '/traces.json'))['traceList']['Red'][1][k] for k in 'xyz'], np.array([-2, 0, 1]) + half):
    problems.append('traces.json')
onion = list(csv.reader(open(d + '/onion.csv')))
if [r[:3] for r in onion[1:]] != [['1', 'Blue', '0'], ['1', 'Blue', '2']] or \
        not near([float(v) for v in onion[2][3:]], np.array([2, 2, -1]) + half):
    problems.append('onion.csv %r' % onion)
print('\n'.join(problems) or 'ok')
)PY",
                                 {dir})
                  .output,
              "ok\n");

    // In again: markers in voxels from the image's corner, which come out
    // as they went in; then the exported JSON back as it was.
    OrvTest::WriteFile(dir + "/cells.marker", "# x,y,z,radius\n4,2,1,1\n7,9,5,1\n");
    const OrvTest::ProcessResult marker =
        Orvane("annotations " + Q(project) + " import counts " + Q(dir + "/cells.marker"));
    ASSERT_EQ(marker.exitCode, 0) << marker.output;
    EXPECT_NE(marker.output.find("2 points"), std::string::npos) << marker.output;
    // The two markers replace the three stored points instead of joining them. Going in, half the
    // extent is taken off: (4, 2, 1) becomes (4 - 10, 2 - 6, 1 - 4) = (-6, -4, -3), and (7, 9, 5)
    // becomes (-3, 3, 1).
    EXPECT_EQ(CheckStore(dir, "st.expect(b'default::countingPoints::0', struct.pack('<3f2i', -6, -4, -3, 0, 0))\n"
                              "st.expect(b'default::countingPoints::1', struct.pack('<3f2i', -3, 3, 1, 0, 1))\n"
                              "st.check(len(st.keys(b'default::countingPoints::')) == 2, 'two points')\n"),
              "ok\n");
    ASSERT_EQ(Orvane("annotations " + Q(project) + " export counts " + Q(dir + "/markers.csv") + frame).exitCode, 0);
    // Exact equality is fine here, since small whole numbers are held exactly in a 32-bit float.
    EXPECT_EQ(OrvTest::RunPython(R"PY(
import csv, sys
rows = [[float(v) for v in r[1:]] for r in list(csv.reader(open(sys.argv[1])))[1:]]
print('ok' if rows == [[4, 2, 1], [7, 9, 5]] else rows)
)PY",
                                 {dir + "/markers.csv"})
                  .output,
              "ok\n");
    // The frame options must be the same as on the export; otherwise the half extent added going
    // out would not be taken off coming in. The counts come back from JSON and replace the two
    // markers, the other two kinds come back from CSV.
    for (const std::string in : {"counts.json", "traces.csv", "onion.csv"})
    {
        const std::string kind = in.substr(0, in.find('.'));
        const OrvTest::ProcessResult r =
            Orvane("annotations " + Q(project) + " import " + kind + " " + Q(dir + "/" + in) + frame);
        ASSERT_EQ(r.exitCode, 0) << in << "\n" << r.output;
    }
    // Kept as a text because it is run twice: after the round trip, and again after the refusals
    // to show that they changed nothing.
    const std::string original = R"PY(
st.expect(b'default::countingPoints::1', struct.pack('<3f2i', 0, -4.5, -2.5, 5, 1))
st.expect(b'default::countingPoints::2', struct.pack('<3f2i', 3.25, 0.5, 0, 6, 2))
st.check(len(st.keys(b'default::countingPoints::')) == 3, 'three points')
st.expect(b'default::tracking::Red', s(b'Red') + i32(2) + struct.pack('<I3f', 0, 1, 2, 0.5) + struct.pack('<I3f', 4, -2, 0, 1))
st.check(st.keys(b'default::multiTracking::') == [b'default::multiTracking::1'], 'one series')
)PY";
    EXPECT_EQ(CheckStore(dir, original), "ok\n");
    const OrvTest::ProcessResult info = Orvane("info " + Q(project) + " --annotations");
    EXPECT_NE(info.output.find("Counting points:     3"), std::string::npos) << info.output;

    // Refusals: one line, the store as it was, no file left behind.
    OrvTest::WriteFile(dir + "/fifth.csv", "color,x,y,z\nRed,1,1,1\nRed,2,2,2\nRed,3,3,3\nRed,4,4,4\nRed,5,x,5\n");
    // The JSON text breaks off inside its list. The row in five.csv below has five values under
    // six headings.
    OrvTest::WriteFile(dir + "/bad.json", "{\"countingPoints\": [");
    OrvTest::WriteFile(dir + "/five.csv", "SERIES,COLOR,FRAME,X,Y,Z\n1,Blue,0,1,1\n");
    // Status 1 covers unreadable files, an unknown experiment and a missing folder. Status 2
    // covers what the command line alone shows to be wrong: JSON for onion series, a marker file
    // or --vaa3d for traces, an unknown origin, and the unknown kind "points".
    const std::vector<std::pair<std::string, int>> refused = {
        {"import counts " + Q(dir + "/fifth.csv"), 1},
        {"import counts " + Q(dir + "/bad.json"), 1},
        {"import onion " + Q(dir + "/five.csv"), 1},
        {"import counts " + Q(dir + "/missing.csv"), 1},
        {"import counts " + Q(dir + "/counts.json") + " --experiment nothere", 1},
        {"export counts " + Q(dir + "/no/folder/out.csv"), 1},
        {"export onion " + Q(dir + "/onion.json"), 2},
        {"import traces " + Q(dir + "/cells.marker"), 2},
        {"import traces " + Q(dir + "/traces.csv") + " --vaa3d", 2},
        {"export counts " + Q(dir + "/c.csv") + " --origin middle", 2},
        {"export points " + Q(dir + "/c.csv"), 2},
    };
    for (const auto& r : refused)
    {
        const OrvTest::ProcessResult result = Orvane("annotations " + Q(project) + " " + r.first);
        EXPECT_EQ(result.exitCode, r.second) << r.first << "\n" << result.output;
        const std::vector<std::string> lines = OrvTest::SplitLines(result.output);
        ASSERT_FALSE(lines.empty()) << r.first;
        EXPECT_EQ(lines[0].rfind("orvane:", 0), 0u) << r.first << "\n" << result.output;
        // Failures on the input must be a single line. For usage errors this loop asks for the
        // "orvane:" opening and leaves the number of lines open.
        if (r.second == 1)
        {
            EXPECT_EQ(lines.size(), 1u) << r.first << "\n" << result.output;
        }
    }
    EXPECT_NE(Orvane("annotations " + Q(project) + " import counts " + Q(dir + "/fifth.csv")).output.find("line 6"),
              std::string::npos);
    EXPECT_NE(Orvane("annotations " + Q(project) + " export points x.csv").output.find("skeletons, multivariate, counts, traces, onion, labels or measurements"),
              std::string::npos);
    // The refused export must not create the folders it was pointed at. The overload with an error
    // code reports trouble through ec instead of throwing.
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(dir + "/no", ec));
    EXPECT_EQ(CheckStore(dir, original), "ok\n");
    EXPECT_EQ(OrvTest::RunCommand(configs).output, configBefore);
}

// An import that reads nothing from its file is refused in one line (status
// 1) for every kind, and the project's files stay byte for byte as they were:
// a file in another layout never wipes what is stored.
TEST(AnnotationCommands, ImportsThatReadNothingAreRefusedAndChangeNoFile)
{
    const std::string dir = OrvTest::MakeScratchDir("emptyimports");
    const std::string project = MakeProject(dir, R"PY(
records = {b'default::countingPoints::%d' % n: struct.pack('<3f2i', n, n, n, 0, n) for n in range(3)}
pack_archive(sys.argv[1], records, True)
)PY");
    // Each file opens and is of a kind the command accepts, yet gives no record: a heading without
    // rows, null lists, a section without points, or no text at all. plain.csv does hold numbers,
    // but must be refused when read with --vaa3d.
    struct Case
    {
        const char* file;
        const char* text;
        const char* arguments; // after "import"
    } cases[] = {
        {"header.csv", "color,x,y,z\n", "counts"},
        {"plain.csv", "4,2,1\n7,9,5\n", "counts --vaa3d"},
        {"traces.csv", "series,frame,x,y,z\n", "traces"},
        {"onion.csv", "SERIES,COLOR,FRAME,X,Y,Z\n", "onion"},
        {"lengths.csv", "x1,y1,z1,...,xn,yn,zn\n", "measurements"},
        {"nothing.json", "{\"measurements\": null, \"angles\": null}", "measurements"},
        {"rows.swc", "# no rows\n", "skeletons"},
        {"cell.hoc", "create soma\nsoma { }\n", "skeletons"},
        {"table.csv", "a,b,c\n", "multivariate"},
        {"labels.csv", "", "labels"},
    };
    // The engine's first opening completes the store python wrote; from
    // then on a look changes nothing.
    ASSERT_EQ(Orvane("info " + Q(project)).exitCode, 0);
    // Both files of the project are hashed, since a change could show in either. The reference is
    // taken after the first opening, because that opening may itself write to the store.
    const std::string hashes = "sha256sum " + Q(dir + "/p/cells.orv") + " " + Q(dir + "/p/cells.ovm");
    const std::string before = OrvTest::RunCommand(hashes).output;
    ASSERT_EQ(Orvane("info " + Q(project) + " --annotations").exitCode, 0);
    EXPECT_EQ(OrvTest::RunCommand(hashes).output, before);
    // Options that choose within image files are refused for a project.
    EXPECT_EQ(Orvane("info " + Q(project) + " --volume 1").exitCode, 2);
    EXPECT_EQ(Orvane("info " + Q(project) + " --image ri").exitCode, 2);
    for (const Case& c : cases)
    {
        // Adds the file's name to any failure below, as the checks are the same for all cases.
        SCOPED_TRACE(c.file);
        OrvTest::WriteFile(dir + "/" + c.file, c.text);
        const std::string arguments(c.arguments);
        // Splits "counts --vaa3d" into the kind "counts" and the options " --vaa3d", keeping the
        // leading space, so the file's path can go between them. A single word has no space: find
        // returns npos, the kind is the whole text and the options are empty.
        const std::string kind = arguments.substr(0, arguments.find(' '));
        const std::string options = arguments.size() > kind.size() ? arguments.substr(kind.size()) : "";
        const OrvTest::ProcessResult r =
            Orvane("annotations " + Q(project) + " import " + kind + " " + Q(dir + "/" + c.file) + options);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_EQ(OrvTest::SplitLines(r.output).size(), 1u) << r.output;
        // The reference hash is the same for every case, so nothing may be written at any point;
        // if one import did change a file, the later cases would fail as well, and the first one
        // reported is the one to look at.
        EXPECT_EQ(OrvTest::RunCommand(hashes).output, before);
    }
}
