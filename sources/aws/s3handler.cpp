#include "aws/s3handler.h"

#include <algorithm>
#include <future>
#include <thread>

#include "aws/cloudaccount.h"
#include "bindings/csharpcallback.h"
#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "online/login/userauthenticator.h"
#include "platform/aws/transfermanager.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace
{
const char* kSourceName = "s3handler.cpp";
const char* kRegion = "us-east-1";
const char* kContentType = "application/octet-stream";
// What an empty "s3Endpoint" stands for (S3::Endpoint).
const char* kDefaultEndpoint = "https://s3.amazonaws.com";
// The pause before the first restart of a failed transfer; each later one
// doubles it.
const int kFirstRestartPauseMs = 200;

void Located(int line)
{
    PrintFunc("File:%s\nline:%d\n", kSourceName, line);
}

void Cancel(CSharpCallback* callback)
{
    if (callback)
        callback->CancelCallback();
}
} // namespace

S3Handler::S3Handler(UserAuthenticator* users) : m_users(users) {}

S3Handler::~S3Handler()
{
    ConfigManager::SetVariableChangedCallback(nullptr);
    std::future<bool> renewal;
    std::shared_ptr<CloudApi::TransferManager> manager;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        renewal = std::move(m_renewal);
        m_queue.clear();
        manager = std::move(m_transferManager);
    }
    if (renewal.valid())
        renewal.wait();
    // Joined outside the lock: a last status report may be waiting for it.
    manager.reset();
}

bool S3Handler::Ready() const
{
    return m_client && m_transferManager && !m_credentials.Empty() && !m_accountID.empty();
}

void S3Handler::SetCredentials()
{
    if (!m_users)
        return;
    std::string address;
    if (!CloudAccount::ConfiguredEndpoint("s3Endpoint", kDefaultEndpoint, address))
    {
        // Nothing goes out until an endpoint that may carry the keys is set.
        ClearCredentials();
        return;
    }
    const UserAuthenticator::UserCredentials login = m_users->GetCredentials();
    S3::Credentials credentials;
    credentials.accessKeyId = login.dydb_s3_creds.awsTokenID;
    credentials.secretAccessKey = login.dydb_s3_creds.awsTokenSecret;
    credentials.sessionToken = login.dydb_s3_creds.awsSessionToken;
    const std::string account = CloudAccount::IdFromRole(login.dydb_s3_creds.awsRoleID);
    {
        // The same keys again (each frame after a login looks): the running
        // transfers go on.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_client && m_transferManager && address == m_endpointAddress && account == m_accountID &&
            credentials.accessKeyId == m_credentials.accessKeyId &&
            credentials.secretAccessKey == m_credentials.secretAccessKey &&
            credentials.sessionToken == m_credentials.sessionToken)
            return;
    }
    S3::Endpoint endpoint = S3::Endpoint::Parse(address);
    // A bucket name with dots cannot be a subdomain under the service's
    // certificate.
    endpoint.pathStyle = true;
    auto client = std::make_shared<S3::Client>(kRegion, credentials, endpoint);
    CloudApi::TransferConfig config;
    config.client = client;
    const unsigned hardware = std::thread::hardware_concurrency();
    config.threads = hardware > 1 ? hardware - 1 : 1;
    config.progressCallback = [this](const std::shared_ptr<CloudApi::TransferHandle>& handle) { OnProgress(handle); };
    config.statusCallback = [this](const std::shared_ptr<CloudApi::TransferHandle>& handle) { OnStatus(handle); };
    config.errorCallback = [](const std::shared_ptr<CloudApi::TransferHandle>&, const S3::Outcome& outcome) {
        Print(PRINT_ERROR, "S3 transfer error: %s", outcome.message.c_str());
        Located(__LINE__);
    };
    auto manager = std::make_shared<CloudApi::TransferManager>(config);
    std::shared_ptr<CloudApi::TransferManager> previous;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_credentials = credentials;
        m_accountID = account;
        m_endpointAddress = address;
        m_client = client;
        previous = std::move(m_transferManager);
        m_transferManager = manager;
        for (TransferTask& task : m_queue)
        {
            // Queued while nobody was signed in: this account's.
            if (task.account.empty())
                task.account = account;
            // A task of the old manager would never hear its end: it starts
            // anew, under its own account.
            if (task.handle || task.restartPending || task.renewPending)
            {
                task.handle.reset();
                task.restartPending = false;
                task.renewPending = false;
            }
        }
    }
    previous.reset();
    ConfigManager::SetVariableChangedCallback([this] { QueueConfigCopy(); });
}

