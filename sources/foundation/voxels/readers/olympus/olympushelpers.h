#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/olympussdk/olympussdk.h"
#include "qxframework/qxexport.h"

// Plain records of what the Olympus image library tells about one image
// area (its size, axes, channels and regions of interest) and FrameManager,
// which fetches the samples of one channel's image at one set of axis
// positions. Every routine takes the library, its accessor and an area.
namespace Olympus
{
using Api = OlympusSdk::Api;
using OlympusSdk::Accessor;
using OlympusSdk::Area;
using OlympusSdk::AxisPosition;

// The library's texts are copied into buffers of these many characters,
// the terminating NUL included; longer texts are cut.
constexpr size_t k_shortText = 256;
constexpr size_t k_longText = 260;

// UTF-8 to UTF-16 (a byte that is not UTF-8 becomes U+FFFD), and UTF-16 to
// narrow text by the low byte of each code unit.
ORV_API std::u16string Widen(const std::string& text);
ORV_API std::string Narrow(const std::u16string& text);

struct AxisInfo
{
    std::u16string name;
    double start = 0.0;
    double end = 0.0;
    double step = 0.0;
    int32_t maxSize = 0;
};
using Axes = std::map<std::u16string, AxisInfo>;

struct ChannelInfo
{
    std::vector<std::u16string> enabledChannelIds;
    // Per enabled channel.
    std::vector<std::vector<std::u16string>> imageChannelIds;
    // Per image channel id whose "ChannelInfo" could be had.
    std::vector<std::u16string> names;
    std::vector<std::u16string> deviceNames;
    std::vector<int32_t> depths;
    std::vector<int32_t> bitCounts;
    std::vector<std::u16string> formats;
    std::vector<std::u16string> compressions;
    std::vector<std::vector<int32_t>> lutRed;
    std::vector<std::vector<int32_t>> lutGreen;
    std::vector<std::vector<int32_t>> lutBlue;
    std::vector<std::u16string> colorSpaces;
    std::vector<int64_t> parents;
    std::vector<std::u16string> imageTypes;

    int GetEnabledChannelCount() const { return static_cast<int>(enabledChannelIds.size()); }
    // Empty past the end.
    std::u16string GetChannelNameAt(int i) const;
    // Bytes per sample; 0 past the end.
    int32_t GetDepthAt(int i) const;
    int GetImageChannelIdCount(int channel) const;
    std::u16string GetImageChannelId(int channel, int j) const;
};

struct RoiInfo
{
    std::u16string id;
    std::u16string name;
    std::u16string type;
    std::u16string shape;
    double rotation = 0.0;
    std::vector<std::pair<int32_t, int32_t>> points;
    double panX = 0.0;
    double panY = 0.0;
    double zoom = 0.0;
    double zPosition = 0.0;
};
using RoiList = std::vector<RoiInfo>;

// Value 0 of "size" of "ImageSize": (width, height); (0, 0) without it.
ORV_API std::pair<int32_t, int32_t> ReadImageSize(const Api& api, Accessor accessor, Area area);
ORV_API Axes ReadAxes(const Api& api, Accessor accessor, Area area);
ORV_API ChannelInfo ReadChannelInfo(const Api& api, Accessor accessor, Area area);
// The reader passes "ImagingROIList" and "ImagingROIInfo".
ORV_API RoiList ReadRoiList(const Api& api, Accessor accessor, Area area, const char16_t* listName,
                            const char16_t* itemName);

// Whether some region's type is, as a whole, "LineROI" or "FreeLineROI";
// "MappingROI"; "MultiPointROI"; "PointROI".
ORV_API bool HasLineRoi(const RoiList& rois);
ORV_API bool HasMappingRoi(const RoiList& rois);
ORV_API bool HasMultiPointRoi(const RoiList& rois);
ORV_API bool HasPointRoi(const RoiList& rois);

// One image of one image channel at one set of axis positions; the library
// may have none (IsEmpty).
class ORV_API FrameManager
{
public:
    FrameManager(const Api& api, Accessor accessor, Area area, const std::u16string& channelId,
                 const AxisPosition* positions, int count);
    FrameManager(const FrameManager&) = delete;
    FrameManager& operator=(const FrameManager&) = delete;
    ~FrameManager();

    bool IsEmpty() const { return m_image == nullptr; }
    // The samples of the rectangle, one channel, row after row without
    // padding; GetBodySize bytes of them. Null when the library cannot
    // deliver them (the log says why). When the library reports no bytes,
    // the samples held before (null when none).
    const uint8_t* GetBody(int64_t x, int64_t y, int64_t width, int64_t height);
    uint64_t GetBodySize() const { return m_buffer.size(); }
    void FreeBody();

private:
    const Api& m_api;
    Accessor m_accessor;
    std::u16string m_channelId;
    std::vector<AxisPosition> m_positions;
    OlympusSdk::Image m_image = nullptr;
    OlympusSdk::Rect m_rect{0, 0, 0, 0};
    std::vector<uint8_t> m_buffer;
};
} // namespace Olympus
