#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/multivariatedata/mvddataset.h"
#include "storefixture.h"

using MVD::DataSet;
using MVD::FloatVariable;
using MVD::IntVariable;
using MVD::TextVariable;
using MVD::VariablePtr;

namespace
{
constexpr float kLowest = std::numeric_limits<float>::lowest();
constexpr float kHighest = std::numeric_limits<float>::max();

uint32_t Bits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Three columns and twelve rows keyed 0..11, as the table import makes them.
DataSet TwelveRows()
{
    DataSet set("cells", {std::make_shared<FloatVariable>("area"), std::make_shared<IntVariable>(),
                          std::make_shared<TextVariable>()});
    set.variables[1]->SetName("count");
    set.variables[2]->SetName("type");
    for (int row = 0; row < 12; ++row)
    {
        const std::string r = std::to_string(row);
        set.AddRow(r, {r + ".5", "-" + r, row % 3 == 0 ? "neuron" : "glia"});
    }
    return set;
}

// The same record built with struct from the rules of the layout.
const char* const k_record = R"PY(
import struct, sys
def s(b):
    return struct.pack('<i', len(b)) + b
keys = sorted(str(r).encode() for r in range(12))
rows = [int(k) for k in keys]
out = struct.pack('<i', 3) + s(b'cells') + struct.pack('<4i', 3, 0, 1, 2)
out += s(b'area') + struct.pack('<i', 12) + b''.join(struct.pack('<f', r + 0.5) for r in rows)
out += struct.pack('<2f', 11.5, 0.5) + struct.pack('<i', 0)
out += s(b'count') + struct.pack('<i', 12) + b''.join(struct.pack('<i', -r) for r in rows)
out += struct.pack('<2f', 0.0, -11.0) + struct.pack('<i', 0)
out += s(b'type') + struct.pack('<i', 12) + b''.join(s(b'neuron' if r % 3 == 0 else b'glia') for r in rows)
out += struct.pack('<2f', 1.0, 0.0) + struct.pack('<i', 2) + s(b'glia') + struct.pack('<i', 7) + s(b'neuron') + struct.pack('<i', 3)
if len(sys.argv) > 1:
    import plyvel
    db = plyvel.DB(sys.argv[1], create_if_missing=False)
    got = db.get(sys.argv[2].encode())
    db.close()
    print('ok' if got == out else 'stored %s' % (got.hex() if got else None))
else:
    print(out.hex())
)PY";
} // namespace

TEST(MVDVariable, ParsingRules)
{
    struct Case
    {
        VariablePtr variable;
        const char* text;
        float filed; // as a float; ints compare exactly through it
        bool widens;
    };
    const std::vector<Case> cases{
        {std::make_shared<FloatVariable>(), "1e5", kLowest, false},
        {std::make_shared<FloatVariable>(), "1.", kLowest, false},
        {std::make_shared<FloatVariable>(), "", kLowest, false},
        {std::make_shared<FloatVariable>(), " 2", kLowest, false},
        {std::make_shared<FloatVariable>(), "-.5", -0.5f, true},
        {std::make_shared<FloatVariable>(), "+3", 3.0f, true},
        {std::make_shared<IntVariable>(), "2.5", -2147483648.0f, false},
        {std::make_shared<IntVariable>(), "", -2147483648.0f, false},
        {std::make_shared<IntVariable>(), "-7", -7.0f, true},
        {std::make_shared<IntVariable>(), "+12", 12.0f, true},
    };
    for (const Case& c : cases)
    {
        c.variable->AddValue("k", c.text);
        float filed = 0;
        if (c.variable->GetType() == MVD::FLOAT)
            filed = static_cast<FloatVariable&>(*c.variable).values.at("k");
        else
            filed = static_cast<float>(static_cast<IntVariable&>(*c.variable).values.at("k"));
        EXPECT_EQ(Bits(filed), Bits(c.filed)) << c.text;
        EXPECT_EQ(c.variable->GetStoredMax(), c.widens ? c.filed : kLowest) << c.text;
        EXPECT_EQ(c.variable->GetStoredMin(), c.widens ? c.filed : kHighest) << c.text;
    }

    // Numbers too wide for their type throw the conversion's range error.
    EXPECT_THROW(FloatVariable().AddValue("k", "1" + std::string(60, '0')), std::out_of_range);
    EXPECT_THROW(IntVariable().AddValue("k", "2147483648"), std::out_of_range);
}

