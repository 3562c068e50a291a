// Mesh and texture records against python's struct and lz4 (meshrecords.py):
// records python wrote read back field for field, ours read by python equal
// the numpy arrays they came from, and both forms (file and store value) hold
// the same bytes. The typed store helpers keep the store's exact encodings.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <leveldb/options.h>

#include "common/testsupport.h"
#include "foundation/meshset/records/meshrecords.h"
#include "meshtestsupport.h"
#include "misc/stringconversions.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "qxframework/qxserialisation/qxserialisation.h"

using MeshRecords::MaterialImage;

namespace
{
using MeshTest::OpenStore;
using MeshTest::Python;
using MeshTest::ReadRecordFile;

// The file bytes, the store value and a second file are one encoding.
template <typename Record>
void ExpectSameBytesEverywhere(const std::string& path, ProjectIO::DBAccessor& db, const std::string& key)
{
    // The file at path is the reference. The record read from it must encode to the same bytes, be
    // stored as the same bytes and write a second file with the same bytes. Whether its values are
    // the right ones is checked by the calling tests.
    const std::string fileBytes = OrvTest::ReadFile(path);
    const Record record = ReadRecordFile<Record>(path);
    EXPECT_EQ(ProjectIO::EncodeValue(record), fileBytes);
    // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
    ASSERT_TRUE(db.Put(key, record));
    std::string stored;
    ASSERT_TRUE(db.GetRaw(key, &stored));
    EXPECT_EQ(stored, fileBytes);
    EXPECT_TRUE(db.Get(key, Record()) == record);
    std::string why;
    // The second file gets a name of its own, so the reference is not overwritten before the
    // comparison.
    ASSERT_TRUE(MeshRecords::WriteRecordFile(path + ".again", record, &why)) << why;
    EXPECT_EQ(OrvTest::ReadFile(path + ".again"), fileBytes);
}
} // namespace

// The record is packed by Python alone, so a layout mistake made alike in this code's writer and
// reader would still show up here.
TEST(MeshRecords, ARecordPythonWroteReadsBackFieldForField)
{
    const std::string dir = OrvTest::MakeScratchDir("pythonrecord");
    // A vertex packs 3 floats and 4 signed bytes, 12 + 4 = 16 bytes, and therefore counts as 4
    // floats. Three vertices give 48 bytes and three 16-bit indices give 6. The printed number is
    // what the two stored blocks should measure together.
    const std::string sizes = Python(R"PY(
v = b''.join(struct.pack('<3f4b', x, y, 0.5, 0, 0, 127, 2) for x, y in ((0, 0), (1, 0), (0, 1)))
i = struct.pack('<3H', 0, 1, 2)
rec = geometry_record(v, 4, i, 2, (0, 0, 0.5), (1, 1, 0.5))
open(os.path.join(sys.argv[1], 'tri'), 'wb').write(rec)
open(os.path.join(sys.argv[1], 'tri.vertices'), 'wb').write(v)
print(len(hc(v)) + len(hc(i)))
)PY",
                                     {dir});
    const std::string path = dir + "/tri";
    const MeshGeometryRecord r = ReadRecordFile<MeshGeometryRecord>(path);
    // The two data sizes are those of the decoded arrays, 48 and 6 bytes, not the lengths of the
    // stored blocks.
    EXPECT_EQ(r.vertexDataSize, 48);
    EXPECT_EQ(r.floatsPerVertex, 4);
    EXPECT_EQ(r.indexDataSize, 6);
    EXPECT_EQ(r.indexSize, 2);
    EXPECT_EQ(r.boundsMin, glm::vec3(0, 0, 0.5f));
    EXPECT_EQ(r.boundsMax, glm::vec3(1, 1, 0.5f));
    // Beside the two blocks a record holds six 4-byte integers (a byte count, a decoded size and
    // an element size for each block) and six floats for the bounds: 24 + 24 = 48 bytes.
    EXPECT_EQ(OrvTest::ReadFile(path).size(), r.vertexData.size() + r.indexData.size() + 48);
    // Python's print ends its output with a newline, so one is added to the expected number.
    EXPECT_EQ(std::to_string(r.vertexData.size() + r.indexData.size()) + "\n", sizes);
    EXPECT_EQ(MeshRecords::CheckGeometryRecord(r), "");

    std::string decoded(48, '\0');
    ASSERT_TRUE(MeshRecords::DecodeBlock(r.vertexData, &decoded[0], decoded.size()));
    EXPECT_EQ(decoded, OrvTest::ReadFile(path + ".vertices"));
    // The nines are not among the expected indices, so a decode that reports success without
    // writing is noticed.
    uint16_t indices[3] = {9, 9, 9};
    ASSERT_TRUE(MeshRecords::DecodeBlock(r.indexData, indices, sizeof(indices)));
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[2], 2);
    // Exactly the stated size: a larger or smaller target is refused.
    std::string other(64, '\0');
    EXPECT_FALSE(MeshRecords::DecodeBlock(r.vertexData, &other[0], 64));
    EXPECT_FALSE(MeshRecords::DecodeBlock(r.vertexData, &other[0], 40));

    // The store is opened in a subfolder, apart from the record files that the helper reads and
    // writes.
    ProjectIO::DBAccessor db = OpenStore(dir + "/store");
    ExpectSameBytesEverywhere<MeshGeometryRecord>(path, db, "default::meshes::tri");
}

