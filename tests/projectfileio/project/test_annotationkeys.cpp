// Counting points, traces, onion series, labels, measurements, skeletons,
// molecules, multivariate data and the mesh review as records of the
// metadata store: written through the operations and read by plyvel, or
// written by python and read through the operations.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "annotationfixture.h"

using namespace AnnotationTest;
using ProjectIO::Project;
using ProjectTest::NewProject;

namespace
{
// A fresh project with its store, before Init.
std::string Raw(int32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

// The user frame of the count import: corner origin, physical units.
ProjectIO::CoordinateFrame CornerFrame()
{
    ProjectIO::CoordinateFrame frame(glm::vec3(2.0f, 1.0f, 0.5f), glm::vec3(8.0f, 6.0f, 4.0f));
    frame.SetOrigin(ProjectIO::CoordinateFrame::BottomLeft);
    return frame;
}

const char* const k_checkWritten = R"PY(
import re
st = Store(sys.argv[1])
# Counting points: user frame (corner, physical units) to voxels from the centre.
size, dims = (2.0, 1.0, 0.5), (8, 6, 4)
def internal(p):
    return [p[i] / size[i] - dims[i] / 2 for i in range(3)]
points = [((1, 2, 3), 0), ((4, 5, 6), 0), ((6, 3, 1.5), 2)]
for n, (p, color) in enumerate(points):
    st.expect(b'default::countingPoints::%d' % n, struct.pack('<3f2i', *internal(p), color, n))
st.check(st.keys(b'default::countingPoints::') == [b'default::countingPoints::%d' % n for n in range(3)],
         'counting point keys %r' % st.keys(b'default::countingPoints::'))
# The counting tool's counter goes on after them; the spots are in once.
st.expect(b'default::countUniqueID', i32(3))
st.expect(b'default::fileSpotsImported', i32(1))
for key in (b'default::m_countmap', b'default::m_uniqueID', b'default::m_count'):
    st.check(key not in st.kv, '%r written' % key)

# Colour map 1: 256 x 256 RGBA8, the palette with alpha 0, id 300 changed.
v = st.kv.get(b'default::maskColorMap::1', b'')
st.check(len(v) == 16 + 256 * 256 * 4 and struct.unpack_from('<4i', v) == (9, 256, 256, 1),
         'colour map header %r, %d bytes' % (struct.unpack_from('<4i', v) if len(v) >= 16 else None, len(v)))
def texel(column, row):
    return tuple(v[16 + row * 1024 + 4 * column:16 + row * 1024 + 4 * column + 4])
if len(v) == 16 + 262144:
    st.check(texel(44, 1) == (10, 20, 30, 0), 'texel (44, 1) %r' % (texel(44, 1),))
    st.check(texel(0, 0) == (255, 0, 0, 0), 'texel (0, 0) %r' % (texel(0, 0),))
    st.check(texel(25, 0) == (128, 255, 0, 0), 'texel (25, 0) %r' % (texel(25, 0),))

st.expect(b'default::maskTags', strings([b'nucleus', b'membrane']))
st.expect(b'default::maskSpecificTags::7', strings([b'nucleus']))
st.expect(b'default::meshTags', strings([b'left']))
st.expect(b'default::meshSpecificTags::cell', strings([b'left']))
st.expect(b'default::tagOpacities::left', struct.pack('<f', 0.25))
st.expect(b'default::meshColors::cell', struct.pack('<3f', 16, 32, 48))
st.expect(b'default::pdb::1abc', struct.pack('<16f', *range(1, 17)))
st.expect(b'default::mask::12', s(b'granule'))

labels = st.keys(b'default::labels::')
stamp = rb'default::labels::\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ'
st.check(len(labels) == 2, 'label keys %r' % labels)
for text in (b'soma', b'axon'):
    found = [k for k in labels if re.fullmatch(stamp + re.escape(text), k)]
    st.check(len(found) == 1 and st.kv[found[0]] == s(text), 'label %r among %r' % (text, labels))
st.done()
)PY";

const char* const k_writeRecords = R"PY(
def f3(x, y, z):
    return struct.pack('<3f', x, y, z)
def trace(name, frames):
    return s(name) + i32(len(frames)) + b''.join(i32(f) + f3(f, 2 * f, 3 * f) for f in frames)
records = {
    b'::dirs::default': s(b'default'),
    b'::dirs::other': s(b'other'),
    b'currentExp': s(b'other'),
    b'default::tracking::alpha': trace(b'alpha', [0, 1, 2]),
    b'default::tracking::beta': trace(b'beta', [4, 7, 9, 10, 12]),
    b'default::tracking::empty': b'',
    b'default::numberOfMeasurements': i32(3),
    b'default::numberOfAngles': i32(2),
    b'default::distanceMeasurements::0::0': f3(1, 2, 3),
    b'default::measurementsLabelPos::0': f3(1, 2, 3),
    b'default::angleMeasurements::0': f3(4, 5, 6),
    b'default::multiTracking::0': b'series 0',
    b'default::multiTracking::1': b'series 1',
    b'default::countUniqueID': i32(4),
    b'default::mvdCount': i32(42),
    b'default::mvdName': s(b'cells'),
    b'default::multivariateData::cells': b'rows',
    b'default::edge::1_2': b'edge',
    b'default::sectionMapping::soma': b'map',
    b'default::roiMeta::1': struct.pack('<i6f', 1, -1.5, -2.5, -3.5, 4.5, 5.5, 6.5),
    b'default::labels::2024-05-01T10:20:30Z': s(b'one'),
    b'default::labels::2024-05-01T10:20:31Ztwo': s(b'two'),
    b'default::labels:: three': s(b'three'),
    b'default::pdb::1abc': struct.pack('<16f', *range(16)),
    b'default::pdb::2xyz': struct.pack('<16f', *range(16)),
    b'other::countingPoints::0': struct.pack('<3f2i', 0, 0, 0, 1, 0),
}
for n in range(4):
    records[b'default::countingPoints::%d' % n] = struct.pack('<3f2i', n, n, n, n % 7, n)
for n in range(7):
    records[b'default::swcVertices::%d' % n] = b'vertex %d' % n
records[b'default::swcVertices::99'] = b''
review = {'meshReview': [{'name': 'a', 'grade': 'Good'}, {'name': 'b', 'grade': 'Bad'},
                         {'name': 'c', 'grade': 'Unsure'}, {'name': 'd'}, 'e']}
records[b'default::meshReview'] = s(json.dumps(review).encode() + b'\n')
pack_archive(sys.argv[1], records)
)PY";

