/*
 * Tests stored values with plain range comparisons and answers unusable ones with false, a
 * shortened list or an empty name. No state is kept between calls.
 */
#include "projects/projectsettings.h"

#include "logging/logging.h"

namespace ProjectSettings
{
bool IsValidChannel(unsigned channel)
{
    return channel < static_cast<unsigned>(k_channels);
}

bool IsValidColorId(int id)
{
    return id >= 0 && id < k_colorIds;
}

bool IsValidPreset(int preset)
{
    return preset >= 0 && preset < k_presets;
}

bool IsValidRateIndex(int index, size_t rateCount)
{
    return index >= 0 && static_cast<size_t>(index) < rateCount;
}

std::vector<int> ApplicableColorIds(const std::vector<int>& stored, const std::string& key)
{
    std::vector<int> ids;
    for (int id : stored)
    {
        // The first bad id ends the list instead of being skipped, so later ids do not slide onto
        // another channel: {3, 12, 5} gives {3}.
        if (ids.size() == static_cast<size_t>(k_channels) || !IsValidColorId(id))
            break;
        ids.push_back(id);
    }
    if (ids.size() != stored.size())
        Print(PRINT_WARNING, "The channel colours stored under \"%s\" hold %zu entries; only the first %zu are valid.",
              key.c_str(), stored.size(), ids.size());
    return ids;
}

bool IsMaskColorMap(const Raster& raster)
{
    return raster.Valid() && raster.GetDataType() == Raster::RGBA8 &&
           raster.GetSize() == glm::ivec3(k_maskColorMapSide, k_maskColorMapSide, 1) &&
           raster.GetDataSize() == static_cast<uint64_t>(k_maskColorMapSide) * k_maskColorMapSide * 4;
}

std::string PresetItem(const std::string& item, int preset)
{
    // A preset that would use up the whole name also gives an empty string. "playbackHz" has ten
    // characters, so preset 9 still leaves "z".
    if (!IsValidPreset(preset) || static_cast<size_t>(preset) >= item.size())
        return std::string();
    return item.substr(static_cast<size_t>(preset));
}

std::string PresetRendererItem(int preset)
{
    return preset > 0 ? "activeRenderer" + std::to_string(preset) : std::string("activeRenderer");
}
} // namespace ProjectSettings