// The opposite direction to the test before: records are made here from Python's arrays, and
// Python takes them apart again. The same files then go through the store and back into a raster.
TEST(MeshRecords, OurRecordsReadByPythonEqualTheNumpyArraysAndRoundTrip)
{
    const std::string dir = OrvTest::MakeScratchDir("ourrecords");
    // Python makes the source arrays: 7-float vertices, 16-bit indices and a
    // compressible RGB8 image of 5 x 3 x 2 with padded rows.
    Python(R"PY(
import numpy as np
d = sys.argv[1]
open(os.path.join(d, 'src.vertices'), 'wb').write(vertices(100, 7, 5))
rng = np.random.default_rng(6)
open(os.path.join(d, 'src.indices'), 'wb').write(rng.integers(0, 100, 99).astype('<u2').tobytes())
rows = np.zeros((2, 3, 16), np.uint8)
rows[:, :, :15] = np.arange(15, dtype=np.uint8) % 4
open(os.path.join(d, 'src.image'), 'wb').write(rows.tobytes())
)PY",
           {dir});
    const std::string vertexBytes = OrvTest::ReadFile(dir + "/src.vertices");
    const std::string indexBytes = OrvTest::ReadFile(dir + "/src.indices");
    const std::string imageBytes = OrvTest::ReadFile(dir + "/src.image");
    // Seven floats of 4 bytes make a 28-byte vertex.
    ASSERT_EQ(vertexBytes.size(), 100u * 28);
    // A row of 5 RGB pixels is 15 bytes, padded to 16. Three rows in each of 2 layers give 16 * 3
    // * 2 = 96 bytes.
    ASSERT_EQ(imageBytes.size(), 96u);

    const MeshGeometryRecord geometry = MeshRecords::MakeGeometryRecord(
        reinterpret_cast<const float*>(vertexBytes.data()), 100, 7, indexBytes.data(), 99, 2, glm::vec3(-1),
        glm::vec3(1, 2, 3));
    Raster image = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(5, 3, 2));
    // A plain copy works because the Python rows carry the same padding as the raster's; 90
    // tightly packed bytes would shift each row after the first.
    std::memcpy(image.GetData(), imageBytes.data(), imageBytes.size());
    // Starts as the opposite of what is expected, so the check also fails if the call leaves the
    // flag alone.
    bool compressed = false;
    const MeshTextureRecord texture = MeshRecords::MakeTextureRecord(image, &compressed);
    EXPECT_TRUE(compressed);
    std::string why;
    ASSERT_TRUE(MeshRecords::WriteRecordFile(dir + "/cell", geometry, &why)) << why;
    ASSERT_TRUE(MeshRecords::WriteRecordFile(dir + "/cell.mtl", texture, &why)) << why;

    // The script collects each difference and prints "ok" only when there is none, so a failure
    // shows them all at once. The first word of the texture blob must count the bytes behind the
    // two 4-byte header words, hence the length less 8. The image is compared with its row
    // padding, 96 bytes in all.
    EXPECT_EQ(Python(R"PY(
d = sys.argv[1]
g = parse_geometry(open(os.path.join(d, 'cell'), 'rb').read())
t = parse_texture(open(os.path.join(d, 'cell.mtl'), 'rb').read())
problems = []
if g['vertices'] != open(os.path.join(d, 'src.vertices'), 'rb').read(): problems.append('vertices differ')
if g['indices'] != open(os.path.join(d, 'src.indices'), 'rb').read(): problems.append('indices differ')
if (g['floatsPerVertex'], g['indexSize'], g['bounds']) != (7, 2, (-1, -1, -1, 1, 2, 3)): problems.append(repr(g['bounds']))
if t['image'] != open(os.path.join(d, 'src.image'), 'rb').read(): problems.append('image differs')
if (t['dataType'], t['sizeX'], t['sizeY'], t['layerCount'], t['n'], t['reserved']) != (6, 5, 3, 2, 96, []):
    problems.append(repr(t))
if t['first'] != len(t['blob']) - 8: problems.append('first word %d' % t['first'])
print('\n'.join(problems) or 'ok')
)PY",
                     {dir}),
              "ok\n");

    ProjectIO::DBAccessor db = OpenStore(dir + "/store");
    ExpectSameBytesEverywhere<MeshGeometryRecord>(dir + "/cell", db, "default::meshes::cell");
    ExpectSameBytesEverywhere<MeshTextureRecord>(dir + "/cell.mtl", db, "default::meshMaterials::cell");
    // The Item form takes the key without "default::", because it works in the store's current
    // directory, which OpenStore set. It must find the value that was put under the full key.
    EXPECT_TRUE(ProjectIO::DBGetItemMeshTextureRecord(db, "meshMaterials::cell", MeshTextureRecord()) == texture);
    std::vector<std::pair<std::string, MeshGeometryRecord>> all;
    // An empty value under the same prefix must be passed over: the listing still succeeds and
    // holds one record, not two. The names it returns are full keys.
    ASSERT_TRUE(db.PutRaw("default::meshes::empty", ""));
    EXPECT_TRUE(ProjectIO::DBGetAllMeshGeometryRecord(db, "default::meshes::", all));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].first, "default::meshes::cell");
    EXPECT_TRUE(all[0].second == geometry);

    const MaterialImage decoded = MeshRecords::DecodeMaterialImage(texture);
    ASSERT_EQ(decoded.status, MaterialImage::READY) << decoded.problem;
    // All 96 bytes are compared, so the padding must survive the round trip as well as the pixels.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.raster.GetData()), 96), imageBytes);
}

