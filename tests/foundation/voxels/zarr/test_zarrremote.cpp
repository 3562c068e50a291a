// The HTTP and S3 stores against loopback servers of a folder written by
// zarr-python; S3 signatures are checked by botocore on the server side.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/zarr/remotestores.h"
#include "platform/s3/s3client.h"
#include "common/scriptserver.h"

namespace stdfs = std::filesystem;

namespace
{
// Checks that remote stores return the same bytes as the files on disk, and that they send no more
// requests than needed. The server tests write a small array through Python, start a loopback
// server on its folder, open a store at the server's URL and compare each read with the source
// file. The server's request log is the second witness: its counts separate cached reads from
// fetched ones and show which requests were signed. The S3 tests share a fixture that starts the
// server before it points the client's settings there. Choosing a store by path, building URLs and
// parsing credentials are checked without a server.
std::string ServerScript()
{
    return std::string(ORV_TEST_SOURCE_DIR) + "/zarrservers.py";
}

// A zarr-python array with attributes (its chunks and metadata files) at
// the path.
void WriteZarr(const std::string& path)
{
    // Shape 30 x 40 in chunks of 16 x 16 gives 2 x 3 = 6 chunks, keys 0.0 to 1.2. The largest
    // value, 1199 * 7 = 8393, fits the 16-bit type, and no chunk is entirely zero. The path
    // travels as an argument, so its space needs no quoting in the script.
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys, numpy as np, zarr
a = zarr.open(sys.argv[1], mode='w', shape=(30, 40), chunks=(16, 16), dtype='<u2')
a[:] = np.arange(1200, dtype='<u2').reshape(30, 40) * 7
a.attrs['made'] = 'zarr-python'
)",
                                                           {path});
    EXPECT_EQ(made.exitCode, 0) << made.output;
}

// A served folder holding "my data.zarr". Returns the folder.
std::string ServedFolder(const std::string& name)
{
    // The space in the array's name makes every test that uses it depend on percent-encoding: the
    // request log shows it as %20.
    const std::string folder = OrvTest::MakeScratchDir(name);
    WriteZarr(folder + "/my data.zarr");
    return folder;
}

// Keys of every file of the store folder, relative to it.
std::vector<std::string> Keys(const std::string& store)
{
    std::vector<std::string> keys;
    for (const auto& entry : stdfs::recursive_directory_iterator(store))
        if (entry.is_regular_file())
            keys.push_back(stdfs::relative(entry.path(), store).generic_string());
    // Separators are forward slashes on every platform, so a key can be appended to a URL as well
    // as to a folder.
    return keys;
}

// A failed read is recorded as a test failure but does not stop the caller, which still compares
// whatever bytes arrived.
std::string ReadAllBytes(const QX::FileHandle& handle)
{
    std::string bytes;
    EXPECT_TRUE(handle.ReadAll(bytes));
    return bytes;
}

} // namespace

TEST(ZarrHttpStore, EveryKeyEqualsItsFileAndASecondReaderFetchesNothing)
{
    ConfigManager::SetFloatVariable("defaultZarrCacheLimit", 1e9f);
    const std::string folder = ServedFolder("httpserved");
    const std::string store = folder + "/my data.zarr";
    OrvTest::ScriptServer server(ServerScript(), {"http", folder});
    ASSERT_TRUE(server.Running());
    const std::string cacheFolder = OrvTest::MakeScratchDir("httpcache");
    const std::vector<std::string> keys = Keys(store);
    // Six chunks plus the array's metadata and attributes files make eight; fewer would mean the
    // loops below check an incomplete array.
    ASSERT_GE(keys.size(), 8u);
    {
        // The inner scope releases the first store before the second one opens, so the second
        // can't borrow anything this pointer kept alive.
        Zarr::StorePtr opened;
        ASSERT_TRUE(Zarr::OpenStore(server.Url("/my data.zarr"), cacheFolder, opened));
        auto* http = dynamic_cast<Zarr::HttpStore*>(opened.get());
        ASSERT_NE(http, nullptr);
        EXPECT_EQ(http->GetBaseUrl(), server.Url("/my%20data.zarr"));
        EXPECT_EQ(opened->GetReadAttempts(), 2);
        for (const std::string& key : keys)
            EXPECT_EQ(ReadAllBytes(opened->Read(key)), OrvTest::ReadFile(store + "/" + key)) << key;
        EXPECT_TRUE(opened->Exists("0.0"));
        // Cache files may still be on their way to disk when Read returns, so the comparison has
        // to wait for them.
        http->GetCache().WaitForWrites();
        for (const std::string& key : keys)
            EXPECT_EQ(OrvTest::ReadFile(cacheFolder + "/" + key), OrvTest::ReadFile(store + "/" + key)) << key;
    }
    EXPECT_EQ(server.Count("GET", "/my%20data.zarr/0.1"), 1);

    // Counted before Open, so the second store's opening must also be answered from the cache
    // folder, not just its reads.
    const int before = static_cast<int>(server.Requests().size());
    Zarr::HttpStore second;
    ASSERT_TRUE(second.Open(server.Url("/my data.zarr"), cacheFolder));
    for (const std::string& key : keys)
        EXPECT_EQ(ReadAllBytes(second.Read(key)), OrvTest::ReadFile(store + "/" + key)) << key;
    EXPECT_EQ(static_cast<int>(server.Requests().size()), before);
}

