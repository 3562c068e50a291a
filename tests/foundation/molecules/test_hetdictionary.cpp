// The residue dictionary tool: its files decoded by python's struct.
#include <gtest/gtest.h>

#include "common/testsupport.h"
#include "moleculetesting.h"

namespace
{
// The arguments go into a shell command as they stand, so a path that may hold spaces or quotes
// has to be passed through ShellQuote by the caller. Standard error is folded into standard
// output, which lets the tests look for usage and error messages in the one output text.
OrvTest::ProcessResult RunTool(const std::string& arguments)
{
    return OrvTest::RunCommand(std::string(ORV_HET_TOOL) + " " + arguments + " 2>&1");
}
} // namespace

TEST(HetDictionaryTool, WritesSortedEntriesFromAGemmiFile)
{
    const std::string folder = OrvTest::MakeScratchDir("het-gemmi");
    MolTest::Oracle({"het-make", folder + "/components.cif"});
    const OrvTest::ProcessResult run = RunTool(OrvTest::ShellQuote(folder + "/components.cif") + " -o " +
                                               OrvTest::ShellQuote(folder + "/out"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Each bond once, under its first atom; ABCD cannot be stored.
    EXPECT_EQ(MolTest::Oracle({"het-decode", folder + "/out"}),
              "DA  P   >O5'  O5' >C5'  C5' >\n"
              "GLY N   >CA   CA  >C    C   >O   ,OXT  O   > OXT >\n"
              "HOH O   >\n");
    // The row left out belongs to ABCD, which is why only DA, GLY and HOH count towards the three
    // residues.
    EXPECT_NE(run.output.find("3 residues, 1 rows with names too long left out"), std::string::npos) << run.output;
}

TEST(HetDictionaryTool, ShippedSubsetHasTheStandardResidues)
{
    const std::string decoded = MolTest::Oracle({"het-decode", ORV_HET_FOLDER});
    std::string names;
    // Each decoded line starts with the residue name padded to three characters, so the line for
    // DA adds "DA ," with its blank. The order of the names is checked along with their presence.
    for (const std::string& line : OrvTest::SplitLines(decoded))
        names += line.substr(0, 3) + ",";
    EXPECT_EQ(names, "A  ,ALA,ARG,ASN,ASP,C  ,CYS,DA ,DC ,DG ,DT ,G  ,GLN,GLU,GLY,HIS,HOH,ILE,LEU,LYS,MET,PHE,PRO,SER,"
                     "THR,TRP,TYR,U  ,VAL,");
    // Heavy atoms only.
    EXPECT_EQ(decoded.find(" H"), std::string::npos);
}

TEST(HetDictionaryTool, RefusesBadInput)
{
    const std::string folder = OrvTest::MakeScratchDir("het-bad");
    // The quote before A opens on the fifth line and is not closed, which gives the 5 in the
    // expected message. The second file is well formed but has no atom rows, so it has to fail
    // with a different message.
    OrvTest::WriteFile(folder + "/broken.cif", "data_X\nloop_\n_chem_comp_atom.comp_id\n_chem_comp_atom.atom_id\nX 'A\n");
    OrvTest::WriteFile(folder + "/none.cif", "data_X\n_chem_comp.id X\n");
    const struct
    {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"", "usage: orvhet <components.cif> -o <folder>"},
        {folder + "/broken.cif -o " + folder, "broken.cif: unterminated string near line 5"},
        {folder + "/none.cif -o " + folder, "none.cif: no chem_comp_atom rows"},
        {folder + "/missing.cif -o " + folder, "opening file for reading: No such file or directory"},
    };
    for (const auto& c : cases)
    {
        const OrvTest::ProcessResult run = RunTool(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}
