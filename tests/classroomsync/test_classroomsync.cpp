// The classroom file sync against a Flask back end on 127.0.0.1
// (classroomservice.py) that lists a store of real files with python's
// zlib.crc32 and serves them by presigned address. What lands on disk is
// checked with sha256sum, the library files with python's json.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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
    const OrvTest::ProcessResult r =
        OrvTest::RunCommand("cd " + OrvTest::ShellQuote(folder) + " && find . -type f -printf '%P\\n' | sort");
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
        m_core.reset(new Core());
    }
    void TearDown() override
    {
        m_core.reset();
        m_server.reset();
    }

    void Control(const std::string& json) { OrvTest::WriteFile(m_control, json); }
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
        for (const Json::Value& r : m_server->Requests())
            count += r["method"].asString() == method && r["path"].asString().rfind(prefix, 0) == 0;
        return count;
    }
    std::string Mandatory(const std::string& rel = "") const { return m_programData + "/mandatory/" + rel; }
    std::string Presentation(const std::string& rel) const { return m_programData + "/presentation/" + rel; }

    std::string m_programData, m_store, m_control;
    std::unique_ptr<OrvTest::ScriptServer> m_server;
    std::unique_ptr<Core> m_core;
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

    // Projects and companions stay below "mandatory", byte for byte;
    // presentations were imported and their downloads removed.
    const std::vector<std::string> kept = {"Biology/scan/scan.meshz", "Biology/scan/scan.orv",
                                           "Biology/scan/scan.ovk", "Biology/scan/scan.ovm"};
    EXPECT_EQ(FilesBelow(Mandatory()), kept);
    for (const std::string& rel : kept)
        EXPECT_EQ(Sha256(Mandatory(rel)), Sha256(m_store + "/T1/" + rel)) << rel;
    EXPECT_EQ(Sha256(Presentation("intro.ovp")), Sha256(m_store + "/T1/intro.ovp"));
    EXPECT_EQ(Sha256(Presentation("Biology/cells.ovp")), Sha256(m_store + "/T1/Biology/cells.ovp"));
    EXPECT_EQ(Sha256(Presentation("Physics/deep/nested.ovp")), Sha256(m_store + "/T2/Physics/deep/nested.ovp"));

    const Json::Value libraries = LibrariesWithPython(m_programData);
    const Json::Value& scan = libraries["projects"]["scan"];
    EXPECT_EQ(scan["path"].asString(), Mandatory("Biology/scan/scan.orv"));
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
            const OrvTest::ProcessResult canonical = OrvTest::RunPython(
                "import json, sys\nitems = json.loads(sys.argv[1])\n"
                "print(json.dumps(items, sort_keys=True, separators=(',', ':')))\n",
                {r["body"].asString()});
            EXPECT_EQ(r["body"].asString(), canonical.output);
        }
    EXPECT_EQ(Count("GET", "/files/"), 7);

    m_server->Requests();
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
