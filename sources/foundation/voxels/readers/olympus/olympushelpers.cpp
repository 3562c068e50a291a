#include "foundation/voxels/readers/olympus/olympushelpers.h"

#include <new>

#include "logging/logging.h"

namespace Olympus
{
namespace
{
using OlympusSdk::Parameter;
using OlympusSdk::ParameterList;
using OlympusSdk::Property;
using OlympusSdk::Value;

// A library text up to its NUL, cut to fit a buffer of limit characters.
std::u16string Copy(const char16_t* text, size_t limit)
{
    std::u16string copy;
    if (text == nullptr)
        return copy;
    for (size_t i = 0; text[i] != u'\0' && copy.size() + 1 < limit; ++i)
        copy.push_back(text[i]);
    return copy;
}

// A queried property, released when it goes.
class PropertyHandle
{
public:
    // name with one parameter (key, value), or none when key is null.
    PropertyHandle(const Api& api, Accessor accessor, Area area, const char16_t* name, const char16_t* key = nullptr,
                   const std::u16string& value = std::u16string())
        : m_api(api), m_accessor(accessor)
    {
        const Parameter parameter{key, value.c_str()};
        const ParameterList parameters{1, &parameter};
        if (api.GetAreaProperty(accessor, area, name, key != nullptr ? &parameters : nullptr, &m_property) !=
            OlympusSdk::k_success)
            m_property = nullptr;
    }
    PropertyHandle(const PropertyHandle&) = delete;
    PropertyHandle& operator=(const PropertyHandle&) = delete;
    ~PropertyHandle()
    {
        if (m_property != nullptr)
            m_api.ReleaseProperty(m_accessor, m_property);
    }
    bool Valid() const { return m_property != nullptr; }