void S3Handler::ClearCredentials()
{
    ConfigManager::SetVariableChangedCallback(nullptr);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const size_t kept = static_cast<size_t>(std::count_if(
        m_queue.begin(), m_queue.end(), [this](const TransferTask& task) { return task.account == m_accountID; }));
    if (!m_accountID.empty() && kept != 0)
        Print(PRINT_INFO, "%zu cloud transfer%s of the account signed out wait%s for its next login", kept,
              kept == 1 ? "" : "s", kept == 1 ? "s" : "");
    m_credentials = S3::Credentials();
    m_accountID.clear();
    m_endpointAddress.clear();
}

std::shared_ptr<S3::Client> S3Handler::Renewed()
{
    SetCredentials();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return Ready() ? m_client : nullptr;
}

std::string S3Handler::GetAccountID() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_accountID;
}

void S3Handler::QueueConfigCopy()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_accountID.empty())
        return;
    // One waiting copy is enough: it is made when it starts.
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
        if (it->isConfigCopy && !it->handle && !it->restartPending)
            return;
    TransferTask task;
    task.first = ConfigManager::CreateTempConfig();
    task.second = m_accountID + "/config.xml";
    task.isConfigCopy = true;
    task.account = m_accountID;
    const std::string key = task.second.string();
    task.start = [this, key](const std::string&) {
        const boost::filesystem::path copy = ConfigManager::CreateTempConfig();
        return m_transferManager->UploadFile(copy.string(), kBucket, key, kContentType);
    };
    m_queue.push_back(std::move(task));
}

bool S3Handler::KeyBelongsToAccount(const std::string& key, const std::string& account)
{
    if (account.empty() || !QX::SafePath::IsSafeRelativePath(key))
        return false;
    const std::string own = account + "/";
    if (key.size() > own.size() && key.compare(0, own.size(), own) == 0)
        return true;
    // One group segment first: the teacher's id or the class code.
    const size_t slash = key.find('/');
    return slash != std::string::npos && key.size() > slash + 1 + own.size() &&
           key.compare(slash + 1, own.size(), own) == 0;
}

void S3Handler::QueueTransfer(const char* what, const std::string& key, const boost::filesystem::path& first,
                              const boost::filesystem::path& second, CSharpCallback* started, CSharpCallback* finished,
                              std::function<std::shared_ptr<CloudApi::TransferHandle>(const std::string&)> start)
{
    const std::string problem = QX::SafePath::CheckRelativePath(key);
    if (!problem.empty())
    {
        Print(PRINT_ERROR, "S3 %s refused: %s", what, problem.c_str());
        Located(__LINE__);
        Cancel(started);
        Cancel(finished);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    TransferTask task;
    task.first = first;
    task.second = second;
    task.startedCallback = started;
    task.finishedCallback = finished;
    task.start = std::move(start);
    task.account = m_accountID;
    m_queue.push_back(std::move(task));
}

void S3Handler::AddUploadTask(const boost::filesystem::path& localFile, const std::string& key,
                              CSharpCallback* started, CSharpCallback* finished)
{
    QueueTransfer("upload", key, localFile, key, started, finished,
                  [this, localFile, key,
                   started](const std::string& account) -> std::shared_ptr<CloudApi::TransferHandle> {
                      // The account is known once credentials are set.
                      if (!KeyBelongsToAccount(key, account))
                      {
                          Print(PRINT_ERROR, "S3 upload refused: the key is outside the account");
                          Located(__LINE__);
                          Cancel(started);
                          return nullptr;
                      }
                      auto handle = m_transferManager->UploadFile(localFile.string(), kBucket, key, kContentType);
                      if (started)
                          started->PerformVoidCallback();
                      return handle;
                  });
}

void S3Handler::AddDownloadTask(const boost::filesystem::path& remotePath, const boost::filesystem::path& localFile,
                                CSharpCallback* started, CSharpCallback* finished)
{
    QueueTransfer("download", remotePath.string(), remotePath, localFile, started, finished,
                  [this, remotePath, localFile, started](const std::string& account) {
                      auto handle = m_transferManager->DownloadFile(kBucket, account + "/" + remotePath.string(),
                                                                    localFile.string());
                      if (started)
                          started->PerformVoidCallback();
                      return handle;
                  });
}

void S3Handler::StartRenewal()
{
    m_lastRenewal = std::chrono::steady_clock::now();
    m_renewedOnce = true;
    UserAuthenticator* users = m_users;
    m_renewal = std::async(std::launch::async, [users] { return CloudAccount::Relogin(users); });
}

void S3Handler::FinishRenewal()
{
    std::future<bool> done;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_renewal.valid() || m_renewal.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        done = std::move(m_renewal);
    }
    const bool renewed = done.get();
    // The new keys: a task that waited for them starts anew with them.
    if (renewed)
        SetCredentials();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_queue.empty() || !m_queue.front().renewPending)
        return;
    TransferTask& head = m_queue.front();
    head.renewPending = false;
    // The same keys came back: one more attempt with them all the same.
    if (renewed)
        head.handle.reset();
    else
        FailedAttempt(head);
}

