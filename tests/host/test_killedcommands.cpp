// `orvane masks PROJECT import` and `orvane molecules PROJECT add` killed with
// SIGKILL at random moments, and openings killed while they restore the
// metadata store. plyvel reads the store that the next opening takes (the
// working store a kill left, else the archive) and finds the old records or
// the new ones, never a part of them; the next opening removes what killed
// restores and archives of this project left, and nothing of another
// project's or of a run still under way (a python process holds those).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commandscripts.h"
#include "common/testsupport.h"

using HostTest::Q;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr int kKills = 6;
constexpr int kMasks = 60000;

// The masks of a table: "TAG i" and a colour per id, 1 to kMasks. Python's
// check below knows the same two tables.
const char* const kWriteTable = R"PY(
import sys
path, tag = sys.argv[1], sys.argv[2]
k = (7, 13, 29) if tag == 'old' else (3, 5, 11)
with open(path, 'w') as f:
    f.write('id,name,r,g,b\n')
    for i in range(1, int(sys.argv[3]) + 1):
        f.write('%d,%s %d,%d,%d,%d\n' % (i, tag, i, i * k[0] % 256, i * k[1] % 256, i * k[2] % 256))
)PY";

// Each argument SAMPLE=EXPORT: the store the next opening took (a store
// folder, or an archive "*.ovm") and the table that opening exported. Both
// must hold the old table or the new one, whole. Prints how many of each.
const char* const kCheckMasks = R"PY(
import collections, csv, struct, sys, tempfile, zipfile
import plyvel
count = int(sys.argv[1])
def table(tag):
    k = (7, 13, 29) if tag == 'old' else (3, 5, 11)
    return {i: ('%s %d' % (tag, i), (i * k[0] % 256, i * k[1] % 256, i * k[2] % 256)) for i in range(1, count + 1)}
tables = {tag: table(tag) for tag in ('old', 'new')}
seen = collections.Counter()
for arg in sys.argv[2:]:
    sample, exported = arg.split('=')
    folder = sample
    if sample.endswith('.ovm'):
        folder = tempfile.mkdtemp()
        zipfile.ZipFile(sample).extractall(folder)
    db = plyvel.DB(folder)
    names = {}
    for key, value in db.iterator(prefix=b'default::mask::'):
        n, = struct.unpack_from('<i', value)
        names[int(key.split(b'::')[-1])] = value[4:4 + n].decode()
    texels = db.get(b'default::maskColorMap::1')
    db.close()
    colours = {i: tuple(texels[16 + 4 * i:19 + 4 * i]) for i in names} if texels else {}
    stored = {i: (names[i], colours.get(i)) for i in names}
    verdict = [tag for tag, t in tables.items() if stored == t]
    assert verdict, '%s: a part of the new table (%d names, %d new)' % (
        sample, len(names), sum(v.startswith('new') for v in names.values()))
    with open(exported, newline='') as f:
        rows = list(csv.reader(f))[1:]
    assert {int(r[0]): (r[1], tuple(int(c) for c in r[2:])) for r in rows} == tables[verdict[0]], exported
    seen[verdict[0]] += 1
print('old %d new %d' % (seen['old'], seen['new']))
)PY";

// Each argument SAMPLE: the store the next opening took. The molecule's
// placement and record are both there or neither; a record is the one a
// finished run stored (REFERENCE, the record's bytes in a file).
const char* const kCheckMolecule = R"PY(
import struct, sys, tempfile, zipfile
import plyvel
reference = open(sys.argv[1], 'rb').read()
identity = struct.pack('<16f', *[float(i % 5 == 0) for i in range(16)])
added = 0
for sample in sys.argv[2:]:
    folder = sample
    if sample.endswith('.ovm'):
        folder = tempfile.mkdtemp()
        zipfile.ZipFile(sample).extractall(folder)
    db = plyvel.DB(folder)
    placement = db.get(b'default::pdb::BIG')
    record = db.get(b'default::embeddedPDBs::BIG')
    db.close()
    assert (placement is None) == (record is None), '%s: placement %s, record %s' % (
        sample, placement is not None, record is not None)
    if placement is not None:
        assert placement == identity and record == reference, sample
        added += 1
print('added %d' % added)
)PY";

// Holds an exclusive flock on the file or folder argv[1], as a run under way
// holds its temporary file or folder, until it is killed.
const char* const kHold = R"PY(
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.flock(fd, fcntl.LOCK_EX)
print('held', flush=True)
time.sleep(600)
)PY";

class KilledCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const unsigned seed = std::random_device()();
        std::cout << "kill moments seeded with " << seed << std::endl;
        m_random.seed(seed);
        m_dir = OrvTest::MakeScratchDir("killed");
        ASSERT_EQ(OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_CONVERSION_SCRIPTS) + "/makestack.py"),
                                     {m_dir + "/cells", "20", "10", "6", "uint8", "1", "3", "multipage"})
                      .exitCode,
                  0);
        const OrvTest::ProcessResult convert =
            HostTest::Orvane("convert " + Q(m_dir + "/cells.tif") + " -o " + Q(Project()));
        ASSERT_EQ(convert.exitCode, 0) << convert.output;
        m_data = std::string(std::getenv("XDG_DATA_HOME")) + "/Orvane";
    }

    std::string Project() const { return m_dir + "/p/cells.orv"; }

    // The project's working store, where the kills are made ("" when there
    // is none); found by its name's form, ".cells_" and "_meta".
    std::string Store() const
    {
        std::error_code ec;
        for (fs::directory_iterator it(m_data, ec), end; !ec && it != end; it.increment(ec))
        {
            const std::string name = it->path().filename().string();
            if (name.rfind(".cells_", 0) == 0 && name.size() > 12 && name.compare(name.size() - 5, 5, "_meta") == 0)
                return it->path().string();
        }
        return std::string();
    }

    // Entries of the folder whose names start with the prefix.
    static std::vector<std::string> Starting(const std::string& folder, const std::string& prefix)
    {
        std::vector<std::string> found;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().rfind(prefix, 0) == 0)
                found.push_back(it->path().filename().string());
        return found;
    }

    // The project as it was saved (p0), the working store of the last run gone.
    void Reset()
    {
        std::error_code ec;
        if (!Store().empty())
            fs::remove_all(Store(), ec);
        fs::remove_all(m_dir + "/p", ec);
        fs::copy(m_dir + "/p0", m_dir + "/p", fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    void Save()
    {
        std::error_code ec;
        fs::remove_all(m_dir + "/p0", ec);
        fs::copy(m_dir + "/p", m_dir + "/p0", fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_TRUE(Store().empty());
    }

    // How long the command takes to its end.
    Clock::duration Time(const std::vector<std::string>& args)
    {
        Reset();
        OrvTest::ChildProcess child = Spawn(args);
        const auto start = Clock::now();
        const int status = OrvTest::ReapChild(child, false);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child.all;
        return Clock::now() - start;
    }

    OrvTest::ChildProcess Spawn(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {ORV_HOST_PATH};
        all.insert(all.end(), args.begin(), args.end());
        return OrvTest::SpawnChild(all);
    }

    // Kills the command at a moment from 0 to 1.2 times took, or, every
    // third time, from 0 to the share of took after ready() first holds:
    // moments drawn from the whole run can all miss a short phase.
    void KillAt(const std::vector<std::string>& args, Clock::duration took, const std::function<bool()>& ready,
                double share)
    {
        OrvTest::ChildProcess child = Spawn(args);
        const auto start = Clock::now();
        if (m_kills++ % 3 == 2)
        {
            while (!ready() && Clock::now() - start < std::chrono::seconds(5))
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            SleepFor(std::chrono::duration_cast<Clock::duration>(took * share));
        }
        else
            SleepFor(std::chrono::duration_cast<Clock::duration>(took * 1.2));
        OrvTest::ReapChild(child, true);
    }

    void SleepFor(Clock::duration most)
    {
        std::uniform_real_distribution<double> part(0.0, 1.0);
        std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(most * part(m_random)));
    }

    // Keeps what the next opening will take: the working store when a kill
    // left one, else the archive.
    std::string Sample(const std::string& name)
    {
        const std::string samples = m_dir + "/samples";
        std::error_code ec;
        fs::create_directories(samples, ec);
        const std::string store = Store();
        const std::string sample = samples + "/" + name + (store.empty() ? ".ovm" : "");
        if (store.empty())
            fs::copy_file(m_dir + "/p/cells.ovm", sample, ec);
        else
            fs::copy(store, sample, fs::copy_options::recursive, ec);
        EXPECT_FALSE(ec) << ec.message();
        return sample;
    }

    // What runs of this project left that no opening would remove.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> left;
        const std::string store = Store();
        if (!store.empty())
            for (const char* tag : {".restoring-", ".removed-"})
                for (const std::string& name : Starting(m_data, fs::path(store).filename().string() + tag))
                    left.push_back(name);
        for (const std::string& name : Starting(m_dir + "/p", "cells.ovm.tmp"))
            left.push_back(name);
        for (const std::string& name : Starting(m_dir + "/p", ".cells.bak.tmp-"))
            left.push_back(name);
        return left;
    }

    std::mt19937 m_random;
    std::string m_dir, m_data;
    int m_kills = 0;
};
} // namespace