    // The values of name, sized by its own count; countResult receives the
    // result of the count query.
    std::vector<Value> Values(const char16_t* name, OlympusSdk::Result* countResult = nullptr) const
    {
        std::vector<Value> values;
        if (m_property == nullptr)
            return values;
        int32_t count = 0;
        const OlympusSdk::Result result = m_api.GetPropertyValue(m_accessor, m_property, name, nullptr, 0, &count);
        if (countResult != nullptr)
            *countResult = result;
        if (result != OlympusSdk::k_success || count <= 0)
            return values;
        values.resize(static_cast<size_t>(count));
        int32_t got = 0;
        if (m_api.GetPropertyValue(m_accessor, m_property, name, values.data(), count, &got) !=
            OlympusSdk::k_success)
            values.clear();
        return values;
    }
    // Value 0 of name as each kind; 0 or empty without one.
    std::u16string Text(const char16_t* name, size_t limit) const
    {
        const std::vector<Value> values = Values(name);
        return values.empty() ? std::u16string() : Copy(values[0].text, limit);
    }
    double Real(const char16_t* name) const
    {
        const std::vector<Value> values = Values(name);
        return values.empty() ? 0.0 : values[0].real;
    }
    int32_t Integer(const char16_t* name) const
    {
        const std::vector<Value> values = Values(name);
        return values.empty() ? 0 : values[0].integer;
    }

private:
    const Api& m_api;
    Accessor m_accessor;
    Property m_property = nullptr;
};

bool HasType(const RoiList& rois, std::initializer_list<const char16_t*> types)
{
    for (const RoiInfo& roi : rois)
        for (const char16_t* type : types)
            if (roi.type == type)
                return true;
    return false;
}
} // namespace

std::u16string Widen(const std::string& text)
{
    std::u16string wide;
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        char32_t code = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        bool good = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
        for (int k = 1; good && k <= extra; ++k)
        {
            const unsigned char next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            good = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!good || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        {
            wide.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (code >= 0x10000)
        {
            code -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        }
        else
            wide.push_back(static_cast<char16_t>(code));
        i += static_cast<size_t>(extra) + 1;
    }
    return wide;
}

std::string Narrow(const std::u16string& text)
{
    std::string narrow;
    for (char16_t c : text)
        narrow.push_back(static_cast<char>(c & 0xFF));
    return narrow;
}

std::u16string ChannelInfo::GetChannelNameAt(int i) const
{
    return i >= 0 && static_cast<size_t>(i) < names.size() ? names[static_cast<size_t>(i)] : std::u16string();
}

int32_t ChannelInfo::GetDepthAt(int i) const
{
    return i >= 0 && static_cast<size_t>(i) < depths.size() ? depths[static_cast<size_t>(i)] : 0;
}

int ChannelInfo::GetImageChannelIdCount(int channel) const
{
    return channel >= 0 && static_cast<size_t>(channel) < imageChannelIds.size()
               ? static_cast<int>(imageChannelIds[static_cast<size_t>(channel)].size())
               : 0;
}

std::u16string ChannelInfo::GetImageChannelId(int channel, int j) const
{
    if (j < 0 || j >= GetImageChannelIdCount(channel))
        return std::u16string();
    return imageChannelIds[static_cast<size_t>(channel)][static_cast<size_t>(j)];
}

std::pair<int32_t, int32_t> ReadImageSize(const Api& api, Accessor accessor, Area area)
{
    const PropertyHandle property(api, accessor, area, u"ImageSize");
    const std::vector<Value> values = property.Values(u"size");
    if (values.empty())
        return {0, 0};
    return {values[0].pair.x, values[0].pair.y};
}

Axes ReadAxes(const Api& api, Accessor accessor, Area area)
{
    Axes axes;
    const PropertyHandle list(api, accessor, area, u"Axes");
    for (const Value& value : list.Values(u"axisName"))
    {
        AxisInfo axis;
        axis.name = Copy(value.text, k_shortText);
        const PropertyHandle info(api, accessor, area, u"AxisInfo", u"axisName", axis.name);
        if (!info.Valid())
            continue;
        axis.start = info.Real(u"start");
        axis.end = info.Real(u"end");
        axis.step = info.Real(u"step");
        axis.maxSize = info.Integer(u"maxSize");
        axes[axis.name] = axis;
    }
    return axes;
}

ChannelInfo ReadChannelInfo(const Api& api, Accessor accessor, Area area)
{
    ChannelInfo channels;
    const PropertyHandle enabled(api, accessor, area, u"EnabledChannelIdList");
    for (const Value& value : enabled.Values(u"id"))
    {
        const std::u16string channelId = Copy(value.text, k_longText);
        channels.enabledChannelIds.push_back(channelId);
        std::vector<std::u16string> imageIds;
        const PropertyHandle imageList(api, accessor, area, u"ImageChannelIdList", u"channelId", channelId);
        OlympusSdk::Result countResult = OlympusSdk::k_success;
        const std::vector<Value> ids = imageList.Values(u"id", &countResult);
        if (countResult == OlympusSdk::k_resultOne)
            imageIds.push_back(channelId);
        else
            for (const Value& id : ids)
                imageIds.push_back(Copy(id.text, k_longText));
        for (const std::u16string& imageId : imageIds)
        {
            const PropertyHandle info(api, accessor, area, u"ChannelInfo", u"channelId", imageId);
            if (!info.Valid())
                continue;
            const auto text = [&](const char16_t* name, std::vector<std::u16string>& list) {
                const std::vector<Value> values = info.Values(name);
                if (!values.empty())
                    list.push_back(Copy(values[0].text, k_longText));
            };
            text(u"name", channels.names);
            text(u"deviceName", channels.deviceNames);
            channels.depths.push_back(info.Integer(u"depth"));
            channels.bitCounts.push_back(info.Integer(u"bitCount"));
            text(u"format", channels.formats);
            text(u"compression", channels.compressions);
            text(u"colorSpace", channels.colorSpaces);
            const std::vector<Value> parent = info.Values(u"parent");
            if (!parent.empty())
                channels.parents.push_back(parent[0].integer64);
            text(u"imageType", channels.imageTypes);
            int32_t length = 0;
            if (api.GetLUT(accessor, area, imageId.c_str(), nullptr, nullptr, nullptr, 0, &length) ==
                    OlympusSdk::k_success &&
                length > 0)
            {
                std::vector<int32_t> red(static_cast<size_t>(length), 0);
                std::vector<int32_t> green(red), blue(red);
                int32_t got = 0;
                api.GetLUT(accessor, area, imageId.c_str(), red.data(), green.data(), blue.data(), length, &got);
                channels.lutRed.push_back(red);
                channels.lutGreen.push_back(green);
                channels.lutBlue.push_back(blue);
            }
        }
        channels.imageChannelIds.push_back(imageIds);
    }
    return channels;
}

RoiList ReadRoiList(const Api& api, Accessor accessor, Area area, const char16_t* listName, const char16_t* itemName)
{
    RoiList rois;
    const PropertyHandle list(api, accessor, area, listName);
    for (const Value& value : list.Values(u"id"))
    {
        RoiInfo roi;
        roi.id = Copy(value.text, k_shortText);
        const PropertyHandle item(api, accessor, area, itemName, u"roiId", roi.id);
        roi.name = item.Text(u"name", k_shortText);
        roi.type = item.Text(u"type", k_shortText);
        roi.shape = item.Text(u"shape", k_shortText);
        roi.rotation = item.Real(u"rotation");
        for (const Value& point : item.Values(u"data"))
            roi.points.emplace_back(point.pair.x, point.pair.y);
        if (roi.type == u"MULTI_POINT")
        {
            roi.panX = item.Real(u"panX");
            roi.panY = item.Real(u"panY");
            roi.zoom = item.Real(u"zoom");
            roi.zPosition = item.Real(u"zPosition");
        }
        rois.push_back(roi);
    }
    return rois;
}

bool HasLineRoi(const RoiList& rois)
{
    return HasType(rois, {u"LineROI", u"FreeLineROI"});
}

bool HasMappingRoi(const RoiList& rois)
{
    return HasType(rois, {u"MappingROI"});
}

bool HasMultiPointRoi(const RoiList& rois)
{
    return HasType(rois, {u"MultiPointROI"});
}

bool HasPointRoi(const RoiList& rois)
{
    return HasType(rois, {u"PointROI"});
}

FrameManager::FrameManager(const Api& api, Accessor accessor, Area area, const std::u16string& channelId,
                           const AxisPosition* positions, int count)
    : m_api(api), m_accessor(accessor), m_channelId(Copy(channelId.c_str(), k_shortText))
{
    if (count > 0)
        m_positions.assign(positions, positions + count);
    if (api.GetImage(accessor, area, m_channelId.c_str(), m_positions.data(), static_cast<int32_t>(m_positions.size()),
                     &m_image) != OlympusSdk::k_success)
        m_image = nullptr;
}

FrameManager::~FrameManager()
{
    if (m_image != nullptr)
        m_api.ReleaseImage(m_accessor, m_image);
}

const uint8_t* FrameManager::GetBody(int64_t x, int64_t y, int64_t width, int64_t height)
{
    if (m_image == nullptr)
    {
        Print(PRINT_ERROR, "Samples asked of an Olympus image that the library did not give");
        return nullptr;
    }
    m_rect = {x, y, width, height};
    int64_t size = 0;
    OlympusSdk::Result result = m_api.GetImageBody(m_accessor, m_image, &m_rect, nullptr, 0, &size);
    if (result != OlympusSdk::k_success)
    {
        Print(PRINT_WARNING, "Error:GetImageBody: error code: %d", result);
        return nullptr;
    }
    if (size <= 0)
        return m_buffer.empty() ? nullptr : m_buffer.data();
    try
    {
        m_buffer.assign(static_cast<size_t>(size), 0);
    }
    catch (const std::exception& e)
    {
        Print(PRINT_WARNING, "exception %s", e.what() != nullptr ? e.what() : "Unknown exception");
        m_buffer.clear();
        return nullptr;
    }
    result = m_api.GetImageBody(m_accessor, m_image, &m_rect, m_buffer.data(), size, &size);
    if (result != OlympusSdk::k_success)
    {
        Print(PRINT_WARNING, "Error:GetImageBody: error code: %d", result);
        m_buffer.clear();
        return nullptr;
    }
    return m_buffer.data();
}

void FrameManager::FreeBody()
{
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}
} // namespace Olympus