TEST(MeshRecords, AnIncompressibleImageIsStoredRaw)
{
    const std::string dir = OrvTest::MakeScratchDir("rawimage");
    // 7 x 4 RGBA8, 2 layers: 224 random bytes.
    Python("import numpy as np\nopen(sys.argv[1], 'wb').write(np.random.default_rng(3).integers(0, 256, 224, "
           "dtype=np.uint8).tobytes())\n",
           {dir + "/noise"});
    const std::string noise = OrvTest::ReadFile(dir + "/noise");
    Raster image = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(7, 4, 2));
    // Seven RGBA pixels make a 28-byte row, already a multiple of 4, so there is no padding: 28 *
    // 4 * 2 = 224 bytes.
    ASSERT_EQ(image.GetDataSize(), noise.size());
    std::memcpy(image.GetData(), noise.data(), noise.size());
    // Starts as true, so the check below fails unless the call clears it.
    bool compressed = true;
    const MeshTextureRecord record = MeshRecords::MakeTextureRecord(image, &compressed);
    EXPECT_FALSE(compressed);
    std::string why;
    ASSERT_TRUE(MeshRecords::WriteRecordFile(dir + "/noise.mtl", record, &why)) << why;
    const std::string bytes = OrvTest::ReadFile(dir + "/noise.mtl");
    // Of the 32 extra bytes, 16 come before the blob's byte count, 12 are that count and the two
    // header words, and 4 follow the image: 28 + 224 + 4 = 256.
    ASSERT_EQ(bytes.size(), noise.size() + 32);
    int32_t words[3] = {0, 0, 0};
    std::memcpy(words, bytes.data() + 16, 12);
    // The count covers the two header words as well as the image: 224 + 8 = 232.
    EXPECT_EQ(words[0], static_cast<int32_t>(noise.size()) + 8);
    // Where a compressed blob has the length of its block, -1 marks an image stored as it is. The
    // word after it gives the image size in both cases.
    EXPECT_EQ(words[1], -1);
    EXPECT_EQ(words[2], static_cast<int32_t>(noise.size()));
    EXPECT_EQ(bytes.substr(28, noise.size()), noise);
    EXPECT_EQ(MeshRecords::DecodeMaterialImage(record).status, MaterialImage::READY);
}

