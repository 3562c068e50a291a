// The molecule record against python's struct, the element styles against
// the slot formula, and the search by serial.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "common/testsupport.h"
#include "foundation/molecules/pdbreader.h"
#include "moleculetesting.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
// The copies take fixed byte counts, so name must offer four characters and element and chain two
// each; shorter text has to come padded with blanks. The fourth residue-name character is an X, so
// a test can tell whether that character went through the record. The sequence number and the red
// value are derived from the serial.
Atom MakeAtom(const char* name, int64_t serial, const char* element, glm::vec3 position, const char* chain = "A ")
{
    Atom atom;
    std::memcpy(atom.name, name, 4);
    std::memcpy(atom.residueName, "HOHX", 4);
    atom.serial = serial;
    // This runs far past 32 bits: serial 650 gives -650000004550, so a field cut to 32 bits or
    // read as unsigned would show up in the compared text.
    atom.residueSequence = -serial * 1000000007;
    atom.position = position;
    std::memcpy(atom.chainId, chain, 2);
    std::memcpy(atom.element.symbol, element, 2);
    atom.element.red = static_cast<uint32_t>(serial);
    atom.element.green = 7;
    atom.element.blue = 255;
    atom.element.radius = 0.775f;
    return atom;
}

// Builds two chains of two residues with three atoms each. Every atom is copied into its residue
// and into the chain's flat list, and the bonded ones once more into the bonds, because the record
// writes each of these places out in full.
Molecule SampleMolecule()
{
    Molecule molecule;
    molecule.name = "1abc";
    for (const char* id : {"A ", "BC"})
    {
        Chain chain;
        std::memcpy(chain.id, id, 2);
        for (int r = 0; r < 2; ++r)
        {
            Residue residue;
            std::memcpy(residue.name, r == 0 ? "GLY" : "DA ", 3);
            // The first residue gets -5000000000 and the second 0, which covers a negative value
            // beyond 32 bits as well as zero.
            residue.sequenceNumber = (r - 1) * 5000000000ll;
            for (int a = 0; a < 3; ++a)
            {
                // The serial is ten times the id's first character plus the atoms already in the
                // chain: chain "A " gives 650 to 655, chain "BC" 660 to 665. No two atoms share a
                // serial, so a swapped or repeated atom is visible in the text.
                const Atom atom = MakeAtom(a == 0 ? " CA " : "HD21", chain.atoms.size() + 10 * id[0], "C ",
                                           glm::vec3(1.5f * a, -0.1f, 3e7f), id);
                residue.atoms.push_back(atom);
                chain.atoms.push_back(atom);
            }
            residue.bonds.push_back(Bond{residue.atoms[0], residue.atoms[2]});
            chain.residues.push_back(residue);
        }
        molecule.chains.push_back(chain);
    }
    // Joins atom 651 of the first chain to atom 664 of the second, so the link crosses both chains
    // and residues.
    molecule.connections.push_back(Bond{molecule.chains[0].atoms[1], molecule.chains[1].atoms[4]});
    return molecule;
}

// The symbol and name fields are plain character arrays without a closing null, so the length has
// to be passed along.
std::string Hex(const char* text, size_t size)
{
    return MolTest::Hex(std::string(text, size));
}

