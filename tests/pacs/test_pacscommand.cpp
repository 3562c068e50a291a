// `orvane pacs` against the archive: the server added, a query, the loads of
// the CT study and of the MR study's two series, and `orvane convert` of what
// arrived, whose blocks equal pydicom's pixel arrays.

#include <gtest/gtest.h>

#include "host/hostcommands.h"
#include "pacstestsupport.h"

namespace
{
using HostTest::Orvane;
using HostTest::Q;

TEST(PacsCommand, QueryLoadAndConvertAStudy)
{
    PacsTest::UseSettings();
    const PacsTest::Archive& archive = PacsTest::Archive::Get();
    const PacsTest::Study& ct = archive.Studies()[0];
    const OrvTest::ProcessResult added =
        Orvane("pacs servers add archive ARCHIVE 127.0.0.1 " + std::to_string(archive.Port()));
    ASSERT_EQ(added.exitCode, 0) << added.output;
    EXPECT_EQ(Orvane("pacs servers").output, "archive\tARCHIVE\t127.0.0.1\t" + std::to_string(archive.Port()) + "\n");

    const OrvTest::ProcessResult found = Orvane("pacs query archive --id P1 --date 20200101");
    ASSERT_EQ(found.exitCode, 0) << found.output;
    EXPECT_EQ(found.output, "P1\tDoe^John\t20200101\t" + ct.uid + "\t\tCT study of P1\n");

    const OrvTest::ProcessResult loaded = Orvane("pacs load archive P1 " + ct.uid);
    ASSERT_EQ(loaded.exitCode, 0) << loaded.output;
    EXPECT_EQ(loaded.output, DICOMQuery::TempFolder() + "\n");

    const std::string out = OrvTest::MakeScratchDir("pacscommand");
    const OrvTest::ProcessResult converted = Orvane("convert " + Q(DICOMQuery::TempFolder()) + " -o " + Q(out + "/ct.orv"));
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    ASSERT_EQ(PacsTest::Fixture({"stack", archive.SourceOf(ct), out + "/ct.npy"}).exitCode, 0);
    EXPECT_EQ(HostTest::CheckProjectBlocks(out + "/ct.orv", out + "/ct.npy", ORV_CHECK_PROJECT), "ok\n");

    // The MR study of two series arrives as files named MR.<SOP Instance
    // UID>: each series converts whole.
    const PacsTest::Study& mr = archive.Studies()[1];
    ASSERT_EQ(Orvane("pacs load archive P2 " + mr.uid).exitCode, 0);
    for (const auto& series : {std::make_pair("1", "3 files"), std::make_pair("2", "2 files")})
    {
        const std::string orv = out + "/mr" + series.first + ".orv";
        const OrvTest::ProcessResult run =
            Orvane("convert " + Q(DICOMQuery::TempFolder()) + " --series " + series.first + " -o " + Q(orv));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("Files:       " + std::string(series.second) + " of series " + series.first),
                  std::string::npos)
            << run.output;
        const std::string npy = out + "/mr" + series.first + ".npy";
        ASSERT_EQ(PacsTest::Fixture({"stack", archive.SourceOf(mr), npy, series.first}).exitCode, 0);
        EXPECT_EQ(HostTest::CheckProjectBlocks(orv, npy, ORV_CHECK_PROJECT), "ok\n") << series.first;
    }

    // What cannot be done: one line, status 1; a server that does not
    // answer is no empty result.
    ASSERT_EQ(Orvane("pacs servers add closed ARCHIVE 127.0.0.1 " + std::to_string(PacsTest::FreePort())).exitCode, 0);
    for (const std::string& arguments : {std::string("pacs load archive P1 1.2.3.4.5"),
                                         std::string("pacs query elsewhere"), std::string("pacs query closed"),
                                         std::string("pacs servers remove elsewhere"),
                                         std::string("pacs servers add archive ARCHIVE 127.0.0.1 104"),
                                         std::string("pacs servers add other ARCHIVE 127.0.0.1 0")})
    {
        const OrvTest::ProcessResult run = Orvane(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments << "\n" << run.output;
        EXPECT_EQ(OrvTest::SplitLines(run.output).size(), 1u) << arguments << "\n" << run.output;
    }
    EXPECT_EQ(Orvane("pacs servers remove archive").exitCode, 0);
    EXPECT_EQ(Orvane("pacs servers remove closed").exitCode, 0);
    EXPECT_EQ(Orvane("pacs servers").output, "");
}
} // namespace
