// A stand-in for the Olympus image library over a JSON description:
//   "size": [width, height];
//   "axes": {"ZSTACK": {"maxSize": n, "start": a, "end": b, "step": s}, ...};
//   "channels": [{"id", "name", "depth", "bitCount", "imageIds": [...] (default
//     [id]), "resultOne": true (the count query of "ImageChannelIdList" answers
//     1), "lut": length, "noImage": true, "noBody": true}, ...];
//   "rois": [{"id", "name", "type", "shape", "rotation", "points": [[x, y], ...]}];
//   "groups": number of groups (each one level of one area showing the image).
// Sample (x, y) of image channel id number k (in the order of the channels
// and their ids) at time t, plane z and lambda l is k 1000 + t 100 + z 10 +
// l 5 + y 3 + x, little-endian in depth bytes.

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fakecommon.h"
#include "platform/olympussdk/olympussdk.h"

using namespace OlympusSdk;

namespace
{
// Answers the library's calls from a JSON description, without storing pixels. Open parses the
// description into a FakeFile, and that one pointer also serves as group and area handle, so it
// must stay open while either is in use. GetAreaProperty builds a complete list of named values,
// which GetPropertyValue then copies out until ReleaseProperty frees it. GetImage fixes a channel
// and an axis position, and GetImageBody computes the samples of a rectangle from them. Many calls
// also append a line to the shared call record.
struct FakeFile
{
    Json::Value description;
};

// Made by GetAccessor and freed by ReleaseAccessor; Open takes the path as its own argument and
// does not look here.
struct FakeAccessor
{
    std::string path;
};

// Holds its own copy of the channel's description and of the image size, so GetImageBody needs
// neither the file nor the area.
struct FakeImage
{
    Json::Value channel;
    int index = 0;
    int64_t t = 0, z = 0, lambda = 0;
    int64_t width = 0, height = 0;
};

// One answer of GetAreaProperty: each name maps to a list of values in the order they were added,
// and an entry in countResults overrides the values of the same name.
struct FakeProperty
{
    std::map<std::u16string, std::vector<Value>> values;
    std::map<std::u16string, Result> countResults;
    // Value.text points into these strings. Each has its own heap object because a growing vector
    // would move short strings together with their characters and leave earlier pointers dangling.
    std::vector<std::unique_ptr<std::u16string>> texts;

    // Widens byte by byte without decoding, so ASCII text comes through unchanged. The string has
    // to be stored before its pointer is taken.
    void Text(const std::u16string& name, const std::string& text)
    {
        texts.push_back(std::make_unique<std::u16string>(text.begin(), text.end()));
        Value value{};
        value.text = texts.back()->c_str();
        values[name].push_back(value);
    }
    void Real(const std::u16string& name, double real)
    {
        Value value{};
        value.real = real;
        values[name].push_back(value);
    }
    void Integer(const std::u16string& name, int32_t integer)
    {
        Value value{};
        value.integer = integer;
        values[name].push_back(value);
    }
};

// Keeps only the low byte of each UTF-16 unit, which is enough for ASCII ids and paths. A null
// pointer gives an empty string.
std::string Narrow(const char16_t* text)
{
    std::string narrow;
    for (size_t i = 0; text != nullptr && text[i] != 0; ++i)
        narrow.push_back(static_cast<char>(text[i]));
    return narrow;
}

// The area handle is the file itself: every area shows the one image.
const Json::Value& Of(Area area)
{
    return static_cast<FakeFile*>(area)->description;
}

// Each property takes at most one key here, so only the first parameter counts; a null or empty
// list gives an empty key.
std::string FirstValue(const ParameterList* parameters)
{
    return parameters == nullptr || parameters->count < 1 ? std::string() : Narrow(parameters->items[0].value);
}

// Every image channel id with its channel, in order.
std::vector<std::pair<std::string, Json::Value>> ImageChannels(const Json::Value& description)
{
    std::vector<std::pair<std::string, Json::Value>> ids;
    for (const Json::Value& channel : description["channels"])
    {
        // The place in this list becomes the number k of the sample formula. If channel A has
        // image ids a1 and a2 and channel B has none, the list is a1, a2, B, so B is number 2 and
        // its samples start at 2000. A "resultOne" channel goes under its own id even when it
        // lists image ids.
        if (!channel.isMember("imageIds") || channel["resultOne"].asBool())
            ids.emplace_back(channel["id"].asString(), channel);
        else
            for (const Json::Value& id : channel["imageIds"])
                ids.emplace_back(id.asString(), channel);
    }
    return ids;
}

} // namespace

