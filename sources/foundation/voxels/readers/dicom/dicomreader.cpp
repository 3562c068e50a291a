#include "foundation/voxels/readers/dicom/dicomreader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <shared_mutex>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>

#include "foundation/voxels/readers/dicom/dicomwalker.h"
#include "foundation/voxels/readers/dicom/j2khelper/j2khelper.h"
#include "foundation/voxels/readers/dicom/samplenormalisation.h"
#include "foundation/voxels/readers/openreaders.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"

namespace
{
// DCMTK's decoders live in one process-wide list that must not change while
// a decode runs: decodes hold this shared, registration and removal hold it
// alone.
std::shared_mutex g_decoderMutex;
bool g_decodersRegistered = false;

void RegisterDecodersLocked()
{
    if (g_decodersRegistered)
        return;
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    g_decodersRegistered = true;
}

// The decoders, registered by the first reader that needs them, held for
// the length of one decode.
std::shared_lock<std::shared_mutex> HoldDecoders()
{
    for (;;)
    {
        std::shared_lock<std::shared_mutex> shared(g_decoderMutex);
        if (g_decodersRegistered)
            return shared;
        shared.unlock();
        std::unique_lock<std::shared_mutex> alone(g_decoderMutex);
        RegisterDecodersLocked();
    }
}

bool IsEmpty(const DICOMReader::Description& description)
{
    return description.m_width == 0 || description.m_height == 0;
}

// Drops the samples, keeps the facts.
void ReleaseData(DICOMReader::Description& description)
{
    std::vector<unsigned char>().swap(description.m_pData);
}

// The frame count of a parsed file (at least 1).
uint32_t FrameCount(const DICOMFileInfo& info)
{
    return info.m_ivSize.z > 1 ? static_cast<uint32_t>(info.m_ivSize.z) : 1u;
}

int StoredBits(const DICOMFileInfo& info)
{
    return info.m_iStored > 0 && info.m_iStored <= info.m_iAllocated ? info.m_iStored : info.m_iAllocated;
}

// The shift the file's samples receive (0 for unsigned data).
int32_t ShiftOf(const DICOMFileInfo& info)
{
    return info.m_bSigned ? DICOMSamples::SignedShift(StoredBits(info)) : 0;
}

// Decodes the pixel data of a JPEG-compressed file through DCMTK's registered
// decoders, in memory. The facts take the decoded layout (DCMTK may change
// the photometric interpretation and planar configuration).
bool DecodeWithDCMTK(const std::string& path, DICOMFileInfo& info, std::vector<unsigned char>& data,
                     std::string& error)
{
    const std::shared_lock<std::shared_mutex> decoders = HoldDecoders();
    DcmFileFormat file;
    OFCondition status = file.loadFile(OFFilename(path.c_str()), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
    if (status.bad())
    {
        error = std::string("DCMTK cannot load it (") + status.text() + ")";
        return false;
    }
    DcmDataset* dataset = file.getDataset();
    const DcmXfer original(dataset->getOriginalXfer());
    status = dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    if (status.bad() || !dataset->canWriteXfer(EXS_LittleEndianExplicit))
    {
        error = std::string("no decoder is registered for its transfer syntax ") + original.getXferName() + " (" +
                original.getXferID() + ")";
        return false;
    }
    Uint16 rows = 0, columns = 0, allocated = 0, stored = 0, samples = 1, planar = 0, representation = 0;
    Sint32 frames = 1;
    dataset->findAndGetUint16(DCM_Rows, rows);
    dataset->findAndGetUint16(DCM_Columns, columns);
    dataset->findAndGetUint16(DCM_BitsAllocated, allocated);
    dataset->findAndGetUint16(DCM_BitsStored, stored);
    dataset->findAndGetUint16(DCM_SamplesPerPixel, samples);
    dataset->findAndGetUint16(DCM_PlanarConfiguration, planar);
    dataset->findAndGetUint16(DCM_PixelRepresentation, representation);
    if (dataset->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;
    info.m_ivSize = glm::ivec3(columns, rows, frames);
    info.m_iAllocated = allocated;
    info.m_iStored = stored;
    info.m_iComponentCount = samples;
    info.m_iPlanarConfig = planar;
    info.m_bSigned = representation == 1;
    info.m_bIsBigEndian = false;
    info.m_bIsJPEGEncoded = false;
    info.m_isJ2K = false;
    info.SetOffsetToData(0);

    DcmElement* pixelData = nullptr;
    Uint8* bytes = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, pixelData).bad() || !pixelData ||
        pixelData->getUint8Array(bytes).bad() || !bytes || pixelData->getLength() < info.GetDataSize())
    {
        error = "its decoded pixel data is shorter than the image needs";
        return false;
    }
    data.assign(bytes, bytes + info.GetDataSize());
    return true;
}

// Raw samples of all frames to delivered unsigned samples, in place; planar
// RGB becomes interleaved. Fills the sample layout of description and
// rewrites the window of info into delivered units.
bool NormaliseSamples(DICOMFileInfo& info, std::vector<unsigned char>& data, DICOMReader::Description& description,
                      std::string& error)
{
    const int allocated = info.m_iAllocated;
    const int samples = info.m_iComponentCount;
    if (allocated != 8 && allocated != 16)
    {
        error = "samples of " + std::to_string(allocated) + " bits are not supported (8 and 16 bits are)";
        return false;
    }
    if (samples != 1 && samples != 3)
    {
        error = std::to_string(samples) + " samples per pixel are not supported (1 and 3 are)";
        return false;
    }
    const int stored = StoredBits(info);
    const int32_t shift = ShiftOf(info);
    const uint32_t mask = allocated == 16 && stored == 16 ? 0xFFFFu : (1u << stored) - 1u;
    const uint32_t signBit = 1u << (stored - 1);
    // Stored bits to a signed value, then shifted into 0..mask.
    auto normalised = [&](uint32_t raw) -> uint32_t {
        uint32_t value = raw & mask;
        if (info.m_bSigned)
        {
            const int32_t signedValue =
                (value & signBit) ? static_cast<int32_t>(value) - static_cast<int32_t>(mask) - 1 : int32_t(value);
            value = static_cast<uint32_t>(signedValue + shift);
        }
        return value;
    };

    float factor = 1.0f;
    if (allocated == 16)
    {
        factor = DICOMSamples::StretchFactor(stored);
        const size_t words = data.size() / 2;
        for (size_t i = 0; i < words; ++i)
        {
            unsigned char* at = &data[2 * i];
            const uint32_t raw = info.m_bIsBigEndian ? (uint32_t(at[0]) << 8 | at[1]) : (uint32_t(at[1]) << 8 | at[0]);
            const uint16_t value = DICOMSamples::Stretch(normalised(raw), factor);
            at[0] = static_cast<unsigned char>(value & 0xFF);
            at[1] = static_cast<unsigned char>(value >> 8);
        }
    }
    else if (info.m_bSigned || mask != 0xFFu)
        for (unsigned char& byte : data)
            byte = static_cast<unsigned char>(normalised(byte));

    const size_t sampleBytes = static_cast<size_t>(allocated / 8);
    if (samples == 3 && info.m_iPlanarConfig == 1)
    {
        const size_t plane = size_t(info.m_ivSize.x) * size_t(info.m_ivSize.y) * sampleBytes;
        const size_t frameBytes = plane * 3;
        std::vector<unsigned char> interleaved(data.size());
        for (size_t frame = 0; frame + frameBytes <= data.size(); frame += frameBytes)
            for (int c = 0; c < 3; ++c)
                for (size_t p = 0; p < plane; p += sampleBytes)
                    std::memcpy(&interleaved[frame + p * 3 + c * sampleBytes], &data[frame + c * plane + p],
                                sampleBytes);
        data.swap(interleaved);
    }

    const float scale = info.m_fScale != 0.0f ? info.m_fScale : 1.0f;
    info.m_fWindowCenter = ((info.m_fWindowCenter - info.m_fBias) / scale + static_cast<float>(shift)) * factor;
    info.m_fWindowWidth = info.m_fWindowWidth / scale * factor;

    description.m_bitDepth = static_cast<uint32_t>(allocated);
    description.m_dataType = allocated == 16 ? ProjectIO::UINT16 : ProjectIO::UINT8;
    description.m_channels = samples;
    description.m_colorchannels = static_cast<uint16_t>(samples);
    description.m_width = static_cast<uint32_t>(info.m_ivSize.x);
    description.m_height = static_cast<uint32_t>(info.m_ivSize.y);
    description.m_depth = FrameCount(info);
    return true;
}

// Bytes [k * s, (k + 1) * s) of a multi-frame file's data, s being one frame;
// the whole data for a single frame.
void CopyFrame(const std::vector<unsigned char>& data, const DICOMFileInfo& info, uint32_t frameIndex,
               DICOMReader::Description& description)
{
    const uint32_t frames = FrameCount(info);
    if (frames < 2)
    {
        description.m_pData = data;
        return;
    }
    if (frameIndex >= frames)
        return;
    const size_t frameBytes = data.size() / frames;
    description.m_pData.assign(data.begin() + frameIndex * frameBytes, data.begin() + (frameIndex + 1) * frameBytes);
}

// Where the first JPEG 2000 code stream of a frame starts.
size_t CodeStreamStart(const std::vector<unsigned char>& bytes)
{
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0x4F)
            return i;
    return 0;
}

