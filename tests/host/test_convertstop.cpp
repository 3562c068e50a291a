// "orvane convert" stopped by a signal or failing: what it leaves on disk,
// in the user's data folder and in the volume library, and what the next
// conversion to the same name then does.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/testsupport.h"
#include "hostcommands.h"

using HostTest::Q;

namespace
{
namespace stdfs = std::filesystem;

OrvTest::ProcessResult Orvane(const std::string& arguments)
{
    return OrvTest::RunCommand(Q(ORV_HOST_PATH) + " " + arguments + " 2>&1 </dev/null");
}

// A stack of 512 x 512 x 600 16-bit voxels (300 MB) written by tifffile, and
// the project it converts into in a folder two levels below one that is
// not there: each run is stopped by a signal at a point of the conversion
// (after its first line; once the block file is there; once it holds a
// quarter and three quarters of what the whole conversion writes). The
// process is held (SIGSTOP) while the point is checked and the signal sent,
// so the point is where the conversion stands, however fast it runs. Each
// stopped run exits 1 with the one line, leaves neither folder, no store in
// the data folder and no library entry; then the same conversion succeeds
// and leaves the project, its archive and its log, and nothing else.
const char* const kStops = R"PY(
import json, os, shutil, signal, subprocess, sys, time
import numpy as np
import tifffile
host, folder = sys.argv[1:3]
stack = os.path.join(folder, 'big.tif')
rng = np.random.default_rng(5)
tifffile.imwrite(stack, rng.integers(0, 4000, (600, 512, 512), dtype=np.uint16))
top = os.path.join(folder, 'new')
out = os.path.join(top, 'scans', 'big.orv')
data = os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane')
library = os.path.join(data, 'ProgramData', 'OrvaneProjectsLibrary.json')

def stores():
    return sorted(n for n in os.listdir(data) if n.startswith('.big_')) if os.path.isdir(data) else []

def entries():
    if not os.path.exists(library):
        return []
    return [e for e in json.load(open(library))['Projects'].values() if e['path'].endswith('big.orv')]

def convert():
    return subprocess.Popen([host, 'convert', stack, '-o', out], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, text=True)

# The size of the whole block file, for the points of the runs.
whole = convert()
text = whole.communicate()[0]
assert whole.returncode == 0, text
size = os.path.getsize(out)
shutil.rmtree(top)
for store in stores():
    shutil.rmtree(os.path.join(data, store))
os.remove(library)

ok = True
for name, sig, share in (('SIGINT', signal.SIGINT, None), ('SIGTERM', signal.SIGTERM, 0.0),
                         ('SIGHUP', signal.SIGHUP, 0.25), ('SIGINT', signal.SIGINT, 0.75)):
    run = convert()
    if share is None:
        first = run.stdout.readline()
        run.send_signal(sig)
        where = 'after its first line'
    else:
        first, where = '', None
        deadline = time.time() + 120
        while run.poll() is None and time.time() < deadline:
            if os.path.exists(out) and os.path.getsize(out) > share * size:
                run.send_signal(signal.SIGSTOP)
                where = 'at %d of %d bytes' % (os.path.getsize(out), size)
                run.send_signal(sig)
                run.send_signal(signal.SIGCONT)
                break
            time.sleep(0.0002)
    said = first + run.communicate()[0]
    left = [os.path.join(d, f) for d, _, files in os.walk(top) for f in files] if os.path.exists(top) else []
    good = (where is not None and run.returncode == 1 and
            'orvane: interrupted: %s was not written\n' % out in said and said.count('orvane:') == 1 and
            not os.path.exists(top) and not stores() and not entries())
    print('%s %s: status %s, left %s, stores %s, entries %d%s' % (name, where, run.returncode, left or 'nothing',
                                                                  stores() or 'none', len(entries()),
                                                                  '' if good else '\n' + said))
    ok = ok and good

again = convert()
text = again.communicate()[0]
files = sorted(os.listdir(os.path.dirname(out))) if os.path.isdir(os.path.dirname(out)) else []
print('again: status %d, %s, stores %s, entries %d' % (again.returncode, files, stores() or 'none', len(entries())))
ok = ok and again.returncode == 0 and files == ['big.log', 'big.orv', 'big.ovm'] and not stores() and \
    len(entries()) == 1 and sorted(os.listdir(top)) == ['scans']
print('ok' if ok else 'not clean')
)PY";
} // namespace

