#include "foundation/voxels/readers/mrc/mrcreader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "foundation/voxels/readers/headertext.h"
#include "foundation/voxels/readers/openreaders.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/diskfile.h"

namespace
{
const char* const kMRCReaderSourceName = "foundation/voxels/readers/mrc/mrcreader";

#define MRC_REPORT(level, ...)                                           \
    do                                                                   \
    {                                                                    \
        Print(level, __VA_ARGS__);                                       \
        PrintFunc("File:%s\nline:%d\n", kMRCReaderSourceName, __LINE__); \
    } while (0)

constexpr int64_t kHeaderSize = 1024;

uint32_t Swap32(uint32_t value)
{
    return __builtin_bswap32(value);
}

int BytesPerSample(ProjectIO::DataType type)
{
    switch (type)
    {
        case ProjectIO::UINT8: return 1;
        case ProjectIO::UINT16: return 2;
        default: return 4;
    }
}

// Reads a 32-bit word at the file position in the file's byte order.
bool ReadWord(const QX::FileHandle& file, bool bigEndian, uint32_t& value)
{
    uint32_t raw = 0;
    if (!file.ReadUInt(raw))
        return false;
    value = bigEndian ? Swap32(raw) : raw;
    return true;
}

bool ReadInts(const QX::FileHandle& file, bool bigEndian, std::initializer_list<int32_t*> targets)
{
    for (int32_t* target : targets)
    {
        uint32_t value = 0;
        if (!ReadWord(file, bigEndian, value))
            return false;
        *target = static_cast<int32_t>(value);
    }
    return true;
}

bool ReadFloats(const QX::FileHandle& file, bool bigEndian, std::initializer_list<float*> targets)
{
    for (float* target : targets)
    {
        uint32_t value = 0;
        if (!ReadWord(file, bigEndian, value))
            return false;
        std::memcpy(target, &value, sizeof(float));
    }
    return true;
}

bool IsVolumeStack(int32_t ispg)
{
    return ispg >= 401 && ispg <= 630;
}
} // namespace

MRCReader::~MRCReader() = default;

void MRCReader::OpenFile(std::string path)
{
    m_file = QX::FileHandle(new QX::DiskFile(path, QX::IFile::FILE_READ), path);
    if (!m_file.Valid())
    {
        ReportUnreadable("MRC", path, "it cannot be opened");
        return;
    }
    if (!ReadHeader(path))
        return;

    int32_t depth = m_nz;
    int32_t frames = 1;
    if (IsVolumeStack(m_ispg))
    {
        depth = m_mz;
        frames = m_nz / m_mz;
    }

    ProjectIO::DataType type = ProjectIO::UINT8;
    int32_t channels = 1;
    bool isSigned = false;
    switch (m_mode)
    {
        case 0: type = ProjectIO::UINT8; isSigned = true; break;
        case 1: type = ProjectIO::UINT16; isSigned = true; break;
        case 2: type = ProjectIO::FLOAT; break;
        case 6: type = ProjectIO::UINT16; break;
        case 16: type = ProjectIO::UINT8; channels = 3; break;
        default: break; // refused while reading the header
    }
    m_size = glm::ivec3(m_nx, m_ny, depth);
    m_frameCount = frames;
    m_dataType = type;
    m_channelCount = channels;
    m_signed = isSigned;

    SetVoxelSize();
    m_dataOffset = kHeaderSize + m_nsymbt;

    // Counted in 128 bits: the header's dimensions may multiply past 64.
    const unsigned __int128 expected = static_cast<unsigned __int128>(BytesPerSample(type)) * channels *
                                           static_cast<uint64_t>(m_nx) * static_cast<uint64_t>(m_ny) *
                                           static_cast<uint64_t>(depth) * static_cast<uint64_t>(frames) +
                                       static_cast<uint64_t>(m_dataOffset);
    const uint64_t held = m_file.GetSize();
    if (held < expected)
    {
        // Refused as a whole: a read of the missing planes must not pass as
        // a volume that was read.
        const std::string described = expected <= UINT64_MAX ? std::to_string(static_cast<uint64_t>(expected))
                                                             : std::string("more than 2^64");
        ReportUnreadable("MRC", path,
                         "it is cut short: it holds " + std::to_string(held) + " bytes, its header describes " +
                             described);
        Refused();
    }
    else if (held > expected)
        MRC_REPORT(PRINT_WARNING, "The MRC file %s holds %llu bytes after its data; they are left out", path.c_str(),
                   static_cast<unsigned long long>(held - static_cast<uint64_t>(expected)));
}

