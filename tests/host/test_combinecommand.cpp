// `orvane combine` as a user runs it under Xvfb: two converted volumes become
// one project with the channels of both (or shared ones with --stitch),
// every sample of a volume landing in its channel unchanged or scaled to the
// wider type; bad input is refused with one line and status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "host/hostcommands.h"

namespace
{
namespace stdfs = std::filesystem;
const std::string k_scripts = ORV_CONVERSION_SCRIPTS;

// A seeded stack converted by `orvane convert` to OUT.orv.
std::string Converted(const std::string& out, const std::string& dtype, int channels)
{
    const OrvTest::ProcessResult made = OrvTest::RunPython(OrvTest::ReadFile(k_scripts + "/makestack.py"),
                                                           {out, "10", "9", "6", dtype, std::to_string(channels),
                                                            "8", "multipage"});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult converted =
        HostTest::RunHost("convert", OrvTest::ShellQuote(out + ".tif") + " -o " + OrvTest::ShellQuote(out + ".orv"));
    EXPECT_EQ(converted.exitCode, 0) << converted.output;
    return out + ".orv";
}

// The header words of the combined project, then whether every sample of
// its finest blocks is 0 or a sample of the source of its channel (scaled by
// the factor given with the source), and how many distinct samples each
// channel holds; read with struct and lz4. Sources: NPY FACTOR CHANNELS...
const char* const kSummary = R"PY(
import struct, sys
import lz4.block
import numpy as np
data = open(sys.argv[1], 'rb').read()
bx, by, bz, frames, height, channels, dtype = struct.unpack_from('<7i', data, 8)
table, = struct.unpack_from('<Q', data, len(data) - 12)
size, per_frame, n = struct.unpack_from('<3i', data, table)
offsets = struct.unpack_from('<%dQ' % n, data, table + 12)
kind = [np.uint8, np.uint16, np.uint32][dtype]
item = np.dtype(kind).itemsize
first_leaf = (8 ** height - 1) // 7
seen = [set() for _ in range(channels)]
for p in range(first_leaf, per_frame):
    pos = offsets[p]
    length = struct.unpack_from('<i', data, pos + 4)[0]
    payload = data[pos + 20:pos + 20 + length]
    comp, raw = struct.unpack_from('<2i', payload)
    body = payload[8:] if comp == -1 else lz4.block.decompress(payload[8:], uncompressed_size=raw)
    stride = (bx * channels * item + 3) // 4 * 4
    rows = np.frombuffer(body, np.uint8).reshape(bz * by, stride)[:, :bx * channels * item]
    voxels = rows.copy().view(kind).reshape(-1, channels)
    for c in range(channels):
        seen[c] |= set(voxels[:, c].tolist())
allowed = [{0} for _ in range(channels)]
args = sys.argv[2:]
for i in range(0, len(args), 3):
    a = np.load(args[i]).astype(np.int64) * int(args[i + 1])
    a = a.reshape(-1, a.shape[-1])
    for k, c in enumerate(int(v) for v in args[i + 2].split(',')):
        allowed[c] |= set(a[:, k].tolist())
ok = all(seen[c] <= allowed[c] for c in range(channels))
print(channels, dtype, frames, 'ok' if ok else 'foreign samples', *(len(s) > 20 for s in seen))
)PY";
} // namespace

TEST(CombineCommand, ChannelsOfBothProjectsOrShared)
{
    const std::string dir = OrvTest::MakeScratchDir("combinecommand");
    const std::string a = Converted(dir + "/a", "uint8", 1);
    const std::string b = Converted(dir + "/b", "uint16", 3);
    // Another project's log in the folder: the combined project keeps a log
    // of its own and leaves this one as it was.
    OrvTest::WriteFile(dir + "/log.txt", "a's conversion\n");

    const OrvTest::ProcessResult both = HostTest::RunHost(
        "combine", OrvTest::ShellQuote(a) + " " + OrvTest::ShellQuote(b) + " -o " + OrvTest::ShellQuote(dir + "/ab.orv"));
    ASSERT_EQ(both.exitCode, 0) << both.output;
    EXPECT_NE(both.output.find("Wrote " + dir + "/ab.orv"), std::string::npos) << both.output;
    EXPECT_EQ(OrvTest::ReadFile(dir + "/log.txt"), "a's conversion\n");
    EXPECT_NE(OrvTest::ReadFile(dir + "/ab.log").find("Starting log."), std::string::npos);
    // The engine's chatter, up to its last line as it shuts down, stays off
    // the terminal.
    EXPECT_EQ(both.output.find("I: "), std::string::npos) << both.output;
    // A's channel first, its 8-bit samples scaled by 257, then B's three;
    // each channel holds samples of its own source only, plenty of them.
    const std::string summary =
        OrvTest::RunPython(kSummary, {dir + "/ab.orv", dir + "/a.npy", "257", "0", dir + "/b.npy", "1", "1,2,3"})
            .output;
    EXPECT_EQ(summary, "4 1 1 ok True True True True\n");

    const OrvTest::ProcessResult stitched =
        HostTest::RunHost("combine", OrvTest::ShellQuote(a) + " " + OrvTest::ShellQuote(b) + " -o " +
                                         OrvTest::ShellQuote(dir + "/stitched.orv") + " --stitch");
    ASSERT_EQ(stitched.exitCode, 0) << stitched.output;
    // Channel 0 takes the brighter of A's and B's channel 0.
    const std::string shared = OrvTest::RunPython(kSummary, {dir + "/stitched.orv", dir + "/a.npy", "257", "0",
                                                             dir + "/b.npy", "1", "0,1,2"})
                                   .output;
    EXPECT_EQ(shared, "3 1 1 ok True True True\n");
}

TEST(CombineCommand, RefusesBadInputWithOneLine)
{
    const std::string dir = OrvTest::MakeScratchDir("combinebad");
    OrvTest::WriteFile(dir + "/broken.orv", "not the bytes of a project");
    const std::string a = Converted(dir + "/a", "uint8", 1);
    const std::string rgb = Converted(dir + "/rgb", "uint8", 3);
    struct Case
    {
        std::string arguments, line;
        // 1: the job failed; 2: the command line was wrong.
        int status;
    } cases[] = {
        {a + " " + dir + "/absent.orv -o " + dir + "/out.orv", "is not a project file", 1},
        {a + " " + dir + "/broken.orv -o " + dir + "/out.orv", "cannot be combined", 1},
        {a + " -o " + dir + "/out.orv", "needs two projects", 2},
        {a + " " + a + " -o " + dir + "/out.tif", "not a project file name", 1},
        {a + " " + a + " -o " + a, "exists already", 1},
        {a + " " + a + " -o " + dir + "/out.orv --fast", "unknown option --fast", 2},
        {rgb + " " + rgb + " -o " + dir + "/out.orv", "6 channels together", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const OrvTest::ProcessResult r = HostTest::RunHost("combine", c.arguments);
        EXPECT_EQ(r.exitCode, c.status) << r.output;
        const std::vector<std::string> errors = HostTest::ErrorLines(r.output);
        ASSERT_EQ(errors.size(), 1u) << r.output;
        EXPECT_NE(errors[0].find(c.line), std::string::npos) << errors[0];
    }
    EXPECT_FALSE(stdfs::exists(dir + "/out.orv"));
}
