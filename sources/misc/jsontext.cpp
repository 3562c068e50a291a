#include "misc/jsontext.h"

#include <exception>
#include <memory>

#include <json/reader.h>

bool ParseJson(const std::string& text, Json::Value& value, std::string* errors, JsonComments comments,
               int depthLimit)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = comments == JsonComments::Kept;
    builder["stackLimit"] = depthLimit;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string messages;
    bool parsed = false;
    value = Json::Value();
    try
    {
        parsed = reader->parse(text.data(), text.data() + text.size(), &value, &messages);
    }
    catch (const std::exception& error)
    {
        // The reader throws, rather than fails, on nesting past its limit.
        messages = error.what();
    }
    if (!parsed)
        value = Json::Value();
    if (errors != nullptr)
        *errors = parsed ? std::string() : messages;
    return parsed;
}
