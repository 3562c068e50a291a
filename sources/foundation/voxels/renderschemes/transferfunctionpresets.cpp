#include "foundation/voxels/renderschemes/transferfunctionpresets.h"
#include "misc/jsontext.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>

#include <json/writer.h>

namespace TransferFunctionPresets
{
namespace
{
// The named member of an element, which must be an object.
bool Member(const Json::Value& element, const char* key, Json::Value& member)
{
    if (!element.isObject() || !element.isMember(key))
        return false;
    member = element[key];
    return true;
}

bool ReadMember(const Json::Value& element, const char* key, float& number)
{
    Json::Value member;
    return Member(element, key, member) && ReadNumber(member, number);
}

// A list member of the preset: missing or null reads as empty.
bool List(const Json::Value& preset, const char* key, Json::Value& list, std::string& error)
{
    list = preset.isMember(key) ? preset[key] : Json::Value(Json::nullValue);
    if (list.isNull() || list.isArray())
        return true;
    error = std::string("\"") + key + "\" is not a list";
    return false;
}

std::string ElementError(const char* list, Json::ArrayIndex index, const char* what)
{
    return std::string("element ") + std::to_string(index) + " of \"" + list + "\" has no number for " + what;
}
} // namespace

bool ReadNumber(const Json::Value& value, float& number)
{
    double read = 0.0;
    if (value.isNumeric() && !value.isBool())
        read = value.asDouble();
    else if (value.isString())
    {
        const std::string text = value.asString();
        const char* begin = text.c_str();
        char* end = nullptr;
        errno = 0;
        const float parsed = std::strtof(begin, &end);
        if (end == begin || (errno == ERANGE && std::fabs(parsed) == HUGE_VALF))
            return false;
        read = parsed;
    }
    else
        return false;
    if (!std::isfinite(read) || std::fabs(read) > static_cast<double>(FLT_MAX))
        return false;
    number = static_cast<float>(read);
    return true;
}

bool ReadPreset(const Json::Value& presets, const std::string& name, std::vector<TransferFunction::ColorPoint>& colors,
                std::vector<TransferFunction::OpacityPoint>& opacity, std::string& error)
{
    std::vector<TransferFunction::ColorPoint> readColors;
    std::vector<TransferFunction::OpacityPoint> readOpacity;
    if (presets.isObject() && presets.isMember(name))
    {
        const Json::Value& preset = presets[name];
        if (!preset.isObject())
        {
            error = "the preset is not an object";
            return false;
        }
        Json::Value list;
        if (!List(preset, "colors", list, error))
            return false;
        for (Json::ArrayIndex i = 0; i < list.size(); ++i)
        {
            const Json::Value& element = list[i];
            TransferFunction::ColorPoint point;
            Json::Value colour;
            if (!ReadMember(element, "step", point.first))
            {
                error = ElementError("colors", i, "\"step\"");
                return false;
            }
            if (!Member(element, "color", colour) || !colour.isArray() || colour.size() < 3 ||
                !ReadNumber(colour[0], point.second.r) || !ReadNumber(colour[1], point.second.g) ||
                !ReadNumber(colour[2], point.second.b))
            {
                error = ElementError("colors", i, "each of red, green and blue in \"color\"");
                return false;
            }
            readColors.push_back(point);
        }
        if (!List(preset, "opacity", list, error))
            return false;
        for (Json::ArrayIndex i = 0; i < list.size(); ++i)
        {
            TransferFunction::OpacityPoint point;
            if (!ReadMember(list[i], "step", point.first) || !ReadMember(list[i], "value", point.second))
            {
                error = ElementError("opacity", i, "\"step\" and \"value\"");
                return false;
            }
            readOpacity.push_back(point);
        }
    }
    colors.swap(readColors);
    opacity.swap(readOpacity);
    return true;
}

Json::Value MakePreset(const std::vector<TransferFunction::ColorPoint>& colors,
                       const std::vector<TransferFunction::OpacityPoint>& opacity)
{
    Json::Value preset(Json::objectValue);
    Json::Value& colorList = preset["colors"] = Json::Value(Json::arrayValue);
    for (const TransferFunction::ColorPoint& point : colors)
    {
        Json::Value element(Json::objectValue);
        element["step"] = static_cast<double>(point.first);
        Json::Value& rgb = element["color"] = Json::Value(Json::arrayValue);
        for (int c = 0; c < 3; ++c)
            rgb.append(static_cast<double>(point.second[c]));
        colorList.append(element);
    }
    Json::Value& opacityList = preset["opacity"] = Json::Value(Json::arrayValue);
    for (const TransferFunction::OpacityPoint& point : opacity)
    {
        Json::Value element(Json::objectValue);
        element["step"] = static_cast<double>(point.first);
        element["value"] = static_cast<double>(point.second);
        opacityList.append(element);
    }
    return preset;
}

bool ParseDocument(const std::string& text, Json::Value& presets, std::string& errors)
{
    Json::Value root;
    bool parsed = ParseJson(text, root, &errors);
    if (parsed && !root.isObject())
    {
        errors = "the document is not a JSON object";
        parsed = false;
    }
    presets = parsed ? root : Json::Value(Json::objectValue);
    return parsed;
}

std::string WriteDocument(const Json::Value& presets)
{
    std::ostringstream out;
    Json::StyledStreamWriter writer("\t");
    writer.write(out, presets);
    return out.str();
}

std::vector<std::string> Names(const Json::Value& presets)
{
    // An object's members come in the byte order of their names.
    return presets.isObject() ? presets.getMemberNames() : std::vector<std::string>();
}

std::vector<std::string> PageNames(const Json::Value& presets, int page, int pageSize)
{
    const std::vector<std::string> names = Names(presets);
    std::vector<std::string> shown;
    if (page < 0 || pageSize <= 0)
        return shown;
    const size_t first = static_cast<size_t>(page) * static_cast<size_t>(pageSize);
    for (size_t i = first; i < names.size() && i < first + static_cast<size_t>(pageSize); ++i)
        shown.push_back(names[i]);
    return shown;
}

int LastPage(const Json::Value& presets, int pageSize)
{
    const int count = static_cast<int>(Names(presets).size());
    return count > 0 && pageSize > 0 ? (count - 1) / pageSize : 0;
}
} // namespace TransferFunctionPresets
