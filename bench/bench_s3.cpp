// Cloud storage transfers of one large file against s3rver on 127.0.0.1 (the
// tests' storage peer, s3peer.js, which checks every signature), signed in
// through the login tests' back end: the upload and download through
// S3Handler and S3::Client next to boto3's upload_file and download_file
// against the same peer, in the same run, and the peak resident memory of
// each side.
// Usage: bench_s3 [MiB, default 1024] [work folder, default $TMPDIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "aws/s3handler.h"
#include "benchsupport.h"
#include "bindings/csharpcallback.h"
#include "configsettings/configmanager.h"
#include "online/http/service.h"
#include "online/login/userauthenticator.h"
#include "platform/aws/awsapi.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
const char* const kAccess = "AKIDBENCH";
const char* const kSecret = "bench/se+cret";
const char* const kSession = "BENCH/session+1==";
const char* const kEmail = "teacher@example.org";
const char* const kPassword = "pw-1";

class Finished : public CSharpCallback
{
public:
    void PerformVoidCallback() override { ++performed; }
    void CancelCallback() override { ++cancelled; }
    std::atomic<int> performed{0};
    std::atomic<int> cancelled{0};
};

// The login back end's one user, who gets the storage credentials and the
// account "u1".
std::string LoginState()
{
    std::string reply = std::string("{\"user_token\": \"UT\", \"user_token_expiration\": \"2099-01-01T00:00:00Z\", ") +
                        "\"user_email\": \"" + kEmail + "\", \"aws_role_id\": \"x:y:u1\", " +
                        "\"aws_role_id_dydb_s3\": \"x:y:u1\"";
    for (const char* suffix : {"", "_dydb_s3"})
        reply += std::string(", \"aws_key_id") + suffix + "\": \"" + kAccess + "\", \"aws_key_secret" + suffix +
                 "\": \"" + kSecret + "\", \"aws_session_token" + suffix + "\": \"" + kSession +
                 "\", \"aws_key_expiration" + suffix + "\": \"2099-01-01T00:00:00\"";
    reply += "}";
    return std::string("{\"silent\": false, \"users\": {\"") + kEmail + "\": {\"password\": \"" + kPassword +
           "\", \"token\": \"UT\", \"reply\": " + reply + "}}}";
}

bool WriteText(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "w");
    const bool ok = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return file && std::fclose(file) == 0 && ok;
}

// Bytes no compression or cache along the way can shorten.
bool WriteRandom(const std::string& path, size_t mib)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::vector<uint64_t> block(1 << 17);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    bool ok = true;
    for (size_t i = 0; i < mib && ok; ++i)
    {
        for (uint64_t& word : block)
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        ok = std::fwrite(block.data(), sizeof(uint64_t), block.size(), file) == block.size();
    }
    return std::fclose(file) == 0 && ok;
}

// One frame's Update every 10 ms until the queue is empty.
double Drain(S3Handler& handler)
{
    const auto start = std::chrono::steady_clock::now();
    do
    {
        handler.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (handler.GetIsInProgress());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// boto3's transfers with their defaults (8 MiB parts and ranges, ten
// threads), each direction in a process of its own: "up|down SECONDS PEAK_MIB".
const char* const kBoto3 = R"(import resource, sys, time
import boto3
from botocore.config import Config
endpoint, access, secret, token, mode, local = sys.argv[1:7]
s3 = boto3.client('s3', region_name='us-east-1', endpoint_url=endpoint, aws_access_key_id=access,
                  aws_secret_access_key=secret, aws_session_token=token,
                  config=Config(s3={'addressing_style': 'path'}, retries={'max_attempts': 1}))
start = time.monotonic()
if mode == 'up':
    s3.upload_file(local, 'orvane.user.data', 'u1/boto3.bin')
else:
    s3.download_file('orvane.user.data', 'u1/boto3.bin', local)
print('%s %.6f %.1f' % (mode, time.monotonic() - start, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0))
)";

std::vector<double> Boto3(const std::string& folder, int port, const std::string& mode, const std::string& local)
{
    const std::string script = folder + "/boto3_transfer.py";
    WriteText(script, kBoto3);
    const std::vector<std::string> lines =
        OrvBench::CommandLines("/usr/bin/python3 " + script + " http://127.0.0.1:" + std::to_string(port) + " " +
                               kAccess + " '" + kSecret + "' '" + kSession + "' " + mode + " " + local);
    return OrvBench::Figures(lines, mode, 2);
}

bool SameFiles(const std::string& a, const std::string& b)
{
    return OrvBench::RunChild({"cmp", "-s", a, b}).ok;
}
} // namespace

