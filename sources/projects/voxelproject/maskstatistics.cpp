/*
 * Turns a mask's histogram into one text row of the statistics table, and maps mask ids to colours
 * and plot keys to mask ids. Row has to add its cells in the order in which ColumnNames lists
 * them; two channels give 2 + 2 * 5 = 12 cells.
 */
#include "projects/voxelproject/maskstatistics.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/colorhelpers/colorhelpers.h"

namespace MaskStatistics
{
namespace
{
std::string Fixed(double value)
{
    // The largest double needs 309 digits before the point, plus a sign, the point and six
    // decimals, so the text is not cut off.
    char text[512];
    std::snprintf(text, sizeof(text), "%f", value);
    return text;
}
} // namespace

std::vector<std::string> ColumnNames(int channels)
{
    std::vector<std::string> names{"Mask ID", "Volume"};
    for (int i = 1; i <= channels; ++i)
        for (const char* figure :
             {" Min Intensity", " Max Intensity", " Sum Intensity", " Mean Intensity", " Standard Deviation"})
            names.push_back("Ch. " + std::to_string(i) + figure);
    return names;
}

std::vector<std::string> Row(uint16_t id, float maskedVolume, const std::vector<glm::vec4>& histogram,
                             int channels, const glm::vec4& means, float voxelVolume)
{
    // The arrays below have four slots, one per vec4 component, so a larger count would read past
    // them.
    channels = std::clamp(channels, 0, 4);
    const double v = voxelVolume;
    // Minimum and maximum start at opposite ends of the range so that the first filled bin can
    // replace both.
    double minimum[4] = {255, 255, 255, 255};
    double maximum[4] = {0, 0, 0, 0};
    double sum[4] = {0, 0, 0, 0};
    for (size_t k = 0; k < histogram.size(); ++k)
    {
        const double bin = static_cast<double>(k);
        for (int j = 0; j < 4; ++j)
        {
            const double h = histogram[k][j];
            if (j < channels && h > 0)
            {
                minimum[j] = std::min(minimum[j], bin);
                maximum[j] = std::max(maximum[j], bin);
            }
            sum[j] += bin * h * v;
        }
    }
    double variance[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j)
    {
        // No voxel above 0 leaves nothing to spread over: the deviation is 0.
        if (sum[j] == 0)
            continue;
        for (size_t k = 0; k < histogram.size(); ++k)
        {
            const double d = static_cast<double>(k) - static_cast<double>(means[j]);
            variance[j] += static_cast<double>(histogram[k][j]) * v * (d * d) / sum[j];
        }
    }

    std::vector<std::string> row{std::to_string(id), Fixed(maskedVolume)};
    for (int j = 0; j < channels; ++j)
    {
        row.push_back(Fixed(minimum[j]));
        row.push_back(Fixed(maximum[j]));
        row.push_back(Fixed(sum[j]));
        row.push_back(Fixed(means[j]));
        row.push_back(Fixed(variance[j] == 0 ? 0.0 : std::sqrt(variance[j])));
    }
    return row;
}

glm::vec4 MaskColor(int id)
{
    // Id 16 gives palette index 16 and id 17 starts again at 1; id 0 gives index 0, since the
    // remainder of -1 is -1.
    const glm::vec3 rgb = GetVec3Color(((id - 1) % 16) + 1);
    return glm::vec4(rgb, 0.0f);
}

int KeyToMaskId(const std::string& key)
{
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(key.c_str(), &end, 10);
    // ERANGE needs its own test: where long has 32 bits, strtol clamps a too large number to
    // INT_MAX, which passes the range check. A key such as 12ab gives 12.
    if (end == key.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return 0;
    return static_cast<int>(value);
}
} // namespace MaskStatistics