// Where the code stream from start ends: after its end-of-codestream marker
// when padding follows it (a fragment of odd length gains a byte, some
// writers add more); the whole frame when no marker is near its end.
size_t CodeStreamEnd(const std::vector<unsigned char>& bytes, size_t start)
{
    const size_t k_padding = 16;
    for (size_t end = bytes.size(); end >= start + 2 && end + k_padding >= bytes.size(); --end)
        if (bytes[end - 2] == 0xFF && bytes[end - 1] == 0xD9)
            return end;
    return bytes.size();
}

// Whether two files' image planes have the same row and column directions
// (to a thousandth, as written with a few decimals).
bool SameOrientation(const DICOMFileInfo& a, const DICOMFileInfo& b)
{
    for (int i = 0; i < 2; ++i)
    {
        const glm::vec3 d = glm::abs(a.m_fvPatientOrientation[i] - b.m_fvPatientOrientation[i]);
        if (!(std::max(d.x, std::max(d.y, d.z)) <= 1e-3f))
            return false;
    }
    return true;
}

// The unit normal of a file's image plane (row x column); z when the file
// gives no usable orientation.
glm::vec3 SliceNormal(const DICOMFileInfo& info)
{
    const glm::vec3 normal = glm::cross(info.m_fvPatientOrientation[0], info.m_fvPatientOrientation[1]);
    const float length = glm::length(normal);
    if (!(length > 1e-6f) || !std::isfinite(length))
        return glm::vec3(0.0f, 0.0f, 1.0f);
    return normal / length;
}
} // namespace

