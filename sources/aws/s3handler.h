#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/filesystem/path.hpp>

#include "platform/s3/s3client.h"
#include "qxframework/qxexport.h"

class CSharpCallback;
class UserAuthenticator;
namespace CloudApi
{
class TransferHandle;
class TransferManager;
} // namespace CloudApi

// The signed-in user's files in cloud storage: every object lies under the
// account id in one bucket. Transfers run one at a time from a queue that
// Update (each frame) starts; a failed transfer is restarted a few times,
// each pause twice the last. A transfer refused for an expired key waits
// while the login is renewed once with the stored user token (on a thread of
// its own) and then goes on with the new keys, which is no restart; the keys
// are also renewed shortly before they expire, between transfers. Each task
// belongs to the account it was queued for (one queued while nobody was
// signed in, to the next): it runs only under that account's keys, and
// waits while another account is signed in. While credentials are set, each
// saved configuration change queues one copy of the configuration (a newer
// change replaces a copy that has not started).
class ORV_API S3Handler
{
public:
    static constexpr const char* kBucket = "orvane.user.data";

    struct TransferTask
    {
        // Upload: local file, key. Download: path under the account, local file.
        boost::filesystem::path first;
        boost::filesystem::path second;
        // Starts the transfer for the task's account.
        std::function<std::shared_ptr<CloudApi::TransferHandle>(const std::string& account)> start;
        CSharpCallback* startedCallback = nullptr; // not owned
        CSharpCallback* finishedCallback = nullptr; // not owned
        std::shared_ptr<CloudApi::TransferHandle> handle; // set once started
        bool isConfigCopy = false;
        int restarts = 0;
        // A failed transfer waiting for its next attempt.
        bool restartPending = false;
        std::chrono::steady_clock::time_point restartAt;
        // The account it belongs to; empty: the next one signed in.
        std::string account;
        // Refused for an expired key: waits for the renewed keys (once).
        bool renewPending = false;
        bool renewed = false;
    };

    // Keys are renewed this long before they expire.
    static constexpr int kRenewAheadSeconds = 300;

    explicit S3Handler(UserAuthenticator* users = nullptr);
    // Waits for a renewal of the keys under way, drops the queue without
    // callbacks, then stops the transfers.
    ~S3Handler();
    S3Handler(const S3Handler&) = delete;
    S3Handler& operator=(const S3Handler&) = delete;

    // The login's storage credentials and account at "s3Endpoint"; when that
    // endpoint may not carry them (CloudAccount::ConfiguredEndpoint), as
    // ClearCredentials. Tasks of the account start (again) with them; those
    // of another account wait.
    void SetCredentials();
    // At log-out: nothing more starts; the account's tasks wait for its next
    // login (a line says how many), the one running ends with its keys.
    void ClearCredentials();
    // A key goes up when it is a plain relative path under the account
    // ("<account>/...") or under one group segment before it, the teacher's
    // id or the class code ("<group>/<account>/..."); else both callbacks get
    // CancelCallback.
    void AddUploadTask(const boost::filesystem::path& localFile, const std::string& key,
                       CSharpCallback* started = nullptr, CSharpCallback* finished = nullptr);
    // A remote path that is not a plain relative path is refused (both
    // callbacks get CancelCallback).
    void AddDownloadTask(const boost::filesystem::path& remotePath, const boost::filesystem::path& localFile,
                         CSharpCallback* started = nullptr, CSharpCallback* finished = nullptr);
    // Starts the first task of the signed-in account (or the next attempt
    // of the running one when due), renews keys that expire soon or were
    // refused. Never waits for a transfer or a login.
    void Update();
    bool CancelTransfer(boost::filesystem::path first, boost::filesystem::path second);
    bool DeleteS3File(const boost::filesystem::path& relativePath);
    // Every object under the account: relative key -> size.
    std::map<std::string, unsigned long long> ListFiles();
    // A task has started (or waits for renewed keys to start).
    bool GetIsInProgress();
    float GetProgress() const { return m_progress.load(); }
    std::string GetAccountID() const;
    // Whether an upload key lies where AddUploadTask lets it go.
    static bool KeyBelongsToAccount(const std::string& key, const std::string& account);

private:
    void OnStatus(const std::shared_ptr<CloudApi::TransferHandle>& handle);
    void OnProgress(const std::shared_ptr<CloudApi::TransferHandle>& handle);
    // Calls the finished callback and removes the head task; under the lock.
    void FinishHead(bool success);
    void QueueConfigCopy();
    // Queues the transfer of first and second that start begins; refused
    // (logged, what names the transfer, both callbacks cancelled) when key
    // is no safe relative path.
    void QueueTransfer(const char* what, const std::string& key, const boost::filesystem::path& first,
                       const boost::filesystem::path& second, CSharpCallback* started, CSharpCallback* finished,
                       std::function<std::shared_ptr<CloudApi::TransferHandle>(const std::string&)> start);
    // A renewal of the keys that has ended: the new keys taken, or the task
    // that waited for them failed as any failed attempt. Not under the lock.
    void FinishRenewal();
    // Starts the renewal on a thread of its own; under the lock.
    void StartRenewal();
    // The head task failed: its next attempt, or its end with a line.
    void FailedAttempt(TransferTask& head);
    bool Ready() const;
    // The client after SetCredentials with the login's current keys; null
    // when not ready.
    std::shared_ptr<S3::Client> Renewed();

    UserAuthenticator* m_users;
    S3::Credentials m_credentials;
    std::shared_ptr<S3::Client> m_client;
    std::shared_ptr<CloudApi::TransferManager> m_transferManager;
    std::string m_accountID;
    // The endpoint the client was made for.
    std::string m_endpointAddress;
    std::deque<TransferTask> m_queue;
    // The login with the stored user token that renews the keys.
    std::future<bool> m_renewal;
    std::chrono::steady_clock::time_point m_lastRenewal;
    bool m_renewedOnce = false;
    // Recursive: a transfer manager may report on the thread that starts it.
    mutable std::recursive_mutex m_mutex;
    std::atomic<float> m_progress{0.0f};
};
