#include "foundation/voxels/masks/maskstatscalculator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/voxels/conversion/blockaddressing.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "logging/logging.h"
#include "projectfileio/project/maskfile.h"
#include "projectfileio/project/maskoctreereader.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/atomicfile.h"

namespace
{
constexpr size_t k_maskIdCount = 65536;
// pi^(1/3): sphericity = pi^(1/3) (6 V)^(2/3) / A.
constexpr double k_cubeRootOfPi = 1.4645918875615231;

// A stored half float is not read: its channels stay 0.
struct NoSample
{
};

template <typename Sample>
inline double ReadChannel(const unsigned char* voxel, int k)
{
    Sample value;
    std::memcpy(&value, voxel + k * sizeof(Sample), sizeof(Sample));
    return static_cast<double>(value);
}

// Six significant digits, as printf's %g in the C locale.
void AppendNumber(std::string& line, double value)
{
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 6);
    line.append(text, r.ptr);
}
} // namespace

MaskStatsCalculator::MaskStatsCalculator(ProjectIO::Project project) : m_project(std::move(project)) {}

MaskStatsCalculator::MaskStatsCalculator(const MaskStatsCalculator& other)
    : m_project(other.m_project), m_status(other.m_status.load()), m_processedVoxels(other.m_processedVoxels.load()),
      m_totalVoxels(other.m_totalVoxels.load()), m_records(other.m_records), m_recordIndex(other.m_recordIndex),
      m_areaTable(other.m_areaTable), m_stereology(other.m_stereology.load()),
      m_frameProgress(other.m_frameProgress.load()), m_boxMin(other.m_boxMin), m_boxSize(other.m_boxSize),
      m_boxMax(other.m_boxMax), m_boxCentre(other.m_boxCentre), m_voxelVolume(other.m_voxelVolume)
{
}

MaskStatsCalculator::MaskStatsCalculator(MaskStatsCalculator&& other) noexcept
    : m_project(other.m_project), m_status(other.m_status.load()), m_processedVoxels(other.m_processedVoxels.load()),
      m_totalVoxels(other.m_totalVoxels.load()), m_records(std::move(other.m_records)),
      m_recordIndex(std::move(other.m_recordIndex)), m_areaTable(std::move(other.m_areaTable)),
      m_stereology(other.m_stereology.load()), m_frameProgress(other.m_frameProgress.load()),
      m_boxMin(other.m_boxMin), m_boxSize(other.m_boxSize), m_boxMax(other.m_boxMax),
      m_boxCentre(other.m_boxCentre), m_voxelVolume(other.m_voxelVolume)
{
    other.m_records.clear();
    other.m_recordIndex.clear();
    other.m_areaTable.clear();
}

MaskStatsCalculator& MaskStatsCalculator::operator=(const MaskStatsCalculator& other)
{
    if (this != &other)
    {
        MaskStatsCalculator copy(other);
        *this = std::move(copy);
    }
    return *this;
}

MaskStatsCalculator& MaskStatsCalculator::operator=(MaskStatsCalculator&& other) noexcept
{
    if (this == &other)
        return *this;
    m_project = other.m_project;
    m_status.store(other.m_status.load());
    m_processedVoxels.store(other.m_processedVoxels.load());
    m_totalVoxels.store(other.m_totalVoxels.load());
    m_records = std::move(other.m_records);
    m_recordIndex = std::move(other.m_recordIndex);
    m_areaTable = std::move(other.m_areaTable);
    m_stereology.store(other.m_stereology.load());
    m_frameProgress.store(other.m_frameProgress.load());
    m_boxMin = other.m_boxMin;
    m_boxSize = other.m_boxSize;
    m_boxMax = other.m_boxMax;
    m_boxCentre = other.m_boxCentre;
    m_voxelVolume = other.m_voxelVolume;
    other.m_records.clear();
    other.m_recordIndex.clear();
    other.m_areaTable.clear();
    return *this;
}

MaskStatsCalculator::~MaskStatsCalculator() = default;

