// The classroom file sync against a Flask back end on 127.0.0.1
// (classroomservice.py) that lists a store of real files with python's
// zlib.crc32 and serves them by presigned address. What lands on disk is
// checked with sha256sum, the library files with python's json.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "classroomsync/classroomfilesync.h"
#include "common/scriptserver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "datalibraries/volumelibrary/librarytestsupport.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "online/http/httptestsupport.h"
#include "online/http/service.h"
#include "projectfileio/project/projectsigning.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "taskmanager/taskmanager.h"

using OrvTest::LogCapture;

namespace
{
std::string Sha256(const std::string& path)
{
    const OrvTest::ProcessResult r = OrvTest::RunCommand("sha256sum " + OrvTest::ShellQuote(path));
    return r.exitCode == 0 ? r.output.substr(0, 64) : "missing " + path;
}

// Every regular file below the folder, relative and sorted, by find.
std::vector<std::string> FilesBelow(const std::string& folder)
{
    const OrvTest::ProcessResult r = OrvTest::RunCommand("test ! -e " + OrvTest::ShellQuote(folder) + " || (cd " +
                                                         OrvTest::ShellQuote(folder) +
                                                         " && find . -type f -printf '%P\\n' | sort)");
    return r.exitCode == 0 ? OrvTest::SplitLines(r.output) : std::vector<std::string>{"find failed"};
}

// Bytes that differ from file to file.
std::string Bytes(const std::string& tag, size_t size)
{
    std::string out;
    out.reserve(size);
    for (size_t i = 0; out.size() < size; ++i)
        out += static_cast<char>((i * 131 + tag.size() * 7 + static_cast<unsigned char>(tag[i % tag.size()])) % 256);
    return out;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Whether one message logged is that line (without its line feed), or
// starts with it; messages of other threads may come between the pieces
// of the log's text.
bool Logged(const LogCapture& log, const std::string& line, bool whole = true)
{
    for (std::string piece : log.Pieces())
    {
        while (!piece.empty() && piece.back() == '\n')
            piece.pop_back();
        if (whole ? piece == line : piece.rfind(line, 0) == 0)
            return true;
    }
    return false;
}

class ClassroomSync : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        LibraryTest::LoadSigningSettings();
        WebUtils::Service::GetInstance()->Init(3, HttpTest::QuietSettings());
    }

    void SetUp() override
    {
        m_programData = OrvTest::MakeScratchDir("programdata");
        setenv("ORVANE_PROGRAM_DATA", m_programData.c_str(), 1);
        m_store = OrvTest::MakeScratchDir("store");
        m_control = OrvTest::MakeScratchDir("control") + "/control.json";
        OrvTest::WriteFile(m_control, "{}");
        m_server.reset(new OrvTest::ScriptServer(std::string(ORV_TEST_SOURCE_DIR) + "/classroomservice.py",
                                                 {m_store, m_control}));
        ASSERT_TRUE(m_server->Running());
        ConfigManager::SetStringVariable("usageServiceAddress", m_server->Url(""));
        ConfigManager::SetStringVariable(ClassroomFileSync::kTeacherIdsVariable, "T1,T2");
        ConfigManager::SetIntVariable(ClassroomFileSync::kRestartsVariable, 3);
        ConfigManager::SetIntVariable(ClassroomFileSync::kMaxFileVariable, 16384);
        m_core.reset(new Core());
    }
    void TearDown() override
    {
        m_core.reset();
        m_server.reset();
    }

