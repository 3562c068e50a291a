// The mmCIF reader against gemmi, its fast path against token reading, its
// edge cases, ParseRealFast against python's float(), and cancelling.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <sstream>

#include "common/dialogrecorder.h"
#include "common/testsupport.h"
#include "foundation/molecules/mmcifreader.h"
#include "moleculetesting.h"

namespace
{
using MmcifReaderTest = testing::Test;

const char* const k_atomSiteHead = "data_t\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
                                   "_atom_site.label_atom_id\n_atom_site.auth_comp_id\n_atom_site.label_asym_id\n"
                                   "_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
                                   "_atom_site.Cartn_z\n";

// Put together with the three cysteine atoms of EdgeCases, c1 joins serials 1 and 2 and c3 joins
// serials 3 and 2. NZ of residue 9 is not among those atoms, so c2 has to give no bond.
const char* const k_structConn = "loop_\n_struct_conn.id\n_struct_conn.ptnr1_label_atom_id\n"
                                 "_struct_conn.ptnr1_auth_seq_id\n_struct_conn.ptnr1_label_asym_id\n"
                                 "_struct_conn.ptnr2_label_atom_id\n_struct_conn.ptnr2_auth_seq_id\n"
                                 "_struct_conn.ptnr2_label_asym_id\n"
                                 "c1 SG 1 A SG 2 A\nc2 SG 1 A NZ 9 A\nc3 N 2 A SG 2 A\n";

// Writes one row with its values in the column order of k_atomSiteHead, so the two have to be
// changed together. The sequence number and x are taken as text, which lets a case pass "?" or
// "12.345(6)"; y and z are fixed at 2 and 3.
std::string Row(int serial, const char* element, const char* name, const char* residue, const char* chain,
                const char* sequence, const char* x = "1.0")
{
    return std::string("ATOM ") + std::to_string(serial) + " " + element + " " + name + " " + residue + " " + chain +
           " " + sequence + " " + x + " 2 3\n";
}

struct Read
{
    Molecule* molecule = nullptr;
    std::vector<std::string> notifications;
};

// The reader is static so that it outlives the call and the molecule can still be used by the
// test. The next call deletes that reader, so a result has to be examined before ReadText runs
// again.
Read ReadText(const std::string& text, const std::string& name = "edge.cif")
{
    const std::string path = OrvTest::ScratchRoot() + "/" + name;
    OrvTest::WriteFile(path, text);
    // The recorder lives only as long as this call, so the texts are taken from it before
    // returning and each result has just the notifications of its own read.
    OrvTest::ScopedDialogRecorder notifications;
    static MmcifReader* reader = nullptr;
    delete reader;
    reader = new MmcifReader();
    Read read;
    read.molecule = reader->Read(path);
    read.notifications = notifications->Texts();
    return read;
}

// Gives each chain as its two id bytes and a colon, then each residue as name and number, atom
// count and bond count. "A : GLY5/2/0" is chain "A " with GLY 5 holding two atoms and no bonds.
std::string Residues(const Molecule& molecule)
{
    std::string text;
    for (const Chain& chain : molecule.chains)
    {
        text += (text.empty() ? "" : " ") + std::string(chain.id, 2) + ":";
        for (const Residue& residue : chain.residues)
            text += " " + MolTest::Trimmed(residue.name, 3) + std::to_string(residue.sequenceNumber) + "/" +
                    std::to_string(residue.atoms.size()) + "/" + std::to_string(residue.bonds.size());
    }
    return text;
}
} // namespace