glm::mat4 MaskStatsCalculator::CropToMaskTransform(int level, int h, int treeK, const glm::vec3& blockOffset,
                                                   const glm::vec3& start, const glm::vec3& maskOffset)
{
    if (level >= h)
        return glm::translate(glm::mat4(1.0f), start);
    const float s = std::ldexp(1.0f, level - h);
    // A quadtree does not halve z.
    const glm::vec3 scale(s, s, treeK == 8 ? s : 1.0f);
    return glm::scale(glm::mat4(1.0f), scale) * glm::translate(glm::mat4(1.0f), -maskOffset) *
           glm::translate(glm::mat4(1.0f), blockOffset + start);
}

bool MaskStatsCalculator::Calculate(const std::string& experiment, bool wholeVolume, int roiIndex)
{
    MaskStatsStatus idle = MASK_STATS_IDLE;
    if (!m_status.compare_exchange_strong(idle, MASK_STATS_RUNNING))
        return false;

    const int frames = m_project.GetFrameCount();
    const int height = m_project.GetPyramidHeight();
    auto reader = std::make_unique<ProjectIO::MaskOctreeReader>();
    // Mask records hold the project's block raised to multiples of 4.
    reader->Init(m_project, m_project.GetDataType(), m_project.GetChannelCount(),
                 ProjectIO::MaskBlockSizeFor(m_project.GetBlockSize()), frames, height);

    const glm::vec3 dimensions(m_project.GetProjectDimensionsInUnitVoxels());
    if (wholeVolume)
    {
        m_boxMin = glm::vec3(0.0f);
        m_boxSize = m_boxMax = dimensions;
    }
    else
    {
        // Stored corners are relative to the volume's centre.
        const glm::vec3 a = glm::trunc(m_project.GetMinROIPoint(experiment, roiIndex));
        const glm::vec3 b = glm::trunc(m_project.GetMaxROIPoint(experiment, roiIndex));
        const glm::vec3 half = dimensions * 0.5f;
        m_boxMin = a + half;
        m_boxMax = b + half;
        m_boxSize = glm::abs(a - b);
    }
    m_boxCentre = glm::vec3((glm::dvec3(m_boxSize) - 1.0) * 0.5);
    m_totalVoxels.store(static_cast<uint64_t>(m_boxSize.x) * static_cast<uint64_t>(m_boxSize.y) *
                        static_cast<uint64_t>(m_boxSize.z));
    const glm::vec3 voxelSize = m_project.GetVoxelSize();
    m_voxelVolume = voxelSize.x * voxelSize.y * voxelSize.z;
    m_areaTable = MarchingCubes::BuildAreaTable(voxelSize);
    m_processedVoxels.store(0);

    m_reader = reader.get();
    bool result = true;
    for (int i = 0; i < frames; ++i)
    {
        m_frameProgress.store(static_cast<double>(i) / static_cast<double>(frames));
        if (!reader->DoesBlockExist(i, 0))
            continue;
        result = ForEachBlockInBox(m_project, i, height, m_boxMin, m_boxSize, true,
                                   [this](const PositionedBlock& block, const Raster& crop, const glm::ivec3& start,
                                          const glm::ivec3& end, const glm::vec3& sample) {
                                       return ProcessBlock(block, crop, glm::vec3(start), glm::vec3(end), sample);
                                   }) &&
                 result;
        if (m_processedVoxels.load() != m_totalVoxels.load())
        {
            // A host polling the status must see the end of the run.
            MaskStatsStatus running = MASK_STATS_RUNNING;
            m_status.compare_exchange_strong(running, MASK_STATS_FAILED);
            m_reader = nullptr;
            return false;
        }
        m_processedVoxels.store(0);
    }
    m_reader = nullptr;
    MaskStatsStatus running = MASK_STATS_RUNNING;
    m_status.compare_exchange_strong(running, MASK_STATS_DONE);
    return result && m_status.load() == MASK_STATS_DONE;
}

