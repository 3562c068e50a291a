// Retrieves by C-MOVE from dcmqrscp into the private folder, checked by
// pydicom against the files the archive was loaded with and against DCMTK's
// own movescu; failures of setting up; and a peer that never answers while
// strangers and bad instances knock on the store port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <set>

#include "configsettings/configmanager.h"
#include "pacs/movescu.h"
#include "pacstestsupport.h"

namespace
{
namespace stdfs = std::filesystem;
using PacsTest::Archive;

// The error_code overload turns a folder that cannot be opened into an empty set instead of an
// exception, so an empty result does not prove that the folder exists. Being sorted, two sets can
// be compared whatever order the directory is read in.
std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : stdfs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(PacsRetrieve, EachStudyArrivesWholeAsTheArchiveHoldsIt)
{
    PacsTest::UseSettings();
    const Archive& archive = Archive::Get();
    DICOMQuery query;
    // Each pass loads into the same TempFolder, so files left from the study before would show up
    // as extra names against movescu's.
    for (const PacsTest::Study& study : archive.Studies())
    {
        SCOPED_TRACE(study.uid);
        ASSERT_TRUE(query.Load(archive.Server(), study.patient, study.uid));
        const std::string folder = DICOMQuery::TempFolder();
        struct stat info;
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // The mask leaves the permission bits: access for the owner and for nobody else.
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        // The last argument is the UID of Explicit VR Little Endian, the transfer syntax that the
        // dump below shows by name.
        const OrvTest::ProcessResult same = PacsTest::Fixture(
            {"compare", archive.SourceOf(study), folder, PacsTest::kArchiveTitle, "1.2.840.10008.1.2.1"});
        EXPECT_EQ(same.output, "SAME " + std::to_string(study.count) + "\n");

        const std::set<std::string> ours = Names(folder);
        ASSERT_FALSE(ours.empty());
        // One file is enough here to look at the meta header: (0002,0016) is the source title and
        // (0002,0010) the transfer syntax. -M leaves long values such as pixel data unloaded.
        const OrvTest::ProcessResult dump =
            OrvTest::RunCommand("dcmdump -M " + OrvTest::ShellQuote(folder + "/" + *ours.begin()));
        EXPECT_TRUE(Contains(dump.output, "(0002,0016) AE [ARCHIVE]")) << dump.output;
        EXPECT_TRUE(Contains(dump.output, "(0002,0010) UI =LittleEndianExplicit")) << dump.output;

        // DCMTK's own movescu, asked for the same study, gets the same files.
        const std::string theirs = OrvTest::MakeScratchDir("movescu-" + study.uid);
        // MOVER is both the calling title and the move destination, and the archive's host table
        // ties it to MoverPort, so movescu has to listen on that port. -P selects the Patient Root
        // model, in which a query at study level also needs the PatientID.
        const OrvTest::ProcessResult moved = OrvTest::RunCommand(
            "movescu -P -aet " + std::string(PacsTest::kMoverTitle) + " -aem " + PacsTest::kMoverTitle + " -aec " +
            PacsTest::kArchiveTitle + " --port " + std::to_string(archive.MoverPort()) +
            " -k QueryRetrieveLevel=STUDY -k PatientID=" + study.patient + " -k StudyInstanceUID=" + study.uid +
            " -od " + OrvTest::ShellQuote(theirs) + " 127.0.0.1 " + std::to_string(archive.Port()) + " 2>&1");
        EXPECT_EQ(moved.exitCode, 0) << moved.output;
        EXPECT_EQ(Names(theirs), ours);
    }
}

// Each failure of a retrieve: its lines, the result true, the store port
// closed afterwards and a success that follows unaffected.
TEST(PacsRetrieve, FailuresAreReportedAndLeaveNothingOpen)
{
    PacsTest::UseSettings();
    const Archive& archive = Archive::Get();
    const PacsTest::Study& study = archive.Studies()[1];
    DICOMQuery query;
    // The values in which a call departs from a working one, and the texts its log must contain.
    // holdStorePort makes the test occupy the store port itself.
    struct Case
    {
        const char* label;
        std::string calledTitle;
        std::string ownTitle;
        bool holdStorePort;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"wrong called AE", "NOSUCHAE", PacsTest::kOwnTitle, false,
         {"Association Rejected:", "Result: Rejected Permanent"}},
        {"store port in use", PacsTest::kArchiveTitle, PacsTest::kOwnTitle, true, {"cannot create network: "}},
        // The archive does not know this destination: 0xA801.
        {"unknown destination", PacsTest::kArchiveTitle, "STRANGER", false,
         {"Move response with error status (Refused: MoveDestinationUnknown)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // A good retrieve before each failure shows that the archive answers and that the previous
        // case left nothing behind.
        ASSERT_TRUE(query.Load(archive.Server(), study.patient, study.uid));
        // Read after the load, which opens an association of its own.
        const int associationsBefore = archive.Associations();
        int held = -1;
        if (c.holdStorePort)
        {
            // A listener of the test's own on the store port keeps the retrieve from opening its
            // own there.
            held = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(PacsTest::StorePort()));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
            ASSERT_EQ(::listen(held, 1), 0);
        }
        std::string called = c.calledTitle;
        PacsTest::StderrCapture capture;
        // True means failure here, the reverse of DICOMQuery::Load, which returns true on success.
        const bool failed = RetrieveDICOM("127.0.0.1", static_cast<unsigned>(archive.Port()), called,
                                          static_cast<unsigned>(PacsTest::StorePort()), c.ownTitle, study.patient,
                                          study.uid);
        const std::string log = capture.Finish();
        // Has to come before the CanBind check, which would otherwise find the port taken by the
        // test itself.
        if (held >= 0)
            ::close(held);
        EXPECT_TRUE(failed);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Contains(log, line)) << line << "\n" << log;
        EXPECT_TRUE(PacsTest::CanBind(PacsTest::StorePort()));
        if (c.holdStorePort)
        {
            // The count is unchanged because the store port is opened before the archive is
            // contacted; if it cannot be opened, no association is made.
            EXPECT_EQ(archive.Associations(), associationsBefore);
        }
    }
    // After all of them, a retrieve runs through again.
    EXPECT_TRUE(query.Load(archive.Server(), study.patient, study.uid));
    EXPECT_EQ(Names(DICOMQuery::TempFolder()).size(), static_cast<size_t>(study.count));
}

