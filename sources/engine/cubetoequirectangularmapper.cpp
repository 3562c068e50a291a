#include "engine/cubetoequirectangularmapper.h"

#include <cmath>
#include <new>

#include <glm/gtc/constants.hpp>

#include "logging/logging.h"

namespace
{
constexpr double kPi = glm::pi<double>();
constexpr double kQuarterPi = kPi / 4.0;
} // namespace

bool CubeToEquirectangularMapper::Configure(uint32_t faceSize, double verticalAngle, double horizontalAngle)
{
    const uint32_t width = static_cast<uint32_t>(horizontalAngle * (2.0 / kPi) * faceSize);
    const uint32_t height = static_cast<uint32_t>(verticalAngle * (2.0 / kPi) * faceSize);
    if (faceSize == 0 || width == 0 || height == 0 || !(verticalAngle >= 0.01 && verticalAngle <= kPi) ||
        !(horizontalAngle >= 0.01 && horizontalAngle <= 2.0 * kPi))
        return false;
    // The face coordinates must fit the table's 16-bit samples.
    if (faceSize > 0xFFFFu)
        return false;
    m_faceWidth = faceSize;
    m_faceHeight = faceSize;
    m_halfFace = faceSize / 2.0;
    m_verticalAngle = verticalAngle;
    m_horizontalAngle = horizontalAngle;
    m_outputWidth = width;
    m_outputHeight = height;
    m_tolerance = (kPi / 40.0) / faceSize;
    m_horizontalScale = horizontalAngle / (2.0 * kPi);
    m_verticalScale = verticalAngle / kPi;
    m_table.clear();
    return true;
}

CubeToEquirectangularMapper::Longitude CubeToEquirectangularMapper::LongitudeOf(double px) const
{
    Longitude l;
    l.lambda = (2.0 * px / m_outputWidth - 1.0) * m_horizontalScale * kPi;
    l.cosine = std::cos(l.lambda);
    l.sine = std::sin(l.lambda);
    const double tau = m_tolerance;
    if (l.lambda > -kQuarterPi - tau && l.lambda <= kQuarterPi - tau)
    {
        l.face = 2;
        l.faceLongitude = l.lambda;
    }
    else if (l.lambda > -3.0 * kQuarterPi - tau && l.lambda <= -kQuarterPi - tau)
    {
        l.face = 1;
        l.faceLongitude = l.lambda + kPi / 2.0;
    }
    else if (l.lambda > kQuarterPi - tau && l.lambda <= 3.0 * kQuarterPi - tau)
    {
        l.face = 3;
        l.faceLongitude = l.lambda - kPi / 2.0;
    }
    else
    {
        l.face = 4;
        l.faceLongitude = l.lambda > 0.0 ? l.lambda - kPi : l.lambda + kPi;
    }
    l.limit = std::atan2(1.0, 1.0 / std::cos(l.faceLongitude));
    return l;
}

CubeToEquirectangularMapper::Latitude CubeToEquirectangularMapper::LatitudeOf(double py) const
{
    Latitude l;
    l.phi = (2.0 * py / m_outputHeight - 1.0) * m_verticalScale * kPi / 2.0;
    l.cosine = std::cos(l.phi);
    l.sine = std::sin(l.phi);
    return l;
}

int CubeToEquirectangularMapper::Map(double px, double py)
{
    return Map(LongitudeOf(px), LatitudeOf(py));
}

int CubeToEquirectangularMapper::Map(const Longitude& longitude, const Latitude& latitude)
{
    m_longitude = longitude.lambda;
    m_latitude = latitude.phi;
    m_faceLongitude = longitude.faceLongitude;
    m_limit = longitude.limit;
    const double x = latitude.cosine * longitude.cosine;
    const double y = latitude.sine;
    const double z = latitude.cosine * longitude.sine;
    m_direction[0] = x;
    m_direction[1] = y;
    m_direction[2] = z;
    m_face = longitude.face;
    if (latitude.phi > m_limit)
        m_face = 5;
    else if (latitude.phi < -m_limit)
        m_face = 0;

    const double h = m_halfFace;
    double u = 0.0;
    double v = 0.0;
    switch (m_face)
    {
        case 0:
            u = h - h * z / y;
            v = h - h * x / y;
            break;
        case 1:
            u = h - h * x / z;
            v = h - h * y / z;
            break;
        case 2:
            u = h + h * z / x;
            v = h + h * y / x;
            break;
        case 3:
            u = h - h * x / z;
            v = h + h * y / z;
            break;
        case 4:
            u = h + h * z / x;
            v = h - h * y / x;
            break;
        default:
            u = h + h * z / y;
            v = h - h * x / y;
            break;
    }
    m_faceCoordinates[0] = u;
    m_faceCoordinates[1] = v;
    return m_face;
}