// Records cut short or with impossible counts fail as the read that could
// not be done, in both forms, before the count sizes anything.
TEST(MeshRecords, ShortRecordsFailAsTheirReads)
{
    const std::string dir = OrvTest::MakeScratchDir("shortrecords");
    // The record comes back as hex text, since its raw bytes could be altered on the way through
    // standard output.
    const std::string record = Python(R"PY(
rec = geometry_record(vertices(3, 4, 1), 4, struct.pack('<3H', 0, 1, 2), 2)
sys.stdout.write(rec.hex())
)PY",
                                      {});
    const std::string bytes = OrvTest::FromHex(record);
    // A record begins with the byte count of its vertex block. The cut positions below are
    // measured from it: the block ends at a + 4, two 4-byte integers follow, and the index block's
    // own count ends at a + 16.
    int32_t a = 0;
    std::memcpy(&a, bytes.data(), 4);
    std::string hugeCount = bytes;
    // A positive count close to the largest 32-bit value, far beyond the bytes present. It must
    // fail as a read and not lead to an allocation of that size.
    const int32_t huge = 0x7FFFFFF0;
    std::memcpy(&hugeCount[0], &huge, 4);
    std::string negative = bytes;
    const int32_t minusOne = -1;
    std::memcpy(&negative[0], &minusOne, 4);
    struct Case
    {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const std::string prefix = "IO Error. Failed on ";
    // Keeping a + 18 bytes leaves 2 bytes of the index block; keeping a + 6 leaves half of the
    // integer after the vertex block. Dropping the last 2 bytes cuts the final float of the
    // bounds. The messages are compared in full, numbers included, so a change to their wording or
    // numbers fails here.
    const std::vector<Case> cases = {
        {"cut inside indexData", bytes.substr(0, static_cast<size_t>(a) + 18),
         prefix + "ReadByte in QXSerialisation line 183"},
        {"a count past the end", hugeCount, prefix + "ReadByte in QXSerialisation line 183"},
        {"a negative count", negative, prefix + "ReadInt in QXSerialisation line 191"},
        {"cut inside the box", bytes.substr(0, bytes.size() - 2), prefix + "ReadFloat in QXSerialisation line 239"},
        {"cut inside a size", bytes.substr(0, static_cast<size_t>(a) + 6), prefix + "ReadInt in QXSerialisation line 191"},
    };
    for (const Case& c : cases)
    {
        OrvTest::WriteFile(dir + "/record", c.bytes);
        try
        {
            ReadRecordFile<MeshGeometryRecord>(dir + "/record");
            ADD_FAILURE() << c.what << ": read as good";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_EQ(error.what(), c.message) << c.what;
        }
        MeshGeometryRecord fromStore;
        // The same bytes are read again as a store value, and must fail with the same message as
        // the file did.
        ProjectIO::ValueReader reader(c.bytes);
        try
        {
            ProjectIO::ReadValue(reader, fromStore);
            ADD_FAILURE() << c.what << ": store value read as good";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_EQ(error.what(), c.message) << c.what;
        }
    }
    // A damaged store value gives the default, logged.
    ProjectIO::DBAccessor db = OpenStore(dir + "/store");
    ASSERT_TRUE(db.PutRaw("default::meshes::cut", cases[0].bytes));
    // The capture must exist before the read whose message it is to hold.
    OrvTest::LogCapture log;
    MeshGeometryRecord fallback;
    // The damaged record was made with 4 floats per vertex, so getting 99 back shows that the
    // default was returned and not a half-read record.
    fallback.floatsPerVertex = 99;
    EXPECT_EQ(ProjectIO::DBGetMeshGeometryRecord(db, "default::meshes::cut", fallback).floatsPerVertex, 99);
    EXPECT_NE(log.Text().find("default::meshes::cut"), std::string::npos) << log.Text();
}

