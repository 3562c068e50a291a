#pragma once

#include <string>

// base + "/" + segment + "/": the address of one call of a service.
inline std::string JoinUrl(const std::string& base, const std::string& segment)
{
    return base + "/" + segment + "/";
}