// The same text as the oracle's record decoder prints, from our molecule.
std::string RecordText(const Molecule& molecule, size_t size)
{
    // Floats are printed as hex, so the comparison is exact to the bit and not subject to decimal
    // rounding. The residue name is printed with three characters, the part that the record
    // stores.
    const auto atom = [](const Atom& a) {
        std::ostringstream out;
        out << Hex(a.name, 4) << "|" << Hex(a.residueName, 3) << "|" << a.serial << "|" << a.residueSequence << "|"
            << MolTest::FloatHex(a.position.x) << "|" << MolTest::FloatHex(a.position.y) << "|"
            << MolTest::FloatHex(a.position.z) << "|" << Hex(a.chainId, 2) << "|" << Hex(a.element.symbol, 2) << "|"
            << a.element.red << "," << a.element.green << "," << a.element.blue << "|"
            << MolTest::FloatHex(a.element.radius);
        return out.str();
    };
    std::ostringstream out;
    out << "molecule 1 " << MolTest::Hex(molecule.name) << "\n";
    for (const Chain& chain : molecule.chains)
    {
        out << "chain 1 " << Hex(chain.id, 2) << "\n";
        for (const Atom& a : chain.atoms)
            out << "  atom " << atom(a) << "\n";
        for (const Residue& residue : chain.residues)
        {
            out << "  residue 1 " << Hex(residue.name, 3) << " " << residue.sequenceNumber << "\n";
            for (const Bond& bond : residue.bonds)
                out << "    bond 1 " << atom(bond.first) << " / " << atom(bond.second) << "\n";
            for (const Atom& a : residue.atoms)
                out << "    atom " << atom(a) << "\n";
        }
    }
    for (const Bond& bond : molecule.connections)
        out << "connection 1 " << atom(bond.first) << " / " << atom(bond.second) << "\n";
    // The caller passes the byte count of the whole file, so surplus or lacking bytes show even
    // when all decoded values agree.
    out << "size " << size << "\n";
    return out.str();
}

// An ASSERT needs a function returning void and leaves just this helper, so a caller carries on
// after a failed open. The handle goes out of scope on return, before the callers look at the
// file.
void WriteTo(const std::string& path, const Molecule& molecule)
{
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_WRITE, QX::Location::WorkingDir);
    ASSERT_TRUE(file.Valid());
    WriteMolecule(file, molecule);
}

// Exceptions from ReadMolecule pass straight through; the test with damaged records relies on
// catching them outside.
void ReadFrom(const std::string& path, Molecule& molecule)
{
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    ASSERT_TRUE(file.Valid());
    ReadMolecule(file, molecule);
}
} // namespace

TEST(MoleculeRecord, PythonStructDecodesTheWrittenRecord)
{
    const std::string folder = OrvTest::MakeScratchDir("record-decode");
    Molecule molecule = SampleMolecule();
    // The fourth residue-name character is not stored.
    ASSERT_EQ(molecule.chains[0].atoms[0].residueName[3], 'X');
    WriteTo(folder + "/mol.bin", molecule);
    const size_t size = OrvTest::ReadFile(folder + "/mol.bin").size();
    // 16 header bytes, 2 chains of (10 + 6 atoms + 4 + 2 residues of (19 + 1 bond + 4 + 3 atoms)) and one
    // connection.
    EXPECT_EQ(size, 16u + 4 + 2 * (10 + 6 * 63 + 4 + 2 * (19 + 130 + 4 + 3 * 63)) + 130);
    // The oracle decodes the file on its own, so an error made alike in WriteMolecule and
    // ReadMolecule, which a round trip would hide, is caught here.
    EXPECT_EQ(MolTest::Oracle({"record-decode", folder + "/mol.bin"}), RecordText(molecule, size));

    Molecule read;
    read.selected = true;
    ReadFrom(folder + "/mol.bin", read);
    for (Chain& chain : molecule.chains)
    {
        for (Atom& atom : chain.atoms)
            atom.residueName[3] = ' ';
        for (Residue& residue : chain.residues)
        {
            for (Atom& atom : residue.atoms)
                atom.residueName[3] = ' ';
            for (Bond& bond : residue.bonds)
                bond.first.residueName[3] = bond.second.residueName[3] = ' ';
        }
    }
    for (Bond& bond : molecule.connections)
        bond.first.residueName[3] = bond.second.residueName[3] = ' ';
    EXPECT_EQ(RecordText(read, size), RecordText(molecule, size));
}

TEST(MoleculeRecord, EmptyMoleculeIsSixteenBytes)
{
    const std::string folder = OrvTest::MakeScratchDir("record-empty");
    WriteTo(folder + "/empty.bin", Molecule());
    // Four little-endian 32-bit numbers: a leading 1, then zero for the name length, the chain
    // count and the connection count.
    EXPECT_EQ(MolTest::Hex(OrvTest::ReadFile(folder + "/empty.bin")), "01000000000000000000000000000000");
    EXPECT_EQ(MolTest::Oracle({"record-decode", folder + "/empty.bin"}), "molecule 1 \nsize 16\n");
}

