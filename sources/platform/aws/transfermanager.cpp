#include "platform/aws/transfermanager.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <boost/filesystem/operations.hpp>

namespace CloudApi
{
namespace
{
const char* kContentType = "application/octet-stream";
}

TransferHandle::TransferHandle(bool upload, const std::string& localFile, const std::string& bucket,
                               const std::string& key)
    : m_upload(upload), m_localFile(localFile), m_bucket(bucket), m_key(key)
{
}

TransferManager::TransferManager(const TransferConfig& config) : m_config(config)
{
    m_config.threads = std::max(1u, m_config.threads);
    m_config.bufferSize = std::max<size_t>(m_config.bufferSize, 5 * 1024 * 1024);
    m_config.transferBufferMaxHeapSize = std::max(m_config.transferBufferMaxHeapSize, m_config.bufferSize);
    for (unsigned i = 0; i < m_config.threads; ++i)
        m_threads.emplace_back([this] { Work(); });
}

TransferManager::~TransferManager()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
        for (const TransferHandlePtr& handle : m_running)
            handle->Cancel();
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void TransferManager::Work()
{
    for (;;)
    {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

void TransferManager::Submit(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

bool TransferManager::Stopped(const TransferHandlePtr& handle) const
{
    return handle->m_cancel.load() || m_stop.load();
}

void TransferManager::Finish(const TransferHandlePtr& handle, TransferStatus status, const S3::Outcome& outcome)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running.erase(std::remove(m_running.begin(), m_running.end(), handle), m_running.end());
    }
    if (handle->m_abort.load() && status != TransferStatus::COMPLETED)
        status = TransferStatus::ABORTED;
    else if (status == TransferStatus::FAILED && handle->m_cancel.load())
        status = TransferStatus::CANCELED;
    if (status == TransferStatus::FAILED)
    {
        std::lock_guard<std::mutex> lock(handle->m_errorMutex);
        handle->m_errorName = outcome.errorName;
    }
    handle->m_status.store(status);
    // Nobody hears of transfers the manager's end stopped.
    if (m_stop.load())
        return;
    if (status == TransferStatus::FAILED && m_config.errorCallback)
        m_config.errorCallback(handle, outcome);
    if (m_config.statusCallback)
        m_config.statusCallback(handle);
}

TransferHandlePtr TransferManager::UploadFile(const std::string& localFile, const std::string& bucket,
                                              const std::string& key, const std::string& contentType)
{
    auto handle = std::make_shared<TransferHandle>(true, localFile, bucket, key);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running.push_back(handle);
    }
    Submit([this, handle, contentType] { RunUpload(handle, contentType); });
    return handle;
}

TransferHandlePtr TransferManager::DownloadFile(const std::string& bucket, const std::string& key,
                                                const std::string& localFile)
{
    auto handle = std::make_shared<TransferHandle>(false, localFile, bucket, key);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running.push_back(handle);
    }
    Submit([this, handle] { RunDownload(handle); });
    return handle;
}

TransferHandlePtr TransferManager::RetryUpload(const std::string& localFile, const TransferHandlePtr& handle)
{
    return UploadFile(localFile, handle->GetBucket(), handle->GetKey(), kContentType);
}

TransferHandlePtr TransferManager::RetryDownload(const TransferHandlePtr& handle)
{
    return DownloadFile(handle->GetBucket(), handle->GetKey(), handle->GetLocalFile());
}

void TransferManager::AbortMultipartUpload(const TransferHandlePtr& handle)
{
    handle->m_abort.store(true);
    handle->Cancel();
}