TEST(MVDVariable, RangesCategoriesAndLookUps)
{
    FloatVariable empty;
    empty.SetStoredRange(5.0f, -5.0f);
    EXPECT_EQ(empty.GetMax(), 0.0f);
    EXPECT_EQ(empty.GetMin(), 0.0f);

    TextVariable text;
    for (const char* t : {"a", "b", "a"})
        text.AddValue(t + std::string("key"), t);
    text.AddValue("n", "42nd");
    EXPECT_EQ(text.GetCategories(), (std::map<std::string, int>{{"42nd", 0}, {"a", 1}, {"b", 0}}));
    EXPECT_EQ(text.GetMax(), 2.0f);
    EXPECT_EQ(text.GetMin(), 0.0f);
    EXPECT_EQ(text.GetValue("n"), 42);
    EXPECT_THROW(text.GetValue("akey"), std::invalid_argument);
    try
    {
        text.GetValue("missing");
        ADD_FAILURE() << "no throw";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "Value not found");
    }

    FloatVariable f("x");
    f.AddValue("a", "-2.75");
    EXPECT_EQ(f.GetValue("a"), -2); // toward zero
    f.Clear();
    EXPECT_EQ(f.GetName(), "x");
    EXPECT_EQ(f.GetValueCount(), 0u);
    EXPECT_EQ(f.GetStoredMax(), kLowest);
    EXPECT_EQ(f.GetStoredMin(), kHighest);
}

