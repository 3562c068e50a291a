#include "launchlinks/launchlink.h"

#include <cstring>
#include <vector>

namespace LaunchLinks
{
std::string LinkText(const char* bytes, size_t size)
{
    if (!bytes)
        return std::string();
    const size_t kept = size < kMaxLinkBytes ? size : kMaxLinkBytes;
    const void* nul = std::memchr(bytes, '\0', kept);
    return std::string(bytes, nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : kept);
}

Link ClassifyLink(const std::string& text)
{
    // "C:\path::code": the drive letter is a part of its own. A run of
    // colons is one separator, so only the pieces between runs count.
    std::vector<std::string> parts;
    std::string part;
    for (char c : text)
    {
        if (c != ':')
        {
            part += c;
            continue;
        }
        if (!part.empty())
            parts.push_back(part);
        part.clear();
    }
    if (!part.empty())
        parts.push_back(part);
    Link link;
    if (parts.size() == 3)
    {
        link.kind = Link::AccessCode;
        link.code = parts[2];
    }
    else if (parts.size() >= 4 && parts[2] == "vaultery")
    {
        link.kind = Link::Vaultery;
    }
    return link;
}
} // namespace LaunchLinks