void S3Handler::Update()
{
    FinishRenewal();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_renewal.valid() || !Ready())
        return;
    if (!m_queue.empty())
    {
        TransferTask& head = m_queue.front();
        if (head.renewPending)
        {
            StartRenewal();
            return;
        }
        if (head.restartPending)
        {
            if (std::chrono::steady_clock::now() < head.restartAt)
                return;
            head.restartPending = false;
            const std::shared_ptr<CloudApi::TransferHandle> failed = head.handle;
            head.handle = failed->IsUpload() ? m_transferManager->RetryUpload(failed->GetLocalFile(), failed)
                                             : m_transferManager->RetryDownload(failed);
            return;
        }
        if (head.handle)
            return;
    }
    // Between transfers, keys that expire soon are renewed first (at most
    // once a minute, should the back end hand out the same ones).
    const std::string expiration = m_users->GetAwsTokenExpiration_DYDB_S3();
    if (!expiration.empty() && UserAuthenticator::SecondsLeft(expiration) <= kRenewAheadSeconds &&
        (!m_renewedOnce || std::chrono::steady_clock::now() - m_lastRenewal >= std::chrono::minutes(1)))
    {
        StartRenewal();
        return;
    }
    // The first task of this account starts; those of another wait. A
    // refused task leaves at once and the next one starts in its place.
    for (;;)
    {
        const auto next = std::find_if(m_queue.begin(), m_queue.end(),
                                       [this](const TransferTask& task) { return task.account == m_accountID; });
        if (next == m_queue.end())
            return;
        if (next != m_queue.begin())
        {
            TransferTask task = std::move(*next);
            m_queue.erase(next);
            m_queue.push_front(std::move(task));
        }
        TransferTask& head = m_queue.front();
        head.handle = head.start(head.account);
        if (head.handle)
            return;
        FinishHead(false);
    }
}

void S3Handler::FinishHead(bool success)
{
    CSharpCallback* finished = m_queue.front().finishedCallback;
    m_queue.pop_front();
    m_progress.store(0.0f);
    if (finished)
    {
        if (success)
            finished->PerformVoidCallback();
        else
            finished->CancelCallback();
    }
}

void S3Handler::OnProgress(const std::shared_ptr<CloudApi::TransferHandle>& handle)
{
    const unsigned long long total = handle->GetBytesTotalSize();
    m_progress.store(total ? static_cast<float>(handle->GetBytesTransferred()) / static_cast<float>(total) : 0.0f);
}

void S3Handler::OnStatus(const std::shared_ptr<CloudApi::TransferHandle>& handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Only the head's current attempt speaks for it.
    if (m_queue.empty() || m_queue.front().handle != handle || m_queue.front().restartPending ||
        m_queue.front().renewPending)
        return;
    TransferTask& head = m_queue.front();
    switch (handle->GetStatus())
    {
        case CloudApi::TransferStatus::IN_PROGRESS:
        case CloudApi::TransferStatus::NOT_STARTED: return;
        case CloudApi::TransferStatus::FAILED:
            // Expired keys are renewed once, and the transfer goes on.
            if (handle->GetErrorName() == "ExpiredToken" && !head.renewed)
            {
                head.renewed = true;
                head.renewPending = true;
                Print(PRINT_INFO, "The cloud keys expired during the transfer of %s; they are renewed and it goes on",
                      head.first.filename().string().c_str());
                return;
            }
            FailedAttempt(head);
            return;
        case CloudApi::TransferStatus::COMPLETED: FinishHead(true); return;
        default: FinishHead(false); return;
    }
}

