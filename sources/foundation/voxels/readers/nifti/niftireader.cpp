#include "foundation/voxels/readers/nifti/niftireader.h"

#include <nifti2_io.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/voxels/readers/headertext.h"
#include "foundation/voxels/readers/openreaders.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"

namespace
{
struct NiftiImageFree
{
    void operator()(nifti_image* image) const { nifti_image_free(image); }
};

// The library converts a NIfTI-2 header without checking it first, and an
// out-of-range dimension count makes it write past its own arrays. The
// header the library would read (the ".hdr" of a pair) is checked with the
// library's own rules before the file is opened.
bool HeaderLooksGood(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> name(nifti_findhdrname(path.c_str()), &std::free);
    if (!name)
        return true; // nifti_image_read fails on its own
    int version = -1;
    std::unique_ptr<void, decltype(&std::free)> header(nifti_read_header(name.get(), &version, 0), &std::free);
    if (!header)
        return true;
    // The header comes as stored: one of the other byte order (a big-endian
    // file, as SPM writes them) is checked once swapped, as the library
    // reads it; its codes would look damaged otherwise. Its first field, the
    // header's size (348 for NIfTI-1, 540 for NIfTI-2), tells both the form
    // and the byte order.
    int32_t stored = 0;
    std::memcpy(&stored, header.get(), sizeof(stored));
    const int32_t other = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(stored)));
    const bool swapped = stored != 348 && stored != 540 && (other == 348 || other == 540);
    const int32_t size = swapped ? other : stored;
    if (size == 540)
    {
        auto* h2 = static_cast<nifti_2_header*>(header.get());
        if (swapped)
            swap_nifti_header(h2, 2);
        return nifti_hdr2_looks_good(h2) != 0;
    }
    if (size != 348)
        return true; // nifti_image_read judges what is not a NIfTI header
    auto* h1 = static_cast<nifti_1_header*>(header.get());
    if (swapped)
        swap_nifti_header(h1, 1);
    return nifti_hdr1_looks_good(h1) != 0;
}

struct TypeInfo
{
    ProjectIO::DataType dataType;
    uint16_t bits;
    int32_t channels;
    bool isSigned;
};

bool DescribeType(int datatype, TypeInfo& info)
{
    switch (datatype)
    {
        case DT_UINT8: info = {ProjectIO::UINT8, 8, 1, false}; return true;
        case DT_INT8: info = {ProjectIO::UINT8, 8, 1, true}; return true;
        case DT_RGB24: info = {ProjectIO::UINT8, 8, 3, false}; return true;
        case DT_RGBA32: info = {ProjectIO::UINT8, 8, 4, false}; return true;
        case DT_INT16: info = {ProjectIO::UINT16, 16, 1, true}; return true;
        case DT_UINT16: info = {ProjectIO::UINT16, 16, 1, false}; return true;
        case DT_INT32: info = {ProjectIO::UINT32, 32, 1, true}; return true;
        case DT_UINT32: info = {ProjectIO::UINT32, 32, 1, false}; return true;
        case DT_FLOAT32: info = {ProjectIO::FLOAT, 32, 1, true}; return true;
        case DT_FLOAT64: info = {ProjectIO::FLOAT, 32, 1, true}; return true;
        default: return false;
    }
}

std::string UnitName(int xyzUnits)
{
    switch (xyzUnits)
    {
        case NIFTI_UNITS_METER: return "m";
        case NIFTI_UNITS_MM: return "mm";
        case NIFTI_UNITS_MICRON: return "\xB5m";
        default: return std::string();
    }
}

// One row of scalar elements into raster samples of the same width. Signed
// values move to offset binary; scaled values are truncated toward zero and
// clamped to the sample range.
template <typename Element>
void ConvertRow(const unsigned char* source, unsigned char* destination, int count, bool scaled, double slope,
                double intercept)
{
    using Sample = std::make_unsigned_t<Element>;
    constexpr bool kSigned = std::is_signed<Element>::value;
    constexpr Sample kTopBit = static_cast<Sample>(Sample(1) << (sizeof(Sample) * 8 - 1));
    constexpr int64_t kShift = kSigned ? static_cast<int64_t>(kTopBit) : 0;
    constexpr int64_t kMax = static_cast<int64_t>(std::numeric_limits<Sample>::max());
    // Wide enough for every bounded value; 32 bits lets 8- and 16-bit rows
    // use the processor's packed conversions.
    using Wide = std::conditional_t<(sizeof(Element) < 4), int32_t, int64_t>;

    if (!scaled && !kSigned)
    {
        std::memcpy(destination, source, static_cast<size_t>(count) * sizeof(Element));
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        Element element;
        std::memcpy(&element, source + static_cast<size_t>(i) * sizeof(Element), sizeof(Element));
        Sample sample;
        if (scaled)
        {
            // Bounded first, so that the conversion (which truncates toward
            // zero) is defined; then shifted and clamped as an integer.
            double value = static_cast<double>(element) * slope + intercept;
            value = std::min(std::max(value, static_cast<double>(-kShift - 1)), static_cast<double>(kMax - kShift + 1));
            const Wide shifted = static_cast<Wide>(value) + static_cast<Wide>(kShift);
            sample = static_cast<Sample>(std::min(std::max<Wide>(shifted, 0), static_cast<Wide>(kMax)));
        }
        else
        {
            sample = static_cast<Sample>(static_cast<Sample>(element) ^ kTopBit);
        }
        std::memcpy(destination + static_cast<size_t>(i) * sizeof(Sample), &sample, sizeof(Sample));
    }
}

