// Count files against python: exports read by csv and json equal the records
// plyvel reads, converted by numpy for each origin and units; files python
// writes import to the records it expects; refused files leave the store
// byte-identical.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/countingpointmanager/annotationfiles.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/oniontrackingmanager/trackfixture.h"
#include "misc/stringconversions.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projectfileio/metadata/storefixture.h"
#include "projectfileio/project/projectmeta.h"

using ProjectIO::CoordinateFrame;
using ProjectIO::DBAccessor;

using namespace TrackTest;

namespace
{
// Python's counting-point records and the frames' conversion.
const char* const k_points = R"PY(
def point(x, y, z, c, i):
    return struct.pack('<3f2i', x, y, z, c, i)
def unpack(v):
    x, y, z, c, i = struct.unpack('<3f2i', v)
    return [x, y, z, c, i]
def stored(kv):
    out = {int(k.split(b'::')[-1]): unpack(v) for k, v in kv.items() if k.startswith(b'default::countingPoints::')}
    return [out[i] for i in sorted(out)]
# store units (centred voxels) into a file's frame
def to_file(p, corner, voxels):
    p = np.asarray(p, np.float64)
    if corner:
        p = p + dims / 2
    return p if voxels else p * vs
def from_file(p, corner, voxels):
    p = np.asarray(p, np.float64)
    if not voxels:
        p = p / vs
    return p - dims / 2 if corner else p
)PY";

// The helpers go in front of the script so that it can call them. They use struct, np, dims and vs
// without defining them, so they only work behind what Python() supplies.
std::string PointsPython(const std::string& script, const std::vector<std::string>& args)
{
    return Python(std::string(k_points) + script, args);
}

// One frame said twice: as the enums the exporter takes, and as the flags that python's to_file
// understands. The flags also name the files, so "points-10" is BottomLeft in physical units, and
// the script builds the same names from its two loops.
struct FrameCase
{
    CoordinateFrame::Origin origin;
    CoordinateFrame::Units units;
    const char* corner;
    const char* voxels;
};
const FrameCase k_frames[] = {{CoordinateFrame::Center, CoordinateFrame::PhysicalUnits, "0", "0"},
                              {CoordinateFrame::Center, CoordinateFrame::Voxels, "0", "1"},
                              {CoordinateFrame::BottomLeft, CoordinateFrame::PhysicalUnits, "1", "0"},
                              {CoordinateFrame::BottomLeft, CoordinateFrame::Voxels, "1", "1"}};

// A store python filled with points (ids 0, 3, 9) and, with a session, the
// statistics of a finished proofreading.
std::string FilledStore(const std::string& name, bool session)
{
    // The store is filled in two steps, the session from here and the points from python, and the
    // directory is returned with the store closed, ready for either side to open.
    DBAccessor db = VoxelStore(name);
    const std::string dir = WStringToUtf8(db.GetPath());
    if (session)
    {
        CountProofreader::ProofSession s;
        // The numbers agree with each other: 3 of 12 regions are 25 percent, 40 + 2 - 1 is 41, and
        // 12 times the mean of 13.625 is 163.5. All the fractions are exact in binary, so their
        // "%f" text can be compared literally.
        s.regionsProofed = 3;
        s.totalRegions = 12;
        s.additions = 2;
        s.deletions = 1;
        s.originalCount = 40;
        s.finalCount = 41;
        s.predictedTotal = 163.5f;
        s.proofreadTime = 95.25f;
        s.percentProofed = 25.0f;
        s.sampleMean = 13.625f;
        s.sampleStandardDeviation = 2.5f;
        // The export prints 1.5 as the sampling error and 9.0 as the margin of the prediction;
        // these are 2 times and 12 times the value stored here.
        s.samplingError = 0.75f;
        // The scoped key ends up as "default::proofSession", next to the points' keys, and the
        // import test looks for it under that name.
        EXPECT_TRUE(ProjectIO::DBPutProofSession(db, db.ScopedKey("proofSession"), s));
    }
    // LevelDB lets only one process hold a store, so it has to be closed before python opens it.
    // The same goes for each Close that precedes a python check below.
    db.Close();
    // The ids have gaps and the last colour, 9, has no name. A reader that renumbers points, or an
    // export that drops unnamed colours, would therefore be noticed.
    EXPECT_EQ(PointsPython(R"PY(
db = plyvel.DB(sys.argv[1])
db.put(b'default::countingPoints::0', point(1.5, -2.25, 3, 0, 0))
db.put(b'default::countingPoints::3', point(-31, 19.5, 4.5, 5, 3))
db.put(b'default::countingPoints::9', point(0.125, 0, -4, 9, 9))
db.close()
print('ok')
)PY",
                           {dir}),
              "ok\n");
    return dir;
}

