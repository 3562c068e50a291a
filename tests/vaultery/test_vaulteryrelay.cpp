// The data-sharing relay against a Flask upload-address service and PUT
// target on 127.0.0.1 (sharingserver.py): what arrives, the archives as
// unzip and python's zipfile list them, and the links as python's unquote
// and b64decode read them back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <json/reader.h>
#include <json/writer.h>

#include "bindings/csharpcallback.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "multiplayer/roommanager.h"
#include "online/http/httptestsupport.h"
#include "online/http/service.h"
#include "online/login/userauthenticator.h"
#include "platform/dialogs/dialogs.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "vaultery/vaulteryrelay.h"

namespace
{
namespace fs = boost::filesystem;

// The link's parts after "/upload/": the kind, then each encoded part
// turned back into its text (the two placeholders as they stand), as JSON.
const char* const kReadLink = R"(
import base64, json, sys
from urllib.parse import unquote
link = sys.argv[1]
site, rest = link.split('/upload/', 1)
kind, parts = rest.split('/', 1)[0], rest.split('/')[1:]
def text(p):
    if p in ('noThumbnail', 'noNotes'):
        return p
    return base64.b64decode(unquote(p), validate=True).decode('utf-8')
print(json.dumps({'site': site, 'kind': unquote(kind), 'parts': [text(p) for p in parts]}))
)";

// Entries of the archive as python's zipfile reads them: name, method and
// whether the bytes equal the file given beside the name.
const char* const kReadZip = R"(
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
want = dict(zip(sys.argv[2::2], sys.argv[3::2]))
out = []
for info in z.infolist():
    same = info.filename in want and z.read(info) == open(want[info.filename], 'rb').read()
    out.append([info.filename, info.compress_type, same])
print(json.dumps(out))
)";

// The outcome of the parse is not passed on. Text that is not JSON shows up in the caller's
// comparisons, where a null value reads as an empty string or 0.
Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text);
    Json::parseFromStream(builder, stream, &value, &errors);
    return value;
}

// Keeps the title of each progress bar the room is asked to open, in order.
struct ProgressTitles : CSharpCallback
{
    void PerformVoidCallbackStringArg(std::string title) override { titles.push_back(title); }
    std::vector<std::string> titles;
};
// Counts the closing calls, to be matched against the titles opened.
struct Counting : CSharpCallback
{
    void PerformVoidCallback() override { ++calls; }
    int calls = 0;
};