// One row of floating-point elements into 32-bit float samples, scaled in
// double precision. Values that are not finite after the scale are 0: those
// stored so (statistical maps mark voxels outside the brain with NaN) and
// those a scale overflows, so that no such value spoils windows and
// histograms.
template <typename Element>
void ConvertFloatRow(const unsigned char* source, unsigned char* destination, int count, bool scaled, double slope,
                     double intercept)
{
    for (int i = 0; i < count; ++i)
    {
        Element element;
        std::memcpy(&element, source + static_cast<size_t>(i) * sizeof(Element), sizeof(Element));
        double value = static_cast<double>(element);
        if (scaled)
            value = value * slope + intercept;
        float sample = 0.0f;
        if (std::isfinite(value))
            sample = static_cast<float>(std::min(std::max(value, -static_cast<double>(std::numeric_limits<float>::max())),
                                                 static_cast<double>(std::numeric_limits<float>::max())));
        std::memcpy(destination + static_cast<size_t>(i) * sizeof(float), &sample, sizeof(float));
    }
}

// Whether the header's slope and intercept apply to single-channel samples;
// a slope that is zero or not a number means no scale.
bool ScaleApplies(double slope, double intercept)
{
    return std::isfinite(slope) && std::isfinite(intercept) && slope != 0.0 && (slope != 1.0 || intercept != 0.0);
}

// Loads the data as stored, values that are not finite kept: the library's
// own load zeroes them, and a scaled volume would then show the intercept
// where the file holds no value. False when the data cannot be read whole.
bool LoadAsStored(nifti_image& image)
{
    if (image.iname == nullptr || image.iname_offset < 0)
        return false;
    const size_t bytes = static_cast<size_t>(image.nvox) * static_cast<size_t>(image.nbyper);
    znzFile file = znzopen(image.iname, "rb", nifti_is_gzfile(image.iname));
    if (znz_isnull(file))
        return false;
    void* data = std::malloc(std::max<size_t>(bytes, 1));
    const bool read = data != nullptr && znzseek(file, static_cast<znz_off_t>(image.iname_offset), SEEK_SET) >= 0 &&
                      znzread(data, 1, bytes, file) == bytes;
    znzclose(file);
    if (!read)
    {
        std::free(data);
        return false;
    }
    if (image.byteorder != nifti_short_order() && image.swapsize > 1)
        nifti_swap_Nbytes(static_cast<int64_t>(image.nvox), image.swapsize, data);
    image.data = data;
    return true;
}

// Dimensions a header from outside may give: each axis 1 to 2^31 - 1, and
// the element count (the library's, which it allocates) their product, with
// the bytes it takes countable. Overflowing products would make the library
// allocate a wrapped size and the plane reads address beyond it.
bool HasSoundDimensions(const nifti_image& image)
{
    const int64_t axes = image.dim[0];
    if (axes < 1 || axes > 7 || image.nbyper <= 0)
        return false;
    int64_t count = 1;
    for (int64_t axis = 1; axis <= axes; ++axis)
    {
        const int64_t size = image.dim[axis];
        if (size < 1 || size > std::numeric_limits<int32_t>::max() || __builtin_mul_overflow(count, size, &count))
            return false;
    }
    int64_t bytes = 0;
    return count == image.nvox && !__builtin_mul_overflow(count, static_cast<int64_t>(image.nbyper), &bytes) &&
           static_cast<uint64_t>(bytes) <= std::numeric_limits<size_t>::max();
}

void NotifyUnsupported(ProjectIO::DataType type)
{
    if (type == ProjectIO::HALF_FLOAT || type == ProjectIO::FLOAT)
        NotificationMessage("Data type is not yet supported.");
}
} // namespace

NIFTIReader::VoxelBuffer::VoxelBuffer(const VoxelBuffer& other)
{
    *this = other;
}