TEST(ConvertStop, ASignalRemovesWhatTheConversionWroteAndTheNextOneSucceeds)
{
    const std::string folder = OrvTest::MakeScratchDir("convertstop");
    const OrvTest::ProcessResult stops = OrvTest::RunPython(kStops, {ORV_HOST_PATH, folder});
    EXPECT_EQ(stops.exitCode, 0) << stops.output;
    EXPECT_NE(stops.output.find("\nok\n"), std::string::npos) << stops.output;
    stdfs::remove_all(folder);
}

// A conversion that fails removes the folders it made on the way to its
// output, their log too, and leaves one that was there: the reason is on the
// terminal, and the line names a log only where one stays.
TEST(ConvertStop, AFailedConversionRemovesTheFoldersItMade)
{
    const std::string dir = OrvTest::MakeScratchDir("convertfails");
    stdfs::create_directories(dir + "/empty");
    stdfs::create_directories(dir + "/there");
    const struct
    {
        std::string input;
        std::string says;
    } cases[] = {
        {dir + "/missing.tif", "does not exist"},
        {dir + "/empty", "holds no image files"},
    };
    for (const auto& c : cases)
    {
        for (const std::string& output : {dir + "/made/below/out.orv", dir + "/there/out.orv"})
        {
            const OrvTest::ProcessResult run = Orvane("convert " + Q(c.input) + " -o " + Q(output));
            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        }
        EXPECT_FALSE(stdfs::exists(dir + "/made")) << c.input;
        EXPECT_TRUE(stdfs::is_directory(dir + "/there")) << c.input;
        EXPECT_TRUE(stdfs::is_empty(dir + "/there")) << c.input;
    }

    // A stack cut short (tifffile's, then truncated): the line says what is
    // wrong with it; into a folder that was there, the log it names stays.
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
tifffile.imwrite(sys.argv[1], np.arange(40 * 30 * 20, dtype=np.uint16).reshape(20, 30, 40))
data = open(sys.argv[1], 'rb').read()
open(sys.argv[1], 'wb').write(data[:len(data) // 2])
)",
                                                           {dir + "/cut.tif"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult cut = Orvane("convert " + Q(dir + "/cut.tif") + " -o " + Q(dir + "/made/cut.orv"));
    EXPECT_EQ(cut.exitCode, 1) << cut.output;
    EXPECT_NE(cut.output.find("damaged or cut short"), std::string::npos) << cut.output;
    EXPECT_EQ(cut.output.find("details in"), std::string::npos) << cut.output;
    EXPECT_FALSE(stdfs::exists(dir + "/made")) << cut.output;
    const OrvTest::ProcessResult kept = Orvane("convert " + Q(dir + "/cut.tif") + " -o " + Q(dir + "/there/cut.orv"));
    EXPECT_EQ(kept.exitCode, 1) << kept.output;
    EXPECT_NE(kept.output.find("damaged or cut short"), std::string::npos) << kept.output;
    EXPECT_NE(kept.output.find("(details in " + dir + "/there/cut.log)"), std::string::npos) << kept.output;
    std::vector<std::string> left;
    for (const auto& entry : stdfs::directory_iterator(dir + "/there"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"cut.log"});
}

// A memory limit below what the work needs is refused in the words it was
// given: bytes below a megabyte are not rounded up to one.
TEST(ConvertStop, ATooSmallMemoryLimitIsNamedAsGiven)
{
    const std::string dir = OrvTest::MakeScratchDir("ramlimit");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
tifffile.imwrite(sys.argv[1], np.zeros((8, 30, 40), np.uint8))
)",
                                                           {dir + "/small.tif"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const struct
    {
        const char* limit;
        const char* says;
    } cases[] = {{"10", "the memory budget of 10 bytes is too small"},
                 {"1", "the memory budget of 1 byte is too small"}};
    for (const auto& c : cases)
    {
        const OrvTest::ProcessResult run =
            Orvane("convert " + Q(dir + "/small.tif") + " -o " + Q(dir + "/small.orv") + " --ram-limit " + c.limit);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}