TEST_F(MmcifReaderTest, GemmiDocumentsAndPdbxFilesReadAsGemmiReadsThem)
{
    const std::string folder = OrvTest::MakeScratchDir("cif-gemmi");
    MolTest::Oracle({"cif-make", folder});
    {
        MmcifReader reader;
        Molecule* molecule = reader.Read(folder + "/gemmi.cif");
        ASSERT_NE(molecule, nullptr);
        EXPECT_EQ(MolTest::CanonicalText(*molecule, false), MolTest::Oracle({"cif-expect", folder + "/gemmi.cif"}));
        // Checked while the reader is still in scope, since the percentage is asked of the reader
        // and not of the molecule.
        EXPECT_GT(reader.GetParsingPercentage(), 90);
    }
    // The declared file is read by offsets, the undeclared one by tokens;
    // both give the text's own values, with the same residues and bonds.
    const std::string expected = OrvTest::ReadFile(folder + "/pdbx.expected");
    std::vector<std::string> residues;
    for (const char* name : {"pdbx.cif", "tokens.cif"})
    {
        SCOPED_TRACE(name);
        MmcifReader reader;
        Molecule* molecule = reader.Read(folder + "/" + name);
        ASSERT_NE(molecule, nullptr);
        EXPECT_EQ(MolTest::CanonicalText(*molecule, false), expected);
        EXPECT_EQ(reader.IsPdbxStyling(), std::string(name) == "pdbx.cif");
        // Every row of the declared file by offsets: nothing fell back.
        EXPECT_EQ(reader.GetColumnOffsets().empty(), std::string(name) != "pdbx.cif");
        // The residue texts are kept from both passes because each reader ends with its own pass;
        // the strings can then be compared after the loop.
        residues.push_back(Residues(*molecule));
        // The symbols are joined as two raw bytes per atom, so the last chain has to hold exactly
        // two zinc atoms with both letters filled in.
        std::string style;
        for (const Atom& atom : molecule->chains.back().atoms)
            style += std::string(atom.element.symbol, 2);
        EXPECT_EQ(style, "ZNZN");
    }
    EXPECT_EQ(residues[0], residues[1]);
    // This reads as MET with sequence number -1, four atoms and two bonds, and so covers a
    // negative residue number in both ways of reading.
    EXPECT_NE(residues[0].find("MET-1/4/2"), std::string::npos) << residues[0];
}