const char* const k_checkDeleted = R"PY(
st = Store(sys.argv[1])
for prefix in (b'default::countingPoints::', b'default::tracking::', b'default::multiTracking::',
               b'default::distanceMeasurements::', b'default::measurementsLabelPos::',
               b'default::angleMeasurements::', b'default::swcVertices::', b'default::edge::',
               b'default::sectionMapping::', b'default::multivariateData::', b'default::mvd',
               b'default::meshReview', b'default::pdb::1abc'):
    st.check(st.keys(prefix) == [], 'left under %r: %r' % (prefix, st.keys(prefix)))
st.expect(b'default::countUniqueID', i32(0))
st.expect(b'default::numberOfMeasurements', i32(0))
st.expect(b'default::numberOfAngles', i32(0))
st.check(b'default::pdb::2xyz' in st.kv, 'pdb 2xyz deleted')
st.expect(b'other::countingPoints::0', struct.pack('<3f2i', 0, 0, 0, 1, 0))
st.done()
)PY";
} // namespace

TEST(AnnotationKeys, RecordsWrittenThroughTheOperationsReadBackWithPlyvel)
{
    glm::mat4 transform;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            transform[c][r] = static_cast<float>(4 * c + r + 1);
    const Annotated a = WriteAnnotated("written", [&](Project& p) {
        p.SetCoordinateFrame(CornerFrame());
        EXPECT_TRUE(p.ImportCountLists({{{1, 2, 3}, {4, 5, 6}}, {}, {{6, 3, 1.5f}}}));
        p.UpdateMaskColorMap("default", {300}, {10, 20, 30, 99});
        p.RenameMask("default", "granule", 12);
        EXPECT_TRUE(p.CreateMaskTag("default", "nucleus"));
        EXPECT_TRUE(p.CreateMaskTag("default", "membrane"));
        EXPECT_TRUE(p.AddTagsToMask("default", {"nucleus"}, 7));
        EXPECT_TRUE(p.CreateTag("default", "left"));
        EXPECT_TRUE(p.AddTagToMesh("default", "left", "cell"));
        p.SetTagOpacity("default", "left", 0.25f);
        EXPECT_TRUE(p.SetMeshColor("default", "cell", static_cast<int>(0xFF102030u)));
        EXPECT_TRUE(p.SetPDB("default", "1abc", transform));
        EXPECT_TRUE(p.CreateLabel("default", "soma"));
        EXPECT_TRUE(p.CreateLabel("default", "axon"));
    });
    EXPECT_EQ(CheckArchive(a, k_checkWritten), "ok\n");
}