DICOMReader::DICOMReader() = default;

DICOMReader::~DICOMReader()
{
    Cleanup();
}

void DICOMReader::RegisterDecoderCodecs()
{
    std::unique_lock<std::shared_mutex> alone(g_decoderMutex);
    RegisterDecodersLocked();
}

void DICOMReader::CleanupDecoderCodecs()
{
    std::unique_lock<std::shared_mutex> alone(g_decoderMutex);
    if (!g_decodersRegistered)
        return;
    DJLSDecoderRegistration::cleanup();
    DJDecoderRegistration::cleanup();
    g_decodersRegistered = false;
}

bool DICOMReader::GetFileStats(const std::string& path, uint64_t& size)
{
    struct stat64 status;
    if (stat64(path.c_str(), &status) != 0)
        return false;
    size = static_cast<uint64_t>(status.st_size);
    return true;
}

bool DICOMReader::DecodesWhole(const std::string& path)
{
    try
    {
        DICOMReader reader;
        reader.OpenFiles({path});
        const glm::ivec3 size = reader.GetSize();
        if (size.x <= 0 || size.y <= 0 || size.z <= 0)
            return false;
        for (int z = 0; z < size.z; ++z)
            if (!reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0).Valid())
                return false;
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

std::string DICOMReader::WhyNoImage(const std::string& path)
{
    char magic[4] = {0, 0, 0, 0};
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            return std::string();
        const bool read = std::fseek(file, 128, SEEK_SET) == 0 && std::fread(magic, 1, 4, file) == 4;
        std::fclose(file);
        if (!read || std::memcmp(magic, "DICM", 4) != 0)
            return std::string();
    }
    DICOMFileInfo info(path);
    std::string error;
    if (DICOMWalker::ParseFile(path, info, nullptr, error))
        return std::string();
    if (error.rfind("DICOM with ", 0) == 0)
        return error;
    return "a DICOM file without a readable image: " + error;
}