TEST(ZarrHttpStore, ConcurrentReadsOfOneKeySendOneRequestAndBypassFetchesAgain)
{
    const std::string folder = ServedFolder("httpslow");
    const std::string store = folder + "/my data.zarr";
    // The delay keeps the first request unanswered long enough for the other readers to ask for
    // the same key meanwhile.
    OrvTest::ScriptServer server(ServerScript(), {"http", folder, "--delay-ms", "300"});
    ASSERT_TRUE(server.Running());
    Zarr::HttpStore http;
    ASSERT_TRUE(http.Open(server.Url("/my data.zarr"), OrvTest::MakeScratchDir("slowcache")));
    const std::string expected = OrvTest::ReadFile(store + "/1.1");
    std::vector<std::thread> readers;
    // Six threads add their result (0 or 1) at the same time, hence the atomic.
    std::atomic<int> matching{0};
    for (int i = 0; i < 6; ++i)
        readers.emplace_back([&] { matching += ReadAllBytes(http.Read("1.1")) == expected; });
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(matching.load(), 6);
    EXPECT_EQ(server.Count("GET", "/my%20data.zarr/1.1"), 1);

    // The bypass fetches the server's new copy and replaces the cached one.
    OrvTest::WriteFile(store + "/1.1", "changed");
    // The file on the server has already changed here, so getting the old bytes proves that a
    // plain read uses the cached copy.
    EXPECT_EQ(ReadAllBytes(http.Read("1.1")), expected);
    EXPECT_EQ(ReadAllBytes(http.Read("1.1", true)), "changed");
    // One request for the six readers together and one for the bypass; the plain read between them
    // added none.
    EXPECT_EQ(server.Count("GET", "/my%20data.zarr/1.1"), 2);
    http.GetCache().WaitForWrites();
    EXPECT_EQ(OrvTest::ReadFile(http.GetLocalPath().string() + "/1.1"), "changed");
}

TEST(ZarrHttpStore, ErrorRepliesAreMissingObjectsAndNeverCached)
{
    const std::string folder = ServedFolder("httperrors");
    OrvTest::ScriptServer server(ServerScript(), {"http", folder});
    ASSERT_TRUE(server.Running());
    Zarr::HttpStore http;
    ASSERT_TRUE(http.Open(server.Url("/my data.zarr"), OrvTest::MakeScratchDir("errorcache")));
    for (const char* key : {"errors/9.9", "9.9"})
    {
        EXPECT_FALSE(http.Read(key).Valid()) << key;
        EXPECT_FALSE(http.Exists(key)) << key;
        // A failed fetch must also clear its pending mark, not just return an invalid handle.
        EXPECT_FALSE(http.GetCache().IsPending(key)) << key;
        http.GetCache().WaitForWrites();
        EXPECT_FALSE(stdfs::exists(http.GetLocalPath().string() + "/" + key)) << key;
    }
    // Read sent this single GET; the Exists call on the same key added none.
    EXPECT_EQ(server.Count("GET", "/my%20data.zarr/errors/9.9"), 1);
    // Keys that would leave the store's address are not requested.
    const int before = static_cast<int>(server.Requests().size());
    // The last key goes down one level and up two, so it ends one level above the store although
    // it starts inside it.
    for (const char* key : {"../x", "/etc/passwd", "a/../../b"})
        EXPECT_FALSE(http.Read(key).Valid()) << key;
    EXPECT_EQ(static_cast<int>(server.Requests().size()), before);
}