TEST(MeshRecords, TextureImagesThatCannotBeUsedAreTold)
{
    Raster image = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(5, 3, 2));
    // A short repeating pattern compresses well, so the cases below start from a compressed blob.
    // The loop fills the row padding too.
    for (uint64_t i = 0; i < image.GetDataSize(); ++i)
        image.GetData()[i] = static_cast<unsigned char>(i % 4);
    const MeshTextureRecord good = MeshRecords::MakeTextureRecord(image);
    // Each case changes its own copy of the good record, so that one fault alone decides the
    // status. The lambdas capture nothing, which lets them convert to the plain function pointer
    // taken here.
    const auto with = [&good](void (*change)(MeshTextureRecord&)) {
        MeshTextureRecord r = good;
        change(r);
        return r;
    };
    // Words are 4 bytes each: word 0 holds the length of the block, word 1 the size of the decoded
    // image.
    const auto setWord = [](MeshTextureRecord& r, int word, int32_t value) {
        std::memcpy(r.blob.data() + 4 * word, &value, 4);
    };
    struct Case
    {
        const char* what;
        MeshTextureRecord record;
        MaterialImage::Status status;
    };
    // The blob needs 8 bytes of header, so 5 are too few. Three layers would take 48 * 3 = 144
    // bytes while the size word says 96. Dropping the last byte leaves the block shorter than word
    // 0 states.
    const std::vector<Case> cases = {
        {"empty blob", with([](MeshTextureRecord& r) { r.blob.clear(); }), MaterialImage::EMPTY},
        {"RGB32", with([](MeshTextureRecord& r) { r.dataType = Raster::RGB32; }), MaterialImage::UNSUPPORTED},
        {"type outside the enumeration", with([](MeshTextureRecord& r) { r.dataType = 77; }),
         MaterialImage::UNSUPPORTED},
        {"header cut", with([](MeshTextureRecord& r) { r.blob.resize(5); }), MaterialImage::DAMAGED},
        {"one layer more than the bytes", with([](MeshTextureRecord& r) { r.layerCount = 3; }),
         MaterialImage::DAMAGED},
        {"size word short", with([](MeshTextureRecord& r) { std::memset(r.blob.data() + 4, 0, 4); }),
         MaterialImage::DAMAGED},
        {"payload cut", with([](MeshTextureRecord& r) { r.blob.pop_back(); }), MaterialImage::DAMAGED},
        {"zero width", with([](MeshTextureRecord& r) { r.sizeX = 0; }), MaterialImage::DAMAGED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeshRecords::DecodeMaterialImage(c.record).status, c.status) << c.what;

    // A block that decodes to fewer bytes than the image: the same image
    // compressed with one layer less, relabelled as two layers.
    Raster oneLayer = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(5, 3, 1));
    MeshTextureRecord shortBlock = MeshRecords::MakeTextureRecord(oneLayer);
    shortBlock.layerCount = 2;
    // The size word is raised to 96 to agree with two layers, though the block decodes to only 48
    // bytes. Header and shape now match, so the mismatch comes to light only in decompression.
    setWord(shortBlock, 1, static_cast<int32_t>(image.GetDataSize()));
    const MaterialImage decoded = MeshRecords::DecodeMaterialImage(shortBlock);
    EXPECT_EQ(decoded.status, MaterialImage::DAMAGED);
    EXPECT_NE(decoded.problem.find("Error while decompressing"), std::string::npos) << decoded.problem;
    // An impossible ratio is refused before the image is allocated.
    MeshTextureRecord huge = good;
    huge.sizeX = huge.sizeY = 1024;
    huge.layerCount = 200;
    // The size word matches the claimed shape, 3072 * 1024 * 200 = 629145600 bytes, which still
    // fits 32 bits. What remains impossible is that the few bytes of the block could expand to so
    // much.
    setWord(huge, 1, 1024 * 3 * 1024 * 200);
    EXPECT_EQ(MeshRecords::DecodeMaterialImage(huge).status, MaterialImage::DAMAGED);
}