bool MaskStatsCalculator::ProcessBlock(const PositionedBlock& block, const Raster& crop, const glm::vec3& start,
                                       const glm::vec3& end, const glm::vec3& samplePoint)
{
    const int h = m_project.GetPyramidHeight();
    int level = h;
    const ProjectIO::MaskBlock mask = m_reader->GetBlockByPoint(block.timepoint, level, samplePoint);
    // A stored mask block that cannot be read is damage, not an empty mask:
    // the frame must not pass with its voxels counted as mask 0.
    if (!mask.raster.Valid() && m_reader->DoesBlockExist(block.timepoint, mask.path))
        return false;

    BlockContext context;
    context.transform = CropToMaskTransform(level, h, m_project.GetTreeK(), block.offset, start, mask.offset);
    context.crop = &crop;
    context.mask = &mask.raster;
    context.timepoint = block.timepoint;
    context.boxMin = m_boxMin;
    context.boxCentre = m_boxCentre;
    context.blockOffset = block.offset;
    context.cropSize = glm::ivec3(glm::trunc(glm::abs(start - end)));
    context.voxelVolume = m_voxelVolume;
    for (int a = 0; a < 3; ++a)
    {
        context.faces.first[a] = static_cast<int>(m_boxMin[a] + 0.5f) == static_cast<int>(samplePoint[a]);
        // The crop's far edge against the box's, both rounded alike.
        context.faces.second[a] =
            static_cast<int>(block.offset[a] + end[a] + 0.5f) == static_cast<int>(m_boxMax[a] + 0.5f);
    }

    const Raster::DataType type = crop.GetDataType();
    const size_t bytes = static_cast<size_t>(crop.GetBytesPerVoxel());
    switch (type)
    {
        case Raster::R8:
        case Raster::RG8:
        case Raster::RGB8:
        case Raster::RGBA8: return AccumulateBlock<uint8_t>(context, static_cast<int>(bytes), bytes);
        case Raster::R16:
        case Raster::RG16:
        case Raster::RGB16:
        case Raster::RGBA16: return AccumulateBlock<uint16_t>(context, static_cast<int>(bytes / 2), bytes);
        case Raster::R32:
        case Raster::RG32:
        case Raster::RGB32:
        case Raster::RGBA32: return AccumulateBlock<uint32_t>(context, static_cast<int>(bytes / 4), bytes);
        case Raster::RF:
        case Raster::RGF:
        case Raster::RGBF:
        case Raster::RGBAF: return AccumulateBlock<float>(context, static_cast<int>(bytes / 4), bytes);
        case Raster::RHF:
        case Raster::RGHF:
        case Raster::RGBHF:
        case Raster::RGBAHF: return AccumulateBlock<float>(context, 0, bytes);
    }
    ErrorMessage("The data type of this project is not supported for statistics");
    return false;
}

std::vector<int32_t>& MaskStatsCalculator::IndexOf(int timepoint)
{
    std::vector<int32_t>& index = m_recordIndex[timepoint];
    if (index.empty())
        index.assign(k_maskIdCount, -1);
    return index;
}

size_t MaskStatsCalculator::RecordIndex(std::vector<int32_t>& index, uint16_t maskId, int timepoint)
{
    int32_t& slot = index[maskId];
    if (slot < 0)
    {
        slot = static_cast<int32_t>(m_records.size());
        m_records.emplace_back(timepoint, static_cast<int32_t>(maskId));
    }
    return static_cast<size_t>(slot);
}