// C linkage keeps the exported names unmangled, and default visibility keeps them findable by name
// in a library built with hidden symbols.
#define FAKE extern "C" __attribute__((visibility("default")))

FAKE Result Initialize(int32_t reserved)
{
    FakeSdk::Record("Initialize " + std::to_string(reserved));
    return k_success;
}

FAKE Result Terminate()
{
    FakeSdk::Record("Terminate");
    return k_success;
}

// Succeeds for every path: the file itself is first read in Open.
FAKE Result GetAccessor(const char16_t* path, Accessor* accessor)
{
    FakeSdk::Record("GetAccessor " + Narrow(path));
    *accessor = new FakeAccessor{Narrow(path)};
    return k_success;
}

FAKE Result Connect(Accessor)
{
    FakeSdk::Record("Connect");
    return k_success;
}

FAKE Result Disconnect(Accessor)
{
    FakeSdk::Record("Disconnect");
    return k_success;
}

// Takes the address of the handle so that the caller's copy becomes null; a repeated call with the
// same variable then deletes null, which does nothing.
FAKE Result ReleaseAccessor(Accessor* accessor)
{
    FakeSdk::Record("ReleaseAccessor");
    delete static_cast<FakeAccessor*>(*accessor);
    *accessor = nullptr;
    return k_success;
}

FAKE Result Open(Accessor, const char16_t* path, int32_t mode, File* file)
{
    FakeSdk::Record("Open " + Narrow(path) + " " + std::to_string(mode));
    auto* opened = new FakeFile;
    // A missing file, text that is not a JSON object and "open": false all end here, with a null
    // handle and result 2.
    if (!FakeSdk::Describe(Narrow(path), opened->description))
    {
        delete opened;
        *file = nullptr;
        return 2;
    }
    *file = opened;
    return k_success;
}

// Frees the description that the group and area handles point to, so those handles end with the
// file.
FAKE Result Close(Accessor, File file)
{
    FakeSdk::Record("Close");
    delete static_cast<FakeFile*>(file);
    return k_success;
}

FAKE Result GetNumOfGroups(Accessor, File file, int32_t* count)
{
    *count = static_cast<FakeFile*>(file)->description.get("groups", 1).asInt();
    return k_success;
}

// The index shows up in the call record only; every group handle is the file pointer.
FAKE Result GetGroup(Accessor, File file, int32_t index, Group* group)
{
    FakeSdk::Record("GetGroup " + std::to_string(index));
    *group = file;
    return k_success;
}

FAKE Result GetNumOfLevels(Accessor, Group, int32_t* count)
{
    *count = 1;
    return k_success;
}

FAKE Result GetNumOfArea(Accessor, Group, int32_t, int32_t* count)
{
    *count = 1;
    return k_success;
}

// Passes the group pointer on, which is what lets Of cast an area back to FakeFile.
FAKE Result GetArea(Accessor, Group group, int32_t level, int32_t index, Area* area)
{
    FakeSdk::Record("GetArea " + std::to_string(level) + " " + std::to_string(index));
    *area = group;
    return k_success;
}

// Nothing is freed here or in ReleaseGroup, since the handle belongs to the file; a delete would
// make Close free it a second time.
FAKE Result ReleaseArea(Accessor, Area)
{
    FakeSdk::Record("ReleaseArea");
    return k_success;
}

FAKE Result ReleaseGroup(Accessor, Group)
{
    FakeSdk::Record("ReleaseGroup");
    return k_success;
}