// Helpers with Item in their name take keys relative to the current directory; the others take
// full keys. Writing with one form and reading with the other checks that both reach the same
// entry.
TEST(MeshKeyHelpers, ValuesHaveTheirExactBytesAndDefaults)
{
    ProjectIO::DBAccessor db = OpenStore(OrvTest::MakeScratchDir("helpers") + "/store");
    ProjectIO::DBPutStringVector(db, "default::meshTags", {"a", "bc"});
    std::string bytes;
    ASSERT_TRUE(db.GetRaw("default::meshTags", &bytes));
    // The bytes are the number of strings (2), then for each string its length and its characters:
    // 1 and "a", 2 and "bc". All numbers are 4 bytes, lowest byte first.
    EXPECT_EQ(OrvTest::HexDump(bytes), OrvTest::HexDump(OrvTest::FromHex("020000000100000061020000006263")));
    EXPECT_EQ(ProjectIO::DBGetItemStringVector(db, "meshTags", {}), (std::vector<std::string>{"a", "bc"}));

    // A key never written gives the default bit for bit.
    glm::mat4 odd(1.0f);
    // Negative zero equals zero under ==, so only the memcmp below can tell whether its sign was
    // kept.
    odd[3][1] = -0.0f;
    odd[2][0] = 1e-30f;
    const glm::mat4 back = ProjectIO::DBGetItemMat4(db, "meshTransform::none", odd);
    EXPECT_EQ(std::memcmp(&back, &odd, sizeof(odd)), 0);

    glm::mat4 m;
    // Elements are numbered column by column, so memory holds 0.5 to 15.5 in order; i = 6 sets
    // m[1][2] to 6.5. As all values differ, a transposed matrix would not pass.
    for (int i = 0; i < 16; ++i)
        m[i / 4][i % 4] = static_cast<float>(i) + 0.5f;
    ProjectIO::DBPutItemMat4(db, "meshTransform::cell", m);
    ASSERT_TRUE(db.GetRaw("default::meshTransform::cell", &bytes));
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(std::memcmp(bytes.data(), &m[0][0], 64), 0);
    EXPECT_EQ(ProjectIO::DBGetMat4(db, "default::meshTransform::cell", glm::mat4(1.0f)), m);

    ProjectIO::DBPutItemIVec2(db, "meshMeta::cell", glm::ivec2(36, 12));
    ProjectIO::DBPutItemVec3Pair(db, "meshBoundingBoxes::a", {glm::vec3(-1, -2, -3), glm::vec3(1, 2, 3)});
    ProjectIO::DBPutVec3Pair(db, "default::meshBoundingBoxes::b", {glm::vec3(0), glm::vec3(5)});
    // As with the records, the listing must leave out an entry with an empty value: two boxes come
    // back from three keys.
    ASSERT_TRUE(db.PutRaw("default::meshBoundingBoxes::empty", ""));
    ASSERT_TRUE(db.GetRaw("default::meshMeta::cell", &bytes));
    // 36 is 0x24 and 12 is 0x0c, each stored as 4 bytes with the lowest first.
    EXPECT_EQ(OrvTest::HexDump(bytes), OrvTest::HexDump(OrvTest::FromHex("240000000c000000")));
    std::vector<std::pair<std::string, ProjectIO::Vec3Pair>> boxes;
    EXPECT_TRUE(ProjectIO::DBGetAllVec3Pair(db, "default::meshBoundingBoxes::", boxes));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].first, "default::meshBoundingBoxes::a");
    EXPECT_EQ(boxes[0].second.second, glm::vec3(1, 2, 3));
    EXPECT_EQ(boxes[1].second.second, glm::vec3(5));
    std::vector<std::pair<std::string, glm::ivec2>> metas;
    EXPECT_TRUE(ProjectIO::DBGetAllIVec2(db, "default::meshMeta::", metas));
    ASSERT_EQ(metas.size(), 1u);
    EXPECT_EQ(metas[0].second, glm::ivec2(36, 12));

    ProjectIO::DBPutFloat(db, "default::tagOpacities::bone", 0.25f);
    ProjectIO::DBPutBool(db, "default::needsMeshOnlyAdjustment", true);
    // 0.25 has an exact binary form, so plain equality is enough.
    EXPECT_EQ(ProjectIO::DBGetFloat(db, "default::tagOpacities::bone", 1.0f), 0.25f);
    EXPECT_TRUE(ProjectIO::DBGetBool(db, "default::needsMeshOnlyAdjustment", false));
    ASSERT_TRUE(db.GetRaw("default::needsMeshOnlyAdjustment", &bytes));
    // A bool takes a single byte, 1 for true.
    EXPECT_EQ(bytes, std::string("\x01", 1));
}

