// Stores written by the accessor are read by plyvel (Debian's python LevelDB
// binding) and checked against value bytes built with struct, and the other
// way round.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <json/json.h>

#include "storefixture.h"

using ProjectIO::DBAccessor;
using StoreTest::OpenStore;

namespace
{
// Expected bytes are spelled out key by key. Every format uses '<', so values are little-endian
// and unpadded; s() prefixes a string with its length as a 4-byte integer, making b'bone' eight
// bytes. The key list is compared in iterator order with the sorted expected keys, so a missing
// key, a stray key or a wrong order is reported. The script exits normally even after finding
// differences, and reports them only through its printed text.
const char* const k_checkStore = R"PY(
import json, struct, sys
import plyvel

def s(b):
    return struct.pack('<i', len(b)) + b

mat = struct.pack('<16f', *[c * 4 + r + 0.5 for c in range(4) for r in range(4)])
doc = {"name": "cells \"A\"\\B\n", "ids": [1, -2, 3], "scale": 0.5,
       "nested": {"b": True, "a": None}, "unit": "\u00b5m"}
expected = {
    b'::dirs::default': s(b'default'),
    b'::dirs::alpha': s(b'alpha'),
    b'currentExp': s(b'alpha'),
    b'voxelSize': struct.pack('<3f', 0.5, 0.25, 2.0),
    b'voxelUnit': s(b'\xb5m'),
    b'medianFilterSize': struct.pack('<H', 3),
    b'useDensityRatio': b'\x01',
    b'totalGrayLevel': struct.pack('<Q', 2**40 + 5),
    b'sampleWeight': struct.pack('<d', 1.5),
    b'unpaddedImageDimensions': struct.pack('<3i', 100, 200, -3),
    b'niftiAffine': mat,
    b'includedChannels': struct.pack('<4i', 3, 0, 2, 5),
    b'default::u_opacity': struct.pack('<f', 1.0),
    b'alpha::u_opacity': struct.pack('<f', 0.75),
    b'alpha::renders::MultipurposeShader::u_channelContrasts': struct.pack('<4f', 1, 2, 3, 4),
    b'alpha::cutPlaneList': struct.pack('<i', 2) + struct.pack('<8f', 0, 0, 1, 5, 1, 0, 0, -2),
    b'alpha::colorMap': struct.pack('<5i', 2, 1, 5, 2, 7),
    b'alpha::opacityPoints': struct.pack('<i4f', 2, 0, 0, 1, 0.5),
    b'alpha::colourPoints': struct.pack('<i', 2) + struct.pack('<4f', 0, 1, 0, 0) + struct.pack('<4f', 1, 0, 0, 1),
    b'alpha::tagOpacities': struct.pack('<i', 2) + s(b'bone') + struct.pack('<f', 1) + s(b'skin') + struct.pack('<f', 0.5),
    b'alpha::meshTransforms': struct.pack('<i', 1) + s(b'cell') + mat,
    b'alpha::maskTexels': struct.pack('<i', 2) + struct.pack('<HI', 1, 70000) + struct.pack('<HI', 2, 5),
    b'alpha::count': struct.pack('<i', -7),
    b'alpha::offset': struct.pack('<q', -(2**40)),
    b'alpha::labels::empty': b'',
    b'alpha::json': s(json.dumps(doc, separators=(',', ':'), sort_keys=True).encode() + b'\n'),
    b'k' * 1023: s(b'long'),
}

db = plyvel.DB(sys.argv[1], create_if_missing=False)
got = list(db.iterator())
db.close()
problems = []
if [k for k, _ in got] != sorted(expected):
    problems.append('keys: %r' % sorted(set(k for k, _ in got) ^ set(expected)))
for key, value in got:
    if key in expected and expected[key] != value:
        problems.append('%r: got %s expected %s' % (key, value.hex(), expected[key].hex()))
print('\n'.join(problems) if problems else 'ok')
)PY";

// Fixture for the reading direction. error_if_exists requires a path with no store yet, and the
// batch is written when its with block ends, before close. The betamax key has no ::dirs:: entry
// and exists to share leading letters with beta. labels::2 has a zero-byte value, without even a
// length prefix, and the JSON text contains spaces and a comment that the accessor's own output
// would not have.
const char* const k_writeStore = R"PY(
import struct, sys
import plyvel

def s(b):
    return struct.pack('<i', len(b)) + b