// Collects the values in a unique_ptr and hands it out only at the end, so an early return leaves
// a null property and leaks nothing.
FAKE Result GetAreaProperty(Accessor, Area area, const char16_t* name, const ParameterList* parameters,
                            Property* property)
{
    const Json::Value& d = Of(area);
    const std::string what = Narrow(name);
    const std::string key = FirstValue(parameters);
    auto made = std::make_unique<FakeProperty>();
    FakeProperty& p = *made;
    *property = nullptr;
    if (what == "ImageSize")
    {
        Value size{};
        size.pair.x = d["size"][0].asInt();
        size.pair.y = d["size"][1].asInt();
        p.values[u"size"].push_back(size);
    }
    else if (what == "Axes")
    {
        // jsoncpp keeps object members sorted by name, so LAMBDA comes before ZSTACK whatever
        // their order in the description.
        for (const std::string& axis : d["axes"].getMemberNames())
            p.Text(u"axisName", axis);
    }
    else if (what == "AxisInfo")
    {
        if (!d["axes"].isMember(key))
            return 1;
        const Json::Value& axis = d["axes"][key];
        p.Real(u"start", axis["start"].asDouble());
        p.Real(u"end", axis["end"].asDouble());
        p.Real(u"step", axis["step"].asDouble());
        p.Integer(u"maxSize", axis["maxSize"].asInt());
    }
    else if (what == "EnabledChannelIdList")
    {
        for (const Json::Value& channel : d["channels"])
            p.Text(u"id", channel["id"].asString());
    }
    else if (what == "ImageChannelIdList")
    {
        // An id that matches no channel still succeeds, with an empty list, whereas AxisInfo and
        // ChannelInfo answer 1 for an unknown key.
        for (const Json::Value& channel : d["channels"])
            if (channel["id"].asString() == key)
            {
                // With the result set, GetPropertyValue never gets as far as the ids added below.
                // A channel without "imageIds" lists itself, while an empty "imageIds" array gives
                // an empty list.
                if (channel["resultOne"].asBool())
                    p.countResults[u"id"] = k_resultOne;
                else if (!channel.isMember("imageIds"))
                    p.Text(u"id", key);
                for (const Json::Value& id : channel["imageIds"])
                    p.Text(u"id", id.asString());
            }
    }
    else if (what == "ChannelInfo")
    {
        bool found = false;
        // The key is an image channel id, not a channel id. Only the first match is used, because
        // a second would append further values under the same names.
        for (const auto& image : ImageChannels(d))
            if (image.first == key && !found)
            {
                found = true;
                const Json::Value& channel = image.second;
                p.Text(u"name", channel.get("name", "").asString());
                p.Text(u"deviceName", "Detector");
                p.Integer(u"depth", channel["depth"].asInt());
                p.Integer(u"bitCount", channel["bitCount"].asInt());
                p.Text(u"format", "MONO");
                Value parent{};
                parent.integer64 = 0;
                p.values[u"parent"].push_back(parent);
            }
        if (!found)
            return 1;
    }
    else if (what == "ImagingROIList")
    {
        for (const Json::Value& roi : d["rois"])
            p.Text(u"id", roi["id"].asString());
    }
    else if (what == "ImagingROIInfo")
    {
        for (const Json::Value& roi : d["rois"])
            if (roi["id"].asString() == key)
            {
                p.Text(u"name", roi.get("name", "").asString());
                p.Text(u"type", roi["type"].asString());
                p.Text(u"shape", roi.get("shape", "").asString());
                p.Real(u"rotation", roi["rotation"].asDouble());
                for (const Json::Value& point : roi["points"])
                {
                    Value pair{};
                    pair.pair.x = point[0].asInt();
                    pair.pair.y = point[1].asInt();
                    p.values[u"data"].push_back(pair);
                }
                // Other ROI types lack these four names, and asking for them succeeds with a count
                // of 0.
                if (roi["type"].asString() == "MULTI_POINT")
                    for (const char16_t* field : {u"panX", u"panY", u"zoom", u"zPosition"})
                        p.Real(field, roi[Narrow(field)].asDouble());
            }
    }
    else
        return 1;
    *property = made.release();
    return k_success;
}

// Meant to be called twice: with null values to learn the count, then with an array of that
// length. An unknown name succeeds with count 0.
FAKE Result GetPropertyValue(Accessor, Property property, const char16_t* name, Value* values, int32_t length,
                             int32_t* count)
{
    const FakeProperty& p = *static_cast<FakeProperty*>(property);
    const auto result = p.countResults.find(name);
    // Checked first, so the count query and the fetch both give this result and a count of 0.
    if (result != p.countResults.end())
    {
        *count = 0;
        return result->second;
    }
    const auto found = p.values.find(name);
    const int32_t have = found == p.values.end() ? 0 : static_cast<int32_t>(found->second.size());
    *count = have;
    if (values != nullptr)
    {
        // The count is already set and nothing has been copied: three values with length 2 give
        // count 3 and result 4.
        if (length < have)
            return 4;
        for (int32_t i = 0; i < have; ++i)
            values[i] = found->second[static_cast<size_t>(i)];
    }
    return k_success;
}

