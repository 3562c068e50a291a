// A launch link's bytes from another program: the text kept (at most 255
// bytes, up to a 0 byte) and the kind of link it is. Nothing may be read
// past the bytes, and what is found must stand in the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzsupport.h"
#include "launchlinks/launchlink.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::string text = LaunchLinks::LinkText(bytes, size);
    if (text.size() > LaunchLinks::kMaxLinkBytes || text.size() > size ||
        std::memcmp(text.data(), bytes, text.size()) != 0 || text.find('\0') != std::string::npos)
        std::abort();
    // Cut short only at a 0 byte or the limit.
    if (text.size() < size && text.size() < LaunchLinks::kMaxLinkBytes && bytes[text.size()] != '\0')
        std::abort();

    const LaunchLinks::Link link = LaunchLinks::ClassifyLink(text);
    switch (link.kind)
    {
    case LaunchLinks::Link::AccessCode:
        // The code is the last piece between colons.
        if (link.code.empty() || link.code.find(':') != std::string::npos ||
            text.find(link.code) == std::string::npos)
            std::abort();
        break;
    case LaunchLinks::Link::Vaultery:
        if (!link.code.empty() || text.find("vaultery") == std::string::npos)
            std::abort();
        break;
    case LaunchLinks::Link::Ignored:
        if (!link.code.empty())
            std::abort();
        break;
    }
    return 0;
}