TEST(MVDDataSet, RowsCopiesAndKinds)
{
    DataSet set = TwelveRows();
    EXPECT_EQ(set.kinds, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_TRUE(set.IsModified());
    set.SetModified(false);
    // A short row leaves the later columns without the key; extras are ignored.
    set.AddRow("short", {"1"});
    set.AddRow("long", {"1", "2", "x", "ignored"});
    EXPECT_TRUE(set.IsModified());
    EXPECT_THROW(set.variables[1]->GetValue("short"), std::out_of_range);
    EXPECT_EQ(set.variables[1]->GetValue("long"), 2);

    DataSet copy = set;
    // Assigned to itself through another name, as a caller may.
    DataSet& same = copy;
    copy = same;
    EXPECT_EQ(copy.variables[0].get(), set.variables[0].get());
    copy.AddRow("shared", {"9"});
    EXPECT_EQ(set.variables[0]->GetValue("shared"), 9);
}

TEST(MVDDataSet, RecordBytesEqualPythonAndRowsAreRenumbered)
{
    const DataSet set = TwelveRows();
    const OrvTest::ProcessResult built = OrvTest::RunPython(k_record);
    ASSERT_EQ(built.exitCode, 0);
    EXPECT_EQ(OrvTest::HexDump(MVD::EncodeDataSet(set)), OrvTest::HexDump(OrvTest::FromHex(built.output)));

    // Stored order is 0, 1, 10, 11, 2, ...: the row keyed 10 comes back as 2,
    // whole in every column.
    const DataSet back = MVD::DecodeDataSet(MVD::EncodeDataSet(set));
    EXPECT_FALSE(back.IsModified());
    EXPECT_EQ(back.name, "cells");
    EXPECT_EQ(back.kinds, set.kinds);
    ASSERT_EQ(back.variables.size(), 3u);
    EXPECT_EQ(static_cast<FloatVariable&>(*back.variables[0]).values.at("2"), 10.5f);
    EXPECT_EQ(back.variables[1]->GetValue("2"), -10);
    EXPECT_EQ(static_cast<TextVariable&>(*back.variables[2]).values.at("2"), "glia");
    EXPECT_EQ(back.variables[1]->GetValue("11"), -9);
    EXPECT_EQ(back.variables[2]->GetCategories(), set.variables[2]->GetCategories());
    EXPECT_EQ(back.variables[0]->GetMax(), 11.5f);
    EXPECT_EQ(back.variables[1]->GetMin(), -11.0f);

    EXPECT_EQ(MVD::EncodeDataSet(DataSet()), std::string(12, '\0'));
}

TEST(MVDDataSet, DamagedRecordsFail)
{
    const std::string good = MVD::EncodeDataSet(TwelveRows());
    // Every cut short record fails; none passes as a smaller data set.
    for (size_t length = 0; length < good.size(); ++length)
        EXPECT_THROW(MVD::DecodeDataSet(good.substr(0, length)), std::runtime_error) << length;

    auto withInt = [](std::string bytes, size_t at, int32_t value) {
        std::memcpy(&bytes[at], &value, 4);
        return bytes;
    };
    // Counts no remaining bytes could hold are refused before allocating.
    EXPECT_THROW(MVD::DecodeDataSet(withInt(good, 0, 0x7FFFFFFF)), std::runtime_error);
    EXPECT_THROW(MVD::DecodeDataSet(withInt(good, 0, -1)), std::runtime_error);
    EXPECT_THROW(MVD::DecodeDataSet(withInt(good, 13, 0x7FFFFFF0)), std::runtime_error); // kinds
    EXPECT_THROW(MVD::DecodeDataSet(withInt(good, 37, 0x40000000)), std::runtime_error); // values
    // Fewer kinds than variables.
    std::string fewKinds = withInt(std::string(12, '\0'), 0, 1) + std::string(20, '\0');
    EXPECT_THROW(MVD::DecodeDataSet(fewKinds), std::runtime_error);

    // An unknown kind reads as text.
    const DataSet back = MVD::DecodeDataSet(withInt(good, 25, 5));
    EXPECT_EQ(back.kinds[2], 5);
    EXPECT_EQ(back.variables[2]->GetType(), MVD::TEXT);
}

TEST(MVDDataSet, StoreRoundTripAndFallbacks)
{
    const std::string dir = OrvTest::MakeScratchDir("mvd") + "/.project_meta";
    {
        ProjectIO::DBAccessor db = StoreTest::OpenStore(dir);
        ASSERT_TRUE(db.SetDirectory("default"));
        const std::string key = db.GetExperiment() + "::multivariateData::cells";
        ASSERT_TRUE(MVD::WriteDataSet(db, key, TwelveRows()));

        const DataSet loaded = MVD::LoadStoredDataSet(db, "cells");
        // Rows come back renumbered, as a decoded record has them.
        EXPECT_EQ(MVD::EncodeDataSet(loaded), MVD::EncodeDataSet(MVD::DecodeDataSet(MVD::EncodeDataSet(TwelveRows()))));

        DataSet fallback("fallback", {std::make_shared<IntVariable>()});
        const DataSet missing = MVD::ReadDataSet(db, key + "x", fallback);
        EXPECT_EQ(missing.name, "fallback");
        EXPECT_EQ(missing.variables[0].get(), fallback.variables[0].get());
        const DataSet none = MVD::LoadStoredDataSet(db, "absent");
        EXPECT_TRUE(none.variables.empty());
        EXPECT_TRUE(none.name.empty());

        ASSERT_TRUE(db.PutRaw(key + "-cut", std::string(6, '\0')));
        EXPECT_THROW(MVD::ReadDataSet(db, key + "-cut", fallback), std::runtime_error);
        db.Close();
    }
    // What LevelDB holds is the record python builds.
    const OrvTest::ProcessResult stored = OrvTest::RunPython(k_record, {dir, "default::multivariateData::cells"});
    EXPECT_EQ(stored.output, "ok\n");
}
