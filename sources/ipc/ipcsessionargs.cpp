#include "ipc/ipcsessionargs.h"

#include <limits>
#include <memory>
#include <vector>

#include <json/value.h>

#include "ipc/ipcprotocol.h"
#include "misc/jsontext.h"
#include "misc/stringconversions.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace IPC
{
bool ReadDecimal(const std::string& text, int32_t& value)
{
    if (text.empty())
        return false;
    int64_t result = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + (c - '0');
        // Refused rather than wrapped: a huge count must not become a small one.
        if (result > std::numeric_limits<int32_t>::max())
            return false;
    }
    value = static_cast<int32_t>(result);
    return true;
}

namespace
{
std::string Field(const std::string& text, char separator, size_t index)
{
    const std::vector<std::string> fields = SplitIPCText(text, separator);
    return index < fields.size() ? fields[index] : std::string();
}
} // namespace

bool ConfettiShots(const std::string& text, int& shots)
{
    int32_t value = 0;
    if (!ReadDecimal(Field(text, '\t', 0), value))
        return false;
    shots = value < 1 ? 1 : (value > 50 ? 50 : value);
    return true;
}

std::string MessageText(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text)
    {
        if (c == '\n')
            result += '\r';
        result += c;
    }
    return result;
}

FindCellsCheck ReadFindCellsArgs(const std::string& text, int& diameter, int& channel)
{
    int32_t d = 0;
    int32_t k = 0;
    if (!ReadDecimal(Field(text, ' ', 0), d) || !ReadDecimal(Field(text, ' ', 1), k))
        return FindCellsCheck::Invalid;
    if (d < 1 || d > 200)
        return FindCellsCheck::DiameterOutOfRange;
    diameter = d;
    if (k < 1 || k > 4)
        return FindCellsCheck::ChannelOutOfRange;
    channel = k;
    return FindCellsCheck::Ok;
}

bool ReadSlideArgs(const std::string& text, std::string& adminID, std::string& fileName)
{
    const std::string field = Field(text, '\t', 0);
    if (field == " ")
        return false;
    const std::vector<std::string> parts = SplitIPCText(field, '/');
    if (parts.size() < 2)
        return false;
    adminID = parts[0];
    fileName = parts[1];
    return true;
}

SlideReply ReadSlideReply(const std::string& body)
{
    SlideReply reply;
    Json::Value root;
    if (body.empty() || !ParseJson(body, root) || !root.isObject())
        return reply;
    const Json::Value& name = root["fileName"];
    if (!name.isString())
        return reply;
    // The service names the file; only its last component may land in the
    // slides folder, and a name that climbs out or starts at a root is
    // refused outright.
    const std::string full = name.asString();
    if (full.empty() || full[0] == '/' || full[0] == '\\')
        return reply;
    std::string last;
    size_t start = 0;
    while (true)
    {
        const size_t cut = full.find_first_of("/\\", start);
        last = full.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        if (last == ".." || !QX::SafePath::IsSafeFileName(last))
            return reply;
        if (cut == std::string::npos)
            break;
        start = cut + 1;
    }
    reply.fileName = last;
    const Json::Value& data = root["data"];
    if (!data.isString())
    {
        reply.status = SlideReply::NoData;
        return reply;
    }
    reply.bytes = Base64Decode(data.asString());
    reply.status = SlideReply::Ok;
    return reply;
}
} // namespace IPC