TEST(ZarrOpenStore, ChoosesTheStoreByThePath)
{
    const std::string local = ServedFolder("httplocal") + "/my data.zarr";
    const std::string namedHttp = OrvTest::MakeScratchDir("choice") + "/http-looking";
    stdfs::create_directories(namedHttp);
    OrvTest::WriteFile(namedHttp + "/zarr.json", "{}");
    struct Case
    {
        std::string path;
        // True when OpenStore must replace the caller's pointer, false when it must leave it
        // untouched.
        bool chosen;
        // Compared only when a store is chosen; in the other rows the value is a filler.
        Zarr::StoreType type;
        bool opens;
    };
    const Case cases[] = {
        {local, true, Zarr::Local, true},
        {namedHttp, true, Zarr::Local, true},
        {"S3://bucket/image.zarr", false, Zarr::Local, false},
        {"ftp://127.0.0.1/image.zarr", false, Zarr::Local, false},
        {"/no/such/folder", false, Zarr::Local, false},
    };
    for (const Case& c : cases)
    {
        // Identity is compared later, so even a swap for another LocalStore would be noticed.
        auto before = std::make_shared<Zarr::LocalStore>();
        Zarr::StorePtr store = before;
        EXPECT_EQ(Zarr::OpenStore(c.path, "", store), c.opens) << c.path;
        if (c.chosen)
            EXPECT_EQ(store->GetStoreType(), c.type) << c.path;
        else
            EXPECT_EQ(store, before) << c.path;
    }
}

// Each test gets its own server with two buckets holding the same array: "private" needs the test
// key, "open-data" is public.
class ZarrS3Store : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The first folder level under the served folder acts as the bucket name.
        m_folder = OrvTest::MakeScratchDir("s3served");
        WriteZarr(m_folder + "/private/my data.zarr");
        WriteZarr(m_folder + "/open-data/my data.zarr");
        m_server = std::make_unique<OrvTest::ScriptServer>(
            ServerScript(), std::vector<std::string>{"s3", m_folder, "--region", "eu-west-2", "--access-key", "AKIDTEST", "--secret-key",
                                     "secret/Key+1", "--public", "open-data"});
        ASSERT_TRUE(m_server->Running());
        // The server must be running first, since its URL is what the setting takes.
        ConfigManager::SetStringVariable("s3Endpoint", m_server->Url(""));
        // Deliberately differs from the server's eu-west-2. A signature covers the region, so
        // signed reads pass only if the client learns the bucket's real region instead of using
        // this default.
        ConfigManager::SetStringVariable("s3DefaultRegion", "us-east-1");
    }

    std::string m_folder;
    // Held by pointer because its arguments are known only once SetUp has made the folder.
    std::unique_ptr<OrvTest::ScriptServer> m_server;
};

