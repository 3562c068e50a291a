#include "foundation/voxels/readers/scene/combinedvolumereader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "logging/logging.h"
#include "misc/systeminfo.h"
#include "projects/baseproject.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"

namespace
{
uint64_t LargestValue(ProjectIO::DataType type)
{
    switch (type)
    {
        case ProjectIO::UINT8: return 0xFFu;
        case ProjectIO::UINT16: return 0xFFFFu;
        default: return 0xFFFFFFFFu;
    }
}

bool IsFloating(ProjectIO::DataType type)
{
    return type == ProjectIO::HALF_FLOAT || type == ProjectIO::FLOAT;
}

int SampleBytes(ProjectIO::DataType type)
{
    return type == ProjectIO::UINT8 ? 1 : type == ProjectIO::UINT16 ? 2 : 4;
}
} // namespace

CombinedVolumeReader::CombinedVolumeReader(Core* core)
{
    m_unionMin = glm::vec3(std::numeric_limits<float>::max());
    m_unionMax = -m_unionMin;
    if (!core)
        return;
    VoxelProject* projects[2] = {BaseProject::ToVoxelProject(core->GetProject()), core->GetAttachedProject()};
    if (!projects[0] || !projects[1])
        return;
    for (int k = 0; k < 2; ++k)
    {
        auto* placement = dynamic_cast<UserCoordinateFrameTransformation*>(projects[k]->GetTransformation());
        if (!placement)
        {
            Print(PRINT_ERROR, "The projects cannot be combined: project %d has no placement in the world.", k + 1);
            return;
        }
        Source& s = m_sources[static_cast<size_t>(k)];
        s.project = projects[k]->GetProjectFile();
        s.type = s.project.GetDataType();
        if (IsFloating(s.type))
        {
            Print(PRINT_ERROR, "The projects cannot be combined: project %d holds floating-point samples.", k + 1);
            return;
        }
    }
    for (int k = 0; k < 2; ++k)
    {
        Source& s = m_sources[static_cast<size_t>(k)];
        auto* placement = dynamic_cast<UserCoordinateFrameTransformation*>(projects[k]->GetTransformation());
        // The placement as it is now: moving the project later does not move the grid.
        s.transformation = std::make_unique<UserCoordinateFrameTransformation>(*placement);
        s.channels = static_cast<int>(s.project.GetChannelCount());
        s.frames = s.project.GetFrameCount();
        s.voxelSize = s.project.GetVoxelSize();
        const ITransformation::Box box = s.transformation->GetBoundingBox();
        s.localMin = box.first;
        s.localMax = box.second;
        const glm::mat4 localToWorld = s.transformation->GetCorrectedTransform();
        s.worldToLocal = glm::inverse(localToWorld);
        for (int c = 0; c < 8; ++c)
        {
            const glm::vec3 corner(c & 1 ? s.localMax.x : s.localMin.x, c & 2 ? s.localMax.y : s.localMin.y,
                                   c & 4 ? s.localMax.z : s.localMin.z);
            const glm::vec3 world(localToWorld * glm::vec4(corner, 1.0f));
            m_unionMin = glm::min(m_unionMin, world);
            m_unionMax = glm::max(m_unionMax, world);
        }
        m_magnitude = std::max(m_magnitude, glm::length((s.localMax - s.localMin) / s.voxelSize));
        s.octree = std::make_unique<OctreeDriver>();
        s.octree->Init(s.project, s.transformation.get(), nullptr, nullptr, core, false);
    }
    const glm::vec3 extent = glm::abs(m_unionMax - m_unionMin);
    if (glm::length(extent) <= 0.0f || m_magnitude <= 0.0f)
    {
        Print(PRINT_ERROR, "The projects cannot be combined: together they cover no volume.");
        m_magnitude = 0.0f;
        return;
    }
    m_direction = extent / glm::length(extent);
    SetSampleMagnitude(m_magnitude);
    m_unit = m_sources[0].project.GetVoxelUnit();
    if (m_unit == "??")
        m_unit.clear();
    const uint64_t limit = GetSystemMemoryStatus().availPhys / 6;
    for (Source& s : m_sources)
        s.project.GetReserver().SetLimit(limit);
    m_usable = true;
}

CombinedVolumeReader::~CombinedVolumeReader()
{
    const uint64_t limit = GetSystemMemoryStatus().totalPhys / 4;
    for (Source& s : m_sources)
    {
        if (m_usable)
            s.project.GetReserver().SetLimit(limit);
        s.octree.reset();
    }
}