bool DICOMReader::GetDICOMFileInfo(std::string path, DICOMFileInfo& info)
{
    std::string error;
    const bool parsed = DICOMWalker::ParseFile(path, info, nullptr, error);
    if (parsed)
    {
        m_voxelSize = glm::vec2(info.m_fvfAspect.x, info.m_fvfAspect.y);
        m_sliceThickness = info.m_fvfAspect.z;
    }
    return parsed;
}

bool DICOMReader::ReadHeaderElemStart(const QX::FileHandle& stream, uint16_t& group, uint16_t& element,
                                      DICOM_eType& type, uint32_t& length, bool implicit, bool bigEndian)
{
    DICOMWalker::ElementHeader header;
    if (!DICOMWalker::ReadHeader(DICOMWalker::Stream(stream), header, implicit, bigEndian))
        return false;
    group = header.group;
    element = header.element;
    type = header.type;
    length = header.length;
    return true;
}

bool DICOMReader::ParseUndefLengthSequence(const QX::FileHandle& stream, uint16_t, uint16_t, DICOMFileInfo&,
                                           bool implicit, bool bigEndian)
{
    return DICOMWalker::SkipUndefinedLength(DICOMWalker::Stream(stream), implicit, bigEndian);
}

uint32_t DICOMReader::GetUInt(const QX::FileHandle& stream, DICOM_eType type, uint32_t length, bool bigEndian)
{
    return DICOMWalker::GetUInt(DICOMWalker::Stream(stream), type, length, bigEndian);
}

bool DICOMReader::ReadSizedElement(const QX::FileHandle& stream, std::string& value, uint32_t length)
{
    return DICOMWalker::ReadValue(DICOMWalker::Stream(stream), value, length);
}

bool DICOMReader::SkipUnusedElement(const QX::FileHandle& stream, std::string& scratch, uint32_t length)
{
    scratch.clear();
    return DICOMWalker::Stream(stream).Skip(length);
}