TEST_F(ZarrS3Store, SignedReadsPassBotocoresCheck)
{
    struct Case
    {
        const char* name;
        const char* accessKey;
        const char* secret;
        const char* credentialsFile; // written to AWS_SHARED_CREDENTIALS_FILE when set
        // Also the verdict expected from the server on each object request of the case.
        bool opens;
    };
    // In the file row the [other] section comes first with a wrong key, so a parser that ignores
    // section names would fail.
    const Case cases[] = {
        {"environment", "AKIDTEST", "secret/Key+1", nullptr, true},
        {"credentials file", nullptr, nullptr,
         "[other]\naws_access_key_id = WRONG\n[default]\naws_access_key_id = AKIDTEST\n"
         "aws_secret_access_key = secret/Key+1\n",
         true},
        {"wrong secret", "AKIDTEST", "not-the-secret", nullptr, false},
        {"anonymous", nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases)
    {
        // The variable below points here even when no file is written, which keeps the machine's
        // own credentials out. The anonymous row relies on the folder no longer holding the file
        // from the second row.
        const std::string credentials = OrvTest::MakeScratchDir("credentials") + "/credentials";
        if (c.credentialsFile)
            OrvTest::WriteFile(credentials, c.credentialsFile);
        OrvTest::ScopedEnv key("AWS_ACCESS_KEY_ID", c.accessKey);
        OrvTest::ScopedEnv secret("AWS_SECRET_ACCESS_KEY", c.secret);
        OrvTest::ScopedEnv token("AWS_SESSION_TOKEN", nullptr);
        OrvTest::ScopedEnv file("AWS_SHARED_CREDENTIALS_FILE", credentials.c_str());
        // The log spans all cases, so only entries from this index on belong to the current one.
        const size_t first = m_server->Requests().size();
        Zarr::StorePtr store;
        EXPECT_EQ(Zarr::OpenStore("s3://private/my data.zarr", "", store), c.opens) << c.name;
        // The store is handed back even when opening fails, unlike for a path that selects no
        // store type.
        ASSERT_TRUE(store);
        EXPECT_EQ(store->GetStoreType(), Zarr::S3);
        if (c.opens)
        {
            const std::string served = m_folder + "/private/my data.zarr";
            for (const std::string& k : Keys(served))
                EXPECT_EQ(ReadAllBytes(store->Read(k)), OrvTest::ReadFile(served + "/" + k)) << c.name << " " << k;
            EXPECT_FALSE(store->Read("9.9").Valid());
        }
        const std::vector<Json::Value> requests = m_server->Requests();
        int signedRequests = 0;
        for (size_t i = first; i < requests.size(); ++i)
        {
            const Json::Value& r = requests[i];
            // The region request goes unsigned; every object request is signed
            // when there are credentials, and only the right keys pass.
            if (r["path"].asString() == "/private")
                continue;
            signedRequests += r["signed"].asBool();
            EXPECT_EQ(r["valid"].asBool(), c.opens) << c.name << " " << r["path"].asString();
            // rfind with position 0 is a starts-with test: it yields 0 only if the path begins
            // with the prefix.
            EXPECT_EQ(r["path"].asString().rfind("/private/my%20data.zarr/", 0), 0u) << r["path"].asString();
        }
        // The wrong secret still produces signed requests, which the server rejects; only the
        // anonymous case sends none.
        EXPECT_EQ(signedRequests > 0, std::string(c.name) != "anonymous") << c.name;
    }
}

TEST_F(ZarrS3Store, PublicBucketsReadWithoutCredentialsAndBadNamesAreRefused)
{
    OrvTest::ScopedEnv key("AWS_ACCESS_KEY_ID", nullptr);
    OrvTest::ScopedEnv secret("AWS_SECRET_ACCESS_KEY", nullptr);
    OrvTest::ScopedEnv file("AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials");
    Zarr::S3Store store;
    ASSERT_TRUE(store.Open("s3://open-data/my data.zarr", ""));
    const std::string served = m_folder + "/open-data/my data.zarr";
    EXPECT_EQ(ReadAllBytes(store.Read("0.0")), OrvTest::ReadFile(served + "/0.0"));
    for (const Json::Value& r : m_server->Requests())
        EXPECT_FALSE(r["signed"].asBool());

    const size_t before = m_server->Requests().size();
    // In order: upper-case letters, a name below the three-character minimum, a port in the bucket
    // name, and a key that climbs out of the bucket.
    for (const char* path : {"s3://UPPER/x", "s3://a/x", "s3://bucket.example.com:80/x", "s3://bucket/../x"})
    {
        Zarr::S3Store bad;
        EXPECT_FALSE(bad.Open(path, "")) << path;
    }
    EXPECT_EQ(m_server->Requests().size(), before);
}

TEST(S3Client, EndpointsAndEncoding)
{
    struct Case
    {
        const char* endpoint;
        const char* url;
    };
    // Amazon's host, also the default for an empty endpoint, takes the bucket as a subdomain;
    // other hosts take it as the first path part. In the key, the space and plus are encoded while
    // the slash and tilde stay.
    const Case cases[] = {
        {"https://s3.amazonaws.com", "https://my-bucket.s3.amazonaws.com/a%20b/c~d%2Be"},
        {"http://127.0.0.1:9000", "http://127.0.0.1:9000/my-bucket/a%20b/c~d%2Be"},
        {"http://10.0.0.5", "http://10.0.0.5/my-bucket/a%20b/c~d%2Be"},
        {"https://storage.example.org:8443", "https://storage.example.org:8443/my-bucket/a%20b/c~d%2Be"},
        {"", "https://my-bucket.s3.amazonaws.com/a%20b/c~d%2Be"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S3::Endpoint::Parse(c.endpoint).Url("my-bucket", "a b/c~d+e"), c.url) << c.endpoint;
    // Asking for "work" must skip the A of [default] and trim the spaces around names and values,
    // giving "B" and not " B ".
    const S3::Credentials parsed =
        S3::ParseCredentials("[default]\naws_access_key_id=A\n[work]\n aws_access_key_id = B \n"
                             "aws_secret_access_key = S\naws_session_token = T\n",
                             "work");
    EXPECT_EQ(parsed.accessKeyId, "B");
    EXPECT_EQ(parsed.secretAccessKey, "S");
    EXPECT_EQ(parsed.sessionToken, "T");
}
