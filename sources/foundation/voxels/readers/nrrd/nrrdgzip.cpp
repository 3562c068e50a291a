#include "foundation/voxels/readers/nrrd/nrrdgzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "logging/logging.h"

namespace
{
const char* const kNrrdGzipSourceName = "foundation/voxels/readers/nrrd/nrrdgzip";
constexpr unsigned kPieceSize = 0x100000;
} // namespace

#define NRRD_GZIP_ERROR(...)                                            \
    do                                                                  \
    {                                                                   \
        Print(PRINT_ERROR, __VA_ARGS__);                                \
        PrintFunc("File:%s\nline:%d\n", kNrrdGzipSourceName, __LINE__); \
    } while (0)

NRRDGzipJob::NRRDGzipJob(void* stream, QX::FileHandle output, uint64_t dataSize, int32_t byteskip)
    : m_stream(stream), m_output(std::move(output)), m_dataSize(dataSize), m_byteskip(byteskip)
{
}

NRRDGzipJob::~NRRDGzipJob()
{
    if (m_stream)
        gzclose(static_cast<gzFile>(m_stream));
}

void NRRDGzipJob::Run()
{
    if (m_claimed.exchange(true))
        return;
    const bool succeeded = !m_cancel && Decompress();
    gzclose(static_cast<gzFile>(m_stream));
    m_stream = nullptr;
    m_output.Close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_succeeded = succeeded;
        m_finished = true;
    }
    m_finishedCondition.notify_all();
}

void NRRDGzipJob::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finishedCondition.wait(lock, [this] { return m_finished; });
}

bool NRRDGzipJob::Decompress()
{
    gzFile stream = static_cast<gzFile>(m_stream);
    // With byte skip -1 the data is the end of the stream, whose length only
    // the stream knows; otherwise the skipped bytes come before the data.
    const bool toEnd = m_byteskip == -1;
    const uint64_t expected = toEnd ? std::numeric_limits<uint64_t>::max()
                                    : m_dataSize + static_cast<uint64_t>(std::max<int32_t>(m_byteskip, 0));
    std::vector<char> buffer(kPieceSize);
    uint64_t total = 0;
    while (total < expected)
    {
        if (m_cancel)
            return false;
        const unsigned piece = static_cast<unsigned>(std::min<uint64_t>(kPieceSize, expected - total));
        const int count = gzread(stream, buffer.data(), piece);
        if (count < 0)
        {
            int errnum = 0;
            const char* text = gzerror(stream, &errnum);
            NRRD_GZIP_ERROR("Error decompressing gzipped data. Gzip error: %s, errnum: %d", text ? text : "", errnum);
            return false;
        }
        if (count == 0)
        {
            if (toEnd)
                break;
            NRRD_GZIP_ERROR("Error decompressing gzipped data: the stream ends after %llu of %llu bytes.",
                            static_cast<unsigned long long>(total), static_cast<unsigned long long>(expected));
            return false;
        }
        if (!m_output.Write(buffer.data(), static_cast<size_t>(count)))
        {
            NRRD_GZIP_ERROR("Failed to write decompressed data to %s", m_output.GetPath().c_str());
            return false;
        }
        total += static_cast<uint64_t>(count);
    }
    if (!toEnd)
    {
        // The data ends before the stream's trailer: one more read lets zlib
        // check the stream's length and CRC, so damaged data is not taken.
        if (gzread(stream, buffer.data(), 1) < 0)
        {
            int errnum = 0;
            const char* text = gzerror(stream, &errnum);
            NRRD_GZIP_ERROR("Error decompressing gzipped data. Gzip error: %s, errnum: %d", text ? text : "", errnum);
            return false;
        }
    }
    m_output.Flush();
    if (toEnd)
    {
        if (total < m_dataSize)
        {
            NRRD_GZIP_ERROR("Error decompressing gzipped data: the stream ends after %llu of %llu bytes.",
                            static_cast<unsigned long long>(total), static_cast<unsigned long long>(m_dataSize));
            return false;
        }
        m_dataStart = total - m_dataSize;
    }
    else
    {
        m_dataStart = static_cast<uint64_t>(std::max<int32_t>(m_byteskip, 0));
    }
    return true;
}
