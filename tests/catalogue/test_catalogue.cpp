// The catalogue suppliers against a Flask catalogue service on 127.0.0.1
// (catalogueserver.py): what the server receives and counts, entries read
// from its replies, thumbnails against python's base64, and downloads
// streamed to disk.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <json/reader.h>
#include <json/writer.h>

#include "catalogue/presentationsdatasupplier.h"
#include "catalogue/viewdatasupplier.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "online/http/httptestsupport.h"
#include "online/http/service.h"
#include "platform/dialogs/dialogs.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
namespace fs = boost::filesystem;

// Malformed text is not reported here: the parser's result and error text are dropped, and the
// caller gets whatever value was built.
Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text);
    Json::parseFromStream(builder, stream, &value, &errors);
    return value;
}

// Records the text of each message box and answers at once, so a supplier that reports to the user
// does not block the test. The mutex lets a box be shown on one thread while the test reads on
// another.
class Notifications : public Platform::IDialogProvider
{
public:
    int ShowMessageBox(const Platform::MessageBoxRequest& request) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_texts.push_back(request.text);
        return 1;
    }
    // Returns a copy made under the lock, so the caller can compare it after the lock is gone.
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

// This is the peak of the process, not its present use, and it does not fall when memory is freed.
// The difference of two calls therefore shows just the growth beyond the earlier peak.
long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The two suppliers behind one face, for rows that hold for both.
struct Supplier
{
    const char* label;
    // The three paths end in a slash so that a test can append an id, as in /views/project/7.
    // Despite its name, tokenVariable holds the token text itself, which the tests expect after
    // "Bearer ".
    std::string entryPath, publishPath, unpublishPath, notice, addressVariable, tokenVariable;
    // The callbacks capture the fixture, so a Supplier must not outlive the test that asked for
    // it.
    std::function<bool(const std::string&)> create;
    std::function<bool(int)> remove;
    std::function<bool(int, bool)> publish;
};