template <typename Sample>
bool MaskStatsCalculator::AccumulateBlock(const BlockContext& c, int channels, size_t bytesPerVoxel)
{
    const Raster& crop = *c.crop;
    const Raster& mask = *c.mask;
    const bool stereology = m_stereology.load() && glm::any(c.faces.first);
    const glm::dvec3 off = glm::max(glm::dvec3(0.0), glm::dvec3(c.blockOffset) - glm::dvec3(c.boxMin));
    const glm::dvec3 centre(c.boxCentre);
    const bool hasMask = mask.Valid() && mask.GetDataType() == Raster::R16;
    const glm::ivec3 maskSize = mask.GetSize();
    const int rowPitch = hasMask ? static_cast<int>(mask.GetScanLineSizeAligned() / 2) : 0;
    const uint16_t* maskValues = hasMask ? reinterpret_cast<const uint16_t*>(mask.GetData()) : nullptr;
    const glm::dmat4 transform(c.transform);
    const double stepX = transform[0][0];
    std::vector<int32_t>& index = IndexOf(c.timepoint);
    const double voxelVolume = static_cast<double>(c.voxelVolume);

    for (int z = 0; z < c.cropSize.z; ++z)
        for (int y = 0; y < c.cropSize.y; ++y)
        {
            if (m_status.load(std::memory_order_relaxed) == MASK_STATS_STOPPED)
                return false;
            const unsigned char* voxel = crop.GetScanLinePtr(y, z);
            const glm::dvec4 rowStart = transform * glm::dvec4(0.0, y, z, 1.0);
            const int my = static_cast<int>(rowStart.y);
            const int mz = static_cast<int>(rowStart.z);
            const uint16_t* maskRow = nullptr;
            if (hasMask && my >= 0 && my < maskSize.y && mz >= 0 && mz < maskSize.z)
                maskRow = maskValues + static_cast<size_t>(rowPitch) * (static_cast<size_t>(mz) * maskSize.y + my);
            int lastMaskX = -1;
            const double dy = off.y + y - centre.y;
            const double dz = off.z + z - centre.z;
            size_t current = 0;
            bool haveCurrent = false;

            for (int x = 0; x < c.cropSize.x; ++x, voxel += bytesPerVoxel)
            {
                const int mx = static_cast<int>(rowStart.x + stepX * x);
                uint16_t value = 0;
                if (maskRow && mx >= 0 && mx < maskSize.x)
                    value = maskRow[mx];
                if (!haveCurrent || m_records[current].m_maskId != value)
                {
                    current = RecordIndex(index, value, c.timepoint);
                    haveCurrent = true;
                }
                if (maskRow && mx != lastMaskX && mx >= 0 && mx < maskSize.x)
                {
                    FaceFlags faces;
                    const glm::ivec3 at(x, y, z);
                    for (int a = 0; a < 3; ++a)
                    {
                        faces.first[a] = c.faces.first[a] && at[a] == 0;
                        faces.second[a] = c.faces.second[a] && at[a] == c.cropSize[a] - 1;
                    }
                    AddSurfaceAreaNearVoxel(maskValues, glm::ivec3(mx, my, mz), maskSize, rowPitch, index,
                                            c.timepoint, faces);
                    lastMaskX = mx;
                }

                MaskStat& record = m_records[current];
                ++record.m_voxelCount;
                if (stereology && value > 0 &&
                    ((c.faces.first.x && x == 0) || (c.faces.first.y && y == 0) || (c.faces.first.z && z == 0)))
                    record.m_exclude = true;
                record.m_voxelVolumes += voxelVolume;
                record.m_positionSum += glm::dvec3(x + off.x - centre.x, dy, dz);

                if (channels > 0)
                {
                    record.m_numChannels = channels;
                    const uint64_t n = record.m_voxelCount;
                    if (n == 1)
                    {
                        for (int k = 0; k < 4; ++k)
                        {
                            const double v = k < channels ? ReadChannel<Sample>(voxel, k) : 0.0;
                            double* s = record.m_channels[k];
                            s[MaskStat::k_min] = s[MaskStat::k_max] = s[MaskStat::k_sum] = s[MaskStat::k_mean] = v;
                            s[MaskStat::k_sumSqrs] = 0.0;
                        }
                    }
                    else
                    {
                        const double count = static_cast<double>(n);
                        for (int k = 0; k < channels; ++k)
                        {
                            const double v = ReadChannel<Sample>(voxel, k);
                            double* s = record.m_channels[k];
                            s[MaskStat::k_min] = std::min(s[MaskStat::k_min], v);
                            s[MaskStat::k_max] = std::max(s[MaskStat::k_max], v);
                            s[MaskStat::k_sum] += v;
                            const double mean = s[MaskStat::k_mean];
                            const double newMean = mean + (v - mean) / count;
                            s[MaskStat::k_sumSqrs] += (v - newMean) * (v - mean);
                            s[MaskStat::k_mean] = newMean;
                        }
                    }
                }
            }
            // Published once per row: other threads read it for progress.
            m_processedVoxels.fetch_add(static_cast<uint64_t>(c.cropSize.x), std::memory_order_relaxed);
        }
    RefreshDerived();
    return true;
}

