#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/s3/s3client.h"
#include "qxframework/qxexport.h"

namespace CloudApi
{
// The values callers compare against.
enum class TransferStatus
{
    NOT_STARTED = 0,
    CANCELED = 1,
    IN_PROGRESS = 2,
    ABORTED = 3,
    FAILED = 4,
    COMPLETED = 5,
};

// One upload or download. Read from any thread.
class ORV_API TransferHandle
{
public:
    TransferHandle(bool upload, const std::string& localFile, const std::string& bucket, const std::string& key);

    bool IsUpload() const { return m_upload; }
    // An upload larger than one part buffer.
    bool IsMultipart() const { return m_multipart.load(); }
    const std::string& GetLocalFile() const { return m_localFile; }
    const std::string& GetBucket() const { return m_bucket; }
    const std::string& GetKey() const { return m_key; }
    TransferStatus GetStatus() const { return m_status.load(); }
    unsigned long long GetBytesTransferred() const { return m_transferred.load(); }
    unsigned long long GetBytesTotalSize() const { return m_total.load(); }
    // Asks the running (or waiting) transfer to stop; it reports CANCELED.
    void Cancel() { m_cancel.store(true); }
    // The service's error name of a FAILED transfer ("ExpiredToken", ...);
    // empty for others, and for failures without an answer. Read once the
    // final status is reported.
    std::string GetErrorName() const
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        return m_errorName;
    }

private:
    friend class TransferManager;
    const bool m_upload;
    const std::string m_localFile;
    const std::string m_bucket;
    const std::string m_key;
    std::atomic<bool> m_multipart{false};
    std::atomic<TransferStatus> m_status{TransferStatus::NOT_STARTED};
    std::atomic<unsigned long long> m_transferred{0};
    std::atomic<unsigned long long> m_total{0};
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_abort{false};
    mutable std::mutex m_errorMutex;
    std::string m_errorName;
};
typedef std::shared_ptr<TransferHandle> TransferHandlePtr;

struct ORV_API TransferConfig
{
    std::shared_ptr<S3::Client> client;
    // Executor threads; at least one runs.
    unsigned threads = 1;
    size_t bufferSize = 5 * 1024 * 1024;
    size_t transferBufferMaxHeapSize = 50 * 1024 * 1024;
    // Called on the executor's threads.
    std::function<void(const TransferHandlePtr&)> progressCallback;
    std::function<void(const TransferHandlePtr&)> statusCallback;
    std::function<void(const TransferHandlePtr&, const S3::Outcome&)> errorCallback;
};

// Moves files up and down on its own threads. Uploads above one buffer go
// in parts, several at a time but never holding more than the heap limit.
// The status callback hears IN_PROGRESS when a transfer starts and one final
// status: COMPLETED, FAILED, CANCELED or (AbortMultipartUpload) ABORTED.
class ORV_API TransferManager
{
public:
    explicit TransferManager(const TransferConfig& config);
    // Stops every transfer and joins the threads; no callback after it.
    ~TransferManager();
    TransferManager(const TransferManager&) = delete;
    TransferManager& operator=(const TransferManager&) = delete;

    TransferHandlePtr UploadFile(const std::string& localFile, const std::string& bucket, const std::string& key,
                                 const std::string& contentType);
    TransferHandlePtr DownloadFile(const std::string& bucket, const std::string& key, const std::string& localFile);
    // A new attempt of a finished transfer, with a fresh handle.
    TransferHandlePtr RetryUpload(const std::string& localFile, const TransferHandlePtr& handle);
    TransferHandlePtr RetryDownload(const TransferHandlePtr& handle);
    // Stops a multipart upload and removes what it stored.
    void AbortMultipartUpload(const TransferHandlePtr& handle);

private:
    void Work();
    void Submit(std::function<void()> job);
    void RunUpload(const TransferHandlePtr& handle, const std::string& contentType);
    void RunDownload(const TransferHandlePtr& handle);
    void Finish(const TransferHandlePtr& handle, TransferStatus status, const S3::Outcome& outcome);
    bool Stopped(const TransferHandlePtr& handle) const;

    TransferConfig m_config;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    std::vector<TransferHandlePtr> m_running;
    std::atomic<bool> m_stop{false};
};
} // namespace CloudApi