int main(int argc, char** argv)
{
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(argc > 2 ? argv[2] : (tmp ? tmp : "/tmp")) + "/bench_s3-XXXXXX";
    if (mib == 0 || !mkdtemp(&folder[0]))
    {
        std::fprintf(stderr, "usage: bench_s3 [MiB above 0] [work folder]\n");
        return 2;
    }
    // The settings stay in the work folder.
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        setenv(variable, folder.c_str(), 1);
    const std::string source = folder + "/source.bin";
    if (!WriteRandom(source, mib) || !WriteText(folder + "/login.json", LoginState()))
    {
        std::fprintf(stderr, "cannot write into %s\n", folder.c_str());
        return 1;
    }
    int status = 0;
    {
        // s3rver's listing tokens use DES, which OpenSSL 3 keeps in its
        // legacy provider.
        OrvBench::ServerProcess storage({ORV_NODE, "--openssl-legacy-provider", ORV_S3PEER,
                                         std::string(ORV_NODE_PEERS) + "/node_modules", "serve", folder + "/s3rver",
                                         folder + "/events.jsonl", kAccess, kSecret, S3Handler::kBucket});
        OrvBench::PythonServer login({ORV_LOGIN_SERVERS, folder + "/login.jsonl", folder + "/login.json"});
        if (storage.port == 0 || login.port == 0)
        {
            std::fprintf(stderr, "s3rver (scripts/install-deps.sh installs it into %s) or the login back end did "
                                 "not start\n",
                         ORV_NODE_PEERS);
            return 1;
        }
        QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
        ConfigManager::LoadConfig();
        WebUtils::Service::GetInstance()->Init(2, WebUtils::ConnectionSettings());
        CloudApi::InitApi();
        ConfigManager::SetStringVariable("usageServiceAddress",
                                         "http://127.0.0.1:" + std::to_string(login.port) + "/backend");
        ConfigManager::SetStringVariable("s3Endpoint", "http://127.0.0.1:" + std::to_string(storage.port));
        UserAuthenticator users;
        UserAuthenticator::LoginFields fields;
        fields.email = kEmail;
        fields.password = kPassword;
        if (users.LogIn(fields) != 0)
        {
            std::fprintf(stderr, "the login back end refused the login\n");
            return 1;
        }
        const double megabytes = mib * 1048576.0 / 1e6;
        std::printf("%zu MiB through s3rver on 127.0.0.1 (it checks each signature)\n", mib);
        {
            S3Handler handler(&users);
            handler.SetCredentials();
            Finished up;
            Finished down;
            OrvBench::ResetPeakRSS();
            handler.AddUploadTask(source, "u1/ours.bin", nullptr, &up);
            const double upSeconds = Drain(handler);
            const double upPeak = OrvBench::PeakMiB();
            const std::string ours = folder + "/ours.bin";
            OrvBench::ResetPeakRSS();
            handler.AddDownloadTask("ours.bin", ours, nullptr, &down);
            const double downSeconds = Drain(handler);
            const double downPeak = OrvBench::PeakMiB();
            const bool ok = up.performed == 1 && down.performed == 1 && SameFiles(source, ours);
            std::printf("%-36s %9.1f MB/s up %9.1f MB/s down   peak RSS %7.1f / %7.1f MiB%s\n",
                        "S3Handler (5 MiB parts)", megabytes / upSeconds, megabytes / downSeconds, upPeak, downPeak,
                        ok ? "" : "   FAILED: the copy differs or a transfer failed");
            status |= ok ? 0 : 1;
            boost::system::error_code error;
            boost::filesystem::remove(ours, error);
            // The peer keeps objects on disk: only one at a time.
            handler.DeleteS3File("ours.bin");
        }
        const std::string theirs = folder + "/boto3.bin";
        const std::vector<double> up = Boto3(folder, storage.port, "up", source);
        const std::vector<double> down = Boto3(folder, storage.port, "down", theirs);
        const bool ok = up[0] > 0 && down[0] > 0 && SameFiles(source, theirs);
        std::printf("%-36s %9.1f MB/s up %9.1f MB/s down   peak RSS %7.1f / %7.1f MiB%s\n",
                    "boto3 upload_file / download_file", megabytes / up[0], megabytes / down[0], up[1], down[1],
                    ok ? "" : "   FAILED: the copy differs or a transfer failed");
        status |= ok ? 0 : 1;
        std::printf("(peak RSS: ours of this process during each transfer, boto3's of its whole python process)\n");
        users.LogOut();
        CloudApi::ShutdownApi();
    }
    boost::system::error_code error;
    boost::filesystem::remove_all(folder, error);
    return status;
}