void S3Handler::FailedAttempt(TransferTask& head)
{
    const int limit = std::max(0, ConfigManager::GetIntVariable("s3MaxRetries"));
    if (head.restarts < limit)
    {
        head.restartPending = true;
        head.restartAt = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(kFirstRestartPauseMs << std::min(head.restarts, 10));
        ++head.restarts;
        return;
    }
    Print(PRINT_ERROR, "S3 transfer of %s given up after %d restarts", head.first.filename().string().c_str(),
          head.restarts);
    Located(__LINE__);
    FinishHead(false);
}

bool S3Handler::CancelTransfer(boost::filesystem::path first, boost::filesystem::path second)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_queue.empty())
    {
        Print(PRINT_ERROR, "Can't cancel transfer now; no transfer is in progress.");
        Located(__LINE__);
        return false;
    }
    TransferTask& head = m_queue.front();
    if (head.first == first && head.second == second && head.handle)
    {
        if (head.restartPending || head.renewPending)
        {
            // Nothing runs: the failed attempt ends here.
            FinishHead(false);
            return true;
        }
        if (head.handle->IsUpload() && head.handle->IsMultipart())
            m_transferManager->AbortMultipartUpload(head.handle);
        else
            head.handle->Cancel();
        return true;
    }
    for (auto it = m_queue.begin(); it != m_queue.end();)
    {
        if (!it->handle && it->first == first && it->second == second)
        {
            Cancel(it->startedCallback);
            Cancel(it->finishedCallback);
            it = m_queue.erase(it);
        }
        else
            ++it;
    }
    return true;
}

bool S3Handler::DeleteS3File(const boost::filesystem::path& relativePath)
{
    std::shared_ptr<S3::Client> client;
    std::string account;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!Ready())
            return false;
        client = m_client;
        account = m_accountID;
    }
    const std::string problem = QX::SafePath::CheckRelativePath(relativePath.string());
    if (!problem.empty())
    {
        Print(PRINT_ERROR, "S3 deletion refused: %s", problem.c_str());
        Located(__LINE__);
        return false;
    }
    const S3::Outcome outcome =
        CloudAccount::WithRelogin(m_users, client, [this] { return Renewed(); },
                                  [&](S3::Client& c) { return c.DeleteObject(kBucket, account + "/" + relativePath.string()); });
    if (!outcome.Ok())
    {
        Print(PRINT_ERROR, "S3 error deleting %s: %s", relativePath.filename().string().c_str(),
              outcome.message.c_str());
        Located(__LINE__);
        return false;
    }
    return true;
}

std::map<std::string, unsigned long long> S3Handler::ListFiles()
{
    std::map<std::string, unsigned long long> files;
    std::shared_ptr<S3::Client> client;
    std::string account;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!Ready())
            return files;
        client = m_client;
        account = m_accountID;
    }
    const std::string prefix = account + "/";
    std::vector<S3::ObjectEntry> entries;
    const S3::Outcome outcome = CloudAccount::WithRelogin(m_users, client, [this] { return Renewed(); },
                                                          [&](S3::Client& c) {
                                                              entries.clear();
                                                              return c.ListObjects(kBucket, prefix, entries);
                                                          });
    if (!outcome.Ok())
    {
        Print(PRINT_ERROR, "S3 error listing files: %s", outcome.message.c_str());
        Located(__LINE__);
        return files;
    }
    for (const S3::ObjectEntry& entry : entries)
        if (entry.key.compare(0, prefix.size(), prefix) == 0)
            files[entry.key.substr(prefix.size())] = entry.size;
    return files;
}

bool S3Handler::GetIsInProgress()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Keys being renewed for a waiting task hold the queue up too.
    return !m_queue.empty() && (m_queue.front().handle || m_renewal.valid());
}