TEST_F(MmcifReaderTest, EdgeCases)
{
    // Serials 2 and 3 share residue 2, so a connection has to tell them apart by atom name as well
    // as by number and chain.
    const std::string cys = Row(1, "S", "SG", "CYS", "A", "1") + Row(2, "S", "SG", "CYS", "A", "2") +
                            Row(3, "N", "N", "CYS", "A", "2");
    // The first word of expected chooses what is compared, and the rest is the text the molecule
    // must give. PATH stands for the full path of the file, which is known only at run time. The
    // two struct_conn cases hold the same rows in a different order: bonds are expected only when
    // the connections come before the atoms.
    const struct
    {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"struct_conn first", std::string("data_t\n") + k_structConn + (k_atomSiteHead + 7) + cys,
         "bonds 1-2 3-2"},
        {"struct_conn last", k_atomSiteHead + cys + k_structConn, "bonds"},
        {"one residue per number and chain",
         k_atomSiteHead + Row(1, "C", "CA", "GLY", "A", "5") + Row(2, "C", "CB", "ALA", "A", "5"),
         "residues A : GLY5/2/0"},
        {"chain ids cut to two bytes",
         k_atomSiteHead + Row(1, "O", "O", "HOH", "AAA", "1") + Row(2, "O", "O", "HOH", "AAB", "2"),
         "residues AA: HOH1/1/0 HOH2/1/0"},
        {"missing type_symbol",
         "data_t\nloop_\n_atom_site.id\n_atom_site.label_atom_id\n_atom_site.auth_comp_id\n"
         "_atom_site.label_asym_id\n_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
         "_atom_site.Cartn_z\n1 N GLY A 1 1 2 3\n",
         "notification Error parsing \"PATH\".\nMissing column 'type_symbol' near line 11.\n"},
        {"broken text", std::string(k_atomSiteHead) + "ATOM 1 C 'CA\n", 
         "notification Error parsing \"PATH\".\nunterminated string near line 13.\n"},
        {"save frame", "data_t\nsave_x\n", "notification Error parsing \"PATH\".\nunexpected save_ keyword near line 2.\n"},
        {"coordinates",
         k_atomSiteHead + Row(1, "C", "C1", "X", "A", "1", "1.5E2") + Row(2, "C", "C2", "X", "A", "1", "+1.5") +
             Row(3, "C", "C3", "X", "A", "1", "12.345(6)") + Row(4, "C", "C4", "X", "A", "1", "1-2") +
             Row(5, "C", "C5", "X", "A", "1", "?") + Row(6, "C", "C6", "X", "A", "1", "."),
         "x 150 nan 12.345 -12 nan nan"},
        {"numbers", k_atomSiteHead + Row(0, "C", "C1", "X", "A", "?") + std::string("ATOM x C C2 X A -7 1 2 3\n"),
         "serials 0/0 0/-7"},
        {"single items",
         "data_t\n_atom_site.id 4\n_atom_site.type_symbol C\n_atom_site.label_atom_id \"C A\"\n"
         "_atom_site.auth_comp_id GLYX\n_atom_site.label_asym_id B\n_atom_site.auth_seq_id 3\n"
         "_atom_site.Cartn_x 1\n_atom_site.Cartn_y 2\n_atom_site.Cartn_z 3\n",
         "atom 'C A ' 'GLYX' 'B ' 4320"},
        {"one-letter symbol ending its row",
         "data_t\nloop_\n_atom_site.id\n_atom_site.label_atom_id\n_atom_site.auth_comp_id\n"
         "_atom_site.label_asym_id\n_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
         "_atom_site.Cartn_z\n_atom_site.type_symbol\n1 N GLY A 1 1 2 3 N\r\n",
         "atom 'N   ' 'GLY ' 'A ' 4e20"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Read read = ReadText(c.text);
        // The expectation "bonds" has no blank, so find gives npos and substr keeps the whole
        // word. That is how the case without any bond still reaches the right branch.
        const std::string kind = c.expected.substr(0, c.expected.find(' '));
        if (kind == "notification")
        {
            EXPECT_EQ(read.molecule, nullptr);
            ASSERT_EQ(read.notifications.size(), 1u);
            // Thirteen is the length of "notification" and the blank after it, so what remains is
            // the message itself.
            std::string expected = c.expected.substr(13);
            expected.replace(expected.find("PATH"), 4, OrvTest::ScratchRoot() + "/edge.cif");
            EXPECT_EQ(read.notifications[0], expected);
            // A failed read gives no molecule, so the case has to end here, before the checks
            // below use the pointer.
            continue;
        }
        ASSERT_NE(read.molecule, nullptr);
        EXPECT_TRUE(read.notifications.empty());
        const Molecule& molecule = *read.molecule;
        // The result is built as text starting with the same kind word, so one string comparison
        // serves every kind and also catches extra or missing items.
        std::ostringstream got;
        got << kind;
        if (kind == "bonds")
            for (const Bond& bond : molecule.connections)
                got << " " << bond.first.serial << "-" << bond.second.serial;
        else if (kind == "residues")
            got << " " << Residues(molecule);
        else if (kind == "x")
            for (const Atom& atom : molecule.chains.at(0).atoms)
                got << " " << atom.position.x;
        else if (kind == "serials")
            for (const Atom& atom : molecule.chains.at(0).atoms)
                got << " " << atom.serial << "/" << atom.residueSequence;
        else
        {
            // The fields are taken by their full width, not up to a terminator, so padding is
            // compared too: "C A" must come out as 'C A ' with a trailing blank. The element is
            // shown as hex, where 4320 is C and a blank; in the last case 4e20 shows that the
            // carriage return after N did not become the second letter.
            const Atom& atom = molecule.chains.at(0).atoms.at(0);
            got << " '" << std::string(atom.name, 4) << "' '" << std::string(atom.residueName, 4) << "' '"
                << std::string(atom.chainId, 2) << "' "
                << MolTest::Hex(std::string(atom.element.symbol, 2));
        }
        EXPECT_EQ(got.str(), c.expected);
    }
}

TEST_F(MmcifReaderTest, ModelsShareChainsAndCompleteResiduesAsTheyLeave)
{
    // Model 1: A GLY1, A GLY2, B HOH; model 2 again. Leaving B for A finds A
    // and completes nothing; A's GLY2 is completed again when GLY1 starts;
    // the last GLY2 is left when the file goes back to B, and never completed.
    std::string model;
    model += Row(1, "N", "N", "GLY", "A", "1") + Row(2, "C", "CA", "GLY", "A", "1");
    model += Row(3, "N", "N", "GLY", "A", "2") + Row(4, "C", "CA", "GLY", "A", "2");
    model += Row(5, "O", "O", "HOH", "B", "9");
    const Read read = ReadText(k_atomSiteHead + model + model);
    ASSERT_NE(read.molecule, nullptr);
    // GLY2/2/2 has two bonds for its two atoms because it is completed twice, while the last GLY2
    // has none. Both waters share number 9 and chain B, so they become one residue with two atoms.
    EXPECT_EQ(Residues(*read.molecule), "A : GLY1/2/1 GLY2/2/2 GLY1/2/1 GLY2/2/0 B : HOH9/2/0");
    // Chain A takes four atoms from each of the two models, and the second model adds to the same
    // chain instead of starting another.
    EXPECT_EQ(read.molecule->chains[0].atoms.size(), 8u);
}