// Damaged measurement counters: no negative part and no overflow in the
// total that info shows.
TEST(AnnotationKeys, DamagedMeasurementCountersGiveABoundedTotal)
{
    const struct
    {
        int measurements, angles, total;
    } cases[] = {{2147483647, 5, 2147483647}, {-7, 3, 3}, {-2147483647 - 1, -1, 0}};
    for (const auto& c : cases)
    {
        const Annotated a = WriteAnnotated("counters", {});
        PackArchive(a, "pack_archive(sys.argv[1], {b'::dirs::default': s(b'default'), "
                       "b'default::numberOfMeasurements': i32(" + std::to_string(c.measurements) + "), "
                       "b'default::numberOfAngles': i32(" + std::to_string(c.angles) + ")})\n");
        auto impl = OpenAnnotated(a);
        Project p(impl);
        EXPECT_EQ(p.GetNumberOfMeasurements("default"), c.total) << c.measurements << " " << c.angles;
        p.Close();
    }
}

TEST(AnnotationKeys, RecordsWrittenByPythonAreCountedListedAndDeleted)
{
    const Annotated a = WriteAnnotated("python", {});
    PackArchive(a, k_writeRecords);
    {
        auto impl = OpenAnnotated(a);
        Project p(impl);
        EXPECT_EQ(p.GetNumberOfTraces("default"), 8);
        EXPECT_EQ(p.GetNumberOfMeasurements("default"), 5);
        EXPECT_EQ(p.GetNumberOfCounts("default"), 4);
        EXPECT_EQ(p.GetNumberOfCounts("other"), 1);
        EXPECT_EQ(p.GetNumberOfOnionSeries("default"), 2);
        EXPECT_EQ(p.GetNumberOfSkeletonNodes("default"), 7);
        EXPECT_EQ(p.GetNumberOfMVDPoints("default"), 42);
        EXPECT_EQ(impl->GetNumberOfReviewedMeshes("default"), 2);
        EXPECT_EQ(p.GetLabels("default"), (std::vector<std::string>{"three", "one", "two"}));
        EXPECT_EQ(p.GetPDBs("default"), (std::vector<std::string>{"1abc", "2xyz"}));
        EXPECT_EQ(p.GetMinROIPoint("default"), glm::vec3(-1.5f, -2.5f, -3.5f));
        EXPECT_EQ(p.GetMaxROIPoint("default"), glm::vec3(4.5f, 5.5f, 6.5f));
        EXPECT_EQ(p.GetMaxROIPoint("default", 2), glm::vec3(0.0f));
        // Reading selects: the last experiment asked for is the current one.
        EXPECT_EQ(p.GetCurrentExperiment(), "default");

        p.DeleteCounts("default");
        p.DeleteTraces("default");
        p.DeleteOnionSeries("default");
        p.DeleteMeasurements("default");
        p.DeleteSkeletons("default");
        p.DeleteMultivariateData("default");
        EXPECT_TRUE(impl->DeleteMeshReview("default"));
        EXPECT_TRUE(p.DeletePDB("default", "1abc"));
        EXPECT_EQ(p.GetNumberOfCounts("default"), 0);
        EXPECT_EQ(p.GetNumberOfMeasurements("default"), 0);
        EXPECT_EQ(p.GetNumberOfMVDPoints("default"), 0);
        EXPECT_EQ(impl->GetNumberOfReviewedMeshes("default"), 0);
        EXPECT_EQ(p.GetPDBs("default"), std::vector<std::string>{"2xyz"});
        p.Close();
    }
    EXPECT_EQ(CheckArchive(a, k_checkDeleted), "ok\n");
}