bool CubeToEquirectangularMapper::BuildTable()
{
    m_table.clear();
    if (m_outputWidth == 0 || m_outputHeight == 0)
        return false;
    const size_t count = static_cast<size_t>(m_outputWidth) * m_outputHeight * kSamplesPerPixel;
    try
    {
        m_table.resize(count);
    }
    catch (const std::bad_alloc&)
    {
        Print(PRINT_ERROR, "The panorama's sample table (%zu samples) does not fit in memory.", count);
        m_table.clear();
        return false;
    }
    static_assert(sizeof(Sample) == 6, "a sample is a face byte and two 16-bit coordinates");
    // The angles of every sample row and column once: a sample's longitude
    // depends on its column only, its latitude on its row only.
    std::vector<Latitude> rows(static_cast<size_t>(m_outputHeight) * 4);
    for (uint32_t y = 0; y < m_outputHeight; ++y)
        for (int j = 0; j < 4; ++j)
            rows[y * 4 + j] = LatitudeOf(y - 0.375 + 0.25 * j);
    Sample* sample = m_table.data();
    for (uint32_t x = 0; x < m_outputWidth; ++x)
    {
        Longitude columns[4];
        for (int i = 0; i < 4; ++i)
            columns[i] = LongitudeOf(x - 0.375 + 0.25 * i);
        for (uint32_t y = 0; y < m_outputHeight; ++y)
            for (int s = 0; s < kSamplesPerPixel; ++s, ++sample)
            {
                const int face = Map(columns[s % 4], rows[y * 4 + s / 4]);
                // Only the integer parts count, and only inside the face.
                const double u = m_faceCoordinates[0];
                const double v = m_faceCoordinates[1];
                if (!std::isfinite(u) || !std::isfinite(v) || u <= -1.0 || v <= -1.0 || u >= m_faceWidth ||
                    v >= m_faceHeight)
                    continue;
                sample->face = static_cast<uint8_t>(face);
                sample->u = static_cast<uint16_t>(static_cast<int>(u));
                sample->v = static_cast<uint16_t>(static_cast<int>(v));
            }
    }
    return true;
}

const CubeToEquirectangularMapper::Sample* CubeToEquirectangularMapper::GetSamples(uint32_t x, uint32_t y) const
{
    if (m_table.empty() || x >= m_outputWidth || y >= m_outputHeight)
        return nullptr;
    return m_table.data() + (static_cast<size_t>(x) * m_outputHeight + y) * kSamplesPerPixel;
}

bool CubeToEquirectangularMapper::Resample(const std::array<Raster, 6>& faces, Raster& target) const
{
    if (m_table.empty())
        return false;
    const glm::ivec3 faceSize(static_cast<int>(m_faceWidth), static_cast<int>(m_faceHeight), 1);
    for (const Raster& face : faces)
        if (face.GetDataType() != Raster::RGB8 || face.GetSize() != faceSize || !face.GetData())
            return false;
    if (target.GetDataType() != Raster::RGB8 || target.GetSize().x != static_cast<int>(m_outputWidth) ||
        target.GetSize().y != static_cast<int>(m_outputHeight) || !target.GetData())
        return false;
    constexpr int kBytes = 3;
    const uint64_t faceStride = faces[0].GetScanLineSizeAligned();
    for (uint32_t x = 0; x < m_outputWidth; ++x)
        for (uint32_t y = 0; y < m_outputHeight; ++y)
        {
            const Sample* samples = GetSamples(x, y);
            uint16_t sum[kBytes] = {0, 0, 0};
            uint16_t counted = 0;
            for (int s = 0; s < kSamplesPerPixel; ++s)
            {
                const Sample& sample = samples[s];
                if (sample.face == kNoFace)
                    continue;
                const unsigned char* pixel =
                    faces[sample.face].GetData() + sample.v * faceStride + static_cast<uint64_t>(sample.u) * kBytes;
                for (int b = 0; b < kBytes; ++b)
                    sum[b] = static_cast<uint16_t>(sum[b] + pixel[b]);
                ++counted;
            }
            unsigned char* out = target.GetScanLinePtr(static_cast<int>(y), 0) + static_cast<uint64_t>(x) * kBytes;
            for (int b = 0; b < kBytes; ++b)
                out[b] = counted ? static_cast<unsigned char>(sum[b] / counted) : 0;
        }
    return true;
}