// One server and one scratch folder serve the whole suite, while the room, the login and the relay
// are new for each test. Test and server talk through files: the state file tells the server how
// to answer, the request log tells the test what arrived, and the store folder holds the uploaded
// bodies.
class Relay : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new std::string(OrvTest::MakeScratchDir("relay"));
        // Both variables must be set before the configuration is loaded, so that settings and
        // local data land in the scratch folder and not in the user's home. LocalData() and the
        // credentials test rely on these paths.
        setenv("XDG_DATA_HOME", (*s_folder + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (*s_folder + "/config").c_str(), 1);
        QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
        ConfigManager::LoadConfig();
        WebUtils::Service::GetInstance()->Init(2, HttpTest::QuietSettings());
        fs::create_directories(*s_folder + "/store");
        s_server = new OrvTest::ChildProcess();
        const std::vector<std::string> ports =
            OrvTest::SpawnServer(*s_server, {ORV_PYTHON, std::string(ORV_TEST_SOURCE_DIR) + "/sharingserver.py",
                                             Log(), State(), *s_folder + "/store"});
        // No reported port leaves 0, which SetUp turns into a failure.
        s_port = ports.empty() ? 0 : std::atoi(ports[0].c_str());
    }
    static void TearDownTestSuite()
    {
        // The server is stopped before the strings that name its files are deleted.
        OrvTest::ReapChild(*s_server, true);
        delete s_server;
        delete s_folder;
    }
    void SetUp() override
    {
        // Stops a test at once when the server did not start, instead of letting it fail later on
        // refused connections.
        ASSERT_NE(s_port, 0);
        // The address ends in a slash, yet the requests are expected to start with a single one,
        // as in "/getUrlUpload/...".
        ConfigManager::SetStringVariable("vaulteryUploadAddress", Origin() + "/");
        ConfigManager::SetStringVariable("vaulterySiteAddress", "https://share.example.org");
        // Clears what an earlier test told the server, and the next line empties the log, so
        // request indexes start at 0 in each test.
        SetState(Json::Value(Json::objectValue));
        OrvTest::WriteFile(Log(), "");
        room.SetProgressBarCallback(&opened);
        room.SetCloseProgressBarCallback(&closed);
        relay.SetRoomManager(&room, &login);
        work = OrvTest::MakeScratchDir("item");
    }

    static std::string Log() { return *s_folder + "/requests.jsonl"; }
    static std::string State() { return *s_folder + "/state.json"; }
    static std::string Origin() { return "http://127.0.0.1:" + std::to_string(s_port); }
    static std::string LocalData() { return *s_folder + "/data/Orvane"; }
    static void SetState(const Json::Value& state)
    {
        // Written beside the target and then renamed over it. A rename replaces the file in one
        // step, so the server cannot read a half-written state.
        OrvTest::WriteFile(State() + ".new", Json::writeString(Json::StreamWriterBuilder(), state));
        std::rename((State() + ".new").c_str(), State().c_str());
    }
    static std::vector<Json::Value> Requests()
    {
        std::vector<Json::Value> records;
        // One JSON record per line, in order of arrival; the tests index into this order.
        for (const std::string& line : OrvTest::SplitLines(OrvTest::ReadFile(Log())))
            records.push_back(ParseJson(line));
        return records;
    }
    // The number is the one in the upload's address: the body sent to "/put/2" is stored as "2".
    static std::string Stored(int n) { return OrvTest::ReadFile(*s_folder + "/store/" + std::to_string(n)); }
    static Json::Value ReadLink(const std::string& link)
    {
        const OrvTest::ProcessResult read = OrvTest::RunPython(kReadLink, {link});
        // EXPECT and not ASSERT, since gtest's fatal checks need a function that returns void.
        EXPECT_EQ(read.exitCode, 0) << link;
        return ParseJson(read.output);
    }
    // Random bytes by python, written to the path.
    static std::string RandomFile(const std::string& path, int bytes)
    {
        OrvTest::RunPython("import os, sys\nopen(sys.argv[1], 'wb').write(os.urandom(int(sys.argv[2])))\n",
                           {path, std::to_string(bytes)});
        // The bytes are read back from the disk, so the caller holds what the file really
        // contains.
        return OrvTest::ReadFile(path);
    }
    // Files in local data whose names carry the temporary marker.
    static std::vector<std::string> Leftovers()
    {
        std::vector<std::string> names;
        boost::system::error_code error;
        // The local data folder may not exist yet, which counts as no leftovers.
        if (!fs::exists(LocalData()))
            return names;
        // With the error code the walk does not throw on a folder it cannot read. The marker is
        // searched anywhere in the name, because it appears both in "Heart_ForUpload.zip" and in
        // "Heart_thumbnailForUpload.png".
        for (fs::recursive_directory_iterator it(LocalData(), error), end; it != end; it.increment(error))
            if (it->path().filename().string().find("ForUpload") != std::string::npos)
                names.push_back(it->path().string());
        return names;
    }

    static std::string* s_folder;
    static OrvTest::ChildProcess* s_server;
    static int s_port;
    // Declared before the relay, which is given pointers to the room and the login. Members are
    // destroyed in reverse order, so the relay goes first.
    RoomManager room;
    UserAuthenticator login;
    VaulteryRelay relay;
    ProgressTitles opened;
    Counting closed;
    std::string work;
};
std::string* Relay::s_folder = nullptr;
OrvTest::ChildProcess* Relay::s_server = nullptr;
int Relay::s_port = 0;