void MaskStatsCalculator::RefreshDerived()
{
    for (MaskStat& r : m_records)
    {
        const double n = static_cast<double>(r.m_voxelCount);
        r.m_centroid = r.m_positionSum / n;
        r.m_sphericity = std::pow(6.0 * r.m_voxelVolumes, 2.0 / 3.0) * k_cubeRootOfPi / r.m_area;
        for (int k = 0; k < r.m_numChannels && k < 4; ++k)
            r.m_channels[k][MaskStat::k_variance] =
                r.m_voxelCount > 1 ? r.m_channels[k][MaskStat::k_sumSqrs] / (n - 1.0) : 0.0;
    }
}

// The cell whose lowest corner is the mask voxel, closed on the box's max
// faces. On a min face of the box the cells reaching one voxel outside it
// are measured too, with the outside corners empty, so that a mask cut by
// the box is closed on the box's faces rather than one layer inside them.
// Cells that need the next mask block are not measured, except on the box's
// max faces.
void MaskStatsCalculator::AddSurfaceAreaNearVoxel(const uint16_t* maskValues, const glm::ivec3& voxel,
                                                  const glm::ivec3& blockSize, int rowPitch,
                                                  std::vector<int32_t>& index, int timepoint, const FaceFlags& faces)
{
    AddCellArea(maskValues, voxel, blockSize, rowPitch, index, timepoint, glm::bvec3(false), faces.second);
    const int minAxes = (faces.first.x ? 1 : 0) | (faces.first.y ? 2 : 0) | (faces.first.z ? 4 : 0);
    for (int s = 1; s < 8; ++s)
    {
        if ((s & ~minAxes) != 0)
            continue;
        const glm::bvec3 outside((s & 1) != 0, (s & 2) != 0, (s & 4) != 0);
        glm::bvec3 high = faces.second;
        glm::ivec3 low = voxel;
        for (int a = 0; a < 3; ++a)
            if (outside[a])
            {
                low[a] -= 1;
                high[a] = false;
            }
        AddCellArea(maskValues, low, blockSize, rowPitch, index, timepoint, outside, high);
    }
}

