#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/voxels/readers/ireader.h"
#include "qxframework/qxfilesystem/filehandle.h"

class NRRDGzipJob;

// NRRD volumes (".nrrd" with the data attached, or ".nhdr" with one detached
// data file beside it). Only the header is held in memory; every block read
// seeks and reads the file. Gzip data is decompressed once, on the task pool,
// into a private temporary raw file. Samples are 8-, 16- or 32-bit integers of
// either byte order and sign; they reach the raster unsigned (signed values in
// offset binary) in the machine's byte order.
class ORV_API NRRDReader : public IReader
{
public:
    enum Encoding : int32_t
    {
        Unknown = 0,
        RAW = 1,
        TXT = 2,
        HEX = 3,
        GZIP = 4,
        BZIP2 = 5,
    };

    // The engine's role of a file axis.
    enum Axis : int32_t
    {
        Other = -1,
        X = 0,
        Y = 1,
        Z = 2,
        C = 3,
        T = 4,
        AxisCount = 5,
    };

    struct NRRDHeader
    {
        int32_t dimensionCount = 0;
        std::string type;
        Encoding encoding = Unknown;
        bool littleEndian = false;
        double min = std::numeric_limits<double>::quiet_NaN();
        double max = std::numeric_limits<double>::quiet_NaN();
        int32_t lineskip = 0;
        int32_t byteskip = 0;
        std::string sampleUnits;
        std::vector<std::string> datafiles;
        std::vector<int32_t> sizes;
        std::vector<double> spacings;
        std::vector<std::string> kinds;
        std::vector<std::string> spaceUnits;
        // "units": one per axis, for "spacings".
        std::vector<std::string> axisUnits;
        std::vector<glm::vec3> spaceDirections;
    };

    NRRDReader();
    NRRDReader(const NRRDReader&) = delete;
    NRRDReader& operator=(const NRRDReader&) = delete;
    // Removes the temporary file of gzip data.
    ~NRRDReader() override;

    // Parses the header and prepares the data; time tells whether an
    // unlabelled fourth axis, or a list axis, holds frames rather than
    // channels. False when the volume cannot be read: the log's error says
    // why, naming the file, and the width is then 0. Nothing in the file
    // makes it throw.
    bool OpenFile(std::string path, bool time);

    // Any box inside the volume. While gzip data is still being decompressed
    // the read waits for it (or decompresses on the calling thread when no
    // worker has started yet).
    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override { return m_size; }
    int GetFrameCount() const override { return m_frameCount; }
    glm::vec3 GetVoxelDimensions() override { return m_voxelDimensions; }
    ProjectIO::DataType GetDataType() const override { return m_dataType; }
    ProjectIO::Channels GetChannelsCount() const override { return static_cast<ProjectIO::Channels>(m_channelCount); }
    std::string GetVoxelUnit() const override { return m_voxelUnit; }
    bool HasSupportOfArbitraryReads() const override { return false; }

    // A block is read a z plane at a time when the stretch of file that one
    // of its planes covers is at most this many bytes; otherwise row by row,
    // or voxel by voxel where no row is contiguous. 64 MiB by default.
    void SetPlaneSpanLimit(uint64_t bytes) { m_planeSpanLimit = bytes; }

private:
    enum class Layout
    {
        Rows,
        PlanarChannels,
        Planes,
        Voxels,
    };

    bool ParseHeader(QX::FileHandle& header);
    bool MapAxes();
    bool OpenData(QX::FileHandle& header, const std::string& path);
    bool StartDecompression(const std::string& dataPath);
    void FinishDecompression();
    void Fail();
    // Logs why the file is refused; false.
    bool Refuse(const std::string& why);

    uint64_t SampleBytes() const;
    uint64_t DataSize() const;
    uint64_t RoleStride(Axis role) const;
    uint64_t Position(const glm::ivec3& voxel, int channel, int frame) const;
    Layout ChooseLayout(const glm::ivec3& size) const;
    bool ReadRows(Raster& destination, const glm::ivec3& offset, const glm::ivec3& size, int frame, int channel,
                  uint64_t voxelBytes);
    bool ReadPlanes(Raster& destination, const glm::ivec3& offset, const glm::ivec3& size, int frame);
    bool ReadVoxels(Raster& destination, const glm::ivec3& offset, const glm::ivec3& size, int frame);

    NRRDHeader m_header;
    glm::ivec3 m_size{0};
    glm::vec3 m_voxelDimensions{1.0f};
    std::string m_voxelUnit;
    ProjectIO::DataType m_dataType = ProjectIO::UINT8;
    int32_t m_channelCount = 1;
    int32_t m_frameCount = 1;
    bool m_signed = false;
    bool m_time = false;
    bool m_hasType = false;
    std::string m_path;
    std::map<Axis, int> m_axisMap;
    std::vector<uint64_t> m_axisStrides;

    QX::FileHandle m_data;
    std::atomic<bool> m_decompressing{false};
    bool m_hasTemporaryFile = false;
    std::string m_temporaryPath;
    std::shared_ptr<NRRDGzipJob> m_gzip;
    uint64_t m_dataStart = ~uint64_t(0);
    uint64_t m_planeSpanLimit = uint64_t(64) << 20;
    std::mutex m_mutex;
};
