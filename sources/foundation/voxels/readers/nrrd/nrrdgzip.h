#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "qxframework/qxfilesystem/filehandle.h"

// One decompression of the gzip data of an NRRD file into a raw file. The job
// runs once, on whichever thread claims it first: a pool worker, or a block
// read that needs the data before any worker has started it. So no thread
// ever waits for work that only it could do.
class NRRDGzipJob
{
public:
    // stream: a zlib gzFile that the job owns from here on. The data is the
    // dataSize bytes after byteskip decompressed bytes, or with byteskip -1
    // the last dataSize bytes of the stream.
    NRRDGzipJob(void* stream, QX::FileHandle output, uint64_t dataSize, int32_t byteskip);
    ~NRRDGzipJob();
    NRRDGzipJob(const NRRDGzipJob&) = delete;
    NRRDGzipJob& operator=(const NRRDGzipJob&) = delete;

    // Decompresses, unless another thread has claimed the job already.
    void Run();
    // Returns once the job has finished (run, failed or cancelled).
    void Wait();
    // Stops a running job at its next piece; a job not started yet will not
    // decompress anything.
    void Cancel() { m_cancel = true; }

    // After Wait: whether the raw file holds the data, and where it starts.
    bool Succeeded() const { return m_succeeded; }
    uint64_t DataStart() const { return m_dataStart; }

private:
    bool Decompress();

    void* m_stream;
    QX::FileHandle m_output;
    const uint64_t m_dataSize;
    const int32_t m_byteskip;
    std::atomic<bool> m_claimed{false};
    std::atomic<bool> m_cancel{false};
    std::mutex m_mutex;
    std::condition_variable m_finishedCondition;
    bool m_finished = false;
    bool m_succeeded = false;
    uint64_t m_dataStart = 0;
};
