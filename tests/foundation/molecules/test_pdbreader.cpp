// The PDB text reader against gemmi, its edge cases, and the residue bonds
// of the shipped dictionary against rdkit's residue templates.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <set>
#include <sstream>

#include "common/dialogrecorder.h"
#include "common/testsupport.h"
#include "foundation/molecules/pdbreader.h"
#include "moleculetesting.h"

namespace
{
using PDBReaderTest = testing::Test;

// An ATOM line with the given columns.
std::string AtomLine(int serial, const char* name, const char* residue, char chain, int sequence, const char* x,
                     const char* element = "")
{
    char line[128];
    std::snprintf(line, sizeof line, "ATOM  %5d %-4s %-3s %c%4d    %8s%8.3f%8.3f  1.00  0.00          %2s", serial,
                  name, residue, chain, sequence, x, 1.0, 2.0, element);
    return line;
}

std::string Bonds(const Residue& residue)
{
    std::set<std::string> pairs;
    for (const Bond& bond : residue.bonds)
    {
        std::string a = MolTest::Trimmed(bond.first.name, 4);
        std::string b = MolTest::Trimmed(bond.second.name, 4);
        if (b < a)
            std::swap(a, b);
        pairs.insert(a + "-" + b);
    }
    std::string text;
    for (const std::string& pair : pairs)
        text += (text.empty() ? "" : " ") + pair;
    return text;
}
} // namespace

TEST_F(PDBReaderTest, GemmiStructuresReadAsGemmiReadsThem)
{
    const std::string folder = OrvTest::MakeScratchDir("pdb-gemmi");
    MolTest::Oracle({"pdb-make", folder});
    // gemmi reads no carriage-return-only file: every variant is held to its
    // reading of the plain one.
    const std::string expected = MolTest::Oracle({"pdb-expect", folder + "/plain.pdb"});
    ASSERT_NE(expected.find("bond 5-9"), std::string::npos);
    std::vector<std::string> styles;
    for (const char* variant : {"plain.pdb", "noelement.pdb", "cr.pdb"})
    {
        SCOPED_TRACE(variant);
        PDBReader reader;
        Molecule* molecule = reader.Read(folder + "/" + variant);
        ASSERT_NE(molecule, nullptr);
        EXPECT_EQ(MolTest::CanonicalText(*molecule, true), expected);
        EXPECT_EQ(reader.GetParsingPercentage(), 100);
        // Both models in the same chains; a residue per change of number.
        ASSERT_EQ(molecule->chains.size(), 2u);
        EXPECT_EQ(molecule->chains[0].residues.size(), 8u);
        EXPECT_EQ(molecule->chains[1].residues.size(), 6u);
        std::string style;
        for (const Atom& atom : molecule->chains[1].atoms)
            style += std::string(atom.element.symbol, 2) + "/" + std::to_string(atom.element.red) + " ";
        styles.push_back(style);
        EXPECT_NE(style.find("ZN/125"), std::string::npos) << style;
    }
    EXPECT_EQ(styles[0], styles[1]);
    EXPECT_EQ(styles[0], styles[2]);
}

TEST_F(PDBReaderTest, ParseIntegerScansFromTheRight)
{
    const struct
    {
        const char* field;
        int64_t value;
    } cases[] = {{"  -12", -12}, {" 12 4", 4}, {"", 0}, {"00042", 42}, {"    7", 7}, {"1-2", -2}, {"99999", 99999}};
    for (const auto& c : cases)
        EXPECT_EQ(MoleculeReader::ParseInteger(c.field, std::strlen(c.field)), c.value) << "'" << c.field << "'";
}