// The store's records as python dumps them, to compare before and after.
std::string Dump(const std::string& dir)
{
    // Sorting the pairs before hashing makes the digest depend on keys and values alone. The store
    // must be closed when this is called, because python opens it.
    return Python("kv = load(sys.argv[1])\nprint(hashlib.sha256(repr(sorted(kv.items())).encode()).hexdigest())",
                  {dir});
}
} // namespace

// Exports in four frames: python's csv and json read the points plyvel
// reads, converted by numpy; the statistics block leads with python's "%f"
// of the session; the Part's example lines.
TEST(CountFiles, ExportsInEveryFrameAsPythonReadsThem)
{
    const std::string dir = FilledStore("count-export", true);
    const std::string out = OrvTest::MakeScratchDir("count-export-files");
    {
        DBAccessor db = StoreTest::OpenStore(dir, false);
        CountingPointManager manager;
        manager.InjectDB(db);
        // One manager writes all eight files, so an export that converted its held points in place
        // would spoil the files of the next frame.
        for (const FrameCase& f : k_frames)
        {
            const std::string stem = out + "/points-" + f.corner + f.voxels;
            EXPECT_TRUE(manager.DumpCSV(stem + ".csv", Frame(f.origin, f.units)));
            EXPECT_TRUE(manager.DumpJSON(stem + ".json", Frame(f.origin, f.units)));
        }
        db.Close();
    }
    // The csv is compared as text, so python rounds its double results to float32 before
    // formatting them, and the json numbers may differ by 1e-4. The point with colour 9 appears as
    // "Error" in both formats, and the json list counts it in an eighth entry after the seven
    // named colours.
    EXPECT_EQ(PointsPython(R"PY(
kv = load(sys.argv[1])
points = stored(kv)
stats = ['3 of 12 Regions Proofed', 'Percent of Volume Proofed: %f' % 25.0, 'False Positives (Deletions): 1',
         'False Negatives (Additions): 2', 'Sample Mean: %f' % 13.625, 'Sample Standard Deviation: %f' % 2.5,
         'Sampling Error: %f' % 1.5, 'Original Count: 40', 'Final Count: 41',
         '%f +/- %f points predicted at a 95 percent confidence level' % (163.5, 9.0), 'Proofread Time (s): %f' % 95.25]
for corner in (0, 1):
    for voxels in (0, 1):
        stem = '%s/points-%d%d' % (sys.argv[2], corner, voxels)
        text = open(stem + '.csv').read()
        head = ['/###', '# Proofreading Statistics'] + ['# ' + s for s in stats] + ['###']
        lines = text.split('\n')
        expect('csv head', lines[:len(head)], head)
        rows = list(csv.reader(lines[len(head):]))
        expect('csv header', rows[0], ['color', 'x', 'y', 'z'])
        rows = [r for r in rows[1:] if r]
        want = [[names[p[3]] if p[3] < 7 else 'Error'] + ['%f' % v for v in to_file(p[:3], corner, voxels).astype(np.float32)]
                for p in points]
        expect('csv rows %d%d' % (corner, voxels), rows, want)
        text = open(stem + '.json').read()
        comment = '/**\n* Proofreading Statistics\n' + ''.join('* ' + s + '\n' for s in stats) + '**/\n'
        expect('json comment', text[:len(comment)], comment)
        doc = json.loads(text[len(comment):])
        expect('json list', doc['countingList'],
               [{'color': names[c], 'count': {0: 1, 5: 1}.get(c, 0)} for c in range(7)] + [{'color': 'Error', 'count': 1}])
        got = doc['countingPoints']
        expect('json colours', [g['color'] for g in got], ['Red', 'Blue', 'Error'])
        for g, p in zip(got, points):
            if np.abs(np.array([g['x'], g['y'], g['z']]) - to_file(p[:3], corner, voxels)).max() > 1e-4:
                problems.append('json point %r vs %r' % (g, p))
verdict()
)PY",
                           {dir, out}),
              "ok\n");

    // One red point at (1, 2, 3) of an identity frame; no session, and no
    // points: null lists.
    DBAccessor db = VoxelStore("count-example");
    // With a voxel size of 1, physical units and voxels are the same, so the point must come out
    // exactly as it goes in.
    ASSERT_TRUE(ProjectIO::DBPutVec3(db, "voxelSize", glm::vec3(1.0f)));
    CountingPointManager manager;
    manager.InjectDB(db);
    // Written before the first point is inserted; countingPoints has to read as null here, not as
    // an empty list.
    ASSERT_TRUE(manager.DumpJSON(out + "/empty.json", CoordinateFrame()));
    manager.InsertPoint(glm::vec3(1.0f, 2.0f, 3.0f), 0);
    ASSERT_TRUE(manager.DumpCSV(out + "/example.csv", CoordinateFrame()));
    ASSERT_TRUE(manager.DumpJSON(out + "/example.json", CoordinateFrame()));
    db.Close();
    EXPECT_EQ(Python(R"PY(
d = sys.argv[1]
expect('csv', open(d + '/example.csv').read(), 'color,x,y,z\nRed,1.000000,2.000000,3.000000\n')
doc = json.load(open(d + '/example.json'))
expect('list', doc['countingList'], [{'color': n, 'count': int(n == 'Red')} for n in names])
expect('points', doc['countingPoints'], [{'color': 'Red', 'x': 1.0, 'y': 2.0, 'z': 3.0}])
expect('empty', json.load(open(d + '/empty.json'))['countingPoints'], None)
verdict()
)PY",
                     {out}),
              "ok\n");
}