TEST(MoleculeRecord, ReadsARecordWrittenByPython)
{
    const std::string folder = OrvTest::MakeScratchDir("record-encode");
    MolTest::Oracle({"record-encode", folder + "/py.bin"});
    Molecule molecule;
    ReadFrom(folder + "/py.bin", molecule);
    EXPECT_EQ(molecule.name, "mol");
    ASSERT_EQ(molecule.chains.size(), 1u);
    const Chain& chain = molecule.chains[0];
    EXPECT_EQ(std::string(chain.id, 2), "B ");
    ASSERT_EQ(chain.atoms.size(), 2u);
    ASSERT_EQ(chain.residues.size(), 1u);
    EXPECT_EQ(std::string(chain.residues[0].name, 3), "GLY");
    EXPECT_EQ(chain.residues[0].sequenceNumber, 7);
    ASSERT_EQ(chain.residues[0].bonds.size(), 1u);
    EXPECT_EQ(chain.residues[0].atoms.size(), 2u);
    const Atom& ca = chain.atoms[0];
    EXPECT_EQ(std::string(ca.name, 4), " CA ");
    // The record carries "GLY" alone; the fourth character comes back as a blank.
    EXPECT_EQ(std::string(ca.residueName, 4), "GLY ");
    EXPECT_EQ(ca.serial, 11);
    // Exact equality is fine here: 1.5, -2.25 and 3 have exact single-precision forms, and the
    // values further down are compared as the same nearest floats.
    EXPECT_EQ(ca.position, glm::vec3(1.5f, -2.25f, 3.0f));
    EXPECT_EQ(std::string(ca.element.symbol, 2), "C ");
    EXPECT_EQ(ca.element.red, 35u);
    EXPECT_EQ(ca.element.radius, 0.85f);
    EXPECT_EQ(chain.atoms[1].position.y, 1e-3f);
    ASSERT_EQ(molecule.connections.size(), 1u);
    // The ends are stored as 12 and then 11, against the order of the atoms in the chain, so a
    // reader that sorts or swaps them fails.
    EXPECT_EQ(molecule.connections[0].first.serial, 12);
    EXPECT_EQ(molecule.connections[0].second.serial, 11);
    // The pointer to the pick target is no part of the record and has to stay null after reading.
    EXPECT_EQ(ca.interactiveObject, nullptr);
}

TEST(MoleculeRecord, CutOrDamagedRecordsThrowWithoutHugeAllocations)
{
    const std::string folder = OrvTest::MakeScratchDir("record-damaged");
    WriteTo(folder + "/mol.bin", SampleMolecule());
    const std::string bytes = OrvTest::ReadFile(folder + "/mol.bin");
    // Every cut, and counts made huge or negative at the first chain, atom
    // and connection counts.
    std::vector<std::string> damaged;
    // The sample takes 2302 bytes, so this makes 329 cuts, from an empty file up to 2296 bytes. In
    // the failure message an index up to 328 therefore means a cut at seven times that index, 329
    // the record one byte short, and higher ones the altered counts.
    for (size_t cut = 0; cut < bytes.size(); cut += 7)
        damaged.push_back(bytes.substr(0, cut));
    damaged.push_back(bytes.substr(0, bytes.size() - 1));
    // Offset 4 holds the name length. The four-letter name fills bytes 8 to 11, so the chain count
    // sits at 12; the chain's leading number and its two-character id bring its atom count to 22.
    // The one connection takes the last 130 bytes, with its count in the four before them. Another
    // sample name or number of connections moves these offsets.
    for (size_t at : {size_t(4), size_t(12), size_t(22), bytes.size() - 134})
        for (int32_t count : {INT32_MAX, -1, 100000})
        {
            std::string copy = bytes;
            std::memcpy(&copy[at], &count, 4);
            damaged.push_back(copy);
        }
    for (size_t i = 0; i < damaged.size(); ++i)
    {
        OrvTest::WriteFile(folder + "/bad.bin", damaged[i]);
        Molecule molecule;
        molecule.name = "kept";
        // Only a runtime_error is caught. A bad_alloc or length_error from reserving room for an
        // unchecked count would escape and fail the test.
        try
        {
            ReadFrom(folder + "/bad.bin", molecule);
            ADD_FAILURE() << "damaged record " << i << " read";
        }
        catch (const std::runtime_error& error)
        {
            // Searching backwards from position 0 can match just at the start, so a result of 0
            // means that the message begins with this text.
            EXPECT_EQ(std::string(error.what()).rfind("IO Error. Failed on ", 0), 0u) << error.what();
        }
        // A read that fails must not have touched the target's name, however far it got.
        EXPECT_EQ(molecule.name, "kept");
    }
}