void TransferManager::RunUpload(const TransferHandlePtr& handle, const std::string& contentType)
{
    S3::Outcome outcome;
    boost::system::error_code error;
    const unsigned long long size = boost::filesystem::file_size(handle->GetLocalFile(), error);
    std::ifstream file(handle->GetLocalFile(), std::ios::binary);
    if (error || !file)
    {
        outcome.message = "cannot read " + boost::filesystem::path(handle->GetLocalFile()).filename().string();
        Finish(handle, TransferStatus::FAILED, outcome);
        return;
    }
    handle->m_total.store(size);
    handle->m_status.store(TransferStatus::IN_PROGRESS);
    if (m_config.statusCallback && !m_stop.load())
        m_config.statusCallback(handle);
    S3::Client& client = *m_config.client;
    const size_t part = m_config.bufferSize;
    if (size <= part)
    {
        std::string body(static_cast<size_t>(size), '\0');
        if (size && !file.read(&body[0], static_cast<std::streamsize>(size)))
        {
            outcome.message = "the file was cut short";
            Finish(handle, TransferStatus::FAILED, outcome);
            return;
        }
        outcome = client.PutObject(handle->GetBucket(), handle->GetKey(), body, contentType, &handle->m_cancel);
        if (outcome.Ok())
        {
            handle->m_transferred.store(size);
            if (m_config.progressCallback)
                m_config.progressCallback(handle);
        }
        Finish(handle, outcome.Ok() ? TransferStatus::COMPLETED : TransferStatus::FAILED, outcome);
        return;
    }

    handle->m_multipart.store(true);
    std::string uploadId;
    outcome = client.CreateMultipartUpload(handle->GetBucket(), handle->GetKey(), contentType, uploadId);
    if (!outcome.Ok())
    {
        Finish(handle, TransferStatus::FAILED, outcome);
        return;
    }
    const size_t parts = static_cast<size_t>((size + part - 1) / part);
    std::vector<std::string> etags(parts);
    // Parts go out on helpers of this job, each with one buffer, within the
    // heap limit.
    const size_t helpers = std::max<size_t>(
        1, std::min<size_t>({parts, m_config.transferBufferMaxHeapSize / part, static_cast<size_t>(m_config.threads) + 1}));
    std::mutex partMutex;
    size_t nextPart = 0;
    bool failed = false;
    S3::Outcome firstFailure;
    auto sendParts = [&] {
        std::string buffer;
        for (;;)
        {
            size_t index;
            {
                std::lock_guard<std::mutex> lock(partMutex);
                if (failed || nextPart == parts || Stopped(handle))
                    return;
                index = nextPart++;
                const size_t length = static_cast<size_t>(std::min<unsigned long long>(part, size - index * part));
                buffer.resize(length);
                file.seekg(static_cast<std::streamoff>(index * part));
                if (!file.read(&buffer[0], static_cast<std::streamsize>(length)))
                {
                    failed = true;
                    firstFailure.message = "the file was cut short";
                    return;
                }
            }
            std::string etag;
            S3::Outcome sent = client.UploadPart(handle->GetBucket(), handle->GetKey(), uploadId,
                                                 static_cast<int>(index + 1), buffer, etag, &handle->m_cancel);
            std::lock_guard<std::mutex> lock(partMutex);
            if (!sent.Ok())
            {
                if (!failed)
                    firstFailure = sent;
                failed = true;
                return;
            }
            etags[index] = etag;
            handle->m_transferred.fetch_add(buffer.size());
            if (m_config.progressCallback && !m_stop.load())
                m_config.progressCallback(handle);
        }
    };
    std::vector<std::thread> pool;
    for (size_t i = 1; i < helpers; ++i)
        pool.emplace_back(sendParts);
    sendParts();
    for (std::thread& thread : pool)
        thread.join();
    if (!failed && !Stopped(handle))
    {
        outcome = client.CompleteMultipartUpload(handle->GetBucket(), handle->GetKey(), uploadId, etags);
        if (outcome.Ok())
        {
            Finish(handle, TransferStatus::COMPLETED, outcome);
            return;
        }
    }
    else
        outcome = failed ? firstFailure : S3::Outcome();
    // No open upload stays behind to hold its parts.
    client.AbortMultipartUpload(handle->GetBucket(), handle->GetKey(), uploadId);
    Finish(handle, Stopped(handle) ? TransferStatus::CANCELED : TransferStatus::FAILED, outcome);
}

void TransferManager::RunDownload(const TransferHandlePtr& handle)
{
    handle->m_status.store(TransferStatus::IN_PROGRESS);
    if (m_config.statusCallback && !m_stop.load())
        m_config.statusCallback(handle);
    // Progress as the body arrives: the HTTP layer reports often, the
    // callback hears only a change.
    S3::Outcome outcome = m_config.client->GetObjectToFile(
        handle->GetBucket(), handle->GetKey(), handle->GetLocalFile(), &handle->m_cancel,
        [this, handle](int64_t received, int64_t total) {
            if (received < 0 || total <= 0)
                return;
            const unsigned long long now = static_cast<unsigned long long>(std::min(received, total));
            const unsigned long long size = static_cast<unsigned long long>(total);
            const bool sizeChanged = handle->m_total.exchange(size) != size;
            const bool moved = handle->m_transferred.exchange(now) != now;
            if ((sizeChanged || moved) && m_config.progressCallback && !m_stop.load())
                m_config.progressCallback(handle);
        });
    if (Stopped(handle))
    {
        Finish(handle, TransferStatus::CANCELED, outcome);
        return;
    }
    Finish(handle, outcome.Ok() ? TransferStatus::COMPLETED : TransferStatus::FAILED, outcome);
}
} // namespace CloudApi