TEST(PacsRetrieve, APortThatIsNoNumberIsAWarningAndAnEmptyFolder)
{
    PacsTest::UseSettings();
    const Archive& archive = Archive::Get();
    DICOMQuery query;
    // Fills the folder first, so that finding it empty below proves that a failed load clears it.
    ASSERT_TRUE(query.Load(archive.Server(), "P2", archive.Studies()[1].uid));
    // "104x" would pass as 104 if trailing text were ignored, "-104" has a sign, and 65536 is one
    // above the highest port and would wrap to 0 in 16 bits.
    for (const char* port : {"abc", "", "-104", "104x", "65536"})
    {
        SCOPED_TRACE(port);
        DicomServerInfo server = archive.Server();
        server.port = port;
        OrvTest::LogCapture log;
        // Starts as true, so that the check for false passes only if Load really returned it.
        bool loaded = true;
        EXPECT_NO_THROW(loaded = query.Load(server, "P2", "1.2.3"));
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(Contains(log.Text(), "W: Could not load study 1.2.3 from 127.0.0.1.")) << log.Text();
        // Needed beside the next check, since Names gives an empty set for a missing folder too.
        EXPECT_TRUE(stdfs::is_directory(DICOMQuery::TempFolder()));
        EXPECT_TRUE(Names(DICOMQuery::TempFolder()).empty());
    }
}