void DICOMReader::OpenFiles(std::vector<std::string> files)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Cleanup();
    m_description = Description();
    m_descriptions.clear();
    m_cachedInfo.reset();
    std::vector<unsigned char>().swap(m_cachedData);
    m_files.clear();
    m_minValue = 0;
    m_sliceSpacing = 0.0f;
    m_unevenGap = 0.0f;
    m_gapBefore.clear();
    m_gapAfter.clear();

    // Slices lie along the normal of their plane: their distance along it
    // orders them and spaces them (z alone is that only for axial slices;
    // a tilted series would be squashed, a sagittal one collapse).
    std::map<float, std::string> positions;
    std::map<float, std::string> instances;
    std::map<std::string, DICOMFileInfo> parsed;
    bool allNumbered = true;
    float lastSpacing = 0.0f;
    glm::vec3 normal(0.0f);
    bool haveLeading = false;
    DICOMFileInfo leading;
    for (const std::string& path : files)
    {
        DICOMFileInfo info(path);
        std::string error;
        if (!DICOMWalker::ParseFile(path, info, nullptr, error))
        {
            Print(PRINT_WARNING, "The file %s is left out of the DICOM series: %s.", path.c_str(), error.c_str());
            continue;
        }
        // One volume has one orientation: slices of another (a series
        // turned part-way) would be stacked along the wrong normal.
        if (!haveLeading)
        {
            haveLeading = true;
            leading = info;
            normal = SliceNormal(info);
        }
        else if (!SameOrientation(info, leading))
        {
            Print(PRINT_WARNING,
                  "The file %s is left out of the DICOM series: its image plane is turned against the first "
                  "file's (%s).",
                  path.c_str(), leading.m_strFileName.c_str());
            continue;
        }
        positions[glm::dot(info.m_fvPatientPosition, normal)] = path;
        instances[static_cast<float>(info.m_iImageIndex)] = path;
        allNumbered = allNumbered && info.m_hasImageIndex;
        lastSpacing = info.m_fsliceSpacing;
        parsed[path] = info;
    }
    if (parsed.empty())
    {
        Print(PRINT_ERROR, "None of the %zu files given is a readable DICOM image; the DICOM series is empty.",
              files.size());
        return;
    }

    // Positions order the stack when they are as many as the instance
    // numbers, or when instance numbers are missing and positions tell more
    // files apart.
    const bool byPosition = positions.size() == instances.size() || (!allNumbered && positions.size() > instances.size());
    for (const auto& entry : byPosition ? positions : instances)
        m_files.push_back(entry.second);

    if (positions.size() > 1)
        m_sliceSpacing = std::fabs(positions.rbegin()->first - positions.begin()->first) /
                         static_cast<float>(positions.size() - 1);
    else
        m_sliceSpacing = (lastSpacing == 0.0f || std::isnan(lastSpacing)) ? 1.0f : lastSpacing;
    if (byPosition)
        FindUnevenGap(positions);

    const DICOMFileInfo& first = parsed[m_files.front()];
    m_voxelSize = glm::vec2(first.m_fvfAspect.x, first.m_fvfAspect.y);
    m_sliceThickness = first.m_fvfAspect.z;

    try
    {
        m_description = ReadDICOM(m_files.front(), 0);
    }
    catch (const std::exception& exception)
    {
        Print(PRINT_ERROR, "Cannot decode the DICOM file %s: %s.", m_files.front().c_str(), exception.what());
        m_description = Description();
    }
    if (IsEmpty(m_description))
    {
        Print(PRINT_ERROR, "The first file of the DICOM series, %s, cannot be decoded; the series is empty.",
              m_files.front().c_str());
        return;
    }

    if (m_description.m_depth >= 2)
    {
        m_descriptions.push_back(m_description);
        ReleaseData(m_descriptions.back());
        for (size_t i = 1; i < m_files.size(); ++i)
        {
            Description next;
            try
            {
                next = ReadDICOM(m_files[i], 0);
            }
            catch (const std::exception& exception)
            {
                Print(PRINT_ERROR, "Cannot decode the DICOM file %s: %s.", m_files[i].c_str(), exception.what());
            }
            ReleaseData(next);
            m_descriptions.push_back(std::move(next));
        }
    }
    Cleanup();
}

void DICOMReader::FindUnevenGap(const std::map<float, std::string>& positions)
{
    if (positions.size() < 3 || !(m_sliceSpacing > 0.0f))
        return;
    bool uneven = false;
    float largest = 0.0f;
    for (auto it = std::next(positions.begin()); it != positions.end(); ++it)
    {
        const float gap = it->first - std::prev(it)->first;
        uneven = uneven || std::fabs(gap - m_sliceSpacing) > 0.5f * m_sliceSpacing;
        if (gap > largest)
        {
            largest = gap;
            m_gapBefore = std::prev(it)->second;
            m_gapAfter = it->second;
        }
    }
    if (uneven)
        m_unevenGap = largest;
    else
    {
        m_gapBefore.clear();
        m_gapAfter.clear();
    }
}

float DICOMReader::GetLargestUnevenGap(std::string& before, std::string& after) const
{
    before = m_gapBefore;
    after = m_gapAfter;
    return m_unevenGap;
}

void DICOMReader::Cleanup()
{
    ReleaseData(m_description);
}

glm::ivec3 DICOMReader::GetSize() const
{
    if (IsEmpty(m_description))
        return glm::ivec3(0);
    int depth = 0;
    if (m_descriptions.empty())
        depth = static_cast<int>(m_files.size());
    else
        for (const Description& description : m_descriptions)
            depth += static_cast<int>(description.m_depth);
    return glm::ivec3(static_cast<int>(m_description.m_width), static_cast<int>(m_description.m_height), depth);
}

