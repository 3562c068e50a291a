// "orvane annotations PROJECT export|import labels FILE.csv" without a
// display, on a converted project whose metadata archive python has given
// label texts and placed labels of every record generation.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commandscripts.h"
#include "common/testsupport.h"

using HostTest::Headless;
using HostTest::k_annotationStore;
using HostTest::k_readTable;
using HostTest::Q;

namespace
{
const char* const k_labels = R"PY(
def leader(text, p, scale, q):
    b = text.encode()
    return struct.pack('<i3fi%dsf3f' % len(b), 3, *p, len(b), b, scale, *q)
pack_archive(sys.argv[1], {
    b'default::labels::2024-01-02T03:04:05Z': s(b'Nucleus'),
    b'default::labels::2024-01-02T03:04:06ZAxon, left': s(b'Axon, left'),
    b'default::labelInstances::Nucleus1.000000_2.000000_3.000000': struct.pack('<3fi7s', 1, 2, 3, 7, b'Nucleus'),
    b'default::labelInstancesScaled::Axon4.000000_5.000000_6.000000_scale:0.250000':
        struct.pack('<3fi4sf', 4, 5, 6, 4, b'Axon', 0.25),
    b'default::labelInstancesScaledLeadEnabled::Nucleus0.000000_0.000000_0.000000_scale:1.000000':
        leader('Nucleus', (0, 0, 0), 1, (1, 1, 1)),
    b'default::labelInstancesScaledLeadEnabled::Gone0.000000_0.000000_0.000000_scale:1.000000':
        leader('Gone', (0, 0, 0), 1, (0, 0, 0)),
}, True)
print('ok')
)PY";

// The placed records, as hex of key and value, one a line.
const char* const k_placed = R"PY(
unpack_archive(sys.argv[1], sys.argv[2])
st = Store(sys.argv[2])
for k in st.keys(b'default::labelInstances'):
    print(k.hex(), st.kv[k].hex())
print('labels', [st.kv[k][4:].decode() for k in st.keys(b'default::labels::')])
)PY";
} // namespace

TEST(LabelCommands, ExportAndImportRunWithoutADisplayAndKeepEveryPlacedLabel)
{
    const std::string dir = OrvTest::MakeScratchDir("labelcommands");
    ASSERT_EQ(OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_CONVERSION_SCRIPTS) + "/makestack.py"),
                                 {dir + "/cells", "20", "10", "6", "uint8", "1", "3", "multipage"})
                  .exitCode,
              0);
    const OrvTest::ProcessResult convert =
        Headless("convert " + Q(dir + "/cells.tif") + " -o " + Q(dir + "/p/cells.orv"));
    ASSERT_EQ(convert.exitCode, 0) << convert.output;
    ASSERT_EQ(OrvTest::RunPython(OrvTest::ReadFile(k_annotationStore) + k_labels, {dir + "/p/cells.ovm"}).output,
              "ok\n");
    const std::string project = dir + "/p/cells.orv";
    auto placed = [&]()
    {
        return OrvTest::RunPython(OrvTest::ReadFile(k_annotationStore) + k_placed,
                                  {dir + "/p/cells.ovm", OrvTest::MakeScratchDir("placed")})
            .output;
    };
    const std::string before = placed();
    ASSERT_EQ(std::count(before.begin(), before.end(), '\n'), 5) << before;
    ASSERT_NE(before.find("labels ['Nucleus', 'Axon, left']"), std::string::npos) << before;

    const OrvTest::ProcessResult exported = Headless("annotations " + Q(project) + " export labels " + Q(dir + "/out.csv"));
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    EXPECT_EQ(exported.output, "Wrote 2 label texts of experiment default to " + dir + "/out.csv.\n");
    EXPECT_EQ(OrvTest::ReadFile(dir + "/out.csv"), "Nucleus,\n\"Axon, left\",\n");
    EXPECT_EQ(OrvTest::RunPython(k_readTable, {dir + "/out.csv"}).output, "[['Nucleus', ''], ['Axon, left', '']]\n");
    EXPECT_EQ(placed(), before);

    OrvTest::WriteFile(dir + "/in.csv", "Dendrite,Nucleus\r\n\"Soma \"\"A\"\"\",\n");
    const OrvTest::ProcessResult imported = Headless("annotations " + Q(project) + " import labels " + Q(dir + "/in.csv"));
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    EXPECT_EQ(imported.output, "Read " + dir + "/in.csv into the label texts of experiment default: 4 texts.\n");
    const std::string after = placed();
    EXPECT_EQ(after.substr(0, after.find("labels [")), before.substr(0, before.find("labels [")));
    EXPECT_NE(after.find("'Dendrite'"), std::string::npos) << after;
    EXPECT_NE(after.find("'Soma \"A\"'"), std::string::npos) << after;

    // Refusals: one line each, the project unchanged.
    struct Refusal
    {
        std::string arguments;
        int status;
        std::string line;
    };
    const std::vector<Refusal> refusals = {
        {"import labels " + Q(dir + "/missing.csv"), 1, dir + "/missing.csv does not exist\n"},
        {"export labels " + Q(dir + "/out.txt"), 2,
         "labels are exchanged as a .csv file, not " + dir + "/out.txt; see `orvane annotations --help`\n"},
        {"export labels " + Q(dir + "/no/such/out.csv"), 1, ""},
    };
    for (const Refusal& refusal : refusals)
    {
        const OrvTest::ProcessResult r = Headless("annotations " + Q(project) + " " + refusal.arguments);
        EXPECT_EQ(r.exitCode, refusal.status) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        if (!refusal.line.empty())
        {
            EXPECT_EQ(r.output, "orvane: " + refusal.line) << r.output;
        }
    }
    EXPECT_EQ(placed(), after);
}
