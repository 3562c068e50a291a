#include "foundation/voxels/renderschemes/transferfunction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <epoxy/gl.h>

#include "logging/logging.h"
#include "qxframework/qxtexture/qxtexture.h"

namespace
{
constexpr const char* kTransferFunctionSourceName = "foundation/voxels/renderschemes/transferfunction";

bool Finite(float v)
{
    return std::isfinite(v);
}

bool Finite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The points whose numbers are all finite; the others are reported.
template <typename V>
std::vector<std::pair<float, V>> FinitePoints(const std::vector<std::pair<float, V>>& points, const char* kind)
{
    std::vector<std::pair<float, V>> kept;
    kept.reserve(points.size());
    for (const auto& point : points)
        if (Finite(point.first) && Finite(point.second))
            kept.push_back(point);
    if (kept.size() != points.size())
    {
        Print(PRINT_WARNING, "Transfer function: %d %s point(s) with numbers that are not finite left out",
              static_cast<int>(points.size() - kept.size()), kind);
        PrintFunc("File:%s\nline:%d\n", kTransferFunctionSourceName, __LINE__);
    }
    return kept;
}

// The byte of a table entry: truncated toward zero, within 0 to 255.
uint8_t EntryByte(double value)
{
    if (!(value > 0.0))
        return 0;
    return static_cast<uint8_t>(std::min(value, 255.0));
}

// Entry i (position i/255) of one list, its values times 255: the first
// point's value up to its position, straight lines between sorted points,
// the last point's value beyond it; 255 without points. Worked out in double
// precision, so that huge values saturate instead of overflowing.
template <typename V, typename W>
void Interpolate(const std::vector<std::pair<float, V>>& given, const W& empty,
                 W (&out)[TransferFunction::k_tableSize])
{
    std::vector<std::pair<float, W>> points;
    points.reserve(given.size());
    for (const auto& point : given)
        points.emplace_back(point.first, W(point.second) * 255.0);
    std::stable_sort(points.begin(), points.end(),
                     [](const std::pair<float, W>& a, const std::pair<float, W>& b) { return a.first < b.first; });
    const size_t n = points.size();
    size_t cursor = 1;
    for (int i = 0; i < TransferFunction::k_tableSize; ++i)
    {
        const float v = static_cast<float>(i) * (1.0f / 255.0f);
        if (n == 0)
        {
            out[i] = empty;
            continue;
        }
        if (n == 1 || v <= points[0].first)
        {
            out[i] = points[0].second;
            continue;
        }
        while (cursor + 1 < n && v > points[cursor].first)
            ++cursor;
        const double from = points[cursor - 1].first;
        const double span = static_cast<double>(points[cursor].first) - from;
        // Two points at one position, or beyond the last: the later value.
        const double w = span > 0.0 ? std::min((v - from) / span, 1.0) : 1.0;
        out[i] = points[cursor - 1].second * (1.0 - w) + points[cursor].second * w;
    }
}
} // namespace

template <typename Point, typename Edit>
void TransferFunction::EditPoint(std::vector<Point>& points, int index, Edit edit)
{
    // Indexes are compared as unsigned: a negative one is out of range too.
    if (static_cast<size_t>(static_cast<unsigned>(index)) < points.size())
        edit(points[static_cast<size_t>(index)]);
    Rebuild();
}

TransferFunction::TransferFunction()
    : m_table(Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(1, k_tableSize, 1)))
{
}

TransferFunction::TransferFunction(const std::vector<ColorPoint>& colorPoints,
                                   const std::vector<OpacityPoint>& opacityPoints)
    : TransferFunction()
{
    SetPoints(colorPoints, opacityPoints);
}

TransferFunction::TransferFunction(const TransferFunction& other)
    : m_colorPoints(other.m_colorPoints), m_opacityPoints(other.m_opacityPoints),
      m_table(Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(1, k_tableSize, 1)))
{
    std::memcpy(m_table.GetData(), other.m_table.GetData(), m_table.GetDataSize());
}

TransferFunction& TransferFunction::operator=(const TransferFunction& other)
{
    if (this != &other)
    {
        m_colorPoints = other.m_colorPoints;
        m_opacityPoints = other.m_opacityPoints;
        std::memcpy(m_table.GetData(), other.m_table.GetData(), m_table.GetDataSize());
    }
    return *this;
}

TransferFunction::~TransferFunction() = default;

void TransferFunction::SetPoints(const std::vector<ColorPoint>& colorPoints,
                                 const std::vector<OpacityPoint>& opacityPoints)
{
    if (m_locked)
        return;
    m_colorPoints = FinitePoints(colorPoints, "colour");
    m_opacityPoints = FinitePoints(opacityPoints, "opacity");
    Rebuild();
}

void TransferFunction::AddColorPoint(const glm::vec3& color)
{
    m_colorPoints.emplace_back(1.0f, color);
    Rebuild();
}

void TransferFunction::AddOpacityPoint(float opacity, float position)
{
    m_opacityPoints.emplace_back(position, opacity);
    Rebuild();
}

void TransferFunction::SetColorPointColor(int index, const glm::vec3& color)
{
    EditPoint(m_colorPoints, index, [&](ColorPoint& point) { point.second = color; });
}

void TransferFunction::SetColorPointPosition(int index, float position)
{
    EditPoint(m_colorPoints, index, [&](ColorPoint& point) { point.first = position; });
}

void TransferFunction::SetOpacityPointOpacity(int index, float opacity)
{
    EditPoint(m_opacityPoints, index, [&](OpacityPoint& point) { point.second = opacity; });
}

void TransferFunction::SetOpacityPointPosition(int index, float position)
{
    EditPoint(m_opacityPoints, index, [&](OpacityPoint& point) { point.first = position; });
}

void TransferFunction::RemoveColorPoint(int index)
{
    if (static_cast<size_t>(static_cast<unsigned>(index)) < m_colorPoints.size())
        m_colorPoints.erase(m_colorPoints.begin() + index);
    Rebuild();
}

void TransferFunction::RemoveOpacityPoint(int index)
{
    if (static_cast<size_t>(static_cast<unsigned>(index)) < m_opacityPoints.size())
        m_opacityPoints.erase(m_opacityPoints.begin() + index);
    Rebuild();
}

void TransferFunction::Rebuild()
{
    glm::dvec3 colors[k_tableSize];
    double opacities[k_tableSize];
    Interpolate(m_colorPoints, glm::dvec3(255.0), colors);
    Interpolate(m_opacityPoints, 255.0, opacities);
    for (int i = 0; i < k_tableSize; ++i)
    {
        uint8_t* entry = m_table.GetScanLinePtr(k_tableSize - 1 - i, 0);
        entry[0] = EntryByte(colors[i].r);
        entry[1] = EntryByte(colors[i].g);
        entry[2] = EntryByte(colors[i].b);
        entry[3] = EntryByte(opacities[i]);
    }
}

void TransferFunction::Bind()
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (!m_texture)
        m_texture = QX::Texture::Create();
    m_texture->Bind(5);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, k_tableSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, m_table.GetData());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    m_texture->width = 1;
    m_texture->height = k_tableSize;
    glActiveTexture(GL_TEXTURE0);
}

unsigned int TransferFunction::GetTextureName() const
{
    return m_texture ? m_texture->name : 0u;
}