// A peer that takes the C-MOVE and never answers: the call ends after the
// time-out. Meanwhile only the peer may store, only instances whose UIDs
// can be file names are written, and a sub-association aborted for a bad
// command makes way for the next one.
TEST(PacsRetrieve, ASilentPeerCannotHoldTheCallOrWriteOutside)
{
    // Long enough for the three knocks below on a loaded machine: each one
    // starts a process.
    const int timeout = 6;
    PacsTest::UseSettings(timeout);
    const Archive& archive = Archive::Get();
    const std::string scratch = OrvTest::MakeScratchDir("silent");
    ASSERT_EQ(PacsTest::Fixture({"baduid", scratch + "/bad.dcm"}).exitCode, 0);
    const std::string good = archive.SourceOf(archive.Studies()[0]) + "/000.dcm";

    OrvTest::ChildProcess peer;
    const std::vector<std::string> ports =
        OrvTest::SpawnServer(peer, {"/usr/bin/python3", ORV_PACS_FIXTURE, "peer"});
    ASSERT_EQ(ports.size(), 1u);

    const std::string folder = DICOMQuery::TempFolder();
    // RetrieveDICOM is called directly rather than through Load, so the test prepares the folder
    // itself. It must start empty for the count of files at the end to hold.
    stdfs::remove_all(folder);
    ::mkdir(folder.c_str(), 0700);
    const auto start = std::chrono::steady_clock::now();
    // Runs on its own thread because the call blocks until the time-out while the test sends to
    // the store port. The future's destructor waits for the thread, and as it is declared after
    // ports it is destroyed first, so the captured reference stays valid even if an ASSERT leaves
    // the test early.
    std::future<bool> retrieve = std::async(std::launch::async, [&]() {
        std::string called = "SLOWPACS";
        return RetrieveDICOM("127.0.0.1", static_cast<unsigned>(std::stoi(ports[0])), called,
                             static_cast<unsigned>(PacsTest::StorePort()), PacsTest::kOwnTitle, "P1", "1.2.3");
    });
    // Once the peer has the C-MOVE, the store port is already open and the knocks can begin.
    ASSERT_TRUE(OrvTest::WaitForLine(peer, "MOVE", 30)) << peer.all;
    // Redirects stderr for the whole process, so what the retrieve logs on its thread is caught as
    // well.
    PacsTest::StderrCapture capture;

    // The end shared by the storescu commands, which differ in calling title and file. The called
    // title is our own, as a real sub-association would use.
    const std::string store = " -aec " + std::string(PacsTest::kOwnTitle) + " 127.0.0.1 " +
                              std::to_string(PacsTest::StorePort()) + " ";
    // Comes from the same address as the peer, so the calling title alone makes the difference.
    const OrvTest::ProcessResult stranger =
        OrvTest::RunCommand("storescu -aet OTHER" + store + OrvTest::ShellQuote(good) + " 2>&1");
    EXPECT_NE(stranger.exitCode, 0);
    EXPECT_TRUE(Contains(stranger.output, "Association Rejected")) << stranger.output;

    // SLOWPACS is the title the retrieve called, so this association is accepted and the refusal
    // falls on the instance. -v prints the response that is checked.
    const OrvTest::ProcessResult badUid =
        OrvTest::RunCommand("storescu -v -aet SLOWPACS" + store + OrvTest::ShellQuote(scratch + "/bad.dcm") + " 2>&1");
    EXPECT_TRUE(Contains(badUid.output, "Received Store Response (Error: CannotUnderstand)")) << badUid.output;

    // 0x0020 in the log line expected below is a C-FIND request, which has no place on a store
    // association.
    const OrvTest::ProcessResult badCommand =
        PacsTest::Fixture({"badcommand", std::to_string(PacsTest::StorePort()), "SLOWPACS", PacsTest::kOwnTitle});
    EXPECT_EQ(badCommand.output, "ABORTED\n");

    // Same title and a good file: success shows that neither the refused instance nor the abort
    // stopped the listener.
    const OrvTest::ProcessResult next =
        OrvTest::RunCommand("storescu -v -aet SLOWPACS" + store + OrvTest::ShellQuote(good) + " 2>&1");
    EXPECT_TRUE(Contains(next.output, "Received Store Response (Success)")) << next.output;
    // The upper limit on the duration counts from here, since the knocks take time of their own;
    // the lower limit counts from start.
    const auto lastKnock = std::chrono::steady_clock::now();

    // A bounded wait of 6 + 5 = 11 seconds, so that a call that has not ended fails here before
    // get would block on it.
    ASSERT_EQ(retrieve.wait_for(std::chrono::seconds(timeout + 5)), std::future_status::ready);
    EXPECT_TRUE(retrieve.get());
    // Taken after get, when the retrieve has returned and its last lines are in the file.
    const std::string log = capture.Finish();
    for (const char* line : {"Sub-Association refused: calling AE title OTHER from 127.0.0.1",
                             "Expected C-ECHO or C-STORE request but received DIMSE command 0x0020",
                             "Move SCU Failed: DIMSE No data available"})
        EXPECT_TRUE(Contains(log, line)) << line << "\n" << log;
    EXPECT_LT(std::chrono::steady_clock::now() - lastKnock, std::chrono::seconds(timeout + 5));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(timeout));
    EXPECT_TRUE(OrvTest::WaitForLine(peer, "ENDED", 10)) << peer.all;
    OrvTest::ReapChild(peer, true);
    EXPECT_TRUE(PacsTest::CanBind(PacsTest::StorePort()));

    // Only the peer's good instance was written, under its own name.
    const std::set<std::string> names = Names(folder);
    ASSERT_EQ(names.size(), 1u);
    // The good file comes from the archive's first study, a CT study, and the name begins with the
    // modality.
    EXPECT_EQ(names.begin()->substr(0, 3), "CT.");
    // Searches the whole scratch tree, because a file written outside the folder would not appear
    // in names.
    for (const auto& entry : stdfs::recursive_directory_iterator(OrvTest::ScratchRoot()))
        EXPECT_NE(entry.path().filename(), "x") << entry.path();
}
} // namespace