TEST_F(PDBReaderTest, EdgeCases)
{
    const std::string folder = OrvTest::MakeScratchDir("pdb-edges");
    struct Case
    {
        const char* what;
        std::vector<std::string> lines;
        std::string expected; // symbols, residues, bonds or the notification
    };
    const std::vector<Case> cases = {
        {"column 78 alone", {AtomLine(1, " CA", "GLY", 'A', 1, "1.0", " C")}, "symbols C "},
        {"name CA without element columns", {AtomLine(1, " CA", "GLY", 'A', 1, "1.0").substr(0, 60)}, "symbols C "},
        {"name FE without element columns", {AtomLine(1, "FE", "HEM", 'A', 1, "1.0").substr(0, 60)}, "symbols FE"},
        {"short record", {"ATOM  "}, "symbols   "},
        {"blank x", {"REMARK", "HEADER", AtomLine(1, " CA", "GLY", 'A', 1, "")},
         "notification Error parsing \"PATH\".\nATOM record is malformed on line 3.\n"},
        {"x out of range", {"HETATM" + AtomLine(1, " CA", "GLY", 'A', 1, "1e99").substr(6)},
         "notification Error parsing \"PATH\".\nHETATM record is malformed on line 1.\n"},
        {"six partners, repeats",
         {AtomLine(1, " N", "GLY", 'A', 1, "1"), AtomLine(2, " CA", "GLY", 'A', 1, "1"),
          AtomLine(3, " C", "GLY", 'A', 1, "1"), AtomLine(4, " O", "GLY", 'A', 1, "1"),
          AtomLine(5, " N", "ALA", 'A', 2, "1"), AtomLine(6, " CA", "ALA", 'A', 2, "1"),
          "CONECT    1    2    3    4    5    6", "CONECT    1    2    3    4    5    6", "CONECT    2    1",
          "CONECT    6", "CONECT    6    5"},
         "bonds 1-2 1-3 1-4 1-5 6-5"},
        {"same number, not adjacent",
         {AtomLine(1, " N", "GLY", 'A', 1, "1"), AtomLine(2, " N", "ALA", 'A', 2, "1"),
          AtomLine(3, " CA", "GLY", 'A', 1, "1")},
         "residues GLY1 ALA2 GLY1"},
        {"residue name right-justified", {AtomLine(1, " O", " ZN", 'A', 1, "1"), AtomLine(2, " O", "  K", 'A', 2, "1")},
         "residues ZN1 K2"},
        {"chains come back",
         {AtomLine(1, " N", "GLY", 'A', 1, "1"), AtomLine(2, " N", "GLY", 'B', 1, "1"),
          AtomLine(3, " CA", "GLY", 'A', 1, "1")},
         "residues GLY1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = folder + "/edge.pdb";
        std::string text;
        for (const std::string& line : c.lines)
            text += line + "\n";
        OrvTest::WriteFile(path, text);
        OrvTest::ScopedDialogRecorder notifications;
        PDBReader reader;
        Molecule* molecule = reader.Read(path);
        const std::string kind = c.expected.substr(0, c.expected.find(' '));
        if (kind == "notification")
        {
            EXPECT_EQ(molecule, nullptr);
            std::string expected = c.expected.substr(13);
            expected.replace(expected.find("PATH"), 4, path);
            ASSERT_EQ(notifications->Texts().size(), 1u);
            EXPECT_EQ(notifications->Texts()[0], expected);
            continue;
        }
        ASSERT_NE(molecule, nullptr);
        EXPECT_TRUE(notifications->Texts().empty());
        std::string got = kind;
        if (kind == "symbols")
            got += " " + std::string(molecule->chains.at(0).atoms.at(0).element.symbol, 2);
        else if (kind == "bonds")
            for (const Bond& bond : molecule->connections)
                got += " " + std::to_string(bond.first.serial) + "-" + std::to_string(bond.second.serial);
        else
            for (const Residue& residue : molecule->chains.at(0).residues)
                got += " " + MolTest::Trimmed(residue.name, 3) + std::to_string(residue.sequenceNumber);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(PDBReaderTest, ConnectionsFindTheFirstAtomInChainOrder)
{
    // Serial 9 stands first in chain B, then again in chain A, which comes
    // first: connections made after that take chain A's atom.
    const std::string path = OrvTest::MakeScratchDir("pdb-serials") + "/serials.pdb";
    OrvTest::WriteFile(path, AtomLine(1, " N", "GLY", 'A', 1, "1") + "\n" + AtomLine(9, " N", "GLY", 'B', 1, "2") +
                                 "\nCONECT    1    9\n" + AtomLine(9, " CA", "GLY", 'A', 1, "3") + "\n" +
                                 AtomLine(4, " C", "GLY", 'A', 1, "4") + "\nCONECT    4    9\n");
    PDBReader reader;
    Molecule* molecule = reader.Read(path);
    ASSERT_NE(molecule, nullptr);
    ASSERT_EQ(molecule->connections.size(), 2u);
    EXPECT_EQ(molecule->connections[0].second.position.x, 2.0f);
    EXPECT_EQ(molecule->connections[1].second.position.x, 3.0f);
    EXPECT_EQ(molecule->FindAtomBySerial(9).position.x, 3.0f);
}

TEST_F(PDBReaderTest, MissingOrEmptyFileIsRefused)
{
    const std::string folder = OrvTest::MakeScratchDir("pdb-missing");
    OrvTest::WriteFile(folder + "/empty.pdb", "");
    for (const std::string& path : {folder + "/empty.pdb", folder + "/none.pdb"})
    {
        OrvTest::ScopedDialogRecorder notifications;
        PDBReader reader;
        EXPECT_EQ(reader.Read(path), nullptr);
        ASSERT_EQ(notifications->Texts().size(), 1u);
        EXPECT_EQ(notifications->Texts()[0], "Error parsing \"" + path + "\". File size is 0.\n");
    }
}

TEST_F(PDBReaderTest, ShippedDictionaryGivesRdkitTemplateBonds)
{
    const std::string folder = OrvTest::MakeScratchDir("pdb-peptide");
    MolTest::Oracle({"peptide", folder + "/peptide.pdb"});
    std::map<std::string, std::string> expected;
    std::istringstream lines(MolTest::Oracle({"rdkit-bonds"}));
    std::string line;
    while (std::getline(lines, line))
        expected[line.substr(0, 3)] = line.substr(4);
    ASSERT_EQ(expected.size(), 20u);

    PDBReader reader;
    Molecule* molecule = reader.Read(folder + "/peptide.pdb");
    ASSERT_NE(molecule, nullptr);
    ASSERT_EQ(molecule->chains.size(), 1u);
    ASSERT_EQ(molecule->chains[0].residues.size(), 20u);
    for (const Residue& residue : molecule->chains[0].residues)
    {
        const std::string name(residue.name, 3);
        EXPECT_EQ(Bonds(residue), expected[name]) << name;
        // Each dictionary bond once.
        std::set<std::pair<int64_t, int64_t>> seen;
        for (const Bond& bond : residue.bonds)
            EXPECT_TRUE(seen.insert({std::min(bond.first.serial, bond.second.serial),
                                     std::max(bond.first.serial, bond.second.serial)})
                            .second)
                << name;
    }
}

TEST_F(PDBReaderTest, DictionaryNamesMatchWithOrWithoutTheLeadingBlank)
{
    PDBReader reader;
    for (const char* atomName : {" CA ", "CA  "})
    {
        Residue residue;
        std::memcpy(residue.name, "GLY", 3);
        Atom ca;
        std::memcpy(ca.name, atomName, 4);
        ca.serial = 2;
        Atom n;
        std::memcpy(n.name, " N  ", 4);
        n.serial = 1;
        residue.atoms = {n, ca};
        reader.CompleteResidue(residue);
        EXPECT_EQ(Bonds(residue), "CA-N") << atomName;
    }
    // A name the dictionary lacks keeps no bonds, with a log line.
    OrvTest::LogCapture log;
    Residue unknown;
    std::memcpy(unknown.name, "QQQ", 3);
    unknown.atoms.resize(2);
    reader.CompleteResidue(unknown);
    EXPECT_TRUE(unknown.bonds.empty());
    EXPECT_NE(log.Text().find("Residue information for \"QQQ\" not found in HET Dictionary"), std::string::npos)
        << log.Text();
    MoleculeReader::ResidueInfo info;
    EXPECT_FALSE(reader.FindResidueInfo("QQQ", info));
    ASSERT_TRUE(reader.FindResidueInfo("HOH", info));
    EXPECT_EQ(info.atomCount, 1u);
}

TEST_F(PDBReaderTest, CancelFromAnotherThreadEndsTheRead)
{
    const std::string folder = OrvTest::MakeScratchDir("pdb-cancel");
    std::string text;
    for (int i = 1; i <= 400000; ++i)
        text += AtomLine(i % 99999 + 1, " CA", "GLY", static_cast<char>('A' + i % 20), i / 20, "1.5", " C") + "\n";
    OrvTest::WriteFile(folder + "/big.pdb", text);
    PDBReader reader;
    auto result = std::async(std::launch::async, [&reader, &folder] { return reader.Read(folder + "/big.pdb"); });
    while (reader.GetParsingPercentage() == 0 && result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    {
    }
    reader.Cancel();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), nullptr);
    EXPECT_LT(reader.GetParsingPercentage(), 100);
    // A cancelled reader stays cancelled.
    EXPECT_EQ(reader.Read(folder + "/big.pdb"), nullptr);
}