// Follows one upload from end to end. The thumbnail goes first, then the archive, and each takes
// two requests: one asks for an address, one PUTs the bytes. So requests 0 and 2 are questions and
// 1 and 3 are uploads.
TEST_F(Relay, AProjectGoesUpStoredInAZipBesideItsThumbnail)
{
    // The file's name differs from the project's on purpose: inside the archive it must be called
    // "Heart.orv". The companion is found by the project's name, in the project file's folder.
    const std::string project = RandomFile(work + "/scan.orv", 300000);
    const std::string companion = RandomFile(work + "/Heart.ovm", 4000);
    // The picture is passed as base64 text while its raw bytes are kept in a file for comparison.
    // The empty end keeps a newline out of the text.
    const OrvTest::ProcessResult picture = OrvTest::RunPython(
        "import base64, os, sys\nb = os.urandom(777)\nopen(sys.argv[1], 'wb').write(b)\n"
        "print(base64.b64encode(b).decode(), end='')\n",
        {work + "/thumb.expected"});
    // The first flag says whether the thumbnail is a path (here it is base64 text), the second
    // whether to zip the file.
    const std::string link = relay.HandleUpload("projects", "Heart", picture.output, false, true,
                                                work + "/scan.orv", "Seen in the 2026 study.");

    const std::vector<Json::Value> requests = Requests();
    ASSERT_EQ(requests.size(), 4u);
    // The archive's size is taken from what the server stored, because the test does not know it
    // beforehand.
    const std::string zipSize = std::to_string(fs::file_size(*s_folder + "/store/2"));
    // The size asked for is that of the decoded picture: 777 bytes, not the 1036 characters of its
    // base64 form.
    EXPECT_EQ(requests[0]["path"].asString(), "/getUrlUpload/thumbnails/Heart_thumbnailForUpload.png/777/");
    EXPECT_EQ(requests[2]["path"].asString(), "/getUrlUpload/projects/Heart_ForUpload.zip/" + zipSize + "/");
    for (size_t i : {1u, 3u})
    {
        const Json::Value& put = requests[i];
        EXPECT_EQ(put["method"].asString(), "PUT");
        EXPECT_EQ(put["headers"]["x-amz-acl"].asString(), "public-read");
        EXPECT_EQ(put["headers"]["content-length"].asString(), std::to_string(put["received"].asInt64()));
    }
    EXPECT_EQ(requests[1]["received"].asInt64(), 777);
    EXPECT_EQ(std::to_string(requests[3]["received"].asInt64()), zipSize);
    EXPECT_EQ(Stored(1), OrvTest::ReadFile(work + "/thumb.expected"));

    // unzip and python's zipfile see the two entries stored as they were.
    const std::string zip = *s_folder + "/store/2";
    const OrvTest::ProcessResult listing = OrvTest::RunCommand("unzip -l '" + zip + "'");
    EXPECT_NE(listing.output.find("Heart.orv"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("Heart.ovm"), std::string::npos) << listing.output;
    // After the archive come pairs of entry name and the file whose bytes it must equal.
    const OrvTest::ProcessResult entries = OrvTest::RunPython(
        kReadZip, {zip, "Heart.orv", work + "/scan.orv", "Heart.ovm", work + "/Heart.ovm"});
    // The 0 is zipfile's code for a stored, uncompressed entry; true means the bytes match.
    EXPECT_EQ(entries.output, "[[\"Heart.orv\", 0, true], [\"Heart.ovm\", 0, true]]\n");

    const Json::Value parts = ReadLink(link);
    EXPECT_EQ(parts["site"].asString(), "https://share.example.org");
    EXPECT_EQ(parts["kind"].asString(), "project");
    ASSERT_EQ(parts["parts"].size(), 4u);
    // The link puts the file before the thumbnail, the reverse of the upload order, hence put/2
    // and then put/1. The addresses appear without the query they were signed with.
    EXPECT_EQ(parts["parts"][0].asString(), Origin() + "/put/2");
    EXPECT_EQ(parts["parts"][1].asString(), Origin() + "/put/1");
    EXPECT_EQ(parts["parts"][2].asString(), "Seen in the 2026 study.");
    EXPECT_EQ(parts["parts"][3].asString(), "Heart");
    EXPECT_TRUE(Leftovers().empty());
    // One bar per upload, so two openings and two closings; a missing close would leave a bar
    // standing.
    EXPECT_EQ(opened.titles, (std::vector<std::string>{"Uploading to the Vaultery ...", "Uploading to the Vaultery ..."}));
    EXPECT_EQ(closed.calls, 2);
    // The presigned address never reaches the link or the log.
    EXPECT_EQ(link.find("s3cr3t"), std::string::npos);
}

// Runs a table of uploads through one relay. Each row gives the input and the server's behaviour,
// then the parts expected in the link and the first name asked for. A failed upload still has to
// produce a link with four parts, with the failure text in place of the file's address.
TEST_F(Relay, EdgeCasesOfTheLinkAndTheFiles)
{
    const std::string failed = VaulteryRelay::k_uploadFailedText;
    RandomFile(work + "/talk.ovp", 1000);
    RandomFile(work + "/bundle.zip", 1000);
    RandomFile(work + "/mine_ForUpload.zip", 1000);
    RandomFile(work + "/picture.png", 50);
    RandomFile(work + "/lung.orv", 2000);
    RandomFile(work + "/lung.bak", 300);
    fs::create_directories(work + "/x");
    RandomFile(work + "/x/cut.orv", 100);
    struct Case
    {
        const char* label;
        std::string category, name, thumbnail;
        bool zip;
        // Relative to the test's folder, like the thumbnail.
        std::string file;
        std::string notes;
        // The status the server gives to a PUT; noUrl makes it withhold the upload address
        // instead.
        int putStatus;
        bool noUrl;
        // Expected: kind, thumbnail part ("(put)": the first PUT's address),
        // notes part, file part ("" for the last PUT's address), the name
        // first asked for, and the entries of an archive.
        std::string kind, thumbnailPart, notesPart, filePart, firstName;
        // Left empty when there is no archive to look into.
        std::vector<std::string> entries;
    };
    // Notes are cut at 700 bytes: the second row sends 701 and expects the last one to be gone.
    const std::string seven(700, 'n');
    const std::vector<Case> cases = {
        {"700 bytes of notes, a name whose base64 holds '/'", "presentations", "???", "", false, "talk.ovp", seven,
         200, false, "presentation", "noThumbnail", seven, "", "talk.ovp", {}},
        {"701 bytes are cut, empty category", "", "Talk", "", false, "talk.ovp", seven + "X", 200, false, "",
         "noThumbnail", seven, "", "talk.ovp", {}},
        {"no notes, a thumbnail path uploaded and kept", "presentations", "Talk", "picture.png", false, "talk.ovp",
         "", 200, false, "presentation", "(put)", "noNotes", "", "picture.png", {}},
        {"a .zip of the user's is kept", "presentations", "B", "", false, "bundle.zip", "n", 200, false,
         "presentation", "noThumbnail", "n", "", "bundle.zip", {}},
        {"so is one named like a temporary file", "presentations", "B", "", false, "mine_ForUpload.zip", "n", 200,
         false, "presentation", "noThumbnail", "n", "", "mine_ForUpload.zip", {}},
        {"a PUT answered 500", "presentations", "T", "", false, "talk.ovp", "n", 500, false, "presentation",
         "noThumbnail", "n", failed, "talk.ovp", {}},
        {"no upload address", "presentations", "T", "", false, "talk.ovp", "n", 200, true, "presentation",
         "noThumbnail", "n", failed, "talk.ovp", {}},
        {"a file that does not open", "presentations", "T", "", false, "missing.ovp", "n", 200, false,
         "presentation", "noThumbnail", "n", failed, "", {}},
        {"a project with a .bak companion", "projects", "lung", "", true, "lung.orv", "n", 200, false, "project",
         "noThumbnail", "n", "", "lung_ForUpload.zip",
         {"lung.orv", "lung.bak"}},
        {"a name with separators stays in local data", "projects", "../x", "", true, "x/cut.orv", "n", 200, false,
         "project", "noThumbnail", "n", "", ".._x_ForUpload.zip", {".._x.orv"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Json::Value state(Json::objectValue);
        state["putStatus"] = c.putStatus;
        state["noUrl"] = c.noUrl;
        SetState(state);
        // Emptied for each row, so that the requests read below belong to this upload alone.
        OrvTest::WriteFile(Log(), "");
        const std::string thumbnail = c.thumbnail.empty() ? "" : work + "/" + c.thumbnail;
        const std::string link =
            relay.HandleUpload(c.category, c.name, thumbnail, true, c.zip, work + "/" + c.file, c.notes);
        const std::vector<Json::Value> requests = Requests();
        std::vector<std::string> puts;
        // Cutting at '?' drops the signing query, so "/put/3?..." becomes "/put/3", the form the
        // link uses.
        for (const Json::Value& r : requests)
            if (r["method"].asString() == "PUT")
                puts.push_back(r["path"].asString().substr(0, r["path"].asString().find('?')));
        // The file is uploaded after the thumbnail, so the last PUT is the file's and the first
        // one the thumbnail's, if there is one.
        const std::string lastPut = puts.empty() ? "" : Origin() + puts.back();
        // A file that does not open must be noticed before an address is asked for.
        if (c.firstName.empty())
            EXPECT_TRUE(requests.empty());
        else
        {
            ASSERT_FALSE(requests.empty());
            const std::string first = requests[0]["path"].asString();
            // Drops the size from the end of the path. The search starts before the closing slash,
            // so "/getUrlUpload/presentations/talk.ovp/1000/" becomes
            // "/getUrlUpload/presentations/talk.ovp". With a thumbnail the first request is the
            // thumbnail's, under its own category.
            EXPECT_EQ(first.substr(0, first.rfind('/', first.size() - 2)),
                      "/getUrlUpload/" + (c.thumbnail.empty() ? c.category : "thumbnails") + "/" + c.firstName);
        }
        const Json::Value parts = ReadLink(link);
        EXPECT_EQ(parts["kind"].asString(), c.kind);
        ASSERT_EQ(parts["parts"].size(), 4u) << link;
        // An answer of 500 does record a PUT, but its address must not be in the link; the row
        // names the failure text instead.
        EXPECT_EQ(parts["parts"][0].asString(), c.filePart.empty() ? lastPut : c.filePart);
        EXPECT_EQ(parts["parts"][1].asString(),
                  c.thumbnailPart == "(put)" && !puts.empty() ? Origin() + puts.front() : c.thumbnailPart)
            << "thumbnail";
        EXPECT_EQ(parts["parts"][2].asString(), c.notesPart);
        EXPECT_EQ(parts["parts"][3].asString(), c.name);
        if (!c.entries.empty())
        {
            ASSERT_FALSE(puts.empty());
            // Removing the five characters of "/put/" leaves the number under which the server
            // stored the archive.
            const OrvTest::ProcessResult names = OrvTest::RunPython(
                "import json, sys, zipfile\n"
                "print(json.dumps([[i.filename, i.compress_type] for i in zipfile.ZipFile(sys.argv[1]).infolist()]))\n",
                {*s_folder + "/store/" + puts.back().substr(5)});
            std::string expected = "[";
            // Spells the list the way python prints it, for example [["lung.orv", 0], ["lung.bak",
            // 0]]. The text holds just the opening bracket before the first entry, so the comma
            // starts with the second.
            for (const std::string& entry : c.entries)
                expected += std::string(expected.size() > 1 ? ", " : "") + "[\"" + entry + "\", 0]";
            EXPECT_EQ(names.output, expected + "]\n");
        }
        EXPECT_TRUE(Leftovers().empty());
    }
    // Nothing of the user's went.
    for (const char* kept : {"talk.ovp", "bundle.zip", "mine_ForUpload.zip", "picture.png", "lung.orv", "lung.bak"})
        EXPECT_TRUE(fs::exists(work + "/" + kept)) << kept;
    // Local data is data/Orvane, so "../x" taken literally would have put the archive here, one
    // folder higher.
    EXPECT_FALSE(fs::exists(*s_folder + "/data/x_ForUpload.zip"));
}
} // namespace

namespace
{
TEST_F(Relay, TheBrowseAddressKeepsTheTokenInItsFragment)
{
    // Without a login the address is the bare site.
    EXPECT_EQ(relay.VaulteryAddress(), "https://share.example.org");

    UserAuthenticator::UserCredentials credentials;
    credentials.version = 1;
    credentials.email = "ann+class@example.org";
    // The slash and the plus sign test the quoting: the token must read "TOKEN%2F7f%2B3a", since a
    // plain slash would look like another part. The expiry times lie far ahead so that the cached
    // login counts as valid.
    credentials.userToken = "TOKEN/7f+3a";
    credentials.userTokenExpiration = "2099-01-01T00:00:00";
    credentials.ec2_ssm_creds.awsTokenExpiration = "2099-01-01T00:00:00";
    credentials.dydb_s3_creds.awsTokenExpiration = "2099-01-01T00:00:00";
    fs::create_directories(*s_folder + "/config/Orvane");
    // The cache file has to be in place before the second authenticator is asked whether it is
    // logged in.
    OrvTest::WriteFile(UserAuthenticator::CachePath().string(), UserAuthenticator::CacheBytes(credentials));
    UserAuthenticator cached;
    ASSERT_TRUE(cached.IsLoggedIn());
    relay.SetRoomManager(&room, &cached);
    const std::string address = relay.VaulteryAddress();
    const OrvTest::ProcessResult expected = OrvTest::RunPython(
        "import sys\nfrom urllib.parse import quote\n"
        "print('https://share.example.org/explore/#' + quote(sys.argv[1], safe='') + '/' + quote(sys.argv[2], "
        "safe='') + '/', end='')\n",
        {credentials.userToken, credentials.email});
    EXPECT_EQ(address, expected.output);
    // The token may stand only behind the '#', because browsers do not send the fragment to the
    // server.
    EXPECT_EQ(address.substr(0, address.find('#')).find("TOKEN"), std::string::npos);
    ::unlink(UserAuthenticator::CachePath().c_str());
}

TEST_F(Relay, TheLogNamesNoAddressAndKeepsFilesItDidNotMake)
{
    RandomFile(work + "/talk.zip", 100);
    OrvTest::LogCapture log;
    // A user's file that already ends in .zip looks like the relay's own archive; it must be left
    // in place, and the log says why.
    relay.HandleUpload("presentations", "Talk", "", false, false, work + "/talk.zip", "");
    // An empty path takes the other early way out, with its own log line naming the category.
    relay.HandleUpload("presentations", "Talk", "", false, false, "", "");
    EXPECT_NE(log.Text().find("We won't delete something we didn't create"), std::string::npos);
    EXPECT_NE(log.Text().find("presentations was empty, returning an empty string"), std::string::npos);
    EXPECT_EQ(log.Text().find("s3cr3t"), std::string::npos);
    EXPECT_EQ(log.Text().find("/put/"), std::string::npos);
    EXPECT_TRUE(fs::exists(work + "/talk.zip"));
}
} // namespace

namespace
{
// Answers the assertion dialogs without a user: it stores the text and returns the button that
// lets the program continue.
class AssertionBoxes : public Platform::IDialogProvider
{
public:
    int ShowMessageBox(const Platform::MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        return Platform::DIALOG_CANCEL; // "Continue"
    }
    std::vector<std::string> texts;
};

TEST_F(Relay, AProjectThatDoesNotOpenIsReportedAndNotUploaded)
{
    // The test keeps its own reference, so the texts can still be read after the provider has been
    // taken out.
    const std::shared_ptr<AssertionBoxes> boxes = std::make_shared<AssertionBoxes>();
    Platform::SetDialogProvider(boxes);
    const std::string link =
        relay.HandleUpload("projects", "Gone", "", false, true, work + "/gone.orv", "");
    // Done before the checks, because a failing ASSERT returns at once and would leave this
    // provider set for later tests.
    Platform::SetDialogProvider(nullptr);
    ASSERT_EQ(boxes->texts.size(), 1u);
    EXPECT_EQ(boxes->texts[0],
              "The Upload has failed due to the project files not zipping correctly.\nprojFile.Valid() - is false\n");
    // The failed zip ends the upload before an address is requested, yet a complete link with the
    // failure text still comes back.
    EXPECT_TRUE(Requests().empty());
    const Json::Value parts = ReadLink(link);
    ASSERT_EQ(parts["parts"].size(), 4u);
    EXPECT_EQ(parts["parts"][0].asString(), VaulteryRelay::k_uploadFailedText);
    EXPECT_TRUE(Leftovers().empty());
}
} // namespace