void MRCReader::Refused()
{
    m_size = glm::ivec3(0);
    m_frameCount = 1;
    m_dataType = ProjectIO::UINT32;
    m_channelCount = 1;
    m_signed = false;
    m_file = QX::FileHandle();
}

bool MRCReader::ReadHeader(const std::string& path)
{
    char magic[4] = {};
    m_file.Seek(208);
    auto refuse = [&path](const std::string& why) {
        ReportUnreadable("MRC", path, why);
        return false;
    };
    if (m_file.GetSize() < static_cast<uint64_t>(kHeaderSize))
        return refuse("it is cut short in its 1024-byte header");
    if (!m_file.Read(magic, 4) || std::memcmp(magic, "MAP ", 4) != 0)
        return refuse("it has no \"MAP \" at byte 208, where an MRC file has");
    uint16_t stamp = 0;
    if (!m_file.ReadUInt16(stamp))
        return refuse("its machine stamp cannot be read");
    if (stamp == 0x1111)
        m_bigEndian = true;
    else if (stamp == 0x4144 || stamp == 0x4444)
        m_bigEndian = false;
    else
    {
        MRC_REPORT(PRINT_WARNING, "Invalid machine stamp. Assuming little endian data.");
        m_bigEndian = false;
    }

    // A header cut short leaves fields unread: treat it like a bad dimension.
    m_file.Seek(0);
    if (!ReadInts(m_file, m_bigEndian, {&m_nx, &m_ny, &m_nz}) || m_nx <= 0 || m_ny <= 0 || m_nz <= 0)
        return refuse("its dimensions " + std::to_string(m_nx) + " x " + std::to_string(m_ny) + " x " +
                      std::to_string(m_nz) + " are not all positive");
    if (!ReadInts(m_file, m_bigEndian, {&m_mode}) ||
        (m_mode != 0 && m_mode != 1 && m_mode != 2 && m_mode != 6 && m_mode != 16))
        return refuse("its data mode " + std::to_string(m_mode) + " is not read (modes 0, 1, 2, 6 and 16 are)");

    m_file.Seek(28);
    ReadInts(m_file, m_bigEndian, {&m_mx, &m_my, &m_mz});
    if (m_mx <= 0 || m_my <= 0 || m_mz <= 0)
        MRC_REPORT(PRINT_WARNING, "One or more image dimensions is not positive");
    ReadFloats(m_file, m_bigEndian, {&m_cellX, &m_cellY, &m_cellZ});
    if (!(m_cellX > 0.0f) || !(m_cellY > 0.0f) || !(m_cellZ > 0.0f))
        MRC_REPORT(PRINT_WARNING, "One or more image dimensions is not positive");

    m_file.Seek(64);
    ReadInts(m_file, m_bigEndian, {&m_mapc, &m_mapr, &m_maps});
    if (m_mapc != 1 || m_mapr != 2 || m_maps != 3)
        MRC_REPORT(PRINT_WARNING, "Axes in unsupported ordering. Continuing as normal.");

    m_file.Seek(88);
    ReadInts(m_file, m_bigEndian, {&m_ispg});
    if (IsVolumeStack(m_ispg))
    {
        // The depth of one volume divides the section count; without it no
        // frame count can be formed.
        if (m_mz <= 0)
            return refuse("it is a stack of volumes whose depth (mz " + std::to_string(m_mz) + ") is not positive");
        if (m_nz % m_mz != 0)
            return refuse("it is a stack of volumes whose sections (nz " + std::to_string(m_nz) +
                          ") are no whole number of volumes of depth mz " + std::to_string(m_mz));
    }

    m_file.Seek(92);
    ReadInts(m_file, m_bigEndian, {&m_nsymbt});
    if (m_nsymbt < 0)
        return refuse("its extended header size " + std::to_string(m_nsymbt) + " is negative");
    return true;
}