// Files python writes import to the records it expects: ids 0 to n - 1 in
// line order, every earlier point and the session gone.
TEST(CountFiles, ImportsStoreWhatPythonExpects)
{
    const std::string files = OrvTest::MakeScratchDir("count-import-files");
    // Each file bends the format somewhere. stats.csv has a comment block, a CRLF line, a blank
    // line, a colour given as a number and two rows without a valid colour. bare.csv starts with
    // data and own.csv has a header of other words. The json leaves out coordinates, which then
    // count as 0. The last marker line has only three fields and brings no point.
    ASSERT_EQ(Python(R"PY(
d = sys.argv[1]
open(d + '/stats.csv', 'w').write('/###\n# Proofreading Statistics\n# 3 of 12 Regions Proofed\n###\n'
                                  'color,x,y,z\nRed,1,2,3\r\nBlue,-1.5,0.5,8\n\n3,0,0,0\nPink,1,1,1\nError,2,2,2\n')
open(d + '/bare.csv', 'w').write('Violet,2,4,6\nCyan,1e1,-0,2\n')
open(d + '/own.csv', 'w').write('name,a,b,c\nYellow,1,1,1\n')
open(d + '/points.json', 'w').write('/**\n* Proofreading Statistics\n**/\n' + json.dumps(
    {'countingList': None, 'countingPoints': [{'color': 'Green', 'x': 1, 'y': 2, 'z': 3}, {'color': 4, 'z': 8},
                                              {'color': 'Pink', 'x': 1}]}))
open(d + '/m.marker', 'w').write('# x,y,z,radius,shape\n10,20,30,1,1\r\n5,5,5,0\n1,2,3\n')
print('ok')
)PY",
                     {files}),
              "ok\n");
    struct Case
    {
        const char* file;
        int kind; // 0 CSV, 1 JSON, 2 marker
        // This text is pasted into the script as a python literal, so it has to stay valid python.
        const char* want; // python: rows of (x, y, z, colour) in the file's units
    };
    const Case cases[] = {
        {"stats.csv", 0, "[(1, 2, 3, 0), (-1.5, 0.5, 8, 5), (0, 0, 0, 3)]"},
        {"bare.csv", 0, "[(2, 4, 6, 6), (10, 0, 2, 4)]"},
        {"own.csv", 0, "[(1, 1, 1, 2)]"},
        {"points.json", 1, "[(1, 2, 3, 3), (0, 0, 8, 4)]"},
        {"m.marker", 2, "[(10, 20, 30, 0), (5, 5, 5, 0)]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        // Each file gets a fresh store with three points and a session, so anything the import
        // fails to remove shows up in the check.
        const std::string dir = FilledStore(std::string("count-import-") + c.file, true);
        DBAccessor db = StoreTest::OpenStore(dir, false);
        CountingPointManager manager;
        manager.InjectDB(db);
        const CoordinateFrame frame = Frame(CoordinateFrame::BottomLeft, CoordinateFrame::PhysicalUnits);
        OrvTest::LogCapture log;
        const std::string path = files + "/" + c.file;
        const bool done = c.kind == 0   ? manager.IngestCSV(path, frame)
                          : c.kind == 1 ? manager.IngestJSON(path, frame)
                                        : manager.IngestCSVFromVaa3D(path, glm::vec3(100.0f));
        EXPECT_TRUE(done) << log.Text();
        // Only stats.csv, with Pink and Error, and points.json, with Pink, hold rows to be
        // reported; the two csv files left out here name a valid colour in each row.
        if (c.kind != 2 && std::string(c.file) != "own.csv" && std::string(c.file) != "bare.csv")
        {
            EXPECT_NE(log.Text().find(c.kind == 0 ? "2 rows of a count CSV name no counting colour"
                                                  : "1 rows of a count JSON name no counting colour"),
                      std::string::npos)
                << log.Text();
        }
        // The held points follow the store at the next load; the counts now.
        EXPECT_EQ(manager.GetCountPointList().size(), 3u);
        db.Close();
        // Ids must run from 0 without gaps even where a row was dropped, so Blue in stats.csv is 1
        // and the row with colour 3 is 2. Positions are compared in store units: csv and json
        // values are divided by the voxel size and moved by half the dimensions, and a marker at
        // 10 becomes 10 - 50 = -40.
        EXPECT_EQ(PointsPython(std::string(R"PY(
kv = load(sys.argv[1])
want = )PY") + c.want + R"PY(
kind = int(sys.argv[2])
got = stored(kv)
expect('ids', [g[4] for g in got], list(range(len(want))))
expect('colours', [g[3] for g in got], [w[3] for w in want])
for g, w in zip(got, want):
    if kind == 2:
        # markers: voxels from the corner of a 100^3 volume
        p = np.array([w[0] - 50, w[1] - 50, w[2] - 50])
    else:
        p = from_file(w[:3], True, False)
    if np.abs(np.array(g[:3]) - p).max() > 1e-5:
        problems.append('point %r vs %r' % (g, p))
expect('session gone', b'default::proofSession' in kv, False)
verdict()
)PY",
                               {dir, std::to_string(c.kind)}),
                  "ok\n");
    }
    // A point added to a manager that imported takes an id after the
    // imported ones: none of them is overwritten.
    {
        const std::string dir = FilledStore("count-import-then-add", false);
        DBAccessor db = StoreTest::OpenStore(dir, false);
        CountingPointManager manager;
        manager.InjectDB(db); // ids 0, 3, 9: the next is 10
        const std::string many = files + "/many.csv";
        std::string text = "color,x,y,z\n";
        // Twelve rows take the ids 0 to 11. That passes 10, the id the manager would have used
        // next before the import, and it is enough for text order and number order of the ids to
        // differ.
        for (int i = 0; i < 12; ++i)
            text += "Red," + std::to_string(i) + ",0,0\n";
        OrvTest::WriteFile(many, text);
        ASSERT_TRUE(manager.IngestCSV(many, CoordinateFrame()));
        // This point must get id 12. Had the manager gone on from 10, it would have replaced the
        // imported row with x = 10.
        manager.InsertPoint(glm::vec3(-1.0f), 2);
        // Read again from the store (ids 0, 1, 10, 11, 12, 2, ... as text),
        // the points export in the order they were made.
        CountingPointManager reread;
        // A second manager is needed because the first one already holds points; this one knows
        // only what the store gives it.
        reread.InjectDB(db);
        ASSERT_TRUE(reread.DumpCSV(files + "/many-out.csv", CoordinateFrame()));
        // The x values must rise strictly over the first twelve rows, which fails if the points
        // come out in the text order of their keys, and the negative x of the added point must be
        // the thirteenth.
        EXPECT_EQ(Python(R"PY(
import csv
xs = [float(r[1]) for r in list(csv.reader(open(sys.argv[1])))[1:]]
# The imported x grow with the row (in the store's voxel size); the added
# point comes last.
print('ok' if len(xs) == 13 and xs[:12] == sorted(set(xs[:12])) and xs[12] < 0 else xs)
)PY",
                         {files + "/many-out.csv"}),
                  "ok\n");
        db.Close();
        EXPECT_EQ(PointsPython(R"PY(
got = stored(load(sys.argv[1]))
expect('ids', [g[4] for g in got], list(range(13)))
expect('imported kept', [g[0] for g in got[:12]], [float(i) for i in range(12)])
expect('added', got[12][3], 2)
verdict()
)PY",
                               {dir}),
                  "ok\n");
    }

    // The marker example: (10, 20, 30) in 100^3 voxels is (-40, -30, -20).
    const std::vector<CountingPointManager::ColorPoint> marker =
        CountingPointManager::ParseVaa3D("10,20,30,1,1\n", glm::vec3(100.0f));
    ASSERT_EQ(marker.size(), 1u);
    EXPECT_EQ(marker[0].position, glm::vec3(-40.0f, -30.0f, -20.0f));
}

