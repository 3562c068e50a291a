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

int CubeToEquirectangularMapper::Map(double px, double py)
{
    const double r = (2.0 * px / m_outputWidth - 1.0) * m_horizontalScale;
    const double s = (2.0 * py / m_outputHeight - 1.0) * m_verticalScale;
    const double lambda = r * kPi;
    const double phi = s * kPi / 2.0;
    m_longitude = lambda;
    m_latitude = phi;
    const double x = std::cos(phi) * std::cos(lambda);
    const double y = std::sin(phi);
    const double z = std::cos(phi) * std::sin(lambda);
    m_direction[0] = x;
    m_direction[1] = y;
    m_direction[2] = z;

    const double tau = m_tolerance;
    if (lambda > -kQuarterPi - tau && lambda <= kQuarterPi - tau)
    {
        m_face = 2;
        m_faceLongitude = lambda;
    }
    else if (lambda > -3.0 * kQuarterPi - tau && lambda <= -kQuarterPi - tau)
    {
        m_face = 1;
        m_faceLongitude = lambda + kPi / 2.0;
    }
    else if (lambda > kQuarterPi - tau && lambda <= 3.0 * kQuarterPi - tau)
    {
        m_face = 3;
        m_faceLongitude = lambda - kPi / 2.0;
    }
    else
    {
        m_face = 4;
        m_faceLongitude = lambda > 0.0 ? lambda - kPi : lambda + kPi;
    }
    m_limit = std::atan2(1.0, 1.0 / std::cos(m_faceLongitude));
    if (phi > m_limit)
        m_face = 5;
    else if (phi < -m_limit)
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
    Sample* sample = m_table.data();
    for (uint32_t x = 0; x < m_outputWidth; ++x)
        for (uint32_t y = 0; y < m_outputHeight; ++y)
            for (int s = 0; s < kSamplesPerPixel; ++s, ++sample)
            {
                const int face = Map(x - 0.375 + 0.25 * (s % 4), y - 0.375 + 0.25 * (s / 4));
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
