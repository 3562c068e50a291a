#include "catalogue/catalogueentries.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <json/value.h>

#include "engine/usage/usageservice.h"
#include "misc/jsontext.h"

namespace
{
// The active entry's object; false for anything else.
bool ActiveObject(const std::string& body, Json::Value& reply)
{
    if (!ParseJson(body, reply) || !reply.isObject())
        return false;
    const Json::Value& active = reply["is_active"];
    return active.isBool() && active.asBool();
}

void Text(const Json::Value& reply, const char* member, std::string& field)
{
    const Json::Value& value = reply[member];
    if (value.isString())
        field = value.asString();
}

void Integer(const Json::Value& reply, const char* member, int32_t& field)
{
    const Json::Value& value = reply[member];
    if (value.isInt())
        field = value.asInt();
}

// "dataSize" is sent as text.
void Megabytes(const Json::Value& reply, float& field)
{
    const Json::Value& value = reply["dataSize"];
    if (!value.isString() || value.asString().empty())
        return;
    const std::string text = value.asString();
    char* end = nullptr;
    errno = 0;
    const float parsed = std::strtof(text.c_str(), &end);
    if (end != text.c_str() && *end == '\0' && errno == 0 && std::isfinite(parsed))
        field = parsed;
}
} // namespace

namespace Catalogue
{
bool ReadPresentationEntry(const std::string& body, PresentationEntry& entry)
{
    Json::Value reply;
    if (!ActiveObject(body, reply))
        return false;
    Integer(reply, "id", entry.id);
    Text(reply, "title", entry.title);
    Text(reply, "author", entry.author);
    Text(reply, "date_submitted", entry.creationDateString);
    Text(reply, "description", entry.description);
    Text(reply, "hyperlink", entry.dataURL);
    Text(reply, "thumbnailUrl", entry.thumbnailURL);
    Megabytes(reply, entry.dataSizeMB);
    entry.published = true;
    return true;
}

bool ReadViewProject(const std::string& body, ViewProject& project)
{
    Json::Value reply;
    if (!ActiveObject(body, reply))
        return false;
    Integer(reply, "id", project.id);
    Text(reply, "title", project.projectName);
    Text(reply, "hyperlink", project.dataURL);
    Text(reply, "thumbnailUrl", project.thumbnailURL);
    Text(reply, "description", project.citation);
    Megabytes(reply, project.dataSizeMB);
    project.published = true;
    return true;
}
} // namespace Catalogue
