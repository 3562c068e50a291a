#pragma once

// Checks of a volume project's stored view settings (channel colours,
// playback rate, mask colour map, preset numbers). A store written elsewhere
// may hold anything; these say how much of it can be used.

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

namespace ProjectSettings
{
constexpr int k_channels = 4;
constexpr int k_colorIds = 10;
constexpr int k_presets = 10;
constexpr int k_maskColorMapSide = 256;
// Stored items of a preset (see PresetItem): its colour ids and playback rate.
constexpr const char* k_colorItem = "colorSwitch::";
constexpr const char* k_rateItem = "playbackHz";

ORV_API bool IsValidChannel(unsigned channel);
ORV_API bool IsValidColorId(int id);
// The key forms of presets exist for 0 to 9 only.
ORV_API bool IsValidPreset(int preset);
ORV_API bool IsValidRateIndex(int index, size_t rateCount);
// The leading entries of a stored colour list that can be applied: at most
// four, up to the first id outside 0 to 9. A list cut short is logged with
// its key.
ORV_API std::vector<int> ApplicableColorIds(const std::vector<int>& stored, const std::string& key);
// A whole 256 x 256 RGBA8 map; anything else counts as absent.
ORV_API bool IsMaskColorMap(const Raster& raster);
// Item of a preset's playback rate and colour ids: the name without its
// first preset characters ("playbackHz", "laybackHz", ...).
ORV_API std::string PresetItem(const std::string& item, int preset);
// "activeRenderer", or "activeRenderer" followed by the preset number.
ORV_API std::string PresetRendererItem(int preset);
} // namespace ProjectSettings
