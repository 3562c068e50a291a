#include "cloudxr/cloudxrconcierge.h"
#include "misc/jsontext.h"


#include <json/json.h>

// The dashboard's replies, command words and status texts, apart from the client: the fuzz target reads
// them without the engine.
namespace
{
Json::Value Parse(const std::string& body)
{
    Json::Value value;
    ParseJson(body, value);
    return value;
}
} // namespace

std::string CloudXRConcierge::PresentationStatusText(int32_t status)
{
    switch (status)
    {
    case 0:
        return "Completed";
    case 1:
        return "Playing";
    case 2:
        return "Paused";
    case 3:
        return "Stopped";
    default:
        return std::string();
    }
}

std::string CloudXRConcierge::ServerStatusText(int32_t status)
{
    switch (status)
    {
    case 0:
        return "Launching";
    case 1:
        return "Ready";
    case 2:
        return "Active";
    default:
        return "Stale";
    }
}

int CloudXRConcierge::CommandId(const std::string& word)
{
    static const struct
    {
        const char* word;
        int id;
    } kTable[] = {{"-l", 0}, {"-p", 5}, {"-m", 6}, {"-t", 7}, {"-w", 8}, {"-s", 14}};
    for (const auto& entry : kTable)
        if (word == entry.word)
            return entry.id;
    return -1;
}

std::vector<std::string> CloudXRConcierge::ParseEnrolledClasses(const std::string& body)
{
    std::vector<std::string> classes;
    const Json::Value reply = Parse(body);
    if (!reply.isArray())
        return classes;
    // A class name follows the class identifier last seen.
    std::string id;
    for (const Json::Value& item : reply)
    {
        if (!item.isObject())
            continue;
        if (item["ClassID"].isString())
            id = item["ClassID"].asString();
        if (item["ClassName"].isString())
            classes.push_back(id + ":" + item["ClassName"].asString());
    }
    return classes;
}

std::vector<std::string> CloudXRConcierge::ParsePulledCommands(const std::string& body)
{
    std::vector<std::string> lines;
    const Json::Value reply = Parse(body);
    if (!reply.isArray())
        return lines;
    for (const Json::Value& item : reply)
        if (item.isString())
            lines.push_back(item.asString());
    return lines;
}

void CloudXRConcierge::SplitCommandLine(const std::string& line, std::string& word, std::string& argument)
{
    const size_t blank = line.find(' ');
    if (blank == std::string::npos)
    {
        word = argument = line;
        return;
    }
    word = line.substr(0, blank);
    argument = line.substr(blank + 1);
}

