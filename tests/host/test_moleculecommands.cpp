// "orvane molecules PROJECT add|list|remove" on a converted project: a
// structure gemmi wrote goes in, and python reads the placement and the
// record back from the project's store (zipfile, plyvel, struct) as gemmi
// reads the file; the listing's counts are gemmi's and rdkit's; failures
// leave the store as it was; `orvane render` (under Xvfb) shows what was
// added.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commandscripts.h"
#include "common/testsupport.h"

using HostTest::Q;

namespace
{
OrvTest::ProcessResult Headless(const std::string& arguments)
{
    return OrvTest::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE " + Q(ORV_HOST_PATH) + " " +
                               arguments + " 2>&1 </dev/null");
}

std::string Oracle(const std::vector<std::string>& args)
{
    std::string command = Q(ORV_PYTHON) + " " + Q(std::string(ORV_MOLECULE_SCRIPTS) + "/oracle.py");
    for (const std::string& arg : args)
        command += " " + Q(arg);
    const OrvTest::ProcessResult result = OrvTest::RunCommand(command);
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    return result.output;
}

// The experiment's molecules as the store holds them: per name its
// placement, then its record's atoms and connections in the oracle's
// canonical lines.
const char* const kStore = R"PY(
import os, struct, sys, tempfile, zipfile
import plyvel
folder = tempfile.mkdtemp()
zipfile.ZipFile(sys.argv[1]).extractall(folder)
db = plyvel.DB(folder)
exp = sys.argv[2].encode()
ATOM = struct.Struct('<I4s3sqqfff2sI2sIIIf')
def text(b):
    return b.decode('latin-1').strip(' ')
def fhex(v):
    return struct.pack('<f', v).hex()
for key, value in db.iterator(prefix=exp + b'::pdb::'):
    name = key.split(b':')[-1]
    m = struct.unpack('<16f', value)
    print('placement', name.decode(), 'identity' if m == tuple(float(i % 5 == 0) for i in range(16)) else m)
    record = db.get(exp + b'::embeddedPDBs::' + name)
    if record is None:
        print('no record')
        continue
    at = 0
    def take(fmt):
        global at
        v = struct.unpack_from('<' + fmt, record, at)
        at += struct.calcsize('<' + fmt)
        return v
    def atom():
        global at
        v = ATOM.unpack_from(record, at)
        at += ATOM.size
        return v
    take('I')
    n, = take('i')
    at += n
    chains, = take('i')
    for _ in range(chains):
        _, cid = take('I2s')
        count, = take('i')
        for _ in range(count):
            a = atom()
            print('atom %s|%s|%d|%s|%d|%s|%s|%s' % (text(cid), text(a[2]), a[4], text(a[1]), a[3], fhex(a[5]),
                                                    fhex(a[6]), fhex(a[7])))
        residues, = take('i')
        for _ in range(residues):
            take('I3sq')
            bonds, = take('i')
            at += bonds * (4 + 2 * ATOM.size)
            count, = take('i')
            at += count * ATOM.size
    bonds, = take('i')
    for _ in range(bonds):
        take('I')
        a, b = atom(), atom()
        print('bond %d-%d' % (a[3], b[3]))
    assert at == len(record), (at, len(record))
)PY";

class MoleculeCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = OrvTest::MakeScratchDir("molecules");
        ASSERT_EQ(OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_CONVERSION_SCRIPTS) + "/makestack.py"),
                                     {m_dir + "/cells", "20", "10", "6", "uint8", "1", "3", "multipage"})
                      .exitCode,
                  0);
        const OrvTest::ProcessResult convert =
            Headless("convert " + Q(m_dir + "/cells.tif") + " -o " + Q(m_dir + "/p/cells.orv"));
        ASSERT_EQ(convert.exitCode, 0) << convert.output;
        m_project = m_dir + "/p/cells.orv";
        Oracle({"pdb-make", m_dir});
        OrvTest::RunCommand("cp " + Q(m_dir + "/plain.pdb") + " " + Q(m_dir + "/small.pdb"));
    }
    // Five waters of chain A in a row.
    void WriteWater()
    {
        std::string atoms;
        for (int i = 0; i < 5; ++i)
        {
            char line[96];
            std::snprintf(line, sizeof(line),
                          "HETATM%5d  O   HOH A%4d    %8.3f%8.3f%8.3f  1.00  0.00           O\n", i + 1, i + 1,
                          6.0 + 2.0 * i, 5.0, 8.0);
            atoms += line;
        }
        OrvTest::WriteFile(m_dir + "/water.pdb", atoms + "END\n");
    }
    std::string Store(const std::string& experiment = "default")
    {
        const OrvTest::ProcessResult read = OrvTest::RunPython(kStore, {m_dir + "/p/cells.ovm", experiment});
        EXPECT_EQ(read.exitCode, 0) << read.output;
        return read.output;
    }

    std::string m_dir;
    std::string m_project;
};
} // namespace