    void Control(const std::string& json) { OrvTest::WriteFile(m_control, json); }
    // A machine that has nothing yet, for the next row of a table.
    void FreshMachine()
    {
        m_core.reset();
        m_programData = OrvTest::MakeScratchDir("programdata");
        setenv("ORVANE_PROGRAM_DATA", m_programData.c_str(), 1);
        m_core.reset(new Core());
        m_mark = m_server->Requests().size();
    }
    void Publish(const std::string& path, const std::string& bytes)
    {
        OrvTest::RunCommand("mkdir -p " + OrvTest::ShellQuote(m_store + "/" + path.substr(0, path.rfind('/'))));
        OrvTest::WriteFile(m_store + "/" + path, bytes);
    }
    // Two teachers' presentations in nested folders and a project with its
    // companions.
    void PublishClass()
    {
        Publish("T1/intro.ovp", Bytes("intro", 3000));
        Publish("T1/Biology/cells.ovp", Bytes("cells", 70000));
        LibraryTest::MakeProject(m_store + "/T1/Biology", "scan");
        Publish("T1/Biology/scan/scan.ovk", Bytes("key", 40));
        Publish("T1/Biology/scan/scan.meshz", Bytes("mesh", 200000));
        Publish("T2/Physics/deep/nested.ovp", Bytes("nested", 5000));
    }

    // One sync to its end; the sync's thread has ended when this returns.
    struct Outcome
    {
        bool ended = false;
        std::pair<int32_t, int32_t> items;
        std::string name;
    };
    Outcome Sync(const std::function<void(ClassroomFileSync&)>& whileRunning = {})
    {
        Outcome outcome;
        ClassroomFileSync sync(m_core.get());
        sync.SyncEducationFiles();
        if (whileRunning)
            whileRunning(sync);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sync.GetDownloadPercentage() < 100.0f && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        outcome.ended = sync.GetDownloadPercentage() == 100.0f;
        outcome.items = sync.GetDownloadItemizedProgress();
        outcome.name = sync.GetDownloadName();
        return outcome;
    }

    int Count(const std::string& method, const std::string& prefix) const
    {
        int count = 0;
        const std::vector<Json::Value> requests = m_server->Requests();
        for (size_t i = m_mark; i < requests.size(); ++i)
            count += requests[i]["method"].asString() == method && requests[i]["path"].asString().rfind(prefix, 0) == 0;
        return count;
    }
    std::string Mandatory(const std::string& rel = "") const { return m_programData + "/mandatory/" + rel; }
    std::string Presentation(const std::string& rel) const { return m_programData + "/presentation/" + rel; }

    std::string m_programData, m_store, m_control;
    std::unique_ptr<OrvTest::ScriptServer> m_server;
    std::unique_ptr<Core> m_core;
    size_t m_mark = 0;
};

// The libraries' files as python's json reads them: the project entries, the
// folders and the presentations with their folders.
Json::Value LibrariesWithPython(const std::string& programData)
{
    return ProjectTest::RunPythonJson(R"(
import json, os, sys
d = sys.argv[1]
v = json.load(open(os.path.join(d, 'OrvaneProjectsLibrary.json'), encoding='utf-8'))
p = json.load(open(os.path.join(d, 'presentationLibrary.json'), encoding='utf-8'))
print(json.dumps({'projects': v['Projects'], 'folders': sorted(v['Folders']),
                  'presentationFolders': sorted(p['Folders']),
                  'presentations': sorted([e['FileName'], e['ParentPath']] for e in p['Presentations'])}))
)", {programData});
}
} // namespace