TEST_F(KilledCommands, MaskImportLandsWholeOrNotAtAll)
{
    for (const char* tag : {"old", "new"})
        ASSERT_EQ(OrvTest::RunPython(kWriteTable, {m_dir + "/" + tag + ".csv", tag, std::to_string(kMasks)}).exitCode,
                  0);
    const OrvTest::ProcessResult first = HostTest::Orvane("masks " + Q(Project()) + " import " + Q(m_dir + "/old.csv"));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    Save();
    const std::vector<std::string> import = {"masks", Project(), "import", m_dir + "/new.csv"};
    const Clock::duration took = Time(import);
    std::vector<std::string> args = {std::to_string(kMasks)};
    for (int i = 0; i < kKills; ++i)
    {
        SCOPED_TRACE("kill " + std::to_string(i));
        Reset();
        // Aimed: from the moment the store is restored.
        KillAt(import, took, [&] { return !Store().empty(); }, 0.6);
        const std::string sample = Sample("masks" + std::to_string(i));
        const std::string exported = m_dir + "/samples/masks" + std::to_string(i) + ".csv";
        const OrvTest::ProcessResult next = HostTest::Orvane("masks " + Q(Project()) + " export " + Q(exported));
        ASSERT_EQ(next.exitCode, 0) << next.output;
        EXPECT_EQ(Leftovers(), std::vector<std::string>());
        args.push_back(sample + "=" + exported);
    }
    const OrvTest::ProcessResult check = OrvTest::RunPython(kCheckMasks, args);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    std::cout << kKills << " kills: " << check.output;
}

TEST_F(KilledCommands, MoleculeAddLandsWholeOrNotAtAll)
{
    // 40,000 atoms: the record takes a while to make from the cache file.
    ASSERT_EQ(OrvTest::RunPython(R"PY(
import sys
lines, n = [], 0
for r in range(1, 8001):
    for a, (name, element) in enumerate([(' N  ', 'N'), (' CA ', 'C'), (' C  ', 'C'), (' O  ', 'O'), (' CB ', 'C')]):
        n += 1
        lines.append('ATOM  %5d %s ALA %s%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s' % (
            n % 100000, name, 'ABCD'[r % 4], r % 10000, r % 50 * 1.1 + a * 0.3, r // 50 % 50 * 1.2,
            r // 2500 * 1.3 + a * 0.2, element))
open(sys.argv[1], 'w').write('\n'.join(lines) + '\nEND\n')
)PY",
                                 {m_dir + "/big.pdb"})
                  .exitCode,
              0);
    Save();
    const std::string cache = m_data + "/ProgramData/BIG.bin";
    const std::vector<std::string> add = {"molecules", Project(), "add", m_dir + "/big.pdb"};
    const Clock::duration took = Time(add);
    // What a finished run stored.
    const std::string referenceBin = OrvTest::ReadFile(cache);
    ASSERT_FALSE(referenceBin.empty());
    const OrvTest::ProcessResult record = OrvTest::RunPython(R"PY(
import sys, tempfile, zipfile
import plyvel
folder = tempfile.mkdtemp()
zipfile.ZipFile(sys.argv[1]).extractall(folder)
open(sys.argv[2], 'wb').write(plyvel.DB(folder).get(b'default::embeddedPDBs::BIG'))
)PY",
                                                             {m_dir + "/p/cells.ovm", m_dir + "/reference.record"});
    ASSERT_EQ(record.exitCode, 0) << record.output;

    std::vector<std::string> args = {m_dir + "/reference.record"};
    for (int i = 0; i < kKills; ++i)
    {
        SCOPED_TRACE("kill " + std::to_string(i));
        Reset();
        std::error_code ec;
        fs::remove(cache, ec);
        // Aimed: from the moment the cache file is in place.
        KillAt(add, took, [&] { return fs::exists(cache); }, 0.5);
        args.push_back(Sample("molecule" + std::to_string(i)));
        // The cache file is the whole one or none.
        if (fs::exists(cache))
            EXPECT_TRUE(OrvTest::ReadFile(cache) == referenceBin);
        const OrvTest::ProcessResult next = HostTest::Headless("molecules " + Q(Project()) + " list");
        EXPECT_EQ(next.exitCode, 0) << next.output;
        EXPECT_EQ(next.output.find("no record"), std::string::npos) << next.output;
        EXPECT_EQ(Leftovers(), std::vector<std::string>());
    }
    const OrvTest::ProcessResult check = OrvTest::RunPython(kCheckMolecule, args);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    std::cout << kKills << " kills: " << check.output;
}