// Refused files change nothing: the store's records stay byte-identical and
// a malformed number names its line.
TEST(CountFiles, RefusedFilesLeaveTheStoreAsItWas)
{
    const std::string files = OrvTest::MakeScratchDir("count-bad-files");
    // In fifth.csv four good rows stand before the bad one, so an import that stored rows while
    // reading would leave traces. 1e39 is above the largest float, about 3.4e38, and 99999999999
    // does not fit in a 32-bit int. The second marker line has an empty third field.
    ASSERT_EQ(Python(R"PY(
d = sys.argv[1]
open(d + '/fifth.csv', 'w').write('color,x,y,z\n' + ''.join('Red,%d,1,1\n' % i for i in range(4)) + 'Red,1,x,1\n')
open(d + '/huge.csv', 'w').write('color,x,y,z\nRed,1,1,1e39\n')
open(d + '/colour.csv', 'w').write('color,x,y,z\n99999999999,1,1,1\n')
open(d + '/bad.json', 'w').write('{"countingPoints": [')
open(d + '/kind.json', 'w').write('{"countingPoints": [{"color": "Red", "x": "one"}]}')
open(d + '/short.marker', 'w').write('1,2,3,4\n1,2,,4\n')
print('ok')
)PY",
                     {files}),
              "ok\n");
    const std::string dir = FilledStore("count-bad", true);
    // Taken before the store is opened here, since python has to open it for the digest.
    const std::string before = Dump(dir);
    DBAccessor db = StoreTest::OpenStore(dir, false);
    // One manager goes through all the files, so a refused import must also leave it fit for the
    // next one.
    CountingPointManager manager;
    manager.InjectDB(db);
    const CoordinateFrame frame = Frame(CoordinateFrame::Center, CoordinateFrame::PhysicalUnits);
    struct Case
    {
        const char* file;
        const char* thrown; // empty: returns false
        int line;
    };
    const Case cases[] = {{"missing.csv", "", 0},         {"fifth.csv", "invalid stof argument", 6},
                          {"huge.csv", "stof argument out of range", 2}, {"colour.csv", "stoi argument out of range", 2},
                          {"bad.json", "", 0},            {"kind.json", "", 0},
                          {"short.marker", "invalid stof argument", 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = files + "/" + c.file;
        const std::string name(c.file);
        OrvTest::LogCapture log;
        // The importer is chosen by the file's extension; the lambda lets the throwing and the
        // returning cases share one call.
        auto run = [&] {
            return name.find(".json") != std::string::npos     ? manager.IngestJSON(path, frame)
                   : name.find(".marker") != std::string::npos ? manager.IngestCSVFromVaa3D(path, glm::vec3(8.0f))
                                                               : manager.IngestCSV(path, frame);
        };
        // Tests the first character: an empty text means that no exception is expected.
        if (*c.thrown)
        {
            try
            {
                run();
                // Reached only if the import returned, so a bad number that is quietly accepted
                // fails here.
                ADD_FAILURE() << "no exception";
            }
            catch (const std::logic_error& e)
            {
                // Both std::invalid_argument and std::out_of_range derive from std::logic_error,
                // so one handler serves both kinds of message.
                EXPECT_STREQ(e.what(), c.thrown);
                // The line travels in a second base of the thrown object. The cast goes across to
                // it and gives null for an exception thrown without a line, so the assertion has
                // to come before the access.
                const auto* at = dynamic_cast<const AnnotationFiles::LineNumber*>(&e);
                ASSERT_NE(at, nullptr);
                EXPECT_EQ(at->line, c.line);
            }
        }
        else
        {
            EXPECT_FALSE(run());
            // Both refused json files, the cut-off one and the one with text for a number, must
            // log the same message. For missing.csv the false result is all that is asked.
            if (name.find(".json") != std::string::npos)
            {
                EXPECT_NE(log.Text().find("Error parsing json file"), std::string::npos) << log.Text();
            }
        }
    }
    // After all the refusals the manager still counts the three points it loaded at the start.
    EXPECT_EQ(manager.GetTotalCount(), 3);
    db.Close();
    EXPECT_EQ(Dump(dir), before);

    // An export to a folder that is not there writes nothing and says so.
    db = StoreTest::OpenStore(dir, false);
    // The manager was given the accessor that has since been closed, so it needs the reopened one
    // before it can export.
    manager.InjectDB(db);
    EXPECT_FALSE(manager.DumpCSV(files + "/no/such/folder/out.csv", frame));
    EXPECT_FALSE(manager.DumpJSON(files + "/no/such/folder/out.json", frame));
    db.Close();
}