TEST(ParseRealFast, EqualsPythonFloatRoundedToF32)
{
    const std::string folder = OrvTest::MakeScratchDir("reals");
    // This line has to stay ahead of the one that reads reals.txt, since the folder is new and the
    // oracle run is what fills it. The oracle's own output is the expected hex, one line for each
    // text.
    std::istringstream expected(MolTest::Oracle({"reals", folder + "/reals.txt", "20261215", "10000"}));
    std::istringstream texts(OrvTest::ReadFile(folder + "/reals.txt"));
    std::string text;
    std::string hex;
    size_t count = 0;
    size_t long_ = 0;
    // The loop ends with the shorter of the two streams, so a cut-off list would pass unnoticed
    // without the check on count below.
    while (std::getline(texts, text) && std::getline(expected, hex))
    {
        // The double is narrowed to float and compared as hex, so the match is exact, with no
        // tolerance for a last-bit difference.
        ASSERT_EQ(MolTest::FloatHex(static_cast<float>(ParseRealFast(text.c_str()))), hex) << text;
        ++count;
        // The comparison adds one for each text of twenty characters or more. The check below
        // keeps the sample from consisting almost wholly of short numbers.
        long_ += text.size() >= 20;
    }
    EXPECT_EQ(count, 10000u);
    EXPECT_GT(long_, 500u);
    // Named cases.
    EXPECT_EQ(ParseRealFast("1.5E2 "), 150.0);
    // A leading plus is not taken as a number, although python's float() accepts it, so this case
    // stands apart from the comparison above.
    EXPECT_TRUE(std::isnan(ParseRealFast("+1.5")));
    // Reading stops at the bracket, so the uncertainty in it does not touch the value. A minus
    // inside the number, as in the next case, does not stop it: the digits 1 and 2 still join to
    // 12 and the sign applies to the whole.
    EXPECT_EQ(static_cast<float>(ParseRealFast("12.345(6)")), 12.345f);
    EXPECT_EQ(ParseRealFast("1-2"), -12.0);
    EXPECT_EQ(ParseRealFast("-0.5\n"), -0.5);
    EXPECT_TRUE(std::isnan(ParseRealFast("?")));
    EXPECT_TRUE(std::isnan(ParseRealFast(".")));
    // Digits past the eighteenth still count in the magnitude.
    EXPECT_EQ(static_cast<float>(ParseRealFast("1234567890123456789012345")), 1.2345679e24f);
    EXPECT_EQ(static_cast<float>(ParseRealFast("0.0000000000000000000001234567890123456789")), 1.2345679e-22f);
}

TEST_F(MmcifReaderTest, CancelFromAnotherThreadEndsTheRead)
{
    std::string text = k_atomSiteHead;
    // Odd serials go to chain A and even ones to B, so a complete read would give 150000 atoms in
    // each. Changing chain on every row also makes the reader look up a chain each time.
    for (int i = 1; i <= 300000; ++i)
        text += Row(i, "C", "CA", "GLY", i % 2 ? "A" : "B", std::to_string(i / 3).c_str(), "12.500");
    const std::string path = OrvTest::ScratchRoot() + "/big.cif";
    OrvTest::WriteFile(path, text);
    MmcifReader reader;
    // The lambda holds references to reader and path. Both are declared before the future, whose
    // destructor waits for the thread, so they are still alive if an assertion leaves the test
    // early.
    auto result = std::async(std::launch::async, [&reader, &path] { return reader.Read(path); });
    // Cancelling before the first progress could test a read that had not begun. The loop also
    // ends when the read finishes by itself, so it cannot hang, and the wait of one millisecond
    // keeps it from spinning.
    while (reader.GetParsingPercentage() == 0 &&
           result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    {
    }
    reader.Cancel();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), nullptr);
    // The rows read so far stay with the reader.
    ASSERT_NE(reader.GetMolecule(), nullptr);
    // The first row is in chain A, so that is chain 0. Fewer than its full 150000 atoms shows that
    // the read stopped midway and did not merely drop its result at the end.
    EXPECT_LT(reader.GetMolecule()->chains.at(0).atoms.size(), 150000u);
}