TEST(MeshRecords, FilesAreNamedAfterTheMeshInTheCurrentExperiment)
{
    const std::string dir = OrvTest::MakeScratchDir("names");
    ProjectIO::DBAccessor db = OpenStore(dir + "/store");
    const boost::filesystem::path meshes = dir + "/p_meshes";
    struct Case
    {
        std::string name;
        bool ok;
        std::string geometry;
        std::string texture;
    };
    // One stem, a name ending in ".mtl" and the material name of another:
    // every mesh keeps files of its own.
    const std::vector<Case> cases = {
        {"liver.obj", true, "default/liver.obj.orvmesh", "default/liver.obj.mtl"},
        {"liver.fbx", true, "default/liver.fbx.orvmesh", "default/liver.fbx.mtl"},
        {"liver", true, "default/liver.orvmesh", "default/liver.mtl"},
        {"liver.mtl", true, "default/liver.mtl.orvmesh", "default/liver.mtl.mtl"},
        {"name.with.dot", true, "default/name.with.dot.orvmesh", "default/name.with.dot.mtl"},
        {"../x", false, "", ""},
        {"a/b", false, "", ""},
        {"..", false, "", ""},
        {"", false, "", ""},
    };
    // A set drops duplicates, while named counts 2 for each accepted mesh. The five good names
    // must give 10 different paths; if two meshes shared a file, the set would be smaller.
    std::set<boost::filesystem::path> files;
    size_t named = 0;
    for (const Case& c : cases)
    {
        boost::filesystem::path geometry, texture;
        std::string why;
        // The paths are expected in a "default" folder, which is the store's current directory.
        // Names with a separator, "..", and the empty name are refused.
        EXPECT_EQ(MeshRecords::MeshFilePaths(db, meshes, c.name, geometry, texture, &why), c.ok) << c.name;
        if (c.ok)
        {
            EXPECT_EQ(geometry, meshes / c.geometry);
            EXPECT_EQ(texture, meshes / c.texture);
            files.insert(geometry);
            files.insert(texture);
            named += 2;
        }
        else
        {
            // A refusal must come with a reason for the caller to show.
            EXPECT_FALSE(why.empty()) << c.name;
        }
    }
    EXPECT_EQ(files.size(), named);
}