TEST(AnnotationKeys, CountListsKeepSevenSeriesAppendOnceAndLeaveStoredPoints)
{
    struct Case
    {
        const char* what;
        std::vector<std::vector<glm::vec3>> lists;
        bool result;
        int stored;
        bool notified;
    };
    const std::vector<glm::vec3> one{glm::vec3(1.0f)};
    const std::vector<Case> cases = {
        {"eight series", std::vector<std::vector<glm::vec3>>(8, one), true, 7, true},
        {"eighth empty", {one, one, one, one, one, one, one, {}}, true, 7, false},
        {"only empty series", {{}, {}}, true, 0, false},
        {"no series", {}, false, 0, false},
    };
    for (const Case& k : cases)
    {
        Project p = NewProject("counts");
        OrvTest::LogCapture log;
        EXPECT_EQ(p.ImportCountLists(k.lists), k.result) << k.what;
        EXPECT_EQ(p.GetNumberOfCounts("default"), k.stored) << k.what;
        EXPECT_EQ(log.Text().find("Currently Orvane does not support more than 7 series of counting points.") !=
                      std::string::npos,
                  k.notified)
            << k.what;
        ProjectIO::DBAccessor db = p.GetDBAccessor();
        // The counting tool's counter goes on after the imported ids.
        EXPECT_EQ(db.GetIntInExperiment("countUniqueID", -1), k.result ? k.stored : -1) << k.what;
    }

    // Appended after the ids in use (stored ones and the tool's counter),
    // and only once: an opening that imports again changes nothing, so a
    // spot deleted or recoloured since stays so.
    Project p = NewProject("append");
    ProjectIO::DBAccessor db = p.GetDBAccessor();
    for (int n = 0; n < 10; ++n)
        ASSERT_TRUE(db.PutRaw("default::countingPoints::" + std::to_string(n), std::string(20, 'x')));
    ASSERT_TRUE(db.PutIntInExperiment("countUniqueID", 12));
    const std::vector<std::vector<glm::vec3>> spots = {{glm::vec3(0.0f), glm::vec3(1.0f)},
                                                       {glm::vec3(2.0f), glm::vec3(3.0f)}};
    EXPECT_TRUE(p.ImportCountLists(spots));
    EXPECT_EQ(p.GetNumberOfCounts("default"), 14);
    std::string bytes;
    for (int n = 0; n < 10; ++n)
    {
        ASSERT_TRUE(db.GetRaw("default::countingPoints::" + std::to_string(n), &bytes));
        EXPECT_EQ(bytes, std::string(20, 'x')) << n;
    }
    ASSERT_TRUE(db.GetRaw("default::countingPoints::15", &bytes));
    EXPECT_EQ(bytes.substr(12), Raw(1) + Raw(15));
    EXPECT_EQ(db.GetIntInExperiment("countUniqueID", -1), 16);
    ASSERT_TRUE(db.Delete("countingPoints::12"));
    EXPECT_TRUE(p.ImportCountLists(spots));
    EXPECT_EQ(p.GetNumberOfCounts("default"), 13);
    EXPECT_FALSE(db.GetRaw("default::countingPoints::12", &bytes));
}

TEST(AnnotationKeys, LabelsOfEveryKeyFormAreListedOnceAndDeletedExactly)
{
    Project p = NewProject("labels");
    ProjectIO::DBAccessor db = p.GetDBAccessor();
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"labels::2024-05-01T10:20:30Z", "one"},
        {"labels::2024-05-01T10:20:31Ztwo", "two"},
        {"labels:: three", "three"},
        {"labels::2024-05-01T10:20:32Zfour", "four"},
    };
    for (const auto& label : stored)
        ASSERT_TRUE(db.PutInExperiment(label.first, label.second));
    EXPECT_FALSE(p.DeleteLabel("default", "missing"));
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(p.DeleteLabel("default", stored[i].second)) << stored[i].first;
        EXPECT_EQ(db.GetInExperiment(stored[i].first, "<gone>"), "<gone>") << stored[i].first;
    }
    EXPECT_EQ(p.GetLabels("default"), std::vector<std::string>{"four"});

    // A text made twice is listed once; texts made within one second all stay.
    for (const char* text : {"soma", "soma", "axon", "dendrite"})
        EXPECT_TRUE(p.CreateLabel("default", text));
    std::vector<std::string> labels = p.GetLabels("default");
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"axon", "dendrite", "four", "soma"}));
    EXPECT_TRUE(p.DeleteLabel("default", "axon"));
    EXPECT_FALSE(p.DeleteLabel("default", "axon"));
    EXPECT_EQ(p.GetLabels("default").size(), 3u);
}