TEST_F(MoleculeCommands, AddedMoleculesAreStoredAsGemmiReadsThem)
{
    OrvTest::ProcessResult r = Headless("molecules " + Q(m_project) + " add " + Q(m_dir + "/small.pdb"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "added SMALL to experiment default\n");
    EXPECT_EQ(Store(), "placement SMALL identity\n" + Oracle({"pdb-expect", m_dir + "/small.pdb"}));

    // More molecules, then the list and a removal. Both models' atoms are
    // counted, and as bonds the CONECT pairs and the residues' template
    // bonds; the waters have one chain and no bond.
    OrvTest::RunCommand("cp " + Q(m_dir + "/plain.pdb") + " " + Q(m_dir + "/1abc.ent"));
    r = Headless("molecules " + Q(m_project) + " add " + Q(m_dir + "/1abc.ent"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    WriteWater();
    ASSERT_EQ(Headless("molecules " + Q(m_project) + " add " + Q(m_dir + "/water.pdb")).exitCode, 0);
    const std::string plain = Oracle({"pdb-list", "1ABC", m_dir + "/plain.pdb"});
    const std::string small = Oracle({"pdb-list", "SMALL", m_dir + "/small.pdb"});
    const std::string water = Oracle({"pdb-list", "WATER", m_dir + "/water.pdb"});
    EXPECT_EQ(water, "WATER: 1 chain, 5 residues, 5 atoms, 0 bonds\n");
    r = Headless("molecules " + Q(m_project) + " list");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, plain + small + water);
    // info counts what the store holds.
    const auto infoMolecules = [&]() {
        const std::string info = Headless("info --annotations " + Q(m_project)).output;
        const size_t at = info.find("  Molecules:");
        return at == std::string::npos ? info : info.substr(at, info.find('\n', at) + 1 - at);
    };
    EXPECT_EQ(infoMolecules(), "  Molecules:           3\n");
    // Names are found in any letters.
    r = Headless("molecules " + Q(m_project) + " remove small");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "removed SMALL\n");
    r = Headless("molecules " + Q(m_project) + " list");
    EXPECT_EQ(r.output, plain + water);
    EXPECT_EQ(infoMolecules(), "  Molecules:           2\n");
    ASSERT_EQ(Headless("molecules " + Q(m_project) + " remove WATER").exitCode, 0);
    EXPECT_EQ(Store(), "placement 1ABC identity\n" + Oracle({"pdb-expect", m_dir + "/plain.pdb"}));
}

// A placement without a record is listed as such; a record cut short fails
// the listing in one line of its own, the others still listed.
TEST_F(MoleculeCommands, ListSaysWhichRecordsAreMissingOrDoNotRead)
{
    for (const char* file : {"small.pdb", "plain.pdb"})
        ASSERT_EQ(Headless("molecules " + Q(m_project) + " add " + Q(m_dir + "/" + file)).exitCode, 0);
    const OrvTest::ProcessResult damage = OrvTest::RunPython(OrvTest::ReadFile(HostTest::k_annotationStore) + R"PY(
unpack_archive(sys.argv[1], sys.argv[1] + '.read')
db = plyvel.DB(sys.argv[1] + '.read')
record = db.get(b'default::embeddedPDBs::PLAIN')
db.close()
pack_archive(sys.argv[1], {b'default::embeddedPDBs::PLAIN': record[:len(record) // 2],
                           b'default::pdb::BARE': struct.pack('<16f', *[float(i % 5 == 0) for i in range(16)])}, True)
)PY",
                                                                 {m_dir + "/p/cells.ovm"});
    ASSERT_EQ(damage.exitCode, 0) << damage.output;
    const OrvTest::ProcessResult r = Headless("molecules " + Q(m_project) + " list");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(r.output);
    ASSERT_EQ(lines.size(), 3u) << r.output;
    EXPECT_EQ(lines[0], "BARE: no record in the project");
    EXPECT_EQ(lines[1].rfind("orvane: the record of PLAIN in " + m_project + " does not read: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2] + "\n", Oracle({"pdb-list", "SMALL", m_dir + "/small.pdb"}));
}

TEST_F(MoleculeCommands, FailuresSayWhyInOneLineAndChangeNothing)
{
    ASSERT_EQ(Headless("molecules " + Q(m_project) + " add " + Q(m_dir + "/small.pdb")).exitCode, 0);
    const std::string stored = Store();
    OrvTest::WriteFile(m_dir + "/broken.pdb", "ATOM      1  N   ALA A   1      xx.xxx  12.000  13.000  1.00  0.00\n");
    OrvTest::RunCommand("cp " + Q(m_dir + "/plain.pdb") + " " + Q(m_dir + "/caps.PDB"));
    // A bond dictionary in mmCIF: tables, but no atom_site.
    OrvTest::WriteFile(m_dir + "/bonds.cif", "data_bonds\nloop_\n_chem_comp_bond.comp_id\n_chem_comp_bond.atom_id_1\n"
                                            "_chem_comp_bond.atom_id_2\n_chem_comp_bond.value_order\n"
                                            "ALA N CA SING\nALA CA C SING\n");
    const struct
    {
        std::string arguments;
        int status;
    } failures[] = {
        {"add " + Q(m_dir + "/broken.pdb"), 1},
        {"add " + Q(m_dir + "/caps.PDB"), 1},
        {"add " + Q(m_dir + "/none.pdb"), 1},
        {"add " + Q(m_dir + "/bonds.cif"), 1},
        {"add --id ../x", 1},
        {"add --id 1ab/", 1},
        {"add " + Q(m_dir + "/small.pdb") + " --experiment nosuch", 1},
        {"remove NOSUCH", 1},
        {"add", 2},
        {"add " + Q(m_dir + "/small.pdb") + " --id 1ABC", 2},
        {"rename SMALL", 2},
    };
    for (const auto& failure : failures)
    {
        SCOPED_TRACE(failure.arguments);
        const OrvTest::ProcessResult r = Headless("molecules " + Q(m_project) + " " + failure.arguments);
        EXPECT_EQ(r.exitCode, failure.status) << r.output;
        if (failure.status == 1)
        {
            EXPECT_EQ(OrvTest::SplitLines(r.output).size(), 1u) << r.output;
            EXPECT_EQ(r.output.rfind("orvane: ", 0), 0u) << r.output;
        }
    }
    EXPECT_EQ(Store(), stored);
}

// `orvane render` shows the molecule above the volume: atoms in chain A's
// magenta (chain colouring is on by default) where the volume alone has none.
TEST_F(MoleculeCommands, RenderShowsTheMoleculesBesideTheVolume)
{
    ASSERT_EQ(HostTest::TurnTheSkyOff(), "");
    WriteWater();
    ASSERT_EQ(Headless("molecules " + Q(m_project) + " add " + Q(m_dir + "/water.pdb")).exitCode, 0);
    const char* const kMagenta = R"PY(
import sys
import numpy as np
from PIL import Image
p = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
r, g, b = p[:, :, 0], p[:, :, 1], p[:, :, 2]
print(int(np.count_nonzero((r > 90) & (b > 90) & (2 * g < np.minimum(r, b)))))
)PY";
    const auto magentaPixels = [&](const std::string& shot) {
        const OrvTest::ProcessResult r = OrvTest::RunCommand(
            Q(ORV_HOST_PATH) + " render " + Q(m_project) + " -o " + Q(shot) + " --size 320x240 --view top 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return std::atoi(OrvTest::RunPython(kMagenta, {shot}).output.c_str());
    };
    EXPECT_GT(magentaPixels(m_dir + "/with.png"), 10);
    ASSERT_EQ(Headless("molecules " + Q(m_project) + " remove WATER").exitCode, 0);
    EXPECT_EQ(magentaPixels(m_dir + "/without.png"), 0);
}