int DICOMReader::GetFrameCount() const
{
    return 1;
}

int DICOMReader::GetResolutionLayersCount() const
{
    return 1;
}

int DICOMReader::GetVolumeCount() const
{
    return 1;
}

glm::vec3 DICOMReader::GetVoxelDimensions()
{
    return glm::vec3(m_voxelSize.x, m_voxelSize.y, m_sliceSpacing != 0.0f ? std::fabs(m_sliceSpacing) : m_sliceThickness);
}

ProjectIO::DataType DICOMReader::GetDataType() const
{
    return m_description.m_dataType;
}

ProjectIO::Channels DICOMReader::GetChannelsCount() const
{
    return static_cast<ProjectIO::Channels>(m_description.m_channels);
}

bool DICOMReader::HasSupportOfArbitraryReads() const
{
    return false;
}

IReader::OpticalModel DICOMReader::GetDefaultOpticalModel() const
{
    return ABSORPTION;
}

Raster DICOMReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (IsEmpty(m_description))
    {
        Print(PRINT_ERROR, "The DICOM series holds no readable image; nothing to read.");
        return Raster();
    }
    const bool wholePlane = offset.x == 0 && offset.y == 0 && size.z == 1 &&
                            size.x == static_cast<int>(m_description.m_width) &&
                            size.y == static_cast<int>(m_description.m_height);
    OVASSERT(wholePlane, "Reading arbitrary block from dicom not supported");
    if (!wholePlane)
        return Raster();
    return ReadImagePlane(offset.z);
}

Raster DICOMReader::ReadImagePlane(int z)
{
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(
        m_description.m_dataType, static_cast<ProjectIO::Channels>(m_description.m_channels));
    Raster result = Raster::ConstructEmpty(
        type, glm::ivec3(static_cast<int>(m_description.m_width), static_cast<int>(m_description.m_height), 1));
    // A plane too large to allocate is reported by the raster and not read.
    if (!result.Valid() || z < 0 || z >= GetSize().z)
        return result;

    Description plane;
    std::string file;
    try
    {
        if (m_descriptions.empty())
        {
            file = m_files[static_cast<size_t>(z) % m_files.size()];
            plane = ReadDICOM(file, static_cast<uint32_t>(z));
        }
        else
        {
            uint32_t first = 0;
            for (size_t i = 0; i < m_descriptions.size(); ++i)
            {
                const uint32_t depth = m_descriptions[i].m_depth;
                if (static_cast<uint32_t>(z) < first + depth)
                {
                    file = m_files[i];
                    const uint32_t frame = static_cast<uint32_t>(z) - first;
                    plane = m_cachedInfo && i == m_cachedFileIndex ? ReadDICOMCached(frame) : ReadDICOM(file, frame);
                    break;
                }
                first += depth;
            }
        }
    }
    catch (const std::exception& exception)
    {
        Print(PRINT_ERROR, "Cannot decode plane %d of the DICOM series (%s): %s.", z, file.c_str(),
              exception.what());
        return Raster();
    }
    // A file that could not be read or decoded gives no plane: blank rows
    // would pass for image. (A description with a size but no data is a
    // layout that is not decoded, and stays blank.)
    if (IsEmpty(plane))
        return Raster();
    if (plane.m_pData.empty())
        return result;
    if (plane.m_width != m_description.m_width || plane.m_height != m_description.m_height ||
        plane.m_dataType != m_description.m_dataType || plane.m_channels != m_description.m_channels)
    {
        Print(PRINT_WARNING,
              "Plane %d of the DICOM series (%s) is %u x %u with %d channel(s) of %u bits, unlike the series' "
              "first file (%u x %u, %d channel(s) of %u bits); it is left blank.",
              z, file.c_str(), plane.m_width, plane.m_height, plane.m_channels, plane.m_bitDepth,
              m_description.m_width, m_description.m_height, m_description.m_channels, m_description.m_bitDepth);
        return result;
    }
    Read(result, plane);
    m_planeBuffer.swap(plane.m_pData);
    return result;
}