// Which files a stored mesh is read from, for folders as projects stored
// before left them (the record under the mesh's name, the material with the
// name's extension replaced), as they are now, and mixed.
TEST(MeshRecords, MeshesStoredBeforeAreReadUnderTheirOldNames)
{
    // Each case lists the files in a folder and the two names expected for the mesh. A file name
    // ending in "/" is made as a folder. The old flag follows the geometry: it is expected just
    // where the record lies under the mesh's plain name.
    struct Case
    {
        const char* name;
        std::vector<std::string> files;
        const char* geometry;
        const char* material;
        bool old;
    };
    // An expected name need not exist on disk. An empty folder gives both current names, and
    // "cube.obj" alone gives the current material name "cube.obj.mtl" though no such file is
    // there.
    const std::vector<Case> cases = {
        {"cube.obj", {}, "cube.obj.orvmesh", "cube.obj.mtl", false},
        {"cube.obj", {"cube.obj", "cube.mtl"}, "cube.obj", "cube.mtl", true},
        {"cube.obj", {"cube.obj"}, "cube.obj", "cube.obj.mtl", true},
        // A material written since under the current name is the one.
        {"cube.obj", {"cube.obj", "cube.mtl", "cube.obj.mtl"}, "cube.obj", "cube.obj.mtl", true},
        // Stored again under the current name: the old files are not read.
        {"cube.obj", {"cube.obj.orvmesh", "cube.obj", "cube.mtl"}, "cube.obj.orvmesh", "cube.obj.mtl", false},
        // The old material of "cube.obj" is the current one of "cube".
        {"cube.obj", {"cube.obj", "cube.mtl", "cube.orvmesh"}, "cube.obj", "cube.obj.mtl", true},
        {"cube.fbx", {"cube.obj", "cube.mtl"}, "cube.fbx.orvmesh", "cube.fbx.mtl", false},
        // "x.mtl" beside "x.orvmesh" is the material of "x"; alone it is the
        // old record of "x.mtl", never its material as well.
        {"x.mtl", {"x.orvmesh", "x.mtl"}, "x.mtl.orvmesh", "x.mtl.mtl", false},
        {"x.mtl", {"x.mtl"}, "x.mtl", "x.mtl.mtl", true},
        {"a.orvmesh", {"a.orvmesh"}, "a.orvmesh.orvmesh", "a.orvmesh.mtl", false},
        // A folder is no record.
        {"d.obj", {"d.obj/"}, "d.obj.orvmesh", "d.obj.mtl", false},
    };
    const std::string dir = OrvTest::MakeScratchDir("oldnames");
    int n = 0;
    for (const Case& c : cases)
    {
        // Every case gets a fresh numbered folder, so files of one cannot affect the next. The
        // number is raised here already: the case in folder 0 is reported as case 1.
        const boost::filesystem::path folder = dir + "/" + std::to_string(n++);
        boost::filesystem::create_directories(folder);
        for (const std::string& file : c.files)
        {
            if (file.back() == '/')
                boost::filesystem::create_directories(folder / file);
            else
                OrvTest::WriteFile((folder / file).string(), "record");
        }
        // The content "record" is no valid record, so the expected names must follow from the file
        // names alone.
        const MeshRecords::StoredMeshNames names = MeshRecords::FindStoredMeshNames(folder, c.name);
        EXPECT_EQ(names.geometry, c.geometry) << c.name << " case " << n;
        EXPECT_EQ(names.material, c.material) << c.name << " case " << n;
        EXPECT_EQ(names.old, c.old) << c.name << " case " << n;
    }
}