namespace
{
// The metadata layer over a bare store, in the files' frame.
class FrameMeta : public ProjectMeta
{
public:
    // Puts the accessor straight into the base class, so no project file has to be opened.
    explicit FrameMeta(const DBAccessor& db) { m_dbAccessor = db; }
    std::string GetProjectName() override { return "bare"; }
};
} // namespace

// The metadata layer's file operations act on the experiment named, in the
// frame set on it; an experiment that is not there writes nothing. A new
// onion series is blue and takes the next id free in the store.
TEST(CountFiles, TheMetadataLayerPassesItsFrameAndExperiment)
{
    const std::string dir = FilledStore("count-meta", false);
    const std::string out = OrvTest::MakeScratchDir("count-meta-files");
    DBAccessor db = StoreTest::OpenStore(dir, false);
    {
        // The inner block ends the metadata object, which was given this accessor, before the
        // store is closed.
        FrameMeta meta(db);
        // This frame applies to the count files and to the onion positions below alike.
        meta.SetCoordinateFrame(Frame(CoordinateFrame::BottomLeft, CoordinateFrame::Voxels));
        ASSERT_TRUE(meta.ExportCountCSV("default", out + "/points.csv"));
        // Besides returning false, this must not create the file; python checks that none.csv is
        // absent.
        EXPECT_FALSE(meta.ExportCountCSV("nothere", out + "/none.csv"));
        EXPECT_FALSE(meta.ImportCountCSV("nothere", out + "/points.csv"));
        // Reads back the file exported above. It has three rows, but "Error" names no colour, so
        // two points return, with the new ids 0 and 1.
        ASSERT_TRUE(meta.ImportCountCSV("default", out + "/points.csv"));
        // The positions are voxels from the corner. (32, 20, 4.5) is half the dimensions and is
        // stored as (0, 0, 0), while the corner itself becomes (-32, -20, -4.5).
        ASSERT_TRUE(meta.AddOnionSeries("default", {{0, glm::vec3(32.0f, 20.0f, 4.5f)}, {3, glm::vec3(0.0f)}}));
        ASSERT_TRUE(meta.AddOnionSeries("default", {{1, glm::vec3(64.0f, 40.0f, 9.0f)}}));
        EXPECT_EQ(meta.GetNumberOfOnionSeries("default"), 2);
    }
    db.Close();
    // The comparison pairs rows with records and stops at the shorter list, so the "Error" row is
    // left out. The two series are looked up under the ids 1 and 2, each with the colour (0, 0,
    // 255).
    EXPECT_EQ(PointsPython(R"PY(
kv = load(sys.argv[1])
rows = list(csv.reader(open(sys.argv[2] + '/points.csv')))[1:]
expect('none', __import__('os').path.exists(sys.argv[2] + '/none.csv'), False)
got = stored(kv)
# the third point's colour 9 goes out as "Error" and does not come back
expect('ids', [g[4] for g in got], [0, 1])
expect('names', [r[0] for r in rows], ['Red', 'Blue', 'Error'])
for r, g in zip(rows, got):
    if np.abs(np.array([float(v) for v in r[1:]]) - to_file(g[:3], True, True)).max() > 1e-4:
        problems.append('%r vs %r' % (r, g))
expect('first', kv.get(b'default::multiTracking::1'), series((0, 0, 255), {0: (0, 0, 0), 3: (-32, -20, -4.5)}))
expect('second', kv.get(b'default::multiTracking::2'), series((0, 0, 255), {1: (32, 20, 4.5)}))
verdict()
)PY",
                           {dir, out}),
              "ok\n");
}