void DICOMReader::Read(Raster& raster, const Description& description) const
{
    const uint64_t rowBytes = uint64_t(description.m_width) * raster.GetBytesPerVoxel();
    const uint64_t available = description.m_pData.size();
    for (uint32_t y = 0; y < description.m_height && y < static_cast<uint32_t>(raster.GetSize().y); ++y)
    {
        const uint64_t start = uint64_t(y) * rowBytes;
        if (start >= available)
            break;
        std::memcpy(raster.GetScanLinePtr(static_cast<int>(y), 0), description.m_pData.data() + start,
                    std::min(rowBytes, available - start));
    }
}

DICOMReader::Description DICOMReader::ReadDICOM(const std::string& path, uint32_t frameIndex)
{
    Cleanup();
    DICOMFileInfo info(path);
    DICOMWalker::PixelDataPlace place;
    std::string error;
    if (!DICOMWalker::ParseFile(path, info, &place, error))
    {
        Print(PRINT_ERROR, "Cannot read the DICOM file %s: %s.", path.c_str(), error.c_str());
        return Description();
    }
    const uint32_t frames = FrameCount(info);
    const uint32_t frame = frames >= 2 ? frameIndex : 0;

    std::vector<unsigned char> data;
    data.swap(m_planeBuffer);
    if (info.m_isJ2K)
    {
        if (frame >= frames)
            return Description();
        std::vector<unsigned char> codeStream;
        if (!DICOMWalker::ReadEncapsulatedFrame(path, place.valueStart, frames, frame, 0xFF4F, codeStream, error))
        {
            Print(PRINT_ERROR, "Cannot read frame %u of the DICOM file %s: %s.", frame, path.c_str(), error.c_str());
            return Description();
        }
        const size_t start = CodeStreamStart(codeStream);
        const size_t end = CodeStreamEnd(codeStream, start);
        const int32_t shift = ShiftOf(info);
        Description description = DecodeJ2K(codeStream.data() + start, end - start, info);
        description.m_depth = frames;
        description.m_windowCenter = DICOMSamples::WindowValue(info.m_fWindowCenter);
        description.m_windowWidth = DICOMSamples::WindowValue(info.m_fWindowWidth);
        if (-shift < m_minValue)
            m_minValue = -shift;
        return description;
    }
    if (info.m_bIsJPEGEncoded)
    {
        if (!DecodeWithDCMTK(path, info, data, error))
        {
            Print(PRINT_ERROR, "Cannot decode the DICOM file %s: %s.", path.c_str(), error.c_str());
            return Description();
        }
    }
    else if (!info.GetData(data))
    {
        uint64_t fileSize = 0;
        GetFileStats(path, fileSize);
        Print(PRINT_ERROR,
              "The DICOM file %s is damaged or cut short: its pixel data needs %llu bytes from byte %llu, the file "
              "holds %llu bytes.",
              path.c_str(), static_cast<unsigned long long>(info.GetDataSize()),
              static_cast<unsigned long long>(info.GetOffsetToData()), static_cast<unsigned long long>(fileSize));
        return Description();
    }

    Description description;
    if (!NormaliseSamples(info, data, description, error))
    {
        Print(PRINT_ERROR, "Cannot decode the DICOM file %s: %s.", path.c_str(), error.c_str());
        return Description();
    }
    const int32_t shift = ShiftOf(info);
    if (-shift < m_minValue)
        m_minValue = -shift;
    description.m_windowCenter = DICOMSamples::WindowValue(info.m_fWindowCenter);
    description.m_windowWidth = DICOMSamples::WindowValue(info.m_fWindowWidth);
    if (frames < 2)
    {
        description.m_pData.swap(data);
        return description;
    }
    CopyFrame(data, info, frame, description);

    if (frames >= 2)
    {
        m_cachedInfo = std::make_shared<DICOMFileInfo>(info);
        m_cachedData.swap(data);
        std::vector<unsigned char>().swap(data);
        const auto found = std::find(m_files.begin(), m_files.end(), path);
        m_cachedFileIndex = static_cast<uint32_t>(found - m_files.begin());
    }
    return description;
}