void CombinedVolumeReader::SetSampleMagnitude(float magnitude)
{
    m_magnitude = magnitude;
    const glm::vec3 extent = m_unionMax - m_unionMin;
    for (int i = 0; i < 3; ++i)
        m_spacing[i] = magnitude > 0.0f && m_direction[i] > 0.0f ? extent[i] / (m_direction[i] * magnitude) : 0.0f;
}

glm::vec3 CombinedVolumeReader::GetVoxelDimensions()
{
    if (!m_usable)
        return IReader::GetVoxelDimensions();
    glm::vec3 size;
    for (int i = 0; i < 3; ++i)
    {
        glm::vec4 step(0.0f);
        step[i] = m_spacing[i];
        size[i] = glm::length(glm::vec3(m_sources[0].worldToLocal * step));
    }
    return size;
}

glm::ivec3 CombinedVolumeReader::GetSize() const
{
    if (!m_usable)
        return glm::ivec3(0);
    return glm::ivec3(glm::trunc(m_magnitude * m_direction));
}

int CombinedVolumeReader::GetFrameCount() const
{
    return m_usable ? std::max(m_sources[0].frames, m_sources[1].frames) : 0;
}

ProjectIO::DataType CombinedVolumeReader::GetDataType() const
{
    return m_usable ? std::max(m_sources[0].type, m_sources[1].type) : ProjectIO::UINT8;
}

ProjectIO::Channels CombinedVolumeReader::GetChannelsCount() const
{
    if (!m_usable)
        return ProjectIO::SingleChannel;
    const int c1 = m_sources[0].channels;
    const int c2 = m_sources[1].channels;
    return static_cast<ProjectIO::Channels>(m_stitch ? std::max(c1, c2) : std::min(c1 + c2, 4));
}

Raster CombinedVolumeReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    if (!m_usable || glm::any(glm::lessThan(size, glm::ivec3(1))))
        return Raster();
    const ProjectIO::DataType d = GetDataType();
    const int outputChannels = static_cast<int>(GetChannelsCount());
    Raster result =
        Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(d, GetChannelsCount()), size);
    const int bytes = SampleBytes(d);
    const int c1 = m_sources[0].channels;
    const int total = c1 + m_sources[1].channels;
    if (!m_stitch && total > outputChannels && !m_toldChannelLimit)
    {
        Print(PRINT_WARNING, "The projects have %d channels together; only the first %d are combined.", total,
              outputChannels);
        m_toldChannelLimit = true;
    }
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
        {
            unsigned char* row = result.GetScanLinePtr(y, z);
            for (int x = 0; x < size.x; ++x)
            {
                const glm::vec3 world = m_unionMin + (glm::vec3(offset) + glm::vec3(x, y, z)) * m_spacing;
                glm::vec3 local[2];
                bool inside[2];
                for (int k = 0; k < 2; ++k)
                {
                    const Source& s = m_sources[static_cast<size_t>(k)];
                    local[k] = glm::vec3(s.worldToLocal * glm::vec4(world, 1.0f));
                    inside[k] = glm::all(glm::greaterThan(local[k], s.localMin)) &&
                                glm::all(glm::lessThan(local[k], s.localMax));
                }
                for (int n = 0; n < total; ++n)
                {
                    const int k = n < c1 ? 0 : 1;
                    const int a = n < c1 ? n : n - c1;
                    const int out = m_stitch ? a : n;
                    if (!inside[k] || out >= outputChannels)
                        continue;
                    Source& s = m_sources[static_cast<size_t>(k)];
                    // A project with fewer frames holds its last one.
                    const int sourceFrame = std::min(frame, s.frames - 1);
                    uint64_t v = static_cast<uint32_t>(
                        s.octree->GetValueAtPosition(sourceFrame, a, local[k] / s.voxelSize));
                    v = std::min(v, LargestValue(s.type)) * (LargestValue(d) / LargestValue(s.type));
                    unsigned char* sample = row + (static_cast<size_t>(x) * outputChannels + out) * bytes;
                    if (bytes == 1)
                        *sample = std::max<uint8_t>(*sample, static_cast<uint8_t>(v));
                    else if (bytes == 2)
                    {
                        uint16_t old;
                        std::memcpy(&old, sample, 2);
                        const uint16_t now = std::max<uint16_t>(old, static_cast<uint16_t>(v));
                        std::memcpy(sample, &now, 2);
                    }
                    else
                    {
                        uint32_t old;
                        std::memcpy(&old, sample, 4);
                        const uint32_t now = std::max<uint32_t>(old, static_cast<uint32_t>(v));
                        std::memcpy(sample, &now, 4);
                    }
                }
            }
        }
    return result;
}

DataProvider GetCombinedDataProvider(Core* core)
{
    return DataProvider(std::make_shared<CombinedVolumeReader>(core));
}