db = plyvel.DB(sys.argv[1], create_if_missing=True, error_if_exists=True)
with db.write_batch() as batch:
    batch.put(b'::dirs::default', s(b'default'))
    batch.put(b'::dirs::beta', s(b'beta'))
    batch.put(b'currentExp', s(b'beta'))
    batch.put(b'voxelSize', struct.pack('<3f', 0.5, 0.5, 2))
    batch.put(b'voxelUnit', s(b'\xb5m'))
    batch.put(b'niftiAffine', struct.pack('<16f', *range(16)))
    batch.put(b'beta::u_opacity', struct.pack('<f', 0.25))
    batch.put(b'beta::cutPlaneList', struct.pack('<i8f', 2, 0, 0, 1, 5, 1, 0, 0, -2))
    batch.put(b'beta::colorMap', struct.pack('<5i', 2, 1, 5, 2, 7))
    batch.put(b'beta::count', struct.pack('<i', 42))
    batch.put(b'beta::labels::1', s(b'first'))
    batch.put(b'beta::labels::2', b'')
    batch.put(b'beta::labels::3', s(b'third'))
    batch.put(b'beta::json', s(b'{"a": [1, 2], /* note */ "b": "x"}\n'))
    batch.put(b'betamax::labels::1', s(b'other'))
db.close()
print('ok')
)PY";
} // namespace

// Each Put here has a matching entry in k_checkStore, so adding, removing or changing one means
// editing both. The C++ argument type selects the stored width: 1.5 takes eight bytes as a double,
// 0.75f takes four.
TEST(StoreInterop, PlyvelReadsTheExactBytesWeWrite)
{
    const std::string dir = OrvTest::MakeScratchDir("interop") + "/.written_meta";
    {
        DBAccessor db = OpenStore(dir);
        glm::mat4 m;
        // glm indexes the column first, so m[1][2] is 6.5 and lands at position 6 of the 16
        // floats, as in the script's mat. All elements differ, so a transposed matrix cannot pass.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                m[c][r] = static_cast<float>(c * 4 + r) + 0.5f;
        Json::Value doc;
        doc["name"] = "cells \"A\"\\B\n";
        doc["ids"].append(1);
        doc["ids"].append(-2);
        doc["ids"].append(3);
        doc["scale"] = 0.5;
        doc["nested"]["b"] = true;
        doc["nested"]["a"] = Json::Value();
        doc["unit"] = "\xc2\xb5m";

        // Written before any directory is selected, so it must land under default::. The same name
        // is put again once alpha is current and must leave this value alone.
        ASSERT_TRUE(db.PutInExperiment("u_opacity", 1.0f));
        ASSERT_TRUE(db.AddDirectory("alpha"));
        ASSERT_TRUE(db.SetDirectory("alpha"));
        ASSERT_TRUE(db.Put("voxelSize", glm::vec3(0.5f, 0.25f, 2.0f)));
        ASSERT_TRUE(db.Put("voxelUnit", std::string("\xb5m")));
        ASSERT_TRUE(db.Put("medianFilterSize", uint16_t(3)));
        ASSERT_TRUE(db.Put("useDensityRatio", true));
        // Larger than 32 bits, so a narrowed write would keep only the 5.
        ASSERT_TRUE(db.Put("totalGrayLevel", uint64_t((1ull << 40) + 5)));
        ASSERT_TRUE(db.Put("sampleWeight", 1.5));
        ASSERT_TRUE(db.Put("unpaddedImageDimensions", glm::ivec3(100, 200, -3)));
        ASSERT_TRUE(db.Put("niftiAffine", m));
        // A vector carries its element count first, giving 3, 0, 2, 5, while fixed-size glm values
        // have no count.
        ASSERT_TRUE(db.Put("includedChannels", std::vector<int>{0, 2, 5}));
        ASSERT_TRUE(db.PutInExperiment("u_opacity", 0.75f));
        ASSERT_TRUE(db.PutInExperiment("renders::MultipurposeShader::u_channelContrasts", glm::vec4(1, 2, 3, 4)));
        ASSERT_TRUE(db.PutInExperiment("cutPlaneList", std::vector<glm::vec4>{{0, 0, 1, 5}, {1, 0, 0, -2}}));
        // Given in reverse, but std::map iterates by key, so the stored order is 2, 1, 5, 2, 7
        // with the count in front.
        ASSERT_TRUE(db.PutInExperiment("colorMap", std::map<int, int>{{2, 7}, {1, 5}}));
        ASSERT_TRUE(db.PutInExperiment("opacityPoints", std::vector<std::pair<float, float>>{{0, 0}, {1, 0.5f}}));
        ASSERT_TRUE(db.PutInExperiment("colourPoints", std::vector<std::pair<float, glm::vec3>>{
                                                           {0, {1, 0, 0}}, {1, {0, 0, 1}}}));
        ASSERT_TRUE(db.PutInExperiment("tagOpacities", std::map<std::string, float>{{"skin", 0.5f}, {"bone", 1}}));
        ASSERT_TRUE(db.PutInExperiment("meshTransforms", std::map<std::string, glm::mat4>{{"cell", m}}));
        // Each pair takes six bytes, two plus four. Copying the pair's memory would normally add
        // two padding bytes and break the match.
        ASSERT_TRUE(db.PutInExperiment("maskTexels",
                                       std::vector<std::pair<uint16_t, uint32_t>>{{1, 70000u}, {2, 5u}}));
        ASSERT_TRUE(db.PutIntInExperiment("count", -7));
        ASSERT_TRUE(db.PutInExperiment("offset", int64_t(-(int64_t(1) << 40))));
        // PutRaw takes the full key and adds no length prefix, so the value is zero bytes long; an
        // empty string stored through s() would be four.
        ASSERT_TRUE(db.PutRaw("alpha::labels::empty", ""));
        ASSERT_TRUE(db.PutInExperiment("json", doc));
        ASSERT_TRUE(db.Put(std::string(1023, 'k'), std::string("long")));
        // LevelDB lets one process hold a store at a time, so it must be released before Python
        // opens it.
        db.Close();
    }
    auto result = OrvTest::RunPython(k_checkStore, {dir});
    EXPECT_EQ(result.exitCode, 0);
    // This comparison catches wrong bytes, and a failure shows the script's list of differences;
    // the exit code only catches a script that crashed.
    EXPECT_EQ(result.output, "ok\n");
}

