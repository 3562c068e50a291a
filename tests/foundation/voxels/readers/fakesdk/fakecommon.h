#pragma once

// What the fake makers' libraries share: the JSON description of a
// synthetic image (the "file" the library is asked to open) and the record
// of every call, appended to the file that ORV_FAKESDK_CALLS names.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <json/json.h>

namespace FakeSdk
{
inline void Record(const std::string& line)
{
    const char* path = std::getenv("ORV_FAKESDK_CALLS");
    if (path == nullptr || *path == '\0')
        return;
    if (FILE* file = std::fopen(path, "a"))
    {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

inline std::string ReadAll(const std::string& path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The description at path; false when it is missing, not JSON, or says
// "open": false.
inline bool Describe(const std::string& path, Json::Value& description)
{
    bool ok = false;
    const std::string text = ReadAll(path, ok);
    if (!ok)
        return false;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    if (!Json::parseFromStream(builder, in, &description, &errors) || !description.isObject())
        return false;
    return description.get("open", true).asBool();
}

inline std::string Folder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

inline bool Listed(const Json::Value& list, long long value)
{
    for (const Json::Value& item : list)
        if (item.asLargestInt() == value)
            return true;
    return false;
}
} // namespace FakeSdk