NIFTIReader::VoxelBuffer& NIFTIReader::VoxelBuffer::operator=(const VoxelBuffer& other)
{
    if (this == &other)
        return *this;
    unsigned char* bytes = nullptr;
    if (other.m_size > 0)
    {
        bytes = static_cast<unsigned char*>(std::malloc(other.m_size));
        if (bytes == nullptr)
            throw std::bad_alloc();
        std::memcpy(bytes, other.m_bytes, other.m_size);
    }
    std::free(m_bytes);
    m_bytes = bytes;
    m_size = other.m_size;
    return *this;
}

NIFTIReader::VoxelBuffer::VoxelBuffer(VoxelBuffer&& other) noexcept
    : m_bytes(std::exchange(other.m_bytes, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

NIFTIReader::VoxelBuffer& NIFTIReader::VoxelBuffer::operator=(VoxelBuffer&& other) noexcept
{
    if (this != &other)
    {
        std::free(m_bytes);
        m_bytes = std::exchange(other.m_bytes, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

NIFTIReader::VoxelBuffer::~VoxelBuffer()
{
    std::free(m_bytes);
}

NIFTIReader::NIFTIReader() = default;
NIFTIReader::NIFTIReader(const NIFTIReader& other) = default;
NIFTIReader& NIFTIReader::operator=(const NIFTIReader& other) = default;
NIFTIReader::NIFTIReader(NIFTIReader&& other) noexcept = default;
NIFTIReader& NIFTIReader::operator=(NIFTIReader&& other) noexcept = default;
NIFTIReader::~NIFTIReader() = default;

ProjectIO::Channels NIFTIReader::GetChannelsCount() const
{
    return static_cast<ProjectIO::Channels>(std::min(m_channelCount, 4));
}

bool NIFTIReader::OpenFile(std::string path)
{
    ReadNIFTI(path);
    if (!m_typeSupported)
    {
        NotifyUnsupported(m_dataType);
        return false;
    }
    return true;
}

void NIFTIReader::ReadNIFTI(const std::string& path)
{
    // The header first, then the data into the library's own allocation,
    // which the reader takes over: the volume is never held twice. A load
    // that fails (a file cut short) frees that allocation in the library.
    std::unique_ptr<nifti_image, NiftiImageFree> image;
    std::string why;
    TypeInfo info;
    bool typeRefused = false;
    if (HeaderLooksGood(path))
        image.reset(nifti_image_read(path.c_str(), 0));
    if (!image)
        why = "it holds no valid NIfTI header (it is not a NIfTI file, or is damaged or cut short)";
    else if (!HasSoundDimensions(*image) || image->data != nullptr)
        why = "its dimensions are not valid";
    else if (!DescribeType(image->datatype, info))
    {
        // Refused before its data is loaded, and described as nothing: a
        // volume of no type that is read must not pass as one.
        typeRefused = true;
        why = std::string("its data type ") + nifti_datatype_string(image->datatype) + " (code " +
              std::to_string(image->datatype) + ") is not read";
    }
    else if ((image->datatype == DT_FLOAT32 || image->datatype == DT_FLOAT64) &&
                     ScaleApplies(image->scl_slope, image->scl_inter)
                 ? !LoadAsStored(*image)
                 : nifti_image_load(image.get()) != 0 || image->data == nullptr)
        why = "its data is damaged or cut short";
    if (!why.empty())
    {
        ReportUnreadable("NIfTI", path, why);
        if (!typeRefused)
            NotificationMessage("Could not open file at path provided: %s", path.c_str());
        m_dataType = ProjectIO::FLOAT;
        m_typeSupported = false;
        m_sampleOffset = 0;
        m_size = glm::ivec3(0);
        return;
    }

    m_voxels = VoxelBuffer(std::exchange(image->data, nullptr),
                           static_cast<size_t>(image->nvox) * static_cast<size_t>(image->nbyper));
    m_niftiDatatype = image->datatype;
    m_elementSize = image->nbyper;
    m_sclSlope = image->scl_slope;
    m_sclIntercept = image->scl_inter;

    m_voxelDimensions = glm::vec3(static_cast<float>(image->pixdim[1]), static_cast<float>(image->pixdim[2]),
                                  static_cast<float>(image->pixdim[3]));
    m_voxelUnit = UnitName(image->xyz_units);
    // The header's own orientation, sform before qform; none without either.
    m_affine = glm::mat4(0.0f);
    if (image->sform_code > 0 || image->qform_code > 0)
    {
        const nifti_dmat44& affine = image->sform_code > 0 ? image->sto_xyz : image->qto_xyz;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                m_affine[row][column] = static_cast<float>(affine.m[row][column]);
    }

    m_typeSupported = true;
    m_dataType = info.dataType;
    m_bitsPerSample = info.bits;
    m_sampleOffset = info.isSigned && info.dataType != ProjectIO::FLOAT ? int64_t(1) << (info.bits - 1) : 0;
    m_channelCount = info.channels;

    const int64_t ndim = image->dim[0];
    m_size = glm::ivec3(static_cast<int32_t>(image->dim[1]), ndim >= 2 ? static_cast<int32_t>(image->dim[2]) : 1,
                        ndim >= 3 ? static_cast<int32_t>(image->dim[3]) : 1);
    if (ndim < 2)
        m_voxelDimensions.y = 1.0f;
    if (ndim < 3)
        m_voxelDimensions.z = 1.0f;
    m_frameCount = ndim < 4 ? 1 : std::max<int32_t>(1, static_cast<int32_t>(image->dim[4]));
}

Raster NIFTIReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    if (offset.x != 0 || offset.y != 0 || size.z != 1 || size.x != m_size.x || size.y != m_size.y)
    {
        OVASSERT(false, "Reading arbitrary block from nifti not supported");
        return Raster();
    }
    return ReadImagePlane(offset.z, frame);
}

Raster NIFTIReader::ReadImagePlane(int z, int frame) const
{
    TypeInfo info;
    if (!DescribeType(m_niftiDatatype, info) || m_voxels.empty())
    {
        Print(PRINT_ERROR, "The NIfTI volume has no data of a supported type to read.");
        return Raster();
    }
    if (z < 0 || z >= m_size.z || frame < 0 || frame >= m_frameCount || m_size.x <= 0 || m_size.y <= 0)
    {
        OVASSERT(false, "Plane %d of frame %d is outside the NIfTI volume", z, frame);
        return Raster();
    }

    const uint64_t planeElements = static_cast<uint64_t>(m_size.x) * static_cast<uint64_t>(m_size.y);
    const uint64_t first = static_cast<uint64_t>(frame) * planeElements * static_cast<uint64_t>(m_size.z) +
                           static_cast<uint64_t>(z) * planeElements;
    const uint64_t elementSize = static_cast<uint64_t>(m_elementSize);
    if ((first + planeElements) * elementSize > m_voxels.size())
    {
        OVASSERT(false, "Plane %d of frame %d lies beyond the NIfTI data", z, frame);
        return Raster();
    }

    const auto type = ProjectIO::DataTypeAndChannelToRasterType(info.dataType, GetChannelsCount());
    Raster plane = Raster::ConstructEmpty(type, glm::ivec3(m_size.x, m_size.y, 1));
    if (!plane.Valid())
        return Raster();

    // The scale does not apply to colour elements.
    const bool scaled = info.channels == 1 && ScaleApplies(m_sclSlope, m_sclIntercept);
    const uint64_t rowBytes = static_cast<uint64_t>(m_size.x) * elementSize;
    const unsigned char* source = m_voxels.data() + first * elementSize;
    for (int row = 0; row < m_size.y; ++row)
    {
        const unsigned char* in = source + static_cast<uint64_t>(row) * rowBytes;
        unsigned char* out = plane.GetScanLinePtr(row, 0);
        switch (m_niftiDatatype)
        {
            case DT_UINT8: ConvertRow<uint8_t>(in, out, m_size.x, scaled, m_sclSlope, m_sclIntercept); break;
            case DT_INT8: ConvertRow<int8_t>(in, out, m_size.x, scaled, m_sclSlope, m_sclIntercept); break;
            case DT_UINT16: ConvertRow<uint16_t>(in, out, m_size.x, scaled, m_sclSlope, m_sclIntercept); break;
            case DT_INT16: ConvertRow<int16_t>(in, out, m_size.x, scaled, m_sclSlope, m_sclIntercept); break;
            case DT_UINT32: ConvertRow<uint32_t>(in, out, m_size.x, scaled, m_sclSlope, m_sclIntercept); break;
            case DT_INT32: ConvertRow<int32_t>(in, out, m_size.x, scaled, m_sclSlope, m_sclIntercept); break;
            case DT_FLOAT32: ConvertFloatRow<float>(in, out, m_size.x, scaled, m_sclSlope, m_sclIntercept); break;
            case DT_FLOAT64: ConvertFloatRow<double>(in, out, m_size.x, scaled, m_sclSlope, m_sclIntercept); break;
            default: std::memcpy(out, in, rowBytes); break; // RGB24, RGBA32: components as stored
        }
    }
    return plane;
}

DataProvider OpenNIFTI(std::string file)
{
    auto reader = std::make_shared<NIFTIReader>();
    reader->OpenFile(file);
    return DataProvider(reader);
}
