// Bytes as the header lines of an HTTP answer: each line trimmed, split and
// stored in a response as the connection does, its loggable form made, and
// the response's lookups and JSON asked. What may be logged must hold no
// line break or other control byte.
#include <cstdint>
#include <string>

#include "fuzzsupport.h"
#include "online/http/headerlines.h"
#include "online/http/urlresponse.h"

namespace
{
bool IsSpaceOrControl(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

void RequirePrintable(const std::string& text)
{
    for (char c : text)
        OrvFuzz::Require(static_cast<unsigned char>(c) >= 32 && c != 127);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    WebUtils::UrlResponse response;
    size_t start = 0;
    while (start < size)
    {
        size_t end = start;
        while (end < size && text[end] != '\n')
            ++end;
        if (end < size)
            ++end;
        const std::string line = WebUtils::TrimHeaderLine(text + start, end - start);
        start = end;
        OrvFuzz::Require(line.empty() || (!IsSpaceOrControl(line.front()) && !IsSpaceOrControl(line.back())));

        std::string name, value;
        if (WebUtils::SplitHeaderLine(line, name, value))
        {
            OrvFuzz::Require(!value.empty() && value.front() != ':' && !IsSpaceOrControl(value.front()));
            OrvFuzz::Require(name.empty() || (name.back() != ':' && !IsSpaceOrControl(name.back())));
            response.SetHeader(name, value);
            const std::string* stored = response.GetHeader(name);
            OrvFuzz::Require(stored != nullptr && *stored == value);
        }
        RequirePrintable(WebUtils::LoggableHeaderLine(line));
        RequirePrintable(WebUtils::LoggableText(line));
        RequirePrintable(WebUtils::LoggableAddress(line));
    }
    response.GetJson();
    return 0;
}
