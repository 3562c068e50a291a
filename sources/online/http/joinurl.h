#pragma once

#include <string>
#include <vector>

// base + "/" + segment + "/": the address of one call of a service.
inline std::string JoinUrl(const std::string& base, const std::string& segment)
{
    return base + "/" + segment + "/";
}

// base + "/" and each segment followed by "/": base/one/two/. Segments go in
// as they are; callers encode what needs it.
inline std::string JoinUrl(const std::string& base, const std::vector<std::string>& segments)
{
    std::string url = base + "/";
    for (const std::string& segment : segments)
        url += segment + "/";
    return url;
}
