#pragma once

#include <cstdint>
#include <string>

#include "qxframework/qxexport.h"

// The calls of the Olympus image library that the Olympus reader and its
// support routines make, with the records they pass. Texts are UTF-16. The
// library is closed and optional: it is loaded on first use from the setting
// "olympusSdkLibrary".
namespace OlympusSdk
{
using Accessor = void*;
using File = void*;
using Group = void*;
using Area = void*;
using Property = void*;
using Image = void*;
using Result = int32_t;

constexpr Result k_success = 0;
// What the count query of "ImageChannelIdList" answers for a channel that is
// its own only image channel.
constexpr Result k_resultOne = 1;

// Axis kinds of an axis position.
enum AxisKind : int32_t
{
    k_axisTime = 0,
    k_axisZ = 1,
    k_axisLambda = 2,
};

struct AxisPosition
{
    int32_t axis;
    int64_t index;
};

// A rectangle of an image, in samples.
struct Rect
{
    int64_t x;
    int64_t y;
    int64_t width;
    int64_t height;
};

// One key and its value of a property query.
struct Parameter
{
    const char16_t* key;
    const char16_t* value;
};

struct ParameterList
{
    int32_t count;
    const Parameter* items;
};

// One value of a property: which datum it carries depends on the property.
// Strings belong to the library until the property is released.
struct Value
{
    union
    {
        int32_t integer;
        struct
        {
            int32_t x;
            int32_t y;
        } pair;
        double real;
        int64_t integer64;
        const char16_t* text;
    };
};

struct Api
{
    Result (*Initialize)(int32_t reserved);
    Result (*Terminate)();
    Result (*GetAccessor)(const char16_t* path, Accessor* accessor);
    Result (*Connect)(Accessor accessor);
    Result (*Disconnect)(Accessor accessor);
    Result (*ReleaseAccessor)(Accessor* accessor);
    Result (*Open)(Accessor accessor, const char16_t* path, int32_t mode, File* file);
    Result (*Close)(Accessor accessor, File file);
    Result (*GetNumOfGroups)(Accessor accessor, File file, int32_t* count);
    Result (*GetGroup)(Accessor accessor, File file, int32_t index, Group* group);
    Result (*GetNumOfLevels)(Accessor accessor, Group group, int32_t* count);
    Result (*GetNumOfArea)(Accessor accessor, Group group, int32_t level, int32_t* count);
    Result (*GetArea)(Accessor accessor, Group group, int32_t level, int32_t index, Area* area);
    Result (*ReleaseArea)(Accessor accessor, Area area);
    Result (*ReleaseGroup)(Accessor accessor, Group group);
    // parameters is null for a query without parameters.
    Result (*GetAreaProperty)(Accessor accessor, Area area, const char16_t* name, const ParameterList* parameters,
                              Property* property);
    // With a null array: the number of values in count.
    Result (*GetPropertyValue)(Accessor accessor, Property property, const char16_t* name, Value* values,
                               int32_t length, int32_t* count);
    Result (*ReleaseProperty)(Accessor accessor, Property property);
    // With null arrays: the table's length in length.
    Result (*GetLUT)(Accessor accessor, Area area, const char16_t* channelId, int32_t* red, int32_t* green,
                     int32_t* blue, int32_t size, int32_t* length);
    Result (*GetImage)(Accessor accessor, Area area, const char16_t* channelId, const AxisPosition* positions,
                       int32_t count, Image* image);
    // With a null buffer: the byte size of the rectangle's samples.
    Result (*GetImageBody)(Accessor accessor, Image image, const Rect* rect, uint8_t* buffer, int64_t bufferSize,
                           int64_t* size);
    Result (*ReleaseImage)(Accessor accessor, Image image);
};

// The library's calls, loaded once; null with why when the library cannot
// be loaded.
ORV_API const Api* Load(std::string& why);
} // namespace OlympusSdk