// A first run fetches every file into its place; a second finds them all
// unchanged and fetches nothing.
TEST_F(ClassroomSync, FetchesEverythingOnceAndNothingWhenUnchanged)
{
    PublishClass();
    const Outcome first = Sync();
    ASSERT_TRUE(first.ended);
    EXPECT_EQ(first.name.rfind("Downloading ", 0), 0u) << first.name;
    EXPECT_EQ(first.items, std::make_pair(int32_t(7), int32_t(7)));

    // Projects and companions stay below "mandatory" in their teacher's
    // folder, byte for byte; presentations were imported and their
    // downloads removed.
    const std::vector<std::string> kept = {"T1/Biology/scan/scan.meshz", "T1/Biology/scan/scan.orv",
                                           "T1/Biology/scan/scan.ovk", "T1/Biology/scan/scan.ovm"};
    EXPECT_EQ(FilesBelow(Mandatory()), kept);
    for (const std::string& rel : kept)
        EXPECT_EQ(Sha256(Mandatory(rel)), Sha256(m_store + "/" + rel)) << rel;
    EXPECT_EQ(Sha256(Presentation("intro.ovp")), Sha256(m_store + "/T1/intro.ovp"));
    EXPECT_EQ(Sha256(Presentation("Biology/cells.ovp")), Sha256(m_store + "/T1/Biology/cells.ovp"));
    EXPECT_EQ(Sha256(Presentation("Physics/deep/nested.ovp")), Sha256(m_store + "/T2/Physics/deep/nested.ovp"));

    const Json::Value libraries = LibrariesWithPython(m_programData);
    const Json::Value& scan = libraries["projects"]["scan"];
    EXPECT_EQ(scan["path"].asString(), Mandatory("T1/Biology/scan/scan.orv"));
    EXPECT_EQ(scan["displayPath"].asString(), "Biology/scan");
    EXPECT_TRUE(scan["mandatory"].asBool());
    EXPECT_TRUE(scan["local"].asBool());
    EXPECT_EQ(scan["signed"].asInt(), 0);
    Json::Value folders(Json::arrayValue);
    for (const char* f : {"Biology", "Biology/scan", "Physics", "Physics/deep"})
        folders.append(f);
    EXPECT_EQ(libraries["folders"], folders);
    EXPECT_EQ(libraries["presentationFolders"], folders);
    Json::Value presentations(Json::arrayValue);
    for (const auto& pair : {std::make_pair("cells.ovp", "Biology"), std::make_pair("intro.ovp", ""),
                             std::make_pair("nested.ovp", "Physics/deep")})
    {
        Json::Value entry(Json::arrayValue);
        entry.append(pair.first);
        entry.append(pair.second);
        presentations.append(entry);
    }
    EXPECT_EQ(libraries["presentations"], presentations);

    // The address request named the seven files, compactly and in key order.
    const std::vector<Json::Value> requests = m_server->Requests();
    ASSERT_EQ(Count("GET", "/getAdminFiles2/T1,T2"), 1);
    for (const Json::Value& r : requests)
        if (r["path"].asString() == "/getAdminFileDownloadURLs2/")
        {
            EXPECT_EQ(r["headers"]["orv-client-secret"].asString(), "758");
            EXPECT_FALSE(r["headers"].isMember("content-type")) << r["headers"]["content-type"];
            const OrvTest::ProcessResult canonical = OrvTest::RunPython(
                "import json, sys\nitems = json.loads(sys.argv[1])\n"
                "print(json.dumps(items, sort_keys=True, separators=(',', ':')))\n",
                {r["body"].asString()});
            EXPECT_EQ(r["body"].asString(), canonical.output);
        }
    EXPECT_EQ(Count("GET", "/files/"), 7);

    const Outcome second = Sync();
    ASSERT_TRUE(second.ended);
    EXPECT_EQ(Count("GET", "/getAdminFiles2/"), 2);
    EXPECT_EQ(Count("POST", "/getAdminFileDownloadURLs2/"), 1);
    EXPECT_EQ(Count("GET", "/files/"), 7);
}

// The checksum is python's zlib.crc32 in big-endian base64, for files on
// disk (read in 1 MiB blocks) and held in memory, from the file's position.
TEST(ClassroomChecksum, MatchesZlibForEverySize)
{
    const std::string folder = OrvTest::MakeScratchDir("checksums");
    for (size_t size : {size_t(0), size_t(1), size_t(1048575), size_t(1048576), size_t(1048577), size_t(5242880)})
    {
        const std::string path = folder + "/f" + std::to_string(size);
        const std::string bytes = Bytes("sum" + std::to_string(size), size);
        OrvTest::WriteFile(path, bytes);
        const OrvTest::ProcessResult expected = OrvTest::RunPython(
            "import base64, sys, zlib\n"
            "print(base64.b64encode(zlib.crc32(open(sys.argv[1], 'rb').read()).to_bytes(4, 'big')).decode(), end='')\n",
            {path});
        ASSERT_EQ(expected.exitCode, 0) << expected.output;
        const std::string onDisk = ClassroomFileSync::ComputeFileChecksum(
            QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir));
        EXPECT_EQ(onDisk, expected.output) << size;
        EXPECT_EQ(onDisk.size(), 8u);
        QX::FileHandle memory(new QX::MemoryFile(bytes.data(), bytes.size()), boost::filesystem::path());
        EXPECT_EQ(ClassroomFileSync::ComputeFileChecksum(memory), expected.output) << size;
    }
    EXPECT_EQ(ClassroomFileSync::ComputeFileChecksum(QX::FileHandle()), "AAAAAA==");
}