void MaskStatsCalculator::AddCellArea(const uint16_t* maskValues, const glm::ivec3& low, const glm::ivec3& blockSize,
                                      int rowPitch, std::vector<int32_t>& index, int timepoint,
                                      const glm::bvec3& lowOutside, const glm::bvec3& highOutside)
{
    bool lowRead[3], highRead[3];
    for (int a = 0; a < 3; ++a)
    {
        if (!highOutside[a] && low[a] + 1 >= blockSize[a])
            return;
        lowRead[a] = !lowOutside[a] && low[a] >= 0 && low[a] < blockSize[a];
        highRead[a] = !highOutside[a];
    }
    // Corner k of the marching-cubes numbering: offsets (x, y, z).
    static const int k_offsets[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0},
                                        {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
    uint16_t corners[8];
    for (int k = 0; k < 8; ++k)
    {
        const int* o = k_offsets[k];
        const bool read = (o[0] ? highRead[0] : lowRead[0]) && (o[1] ? highRead[1] : lowRead[1]) &&
                          (o[2] ? highRead[2] : lowRead[2]);
        corners[k] = read ? maskValues[static_cast<size_t>(rowPitch) *
                                           (static_cast<size_t>(low.z + o[2]) * static_cast<size_t>(blockSize.y) +
                                            static_cast<size_t>(low.y + o[1])) +
                                       static_cast<size_t>(low.x + o[0])]
                          : 0;
    }
    // Inside one label (or none) no surface passes.
    bool uniform = true;
    for (int k = 1; k < 8 && uniform; ++k)
        uniform = corners[k] == corners[0];
    if (uniform)
        return;
    // Labels in ascending order, as an ordered set gives them.
    uint16_t labels[8];
    std::copy(corners, corners + 8, labels);
    std::sort(labels, labels + 8);
    for (int i = 0; i < 8; ++i)
    {
        const uint16_t label = labels[i];
        if (label == 0 || (i > 0 && labels[i - 1] == label))
            continue;
        int configuration = 0;
        for (int k = 0; k < 8; ++k)
            if (corners[k] == label)
                configuration |= 1 << k;
        m_records[RecordIndex(index, label, timepoint)].m_area += m_areaTable[static_cast<size_t>(configuration)];
    }
}

bool MaskStatsCalculator::ExportResultsToCSV(const std::string& path)
{
    if (m_records.empty())
        return true;
    QX::AtomicFileWriter writer{boost::filesystem::path(path)};
    if (!writer.Valid())
    {
        Print(PRINT_ERROR, "Could not write the mask statistics to %s: %s", path.c_str(), writer.GetError().c_str());
        return false;
    }

    std::string unit = m_project.GetVoxelUnit();
    if (unit.empty() || unit == "??")
        unit = "voxels";
    else if (unit == "\xCE\xBCm")
        unit = "\xB5m";
    const bool timeColumn = m_project.GetFrameCount() > 1;
    std::string text;
    if (timeColumn)
        text += "Timepoint, ";
    text += "Mask, Volume(" + unit + "\xB3), Surface Area(" + unit + "\xB2), sphericity, Centroid X(" + unit +
            "), Centroid Y(" + unit + "), Centroid Z(" + unit + ")";
    const int headerChannels = m_records.front().m_numChannels;
    if (headerChannels == 1)
        text += ",Min Intensity,Max Intensity,Sum Intensity,Mean Intensity,Standard Deviation Intensity";
    else if (headerChannels >= 2 && headerChannels <= 4)
        for (int k = 1; k <= headerChannels; ++k)
        {
            const std::string c = "Ch. " + std::to_string(k) + " Intensity";
            text += ",Min " + c + ",Max " + c + ",Sum " + c + ",Mean " + c + ",Standard Deviation " + c;
        }

    std::sort(m_records.begin(), m_records.end(), [](const MaskStat& a, const MaskStat& b) {
        return a.m_timepoint != b.m_timepoint ? a.m_timepoint < b.m_timepoint : a.m_maskId < b.m_maskId;
    });
    // The index beside the list follows the new order.
    for (auto& entry : m_recordIndex)
        std::fill(entry.second.begin(), entry.second.end(), -1);
    for (size_t i = 0; i < m_records.size(); ++i)
        IndexOf(m_records[i].m_timepoint)[static_cast<uint16_t>(m_records[i].m_maskId)] = static_cast<int32_t>(i);

    const glm::dvec3 voxelSize(m_project.GetVoxelSize());
    for (const MaskStat& r : m_records)
    {
        // A mask met only as a corner of a surface cell has no voxel to
        // measure: its centroid is not a number.
        if (r.m_exclude || r.m_voxelCount == 0)
            continue;
        text += '\n';
        if (timeColumn)
            text += std::to_string(r.m_timepoint) + ",";
        text += std::to_string(r.m_maskId);
        const double values[6] = {r.m_voxelVolumes,
                                  r.m_area,
                                  r.m_sphericity,
                                  r.m_centroid.x * voxelSize.x,
                                  r.m_centroid.y * voxelSize.y,
                                  r.m_centroid.z * voxelSize.z};
        for (double v : values)
        {
            text += ',';
            AppendNumber(text, v);
        }
        for (int k = 0; k < r.m_numChannels && k < 4; ++k)
        {
            const double* s = r.m_channels[k];
            for (double v : {s[MaskStat::k_min], s[MaskStat::k_max], s[MaskStat::k_sum], s[MaskStat::k_mean],
                             std::sqrt(s[MaskStat::k_variance])})
            {
                text += ',';
                AppendNumber(text, v);
            }
        }
    }
    if (!writer.GetHandle().WriteString(text) || !writer.Commit())
    {
        Print(PRINT_ERROR, "Could not write the mask statistics to %s: %s", path.c_str(), writer.GetError().c_str());
        return false;
    }
    return true;
}