void MRCReader::SetVoxelSize()
{
    if (m_cellX == 0.0f && m_cellY == 0.0f && m_cellZ == 0.0f)
        return;

    // Cell lengths in ångström over the sampling give nanometres per voxel.
    // An axis whose cell length or sampling is not positive has no size and
    // keeps 1 in the unit chosen for the others.
    const float cells[3] = {m_cellX, m_cellY, m_cellZ};
    const int32_t samples[3] = {m_mx, m_my, m_mz};
    float sizes[3] = {1.0f, 1.0f, 1.0f};
    bool valid[3] = {};
    for (int axis = 0; axis < 3; ++axis)
    {
        const float size = cells[axis] * 0.1f / static_cast<float>(samples[axis]);
        valid[axis] = cells[axis] > 0.0f && samples[axis] > 0 && std::isfinite(size) && size > 0.0f;
        if (valid[axis])
            sizes[axis] = size;
    }
    if (!valid[0] && !valid[1] && !valid[2])
        return;

    float smallest = 0.0f;
    if (valid[0] && valid[1])
        smallest = std::min(sizes[0], sizes[1]);
    else if (valid[0] || valid[1])
        smallest = valid[0] ? sizes[0] : sizes[1];
    else
        smallest = sizes[2];

    float factor = 1.0f;
    std::string unit = "nm";
    if (smallest > 1e9f)
    {
        factor = 1e-9f;
        unit = "m";
    }
    else if (smallest > 1e6f)
    {
        factor = 1e-6f;
        unit = "mm";
    }
    else if (smallest > 1000.0f)
    {
        factor = 0.001f;
        unit = "\xB5m";
    }
    for (int axis = 0; axis < 3; ++axis)
        if (valid[axis])
            sizes[axis] *= factor;
    m_voxelDimensions = glm::vec3(sizes[0], sizes[1], sizes[2]);
    m_voxelUnit = unit;
}

Raster MRCReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    const bool wholePlane = offset.x == 0 && offset.y == 0 && size.z == 1 && size.x == m_size.x &&
                            size.y == m_size.y && m_size.x > 0 && m_size.y > 0;
    if (!wholePlane)
    {
        OVASSERT(false, "Reading arbitrary block from MRC not supported");
        return Raster();
    }
    if (offset.z < 0 || offset.z >= m_size.z || frame < 0 || frame >= m_frameCount)
    {
        OVASSERT(false, "Plane %d of frame %d is outside the MRC volume", offset.z, frame);
        return Raster();
    }

    const auto type = ProjectIO::DataTypeAndChannelToRasterType(
        m_dataType, static_cast<ProjectIO::Channels>(m_channelCount));
    // A plane too large to allocate is reported by the raster and not read.
    Raster plane = Raster::ConstructEmpty(type, glm::ivec3(m_size.x, m_size.y, 1));
    if (!plane.Valid())
        return Raster();
    const uint64_t voxelBytes = static_cast<uint64_t>(BytesPerSample(m_dataType)) * m_channelCount;
    const uint64_t rowBytes = voxelBytes * static_cast<uint64_t>(m_size.x);
    const uint64_t planeIndex = static_cast<uint64_t>(frame) * static_cast<uint64_t>(m_size.z) +
                                static_cast<uint64_t>(offset.z);
    const uint64_t start =
        static_cast<uint64_t>(m_dataOffset) + rowBytes * static_cast<uint64_t>(m_size.y) * planeIndex;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_file.Seek(start);
        if (rowBytes == plane.GetScanLineSizeAligned())
        {
            if (!m_file.Read(reinterpret_cast<char*>(plane.GetData()), rowBytes * m_size.y))
            {
                MRC_REPORT(PRINT_ERROR, "Failed to read plane %d of frame %d from the MRC file", offset.z, frame);
                return Raster();
            }
        }
        else
        {
            for (int row = 0; row < m_size.y; ++row)
                if (!m_file.Read(reinterpret_cast<char*>(plane.GetScanLinePtr(row, 0)), rowBytes))
                {
                    MRC_REPORT(PRINT_ERROR, "Failed to read plane %d of frame %d from the MRC file", offset.z,
                               frame);
                    return Raster();
                }
        }
    }
    if (m_bigEndian)
        plane.FixBigEndian();
    if (m_signed)
        plane.FixSigned();
    return plane;
}

DataProvider OpenMRC(std::string file)
{
    auto reader = std::make_shared<MRCReader>();
    reader->OpenFile(file);
    return DataProvider(reader);
}