TEST(MoleculeRecord, WriteFailureThrows)
{
    const std::string folder = OrvTest::MakeScratchDir("record-readonly");
    // The file has to exist for the open below to succeed, so that the failure comes from writing
    // through a handle opened for reading.
    OrvTest::WriteFile(folder + "/ro.bin", "");
    QX::FileHandle file = QX::FileSystem::OpenFile(folder + "/ro.bin", QX::IFile::FILE_READ, QX::Location::WorkingDir);
    ASSERT_TRUE(file.Valid());
    EXPECT_THROW(WriteMolecule(file, SampleMolecule()), std::runtime_error);
}

TEST(MoleculeModel, ElementStylesFollowTheSlotFormula)
{
    PDBReader reader;
    std::istringstream expected(MolTest::Oracle({"styles"}));
    std::string line;
    size_t lines = 0;
    while (std::getline(expected, line))
    {
        // The first four hex digits of each line are the two symbol bytes to look up; the line is
        // then rebuilt from our answer and compared as a whole.
        const std::string bytes = OrvTest::FromHex(line.substr(0, 4));
        const ElementStyle style = reader.LookupElementStyle(bytes.data());
        std::ostringstream got;
        got << line.substr(0, 4) << " " << Hex(style.symbol, 2) << " " << style.red << " " << style.green << " "
            << style.blue << " " << MolTest::FloatHex(style.radius);
        ASSERT_EQ(got.str(), line);
        EXPECT_LT(MoleculeReader::StyleSlot(bytes.data()), MoleculeReader::k_styleSlots);
        ++lines;
    }
    // Without a minimum, an oracle that printed nothing would let the loop above pass unrun.
    EXPECT_GT(lines, 9000u);
    // Named cases: carbon, its shared slot, an unknown symbol.
    EXPECT_EQ(reader.LookupElementStyle("CV").red, 35u);
    EXPECT_EQ(reader.LookupElementStyle("P ").red, 254u);
    // The fallback style has a blank symbol and does not repeat the one that was asked for.
    const ElementStyle unknown = reader.LookupElementStyle("XX");
    EXPECT_EQ(std::string(unknown.symbol, 2), "  ");
    EXPECT_EQ(unknown.green, 204u);
    EXPECT_EQ(unknown.radius, 0.9f);
}

TEST(MoleculeModel, FindAtomBySerialTakesTheFirstInChainOrder)
{
    Molecule molecule;
    molecule.chains.resize(2);
    // Serial 5 is in both chains, and the x coordinate tells the two apart: 1 for the first chain,
    // 2 for the second. Serial 9 is in the second chain alone, so the search must go on past the
    // first.
    molecule.chains[0].atoms = {MakeAtom(" N  ", 0, "N ", {}), MakeAtom(" CA ", 5, "C ", {1, 0, 0})};
    molecule.chains[1].atoms = {MakeAtom(" O  ", 5, "O ", {2, 0, 0}), MakeAtom(" C  ", 9, "C ", {3, 0, 0})};
    EXPECT_EQ(molecule.FindAtomBySerial(5).position.x, 1.0f);
    EXPECT_EQ(molecule.FindAtomBySerial(9).position.x, 3.0f);
    // 0 never matches, even with an atom of serial 0; a miss is the empty atom.
    for (int64_t serial : {int64_t(0), int64_t(4)})
    {
        // A miss is recognised by serial 0, which is why 0 cannot also be a serial to search for.
        const Atom none = molecule.FindAtomBySerial(serial);
        EXPECT_EQ(none.serial, 0);
        EXPECT_EQ(std::string(none.name, 4), "    ");
        EXPECT_EQ(std::string(none.chainId, 2), "  ");
    }
}