// Also frees the strings behind Value.text, so callers have to copy texts before this call.
FAKE Result ReleaseProperty(Accessor, Property property)
{
    delete static_cast<FakeProperty*>(property);
    return k_success;
}

// A null red array asks for the length alone; otherwise all three arrays are written.
FAKE Result GetLUT(Accessor, Area area, const char16_t* channelId, int32_t* red, int32_t* green, int32_t* blue,
                   int32_t size, int32_t* length)
{
    const std::string id = Narrow(channelId);
    for (const auto& image : ImageChannels(Of(area)))
        if (image.first == id)
        {
            *length = image.second["lut"].asInt();
            // Writes a grey ramp and stops at the shorter of the two lengths: with size 256 and
            // "lut" 1024, entries 0 to 255 are filled and the length still says 1024.
            for (int32_t i = 0; red != nullptr && i < size && i < *length; ++i)
                red[i] = green[i] = blue[i] = i;
            return k_success;
        }
    return 1;
}

// Positions may come in any order, and an axis that is not listed stays at 0.
FAKE Result GetImage(Accessor, Area area, const char16_t* channelId, const AxisPosition* positions, int32_t count,
                     Image* image)
{
    const std::string id = Narrow(channelId);
    std::string line = "GetImage " + id;
    auto made = std::make_unique<FakeImage>();
    for (int32_t i = 0; i < count; ++i)
    {
        const char* kinds[] = {"time", "z", "lambda"};
        const int32_t kind = positions[i].axis;
        line += std::string(" ") + (kind >= 0 && kind <= 2 ? kinds[kind] : "?") + ":" +
                std::to_string(positions[i].index);
        (kind == k_axisTime ? made->t : kind == k_axisZ ? made->z : made->lambda) = positions[i].index;
    }
    // Recorded before the lookup, so requests that fail appear in the record too.
    FakeSdk::Record(line);
    *image = nullptr;
    int index = 0;
    for (const auto& found : ImageChannels(Of(area)))
    {
        if (found.first == id)
        {
            if (found.second["noImage"].asBool())
                return 3;
            made->channel = found.second;
            made->index = index;
            made->width = Of(area)["size"][0].asInt();
            made->height = Of(area)["size"][1].asInt();
            *image = made.release();
            return k_success;
        }
        ++index;
    }
    return 3;
}

// A null buffer asks for the size only. A "noBody" channel fails even then, and a buffer that is
// too small gets result 8 after the needed size has been set.
FAKE Result GetImageBody(Accessor, Image image, const Rect* rect, uint8_t* buffer, int64_t bufferSize, int64_t* size)
{
    const FakeImage& i = *static_cast<FakeImage*>(image);
    FakeSdk::Record("GetImageBody " + std::to_string(rect->x) + " " + std::to_string(rect->y) + " " +
                    std::to_string(rect->width) + " " + std::to_string(rect->height) +
                    (buffer == nullptr ? " size" : " samples"));
    if (i.channel["noBody"].asBool())
    {
        *size = 0;
        return 7;
    }
    // The reader clips its blocks to the image.
    if (rect->x < 0 || rect->y < 0 || rect->x + rect->width > i.width || rect->y + rect->height > i.height)
        return 9;
    const int64_t depth = i.channel["depth"].asInt();
    *size = rect->width * rect->height * depth;
    if (buffer == nullptr)
        return k_success;
    if (bufferSize < *size)
        return 8;
    for (int64_t y = 0; y < rect->height; ++y)
        for (int64_t x = 0; x < rect->width; ++x)
        {
            // Coordinates count from the image's corner, not the rectangle's, so neighbouring
            // blocks fit together. Number 1, t 2, z 3, lambda 0 at x 4, y 5 gives 1000 + 200 + 30
            // + 15 + 4 = 1249, or 0x04E1: bytes E1 04 at depth 2, and E1 alone at depth 1.
            const uint64_t value = static_cast<uint64_t>(i.index * 1000 + i.t * 100 + i.z * 10 + i.lambda * 5 +
                                                         (rect->y + y) * 3 + (rect->x + x));
            for (int64_t b = 0; b < depth; ++b)
                buffer[(y * rect->width + x) * depth + b] = static_cast<uint8_t>(value >> (8 * b));
        }
    return k_success;
}

FAKE Result ReleaseImage(Accessor, Image image)
{
    delete static_cast<FakeImage*>(image);
    return k_success;
}