DICOMReader::Description DICOMReader::ReadDICOMCached(uint32_t frameIndex)
{
    Description description;
    const DICOMFileInfo& info = *m_cachedInfo;
    const bool sixteen = info.m_iAllocated == 16;
    description.m_bitDepth = sixteen ? 16 : 8;
    description.m_dataType = sixteen ? ProjectIO::UINT16 : ProjectIO::UINT8;
    description.m_width = static_cast<uint32_t>(info.m_ivSize.x);
    description.m_height = static_cast<uint32_t>(info.m_ivSize.y);
    description.m_depth = FrameCount(info);
    // The cache holds interleaved samples whatever the file's planar layout.
    description.m_channels = info.m_iComponentCount == 3 ? 3 : 1;
    description.m_colorchannels = static_cast<uint16_t>(description.m_channels);
    description.m_windowCenter = DICOMSamples::WindowValue(info.m_fWindowCenter);
    description.m_windowWidth = DICOMSamples::WindowValue(info.m_fWindowWidth);
    description.m_pData.swap(m_planeBuffer);
    description.m_pData.clear();
    CopyFrame(m_cachedData, info, frameIndex, description);
    return description;
}

glm::vec4 DICOMReader::GetDCMBiasAndScale()
{
    if (m_files.empty())
        return glm::vec4(0.0f);
    DICOMFileInfo info(m_files.front());
    std::string error;
    if (!DICOMWalker::ParseFile(m_files.front(), info, nullptr, error))
        return glm::vec4(0.0f);
    return glm::vec4(info.m_fBias, info.m_fScale, static_cast<float>(info.m_iStored), static_cast<float>(m_minValue));
}

std::string DICOMReader::GetWindowString() const
{
    // A file without a window (width 0) suggests none: its degenerate window
    // would show every sample black or white.
    if (IsEmpty(m_description) || m_description.m_windowWidth == 0)
        return std::string();
    const int max = m_description.m_dataType == ProjectIO::UINT16 ? 65535 : 255;
    const int half = m_description.m_windowWidth / 2;
    const int centre = m_description.m_windowCenter;
    const int upper = std::min(centre + half, max);
    const int lower = std::min(centre - half > 0 ? centre - half : 0, max);
    auto map = [max](int value) {
        return std::log(static_cast<double>(value) / max * 0.9816843611112658 + 0.01831563888873418);
    };
    char text[128];
    std::snprintf(text, sizeof(text), "%f %f", map(lower), map(upper));
    return text;
}

glm::mat4 DICOMReader::GetNIfTIAffine()
{
    if (m_files.empty())
        return glm::mat4(0.0f);
    DICOMFileInfo info(m_files.front());
    std::string error;
    if (!DICOMWalker::ParseFile(m_files.front(), info, nullptr, error))
        return glm::mat4(0.0f);
    glm::vec3 row = info.m_fvPatientOrientation[0];
    glm::vec3 column = info.m_fvPatientOrientation[1];
    const glm::vec3 position = info.m_fvPatientPosition;
    const glm::vec3 voxel = GetVoxelDimensions();
    row = glm::length(row) > 0.0f ? glm::normalize(row) : glm::vec3(1.0f, 0.0f, 0.0f);
    column = glm::length(column) > 0.0f ? glm::normalize(column) : glm::vec3(0.0f, 1.0f, 0.0f);
    const glm::vec3 normal = glm::cross(row, column);

    glm::mat4 result(0.0f);
    for (int i = 0; i < 3; ++i)
        result[i] = glm::vec4(row[i] * voxel.x, column[i] * voxel.y, normal[i] * voxel.z, position[i]);
    result[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    // DICOM's patient axes (LPS) to NIfTI's (RAS): x and y change sign.
    result[0] = -result[0];
    result[1] = -result[1];
    return result;
}

DataProvider OpenDICOMs(std::vector<std::string> files)
{
    auto reader = std::make_shared<DICOMReader>();
    reader->OpenFiles(std::move(files));
    return DataProvider(reader);
}
