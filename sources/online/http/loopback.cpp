#include "online/http/loopback.h"

#include <cstdlib>

namespace WebUtils
{
bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    // Dotted IPv4 with 127 first: four decimal parts of at most 255.
    int parts = 0;
    size_t start = 0;
    while (start <= host.size())
    {
        size_t end = host.find('.', start);
        if (end == std::string::npos)
            end = host.size();
        const std::string part = host.substr(start, end - start);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::atoi(part.c_str()) > 255)
            return false;
        if (parts == 0 && part != "127")
            return false;
        ++parts;
        start = end + 1;
    }
    return parts == 4;
}
} // namespace WebUtils