// Openings killed while they restore the store, and what other runs left:
// the next opening removes this project's leftovers, and keeps another
// project's, those of runs that still hold them, and a store put aside
// because it did not open.
TEST_F(KilledCommands, NextOpeningRemovesItsOwnLeftoversOnly)
{
    ASSERT_EQ(OrvTest::RunPython(kWriteTable, {m_dir + "/old.csv", "old", std::to_string(kMasks)}).exitCode, 0);
    ASSERT_EQ(HostTest::Orvane("masks " + Q(Project()) + " import " + Q(m_dir + "/old.csv")).exitCode, 0);
    const std::vector<std::string> look = {"masks", Project(), "export", m_dir + "/look.csv"};
    int restoring = 0;
    std::string storeName;
    for (int i = 0; i < 4; ++i)
    {
        OrvTest::ChildProcess child = Spawn(look);
        const auto start = Clock::now();
        while (Starting(m_data, ".cells_").empty() && Clock::now() - start < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        OrvTest::ReapChild(child, true);
        for (const std::string& name : Starting(m_data, ".cells_"))
        {
            restoring += name.find("_meta.restoring-") != std::string::npos ? 1 : 0;
            storeName = name.substr(0, name.find("_meta") + 5);
        }
        // A store restored whole is the next opening's; no other is left.
        std::error_code ec;
        if (!Store().empty())
            fs::remove_all(Store(), ec);
    }
    std::cout << restoring << " of 4 kills left a restore under way" << std::endl;
    ASSERT_FALSE(storeName.empty());
    const auto folder = [](const std::string& path) {
        fs::create_directories(path);
        OrvTest::WriteFile(path + "/000003.log", "left");
    };
    folder(m_data + "/" + storeName + ".restoring-Dead01");
    folder(m_data + "/" + storeName + ".removed-Dead02");
    folder(m_data + "/" + storeName + ".restoring-Held01");
    folder(m_data + "/" + storeName + ".unreadable-1700000000-Kept01");
    folder(m_data + "/.other_0123456789abcdef_meta.restoring-Other1");
    folder(m_data + "/" + storeName + ".restoring-Longer1");
    OrvTest::WriteFile(m_dir + "/p/cells.ovm.tmp", "half an archive");
    OrvTest::WriteFile(m_dir + "/p/.cells.bak.tmp-Dead03", "half a backup");
    OrvTest::WriteFile(m_dir + "/p/other.ovm.tmp", "another project's");
    OrvTest::ChildProcess holder =
        OrvTest::SpawnChild({ORV_PYTHON, "-c", kHold, m_data + "/" + storeName + ".restoring-Held01"});
    ASSERT_TRUE(OrvTest::WaitForLine(holder, "held", 20));

    OrvTest::ProcessResult next = HostTest::Orvane("masks " + Q(Project()) + " export " + Q(m_dir + "/next.csv"));
    ASSERT_EQ(next.exitCode, 0) << next.output;
    EXPECT_EQ(OrvTest::RunCommand("tail -n +2 " + Q(m_dir + "/next.csv") + " | wc -l").output,
              std::to_string(kMasks) + "\n");
    std::vector<std::string> kept = Starting(m_data, storeName + ".");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{storeName + ".restoring-Held01", storeName + ".restoring-Longer1",
                                              storeName + ".unreadable-1700000000-Kept01"}));
    EXPECT_EQ(Starting(m_data, ".other_").size(), 1u);
    EXPECT_EQ(Starting(m_dir + "/p", "cells.ovm.tmp"), std::vector<std::string>());
    EXPECT_EQ(Starting(m_dir + "/p", ".cells.bak.tmp-"), std::vector<std::string>());
    EXPECT_EQ(Starting(m_dir + "/p", "other.ovm.tmp").size(), 1u);
    OrvTest::ReapChild(holder, true);

    // An archive being written is kept while its writer holds it.
    OrvTest::WriteFile(m_dir + "/p/cells.ovm.tmp", "an archive under way");
    holder = OrvTest::SpawnChild({ORV_PYTHON, "-c", kHold, m_dir + "/p/cells.ovm.tmp"});
    ASSERT_TRUE(OrvTest::WaitForLine(holder, "held", 20));
    next = HostTest::Orvane("masks " + Q(Project()) + " export " + Q(m_dir + "/next.csv"));
    EXPECT_EQ(next.exitCode, 0) << next.output;
    EXPECT_EQ(Starting(m_dir + "/p", "cells.ovm.tmp").size(), 1u);
    EXPECT_EQ(Starting(m_data, storeName + ".restoring-Held01").size(), 0u);
    OrvTest::ReapChild(holder, true);
    next = HostTest::Orvane("masks " + Q(Project()) + " export " + Q(m_dir + "/next.csv"));
    EXPECT_EQ(next.exitCode, 0) << next.output;
    EXPECT_EQ(Starting(m_dir + "/p", "cells.ovm.tmp"), std::vector<std::string>());
}