TEST(AnnotationKeys, MeshReviewExportsImportsAndCountsOnlyGradedMeshes)
{
    const std::string dir = OrvTest::MakeScratchDir("review");
    const auto impl = ProjectTest::CreateStandard(dir, "review").impl;
    ProjectIO::DBAccessor db = impl->GetDBAccessor();
    EXPECT_FALSE(impl->ExportMeshReviewJSON("default", dir + "/none.json"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/none.json"));

    OrvTest::WriteFile(dir + "/review.json",
                       "// graded by hand\n{\"meshReview\": [{\"grade\": \"Good\"}, {\"grade\": \"Bad\"}, "
                       "{\"grade\": \"good\"}, {\"grade\": 1}, {}], \"reviewer\": \"ann\"}");
    EXPECT_TRUE(impl->ImportMeshReviewJSON("default", dir + "/review.json"));
    EXPECT_EQ(impl->GetNumberOfReviewedMeshes("default"), 2);
    ASSERT_TRUE(impl->ExportMeshReviewJSON("default", dir + "/out.json"));
    EXPECT_EQ(OrvTest::RunPython("import json, sys\n"
                                 "doc = json.load(open(sys.argv[1]))\n"
                                 "print(doc['reviewer'], [m.get('grade') for m in doc['meshReview']])\n",
                                 {dir + "/out.json"})
                  .output,
              "ann ['Good', 'Bad', 'good', 1, None]\n");

    // A document without a review, or text that is no JSON, leaves the
    // stored review alone.
    OrvTest::WriteFile(dir + "/other.json", "{\"something\": []}");
    EXPECT_TRUE(impl->ImportMeshReviewJSON("default", dir + "/other.json"));
    OrvTest::WriteFile(dir + "/broken.json", "{\"meshReview\": [");
    OrvTest::LogCapture log;
    EXPECT_FALSE(impl->ImportMeshReviewJSON("default", dir + "/broken.json"));
    EXPECT_NE(log.Text().find("Error parsing json file"), std::string::npos);
    // Nesting past the JSON reader's limit makes it throw, not fail.
    OrvTest::WriteFile(dir + "/deep.json", std::string(2000, '[') + std::string(2000, ']'));
    EXPECT_FALSE(impl->ImportMeshReviewJSON("default", dir + "/deep.json"));
    EXPECT_FALSE(impl->ImportMeshReviewJSON("default", dir + "/missing.json"));
    EXPECT_EQ(impl->GetNumberOfReviewedMeshes("default"), 2);

    // Members of other shapes count nothing and throw nothing.
    for (const char* document : {"{\"meshReview\": {\"grade\": \"Good\"}}", "{\"meshReview\": \"Good\"}",
                                 "[{\"grade\": \"Good\"}]", "7", "{\"meshReview\": []}"})
    {
        ASSERT_TRUE(db.PutInExperiment("meshReview", std::string(document) + "\n")) << document;
        EXPECT_EQ(impl->GetNumberOfReviewedMeshes("default"), 0) << document;
    }
    // The export is written whole or not at all.
    EXPECT_FALSE(impl->ExportMeshReviewJSON("default", dir + "/no/such/folder/out.json"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/no"));
    ASSERT_TRUE(db.PutRaw("default::meshReview", "not a value"));
    EXPECT_EQ(impl->GetNumberOfReviewedMeshes("default"), 0);
}

// The import names the set after the file's stem; a refused table leaves the
// earlier name and set as they were.
TEST(AnnotationKeys, MultivariateImportNamesItsSetOrChangesNothing)
{
    const std::string files = OrvTest::MakeScratchDir("mvdfiles");
    OrvTest::WriteFile(files + "/cells.part.csv", "id,size,label\n1,2.5,a\n2,3,b");
    OrvTest::WriteFile(files + "/short.csv", "id,size\n1,2");
    const Annotated a = WriteAnnotated("mvd", [&](Project& p) {
        EXPECT_TRUE(p.ImportMultivariateDataCSV("default", files + "/cells.part.csv"));
        EXPECT_EQ(p.GetNumberOfMVDPoints("default"), 2);
        EXPECT_FALSE(p.ImportMultivariateDataCSV("default", files + "/short.csv"));
        EXPECT_FALSE(p.ImportMultivariateDataCSV("default", files + "/absent.csv"));
        EXPECT_FALSE(p.ImportMultivariateDataCSV("nowhere", files + "/cells.part.csv"));
        EXPECT_EQ(p.GetNumberOfMVDPoints("default"), 2);
    });
    EXPECT_EQ(CheckArchive(a, R"PY(
st = Store(sys.argv[1])
st.expect(b'default::mvdName', s(b'cells.part'))
st.expect(b'default::mvdCount', i32(2))
st.check(st.keys(b'default::multivariateData::') == [b'default::multivariateData::cells.part'],
         'sets: %r' % st.keys(b'default::multivariateData::'))
st.check(not st.keys(b'nowhere::'), 'an unknown experiment was written')
st.done()
)PY"),
              "ok\n");
}
