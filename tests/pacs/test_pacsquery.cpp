// Study Root queries against dcmqrscp: the rows equal those pydicom reads
// from findscu's extracted responses for the same filter, in the same order.

#include <gtest/gtest.h>

#include <algorithm>

#include "pacstestsupport.h"

namespace
{
// One filter in two forms, entry for DICOMQuery and keys for findscu. Both must set the same
// condition, or the comparison of rows means nothing.
struct Filter
{
    const char* label;
    DicomEntry entry;
    // The same keys for findscu.
    std::string keys;
};

// Gets the expected rows without using DICOMQuery: findscu extracts each response into a file in
// its working directory, hence the cd into a fresh folder, and the fixture prints those files as
// rows.
std::string FindscuRows(const std::string& keys)
{
    const std::string folder = OrvTest::MakeScratchDir("findscu");
    const PacsTest::Archive& archive = PacsTest::Archive::Get();
    const OrvTest::ProcessResult found = OrvTest::RunCommand(
        "cd " + OrvTest::ShellQuote(folder) + " && findscu -S -aet LOOKER -aec " + PacsTest::kArchiveTitle +
        " -k QueryRetrieveLevel=STUDY -k StudyInstanceUID -k StudyID -k StudyDescription " + keys +
        " --extract 127.0.0.1 " + std::to_string(archive.Port()) + " 2>&1");
    EXPECT_EQ(found.exitCode, 0) << found.output;
    const OrvTest::ProcessResult rows = PacsTest::Fixture({"rows", folder});
    EXPECT_EQ(rows.exitCode, 0) << rows.output;
    return rows.output;
}

TEST(PacsQuery, RowsEqualFindscusForEachFilter)
{
    PacsTest::UseSettings();
    const PacsTest::Archive& archive = PacsTest::Archive::Get();
    // The position in DicomEntry decides the key: "P1" in second place pairs with PatientID=P1,
    // the date in third with StudyDate and "CT" in sixth with ModalitiesInStudy.
    const Filter filters[] = {
        {"empty", DicomEntry{}, "-k PatientName -k PatientID -k StudyDate -k ModalitiesInStudy"},
        {"patient", DicomEntry{"", "P1", "", "", "", ""},
         "-k PatientName -k PatientID=P1 -k StudyDate -k ModalitiesInStudy"},
        {"date", DicomEntry{"", "", "20210101", "", "", ""},
         "-k PatientName -k PatientID -k StudyDate=20210101 -k ModalitiesInStudy"},
        {"modality", DicomEntry{"", "", "", "", "", "CT"},
         "-k PatientName -k PatientID -k StudyDate -k ModalitiesInStudy=CT"},
    };
    DICOMQuery query;
    for (const Filter& filter : filters)
    {
        SCOPED_TRACE(filter.label);
        std::string ours;
        // Builds the fixture's row format, six fields parted by tabs with a line break after each
        // row. As whole texts are compared, a different order of rows fails too.
        for (const DicomEntry& row : query.Query(archive.Server(), filter.entry))
            ours += row.studyID + "\t" + row.name + "\t" + row.id + "\t" + row.studyDate + "\t" +
                    row.studyDescription + "\t" + row.modality + "\n";
        EXPECT_EQ(ours, FindscuRows(filter.keys));
        // Two empty texts would also be equal, so a filter that matches nothing must not pass.
        EXPECT_FALSE(ours.empty());
    }
    // The row of a study carries its Study Instance UID, every study of the
    // archive is listed, and the one lacking Modalities in Study is among them.
    const std::vector<DicomEntry> all = query.Query(archive.Server(), DicomEntry{});
    // Equal sizes together with exactly one row per uid rule out both missing and surplus or
    // doubled rows.
    ASSERT_EQ(all.size(), archive.Studies().size());
    for (const PacsTest::Study& study : archive.Studies())
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const DicomEntry& row) { return row.studyID == study.uid; }),
                  1)
            << study.uid;
}

// A server that cannot be asked gives no rows and no exception, with the
// reason in the network log.
TEST(PacsQuery, AServerThatCannotBeAskedGivesNoRows)
{
    PacsTest::UseSettings();
    const PacsTest::Archive& archive = PacsTest::Archive::Get();
    // A server and the texts that must all appear in the log when it is queried.
    struct Case
    {
        DicomServerInfo server;
        std::vector<std::string> lines;
    };
    const std::string port = std::to_string(archive.Port());
    // The first three ports are no usable TCP port: no number, above 65535, and empty. The fourth
    // case reaches the archive under a title it does not serve, and its three lines show that the
    // echo and the query are reported as well as the negotiation. The last names a port without a
    // listener.
    const Case cases[] = {
        {DicomServerInfo{"x", PacsTest::kArchiveTitle, "127.0.0.1", "abc"}, {"Unable to query 127.0.0.1"}},
        {DicomServerInfo{"x", PacsTest::kArchiveTitle, "127.0.0.1", "70000"}, {"Unable to query"}},
        {DicomServerInfo{"x", PacsTest::kArchiveTitle, "127.0.0.1", ""}, {"Unable to query"}},
        {DicomServerInfo{"x", "NOSUCHAE", "127.0.0.1", port},
         {"Unable to negotiate association: ", "Could not process C-ECHO with the server: ",
          "Unable to retrieve all studies: "}},
        {DicomServerInfo{"x", PacsTest::kArchiveTitle, "127.0.0.1", std::to_string(PacsTest::FreePort())},
         {"Unable to negotiate association: "}},
    };
    DICOMQuery query;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.server.aeTitle + " " + c.server.port);
        // A new capture for each case, so a line logged by an earlier one cannot satisfy this one.
        PacsTest::StderrCapture capture;
        std::vector<DicomEntry> rows;
        EXPECT_NO_THROW(rows = query.Query(c.server, DicomEntry{}));
        const std::string log = capture.Finish();
        EXPECT_TRUE(rows.empty());
        for (const std::string& line : c.lines)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}
} // namespace
