// The molecule downloader against python servers on 127.0.0.1: the ".cif"
// fallback, failures that keep earlier files, identifiers refused before any
// request, local loads by extension, cancels at every stage, and cache files
// that gemmi's reading of the same structure must match.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <json/json.h>

#include "common/dialogrecorder.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/molecules/moleculardownloader.h"
#include "moleculetesting.h"
#include "online/http/service.h"
#include "online/http/httptestsupport.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Gives the full path of a name under one of the framework's locations. A failure to set up the
// root is recorded as a test failure but does not stop the caller, which then gets a path built
// from whatever root holds.
std::string In(QX::Location::Type location, const std::string& name)
{
    boost::filesystem::path root;
    EXPECT_TRUE(QX::FileSystem::EnsureLocationRoot(location, root));
    return (root / name).string();
}

std::string ProgramData(const std::string& name)
{
    return In(QX::Location::ProgramData, name);
}

std::string Documents(const std::string& name)
{
    return In(QX::Location::Documents, name);
}

// Asks the shell, so folders count as well as files. A failure to run the command also reads as
// "does not exist".
bool Exists(const std::string& path)
{
    return OrvTest::RunCommand("test -e " + OrvTest::ShellQuote(path)).exitCode == 0;
}

// The canonical text of a cache file, read back through the record.
std::string CachedText(const std::string& path, bool withBonds = false)
{
    Molecule molecule;
    QX::FileHandle file(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
    EXPECT_TRUE(file.Valid()) << path;
    // EXPECT_TRUE does not end the function, so the handle is tested again before it is read. The
    // empty text then fails the caller's comparison too.
    if (!file.Valid())
        return std::string();
    ReadMolecule(file, molecule);
    return MolTest::CanonicalText(molecule, withBonds);
}

// gemmi's structures of the oracle (gemmi.cif, plain.pdb, ...) in a folder.
std::string MadeStructures()
{
    // Both oracle runs write into the same new folder, so a test can take PDB and mmCIF structures
    // from one place.
    const std::string folder = OrvTest::MakeScratchDir("structures");
    MolTest::Oracle({"pdb-make", folder});
    MolTest::Oracle({"cif-make", folder});
    return folder;
}

// Runs the call on a thread; waits until ready() holds, cancels, and
// gives how long the call took to end after the cancel (or -1 when
// ready never came or the call did not end within 10 s).
double CancelWhen(MolecularDownloader& downloader, const std::function<bool()>& call,
                  const std::function<bool()>& ready, bool& result)
{
    // The async policy forces a thread of its own; a deferred call would not start until get() and
    // ready() could never become true.
    std::future<bool> running = std::async(std::launch::async, call);
    const auto limit = Clock::now() + std::chrono::seconds(20);
    while (!ready() && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The condition is asked once more because the loop may have ended on the time limit. A state
    // that held only for a moment therefore counts as not reached. The call is still waited for
    // here, so that it does not outlive the objects it uses.
    if (!ready())
    {
        running.wait();
        result = running.get();
        return -1.0;
    }
    // The clock is read before Cancel(), so time spent inside Cancel() itself counts towards the
    // limit the tests set.
    const auto cancelled = Clock::now();
    downloader.Cancel();
    // On a timeout result keeps the value the caller gave it, and the future's destructor still
    // waits for the call to end before the function returns.
    if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return -1.0;
    result = running.get();
    return std::chrono::duration<double>(Clock::now() - cancelled).count();
}

// A server whose replies the test sets by path.
class Download : public ::testing::Test
{
protected:
    // The replies file is written before the servers start and begins as an empty object. The
    // address of the test server then replaces the configured one, so that DownloadPDB asks for
    // /download/ and the file name.
    void SetUp() override
    {
        m_replies = OrvTest::MakeScratchDir("replies") + "/replies.json";
        OrvTest::WriteFile(m_replies, "{}");
        HttpTest::Servers::Options options;
        options.repliesFile = m_replies;
        m_servers = std::make_unique<HttpTest::Servers>(options);
        ASSERT_TRUE(m_servers->Running());
        ConfigManager::SetStringVariable("pdbDownloadUrl", m_servers->Url("/download/"));
    }

    // Answers gather in m_answers and the whole file is written again on each call, so earlier
    // names keep their replies. A second call for a name replaces its answer, which is how 2DEF
    // turns from 200 to 500 within one test.
    void Reply(const std::string& name, int code, const std::string& body = std::string(), int delayMs = 0)
    {
        m_answers["/download/" + name]["code"] = code;
        m_answers["/download/" + name]["body"] = body;
        m_answers["/download/" + name]["type"] = "chemical/x-pdb";
        m_answers["/download/" + name]["delay_ms"] = delayMs;
        OrvTest::WriteFile(m_replies, Json::FastWriter().write(m_answers));
    }

    // Lists the paths in the order given by the server's request log, so a test can check the
    // order of tries, or that nothing was asked at all.
    std::vector<std::string> RequestedPaths() const
    {
        std::vector<std::string> paths;
        for (const Json::Value& request : m_servers->Requests())
            paths.push_back(request["path"].asString());
        return paths;
    }

    std::string m_replies;
    Json::Value m_answers{Json::objectValue};
    std::unique_ptr<HttpTest::Servers> m_servers;
};
} // namespace

TEST_F(Download, MissingPdbFallsBackToCifAndCachesTheUpperCasedIdentifier)
{
    const std::string folder = MadeStructures();
    Reply("1abc.pdb", 404, "not here");
    Reply("1abc.cif", 200, OrvTest::ReadFile(folder + "/gemmi.cif"));
    OrvTest::ScopedDialogRecorder notifications;
    MolecularDownloader downloader;
    EXPECT_EQ(downloader.GetParsingPercentage(), 0);
    EXPECT_TRUE(downloader.DownloadPDB("1abc"));
    EXPECT_EQ(downloader.GetState(), static_cast<uint32_t>(Done));
    EXPECT_GT(downloader.GetParsingPercentage(), 90);
    // Both requests use the identifier as it was typed, and the .pdb name is tried first. Only the
    // cache file has its name in upper case, while the file in Documents keeps the lower case.
    EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/download/1abc.pdb", "/download/1abc.cif"}));
    // The cache is compared without bonds, since CachedText leaves them out by default; the test
    // of the .ent file below asks for them.
    EXPECT_EQ(CachedText(ProgramData("1ABC.bin")), MolTest::Oracle({"cif-expect", folder + "/gemmi.cif"}));
    // The 404 left no file behind; the answer that loaded is kept.
    EXPECT_FALSE(Exists(Documents("1abc.pdb")));
    EXPECT_EQ(OrvTest::ReadFile(Documents("1abc.cif")), OrvTest::ReadFile(folder + "/gemmi.cif"));
    EXPECT_TRUE(notifications->Boxes().empty()) << notifications->Text();
}

TEST_F(Download, UnknownIdentifierFailsWithTheStatusAndKeepsEarlierFiles)
{
    Reply("9XYZ.pdb", 404);
    Reply("9XYZ.cif", 404);
    // This file has the very name that the failing download would write to, so its unchanged text
    // shows that a 404 does not empty or replace it.
    OrvTest::WriteFile(Documents("9XYZ.pdb"), "an earlier download\n");
    OrvTest::ScopedDialogRecorder notifications;
    MolecularDownloader downloader;
    EXPECT_FALSE(downloader.DownloadPDB("9XYZ"));
    EXPECT_EQ(downloader.GetState(), static_cast<uint32_t>(Failed));
    EXPECT_EQ(notifications->Boxes(), (std::vector<std::string>{"Notification: Failed to download 9XYZ Response: 404"}));
    EXPECT_EQ(OrvTest::ReadFile(Documents("9XYZ.pdb")), "an earlier download\n");
    EXPECT_FALSE(Exists(Documents("9XYZ.cif")));
    EXPECT_FALSE(Exists(ProgramData("9XYZ.bin")));

    // A server error after a good download leaves both files as they were.
    const std::string folder = MadeStructures();
    Reply("2DEF.pdb", 200, OrvTest::ReadFile(folder + "/plain.pdb"));
    ASSERT_TRUE(downloader.DownloadPDB("2DEF"));
    // The bytes of the cache are taken before the second download, as the comparison after the 500
    // needs the state the good one left.
    const std::string cached = OrvTest::ReadFile(ProgramData("2DEF.bin"));
    Reply("2DEF.pdb", 500, "broken");
    EXPECT_FALSE(downloader.DownloadPDB("2DEF"));
    // The 500 comes for the .pdb name while no .cif answer is set, and the message below must
    // still give 500 as the status.
    EXPECT_EQ(OrvTest::ReadFile(Documents("2DEF.pdb")), OrvTest::ReadFile(folder + "/plain.pdb"));
    EXPECT_EQ(OrvTest::ReadFile(ProgramData("2DEF.bin")), cached);
    EXPECT_EQ(notifications->Boxes().back(), "Notification: Failed to download 2DEF Response: 500");
}

TEST_F(Download, IdentifiersThatAreNoneAreRefusedBeforeAnyRequest)
{
    OrvTest::ScopedDialogRecorder notifications;
    MolecularDownloader downloader;
    // Several of these miss an accepted form by one trait: "1ABCD" has one character too many,
    // "ABCD" does not begin with a digit, "pdb_1234567" has seven characters after the prefix
    // instead of eight, and "PDB_00001abc" has its prefix in upper case. The others bring in path
    // parts, a percent sign, a blank or no text.
    for (const char* id : {"../x", "1ab/", "", "1ABCD", "ABCD", "1A%2", "pdb_1234567", "PDB_00001abc", "1a c"})
    {
        SCOPED_TRACE(id);
        EXPECT_FALSE(downloader.DownloadPDB(id));
        EXPECT_EQ(downloader.GetState(), static_cast<uint32_t>(Failed));
    }
    // An empty log shows that the refusal comes before the network; a failed request would have
    // given the same Failed state.
    EXPECT_TRUE(RequestedPaths().empty());
    EXPECT_TRUE(MolecularDownloader::IsValidIdentifier("pdb_00001abc"));
    EXPECT_TRUE(MolecularDownloader::IsValidIdentifier("7xYz"));
}

TEST(LoadPDB, ExtensionsAreComparedWithCase)
{
    const std::string folder = MadeStructures();
    // The two copies have the same content, so only the extension can explain why one loads and
    // the other does not. The digits differ to give each its own cache file, 1ABC.bin and
    // 2ABC.bin.
    OrvTest::RunCommand("cp " + OrvTest::ShellQuote(folder + "/plain.pdb") + " " +
                        OrvTest::ShellQuote(folder + "/1abc.ent") + " && cp " +
                        OrvTest::ShellQuote(folder + "/plain.pdb") + " " + OrvTest::ShellQuote(folder + "/2abc.PDB"));
    MolecularDownloader downloader;
    EXPECT_TRUE(downloader.LoadPDB(folder + "/1abc.ent"));
    EXPECT_EQ(downloader.GetState(), static_cast<uint32_t>(Done));
    EXPECT_EQ(CachedText(ProgramData("1ABC.bin"), true), MolTest::Oracle({"pdb-expect", folder + "/plain.pdb"}));
    EXPECT_FALSE(downloader.LoadPDB(folder + "/2abc.PDB"));
    EXPECT_EQ(downloader.GetState(), static_cast<uint32_t>(Failed));
    EXPECT_FALSE(Exists(ProgramData("2ABC.bin")));
}

TEST(LoadPDB, ACacheFileThatCannotBeWrittenEndsAsFailed)
{
    const std::string folder = MadeStructures();
    OrvTest::RunCommand("cp " + OrvTest::ShellQuote(folder + "/plain.pdb") + " " +
                        OrvTest::ShellQuote(folder + "/3abc.pdb"));
    // A folder in the cache file's place cannot be replaced by a file.
    OrvTest::RunCommand("mkdir -p " + OrvTest::ShellQuote(ProgramData("3ABC.bin")));
    // The file inside lets the test see afterwards that the folder was left alone and not cleared
    // to make room for the cache file.
    OrvTest::WriteFile(ProgramData("3ABC.bin") + "/inside", "x");
    MolecularDownloader downloader;
    EXPECT_FALSE(downloader.LoadPDB(folder + "/3abc.pdb"));
    EXPECT_EQ(downloader.GetState(), static_cast<uint32_t>(Failed));
    EXPECT_EQ(OrvTest::ReadFile(ProgramData("3ABC.bin") + "/inside"), "x");
}

TEST_F(Download, CancelWhileQueuedEndsTheWait)
{
    // One worker, held by a slow request: the download waits in the queue.
    WebUtils::Service* service = WebUtils::Service::GetInstance();
    // With a single worker the blocker has to be added before the download starts, or the download
    // could take the worker itself and never wait in the queue.
    service->Init(1, HttpTest::QuietSettings());
    WebUtils::UrlRequest blocker = HttpTest::MakeRequest(m_servers->Url("/silent?ms=3000"));
    service->AddRequest(blocker);
    Reply("4QUE.pdb", 200, "ATOM\n");
    MolecularDownloader downloader;
    bool result = true;
    // The blocker holds the worker for three seconds, so a cancel that had to wait for it would
    // break the limit of one second checked below.
    const double seconds = CancelWhen(
        downloader, [&] { return downloader.DownloadPDB("4QUE"); },
        [&] { return downloader.GetState() == Downloading; }, result);
    EXPECT_GE(seconds, 0.0);
    EXPECT_LT(seconds, 1.0);
    EXPECT_FALSE(result);
    EXPECT_EQ(downloader.GetState(), static_cast<uint32_t>(Failed));
    // The log is looked at only after the service has finished its work. Any earlier, a request
    // still in the queue could go out after the check and be missed.
    ASSERT_TRUE(HttpTest::WaitFinished(*service));
    // The cancelled request never went out.
    for (const std::string& path : RequestedPaths())
        EXPECT_NE(path, "/download/4QUE.pdb");
    EXPECT_FALSE(Exists(Documents("4QUE.pdb")));
}

TEST_F(Download, CancelWhileDownloadingAbortsTheSlowAnswer)
{
    Reply("5SLO.pdb", 200, "ATOM\n", 8000);
    MolecularDownloader downloader;
    bool result = true;
    // Here the server's log is the signal, not the Downloading state, which the test above sees
    // while the request is still queued. The answer is held back for eight seconds, so ending
    // within one second means that the transfer was cut short.
    const double seconds = CancelWhen(
        downloader, [&] { return downloader.DownloadPDB("5SLO"); },
        [&] { return !RequestedPaths().empty(); }, result);
    EXPECT_GE(seconds, 0.0);
    EXPECT_LT(seconds, 1.0);
    EXPECT_FALSE(result);
    EXPECT_EQ(downloader.GetState(), static_cast<uint32_t>(Failed));
    EXPECT_FALSE(Exists(Documents("5SLO.pdb")));
    EXPECT_FALSE(Exists(ProgramData("5SLO.bin")));
}

TEST(LoadPDB, CancelWhileParsingEndsAsFailedAndKeepsThePercentage)
{
    // Connection records each look their atoms up through the whole
    // molecule: a slow parse from a small file, whose last sixth they are.
    const std::string path = OrvTest::MakeScratchDir("slow") + "/slow.pdb";
    OrvTest::RunPython(R"(
import sys
n = 20000
with open(sys.argv[1], "w") as out:
    for i in range(1, n + 1):
        out.write("ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C\n" % (i % 100000, i % 10000, i * 0.01, 0.0, 0.0))
    for i in range(n, 0, -1):
        out.write("CONECT%5d%5d\n" % (i % 100000, (i - 1) % 100000 or 1))
)",
                       {path});
    MolecularDownloader downloader;
    bool result = true;
    // State and percentage are both asked, so that the cancel falls into the parse itself. Should
    // the parse end before this is seen, CancelWhen gives -1 and the check on seconds fails.
    const double seconds = CancelWhen(
        downloader, [&] { return downloader.LoadPDB(path); },
        [&] { return downloader.GetState() == Parsing && downloader.GetParsingPercentage() >= 85; }, result);
    EXPECT_GE(seconds, 0.0);
    EXPECT_LT(seconds, 2.0);
    EXPECT_FALSE(result);
    EXPECT_EQ(downloader.GetState(), static_cast<uint32_t>(Failed));
    // Read after the call has ended: the value must stay where the cancel caught it, neither going
    // back to 0 nor jumping to 100.
    const int reached = downloader.GetParsingPercentage();
    EXPECT_GE(reached, 85);
    EXPECT_LT(reached, 100);
    EXPECT_FALSE(Exists(ProgramData("SLOW.bin")));
}
