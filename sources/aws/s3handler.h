#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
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
// each pause twice the last. While credentials are set, each saved
// configuration change queues one copy of the configuration (a newer change
// replaces a copy that has not started).
class ORV_API S3Handler
{
public:
    static constexpr const char* kBucket = "orvane.user.data";

    struct TransferTask
    {
        // Upload: local file, key. Download: path under the account, local file.
        boost::filesystem::path first;
        boost::filesystem::path second;
        std::function<std::shared_ptr<CloudApi::TransferHandle>()> start;
        CSharpCallback* startedCallback = nullptr; // not owned
        CSharpCallback* finishedCallback = nullptr; // not owned
        std::shared_ptr<CloudApi::TransferHandle> handle; // set once started
        bool isConfigCopy = false;
        int restarts = 0;
        // A failed transfer waiting for its next attempt.
        bool restartPending = false;
        std::chrono::steady_clock::time_point restartAt;
    };

    explicit S3Handler(UserAuthenticator* users = nullptr);
    // Drops the queue without callbacks, then stops the transfers.
    ~S3Handler();
    S3Handler(const S3Handler&) = delete;
    S3Handler& operator=(const S3Handler&) = delete;

    // The login's storage credentials and account at "s3Endpoint"; when that
    // endpoint may not carry them (CloudAccount::ConfiguredEndpoint), as
    // ClearCredentials.
    void SetCredentials();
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
    // Starts the head task (or its next attempt when due). Never waits for a
    // transfer.
    void Update();
    bool CancelTransfer(boost::filesystem::path first, boost::filesystem::path second);
    bool DeleteS3File(const boost::filesystem::path& relativePath);
    // Every object under the account: relative key -> size.
    std::map<std::string, unsigned long long> ListFiles();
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
                       std::function<std::shared_ptr<CloudApi::TransferHandle>()> start);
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
    // Recursive: a transfer manager may report on the thread that starts it.
    mutable std::recursive_mutex m_mutex;
    std::atomic<float> m_progress{0.0f};
};