TEST(StoreInterop, WeReadAStoreWrittenByPlyvel)
{
    const std::string dir = OrvTest::MakeScratchDir("interop") + "/.plyvel_meta";
    auto result = OrvTest::RunPython(k_writeStore, {dir});
    // Stop here if the writer failed, since the reads below would then only report fallbacks.
    ASSERT_EQ(result.exitCode, 0);
    ASSERT_EQ(result.output, "ok\n");

    DBAccessor db = OpenStore(dir, false);
    ASSERT_TRUE(db.IsOpen());
    // Names come back in key order, not the order written, and betamax is absent because it has no
    // ::dirs:: entry.
    EXPECT_EQ(db.GetDirectories(), (std::vector<std::string>{"beta", "default"}));
    EXPECT_EQ(db.GetCurrentExperiment(), "beta");
    ASSERT_TRUE(db.SetDirectory(db.GetCurrentExperiment()));
    // Fallbacks passed to the getters differ from the stored values, so a failed read cannot look
    // like a success.
    EXPECT_EQ(db.Get("voxelSize", glm::vec3()), glm::vec3(0.5f, 0.5f, 2.0f));
    EXPECT_EQ(db.Get("voxelUnit", ""), "\xb5m");
    glm::mat4 affine = db.Get("niftiAffine", glm::mat4(1.0f));
    EXPECT_EQ(affine[0], glm::vec4(0, 1, 2, 3));  // first column
    EXPECT_EQ(affine[3], glm::vec4(12, 13, 14, 15));
    EXPECT_EQ(db.GetInExperiment("u_opacity", 0.0f), 0.25f);
    EXPECT_EQ(db.GetInExperiment("cutPlaneList", std::vector<glm::vec4>()),
              (std::vector<glm::vec4>{{0, 0, 1, 5}, {1, 0, 0, -2}}));
    EXPECT_EQ(db.GetInExperiment("colorMap", std::map<int, int>()), (std::map<int, int>{{1, 5}, {2, 7}}));
    EXPECT_EQ(db.GetIntInExperiment("count", 0), 42);
    Json::Value doc = db.GetInExperiment("json", Json::Value());
    EXPECT_EQ(doc["a"][1].asInt(), 2);
    EXPECT_EQ(doc["b"].asString(), "x");

    std::vector<std::pair<std::string, std::string>> labels;
    EXPECT_TRUE(db.GetAll("beta::labels::", labels));
    // The empty labels::2 is left out without making GetAll return false, and the values arrive
    // without their length prefix.
    EXPECT_EQ(labels, (std::vector<std::pair<std::string, std::string>>{{"beta::labels::1", "first"},
                                                                         {"beta::labels::3", "third"}}));
    // Deleting the experiment leaves the one whose name it begins.
    ASSERT_TRUE(db.DeleteDirectory("beta"));
    // The bare prefix beta matches both experiments' keys, so this also shows that every beta::
    // key is gone, including the empty label.
    EXPECT_EQ(StoreTest::Keys(db, "beta"), (std::vector<std::string>{"betamax::labels::1"}));
}