// One server process and one scratch folder serve the whole suite. Tests steer the server through
// the state file and learn what it received from the request log; SetUp resets both, so a test has
// to set its replies before it calls a supplier.
class CatalogueTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The folder has to exist first, because Log() and State() dereference s_folder when the
        // server's command line is built below.
        s_folder = new std::string(OrvTest::MakeScratchDir("catalogue"));
        QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
        ConfigManager::LoadConfig();
        WebUtils::Service::GetInstance()->Init(2, HttpTest::QuietSettings());
        s_server = new OrvTest::ChildProcess();
        const std::vector<std::string> ports = OrvTest::SpawnServer(
            *s_server, {ORV_PYTHON, std::string(ORV_TEST_SOURCE_DIR) + "/catalogueserver.py", Log(), State()});
        // Without a reported port this becomes 0, which SetUp turns into a failure of each test.
        s_port = ports.empty() ? 0 : std::atoi(ports[0].c_str());
    }
    static void TearDownTestSuite()
    {
        OrvTest::ReapChild(*s_server, true);
        delete s_server;
        delete s_folder;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test calls a server
        // that did not start.
        ASSERT_NE(s_port, 0);
        // One address ends in a slash and the other does not. The expected paths,
        // /api/presentation/ and /views/project/, hold a single slash either way, so joining has
        // to cope with both forms.
        ConfigManager::SetStringVariable("presentationCatalogueAddress", Origin() + "/api/");
        ConfigManager::SetStringVariable("viewCatalogueAddress", Origin() + "/views");
        ConfigManager::SetStringVariable("presentationCatalogueToken", "P-TOKEN");
        ConfigManager::SetStringVariable("viewCatalogueToken", "V-TOKEN");
        ConfigManager::SetStringVariable("supportEmail", "help@example.org");
        // An empty state and an empty log drop the replies and requests of the test before.
        SetState(Json::Value(Json::objectValue));
        OrvTest::WriteFile(Log(), "");
        // The fixture keeps its own reference, so a test can read the recorded texts after the
        // provider has been handed over.
        notifications = std::make_shared<Notifications>();
        Platform::SetDialogProvider(notifications);
    }
    void TearDown() override { Platform::SetDialogProvider(nullptr); }

    static std::string Log() { return *s_folder + "/requests.jsonl"; }
    static std::string State() { return *s_folder + "/state.json"; }
    static std::string Origin() { return "http://127.0.0.1:" + std::to_string(s_port); }
    static void SetState(const Json::Value& state)
    {
        // The server is another process and may read at any moment. Writing a second file and
        // renaming it over the first swaps the state in one step, so a half-written JSON text is
        // not seen.
        OrvTest::WriteFile(State() + ".new", Json::writeString(Json::StreamWriterBuilder(), state));
        std::rename((State() + ".new").c_str(), State().c_str());
    }
    // The requests (and the data transfers' counts) logged so far.
    static std::vector<Json::Value> Requests()
    {
        // The log is read again from the start on each call, and its line order is kept, which
        // lets tests address requests by index.
        std::vector<Json::Value> records;
        for (const std::string& line : OrvTest::SplitLines(OrvTest::ReadFile(Log())))
            records.push_back(ParseJson(line));
        return records;
    }
    // The count a slow transfer logs once its client has gone.
    static int64_t SentOf(const std::string& path)
    {
        // The server writes the count after the transfer ends, which can be later than the return
        // of the supplier's call, hence the polling: 300 rounds of 10 ms, about three seconds plus
        // the time for reading.
        for (int wait = 0; wait < 300; ++wait)
        {
            // The sent member tells a transfer's record from that of a plain request to the same
            // path.
            for (const Json::Value& r : Requests())
                if (r.isMember("sent") && r["path"].asString() == path)
                    return r["sent"].asInt64();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::vector<Supplier> Suppliers()
    {
        // Both rows submit the same title, author, description, contact and thumbnail, so one
        // expected output serves both suppliers.
        return {
            {"presentations", "/api/presentation/", "/api/publishPresentation/", "/api/unpublishPresentation/",
             "Your presentation has been submitted for review.", "presentationCatalogueAddress", "P-TOKEN",
             [this](const std::string& link) { return presentations.CreateEntry(link, "Heart", "Dr A", "Valves", "a@b.c", "http://t/x.png"); },
             [this](int id) { return presentations.DeleteEntry(id); },
             [this](int id, bool on) { return presentations.SetPublished(id, on); }},
            {"views", "/views/project/", "/views/publishProject/", "/views/unpublishProject/",
             "Your project has been submitted for review.", "viewCatalogueAddress", "V-TOKEN",
             [this](const std::string& link) { return views.CreateEntry(link, "Heart", "Dr A", "Valves", "a@b.c", "http://t/x.png"); },
             [this](int id) { return views.DeleteEntry(id); },
             [this](int id, bool on) { return views.SetPublished(id, on); }},
        };
    }

    // Static pointers, because the suite hooks create and delete these objects once while each
    // test gets a fixture of its own.
    static std::string* s_folder;
    static OrvTest::ChildProcess* s_server;
    static int s_port;
    std::shared_ptr<Notifications> notifications;
    PresentationsDataSupplier presentations;
    ViewDataSupplier views;
};
std::string* CatalogueTest::s_folder = nullptr;
OrvTest::ChildProcess* CatalogueTest::s_server = nullptr;
int CatalogueTest::s_port = 0;

TEST_F(CatalogueTest, ASubmissionCarriesTheProbedSizeAndTheProbeStopsEarly)
{
    for (const Supplier& s : Suppliers())
    {
        SCOPED_TRACE(s.label);
        Json::Value state(Json::objectValue);
        // The first file has a known size; the second is sent chunked, so its reply gives no total
        // length for the probe to find.
        state["files"]["/data/heart.ovp"]["size"] = 1500000;
        state["files"]["/data/stream.ovp"]["size"] = 40000;
        state["files"]["/data/stream.ovp"]["chunked"] = true;
        state["replies"]["POST " + s.entryPath]["code"] = 201;
        SetState(state);
        // Both suppliers probe the same two links, so log and recorder start afresh in each round;
        // otherwise the second round would count the first one's requests and texts.
        OrvTest::WriteFile(Log(), "");
        notifications = std::make_shared<Notifications>();
        Platform::SetDialogProvider(notifications);

        ASSERT_TRUE(s.create(Origin() + "/data/heart.ovp"));
        // The file has 1500000 bytes, so a count of at most 65536 means the transfer was broken
        // off early once the size was known.
        EXPECT_LE(SentOf("/data/heart.ovp"), 65536);
        Json::Value posted;
        for (const Json::Value& r : Requests())
            if (r["method"].asString() == "POST")
            {
                EXPECT_EQ(r["path"].asString(), s.entryPath);
                // A submission goes out without a token, unlike the deleting and publishing calls.
                EXPECT_FALSE(r["headers"].isMember("authorization"));
                posted = ParseJson(r["body"].asString());
            }
        // python's json reads what was sent.
        const OrvTest::ProcessResult read = OrvTest::RunPython(
            "import json, sys\nd = json.loads(sys.argv[1])\n"
            "print(d['dataSize'], d['hyperlink'].endswith('/data/heart.ovp'), d['title'], d['author'], "
            "d['description'], d['contact'], d['thumbnailUrl'])\n",
            {Json::writeString(Json::StreamWriterBuilder(), posted)});
        // 1500000 bytes divided by 1000000 gives 1.5. Python would print a JSON number as 1.5, so
        // the six decimals show that dataSize travels as a string. The link is checked by its
        // ending because the port changes from run to run.
        EXPECT_EQ(read.output, "1.500000 True Heart Dr A Valves a@b.c http://t/x.png\n");

        // A link that sends data without a total size is refused.
        EXPECT_FALSE(s.create(Origin() + "/data/stream.ovp"));
        // The order shows the accepted link first and the refused one second; the contact in the
        // refusal comes from the supportEmail setting.
        EXPECT_EQ(notifications->Texts(),
                  (std::vector<std::string>{
                      s.notice + "\n",
                      "No data was found at the link provided. Please contact help@example.org for support.\n"}));
        // Two submissions but one POST: the refused link was stopped after the probe, before
        // anything reached the catalogue.
        int posts = 0;
        for (const Json::Value& r : Requests())
            posts += r["method"].asString() == "POST";
        EXPECT_EQ(posts, 1);
    }
}

TEST_F(CatalogueTest, DeletingAndPublishingSendTheTokenOfTheSettings)
{
    for (const Supplier& s : Suppliers())
    {
        SCOPED_TRACE(s.label);
        Json::Value state(Json::objectValue);
        // Replies are set up for id 7 alone; ids 8 and 9 have none and must come back as failures.
        // Codes 200 and 204 both count as success.
        state["replies"]["DELETE " + s.entryPath + "7"]["code"] = 200;
        state["replies"]["POST " + s.publishPath + "7"]["code"] = 204;
        state["replies"]["POST " + s.unpublishPath + "7"]["code"] = 200;
        SetState(state);
        OrvTest::WriteFile(Log(), "");
        // The calls are stored rather than made here, so that the log can be checked after each
        // one.
        struct Case
        {
            std::function<bool()> call;
            std::string method, path;
            bool result;
        };
        const std::vector<Case> cases = {
            {[&] { return s.remove(7); }, "DELETE", s.entryPath + "7", true},
            {[&] { return s.remove(8); }, "DELETE", s.entryPath + "8", false},
            {[&] { return s.publish(7, true); }, "POST", s.publishPath + "7", true},
            {[&] { return s.publish(7, false); }, "POST", s.unpublishPath + "7", true},
            {[&] { return s.publish(9, true); }, "POST", s.publishPath + "9", false},
        };
        for (size_t i = 0; i < cases.size(); ++i)
        {
            SCOPED_TRACE(cases[i].path);
            EXPECT_EQ(cases[i].call(), cases[i].result);
            const std::vector<Json::Value> requests = Requests();
            // Each call must add exactly one request, so a retry or an extra probe would fail
            // here. It is an ASSERT because the lines below index requests[i].
            ASSERT_EQ(requests.size(), i + 1);
            EXPECT_EQ(requests[i]["method"].asString(), cases[i].method);
            EXPECT_EQ(requests[i]["path"].asString(), cases[i].path);
            EXPECT_EQ(requests[i]["headers"]["authorization"].asString(), "Bearer " + s.tokenVariable);
            EXPECT_EQ(requests[i]["body"].asString(), "");
        }
    }
}

TEST_F(CatalogueTest, EntriesAreReadOnlyWhenActive)
{
    Json::Value state(Json::objectValue);
    Json::Value full(Json::objectValue);
    full["id"] = 12;
    full["title"] = "Heart";
    full["author"] = "Dr A";
    full["date_submitted"] = "2026-03-04";
    full["description"] = "Valves";
    full["hyperlink"] = "https://data/heart.ovp";
    full["thumbnailUrl"] = "https://data/heart.png";
    // The size arrives as text. 2.5 has an exact binary form, so the comparison with 2.5f further
    // down can be exact.
    full["dataSize"] = "2.5";
    full["is_active"] = true;
    Json::Value inactive = full;
    inactive["is_active"] = false;
    Json::Value sizeless = full;
    // An empty size must not cost the entry: it is still read, with a size of 0.
    sizeless["dataSize"] = "";
    state["replies"]["GET /api/presentation/1"]["json"] = full;
    state["replies"]["GET /api/presentation/2"]["json"] = inactive;
    state["replies"]["GET /api/presentation/3"]["json"] = sizeless;
    state["replies"]["GET /api/presentation/4"]["json"] = full;
    // The same active entry as number 1, but under code 201, is expected to come back blank; a
    // good body is not enough.
    state["replies"]["GET /api/presentation/4"]["code"] = 201;
    state["replies"]["GET /views/project/1"]["json"] = full;
    state["replies"]["GET /views/project/2"]["json"] = inactive;
    SetState(state);

    const PresentationEntry entry = presentations.GetPresentation(1);
    // The id is taken from the reply, 12, and not from the 1 that was asked for.
    EXPECT_EQ(entry.id, 12);
    EXPECT_EQ(entry.title, "Heart");
    EXPECT_EQ(entry.author, "Dr A");
    EXPECT_EQ(entry.creationDateString, "2026-03-04");
    EXPECT_EQ(entry.description, "Valves");
    EXPECT_EQ(entry.dataURL, "https://data/heart.ovp");
    EXPECT_EQ(entry.thumbnailURL, "https://data/heart.png");
    EXPECT_TRUE(entry.published);
    EXPECT_EQ(entry.dataSizeMB, 2.5f);
    // Three ways to get a blank entry: 2 is inactive, 4 answers with code 201, and 5 has no reply
    // set up.
    for (int id : {2, 4, 5})
    {
        SCOPED_TRACE(id);
        const PresentationEntry none = presentations.GetPresentation(id);
        EXPECT_TRUE(none.title.empty() && none.author.empty() && none.dataURL.empty() && none.description.empty());
        EXPECT_FALSE(none.published);
    }
    const PresentationEntry sized = presentations.GetPresentation(3);
    EXPECT_EQ(sized.title, "Heart");
    EXPECT_EQ(sized.dataSizeMB, 0.0f);

    // The same JSON fills other fields here: the title becomes projectName and the description
    // becomes citation.
    const ViewProject project = views.GetViewProject(1);
    EXPECT_EQ(project.id, 12);
    EXPECT_EQ(project.projectName, "Heart");
    EXPECT_EQ(project.citation, "Valves");
    EXPECT_EQ(project.dataURL, "https://data/heart.ovp");
    EXPECT_EQ(project.thumbnailURL, "https://data/heart.png");
    // Reading a project takes over the picture's address but does not fetch the picture; that is
    // left to GetThumbnail.
    EXPECT_TRUE(project.thumbnailData.empty());
    EXPECT_EQ(project.dataSizeMB, 2.5f);
    EXPECT_TRUE(project.published);
    EXPECT_TRUE(views.GetViewProject(2).projectName.empty());
    // The reading sends no token.
    for (const Json::Value& r : Requests())
        EXPECT_FALSE(r["headers"].isMember("authorization")) << r["path"].asString();
}

TEST_F(CatalogueTest, ThumbnailsComeAsBase64AndAddressesKeepNoBlank)
{
    // 3001 is not a multiple of 3: 1000 full groups and one byte over make 4004 characters ending
    // in two padding signs, so the padding is tested too. Random bytes can include zeros, which
    // would cut short a picture handled as a C string. The empty end keeps a line break out of the
    // expected text.
    const OrvTest::ProcessResult picture =
        OrvTest::RunPython("import base64, os\nprint(base64.b64encode(os.urandom(3001)).decode(), end='')\n");
    Json::Value state(Json::objectValue);
    state["bytes"]["/thumbs/my heart.png"] = picture.output;
    SetState(state);
    EXPECT_EQ(presentations.GetThumbnail(Origin() + "/thumbs/my heart.png"), picture.output);
    EXPECT_EQ(views.GetThumbnail(Origin() + "/thumbs/my heart.png"), picture.output);
    // A picture that cannot be fetched gives an empty string.
    EXPECT_EQ(presentations.GetThumbnail(Origin() + "/thumbs/none.png"), "");
    for (const Json::Value& r : Requests())
    {
        // Records without a method are not requests and are passed over.
        if (r.isMember("method"))
        {
            EXPECT_EQ(r["path"].asString().find(' '), std::string::npos) << r["path"].asString();
        }
    }
    // The blank must arrive as %20. Index 0 is the first GetThumbnail call, as SetUp emptied the
    // log.
    EXPECT_EQ(Requests()[0]["path"].asString(), "/thumbs/my%20heart.png");
}

TEST_F(CatalogueTest, DownloadsStreamToDiskAndReplaceOnlyWhenWhole)
{
    // 2 GiB: past what a 32-bit size holds.
    const int64_t size = int64_t(2) << 30;
    Json::Value state(Json::objectValue);
    // The cast names the library's own 64-bit type, so the choice among the Json::Value
    // constructors is clear even where int64_t is a different type of the same width.
    state["big"]["/data/big file.bin"] = Json::Int64(size);
    state["files"]["/data/cut.bin"]["size"] = 1 << 20;
    SetState(state);
    const std::string folder = OrvTest::MakeScratchDir("downloads");
    const std::string destination = folder + "/big.bin";
    OrvTest::WriteFile(folder + "/kept.bin", "old");

    // Taken right before the download, since the peak also holds what earlier tests used.
    const long before = PeakRssKiB();
    ASSERT_TRUE(presentations.DownloadPresentation(Origin() + "/data/big file.bin", destination));
    // The limit below is 65536 KiB, or 64 MiB, against the 2097152 KiB of the whole file, which
    // leaves room for buffers but not for the content.
    const long grown = PeakRssKiB() - before;
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(destination)), size);
    // Held in memory it would have grown by 2 GiB.
    EXPECT_LT(grown, 64 * 1024) << "KiB";
    // The percentage is back at 0 once a download has ended, and is not left at 100; the failed
    // downloads below must leave it at 0 as well.
    EXPECT_EQ(presentations.GetDownloadPercentage(), 0);
    // Gives back the 2 GiB and leaves kept.bin as the one file that the listing at the end may
    // find.
    fs::remove(destination);

    // A missing file and an address nobody serves leave the old file alone.
    EXPECT_FALSE(views.DownloadProject(Origin() + "/data/none.bin", folder + "/kept.bin"));
    // A free port has no listener, so this fails while connecting, whereas the call before it
    // reaches the server and asks for a file that is not there.
    EXPECT_FALSE(views.DownloadProject("http://127.0.0.1:" + std::to_string(OrvTest::FreeLoopbackPort()) + "/x",
                                       folder + "/kept.bin"));
    EXPECT_EQ(OrvTest::ReadFile(folder + "/kept.bin"), "old");
    EXPECT_EQ(views.GetDownloadPercentage(), 0);
    // The listing would also show a partial or temporary file left in the folder by any of the
    // three downloads. With one name expected, the unspecified order of directory_iterator does
    // not matter.
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"kept.bin"}));
}
} // namespace