// Keys that are no file of a known type, or whose path could lead outside
// "mandatory", are logged and skipped; nothing is asked for or written.
TEST_F(ClassroomSync, SkipsUnknownAndUnsafeKeys)
{
    const std::string outside = OrvTest::MakeScratchDir("outside");
    ASSERT_EQ(::mkdir(Mandatory().c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(Mandatory("T1").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(outside.c_str(), Mandatory("T1/linked").c_str()), 0);
    // A teacher's folder that is a link is no way out either.
    ASSERT_EQ(::symlink(outside.c_str(), Mandatory("T9").c_str()), 0);
    struct Row
    {
        const char* key;
        const char* logged;
    };
    const std::vector<Row> rows = {
        {"T1/notes.txt", "Unknown file type. Skipping: notes.txt"},
        {"T1/Biology/scan.ORV", "Unknown file type. Skipping: Biology/scan.ORV"},
        {"lonely", "Unknown file type. Skipping: "},
        {"T1/../x.ovp", "Unsafe path. Skipping: T1/../x.ovp"},
        {"T1/a/../../x.orv", "Unsafe path. Skipping: T1/a/../../x.orv"},
        {"/abs.ovp", "Unsafe path. Skipping: /abs.ovp"},
        {"../T1/x.ovp", "Unsafe path. Skipping: ../T1/x.ovp"},
        {"T1//x.ovp", "Unsafe path. Skipping: T1//x.ovp"},
        {"T1/linked/evil.ovp", "Unsafe path. Skipping: T1/linked/evil.ovp"},
        {"T1/linked/", "Unsafe path. Skipping: T1/linked/"},
        {"T9/x.ovp", "Unsafe path. Skipping: T9/x.ovp"},
    };
    Json::Value keys(Json::objectValue);
    for (const Row& row : rows)
        keys[row.key] = "AAAAAA==";
    Control("{\"extraKeys\": " + Json::writeString(Json::StreamWriterBuilder(), keys) + "}");
    LogCapture log;
    ASSERT_TRUE(Sync().ended);
    for (const Row& row : rows)
        EXPECT_TRUE(Logged(log, row.logged)) << row.key << log.Text();
    EXPECT_EQ(Count("POST", "/getAdminFileDownloadURLs2/"), 0);
    EXPECT_EQ(FilesBelow(outside), std::vector<std::string>());
    EXPECT_EQ(FilesBelow(Mandatory()), std::vector<std::string>());
    EXPECT_FALSE(QX::FileSystem::IsFile(m_programData + "/x.ovp", QX::Location::WorkingDir));
}

// How downloads fail: each row on a machine that has nothing yet. Files
// that fail leave nothing behind (no partial file under any name).
TEST_F(ClassroomSync, DownloadFailuresLeaveNoPartialFiles)
{
    Publish("T1/Biology/cells.ovp", Bytes("cells", 70000));
    // Larger than the 1 MiB limit of one row.
    Publish("T1/intro.ovp", Bytes("intro", 1200000));
    struct Row
    {
        const char* name;
        std::string control;
        int listRequests;
        std::vector<std::string> presentations; // what is imported
        const char* logged;
        int maxFileMB = 16384;
    };
    const std::string store = m_store;
    const std::vector<Row> rows = {
        {"one address fewer", R"({"shortUrls": true})", 1, {}, "Wrong number of presigned URLs. Aborting sync"},
        {"addresses longer than any", R"({"urlPadding": 60000})", 1, {},
         "Wrong number of presigned URLs. Aborting sync"},
        {"expired for good", R"({"expire": "always"})", 4, {}, "Presigned URL expired, running sync again"},
        {"expired once", R"({"expire": 1, "expireKey": "once"})", 2, {"Biology/cells.ovp", "intro.ovp"},
         "Presigned URL expired, running sync again"},
        {"server error", R"({"fail": ["intro.ovp"]})", 1, {"Biology/cells.ovp"},
         "Error downloading file using presigned URL: "},
        {"body cut short", R"({"truncate": ["intro.ovp"]})", 1, {"Biology/cells.ovp"},
         "Error downloading file using presigned URL: "},
        {"no folder key", R"({"noFolders": true})", 1, {"intro.ovp"}, "Failed to open destination for download: "},
        {"a local file's address", "{\"urlBase\": \"file://" + store + "\"}", 1, {},
         "Error downloading file using presigned URL: file://"},
        {"not what was listed", R"({"tamper": ["intro.ovp"]})", 1, {"Biology/cells.ovp"},
         "The download of intro.ovp does not match its listed checksum; it is not used"},
        {"larger than a class file may be", "{}", 1, {"Biology/cells.ovp"},
         "The response exceeds the request's body limit (1048576 bytes)", 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        FreshMachine();
        Control(row.control);
        ConfigManager::SetIntVariable(ClassroomFileSync::kMaxFileVariable, row.maxFileMB);
        LogCapture log;
        const Outcome outcome = Sync();
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(Count("GET", "/getAdminFiles2/"), row.listRequests);
        EXPECT_TRUE(Logged(log, row.logged, false)) << log.Text();
        // The signature of a presigned address never reaches the log.
        EXPECT_FALSE(Contains(log.Text(), "SECRETSIGNATURE42"));
        EXPECT_EQ(FilesBelow(Mandatory()), std::vector<std::string>());
        std::vector<std::string> imported;
        for (const std::string& rel : FilesBelow(m_programData + "/presentation"))
            imported.push_back(rel);
        EXPECT_EQ(imported, row.presentations);
        for (const std::string& rel : row.presentations)
            EXPECT_EQ(Sha256(Presentation(rel)), Sha256(m_store + "/T1/" + rel));
    }
    // Gave up after the first run and three more.
    Control(R"({"expire": "always"})");
    FreshMachine();
    LogCapture log;
    ASSERT_TRUE(Sync().ended);
    EXPECT_TRUE(Logged(log, "Presigned URLs expired 4 times; the sync gives up"));
}

// A sync that goes away while a download waits for its answer stops it at
// once and leaves no partial file.
TEST_F(ClassroomSync, GoingAwayStopsTheDownload)
{
    Publish("T1/intro.ovp", Bytes("intro", 3000));
    Control(R"({"fileDelayMs": 8000})");
    auto sync = std::make_unique<ClassroomFileSync>(m_core.get());
    sync->SyncEducationFiles();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Count("GET", "/files/") == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(Count("GET", "/files/"), 1);
    EXPECT_EQ(sync->GetDownloadName(), "Downloading intro.ovp");
    const auto start = std::chrono::steady_clock::now();
    sync.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(FilesBelow(Mandatory()), std::vector<std::string>());
    EXPECT_EQ(FilesBelow(m_programData + "/presentation"), std::vector<std::string>());
}

// What happens to the file list before anything is downloaded: an empty
// list, one that is no object, a sync cancelled while the list comes.
TEST_F(ClassroomSync, EndsWithoutAddressesWhenNothingIsToFetch)
{
    Publish("T1/intro.ovp", Bytes("intro", 300));
    struct Row
    {
        const char* name;
        const char* control;
        bool cancel;
    };
    const std::vector<Row> rows = {
        {"empty list", R"({"listReply": "{}"})", false},
        {"a list that is no object", R"({"listReply": "[\"T1/intro.ovp\"]"})", false},
        {"a list that is no JSON", R"({"listReply": "{\"T1/intro.ovp\": "})", false},
        {"cancelled during the list", R"({"listDelayMs": 600})", true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        FreshMachine();
        Control(row.control);
        const Outcome outcome = Sync([&](ClassroomFileSync& sync) {
            if (row.cancel)
                sync.CancelDownload();
        });
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(Count("GET", "/getAdminFiles2/"), 1);
        EXPECT_EQ(Count("POST", "/getAdminFileDownloadURLs2/"), 0);
        EXPECT_EQ(FilesBelow(m_programData + "/presentation"), std::vector<std::string>());
    }
}

// Files that are there already but sit in another folder of the list are
// moved in the libraries, not fetched again; a changed presentation
// replaces the old one where it was listed.
TEST_F(ClassroomSync, MovesMatchingFilesAndReplacesChangedOnes)
{
    PublishClass();
    ASSERT_TRUE(Sync().ended);
    const int fetched = Count("GET", "/files/");
    ASSERT_EQ(fetched, 7);
    ASSERT_EQ(OrvTest::RunCommand("cd " + OrvTest::ShellQuote(m_store + "/T1") +
                                  " && mkdir Chem && mv Biology/cells.ovp Chem/ && mv Biology/scan Chem/")
                  .exitCode,
              0);
    ASSERT_TRUE(Sync().ended);
    EXPECT_EQ(Count("GET", "/files/"), fetched);
    Json::Value libraries = LibrariesWithPython(m_programData);
    EXPECT_EQ(libraries["projects"]["scan"]["displayPath"].asString(), "Chem/scan");
    EXPECT_EQ(libraries["presentations"][0][0].asString(), "cells.ovp");
    EXPECT_EQ(libraries["presentations"][0][1].asString(), "Chem");
    EXPECT_EQ(Sha256(Presentation("Chem/cells.ovp")), Sha256(m_store + "/T1/Chem/cells.ovp"));

    Publish("T1/Chem/cells.ovp", Bytes("cells, second edition", 9000));
    ASSERT_TRUE(Sync().ended);
    EXPECT_EQ(Count("GET", "/files/"), fetched + 1);
    EXPECT_EQ(Sha256(Presentation("Chem/cells.ovp")), Sha256(m_store + "/T1/Chem/cells.ovp"));
    EXPECT_FALSE(QX::FileSystem::IsFile(Presentation("cells.ovp"), QX::Location::WorkingDir));
    libraries = LibrariesWithPython(m_programData);
    ASSERT_EQ(libraries["presentations"].size(), 3u);
    EXPECT_EQ(libraries["presentations"][0][1].asString(), "Chem");
}

// A signed project enters as signed with the hash it carries, or the
// file's SHA-256 when it carries none; one whose bytes were changed after
// signing does not count as signed. A pool of one worker is enough.
TEST_F(ClassroomSync, SignedProjectsAndASingleWorker)
{
    const std::string lab = m_store + "/T1/Lab";
    const ProjectTest::Written good = LibraryTest::MakeProject(lab, "good");
    const ProjectTest::Written bad = LibraryTest::MakeProject(lab, "bad");
    const ProjectTest::Written bare = LibraryTest::MakeProject(lab, "bare");
    // Where the root block lies, read from the plain file.
    const std::string plain = OrvTest::ReadFile(bad.orv);
    const uint64_t root = ProjectTest::GetU64(plain, ProjectTest::MapFile(plain).Entry(0));
    for (const std::string& orv : {good.orv, bad.orv, bare.orv})
        ASSERT_TRUE(ProjectIO::Sign(orv));
    {
        // One byte of the root block changed after signing.
        std::string bytes = OrvTest::ReadFile(bad.orv);
        ASSERT_GT(bytes.size(), root + 25);
        bytes[root + 25] = static_cast<char>(bytes[root + 25] ^ 0x01);
        OrvTest::WriteFile(bad.orv, bytes);
        // Without its hash field (and the flag that announces it).
        bytes = OrvTest::ReadFile(bare.orv);
        const uint32_t version = ProjectTest::GetU32(bytes, 4) & ~0x40000u;
        ProjectTest::PutU32(bytes, 4, version);
        OrvTest::WriteFile(bare.orv, bytes.substr(0, bytes.size() - 256));
    }
    const std::string goodBytes = OrvTest::ReadFile(good.orv);
    const std::string carried = goodBytes.substr(goodBytes.size() - 256, 64);
    const std::string bareHash = Sha256(bare.orv);

    TaskManager::GetInstance()->SetThreadCount(1);
    const Outcome outcome = Sync();
    TaskManager::GetInstance()->SetThreadCount(TaskManager::DefaultThreadCount(std::thread::hardware_concurrency()));
    ASSERT_TRUE(outcome.ended);
    const Json::Value libraries = LibrariesWithPython(m_programData);
    VolumeLibrary* volumes = m_core->GetVolumeLibrary();
    EXPECT_EQ(libraries["projects"]["good"]["signed"].asInt(), 1);
    EXPECT_EQ(volumes->GetHashByProject("good"), carried);
    // What sha256sum says of the file before its hash field.
    EXPECT_EQ(carried, OrvTest::RunCommand("head -c " + std::to_string(goodBytes.size() - 256) + " " +
                                           OrvTest::ShellQuote(good.orv) + " | sha256sum")
                           .output.substr(0, 64));
    EXPECT_EQ(libraries["projects"]["bare"]["signed"].asInt(), 1);
    EXPECT_EQ(volumes->GetHashByProject("bare"), bareHash);
    EXPECT_EQ(libraries["projects"]["bad"]["signed"].asInt(), 0);
    EXPECT_EQ(volumes->GetHashByProject("bad"), "");
    for (const char* name : {"good", "bad", "bare"})
        EXPECT_EQ(Sha256(Mandatory(std::string("T1/Lab/") + name + "/" + name + ".orv")),
                  Sha256(lab + "/" + name + "/" + name + ".orv"));
}

// Two teachers publish files of one name in folders of one name: each lands
// in its teacher's folder with its own bytes, and the next sync finds both.
TEST_F(ClassroomSync, TwoTeachersFilesOfOneNameLandApart)
{
    Publish("T1/Lab/scan/scan.ovk", Bytes("first teacher", 4000));
    Publish("T2/Lab/scan/scan.ovk", Bytes("second teacher", 5000));
    ASSERT_TRUE(Sync().ended);
    EXPECT_EQ(FilesBelow(Mandatory()), (std::vector<std::string>{"T1/Lab/scan/scan.ovk", "T2/Lab/scan/scan.ovk"}));
    for (const char* teacher : {"T1", "T2"})
        EXPECT_EQ(Sha256(Mandatory(std::string(teacher) + "/Lab/scan/scan.ovk")),
                  Sha256(m_store + "/" + teacher + "/Lab/scan/scan.ovk"));
    ASSERT_TRUE(Sync().ended);
    EXPECT_EQ(Count("GET", "/files/"), 2);
}

// 100 is read only once the run is done with the libraries: at that moment
// the last presentation is imported and listed and its download gone, and
// the host may let the libraries go while the sync object is still there.
TEST_F(ClassroomSync, ReadsOneHundredOnlyOnceDoneWithTheLibraries)
{
    // Large enough that its import takes a while after the download.
    Publish("T1/lecture.ovp", Bytes("lecture", 24 << 20));
    auto sync = std::make_unique<ClassroomFileSync>(m_core.get());
    sync->SyncEducationFiles();
    float highest = 0.0f;
    bool imported = false, downloadGone = false;
    std::string library;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until)
    {
        const float percent = sync->GetDownloadPercentage();
        if (percent < 100.0f)
        {
            highest = std::max(highest, percent);
            continue;
        }
        imported = OrvTest::RunCommand("cmp -s " + OrvTest::ShellQuote(Presentation("lecture.ovp")) + " " +
                                       OrvTest::ShellQuote(m_store + "/T1/lecture.ovp"))
                       .exitCode == 0;
        downloadGone = FilesBelow(Mandatory()).empty();
        library = OrvTest::ReadFile(m_programData + "/presentationLibrary.json");
        break;
    }
    // The host stops here: its libraries go before the sync object.
    m_core.reset();
    sync.reset();
    EXPECT_TRUE(imported);
    EXPECT_TRUE(downloadGone);
    EXPECT_NE(library.find("lecture.ovp"), std::string::npos) << library;
    EXPECT_GT(highest, 50.0f);
    EXPECT_LT(highest, 100.0f);
}
